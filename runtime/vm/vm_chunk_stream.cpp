// Input streams of chunk loads: bytes pulled block by block from a reader
// callback.
#include <cstring>

#include "runtime/vm/vm_chunk.h"

void VmStreamInit(vlVmStream *stream, vlVmChunkReader reader, void *data, const char *name) {
    stream->available = 0;
    stream->position = nullptr;
    stream->reader = reader;
    stream->readerData = data;
    stream->name = name;
    stream->ended = 0;
}

int32_t VmStreamFill(vlVmStream *stream) {
    if (stream->available > 0) {
        stream->available--;
        return *stream->position++;
    }
    // Once the reader has reported the end it is not asked again.
    if (stream->ended) return -1;
    size_t size = 0;
    const char *block = stream->reader(nullptr, stream->readerData, &size);
    if (block == nullptr || size == 0) {
        stream->ended = 1;
        stream->available = 0;
        return -1;
    }
    stream->position = reinterpret_cast<const uint8_t *>(block) + 1;
    stream->available = size - 1;
    return static_cast<uint8_t>(block[0]);
}

size_t VmStreamRead(vlVmStream *stream, void *destination, size_t n) {
    auto *out = static_cast<uint8_t *>(destination);
    while (n > 0) {
        if (stream->available == 0) {
            int32_t c = VmStreamFill(stream);
            if (c < 0) return n;
            *out++ = static_cast<uint8_t>(c);
            n--;
            continue;
        }
        size_t m = n < stream->available ? n : stream->available;
        std::memcpy(out, stream->position, m);
        stream->position += m;
        stream->available -= m;
        out += m;
        n -= m;
    }
    return 0;
}

int32_t VmStreamPeek(vlVmStream *stream) {
    if (stream->available > 0) return *stream->position;
    int32_t c = VmStreamFill(stream);
    if (c < 0) return -1;
    // Fill consumed the first byte of a fresh block: step back onto it.
    stream->position--;
    stream->available++;
    return c;
}
