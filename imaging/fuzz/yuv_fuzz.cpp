// ConvertYuv and ConvertYuvScaled from arbitrary sizes, formats and bytes
// per pixel, over planes of exactly the size the frame needs: no read or
// write outside them, and the fast rows give the scalar rule's bits.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "imaging/fuzz/fuzz_reader.h"
#include "imaging/kernels/yuv.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    FuzzReader in{data, size};
    const int32_t sw = in.Take<uint8_t>() % 80 + 1, sh = in.Take<uint8_t>() % 60 + 1;
    const int32_t tw = in.Take<uint8_t>() % 120 + 1, th = in.Take<uint8_t>() % 90 + 1;
    const int32_t format = in.Take<uint8_t>() % 16 - 1;  // -1 and 14: no layout
    const int32_t bpp = in.Take<uint8_t>() % 6;
    const int32_t cw = (sw + 1) / 2, ch = (sh + 1) / 2;
    std::vector<uint8_t> y(static_cast<size_t>(sw) * sh), u(static_cast<size_t>(cw) * ch), v(u.size());
    for (size_t i = 0; i < y.size(); i++) y[i] = in.size ? in.data[i % in.size] : static_cast<uint8_t>(i);
    for (size_t i = 0; i < u.size(); i++) {
        u[i] = static_cast<uint8_t>(i * 31);
        v[i] = static_cast<uint8_t>(255 - i * 17);
    }
    const uint8_t *planes[3] = {y.data(), u.data(), v.data()};
    const int32_t pitches[3] = {sw, cw, cw};
    vlYuvJob job{};
    job.planes = planes;
    job.pitches = pitches;
    job.srcWidth = sw;
    job.srcHeight = sh;
    job.pixelFormat = format;
    job.bytesPerPixel = bpp;
    // ConvertYuv writes srcWidth x srcHeight pixels of bpp bytes.
    job.dstWidth = sw;
    job.dstHeight = sh;
    job.outputRowLength = sw;
    std::vector<uint8_t> a(static_cast<size_t>(sw) * sh * (bpp ? bpp : 1), 7), b(a);
    job.output = a.data();
    ConvertYuv(&job);
    job.output = b.data();
    ConvertYuvReference(&job);
    if (a != b) std::abort();
    // ConvertYuvScaled writes by the format's own size.
    const int32_t fbytes = format < 0 || format > 13 ? 1 : (format < 8 ? 2 : (format < 10 ? 3 : 4));
    job.dstWidth = tw;
    job.dstHeight = th;
    job.outputRowLength = tw;
    std::vector<uint8_t> c(static_cast<size_t>(tw) * th * fbytes, 9), d(c);
    job.output = c.data();
    ConvertYuvScaled(&job);
    job.output = d.data();
    ConvertYuvScaledReference(&job);
    if (c != d) std::abort();
    return 0;
}
