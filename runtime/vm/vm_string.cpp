// The string table of listed strings, full userdata blocks and byte buffers.
#include "runtime/vm/vm_string.h"

#include <cstring>

#include "runtime/vm/vm_error.h"
#include "runtime/vm/vm_memory.h"
#include "runtime/vm/vm_state.h"

// Keeps one listed string per byte sequence in a chained hash table that the global state owns.
// Interning hashes the bytes, masks the hash to choose a bucket, and returns a match or allocates,
// links and counts a new block, growing the table when needed. The concatenating variant follows
// the same path while reading its pieces in place, so its hash has to take exactly the samples
// that the plain hash takes. Userdata blocks go into a list of their own, and byte buffers are
// single blocks whose recorded size follows each reallocation.
uint32_t VmHashBytes(const char *bytes, size_t length) {
    uint32_t h = static_cast<uint32_t>(length);
    // Below 32 bytes the step is 1 and every byte counts. For length 100 it is (100 >> 5) + 1 = 4,
    // so i runs 100, 96, ... 4 and 25 bytes are sampled.
    size_t step = (length >> 5) + 1;
    for (size_t i = length; i >= step; i -= step)
        h = h ^ ((h << 5) + (h >> 2) + static_cast<unsigned char>(bytes[i - 1]));
    return h;
}

void VmResizeStringTable(vlVmState *state, int32_t bucketCount) {
    vlVmGlobalState *g = state->global;
    // The new array is obtained before the old one is touched, so a failed allocation leaves the
    // table as it was.
    auto *buckets = static_cast<vlVmGcHeader **>(
        VmReallocArray(state, nullptr, 0, static_cast<uint64_t>(bucketCount), sizeof(vlVmGcHeader *)));
    for (int32_t i = 0; i < bucketCount; i++) buckets[i] = nullptr;
    // Masking replaces a modulo only because the count is a power of two. Going from 32 to 64
    // buckets, hash 37 moves from bucket 5 (37 & 31) to bucket 37 (37 & 63).
    uint32_t mask = static_cast<uint32_t>(bucketCount) - 1;
    for (int32_t i = 0; i < g->stringBucketCount; i++) {
        vlVmGcHeader *p = g->stringBuckets[i];
        while (p != nullptr) {
            // Relinking overwrites p->next, so the rest of the old chain is saved first.
            vlVmGcHeader *next = p->next;
            uint32_t h = reinterpret_cast<vlVmString *>(p)->hash & mask;
            p->next = buckets[h];
            buckets[h] = p;
            p = next;
        }
    }
    // stringBucketCount still holds the old count here, which gives the allocator the true size of
    // the block being released; it must be updated afterwards.
    VmReallocArray(state, g->stringBuckets, static_cast<uint64_t>(g->stringBucketCount), 0,
                   sizeof(vlVmGcHeader *));
    g->stringBuckets = buckets;
    g->stringBucketCount = bucketCount;
}

namespace {

vlVmString *FindInBucket(const vlVmGlobalState *g, uint32_t bucket, const char *bytes, size_t length) {
    for (vlVmGcHeader *p = g->stringBuckets[bucket]; p != nullptr; p = p->next) {
        auto *s = reinterpret_cast<vlVmString *>(p);
        // Comparing lengths first keeps memcmp inside both blocks; memcmp also handles NULs within
        // the bytes.
        if (s->length == length && std::memcmp(s->bytes, bytes, length) == 0) return s;
    }
    return nullptr;
}

}  // namespace

vlVmString *VmFindListedString(const vlVmGlobalState *g, const char *bytes, size_t length, uint32_t hash) {
    return FindInBucket(g, hash & (static_cast<uint32_t>(g->stringBucketCount) - 1), bytes, length);
}

vlVmString *VmFindString(const vlVmState *state, const char *bytes, size_t length) {
    return VmFindListedString(state->global, bytes, length, VmHashBytes(bytes, length));
}

vlVmString *VmInternString(vlVmState *state, const char *bytes, size_t length) {
    vlVmGlobalState *g = state->global;
    if (length > VM_MAX_BLOCK_SIZE) RaiseError(state, ERR_MEM);
    uint32_t h = VmHashBytes(bytes, length);
    uint32_t bucket = h & (static_cast<uint32_t>(g->stringBucketCount) - 1);
    if (vlVmString *found = FindInBucket(g, bucket, bytes, length)) return found;
    auto *s = static_cast<vlVmString *>(VmAllocBlock(state, VmStringBlockSize(length)));
    s->header.type = VM_TSTRING;
    s->header.marks = 0;
    s->hash = h;
    s->length = static_cast<uint32_t>(length);
    if (length > 0) std::memcpy(s->bytes, bytes, length);
    s->bytes[length] = '\0';
    s->header.next = g->stringBuckets[bucket];
    g->stringBuckets[bucket] = &s->header;
    g->stringCount++;
    // With 32 buckets, the 33rd string doubles the table. The new string is already linked, so it
    // is rehashed with the others. The upper bound stops doubling at 0x40000000 buckets, since
    // twice that would overflow int32_t.
    if (g->stringCount > static_cast<uint32_t>(g->stringBucketCount) && g->stringBucketCount <= 0x3FFFFFFE)
        VmResizeStringTable(state, g->stringBucketCount * 2);
    return s;
}

namespace {

// VmHashBytes of the concatenated pieces: the same samples, each read from
// the piece that holds it (pieces are walked from the last one down).
uint32_t HashPieces(const vlVmValue *pieces, int32_t count, size_t length) {
    uint32_t h = static_cast<uint32_t>(length);
    size_t step = (length >> 5) + 1;
    int32_t k = count - 1;
    const vlVmString *piece = VmStringOf(&pieces[k]);
    size_t start = length - piece->length;  // offset of piece k in the result
    for (size_t i = length; i >= step; i -= step) {
        // A loop, because empty pieces or ones shorter than the step may hold no sample. For "ab"
        // and "cde", start is 2: i = 5, 4, 3 read "cde", then i = 2 moves to "ab" with start 0 and
        // reads 'b'.
        while (i - 1 < start) {
            piece = VmStringOf(&pieces[--k]);
            start -= piece->length;
        }
        h = h ^ ((h << 5) + (h >> 2) + static_cast<unsigned char>(piece->bytes[i - 1 - start]));
    }
    return h;
}

// Whether `s` (of the right length) holds the pieces' bytes.
bool EqualsPieces(const vlVmString *s, const vlVmValue *pieces, int32_t count) {
    const char *at = s->bytes;
    for (int32_t i = 0; i < count; i++) {
        const vlVmString *piece = VmStringOf(&pieces[i]);
        if (std::memcmp(at, piece->bytes, piece->length) != 0) return false;
        at += piece->length;
    }
    return true;
}

}  // namespace

// Needs at least one piece, and all of them listed, because their bytes are read straight from the
// string block. VmConcatStrings ensures the latter by calling this only for results under
// VM_BUFFERED_STRING_LENGTH.
vlVmString *VmInternConcat(vlVmState *state, const vlVmValue *pieces, int32_t count, size_t length) {
    vlVmGlobalState *g = state->global;
    if (length > VM_MAX_BLOCK_SIZE) RaiseError(state, ERR_MEM);
    if (length == 0) return VmInternString(state, "", 0);
    uint32_t h = HashPieces(pieces, count, length);
    uint32_t bucket = h & (static_cast<uint32_t>(g->stringBucketCount) - 1);
    for (vlVmGcHeader *p = g->stringBuckets[bucket]; p != nullptr; p = p->next) {
        auto *s = reinterpret_cast<vlVmString *>(p);
        // The stored hash rejects most candidates before the pieces are walked, and the length
        // check keeps EqualsPieces within the string's bytes.
        if (s->hash == h && s->length == length && EqualsPieces(s, pieces, count)) return s;
    }
    auto *s = static_cast<vlVmString *>(VmAllocBlock(state, VmStringBlockSize(length)));
    s->header.type = VM_TSTRING;
    s->header.marks = 0;
    s->hash = h;
    s->length = static_cast<uint32_t>(length);
    char *at = s->bytes;
    for (int32_t i = 0; i < count; i++) {
        const vlVmString *piece = VmStringOf(&pieces[i]);
        std::memcpy(at, piece->bytes, piece->length);
        at += piece->length;
    }
    *at = '\0';
    s->header.next = g->stringBuckets[bucket];
    g->stringBuckets[bucket] = &s->header;
    g->stringCount++;
    if (g->stringCount > static_cast<uint32_t>(g->stringBucketCount) && g->stringBucketCount <= 0x3FFFFFFE)
        VmResizeStringTable(state, g->stringBucketCount * 2);
    return s;
}

vlVmString *VmInternText(vlVmState *state, const char *text) {
    return VmInternString(state, text, std::strlen(text));
}

vlVmUserdata *VmNewUserdataBlock(vlVmState *state, size_t length) {
    if (length > VM_MAX_BLOCK_SIZE) RaiseError(state, ERR_MEM);
    auto *u = static_cast<vlVmUserdata *>(VmAllocBlock(state, VmUserdataBlockSize(length)));
    vlVmGlobalState *g = state->global;
    u->header.type = VM_TUSERDATA;
    u->header.marks = VM_MARK_FINALISE;
    u->metatable = VmDefaultMetatable(state);
    u->length = static_cast<uint32_t>(length);
    u->reserved = 0;
    u->header.next = g->userdataList;
    g->userdataList = &u->header;
    return u;
}

// A buffered record lives in a slab, so it must not reach VmFreeBlock. For a listed string the
// block size is recomputed from length; stringCount is not lowered here.
void VmFreeString(vlVmState *state, vlVmString *s) {
    if (VmIsBufferedString(s)) {
        VmFreeBufferedString(state, s);
        return;
    }
    VmFreeBlock(state, s, VmStringBlockSize(s->length));
}

void VmFreeUserdata(vlVmState *state, vlVmUserdata *u) {
    VmFreeBlock(state, u, VmUserdataBlockSize(u->length));
}

char *VmBufferReserve(vlVmState *state, vlVmByteBuffer *buffer, size_t n) {
    if (n > buffer->size) {
        // Growth is exact above the minimum: an empty buffer asked for 10 bytes gets 32, and a
        // later request for 40 gets 40. Growing may move the block, so earlier pointers into it
        // become stale.
        size_t size = n < 32 ? 32 : n;
        buffer->data = static_cast<char *>(VmRealloc(state, buffer->data, buffer->size, size));
        buffer->size = static_cast<uint32_t>(size);
    }
    return buffer->data;
}

void VmBufferResize(vlVmState *state, vlVmByteBuffer *buffer, size_t n) {
    buffer->data = static_cast<char *>(VmRealloc(state, buffer->data, buffer->size, n));
    // Recorded only after the reallocation succeeds, because the next call passes it as the old
    // block size.
    buffer->size = static_cast<uint32_t>(n);
}
