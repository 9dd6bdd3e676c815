#include "runtime/core/applet_unpack.h"

#include <cstring>
#include <zlib.h>

#include "platform/linux/file_handle.h"
#include "platform/linux/memory.h"
#include "runtime/core/errors.h"

namespace {

vlErrorCode Inflate(vlFileHandle *in, vlFileHandle *out, uint8_t *inBlock, uint8_t *outBlock, uint64_t limit,
                    uint64_t *total)
{
    z_stream z;
    std::memset(&z, 0, sizeof z);
    int result = inflateInit(&z);
    if (result != Z_OK)
        return ZlibResultCode(result);
    vlErrorCode e = 0;
    *total = 0;
    for (;;) {
        const uint32_t got = ReadFileData(in, inBlock, VL_PACK_BLOCK);
        if (got < VL_PACK_BLOCK && !IsEndOfFile(in)) {
            e = ERR_READ;
            break;
        }
        if (got == 0) {
            // The source is used up before the stream ended.
            e = ERR_ZLIBDATA;
            break;
        }
        z.next_in = inBlock;
        z.avail_in = got;
        do {
            z.next_out = outBlock;
            z.avail_out = VL_PACK_BLOCK;
            result = inflate(&z, Z_NO_FLUSH);
            if (result == Z_MEM_ERROR || result == Z_DATA_ERROR) {
                e = ZlibResultCode(result);
            } else if (result == Z_NEED_DICT) {
                e = ERR_ZLIBDATA;
            } else {
                const uint32_t produced = VL_PACK_BLOCK - z.avail_out;
                *total += produced;
                if (*total > limit)
                    e = ERR_ZLIBDATA;
                else if (produced > 0 && WriteFileData(out, outBlock, produced) != produced)
                    e = ERR_WRITE;
            }
        } while (e == 0 && z.avail_out == 0);
        if (e != 0 || result == Z_STREAM_END)
            break;
    }
    inflateEnd(&z);
    return e;
}

}  // namespace

vlErrorCode ZlibResultCode(int result)
{
    switch (result) {
    case Z_OK:
        return 0;
    case Z_ERRNO:
        return ERR_ZLIBIO;
    case Z_STREAM_ERROR:
        return ERR_ZLIBSTREAM;
    case Z_DATA_ERROR:
        return ERR_ZLIBDATA;
    case Z_MEM_ERROR:
        return ERR_MEM;
    case Z_VERSION_ERROR:
        return ERR_ZLIBVERSION;
    default:
        return ERR_UNKNOWN;
    }
}

vlErrorCode OpenPackSource(vlPackJob *job, const char *source)
{
    *job = vlPackJob{nullptr, nullptr, nullptr};
    job->blocks = static_cast<uint8_t *>(AllocMemory(2 * VL_PACK_BLOCK, 0));
    if (job->blocks == nullptr)
        return ERR_MEM;
    job->in = OpenFileHandle(source, FILEMODE_READ);
    if (job->in == nullptr) {
        ClosePackJob(job, 0);
        return SetErrorArgString(source), ERR_READFILE;
    }
    return 0;
}

vlErrorCode OpenPackDestination(vlPackJob *job, const char *destination)
{
    job->out = OpenFileHandle(destination, FILEMODE_WRITE);
    if (job->out == nullptr)
        return SetErrorArgString(destination), ERR_WRITEFILE;
    return 0;
}

vlErrorCode ClosePackJob(vlPackJob *job, vlErrorCode e)
{
    FreeMemory(job->blocks);
    CloseFileHandle(job->in);
    if (job->out != nullptr && !CloseFileHandle(job->out) && e == 0)
        e = ERR_WRITE;
    *job = vlPackJob{nullptr, nullptr, nullptr};
    return e;
}

vlErrorCode InflatePackedFile(const uint8_t magic[4], const char *source, const char *destination,
                              uint64_t offset, uint64_t limit, uint64_t *sizeOut)
{
    vlPackJob job;
    vlErrorCode e = OpenPackSource(&job, source);
    if (e != 0)
        return e;
    uint8_t head[4];
    if (offset > static_cast<uint64_t>(INT64_MAX) || SeekFile(job.in, static_cast<int64_t>(offset), SEEKMODE_START) < 0 ||
        ReadFileData(job.in, head, 4) != 4 || std::memcmp(head, magic, 4) != 0)
        return ClosePackJob(&job, ERR_PAKFORMAT);
    // The four bytes after the magic mean nothing.
    SeekFile(job.in, 4, SEEKMODE_CURRENT);
    uint64_t total = 0;
    e = OpenPackDestination(&job, destination);
    if (e == 0)
        e = Inflate(job.in, job.out, job.blocks, job.blocks + VL_PACK_BLOCK, limit, &total);
    e = ClosePackJob(&job, e);
    if (e == 0 && sizeOut != nullptr)
        *sizeOut = total;
    return e;
}
