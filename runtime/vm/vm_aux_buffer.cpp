// The string builder: bytes collect in the record's 1024-byte block; full
// blocks become string pieces on the VM stack, which are merged so that each
// is shorter than the one below it and about ten at most are kept.
#include <cstring>

#include "runtime/vm/vm_api_index.h"
#include "runtime/vm/vm_aux.h"
#include "runtime/vm/vm_error.h"
#include "runtime/vm/vm_string.h"

namespace {

inline size_t Filled(const vlVmBuffer *b) { return static_cast<size_t>(b->position - b->block); }
inline size_t Free(const vlVmBuffer *b) { return VM_BUFFER_BLOCK_SIZE - Filled(b); }

void MergePieces(vlVmBuffer *b) {
    vlVmState *state = b->state;
    if (b->level <= 1) return;
    int32_t k = 1;
    uint64_t total = VmStringLength(state, -1);
    while (k < b->level) {
        uint64_t below = VmStringLength(state, -(k + 1));
        if (b->level - k + 1 >= 10 || total > below) {
            total += below;
            k++;
        } else {
            break;
        }
    }
    VmConcat(state, k);
    b->level = b->level - k + 1;
}

// Pushes the block's bytes as a piece; 1 when there were any.
int32_t PushBlock(vlVmBuffer *b) {
    size_t n = Filled(b);
    if (n == 0) return 0;
    VmPushBytes(b->state, b->block, n);
    b->position = b->block;
    b->level++;
    return 1;
}

}  // namespace

void VmBufferInit(vlVmState *state, vlVmBuffer *buffer) {
    buffer->position = buffer->block;
    buffer->level = 0;
    buffer->state = state;
}

char *VmBufferPrepare(vlVmBuffer *buffer) {
    if (PushBlock(buffer)) MergePieces(buffer);
    return buffer->block;
}

void VmBufferAddBytes(vlVmBuffer *buffer, const char *bytes, size_t length) {
    while (length > 0) {
        if (Free(buffer) == 0 && PushBlock(buffer)) MergePieces(buffer);
        size_t n = Free(buffer) < length ? Free(buffer) : length;
        std::memcpy(buffer->position, bytes, n);
        buffer->position += n;
        bytes += n;
        length -= n;
    }
}

void VmBufferAddString(vlVmBuffer *buffer, const char *text) {
    if (text != nullptr) VmBufferAddBytes(buffer, text, std::strlen(text));
}

void VmBufferAddValue(vlVmBuffer *buffer) {
    vlVmState *state = buffer->state;
    VmApiNeed(state, 1, "VmBufferAddValue without a value");
    // Anything but a string, a number or nil cannot be concatenated.
    if (VmToString(state, -1) == nullptr) RaiseError(state, ERR_CONCAT);
    const vlVmString *s = VmStringOf(state->top - 1);
    if (s->length <= Free(buffer)) {
        std::memcpy(buffer->position, VmStringBytes(s), s->length);
        buffer->position += s->length;
        VmSetTop(state, -2);
        return;
    }
    if (PushBlock(buffer)) VmInsert(state, -2);
    buffer->level++;
    MergePieces(buffer);
}

void VmBufferPushResult(vlVmBuffer *buffer) {
    PushBlock(buffer);
    VmConcat(buffer->state, buffer->level);
    buffer->level = 1;
}
