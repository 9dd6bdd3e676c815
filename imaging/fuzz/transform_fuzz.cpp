// Transform jobs from arbitrary bytes: matrices come from scripts, so any
// six doubles (NaN, infinities, huge or tiny values), any sizes up to 64 and
// any planes must draw inside the target without faults, and the fast path
// must give the scalar rule's bits.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "imaging/fuzz/fuzz_reader.h"
#include "imaging/kernels/transform.h"
#include "imaging/tests/support/kernel_jobs.h"

namespace {


// Serves as the source and as each run's target; a plane that is not in use stays an empty vector.
struct Planes {
    std::vector<uint32_t> pixels;
    std::vector<uint8_t> mask, alpha;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    FuzzReader in{data, size};
    double m[6];
    // The doubles are used as read, without a filter for NaN or infinities, and both runs share
    // this one array.
    for (double &v : m) v = in.Take<double>();
    // Braced initialisers are evaluated left to right, so the size bytes are taken in a fixed
    // order and a saved input always gives the same job.
    const uint8_t sizes[4] = {in.Take<uint8_t>(), in.Take<uint8_t>(), in.Take<uint8_t>(),
                              in.Take<uint8_t>()};
    const uint8_t flags = in.Take<uint8_t>();
    const int32_t sw = sizes[0] % 64 + 1, sh = sizes[1] % 64 + 1;
    const int32_t tw = sizes[2] % 64 + 1, th = sizes[3] % 64 + 1;
    const bool smooth = flags & 1, withMask = flags & 2, withAlpha = flags & 4,
               noPixels = flags & 8;

    Planes src;
    src.pixels.resize(static_cast<size_t>(sw) * sh);
    for (size_t i = 0; i < src.pixels.size(); i++)
        src.pixels[i] = static_cast<uint32_t>(i * 2654435761u);
    // A mask row has sw / 8 + 1 bytes, which covers a partial last byte: sw 13 gives 2.
    if (withMask) src.mask.assign(static_cast<size_t>(sw / 8 + 1) * sh, 0x5A);
    if (withAlpha) src.alpha.assign(static_cast<size_t>(sw) * sh, 0x99);

    Planes out[2];
    for (Planes &p : out) {
        // Equal start values in both targets make pixels outside the transformed picture compare
        // equal as long as neither run touches them.
        p.pixels.assign(static_cast<size_t>(tw) * th, 0x01020304u);
        p.mask.assign(static_cast<size_t>(tw / 8 + 1) * th, 0);
        if (withAlpha) p.alpha.assign(static_cast<size_t>(tw) * th, 0);
    }
    for (int k = 0; k < 2; k++) {
        vlTransformJob job = PixelJob<vlTransformJob>(noPixels ? nullptr : src.pixels.data(), sw, sh, sw,
                                                      out[k].pixels.data(), tw, th, tw, smooth);
        job.srcMask = withMask ? src.mask.data() : nullptr;
        job.dstMask = out[k].mask.data();
        job.srcAlpha = withAlpha ? src.alpha.data() : nullptr;
        // The target alpha goes with the source alpha, both present or both null, while the target
        // mask is passed in either case.
        job.dstAlpha = withAlpha ? out[k].alpha.data() : nullptr;
        job.srcX = 0;
        job.srcMaskBytesPerRow = sw / 8 + 1;
        job.dstMaskBytesPerRow = tw / 8 + 1;
        job.srcAlphaBytesPerRow = sw;
        job.dstAlphaBytesPerRow = tw;
        job.matrix = m;
        job.pixelFormat = 10 + (flags >> 4) % 4;
        // Run 0 takes the fast path and run 1 the scalar rule, from the same source and matrix.
        if (k == 0)
            TransformPixels(&job);
        else
            TransformPixelsReference(&job);
    }
    // Without alpha both alpha vectors are empty and so compare equal.
    if (out[0].pixels != out[1].pixels || out[0].mask != out[1].mask ||
        out[0].alpha != out[1].alpha)
        std::abort();
    return 0;
}
