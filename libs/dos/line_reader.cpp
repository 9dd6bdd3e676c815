#include "libs/dos/line_reader.h"

#include <cstdio>
#include <cstring>

#include "platform/linux/file_handle.h"

namespace {

// The byte loop over any source of bytes: `next` gives a byte or -1.
template <typename Next>
void TakeLine(Next next, int64_t limit, char *out, size_t room, vlLinePiece *piece)
{
    int64_t i = 0;
    while (i < limit && piece->stored < room) {
        const int c = next();
        if (c < 0) {
            piece->ended = true;
            break;
        }
        i++;
        if (c == '\n') {
            piece->lineEnd = true;
            break;
        }
        if (c != '\r')
            out[piece->stored++] = static_cast<char>(c);
    }
    piece->consumed = i;
}

}  // namespace

void ReadLinePiece(vlFileHandle *stream, int64_t limit, char *out, size_t room, vlLinePiece *piece)
{
    *piece = vlLinePiece{0, 0, false, false};
    // Slices and memory data end at their size.
    int64_t left = INT64_MAX;
    if (stream->linked)
        left = stream->size > stream->position ? stream->size - stream->position : 0;
    const int64_t take = left < limit ? left : limit;
    if (stream->memory != nullptr) {
        const uint8_t *at = stream->memory + stream->position;
        int64_t i = 0;
        TakeLine([&]() { return i < left ? static_cast<int>(at[i++]) : -1; }, take < limit ? take + 1 : take, out,
                 room, piece);
    } else if (stream->file != nullptr) {
        // Between a write and a read the C library needs a seek; SeekFile makes it.
        if (stream->lastWasWrite)
            SeekFile(stream, 0, SEEKMODE_CURRENT);
        FILE *file = stream->file;
        int64_t i = 0;
        flockfile(file);
        TakeLine([&]() { return i++ < left ? getc_unlocked(file) : -1; }, take < limit ? take + 1 : take, out,
                 room, piece);
        funlockfile(file);
    } else {
        piece->ended = true;
    }
    stream->position += piece->consumed;
}
