// Buffered output to a file for the picture writers, which must notice a
// short write or a failed close (a full disk) and report it: every write
// goes through the buffer, and the first failure sticks.
#pragma once

#include <cstdint>

struct vlFileHandle;

struct vlFileWriter {
    vlFileHandle *file;
    uint8_t *buffer;
    uint32_t used;
    int32_t failed;  // 1 once a write, a seek or the close failed
};

// Creates (or empties) the file; false when it cannot be created or the
// buffer cannot be allocated (*outOfMemory tells which).
bool OpenFileWriter(vlFileWriter *writer, const char *path, bool *outOfMemory);
void PutBytes(vlFileWriter *writer, const void *data, uint32_t count);
void PutByte(vlFileWriter *writer, uint8_t value);
void PutU16LE(vlFileWriter *writer, uint32_t value);
void PutU16BE(vlFileWriter *writer, uint32_t value);
void PutU32BE(vlFileWriter *writer, uint32_t value);
// Writes out what is buffered and moves to `offset` from the start.
void SeekFileWriter(vlFileWriter *writer, int64_t offset);
// Writes out the buffer, closes the file and frees the buffer; true when
// every write and the close succeeded.
bool CloseFileWriter(vlFileWriter *writer);
