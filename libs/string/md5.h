// The MD5 message digest (RFC 1321), for MD5Str. Any thread.
#pragma once

#include <cstddef>
#include <cstdint>

struct vlMd5Context {
    uint32_t state[4];
    uint64_t length;        // bytes hashed so far
    unsigned char block[64];
};

void Md5Init(vlMd5Context *context);
void Md5Update(vlMd5Context *context, const void *data, size_t length);
void Md5Final(vlMd5Context *context, unsigned char digest[16]);

// The digest of the bytes as 32 lower-case hexadecimal digits and a NUL.
void Md5Hex(const void *data, size_t length, char out[33]);
