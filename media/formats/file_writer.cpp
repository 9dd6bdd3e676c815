/*
 * Collects output in one 64 KiB buffer and hands it to the file when the buffer is full, before a
 * seek and at the close. Any failure sets a flag that stays set: callers may go on putting bytes
 * without checks and learn the result from CloseFileWriter.
 */
#include "media/formats/file_writer.h"

#include <cstring>

#include "platform/linux/file_handle.h"
#include "platform/linux/memory.h"

namespace {

constexpr uint32_t kBufferSize = 65536;

// After a failure the bytes are discarded, but the buffer is still emptied; otherwise PutBytes
// would find no room and loop forever.
void Drain(vlFileWriter *w) {
    if (w->used > 0 && !w->failed && WriteFileData(w->file, w->buffer, w->used) != w->used)
        w->failed = 1;
    w->used = 0;
}

}  // namespace

bool OpenFileWriter(vlFileWriter *w, const char *path, bool *outOfMemory) {
    std::memset(w, 0, sizeof *w);
    *outOfMemory = false;
    w->buffer = static_cast<uint8_t *>(AllocMemory(kBufferSize, 0));
    if (w->buffer == nullptr) {
        *outOfMemory = true;
        return false;
    }
    w->file = OpenFileHandle(path, FILEMODE_WRITE);
    if (w->file == nullptr) {
        FreeMemory(w->buffer);
        w->buffer = nullptr;
        return false;
    }
    return true;
}

void PutBytes(vlFileWriter *w, const void *data, uint32_t count) {
    const uint8_t *p = static_cast<const uint8_t *>(data);
    while (count > 0) {
        // A full buffer is written when the next byte arrives, not at once.
        if (w->used == kBufferSize) Drain(w);
        uint32_t n = kBufferSize - w->used;
        if (n > count) n = count;
        std::memcpy(w->buffer + w->used, p, n);
        w->used += n;
        p += n;
        count -= n;
    }
}

void PutByte(vlFileWriter *w, uint8_t value) {
    if (w->used == kBufferSize) Drain(w);
    w->buffer[w->used++] = value;
}

void PutU16LE(vlFileWriter *w, uint32_t value) {
    const uint8_t b[2] = {uint8_t(value), uint8_t(value >> 8)};
    PutBytes(w, b, 2);
}

void PutU16BE(vlFileWriter *w, uint32_t value) {
    const uint8_t b[2] = {uint8_t(value >> 8), uint8_t(value)};
    PutBytes(w, b, 2);
}

void PutU32BE(vlFileWriter *w, uint32_t value) {
    const uint8_t b[4] = {uint8_t(value >> 24), uint8_t(value >> 16), uint8_t(value >> 8),
                          uint8_t(value)};
    PutBytes(w, b, 4);
}

void SeekFileWriter(vlFileWriter *w, int64_t offset) {
    // The buffered bytes belong to the old position and must be written before the file moves.
    Drain(w);
    if (!w->failed && SeekFile(w->file, offset, SEEKMODE_START) < 0) w->failed = 1;
}

bool CloseFileWriter(vlFileWriter *w) {
    // The flag is read after the last write and the close, since both can still fail.
    Drain(w);
    if (!CloseFileHandle(w->file)) w->failed = 1;
    w->file = nullptr;
    FreeMemory(w->buffer);
    w->buffer = nullptr;
    return !w->failed;
}
