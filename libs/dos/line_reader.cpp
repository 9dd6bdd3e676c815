#include "libs/dos/line_reader.h"

#include <cstdio>
#include <cstring>

#include "platform/linux/file_handle.h"

namespace {

// Takes up to `n` bytes of `bytes` into the piece: stops after a line
// feed; carriage returns are dropped. The caller keeps n within the room
// that is left.
size_t TakeSpan(const uint8_t *bytes, size_t n, char *out, vlLinePiece *piece)
{
    const void *feed = std::memchr(bytes, '\n', n);
    const size_t take = feed != nullptr ? static_cast<size_t>(static_cast<const uint8_t *>(feed) - bytes) + 1 : n;
    const size_t keep = feed != nullptr ? take - 1 : take;
    char *to = out + piece->stored;
    if (std::memchr(bytes, '\r', keep) == nullptr) {
        std::memcpy(to, bytes, keep);
        piece->stored += keep;
    } else {
        for (size_t i = 0; i < keep; i++) {
            if (bytes[i] != '\r') out[piece->stored++] = static_cast<char>(bytes[i]);
        }
    }
    piece->consumed += static_cast<int64_t>(take);
    piece->lineEnd = feed != nullptr;
    return take;
}

size_t Smallest(size_t a, int64_t b, size_t c)
{
    size_t n = a < c ? a : c;
    return b < static_cast<int64_t>(n) ? static_cast<size_t>(b) : n;
}

}  // namespace

void ReadLinePiece(vlFileHandle *stream, int64_t limit, char *out, size_t room, vlLinePiece *piece)
{
    *piece = vlLinePiece{0, 0, false, false};
    // Slices and memory data end at their size: reaching it there is the end.
    bool clamped = false;
    if (stream->linked) {
        const int64_t left = stream->size > stream->position ? stream->size - stream->position : 0;
        if (left < limit) {
            limit = left;
            clamped = true;
        }
    }
    bool endOfFile = false;
    if (stream->memory != nullptr) {
        if (limit > 0)
            TakeSpan(stream->memory + stream->position, Smallest(static_cast<size_t>(limit), limit, room), out, piece);
    } else if (stream->file != nullptr) {
        // Between a write and a read the C library needs a seek; SeekFile makes it.
        if (stream->lastWasWrite)
            SeekFile(stream, 0, SEEKMODE_CURRENT);
        FILE *file = stream->file;
        // The handle belongs to one thread: its stream needs no lock.
        while (!piece->lineEnd && piece->consumed < limit && piece->stored < room) {
#if defined(__GLIBC__)
            // The bytes the stream holds in its buffer are taken directly.
            const size_t buffered = static_cast<size_t>(file->_IO_read_end - file->_IO_read_ptr);
            if (buffered > 0) {
                const size_t n = Smallest(buffered, limit - piece->consumed, room - piece->stored);
                file->_IO_read_ptr += TakeSpan(reinterpret_cast<const uint8_t *>(file->_IO_read_ptr), n, out, piece);
                continue;
            }
#endif
            const int c = getc_unlocked(file);
            if (c == EOF) {
                endOfFile = true;
                break;
            }
            const uint8_t byte = static_cast<uint8_t>(c);
            TakeSpan(&byte, 1, out, piece);
        }
    } else {
        endOfFile = true;
    }
    stream->position += piece->consumed;
    piece->ended = endOfFile || (clamped && !piece->lineEnd && piece->consumed == limit);
}
