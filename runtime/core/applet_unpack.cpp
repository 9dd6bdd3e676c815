#include "runtime/core/applet_unpack.h"

#include <cstring>
#include <zlib.h>

#include "platform/linux/file_handle.h"
#include "platform/linux/memory.h"
#include "runtime/core/errors.h"

namespace {

constexpr uint32_t kBlockSize = 16384;

vlErrorCode ZlibError(int result)
{
    switch (result) {
    case Z_MEM_ERROR:
        return ERR_MEM;
    case Z_VERSION_ERROR:
        return ERR_ZLIBVERSION;
    default:
        return ERR_ZLIBDATA;
    }
}

vlErrorCode Inflate(vlFileHandle *in, vlFileHandle *out, uint8_t *inBlock, uint8_t *outBlock,
                    uint64_t *total)
{
    z_stream z;
    std::memset(&z, 0, sizeof z);
    int result = inflateInit(&z);
    if (result != Z_OK)
        return ZlibError(result);
    vlErrorCode e = 0;
    *total = 0;
    bool ended = false;
    while (!ended && e == 0) {
        if (z.avail_in == 0) {
            uint32_t got = ReadFileData(in, inBlock, kBlockSize);
            if (got == 0) {
                e = ERR_READ;
                break;
            }
            z.next_in = inBlock;
            z.avail_in = got;
        }
        do {
            z.next_out = outBlock;
            z.avail_out = kBlockSize;
            result = inflate(&z, Z_NO_FLUSH);
            if (result == Z_STREAM_END) {
                ended = true;
            } else if (result != Z_OK && result != Z_BUF_ERROR) {
                e = ZlibError(result);
                break;
            }
            uint32_t produced = kBlockSize - z.avail_out;
            *total += produced;
            if (*total > VL_UNPACK_LIMIT) {
                e = ERR_ZLIBDATA;
                break;
            }
            if (produced > 0 && WriteFileData(out, outBlock, produced) != produced) {
                e = ERR_WRITE;
                break;
            }
            // Z_BUF_ERROR with output room left means the input is used up.
            if (result == Z_BUF_ERROR && z.avail_out != 0)
                break;
        } while (!ended && z.avail_out == 0);
    }
    inflateEnd(&z);
    return e;
}

}  // namespace

vlErrorCode InflatePackedFile(const uint8_t magic[4], const char *source, const char *destination,
                              uint64_t offset, uint64_t *sizeOut)
{
    vlFileHandle *in = OpenFileHandle(source, FILEMODE_READ);
    if (in == nullptr)
        return SetErrorArgString(source), ERR_READFILE;
    uint8_t head[8];
    vlErrorCode e = 0;
    if (offset > static_cast<uint64_t>(INT64_MAX) || SeekFile(in, static_cast<int64_t>(offset), SEEKMODE_START) < 0 ||
        ReadFileData(in, head, 8) != 8)
        e = ERR_READ;
    else if (std::memcmp(head, magic, 4) != 0)
        e = ERR_PAKFORMAT;
    if (e) {
        CloseFileHandle(in);
        return e;
    }
    vlFileHandle *out = OpenFileHandle(destination, FILEMODE_WRITE);
    if (out == nullptr) {
        CloseFileHandle(in);
        return SetErrorArgString(destination), ERR_WRITEFILE;
    }
    auto *blocks = static_cast<uint8_t *>(AllocMemory(2 * kBlockSize, 0));
    uint64_t total = 0;
    e = blocks != nullptr ? Inflate(in, out, blocks, blocks + kBlockSize, &total) : ERR_MEM;
    FreeMemory(blocks);
    CloseFileHandle(in);
    if (!CloseFileHandle(out) && e == 0)
        e = ERR_WRITE;
    if (e == 0 && sizeOut != nullptr)
        *sizeOut = total;
    return e;
}
