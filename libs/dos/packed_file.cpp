/*
 * Compresses a file into a packed file through one vlPackJob, which holds both streams and the
 * block memory. The header is written first, then Deflate alternates between reading a block and
 * draining the compressor. Success and failure alike end in ClosePackJob, which takes the error so
 * far and returns the final one.
 */
#include "libs/dos/packed_file.h"

#include <cstring>
#include <zlib.h>

#include "platform/linux/file_handle.h"
#include "runtime/core/applet_unpack.h"

const uint8_t kDosPackedMagic[4] = {'V', 'L', 'P', 'K'};

namespace {

// Feeds the source to deflate block by block and writes what it produces.
vlErrorCode Deflate(vlFileHandle *in, vlFileHandle *out, uint8_t *inBlock, uint8_t *outBlock)
{
    z_stream z;
    // Zeroed allocator fields make zlib use its own default allocation.
    std::memset(&z, 0, sizeof z);
    int result = deflateInit(&z, Z_DEFAULT_COMPRESSION);
    if (result != Z_OK)
        return ZlibResultCode(result);
    vlErrorCode e = 0;
    for (;;) {
        const uint32_t got = ReadFileData(in, inBlock, VL_PACK_BLOCK);
        // A source of unknown size (a pipe) ends with its first short read.
        const bool end = IsEndOfFile(in) && (in->size >= 0 || got < VL_PACK_BLOCK);
        // A short block is accepted only at the end: 40000 bytes arrive as 16384, 16384 and 7232,
        // and the last one finishes the stream.
        if (got < VL_PACK_BLOCK && !end) {
            e = ERR_READ;
            break;
        }
        const int flush = end ? Z_FINISH : Z_NO_FLUSH;
        z.next_in = inBlock;
        z.avail_in = got;
        // A full output block may mean that more is pending, so deflate runs again until it leaves
        // room; only then may inBlock be refilled.
        do {
            z.next_out = outBlock;
            z.avail_out = VL_PACK_BLOCK;
            deflate(&z, flush);
            const uint32_t produced = VL_PACK_BLOCK - z.avail_out;
            if (produced > 0 && WriteFileData(out, outBlock, produced) != produced) {
                e = ERR_WRITE;
                break;
            }
        } while (z.avail_out == 0);
        // The break after a failed write leaves only the inner loop, so the error is tested again
        // here.
        if (e != 0 || end)
            break;
    }
    deflateEnd(&z);
    return e;
}

}  // namespace

vlErrorCode DeflateToPackedFile(const uint8_t magic[4], const char *source, const char *destination,
                                uint64_t *packedSize)
{
    vlPackJob job;
    vlErrorCode e = OpenPackSource(&job, source);
    if (e == 0)
        e = OpenPackDestination(&job, destination);
    if (e != 0)
        return ClosePackJob(&job, e);
    const uint8_t zeros[4] = {0, 0, 0, 0};
    if (WriteFileData(job.out, magic, 4) != 4 || WriteFileData(job.out, zeros, 4) != 4)
        e = ERR_WRITE;
    else
        e = Deflate(job.in, job.out, job.blocks, job.blocks + VL_PACK_BLOCK);
    // Taken before ClosePackJob, while the stream is still in use; it counts the eight header
    // bytes.
    const int64_t size = job.out->position;
    e = ClosePackJob(&job, e);
    if (e == 0 && packedSize != nullptr)
        *packedSize = static_cast<uint64_t>(size);
    return e;
}
