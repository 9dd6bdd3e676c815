// The plain part of a scaler or transform job in the tests, fuzzers and
// benchmarks: 32-bit pixels (format 10) from a sw x sh source to a tw x th
// target, rows of srcPerRow and dstPerRow pixels; every other field 0 for
// the caller to set.
#pragma once

#include <cstdint>
#include <cstring>

template <typename Job>
Job PixelJob(const uint32_t *src, int32_t sw, int32_t sh, int32_t srcPerRow, uint32_t *dst, int32_t tw,
             int32_t th, int32_t dstPerRow, int smooth) {
    Job job;
    std::memset(&job, 0, sizeof job);
    job.srcPixels = src;
    job.dstPixels = dst;
    job.srcWidth = sw;
    job.srcHeight = sh;
    job.srcPixelsPerRow = srcPerRow;
    job.dstWidth = tw;
    job.dstHeight = th;
    job.dstPixelsPerRow = dstPerRow;
    job.smooth = smooth;
    job.pixelFormat = 10;
    job.bytesPerPixel = 4;
    return job;
}
