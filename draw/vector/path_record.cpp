// Path records, the command buffer and the path style.
#include "draw/vector/path_record.h"
#include "draw/vector/path_render.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "runtime/core/object_data.h"
#include "runtime/core/object_registry.h"

// Head of the list that NewPath links into and FreePath unlinks from.
vlPath *gPathList = nullptr;
// The current style, shared by path drawing and measuring; a path layer takes its own copy.
vlPathStyle gPathStyle = {};

namespace {

// The object list functions work on headers; the cast relies on header being the first member of
// vlPath.
vlObjectHeader **ListHead() { return reinterpret_cast<vlObjectHeader **>(&gPathList); }

// Padding is one to four bytes, never none: length 5 gives 6 + 2 = 8, and length 3 gives 4 + 4 =
// 8. A reader of the buffer must skip by the same rule.
int64_t StringBytes(size_t length) {
    const int64_t n = static_cast<int64_t>(length) + 1;
    return n + 4 - n % 4;
}

// Needs four free bytes after used, which ReservePath sets aside; used itself does not move, so
// the next command overwrites the zero.
void WriteZero(vlPath *p) { std::memset(p->buffer + p->used, 0, 4); }

}  // namespace

vlErrorCode FindPath(const vlObjectRef *ref, vlPath **out) {
    vlObjectHeader *found = nullptr;
    const vlErrorCode e = FindObjectOrError(OBJ_VECTORPATH, ref, ERR_FINDPATH, &found);
    if (e) return e;
    *out = reinterpret_cast<vlPath *>(found);
    return 0;
}

// The path leaves the list first, so no lookup can find it while its parts are being freed.
void FreePath(vlVmState *state, vlPath *path) {
    UnlinkObject(ListHead(), &path->header);
    FreeObjectDataList(state, &path->header.objectData);
    std::free(path->buffer);
    std::free(path);
}

void FreePathById(vlVmState *state, const vlObjectRef *ref) {
    vlObjectHeader *found = FindObject(OBJ_VECTORPATH, ref);
    if (found) FreePath(state, reinterpret_cast<vlPath *>(found));
}

// The zeroed record is already a valid empty path, with no buffer until the first ReservePath. Any
// non-null handle in the reference asks for a handle path, whose identifier is then 0.
vlErrorCode NewPath(vlObjectRef *ref, vlPath **out) {
    auto *p = static_cast<vlPath *>(std::calloc(1, sizeof(vlPath)));
    if (!p) return ERR_MEM;
    p->header.type = OBJ_VECTORPATH;
    p->header.id = ref->id;
    if (ref->handle) {
        p->header.id = 0;
        p->header.handle = p;
        ref->handle = p;
    }
    const vlErrorCode e = LinkObject(ListHead(), &p->header);
    if (e) {
        std::free(p);
        return e;
    }
    *out = p;
    return 0;
}

vlErrorCode ReservePath(vlPath *p, int64_t bytes) {
    // Bounding bytes first keeps the sum below from overflowing.
    if (bytes < 0 || bytes > VL_PATH_MAX_BYTES) return ERR_MEM;
    const int64_t need = p->used + bytes + 4;
    if (p->buffer && need <= p->capacity) return 0;
    if (need > VL_PATH_MAX_BYTES) return ERR_MEM;
    // With used 1000, capacity 1024 and 44 more bytes, need is 1048 and the new capacity 2048.
    // Doubling keeps many small appends cheap.
    const int64_t capacity = std::min(VL_PATH_MAX_BYTES, std::max({need, 2 * p->capacity, int64_t{1024}}));
    auto *buffer = static_cast<uint8_t *>(std::malloc(static_cast<size_t>(capacity)));
    if (!buffer) return ERR_MEM;
    if (p->buffer) std::memcpy(buffer, p->buffer, static_cast<size_t>(p->used));
    std::free(p->buffer);
    p->buffer = buffer;
    p->capacity = capacity;
    // Only the used bytes were copied, so the terminator has to be written anew.
    WriteZero(p);
    return 0;
}

// Sizes the whole command before writing, so a failed reserve leaves no partial command. PATH_LINE
// with one int and two doubles takes 4 + 4 + 8 + 8 = 24 bytes.
vlErrorCode PathAppendTo(vlPath *p, int32_t opcode, const vlPathArg *args, int32_t count) {
    int64_t bytes = 4;
    for (int32_t i = 0; i < count; i++)
        bytes += args[i].kind == vlPathArg::Int       ? 4
                 : args[i].kind == vlPathArg::Real    ? 8
                 : args[i].kind == vlPathArg::Pointer ? static_cast<int64_t>(sizeof(void *))
                                                      : StringBytes(args[i].length);
    const vlErrorCode e = ReservePath(p, bytes);
    if (e) return e;
    // Taken after the reserve, which may have moved the buffer.
    uint8_t *w = p->buffer + p->used;
    std::memcpy(w, &opcode, 4);
    w += 4;
    for (int32_t i = 0; i < count; i++) {
        const vlPathArg &a = args[i];
        if (a.kind == vlPathArg::Int) {
            std::memcpy(w, &a.i, 4);
            w += 4;
        } else if (a.kind == vlPathArg::Real) {
            // Doubles follow 4-byte values without padding and may be misaligned, hence memcpy
            // instead of a direct store.
            std::memcpy(w, &a.d, 8);
            w += 8;
        } else if (a.kind == vlPathArg::Pointer) {
            // Copies the pointer value itself, not the bytes it points to.
            std::memcpy(w, &a.text, sizeof(void *));
            w += sizeof(void *);
        } else {
            const int64_t n = StringBytes(a.length);
            // Clearing the whole field supplies both the closing zero and the padding.
            std::memset(w, 0, static_cast<size_t>(n));
            if (a.length) std::memcpy(w, a.text, a.length);
            w += n;
        }
    }
    p->used = w - p->buffer;
    WriteZero(p);
    return 0;
}

vlErrorCode PathAppend(const vlObjectRef *ref, int32_t opcode, const vlPathArg *args, int32_t count) {
    vlPath *p = nullptr;
    const vlErrorCode e = FindPath(ref, &p);
    if (e) return e;
    return PathAppendTo(p, opcode, args, count);
}

vlErrorCode AppendPathBytes(vlPath *d, const vlPath *s) {
    if (!s->buffer || s->used == 0) return 0;
    // The length is read before the reserve and the source buffer after it, so a path can also be
    // appended to itself.
    const int64_t n = s->used;
    const vlErrorCode e = ReservePath(d, n);
    if (e) return e;
    std::memcpy(d->buffer + d->used, s->buffer, static_cast<size_t>(n));
    d->used += n;
    WriteZero(d);
    return 0;
}

void FreeVectorGraphics(vlVmState *state) {
    while (gPathList) FreePath(state, gPathList);
    // Font handles belong to the plug-in, so it must still be loaded at this point.
    ReleasePathFonts();
    std::free(gPathStyle.dashes);
    gPathStyle.dashes = nullptr;
    gPathStyle.dashCount = 0;
    gPathStyle.dashOffset = 0;
}
