// A look at a plug-in file before the dynamic loader maps it: the loader
// trusts the file's program headers and maps segments beyond the end of a
// cut file, where the first touch ends the process (SIGBUS). So a file is
// handed to it only when it is a 64-bit little-endian x86-64 shared object
// whose program headers lie in its first block and whose every segment's
// file bytes lie inside the file. Pure; any thread.
#pragma once

#include <cstddef>
#include <cstdint>

// The size of the first block that IsLoadableElfImage reads.
constexpr size_t VL_ELF_HEAD_SIZE = 4096;

// `head`: the file's first `headSize` bytes (at most VL_ELF_HEAD_SIZE are
// looked at); `fileSize`: the whole file's size. 1 when the loader may map it.
int32_t IsLoadableElfImage(const uint8_t *head, size_t headSize, uint64_t fileSize);

// Reads the first block of the open file of `fileSize` bytes:
// IsLoadableElfImage of it; 0 when it cannot be read.
int32_t IsLoadableElfDescriptor(int fd, uint64_t fileSize);
