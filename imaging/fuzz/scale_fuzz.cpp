// Scale jobs from arbitrary bytes (scripts choose the sizes): any source and
// target size up to 128, either mode, any planes and format, with planes of
// exactly the job's size, must not read or write outside them, and the fast
// path must give the scalar rule's bits.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "imaging/kernels/scale.h"
#include "imaging/tests/support/kernel_jobs.h"

namespace {

// One run's target planes and work tables. Each run has its own set, so neither can read what the
// other left behind; the tables are scratch space and are not compared.
struct Out {
    std::vector<uint32_t> pixels;
    std::vector<uint8_t> mask, alpha;
    std::vector<int32_t> tables[4];
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    // Four size bytes, the flags and the x offset make up the header, so anything shorter holds no
    // job.
    if (size < 6) return 0;
    const int32_t sw = data[0] % 128 + 1, sh = data[1] % 128 + 1;
    const int32_t tw = data[2] % 128 + 1, th = data[3] % 128 + 1;
    const uint8_t flags = data[4];
    const int32_t srcX = data[5] % 9;
    const bool smooth = flags & 1, withMask = flags & 2, withAlpha = flags & 4,
               noPixels = flags & 8;

    std::vector<uint32_t> src(static_cast<size_t>(sw) * sh);
    // Input bytes after the header colour the first pixels; once they run out, a pattern from the
    // index fills the rest, so short inputs still give varied pixels.
    for (size_t i = 0; i < src.size(); i++)
        src[i] = 6 + i < size ? data[6 + i] * 0x01030507u : static_cast<uint32_t>(i * 2654435761u);
    // Rounds srcX + sw mask bits up to whole bytes: srcX 3 and sw 8 give (3 + 8 + 7) / 8 = 2
    // bytes.
    const int32_t smbpr = (srcX + sw + 7) / 8;
    std::vector<uint8_t> mask(static_cast<size_t>(smbpr) * sh, 0x6C);
    std::vector<uint8_t> alpha(static_cast<size_t>(sw) * sh, 0x3D);
    for (size_t i = 0; i < alpha.size(); i++) alpha[i] = static_cast<uint8_t>(i * 37);

    Out out[2];
    for (int k = 0; k < 2; k++) {
        Out &o = out[k];
        // Both runs start from the same fill values, so pixels that neither run writes compare
        // equal and a write by only one of them shows up.
        o.pixels.assign(static_cast<size_t>(tw) * th, 0xEEEEEEEEu);
        o.mask.assign(static_cast<size_t>(tw / 8 + 1) * th, 0x81);
        o.alpha.assign(static_cast<size_t>(tw) * th, 0x42);
        o.tables[0].resize(tw + 1);
        o.tables[1].resize(th + 1);
        o.tables[2].resize(tw + 1);
        o.tables[3].resize(th + 1);
        vlScaleJob job = PixelJob<vlScaleJob>(noPixels ? nullptr : src.data(), sw, sh, sw, o.pixels.data(),
                                              tw, th, tw, smooth);
        job.srcMask = withMask ? mask.data() : nullptr;
        job.dstMask = o.mask.data();
        job.srcAlpha = withAlpha ? alpha.data() : nullptr;
        job.dstAlpha = o.alpha.data();
        job.srcX = srcX;
        job.srcMaskBytesPerRow = smbpr;
        job.dstMaskBytesPerRow = tw / 8 + 1;
        job.srcAlphaBytesPerRow = sw;
        job.dstAlphaBytesPerRow = tw;
        // Bits 4 and 5 of the flags pick format 10 to 13; flags 0x20 give 12.
        job.pixelFormat = 10 + (flags >> 4) % 4;
        job.colFractions = o.tables[0].data();
        job.rowFractions = o.tables[1].data();
        job.colSteps = o.tables[2].data();
        job.rowSteps = o.tables[3].data();
        if (k == 0)
            ScalePixels(&job);
        else
            ScalePixelsReference(&job);
    }
    // An abort is what the fuzzer records as a failing input.
    if (out[0].pixels != out[1].pixels || out[0].mask != out[1].mask ||
        out[0].alpha != out[1].alpha)
        std::abort();
    return 0;
}
