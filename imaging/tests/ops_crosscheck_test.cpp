// The image operations against independent implementations: ImageMagick's
// convert and OpenCV, on one 64 x 64 picture of random noise made by
// convert, in one table of {operation, reference, tolerance}. Pixels are
// compared where both results are visible; a pixel visible in one result
// only counts as differing.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "imaging/ops/convolve.h"
#include "imaging/ops/distort.h"
#include "imaging/ops/filters.h"
#include "imaging/ops/geometry.h"
#include "imaging/ops/tone.h"
#include "imaging/tests/support/op_images.h"
#include "imaging/tests/support/run_program.h"
#include "imaging/tests/support/temp_dir.h"
#include "platform/linux/memory.h"

#ifdef VL_HAVE_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

namespace {

// An RGBA picture: ARGB words, alpha 0 where invisible.
struct Image {
    // A picture that could not be made keeps size 0 x 0, or has a size but no pixels; Compare
    // refuses both against a real result. Pixels are stored row by row, so (x, y) is at y * w + x.
    int32_t w = 0, h = 0;
    std::vector<uint32_t> px;
};

// The sizes in the convert arguments, the perspective corners and the barrel centre 31.5 are
// written out for 64 and do not follow this constant.
const int32_t kSize = 64;

// The noise picture, made once by convert.
struct Fixture {
    // Declared first, so it is ready before the constructor writes into it. Convert goes on using
    // the directory and the two PNG files later, so they have to last as long as the fixture.
    TempDir dir{"vl-ops"};
    std::string noisePng, softPng;
    Image noise, soft;
    // Stays false when a convert run fails or a dump has the wrong size; the test then skips
    // instead of failing.
    bool ok = false;
    Fixture() {
        noisePng = dir.path() + "/noise.png";
        softPng = dir.path() + "/soft.png";
        const std::string raw = dir.path() + "/noise.rgba", softRaw = dir.path() + "/soft.rgba";
        // The seed has to come before +noise to apply to it. The pixels are read back from the
        // written 8-bit PNG rather than from the generator, so our operations and convert start
        // from identical values. PNG24 stores no alpha, which makes both inputs opaque.
        if (!RunProgram({"convert", "-size", "64x64", "xc:gray50", "-seed", "7", "+noise", "Random",
                         "-depth", "8", "PNG24:" + noisePng}) ||
            !RunProgram({"convert", noisePng, "-depth", "8", "rgba:" + raw}) ||
            !RunProgram({"convert", noisePng, "-blur", "0x2", "-depth", "8", "PNG24:" + softPng}) ||
            !RunProgram({"convert", softPng, "-depth", "8", "rgba:" + softRaw}))
            return;
        noise = FromRgba(ReadFile(raw), kSize, kSize);
        soft = FromRgba(ReadFile(softRaw), kSize, kSize);
        // The noise is checked against 4096 pixels first; comparing the two sizes alone would
        // accept two empty pictures.
        ok = noise.px.size() == static_cast<size_t>(kSize * kSize) && soft.px.size() == noise.px.size();
    }
    // Turns bytes in the order R, G, B, A into ARGB words: 10 20 30 FF (hex) becomes 0xFF102030.
    static Image FromRgba(const std::vector<uint8_t> &b, int32_t w, int32_t h) {
        Image im;
        im.w = w;
        im.h = h;
        // A missing or short dump gives a picture with its size set but no pixels, which the pixel
        // count check in Compare catches.
        if (b.size() != static_cast<size_t>(w) * h * 4) return im;
        for (size_t i = 0; i < b.size(); i += 4)
            im.px.push_back(static_cast<uint32_t>(b[i + 3]) << 24 | b[i] << 16 | b[i + 1] << 8 | b[i + 2]);
        return im;
    }
    // convert INPUT ARGS... out: the result with its size.
    Image Convert(const std::string &input, const std::vector<std::string> &args) {
        // Raw RGBA has no header, so the result is first kept as MIFF and its size and its pixels
        // are then taken from that one file. The size is needed because some operations change it.
        // The names are reused by the next call, so calls must not overlap.
        const std::string out = dir.path() + "/out.miff", raw = dir.path() + "/out.rgba",
                          info = dir.path() + "/out.txt";
        std::vector<std::string> cmd = {"convert", input};
        cmd.insert(cmd.end(), args.begin(), args.end());
        cmd.push_back(out);
        Image im;
        // Returning at the first failure keeps files left by an earlier call from being taken for
        // this result.
        if (!RunProgram(cmd) || !RunProgram({"convert", out, "-format", "%w %h", "info:" + info}) ||
            !RunProgram({"convert", out, "-depth", "8", "rgba:" + raw}))
            return im;
        int w = 0, h = 0;
        if (std::sscanf(reinterpret_cast<const char *>(ReadFile(info).data()), "%d %d", &w, &h) != 2) return im;
        return FromRgba(ReadFile(raw), w, h);
    }
};

// The static is built on the first call and then shared, so the convert runs in the constructor
// happen once.
Fixture &Shared() {
    static Fixture f;
    return f;
}

// Owns the planes of one picture. With neither mask nor alpha channel the picture is opaque. It is
// passed by reference because a copy would free the same planes twice; an operation that makes new
// planes swaps them in or frees the old one itself.
struct Planes {
    vlBitMap *b = nullptr;
    vlMask *m = nullptr;
    vlAlphaChannel *a = nullptr;
    // These must be updated together with b when a result has another size, since ToImage walks
    // the bitmap by them.
    int32_t w = 0, h = 0;
    ~Planes() {
        if (b) FreeBitMap(b);
        if (m) FreeMask(m);
        if (a) FreeAlphaChannel(a);
    }
    Image ToImage() const {
        Image im;
        im.w = w;
        im.h = h;
        for (int32_t y = 0; y < h; y++)
            for (int32_t x = 0; x < w; x++) {
                uint32_t alpha = 255;
                // An alpha channel takes precedence over a mask; a mask yields just 255 or 0, so
                // both kinds of result end up in the same form for Compare.
                if (a) alpha = AlphaAt(a, x, y);
                else if (m) alpha = MaskAt(m, x, y) ? 255 : 0;
                im.px.push_back(alpha << 24 | ColourAt(b, x, y));
            }
        return im;
    }
};

// Expects an empty Planes, as b is overwritten without being freed. The alpha byte is dropped,
// which loses nothing because both input pictures are opaque.
void Load(Planes &p, const Image &im) {
    p.w = im.w;
    p.h = im.h;
    p.b = MakeBitMap(im.w, im.h, [&im](int32_t x, int32_t y) { return im.px[y * im.w + x] & 0xFFFFFFu; });
}

// Two independent limits: how many pixels may differ by more than maxDiff, and how large the
// average difference may be. Either can be switched off, the first by a maxDiff of 255 with
// outliers 1, the second by a negative mean.
struct Tolerance {
    int32_t maxDiff;        // per channel, over all but `outliers` of the pixels
    double outliers;        // fraction of pixels allowed beyond maxDiff (or of mixed visibility)
    double meanDiff;        // mean absolute channel difference (negative: not checked)
};

// The size assertions leave just this function, so a bad row is reported and the caller goes on
// with the next. They also have to come first because the loop reads both pictures with one index.
void Compare(const char *what, const Image &ours, const Image &ref, const Tolerance &t) {
    ASSERT_EQ(ours.w, ref.w) << what;
    ASSERT_EQ(ours.h, ref.h) << what;
    ASSERT_EQ(ours.px.size(), ref.px.size()) << what;
    // count is the number of channel samples behind sum, not of pixels; beyond counts pixels.
    int64_t beyond = 0, count = 0;
    double sum = 0;
    int32_t worst = 0;
    for (size_t i = 0; i < ours.px.size(); i++) {
        const bool vo = (ours.px[i] >> 24) != 0, vr = (ref.px[i] >> 24) != 0;
        // With no colour to compare on one side, the pixel goes to the outliers and stays out of
        // the mean.
        if (vo != vr) {
            beyond++;
            continue;
        }
        if (!vo) continue;
        // Colours weighted by their alpha: a faint edge pixel's colour
        // matters as little as it shows.
        const int32_t ao = static_cast<int32_t>(ours.px[i] >> 24), ar = static_cast<int32_t>(ref.px[i] >> 24);
        int32_t d = std::abs(ao - ar);
        // Alpha joins the mean only when one side is translucent. Otherwise opaque pictures would
        // gain a zero sample per pixel and their mean would shrink by a quarter.
        if (ao != 255 || ar != 255) {
            sum += d;
            count++;
        }
        for (int s = 0; s <= 16; s += 8) {
            // With alpha 51, values 200 and 220 weigh in as 40 and 44 and differ by 4 instead of
            // 20. At alpha 255 the value is unchanged, so opaque pixels are compared exactly.
            const int32_t c = std::abs(static_cast<int32_t>((ours.px[i] >> s) & 0xFF) * ao / 255 -
                                       static_cast<int32_t>((ref.px[i] >> s) & 0xFF) * ar / 255);
            sum += c;
            d = std::max(d, c);
        }
        count += 3;
        worst = std::max(worst, d);
        // d is the largest of the alpha and colour differences, so a pixel counts once however
        // many channels are off.
        if (d > t.maxDiff) beyond++;
    }
    // The allowance scales with the picture: 0.03 of 4096 pixels is 122.88, so 122 outliers pass
    // and 123 fail.
    EXPECT_LE(static_cast<double>(beyond), t.outliers * ours.px.size())
        << what << ": " << beyond << " pixels beyond " << t.maxDiff << " (worst " << worst << ")";
    // count is 0 when no pixel is visible in both pictures, and the division has to be avoided
    // then.
    if (t.meanDiff >= 0 && count > 0) {
        EXPECT_LE(sum / count, t.meanDiff) << what;
    }
    if (std::getenv("VL_OPS_VERBOSE"))
        std::printf("%-20s beyond %lld worst %d mean %.3f\n", what, static_cast<long long>(beyond), worst,
                    count ? sum / count : 0.0);
}

#ifdef VL_HAVE_OPENCV
// Channels are stored as R, G, B, not in OpenCV's customary B, G, R. The filters treat channels
// alike, but the grey conversion must name this order, and FromMat reads it back the same way.
cv::Mat ToMat(const Image &im) {
    cv::Mat m(im.h, im.w, CV_8UC3);
    for (int y = 0; y < im.h; y++)
        for (int x = 0; x < im.w; x++) {
            const uint32_t c = im.px[y * im.w + x];
            m.at<cv::Vec3b>(y, x) = cv::Vec3b((c >> 16) & 0xFF, (c >> 8) & 0xFF, c & 0xFF);
        }
    return m;
}
Image FromMat(const cv::Mat &m) {
    Image im;
    im.w = m.cols;
    im.h = m.rows;
    for (int y = 0; y < m.rows; y++)
        for (int x = 0; x < m.cols; x++) {
            // The grey conversion returns one channel, which is repeated into three so that it can
            // be compared with our colour bitmap. Both branches expect 8-bit elements.
            if (m.channels() == 1) {
                const uint32_t g = m.at<uint8_t>(y, x);
                im.px.push_back(0xFF000000u | g << 16 | g << 8 | g);
            } else {
                const cv::Vec3b v = m.at<cv::Vec3b>(y, x);
                im.px.push_back(0xFF000000u | uint32_t(v[0]) << 16 | uint32_t(v[1]) << 8 | v[2]);
            }
        }
    return im;
}
// Hands our own convolution matrix to OpenCV, so these rows check how the matrix is applied, not
// how it is computed. The matrix is k x k, row by row: with k = 3, entry 7 goes to row 2, column
// 1. It is copied before being freed.
cv::Mat MatrixOf(int32_t letter, double radius, double sigma) {
    int64_t k = 0;
    double *m = MakeConvolveMatrix(letter, radius, sigma, kSize, kSize, &k);
    cv::Mat kernel(static_cast<int>(k), static_cast<int>(k), CV_64F);
    for (int64_t i = 0; i < k * k; i++) kernel.at<double>(static_cast<int>(i / k), static_cast<int>(i % k)) = m[i];
    FreeMemory(m);
    return kernel;
}
#endif

// An operation on the loaded planes; may replace them.
using Op = std::function<void(Planes &)>;

// A row needs one reference. A non-empty convert list is used first; with an empty one opencv is
// called, and calling an empty function would throw.
struct Row {
    const char *what;
    Op ours;
    std::vector<std::string> convert;            // ImageMagick arguments, or empty
    std::function<Image(const Image &)> opencv;  // OpenCV reference, or empty
    Tolerance tol;
    // Resampling rules that differ in their filters (sqrt steps, weight
    // shapes) are compared on the blurred noise, whose content they all
    // reproduce alike; raw noise turns every sub-pixel difference into a
    // full-scale one.
    bool soft = false;
};

// The new planes are swapped into p, and the old ones are freed when out goes out of scope. If the
// call fails, the assertion returns before the swaps and p keeps its input, while out releases
// whatever it was given.
void Distorted(Planes &p, int32_t method, std::vector<double> args, int32_t smooth) {
    Planes out;
    ASSERT_EQ(DistortBitMap(p.b, nullptr, nullptr, p.w, p.h, method, static_cast<int32_t>(args.size()),
                            args.data(), smooth, &out.b, &out.m, &out.a, &out.w, &out.h), 0);
    std::swap(p.b, out.b);
    std::swap(p.m, out.m);
    std::swap(p.a, out.a);
    std::swap(p.w, out.w);
    std::swap(p.h, out.h);
}

// Works by the same exchange as Distorted, taking the new size from the call because a turned
// picture need not keep its width and height.
void Turned(Planes &p, const double *m) {
    Planes out;
    ASSERT_EQ(TransformBitMap(p.b, nullptr, nullptr, 0, 0, p.w, p.h, m, 0, &out.b, &out.m, &out.a, &out.w,
                              &out.h), 0);
    std::swap(p.b, out.b);
    std::swap(p.m, out.m);
    std::swap(p.w, out.w);
    std::swap(p.h, out.h);
}

TEST(OpsCrossCheck, AgainstImageMagickAndOpenCV) {
    UseFormat(PIXFMT_ARGB32);
    Fixture &f = Shared();
    if (!f.ok) GTEST_SKIP() << "ImageMagick convert is not available";
    // exact and one bound every pixel, with no outliers. mean2 lets any pixel differ and judges
    // the average alone. edges wants equal colours but lets 3% of the pixels differ, to cover
    // outlines. smooth3 has a maxDiff no channel can exceed, so its 5% is spent on visibility
    // mismatches and the mean of 3 judges the colours.
    const Tolerance exact{0, 0, -1}, one{1, 0, -1}, blur{3, 0, 0.75}, mean2{255, 1, 2}, edges{0, 0.03, -1},
        smooth3{255, 0.05, 3};
    // Static storage lets the lambdas in the table use these without capturing them.
    static const double rot90[4] = {0, 1, -1, 0}, rot180[4] = {-1, 0, 0, -1};
    const std::string persp = "0,0 5,3  64,0 60,8  64,64 58,62  0,64 2,57";
    // The same four corner pairs as the text above, each a source point followed by its
    // destination: 0,0 moves to 5,3. Change both together, or the two sides draw different
    // mappings.
    const std::vector<double> perspArgs = {0, 0, 5, 3, 64, 0, 60, 8, 64, 64, 58, 62, 0, 64, 2, 57};
    // Both sides of a row must ask for the same thing in their own units: sepia 204 is 80% of 255,
    // and modulate 0.9, 0.8, 1.5 is 90,80,150 in percent.
    const std::vector<Row> rows = {
        {"invert", [](Planes &p) { InvertBitMap(p.b, p.w, p.h, nullptr); }, {"-negate"}, {}, exact},
        {"solarize", [](Planes &p) { SolarizeBitMap(p.b, p.w, p.h, 127); }, {"-solarize", "50%"}, {}, exact},
        {"flop", [](Planes &p) { FlipBitMap(p.b, nullptr, nullptr, p.w, p.h, 1); }, {"-flop"}, {}, exact},
        {"flip", [](Planes &p) { FlipBitMap(p.b, nullptr, nullptr, p.w, p.h, 0); }, {"-flip"}, {}, exact},
        {"nearest scale",
         [](Planes &p) {
             vlBitMap *out = nullptr;
             ASSERT_EQ(ScaleBitMap(p.b, nullptr, nullptr, 0, 0, nullptr, p.w, p.h, 128, 128, 0, &out, nullptr,
                                   nullptr), 0);
             // Reached only after a successful scale, so p still owns a valid bitmap if the
             // assertion returns early. The size is then set to 128 to match the new bitmap.
             FreeBitMap(p.b);
             p.b = out;
             p.w = p.h = 128;
         },
         {"-filter", "point", "-resize", "128x128!"}, {}, exact},
        {"rotate 90", [](Planes &p) { Turned(p, rot90); }, {"-rotate", "90"}, {}, exact},
        {"rotate 180", [](Planes &p) { Turned(p, rot180); }, {"-rotate", "180"}, {}, exact},
        {"gamma", [](Planes &p) { GammaBitMap(p.b, p.w, p.h, 2, 2, 2); }, {"-gamma", "2"}, {}, one},
        {"modulate", [](Planes &p) { ModulateBitMap(p.b, p.w, p.h, 0.9, 0.8, 1.5); }, {"-modulate", "90,80,150"}, {}, one},
        {"contrast", [](Planes &p) { ContrastBitMap(p.b, p.w, p.h, 1, 1, nullptr); }, {"-contrast"}, {}, one},
        {"soft contrast", [](Planes &p) { ContrastBitMap(p.b, p.w, p.h, 0, 1, nullptr); }, {"+contrast"}, {}, one},
        {"sepia", [](Planes &p) { SepiaBitMap(p.b, p.w, p.h, 204); }, {"-sepia-tone", "80%"}, {}, mean2},
        {"swirl", [](Planes &p) { SwirlBitMap(p.b, nullptr, nullptr, p.w, p.h, 90); },
         {"-interpolate", "integer", "-swirl", "90"}, {}, mean2, true},
        // Nearest distortions: the colours agree exactly wherever both are
        // visible; visibility differs along the outline only, where a
        // source position between -1 and 0 truncates to column 0 here and
        // floors to -1 (transparent) in ImageMagick's integer lookup.
        {"perspective", [&](Planes &p) { Distorted(p, DISTORT_PERSPECTIVE, perspArgs, 0); },
         {"-interpolate", "integer", "-filter", "point", "-virtual-pixel", "transparent", "+distort", "Perspective", persp},
         {}, edges},
        {"arc", [](Planes &p) { Distorted(p, DISTORT_ARC, {120}, 0); },
         {"-interpolate", "integer", "-filter", "point", "-virtual-pixel", "transparent", "+distort", "Arc", "120"}, {}, edges},
        {"polar", [](Planes &p) { Distorted(p, DISTORT_POLAR, {30, 5}, 0); },
         {"-interpolate", "integer", "-filter", "point", "-virtual-pixel", "transparent", "+distort", "Polar", "30 5"}, {}, edges},
        {"barrel", [](Planes &p) { Distorted(p, DISTORT_BARREL, {0.1, 0, -0.05, 0.95, 31.5, 31.5}, 0); },
         {"-interpolate", "integer", "-filter", "point", "-virtual-pixel", "transparent", "+distort", "Barrel",
          "0.1 0.0 -0.05 0.95 31.5 31.5"}, {}, edges},
        // Smooth: bilinear where the mapping does not shrink, a Gaussian
        // ellipse where it does; ImageMagick's tent ellipse is the closest.
        {"perspective smooth", [&](Planes &p) { Distorted(p, DISTORT_PERSPECTIVE, perspArgs, 1); },
         {"-filter", "Triangle", "-virtual-pixel", "transparent", "+distort", "Perspective", persp}, {}, smooth3, true},
        {"arc smooth", [](Planes &p) { Distorted(p, DISTORT_ARC, {120}, 1); },
         {"-filter", "Triangle", "-virtual-pixel", "transparent", "+distort", "Arc", "120"}, {}, smooth3, true},
        {"polar smooth", [](Planes &p) { Distorted(p, DISTORT_POLAR, {30, 5}, 1); },
         {"-filter", "Triangle", "-virtual-pixel", "transparent", "+distort", "Polar", "30 5"}, {}, smooth3, true},
        {"barrel smooth", [](Planes &p) { Distorted(p, DISTORT_BARREL, {0.1, 0, -0.05, 0.95, 31.5, 31.5}, 1); },
         {"-filter", "Triangle", "-virtual-pixel", "transparent", "+distort", "Barrel", "0.1 0.0 -0.05 0.95 31.5 31.5"}, {}, smooth3, true},
#ifdef VL_HAVE_OPENCV
        {"edge", [](Planes &p) { ConvolveBitMap('g', p.b, nullptr, p.w, p.h, 0, 0, nullptr); }, {},
         [](const Image &im) {
             cv::Mat out;
             // Depth -1 keeps 8-bit output, the anchor (-1, -1) is the kernel's centre, and
             // BORDER_REPLICATE repeats the outermost pixels. filter2D does not mirror the kernel,
             // so the matrix is used as it stands.
             cv::filter2D(ToMat(im), out, -1, MatrixOf('g', 0, 0), cv::Point(-1, -1), 0, cv::BORDER_REPLICATE);
             return FromMat(out);
         }, exact},
        {"emboss", [](Planes &p) { ConvolveBitMap('e', p.b, nullptr, p.w, p.h, 1, 1, nullptr); }, {},
         [](const Image &im) {
             cv::Mat out;
             // The letter, radius and sigma must equal those given to ConvolveBitMap, or the two
             // sides use different matrices.
             cv::filter2D(ToMat(im), out, -1, MatrixOf('e', 1, 1), cv::Point(-1, -1), 0, cv::BORDER_REPLICATE);
             return FromMat(out);
         }, one},
        {"sharpen", [](Planes &p) { ConvolveBitMap('s', p.b, nullptr, p.w, p.h, 1, 1, nullptr); }, {},
         [](const Image &im) {
             cv::Mat out;
             cv::filter2D(ToMat(im), out, -1, MatrixOf('s', 1, 1), cv::Point(-1, -1), 0, cv::BORDER_REPLICATE);
             return FromMat(out);
         }, one},
        {"grey", [](Planes &p) { GrayBitMap(p.b, p.w, p.h, 0, nullptr); }, {},
         [](const Image &im) {
             cv::Mat out;
             // RGB2GRAY rather than BGR2GRAY, to suit the order ToMat writes; swapped, red and
             // blue would get each other's weights.
             cv::cvtColor(ToMat(im), out, cv::COLOR_RGB2GRAY);
             return FromMat(out);
         }, one},
        {"blur", [](Planes &p) { ConvolveBitMap('b', p.b, nullptr, p.w, p.h, 3, 1.2, nullptr); }, {},
         [](const Image &im) {
             // In single precision, truncated as the blur truncates. Each of
             // our taps sums three samples a third of a pixel apart, a bell
             // slightly wider than OpenCV's sampled one, hence a mean of
             // about 0.65 on raw noise.
             cv::Mat in, out, bytes;
             ToMat(im).convertTo(in, CV_32F);
             // Takes the width from our own rule, so that both blurs reach equally far from the
             // centre.
             const int k = static_cast<int>(KernelWidth1D(3, 1.2, 1000));
             cv::GaussianBlur(in, out, cv::Size(k, k), 1.2, 1.2, cv::BORDER_REPLICATE);
             cv::Mat floored = out.clone();
             for (int y = 0; y < floored.rows; y++)
                 for (int x = 0; x < floored.cols; x++)
                     for (int c = 0; c < 3; c++) floored.at<cv::Vec3f>(y, x)[c] = std::floor(out.at<cv::Vec3f>(y, x)[c] + 1e-4f);
             floored.convertTo(bytes, CV_8U);
             return FromMat(bytes);
         }, blur},
#endif
    };
    for (const Row &r : rows) {
        // Fresh planes for each row keep one operation's result out of the next, and release it at
        // the end of the pass.
        Planes p;
        const Image &input = r.soft ? f.soft : f.noise;
        Load(p, input);
        r.ours(p);
        const Image ours = p.ToImage();
        // The PNG handed to convert holds the same pixels that Load and the OpenCV reference get
        // from input, so the choice by r.soft has to agree in both places.
        const Image ref = r.convert.empty() ? r.opencv(input) : f.Convert(r.soft ? f.softPng : f.noisePng, r.convert);
        Compare(r.what, ours, ref, r.tol);
    }
}

}  // namespace
