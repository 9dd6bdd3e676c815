/*
 * Reads typed fields from a memory block or a file window through one routine, StreamRead, which
 * holds the bounds check and the choice of source. The integer and double readers fetch raw bytes
 * with it and assemble the value by shifts, so the result does not depend on the machine's byte
 * order. The failed flag is sticky: once set, later reads, skips and seeks are refused, so a
 * caller can read a run of fields and test the flag once at the end. One of the two init functions
 * must run first.
 */
#include "runtime/core/byte_stream.h"

#include <cstring>

#include "platform/linux/file_handle.h"

void InitMemoryStream(vlByteStream *stream, const void *data, uint64_t size)
{
    stream->data = static_cast<const uint8_t *>(data);
    stream->file = nullptr;
    stream->base = 0;
    // Without data the size is 0, so a read of one byte or more fails the bounds check before the
    // pointer is used.
    stream->size = data != nullptr ? size : 0;
    stream->position = 0;
    stream->failed = 0;
}

void InitFileStream(vlByteStream *stream, vlFileHandle *file, uint64_t base, uint64_t size)
{
    stream->data = nullptr;
    stream->file = file;
    stream->base = base;
    stream->size = file != nullptr ? size : 0;
    stream->position = 0;
    stream->failed = 0;
}

int32_t StreamRead(vlByteStream *stream, void *buffer, uint64_t count)
{
    if (stream->failed || count > StreamRemaining(stream)) {
        stream->failed = 1;
        return 0;
    }
    // This must come before the source is chosen: a stream with neither data nor file would
    // otherwise go on to use the null file.
    if (count == 0)
        return 1;
    if (stream->data != nullptr) {
        std::memcpy(buffer, stream->data + stream->position, count);
    } else {
        int64_t at = static_cast<int64_t>(stream->base + stream->position);
        // The handle's own position can differ from the stream's, for example after StreamSkip, so
        // it is compared and moved only when needed.
        if (stream->file->position != at && SeekFile(stream->file, at, SEEKMODE_START) < 0) {
            stream->failed = 1;
            return 0;
        }
        uint8_t *out = static_cast<uint8_t *>(buffer);
        uint64_t left = count;
        while (left > 0) {
            // ReadFileData takes a 32-bit count, so large reads go in pieces of at most 1 GiB: 2.5
            // GiB becomes 1, 1 and 0.5.
            uint32_t chunk = left > 0x40000000u ? 0x40000000u : static_cast<uint32_t>(left);
            uint32_t got = ReadFileData(stream->file, out, chunk);
            if (got != chunk) {
                stream->failed = 1;
                return 0;
            }
            out += got;
            left -= got;
        }
    }
    stream->position += count;
    return 1;
}

int32_t StreamSkip(vlByteStream *stream, uint64_t count)
{
    if (stream->failed || count > StreamRemaining(stream)) {
        stream->failed = 1;
        return 0;
    }
    stream->position += count;
    return 1;
}

int32_t StreamSeek(vlByteStream *stream, uint64_t position)
{
    // A position equal to the size is accepted as the end: with 10 bytes, 10 succeeds and 11
    // fails.
    if (stream->failed || position > stream->size) {
        stream->failed = 1;
        return 0;
    }
    stream->position = position;
    return 1;
}

uint8_t StreamReadU8(vlByteStream *stream)
{
    uint8_t b = 0;
    return StreamRead(stream, &b, 1) ? b : 0;
}

uint16_t StreamReadU16(vlByteStream *stream)
{
    uint8_t b[2];
    if (!StreamRead(stream, b, 2))
        return 0;
    return static_cast<uint16_t>(b[0] << 8 | b[1]);
}

uint32_t StreamReadU32(vlByteStream *stream)
{
    uint8_t b[4];
    if (!StreamRead(stream, b, 4))
        return 0;
    // The bytes are widened to unsigned first, since a byte of 0x80 or more shifted by 24 would
    // overflow a signed int.
    return uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3];
}

int16_t StreamReadS16(vlByteStream *stream)
{
    return static_cast<int16_t>(StreamReadU16(stream));
}

int32_t StreamReadS32(vlByteStream *stream)
{
    return static_cast<int32_t>(StreamReadU32(stream));
}

uint16_t StreamReadU16LE(vlByteStream *stream)
{
    uint8_t b[2];
    if (!StreamRead(stream, b, 2))
        return 0;
    return static_cast<uint16_t>(b[1] << 8 | b[0]);
}

uint32_t StreamReadU32LE(vlByteStream *stream)
{
    uint8_t b[4];
    if (!StreamRead(stream, b, 4))
        return 0;
    return uint32_t(b[3]) << 24 | uint32_t(b[2]) << 16 | uint32_t(b[1]) << 8 | b[0];
}

int16_t StreamReadS16LE(vlByteStream *stream)
{
    return static_cast<int16_t>(StreamReadU16LE(stream));
}

int32_t StreamReadS32LE(vlByteStream *stream)
{
    return static_cast<int32_t>(StreamReadU32LE(stream));
}

double StreamReadDouble(vlByteStream *stream)
{
    uint8_t b[8];
    if (!StreamRead(stream, b, 8))
        return 0.0;
    uint64_t bits = 0;
    for (uint8_t byte : b)
        bits = bits << 8 | byte;
    // The bit pattern is copied, not converted: 3F F0 followed by six zero bytes gives 1.0.
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

int32_t StreamReadString(vlByteStream *stream, char *buffer, size_t size)
{
    size_t length = 0;
    for (;;) {
        uint8_t c;
        if (!StreamRead(stream, &c, 1)) {
            if (size > 0)
                buffer[0] = '\0';
            return STREAM_STRING_END;
        }
        if (c == 0)
            break;
        // One byte stays reserved for the terminator, so a size of 4 holds at most 3 characters.
        if (length + 1 >= size) {
            // Too long for the buffer: skip to the terminator so the caller
            // learns whether the data even holds one, then refuse it.
            while (StreamRead(stream, &c, 1) && c != 0) {
            }
            if (size > 0)
                buffer[0] = '\0';
            return stream->failed ? STREAM_STRING_END : STREAM_STRING_TOO_LONG;
        }
        buffer[length++] = static_cast<char>(c);
    }
    if (size > 0)
        buffer[length] = '\0';
    return STREAM_STRING_OK;
}
