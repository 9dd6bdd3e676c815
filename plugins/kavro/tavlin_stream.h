// The input stream the ske reader reads from, and the stream over a host
// file (the host's fopen64, fread, fseek and ftell).
#pragma once

#include <cstdint>

struct TavlinStream {
    void *handle;
    // Bytes read (0 at the end or on an error).
    int64_t (*read)(void *handle, int64_t count, void *buffer);
    // whence 0 from the start, 1 from the current position, 2 from the
    // end; the host's result (0 on success).
    int64_t (*seek)(void *handle, int32_t whence, int64_t offset);
    // The current position, or -1.
    int64_t (*tell)(void *handle);
};

// 1, or 0 when stream is NULL or the file cannot be opened for reading.
int OpenFileStream(TavlinStream *stream, const char *path);
// Closes the file and zeroes the record (a NULL stream or handle: nothing).
void CloseFileStream(TavlinStream *stream);
