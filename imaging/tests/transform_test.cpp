// The affine transform kernel: identity and quarter turns (against
// ImageMagick's -rotate), rows outside the source, masked neighbours,
// alpha-only targets, degenerate matrices, and the fast path against the
// scalar rule over random jobs.
#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "imaging/kernels/transform.h"
#include "imaging/tests/support/kernel_jobs.h"
#include "imaging/tests/support/run_program.h"

// Most tests follow one path: MakeImage fills a source and a target, MakeJob points a job at their
// buffers, TransformPixels writes into the target, and the planes are then compared. The expected
// values come from a formula written in the test, a picture turned by ImageMagick, a
// double-precision recomputation of the sampling, or TransformPixelsReference run on an equal
// target. Where the target has to fit the turned picture, Place supplies both the matrix and the
// size. Jobs hold bare pointers, so the images and the matrix must outlive the call and their
// vectors must not be resized in between. Targets start with known fill values, so a stray write
// shows up as clearly as a missing one.
extern char **environ;

namespace {

// An empty vector stands for an absent plane. The accessors do no bounds checks, so a caller must
// know that the plane exists and that x and y lie inside it.
struct Image {
    int32_t w = 0, h = 0;
    std::vector<uint32_t> pixels;  // w x h, no spare pixels
    std::vector<uint8_t> mask;     // (w / 8 + 1) bytes per row
    std::vector<uint8_t> alpha;    // w bytes per row
    // The row has a whole spare byte when w is a multiple of 8: w = 16 gives 3 bytes, w = 37 gives
    // 5. Allocation, the accessors and MakeJob share this one formula, so changing it here keeps
    // them in step.
    int32_t MaskBpr() const { return w / 8 + 1; }
    // The leftmost pixel sits in the highest bit: x = 10 is read from byte 1, shifted right by 5.
    bool Bit(int x, int y) const {
        return (mask[static_cast<size_t>(y) * MaskBpr() + x / 8] >> (7 - x % 8)) & 1;
    }
    void SetBit(int x, int y, bool on) {
        uint8_t &b = mask[static_cast<size_t>(y) * MaskBpr() + x / 8];
        // This is the same bit order as in Bit: x = 5 gives 0x04.
        const uint8_t bit = static_cast<uint8_t>(0x80 >> (x % 8));
        b = on ? (b | bit) : (b & ~bit);
    }
    uint32_t At(int x, int y) const { return pixels[static_cast<size_t>(y) * w + x]; }
};

// Seed 0 selects the constant fill, and any other seed selects random content and ignores `fill`.
// One generator serves pixels, then mask, then alpha, so the pixels for a given seed and size do
// not depend on which other planes are requested. Random pixels keep their top byte 0.
Image MakeImage(int32_t w, int32_t h, uint32_t seed, bool mask, bool alpha, uint32_t fill = 0) {
    Image im;
    im.w = w;
    im.h = h;
    std::mt19937 rng(seed);
    im.pixels.resize(static_cast<size_t>(w) * h);
    for (uint32_t &p : im.pixels) p = seed ? (rng() & 0xFFFFFF) : fill;
    if (mask) {
        im.mask.resize(static_cast<size_t>(im.MaskBpr()) * h);
        // The fill is cut to its low byte here, so 0x77 becomes a pixel word of 0x77 but a mask
        // byte with six of its eight bits set.
        for (uint8_t &b : im.mask)
            b = seed ? static_cast<uint8_t>(rng()) : static_cast<uint8_t>(fill);
    }
    if (alpha) {
        im.alpha.resize(static_cast<size_t>(w) * h);
        for (uint8_t &b : im.alpha)
            b = seed ? static_cast<uint8_t>(rng()) : static_cast<uint8_t>(fill);
    }
    return im;
}

// The job borrows the buffers of both images and the matrix and copies none of them. An empty
// vector becomes a null pointer, which is how a test tells the kernel that a plane is absent; the
// row strides are filled in regardless. The target's pixels are passed as they are, without that
// check.
vlTransformJob MakeJob(const Image &src, Image &dst, const double *m, int smooth) {
    vlTransformJob job = PixelJob<vlTransformJob>(src.pixels.empty() ? nullptr : src.pixels.data(), src.w,
                                                  src.h, src.w, dst.pixels.data(), dst.w, dst.h, dst.w,
                                                  smooth);
    job.srcMask = src.mask.empty() ? nullptr : src.mask.data();
    job.dstMask = dst.mask.empty() ? nullptr : dst.mask.data();
    job.srcAlpha = src.alpha.empty() ? nullptr : src.alpha.data();
    job.dstAlpha = dst.alpha.empty() ? nullptr : dst.alpha.data();
    job.srcMaskBytesPerRow = src.MaskBpr();
    job.dstMaskBytesPerRow = dst.MaskBpr();
    job.srcAlphaBytesPerRow = src.w;
    job.dstAlphaBytesPerRow = dst.w;
    job.matrix = m;
    return job;
}

// The caller's matrix with the translation that moves the bounding box of
// the transformed w x h rectangle to (0, 0), and the box's size, as the
// geometric operations build them.
void Place(double m0, double m1, double m2, double m3, int32_t w, int32_t h, double *m,
           int32_t *outW, int32_t *outH) {
    // The four corners suffice, because an affine map takes the rectangle to a parallelogram whose
    // extremes are corners. The matrix is stored by columns: X = m0 * x + m2 * y. For a 16 x 9
    // source and (0, 1, -1, 0), X runs from -9 to 0 and Y from 0 to 16, so the translation is (9,
    // 0) and the box is 9 x 16.
    const double xs[4] = {0, double(w), 0, double(w)}, ys[4] = {0, 0, double(h), double(h)};
    double minX = 1e300, maxX = -1e300, minY = 1e300, maxY = -1e300;
    for (int k = 0; k < 4; k++) {
        const double X = m0 * xs[k] + m2 * ys[k], Y = m1 * xs[k] + m3 * ys[k];
        minX = std::fmin(minX, X);
        maxX = std::fmax(maxX, X);
        minY = std::fmin(minY, Y);
        maxY = std::fmax(maxY, Y);
    }
    m[0] = m0;
    m[1] = m1;
    m[2] = m2;
    m[3] = m3;
    m[4] = -minX;
    m[5] = -minY;
    *outW = static_cast<int32_t>(std::ceil(maxX - minX - 0.5));
    *outH = static_cast<int32_t>(std::ceil(maxY - minY - 0.5));
    // Sizes are rounded with ceil(size - 0.5), so 9.5 becomes 9, 9.6 becomes 10, and a tiny excess
    // from sine and cosine adds no column. An extent of half a pixel or less would round to 0, and
    // the target needs at least one pixel.
    if (*outW < 1) *outW = 1;
    if (*outH < 1) *outH = 1;
}

// Bilinear sampling has to be exact here too: a target centre at x + 0.5, less the half pixel,
// lands on the whole position x, so the next neighbour has weight 0. The width of 37 leaves the
// last mask byte of a row partly used.
TEST(Transform, IdentityCopiesEveryPixel) {
    const double id[6] = {1, 0, 0, 1, 0, 0};
    for (int smooth = 0; smooth < 2; smooth++) {
        const Image src = MakeImage(37, 23, 5, false, false);
        // The mask starts at 0, so the set bits checked below must come from the kernel, although
        // the source has no mask of its own.
        Image dst = MakeImage(37, 23, 0, true, false, 0);
        vlTransformJob job = MakeJob(src, dst, id, smooth);
        TransformPixels(&job);
        for (int y = 0; y < 23; y++)
            for (int x = 0; x < 37; x++) {
                ASSERT_EQ(dst.At(x, y), src.At(x, y)) << smooth << " at " << x << "," << y;
                ASSERT_TRUE(dst.Bit(x, y));
            }
        // A source mask carries over bit for bit.
        const Image masked = MakeImage(37, 23, 6, true, false);
        Image out = MakeImage(37, 23, 0, true, false, 0);
        vlTransformJob mjob = MakeJob(masked, out, id, smooth);
        TransformPixels(&mjob);
        for (int y = 0; y < 23; y++)
            for (int x = 0; x < 37; x++)
                ASSERT_EQ(out.Bit(x, y), masked.Bit(x, y)) << x << "," << y;
    }
}

// With a source alpha channel the target mask must stay as it was, even if the source has a mask
// as well. That mask does not hold back alpha values either: the whole alpha plane is expected to
// arrive in both rounds.
TEST(Transform, AlphaSourceFillsOnlyTheTargetAlpha) {
    const double id[6] = {1, 0, 0, 1, 0, 0};
    for (int smooth = 0; smooth < 2; smooth++) {
        for (int withMask = 0; withMask < 2; withMask++) {
            const Image src = MakeImage(20, 10, 9, withMask == 1, true);
            // 0x3C has both set and clear bits, so setting or clearing a whole mask byte would be
            // noticed.
            Image dst = MakeImage(20, 10, 0, true, true, 0x3C);
            vlTransformJob job = MakeJob(src, dst, id, smooth);
            TransformPixels(&job);
            for (uint8_t b : dst.mask) ASSERT_EQ(b, 0x3C) << "the target mask was touched";
            for (int y = 0; y < 10; y++)
                for (int x = 0; x < 20; x++)
                    ASSERT_EQ(dst.alpha[y * 20 + x], src.alpha[y * 20 + x]);
        }
    }
}

TEST(Transform, FourMaskedNeighboursWriteNothingAndClearTheBit) {
    const double id[6] = {1, 0, 0, 1, 0, 0};
    Image src = MakeImage(10, 10, 3, true, false);
    // The random mask is wiped so that (5, 5) is the single visible source pixel.
    std::fill(src.mask.begin(), src.mask.end(), 0);
    src.SetBit(5, 5, true);
    // The mask starts fully set, the opposite of the other tests, because here the kernel has to
    // clear bits and not merely leave them alone.
    Image dst = MakeImage(10, 10, 0, true, false, 0xFF);
    std::fill(dst.pixels.begin(), dst.pixels.end(), 0xABCDEFu);
    vlTransformJob job = MakeJob(src, dst, id, 1);
    TransformPixels(&job);
    for (int y = 0; y < 10; y++)
        for (int x = 0; x < 10; x++) {
            // Target (x, y) weighs source (x..x+1, y..y+1), clamped.
            const bool reaches = (x == 4 || x == 5) && (y == 4 || y == 5);
            if (!reaches) {
                EXPECT_EQ(dst.At(x, y), 0xABCDEFu) << x << "," << y;
                EXPECT_FALSE(dst.Bit(x, y)) << x << "," << y;
            } else {
                // Masked neighbours take the visible one's colour.
                EXPECT_EQ(dst.At(x, y), src.At(5, 5)) << x << "," << y;
                // Colour and mask bit are decided separately. Target (4, 4) has the visible pixel
                // among its four neighbours and so receives its colour, yet its own position falls
                // exactly on masked (4, 4), and its bit ends up clear.
                EXPECT_EQ(dst.Bit(x, y), x == 5 && y == 5) << x << "," << y;
            }
        }
}

TEST(Transform, RowsWhoseCentreMapsOutsideDrawNothing) {
    struct Case {
        const char *what;
        double m[6];
        int32_t dw, dh;
    };
    // A quarter turn into a target taller than the turned picture, and a
    // plain shift down and right: the rows beyond the picture get no
    // pixels at all, not even at the box's left edge.
    const Case cases[] = {
        {"quarter turn", {0, 1, -1, 0, 12, 0}, 12, 20 + 3},
        {"shift", {1, 0, 0, 1, 2.5, 2}, 25, 15},
        {"shift up", {1, 0, 0, 1, 0, -3}, 20, 12},
    };
    // The rows expected to be drawn are 0 to 19 of 23 for the quarter turn, 2 to 13 of 15 for the
    // shift down, and 0 to 8 of 12 for the shift up, where the source row is y + 3.
    for (const Case &c : cases) {
        for (int smooth = 0; smooth < 2; smooth++) {
            const Image src = MakeImage(20, 12, 4, false, false);
            Image dst = MakeImage(c.dw, c.dh, 0, true, false, 0);
            std::fill(dst.pixels.begin(), dst.pixels.end(), 0x123456u);
            vlTransformJob job = MakeJob(src, dst, c.m, smooth);
            TransformPixels(&job);
            for (int y = 0; y < c.dh; y++) {
                const double yc = y + 0.5;
                // The source row of this target row's centre.
                const double sy =
                    (c.m[0] * (yc - c.m[5]) - c.m[1] * 0) / (c.m[0] * c.m[3] - c.m[2] * c.m[1]);
                bool inside;
                // The sy formula leaves out the column's share, which is correct for the shifts
                // because their m[1] is 0. In the quarter turn a target row runs along a source
                // column, so the test there is on source x, against the width of 20.
                if (c.m[0] == 0)
                    inside = yc - c.m[5] >= 0 && yc - c.m[5] < 20;  // source x = Y for the turn
                else
                    inside = sy >= 0 && sy < 12;
                // A set mask bit or a changed colour counts as drawn. The comparison works both
                // ways: rows outside must stay untouched, and rows inside must show at least one
                // pixel.
                bool any = false;
                for (int x = 0; x < c.dw; x++)
                    any = any || dst.Bit(x, y) || dst.At(x, y) != 0x123456u;
                EXPECT_EQ(any, inside) << c.what << " smooth " << smooth << " row " << y;
            }
        }
    }
}

TEST(Transform, DegenerateJobsDrawNothing) {
    const double nan = std::nan("");
    // In order: all zero, a determinant of 1 * 4 - 2 * 2 = 0, a NaN entry, an infinite
    // translation, and entries that are not zero themselves but whose product underflows to a
    // determinant of 0. The target has all three planes, so a write to any of them is caught.
    const double matrices[][6] = {
        {0, 0, 0, 0, 0, 0},        {1, 2, 2, 4, 0, 0},           {nan, 0, 0, 1, 0, 0},
        {1, 0, 0, 1, INFINITY, 0}, {1e-310, 0, 0, 1e-310, 0, 0},
    };
    for (const auto &m : matrices) {
        const Image src = MakeImage(8, 8, 1, true, true);
        Image dst = MakeImage(8, 8, 0, true, true, 0x77);
        vlTransformJob job = MakeJob(src, dst, m, 1);
        TransformPixels(&job);
        for (uint32_t p : dst.pixels) EXPECT_EQ(p, 0x77u);
        for (uint8_t b : dst.mask) EXPECT_EQ(b, 0x77);
        for (uint8_t b : dst.alpha) EXPECT_EQ(b, 0x77);
    }
    const double id[6] = {1, 0, 0, 1, 0, 0};
    const Image src = MakeImage(8, 8, 1, false, false);
    Image dst = MakeImage(8, 8, 0, true, false, 0x77);
    vlTransformJob job = MakeJob(src, dst, id, 0);
    // From here the matrix is valid and one job field at a time is made unusable. The previous
    // field is restored before the next is changed, so that each call has a single reason to draw
    // nothing. One check at the end covers them all, since no call may have written.
    job.bytesPerPixel = 2;
    TransformPixels(&job);
    job.bytesPerPixel = 4;
    job.srcWidth = 0;
    TransformPixels(&job);
    job.srcWidth = 8;
    job.matrix = nullptr;
    TransformPixels(&job);
    TransformPixels(nullptr);
    for (uint32_t p : dst.pixels) EXPECT_EQ(p, 0x77u);
}

TEST(Transform, PlanesWithoutPixels) {
    // No source pixels: only the mask (or alpha) is transformed.
    double m[6];
    int32_t w, h;
    Place(0, 1, -1, 0, 16, 9, m, &w, &h);
    Image src = MakeImage(16, 9, 8, true, false);
    // Clearing the vector after MakeImage leaves the size and the mask in place, and MakeJob then
    // passes null for the source pixels.
    src.pixels.clear();
    Image dst = MakeImage(w, h, 0, true, false, 0);
    vlTransformJob job = MakeJob(src, dst, m, 0);
    TransformPixels(&job);
    // The turn gives X = 9 - y and Y = x, so target (x, y) comes from source column y and row 8 -
    // x. Target (0, 3), for instance, shows source (3, 8).
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
            ASSERT_EQ(dst.Bit(x, y), src.Bit(y, 9 - 1 - x)) << x << "," << y;
    for (uint32_t p : dst.pixels) EXPECT_EQ(p, 0u);
}

// ---- Quarter turns against ImageMagick --------------------------------------

bool WritePpm(const std::string &path, const Image &im) {
    FILE *f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    // In a binary PPM exactly one whitespace byte may separate the 255 from the samples, so
    // nothing may be added after that newline.
    std::fprintf(f, "P6\n%d %d\n255\n", im.w, im.h);
    for (uint32_t p : im.pixels) {
        const unsigned char rgb[3] = {static_cast<unsigned char>(p >> 16),
                                      static_cast<unsigned char>(p >> 8),
                                      static_cast<unsigned char>(p)};
        std::fwrite(rgb, 1, 3, f);
    }
    // Buffered bytes may not be written until the file is closed, so the result of fclose is part
    // of the answer.
    return std::fclose(f) == 0;
}

// Accepts binary PPM with one byte per sample and no comment lines in the header. On failure the
// image may already have its new size and part of its pixels, so it should not be used. The mask
// and alpha planes are left alone.
bool ReadPpm(const std::string &path, Image *im) {
    FILE *f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    int w, h, maxv;
    if (std::fscanf(f, "P6 %d %d %d", &w, &h, &maxv) != 3 || maxv != 255) {
        std::fclose(f);
        return false;
    }
    // fscanf stops right after the maximum value. The one whitespace byte behind it must be
    // consumed, or all samples would be read one byte too early.
    std::fgetc(f);
    im->w = w;
    im->h = h;
    im->pixels.resize(static_cast<size_t>(w) * h);
    for (uint32_t &p : im->pixels) {
        unsigned char rgb[3];
        if (std::fread(rgb, 1, 3, f) != 3) {
            std::fclose(f);
            return false;
        }
        p = static_cast<uint32_t>(rgb[0]) << 16 | static_cast<uint32_t>(rgb[1]) << 8 | rgb[2];
    }
    std::fclose(f);
    return true;
}

TEST(Transform, QuarterTurnsMatchImageMagick) {
    char dirTemplate[] = "/tmp/vl_transform_XXXXXX";
    const char *dir = mkdtemp(dirTemplate);
    ASSERT_NE(dir, nullptr);
    const std::string in = std::string(dir) + "/in.ppm";
    const Image src = MakeImage(41, 27, 77, false, false);
    ASSERT_TRUE(WritePpm(in, src));
    // A trial conversion shows whether the tool can be started and can handle the file. If not,
    // the test is skipped instead of failed, after emptying the directory, because rmdir refuses
    // one that still has files in it.
    if (!RunProgram({"convert", in, std::string(dir) + "/probe.ppm"})) {
        std::remove(in.c_str());
        rmdir(dir);
        GTEST_SKIP() << "ImageMagick convert is not available";
    }
    struct Turn {
        int degrees;
        double c, s;
    };
    // Sines and cosines are written as exact 0, 1 and -1, as std::cos of a rounded pi / 2 would
    // not be exactly 0 and could push samples across a pixel border. Since y points down, (0, 1)
    // turns clockwise, like -rotate. 270 and -90 share a matrix but reach the tool as different
    // arguments.
    const Turn turns[] = {{90, 0, 1}, {180, -1, 0}, {270, 0, -1}, {-90, 0, -1}};
    for (const Turn &t : turns) {
        const std::string out = std::string(dir) + "/out" + std::to_string(t.degrees) + ".ppm";
        ASSERT_TRUE(RunProgram({"convert", in, "-rotate", std::to_string(t.degrees), out}));
        Image ref;
        ASSERT_TRUE(ReadPpm(out, &ref));
        double m[6];
        int32_t w, h;
        Place(t.c, t.s, -t.s, t.c, src.w, src.h, m, &w, &h);
        // The sizes must agree before the pixels are read, since At does not check its range. For
        // 90 degrees the 41 x 27 source becomes 27 x 41.
        ASSERT_EQ(w, ref.w);
        ASSERT_EQ(h, ref.h);
        Image dst = MakeImage(w, h, 0, true, false, 0);
        vlTransformJob job = MakeJob(src, dst, m, 0);
        TransformPixels(&job);
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++) {
                ASSERT_EQ(dst.At(x, y), ref.At(x, y))
                    << t.degrees << " degrees at " << x << "," << y;
                ASSERT_TRUE(dst.Bit(x, y));
            }
        // Bilinear sampling of a quarter turn falls on pixel centres: the
        // same picture.
        Image smooth = MakeImage(w, h, 0, true, false, 0);
        vlTransformJob sjob = MakeJob(src, smooth, m, 1);
        TransformPixels(&sjob);
        EXPECT_EQ(smooth.pixels, ref.pixels) << t.degrees;
        // Each output is deleted as soon as it has been compared, so that the final rmdir finds an
        // empty directory.
        std::remove(out.c_str());
    }
    std::remove(in.c_str());
    std::remove((std::string(dir) + "/probe.ppm").c_str());
    rmdir(dir);
}

// ---- Fast path against the rule ---------------------------------------------

// A source of more than 2^31 pixels (reserved address space; only the rows
// read are ever touched): pixel offsets beyond 32 bits are sampled right on
// every path, the fast one included.
TEST(Transform, SourcesOfMoreThanTwoGigapixelsAreSampledRight) {
    constexpr int32_t kW = 32768, kH = 65540, kFirstRow = 65536;  // row 65536 starts at 2^31
    // The product starts from size_t because it exceeds 32 bits: 32768 * 65540 * 4 is 8 GiB plus
    // 512 KiB.
    const size_t bytes = size_t(kW) * kH * 4;
    // MAP_NORESERVE asks for address space without setting swap aside for it, and anonymous pages
    // take memory once they are touched. A loop over the whole source would undo that.
    void *mapped = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    ASSERT_NE(mapped, MAP_FAILED);
    uint32_t *src = static_cast<uint32_t *>(mapped);
    // 24 columns are filled although the target is 16 wide, because bilinear sampling also looks
    // at the column after the last one. The values differ by column and row, so a wrong offset
    // shows: x = 5 in the first row is 0x060C12.
    for (int32_t y = kFirstRow; y < kH; y++)
        for (int32_t x = 0; x < 24; x++) src[size_t(y) * kW + x] = 0x00010203u * uint32_t(x + 1) + uint32_t(y - kFirstRow);
    // Source (x, y) goes to target (x, y - 65536): the target shows the last rows.
    const double m[6] = {1, 0, 0, 1, 0, -double(kFirstRow)};
    for (int smooth = 0; smooth < 2; smooth++) {
        std::vector<uint32_t> fast(16 * 4, 0x11111111u), ref = fast;
        vlTransformJob a = PixelJob<vlTransformJob>(src, kW, kH, kW, fast.data(), 16, 4, 16, smooth);
        a.matrix = m;
        // The copy is taken after the matrix is set, so the two jobs differ in nothing but their
        // target.
        vlTransformJob b = a;
        b.dstPixels = ref.data();
        TransformPixels(&a);
        TransformPixelsReference(&b);
        EXPECT_EQ(fast, ref) << (smooth ? "bilinear" : "nearest");
        // Comparing the two paths alone would miss an error they share, so one pixel is also
        // checked against the source itself.
        EXPECT_EQ(ref[5], src[size_t(kFirstRow) * kW + 5]) << (smooth ? "bilinear" : "nearest");
    }
    munmap(mapped, bytes);
}

// The positions stepped along the rows against positions worked out for
// every pixel on its own in double precision, by the same sampling rule
// (neighbours at and after the floor, limited to the edges; weights
// rounded to 1/256; the same integer mix): the two may differ only where
// a position lies within rounding of a neighbour or weight border, by at
// most 1 per channel (nearest: such pixels are skipped). Random turns,
// scales and sub-pixel shifts of odd-sized sources, rows of up to 2500
// pixels, pictures with and without an alpha channel, both paths.
TEST(Transform, SteppedPositionsFollowThePerPixelRule) {
    // Every round draws one seed here and makes its other draws from a generator of its own, so a
    // round left early does not change the later ones. The round number matters too: it selects
    // long rows and quarter turns.
    std::mt19937 pick(9001);
    for (int round = 0; round < 160; round++) {
        const uint32_t seed = pick();
        std::mt19937 rng(seed);
        // Long, flat sources give position errors room to add up along a row. Their angles stay
        // within 2 degrees either way, except in quarter-turn rounds, since a steeper turn would
        // make the box too large for the size limit below.
        const bool longRows = round % 10 == 0;
        const int32_t sw = longRows ? 1500 + int32_t(rng() % 1000) : 1 + int32_t(rng() % 97);
        const int32_t sh = longRows ? 1 + int32_t(rng() % 5) : 1 + int32_t(rng() % 97);
        const double degrees = round % 7 == 0 ? 90.0 * (rng() % 4)
                               : longRows      ? (int32_t(rng() % 41) - 20) / 10.0
                                               : (rng() % 3600) / 10.0;
        const double angle = degrees * 3.14159265358979323846 / 180;
        const double kx = 0.3 + (rng() % 270) / 100.0, ky = 0.3 + (rng() % 270) / 100.0;
        double m[6];
        int32_t w, h;
        Place(std::cos(angle) * kx, std::sin(angle) * kx, -std::sin(angle) * ky, std::cos(angle) * ky, sw, sh, m,
              &w, &h);
        m[4] += (rng() % 1000) / 1000.0;
        m[5] += (rng() % 1000) / 1000.0;
        // Rounding in Place can cut up to half a pixel and the shift adds less than one, so two
        // more columns and rows hold the whole picture and usually leave some target pixels
        // outside it.
        w += 2;
        h += 2;
        if (int64_t(w) * h > 1000000) continue;
        const bool alpha = rng() % 2;
        const int smooth = rng() % 3 != 0;
        const int32_t format = 10 + int32_t(rng() % 4);
        // The shift of the byte that carries no colour: the lowest byte for formats 11 and 12, the
        // highest for the others.
        const int32_t spare = (format == 11 || format == 12) ? 0 : 24;
        const Image src = MakeImage(sw, sh, seed, false, alpha);
        // The inverse matrix, from target back to source: x = ia * X + ic * Y + ie and y = ib * X
        // + id * Y + iff. For a pure shift by 2.5 it gives ie = -2.5.
        const double det = m[0] * m[3] - m[2] * m[1], i = 1 / det;
        const double ia = m[3] * i, ib = -m[1] * i, ic = -m[2] * i, id = m[0] * i;
        const double ie = -(ia * m[4]) - ic * m[5], iff = -(m[4] * ib) - m[5] * id;
        const auto clampTo = [](double v, int32_t n) {
            return v < 0 ? 0 : (v > n - 1 ? n - 1 : static_cast<int32_t>(v));
        };
        // Each path is held to the recomputed values on its own, so an error common to both would
        // still be found.
        for (int reference = 0; reference < 2; reference++) {
            Image dst = MakeImage(w, h, 0, false, alpha, 0);
            // Untouched pixels keep a set spare byte; drawn ones clear it.
            std::fill(dst.pixels.begin(), dst.pixels.end(), 0xFFFFFFFFu);
            vlTransformJob job = MakeJob(src, dst, m, smooth);
            job.pixelFormat = format;
            if (reference) TransformPixelsReference(&job);
            else TransformPixels(&job);
            int drawn = 0;
            for (int32_t Y = 0; Y < h; Y++)
                for (int32_t X = 0; X < w; X++) {
                    const uint32_t got = dst.At(X, Y);
                    if (((got >> spare) & 0xFF) != 0) continue;
                    drawn++;
                    const double half = smooth ? 0.5 : 0;
                    const double sx = ia * (X + 0.5) + ic * (Y + 0.5) + ie - half;
                    const double sy = ib * (X + 0.5) + id * (Y + 0.5) + iff - half;
                    const std::string where = "seed " + std::to_string(seed) + " pixel " + std::to_string(X) +
                                              "," + std::to_string(Y) + (reference ? " (rule)" : " (fast)");
                    // A pixel that was drawn must have its centre inside the source. Adding `half`
                    // back gives that centre, and the 1e-6 allows for rounding at the edges.
                    ASSERT_TRUE(sx + half > -1e-6 && sx + half < sw + 1e-6 && sy + half > -1e-6 &&
                                sy + half < sh + 1e-6)
                        << where << " maps outside the source";
                    const double fx = std::floor(sx), fy = std::floor(sy);
                    uint32_t want[4];  // the three channels and the alpha, or just the pixel
                    if (!smooth) {
                        if (std::fabs(sx - std::round(sx)) < 1e-6 || std::fabs(sy - std::round(sy)) < 1e-6) continue;
                        const int32_t ix = clampTo(fx, sw), iy = clampTo(fy, sh);
                        ASSERT_EQ(got, src.At(ix, iy) & ~(0xFFu << spare)) << where;
                        if (alpha) {
                            ASSERT_EQ(dst.alpha[size_t(Y) * w + X], src.alpha[size_t(iy) * sw + ix]) << where;
                        }
                        continue;
                    }
                    // Both neighbours are limited separately, so edges repeat: at sx = -0.3 the
                    // floor is -1 and both become column 0.
                    const int32_t xa = clampTo(fx, sw), xb = clampTo(fx + 1, sw);
                    const int32_t ya = clampTo(fy, sh), yb = clampTo(fy + 1, sh);
                    // The weight runs from 0 to 256 inclusive: a fraction of 0.3 gives 77, and
                    // 0.999 gives 256, which hands everything to the second neighbour.
                    const int32_t wx = static_cast<int32_t>((sx - fx) * 256 + 0.5);
                    const int32_t wy = static_cast<int32_t>((sy - fy) * 256 + 0.5);
                    // The weights multiply up to 65536, so the shift by 16 divides by their sum
                    // and 32768 rounds to nearest. With 0 on the left, 255 on the right and wx =
                    // 77 the result is 77. The largest sum is far below the int32_t limit.
                    const auto mix = [wx, wy](uint32_t tl, uint32_t tr, uint32_t bl, uint32_t br) {
                        const int32_t top = int32_t(tl) * (256 - wx) + int32_t(tr) * wx;
                        const int32_t bottom = int32_t(bl) * (256 - wx) + int32_t(br) * wx;
                        return uint32_t((top * (256 - wy) + bottom * wy + 32768) >> 16);
                    };
                    for (int k = 0; k < 3; k++) {
                        const int32_t sh8 = (spare == 0 ? 8 : 0) + 8 * k;
                        const auto c = [&](int32_t x, int32_t y) { return (src.At(x, y) >> sh8) & 0xFF; };
                        want[k] = mix(c(xa, ya), c(xb, ya), c(xa, yb), c(xb, yb));
                        const int32_t d = int32_t((got >> sh8) & 0xFF) - int32_t(want[k]);
                        ASSERT_LE(std::abs(d), 1) << where << " channel " << k;
                    }
                    if (alpha) {
                        const auto a = [&](int32_t x, int32_t y) { return uint32_t(src.alpha[size_t(y) * sw + x]); };
                        want[3] = mix(a(xa, ya), a(xb, ya), a(xa, yb), a(xb, yb));
                        const int32_t d = int32_t(dst.alpha[size_t(Y) * w + X]) - int32_t(want[3]);
                        ASSERT_LE(std::abs(d), 1) << where << " alpha";
                    }
                }
            // Without this a kernel that drew nothing would pass, as undrawn pixels are skipped
            // above.
            ASSERT_GT(drawn, 0) << "seed " << seed;
        }
    }
}

TEST(Transform, FastPathMatchesTheRule) {
    std::mt19937 pick(4242);
    for (int round = 0; round < 120; round++) {
        const uint32_t seed = pick();
        std::mt19937 rng(seed);
        const bool big = round % 8 == 0;
        const int32_t sw = 1 + rng() % (big ? 800 : 60), sh = 1 + rng() % (big ? 600 : 40);
        const double angle = (rng() % 3600) / 10.0 * 3.14159265358979 / 180;
        const double sx = 0.25 + (rng() % 300) / 100.0, sy = 0.25 + (rng() % 300) / 100.0;
        // About one round in five adds a shear. It goes into m2 alone, so the axes are no longer
        // perpendicular and the matrix is not just a turn with scales.
        const double shear = (rng() % 5 == 0) ? (rng() % 100) / 100.0 : 0;
        const double m0 = std::cos(angle) * sx, m1 = std::sin(angle) * sx;
        const double m2 = -std::sin(angle) * sy + shear, m3 = std::cos(angle) * sy;
        double m[6];
        int32_t w, h;
        Place(m0, m1, m2, m3, sw, sh, m, &w, &h);
        if (static_cast<int64_t>(w) * h > 4000000) continue;
        // Bit 0 asks for a source mask and bit 1 for alpha in both source and target. The target
        // has a mask in all four cases.
        const int planes = rng() % 4;  // none, mask, alpha, both
        const int smooth = rng() % 2;
        const int32_t format = 10 + rng() % 4;
        const Image src = MakeImage(sw, sh, seed, planes & 1, planes & 2);
        Image fast = MakeImage(w, h, 0, true, planes & 2, 0x11);
        // A deep copy made before either run: both targets start with the same 0x11 fill, so whole
        // planes can be compared, pixels that were never drawn included.
        Image ref = fast;
        vlTransformJob a = MakeJob(src, fast, m, smooth);
        vlTransformJob b = MakeJob(src, ref, m, smooth);
        a.pixelFormat = b.pixelFormat = format;
        TransformPixels(&a);
        TransformPixelsReference(&b);
        // No tolerance here, unlike the per-pixel check above: the fast path must reproduce the
        // rule bit for bit, rounding and spare bits included.
        ASSERT_EQ(fast.pixels, ref.pixels) << "seed " << seed;
        ASSERT_EQ(fast.mask, ref.mask) << "seed " << seed;
        ASSERT_EQ(fast.alpha, ref.alpha) << "seed " << seed;
    }
}

}  // namespace
