// A bounds-checked reader of binary data (big-endian fields, and the
// little-endian fields that picture formats use). Every field of an
// applet (and of any other file format that uses it) is read through one of
// these: the stream knows its size, every read checks what remains, and a
// read past the end fails cleanly (the value is 0 and the stream's error is
// set) instead of touching memory outside the data.
//
// A stream reads either a block of memory or a window of an open file
// (positions are relative to the window's start, so an applet behind the
// program reads as if it were a file of its own). One thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>

struct vlFileHandle;

struct vlByteStream {
    const uint8_t *data;   // memory form, else NULL
    vlFileHandle *file;    // file form, else NULL
    uint64_t base;         // file form: where the window starts in the file
    uint64_t size;         // bytes in the window
    uint64_t position;     // relative to the window's start
    int32_t failed;        // 1 once a read ran past the end or the file failed
};

// A stream over `size` bytes of memory.
void InitMemoryStream(vlByteStream *stream, const void *data, uint64_t size);
// A stream over the bytes of `file` from `base` to `base + size`.
void InitFileStream(vlByteStream *stream, vlFileHandle *file, uint64_t base, uint64_t size);

// Bytes left between the position and the end.
inline uint64_t StreamRemaining(const vlByteStream *stream)
{
    return stream->position < stream->size ? stream->size - stream->position : 0;
}

// Copies exactly `count` bytes: 1, or 0 (stream failed, nothing consumed)
// when fewer remain or the file cannot deliver them.
int32_t StreamRead(vlByteStream *stream, void *buffer, uint64_t count);
// Moves the position by `count`: 1, or 0 (failed) when fewer remain.
int32_t StreamSkip(vlByteStream *stream, uint64_t count);
// Moves to an absolute position within the window: 1, or 0 (failed) when
// it lies past the end.
int32_t StreamSeek(vlByteStream *stream, uint64_t position);

// Big-endian fields; 0 once the stream has failed.
uint8_t StreamReadU8(vlByteStream *stream);
uint16_t StreamReadU16(vlByteStream *stream);
uint32_t StreamReadU32(vlByteStream *stream);
int16_t StreamReadS16(vlByteStream *stream);
int32_t StreamReadS32(vlByteStream *stream);
double StreamReadDouble(vlByteStream *stream);  // 8-byte IEEE, big-endian

// Little-endian fields (lowest byte first); 0 once the stream has failed.
uint16_t StreamReadU16LE(vlByteStream *stream);
uint32_t StreamReadU32LE(vlByteStream *stream);
int16_t StreamReadS16LE(vlByteStream *stream);
int32_t StreamReadS32LE(vlByteStream *stream);

// Results of StreamReadString.
enum : int32_t {
    STREAM_STRING_OK = 0,
    STREAM_STRING_END = 1,      // the data ended before the terminating zero
    STREAM_STRING_TOO_LONG = 2  // the string does not fit in the buffer
};
// Reads a zero-terminated string into `buffer` (`size` bytes, terminator
// included). On failure the buffer holds an empty string; after
// STREAM_STRING_END the stream has failed.
int32_t StreamReadString(vlByteStream *stream, char *buffer, size_t size);
