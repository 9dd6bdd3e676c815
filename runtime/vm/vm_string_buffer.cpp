// Buffered strings: concatenations that append into a shared buffer, their
// equality, hashing, listed equals and C texts.
#include <cstdlib>
#include <cstring>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define VL_POISON(p, n) ASAN_POISON_MEMORY_REGION(p, n)
#define VL_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION(p, n)
#else
#define VL_POISON(p, n) ((void)(p), (void)(n))
#define VL_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

#include "runtime/vm/vm_error.h"
#include "runtime/vm/vm_memory.h"
#include "runtime/vm/vm_state.h"
#include "runtime/vm/vm_string.h"

// A block of buffered-string records. Free records are chained through
// their header's next field (and poisoned under AddressSanitizer).
constexpr uint32_t kSlabRecords = 128;
struct vlVmRecordSlab {
    vlVmRecordSlab *next;          // every slab of the machine
    vlVmRecordSlab *nextWithRoom;  // in slabsWithRoom
    vlVmBufferString *free;        // records freed since they were handed out
    uint32_t live;                 // records in use
    uint32_t fresh;                // records handed out at least once: slots[0 .. fresh)
    vlVmBufferString slots[kSlabRecords];
};

namespace {

// A record from the current slab, else from a slab with room, else from a
// new slab (which may raise ERR_MEM; nothing has changed then).
vlVmBufferString *NewRecord(vlVmState *state) {
    vlVmGlobalState *g = state->global;
    vlVmRecordSlab *slab = g->recordSlab;
    if (slab == nullptr || (slab->free == nullptr && slab->fresh == kSlabRecords)) {
        slab = g->slabsWithRoom;
        if (slab != nullptr) {
            g->slabsWithRoom = slab->nextWithRoom;
        } else {
            slab = static_cast<vlVmRecordSlab *>(VmAllocBlock(state, sizeof(vlVmRecordSlab)));
            slab->free = nullptr;
            slab->live = 0;
            slab->fresh = 0;
            slab->next = g->recordSlabs;
            g->recordSlabs = slab;
            VL_POISON(slab->slots, sizeof slab->slots);
        }
        g->recordSlab = slab;
    }
    vlVmBufferString *r = slab->free;
    if (r != nullptr) {
        VL_UNPOISON(r, sizeof *r);
        slab->free = reinterpret_cast<vlVmBufferString *>(r->header.next);
    } else {
        r = &slab->slots[slab->fresh++];
        VL_UNPOISON(r, sizeof *r);
    }
    slab->live++;
    r->slab = slab;
    return r;
}

void FreeRecord(vlVmBufferString *r) {
    vlVmRecordSlab *slab = r->slab;
    r->header.next = reinterpret_cast<vlVmGcHeader *>(slab->free);
    slab->free = r;
    slab->live--;
    VL_POISON(r, sizeof *r);
}

// Most bytes a data block can hold.
constexpr uint64_t kMaxCapacity = VM_MAX_BLOCK_SIZE;

inline vlVmBufferString *Buffered(const vlVmString *s) {
    return const_cast<vlVmBufferString *>(VmBufferedOf(s));
}

// The listed string known to hold s's bytes: s itself when listed, else its
// canonical (NULL while unknown).
inline const vlVmString *KnownListed(const vlVmString *s) {
    return VmIsBufferedString(s) ? VmBufferedOf(s)->canonical : s;
}

// Resizes a data block from `oldCapacity` bytes to twice that, at least
// `needed` and at most the block limit, or to `needed` alone when more is
// refused. NULL when even that fails (the old block is then unchanged).
char *GrowData(vlVmState *state, char *data, uint64_t oldCapacity, uint64_t needed, uint32_t *capacity) {
    uint64_t c = 2 * oldCapacity;
    if (c < needed) c = needed;
    if (c > kMaxCapacity) c = kMaxCapacity;
    void *block = VmReallocNoThrow(state, data, oldCapacity, c);
    if (block == nullptr && c > needed) {
        c = needed;
        block = VmReallocNoThrow(state, data, oldCapacity, c);
    }
    if (block != nullptr) *capacity = static_cast<uint32_t>(c);
    return static_cast<char *>(block);
}

// A buffer record with a data block of exactly `needed` bytes; NULL when
// either cannot be had (nothing is left allocated).
vlVmStringBuffer *NewBuffer(vlVmState *state, uint64_t needed) {
    auto *b = static_cast<vlVmStringBuffer *>(VmReallocNoThrow(state, nullptr, 0, sizeof(vlVmStringBuffer)));
    if (b == nullptr) return nullptr;
    b->data = static_cast<char *>(VmReallocNoThrow(state, nullptr, 0, needed));
    if (b->data == nullptr) {
        VmReallocNoThrow(state, b, sizeof(vlVmStringBuffer), 0);
        return nullptr;
    }
    b->capacity = static_cast<uint32_t>(needed);
    b->used = 0;
    b->refs = 0;
    b->pinned = 0;
    return b;
}

}  // namespace

vlVmString *VmConcatStrings(vlVmState *state, const vlVmValue *pieces, int32_t count, size_t length) {
    if (length < VM_BUFFERED_STRING_LENGTH) return VmInternConcat(state, pieces, count, length);
    vlVmString *left = VmStringOf(&pieces[0]);
    if (length == left->length) return left;  // the other pieces are empty
    if (length >= kMaxCapacity) RaiseError(state, ERR_MEM);
    const uint64_t needed = uint64_t(length) + 1;
    // The record first: when it cannot be had, nothing has changed.
    vlVmBufferString *s = NewRecord(state);
    vlVmStringBuffer *b = nullptr;
    uint64_t kept = 0;  // bytes of the left piece already in place
    bool failed = false;
    if (VmIsBufferedString(left)) {
        vlVmStringBuffer *lb = VmBufferedOf(left)->buffer;
        if (!lb->pinned && lb->used == left->length) {
            // The left piece ends where the buffer's bytes end: append.
            if (needed > lb->capacity) {
                char *data = GrowData(state, lb->data, lb->capacity, needed, &lb->capacity);
                if (data != nullptr) lb->data = data;
                failed = data == nullptr;
            }
            if (!failed) {
                b = lb;
                kept = left->length;
            }
        }
    }
    if (b == nullptr && !failed) b = NewBuffer(state, needed);
    if (b == nullptr) {
        FreeRecord(s);
        VmThrow(state, ERR_MEM);
    }
    // Pieces are read only now: growing may have moved the left piece's bytes.
    char *at = b->data + kept;
    for (int32_t i = kept != 0 ? 1 : 0; i < count; i++) {
        const vlVmString *piece = VmStringOf(&pieces[i]);
        std::memcpy(at, VmStringBytes(piece), piece->length);
        at += piece->length;
    }
    *at = '\0';
    b->used = static_cast<uint32_t>(length);
    b->refs++;
    vlVmGlobalState *g = state->global;
    s->header.type = VM_TSTRING;
    s->header.marks = VM_MARK_BUFFERED;
    s->hash = 0;
    s->length = static_cast<uint32_t>(length);
    s->buffer = b;
    s->canonical = nullptr;
    s->header.next = g->objects;
    g->objects = &s->header;
    return reinterpret_cast<vlVmString *>(s);
}

void VmFreeBufferedString(vlVmState *state, vlVmString *s) {
    vlVmBufferString *bs = Buffered(s);
    vlVmStringBuffer *b = bs->buffer;
    if (--b->refs == 0) {
        VmFreeBlock(state, b->data, b->capacity);
        VmFreeBlock(state, b, sizeof(vlVmStringBuffer));
    }
    FreeRecord(bs);
}

void VmReleaseRecordSlabs(vlVmState *state) {
    vlVmGlobalState *g = state->global;
    g->slabsWithRoom = nullptr;
    for (vlVmRecordSlab **link = &g->recordSlabs; *link != nullptr;) {
        vlVmRecordSlab *slab = *link;
        if (slab == g->recordSlab) {
            link = &slab->next;
        } else if (slab->live == 0) {
            *link = slab->next;
            VmFreeBlock(state, slab, sizeof(vlVmRecordSlab));
        } else {
            if (slab->free != nullptr || slab->fresh < kSlabRecords) {
                slab->nextWithRoom = g->slabsWithRoom;
                g->slabsWithRoom = slab;
            }
            link = &slab->next;
        }
    }
}

void VmFreeRecordSlabs(vlVmState *state) {
    vlVmGlobalState *g = state->global;
    while (g->recordSlabs != nullptr) {
        vlVmRecordSlab *slab = g->recordSlabs;
        g->recordSlabs = slab->next;
        VmFreeBlock(state, slab, sizeof(vlVmRecordSlab));
    }
    g->recordSlab = nullptr;
    g->slabsWithRoom = nullptr;
}

uint32_t VmBufferedStringHash(const vlVmString *s) {
    vlVmBufferString *bs = Buffered(s);
    if (!(bs->header.marks & VM_MARK_HASHED)) {
        bs->hash = VmHashBytes(bs->buffer->data, bs->length);
        bs->header.marks |= VM_MARK_HASHED;
    }
    return bs->hash;
}

void VmSetCanonical(const vlVmString *s, vlVmString *listed) {
    vlVmBufferString *bs = Buffered(s);
    bs->canonical = listed;
    bs->hash = listed->hash;
    bs->header.marks |= VM_MARK_HASHED;
}

int32_t VmBufferedStringsEqual(const vlVmString *a, const vlVmString *b) {
    if (a == b) return 1;
    if (a->length != b->length) return 0;
    const vlVmString *la = KnownListed(a);
    const vlVmString *lb = KnownListed(b);
    if (la != nullptr && lb != nullptr) return la == lb;
    if (VmStringHash(a) != VmStringHash(b)) return 0;
    if (std::memcmp(VmStringBytes(a), VmStringBytes(b), a->length) != 0) return 0;
    // Equal: the one whose listed string is unknown learns the other's.
    if (la != nullptr) VmSetCanonical(b, const_cast<vlVmString *>(la));
    if (lb != nullptr) VmSetCanonical(a, const_cast<vlVmString *>(lb));
    return 1;
}

vlVmString *VmListedString(vlVmState *state, vlVmString *s) {
    if (!VmIsBufferedString(s)) return s;
    vlVmBufferString *bs = Buffered(s);
    if (bs->canonical == nullptr) VmSetCanonical(s, VmInternString(state, bs->buffer->data, bs->length));
    return bs->canonical;
}

const char *VmStringTextInPlace(const vlVmString *s) {
    if (!VmIsBufferedString(s)) return s->bytes;
    vlVmBufferString *bs = Buffered(s);
    if (bs->canonical != nullptr) return bs->canonical->bytes;
    if (bs->length != bs->buffer->used) return nullptr;
    // Followed by the buffer's NUL; from now on the buffer stays as it is.
    bs->buffer->pinned = 1;
    return bs->buffer->data;
}

const char *VmStringText(vlVmState *state, const vlVmString *s) {
    const char *text = VmStringTextInPlace(s);
    return text != nullptr ? text : VmListedString(state, const_cast<vlVmString *>(s))->bytes;
}

int32_t VmStringNumber(const vlVmString *s, double *out) {
    if (!VmIsBufferedString(s)) return VmStringToNumber(s->bytes, out);
    const vlVmBufferString *bs = VmBufferedOf(s);
    if (bs->canonical != nullptr) return VmStringToNumber(bs->canonical->bytes, out);
    const char *bytes = bs->buffer->data;
    // The conversion reads up to the first NUL: the buffer's own after the
    // last string, or one inside the bytes.
    if (bs->length == bs->buffer->used || std::memchr(bytes, '\0', bs->length) != nullptr)
        return VmStringToNumber(bytes, out);
    // A prefix of a longer string: convert a terminated copy.
    char *copy = static_cast<char *>(std::malloc(size_t(bs->length) + 1));
    if (copy == nullptr) return 0;
    std::memcpy(copy, bytes, bs->length);
    copy[bs->length] = '\0';
    const int32_t result = VmStringToNumber(copy, out);
    std::free(copy);
    return result;
}
