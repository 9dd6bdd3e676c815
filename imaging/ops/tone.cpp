// The colour and tone kernels and their operations.
#include "imaging/ops/tone.h"

#include <cmath>
#include <cstring>

#include "base/error_codes.h"
#include "imaging/kernels/row_bands.h"
#include "imaging/kernels/simd_choice.h"
#include "imaging/kernels/trunc_to_int.h"
#include "imaging/ops/mix_rows.h"
#include "imaging/ops/modulate_rows.h"
#include "imaging/ops/op_common.h"
#include "imaging/plane_blits.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

inline int32_t ClampByte(int64_t v) { return v < 0 ? 0 : (v > 255 ? 255 : static_cast<int32_t>(v)); }

// Truncated luminance 0..255 of a colour.
inline int32_t LumaIndex(uint32_t c) { return ChannelOf(LuminanceOf(c)); }

// A factor as a whole percentage: trunc(factor x 100), saturated.
int32_t Percent(double factor) { return TruncToInt(factor * 100.0); }

// HSL helper of the modulation: one channel from m1, m2 and x.
double HueChannel(double m1, double m2, double x) {
    if (x < 0) x += 1;
    else if (x > 1) x -= 1;
    // From m1 the value rises over the first sixth of the turn, stays at m2 up to a half, falls
    // until two thirds and rests at m1: with m1 = 0, m2 = 1 and x = 0.1 it is 0.6. The vector code
    // repeats these expressions, so a change of their order must be made in both.
    if (6 * x < 1) return m1 + (m2 - m1) * 6 * x;
    if (2 * x < 1) return m2;
    if (3 * x < 2) return m1 + (m2 - m1) * (2.0 / 3.0 - x) * 6;
    return m1;
}

// Brings a hue into 0..1 as stepping by whole turns would: values above 1
// end in (0, 1], values below 0 in [0, 1). One floor step instead of a
// loop, so that a hue of millions of turns costs no more than one.
double WrapHue(double h) {
    if (h > 1) {
        const double f = h - std::floor(h);
        return f == 0 ? 1.0 : f;
    }
    if (h < 0) return h - std::floor(h);
    return h;
}

// The stretch map of a luminance histogram; false when black equals white.
bool StretchMap(const int64_t *histogram, int64_t total, int64_t blackCount, int64_t whiteCount,
                uint8_t *map) {
    // black is the lowest level at which the pixels counted from 0 upwards exceed blackCount; when
    // none does, it is 255.
    int32_t black = 0;
    int64_t run = 0;
    for (black = 0; black < 256; black++) {
        run += histogram[black];
        if (run > blackCount) break;
    }
    if (black > 255) black = 255;
    int32_t white = 0;
    run = 0;
    // white is the highest level at which the pixels counted from 255 down exceed total -
    // whiteCount, or 0 when no level above 0 does. With 1000 pixels and counts of 20 and 990,
    // black needs more than 20 pixels at or below it, white more than 10 at or above it.
    for (int32_t i = 255; i >= 1; i--) {
        run += histogram[i];
        if (run > total - whiteCount) {
            white = i;
            break;
        }
    }
    // Equal levels would divide by zero in the map. Should black lie above white, no level reaches
    // the division: the map is 0 below black and 255 from there on.
    if (black == white) return false;
    for (int32_t i = 0; i < 256; i++) {
        // With black 50 and white 200, level 125 becomes 75 * 255 / 150 = 127.5, truncated to 127.
        if (i < black) map[i] = 0;
        else if (i > white) map[i] = 255;
        else
            map[i] = static_cast<uint8_t>(ChannelOfF(static_cast<float>(i - black) * 255.0f /
                                                     static_cast<float>(white - black)));
    }
    return true;
}

// Table of 255 (i / 255)^(1 / g), rounded to nearest: g = 2 lifts 64 to 128, while 0 and 255 stay
// put. g = 0 would divide by zero and gives an all-black table instead.
void GammaTable(double g, uint8_t *table) {
    if (g == 0) {
        std::memset(table, 0, 256);
        return;
    }
    for (int32_t i = 0; i < 256; i++) {
        const double v = 255.0 * std::pow(i / 255.0, 1.0 / g);
        table[i] = static_cast<uint8_t>(ChannelOf(v + 0.5));
    }
}

}  // namespace

// ---- Kernels ---------------------------------------------------------------

void GrayPixels(uint32_t *pixels, int32_t width, int32_t height, int32_t pixelFormat,
                int32_t pixelsPerRow, int32_t twoLevel) {
    // Two levels split after 128: luminance 128 becomes black, 129 white.
    MapColours(pixels, width, height, pixelsPerRow, pixelFormat, [twoLevel](uint32_t c) {
        const int32_t l = LumaIndex(c);
        if (twoLevel) return l <= 128 ? 0u : 0xFFFFFFu;
        return RgbOf(l, l, l);
    });
}

// Needs no pixel format, since the complement of a byte is 255 minus it wherever the channel lies.
// The byte without colour is flipped too, and a second run restores the pixels.
void InvertPixels(uint32_t *pixels, int32_t width, int32_t height, int32_t pixelsPerRow) {
    for (int32_t y = 0; y < height; y++) {
        uint32_t *row = pixels + static_cast<int64_t>(y) * pixelsPerRow;
        for (int32_t x = 0; x < width; x++) row[x] = ~row[x];
    }
}

void SolarizePixels(uint32_t *pixels, int32_t width, int32_t height, int32_t pixelsPerRow,
                    int32_t pixelFormat, int32_t threshold) {
    // Channels are folded one by one: at threshold 128 a value of 200 becomes 55 and 100 stays.
    // Threshold 255 changes nothing.
    MapColours(pixels, width, height, pixelsPerRow, pixelFormat, [threshold](uint32_t c) {
        int32_t r = RedOf(c), g = GreenOf(c), b = BlueOf(c);
        if (r > threshold) r = 255 - r;
        if (g > threshold) g = 255 - g;
        if (b > threshold) b = 255 - b;
        return RgbOf(r, g, b);
    });
}

void SepiaPixels(uint32_t *pixels, int32_t width, int32_t height, int32_t pixelsPerRow,
                 int32_t pixelFormat, int32_t threshold) {
    // Red is full once the luminance reaches t, green at 7t / 6, blue lags t / 6 behind, and t / 7
    // is the floor of green and blue. For t = 60 a luminance of 50 gives 245, 235 and 40.
    const float t = static_cast<float>(threshold);
    const float t76 = 7.0f * t / 6.0f, t6 = t / 6.0f, t7 = t / 7.0f;
    MapColours(pixels, width, height, pixelsPerRow, pixelFormat, [=](uint32_t c) {
        const float i = 0.299f * RedOf(c) + 0.587f * GreenOf(c) + 0.114f * BlueOf(c);
        const float r = i > t ? 255.0f : i + 255.0f - t;
        float g = i > t76 ? 255.0f : i + 255.0f - t76;
        float b = i < t6 ? 0.0f : i - t6;
        if (g < t7) g = t7;
        if (b < t7) b = t7;
        return RgbOf(ChannelOfF(r), ChannelOfF(g), ChannelOfF(b));
    });
}

// Splits the colour into hue, saturation and brightness, moves only the brightness along an
// S-shaped curve and puts the colour together again. sign 1 raises the contrast, -1 lowers it.
uint32_t ContrastColor(uint32_t colour, int32_t sign) {
    const int32_t r = RedOf(colour), g = GreenOf(colour), b = BlueOf(colour);
    const int32_t mx = r > g ? (r > b ? r : b) : (g > b ? g : b);
    const int32_t mn = r < g ? (r < b ? r : b) : (g < b ? g : b);
    if (mx == 0) return 0;
    const double s = static_cast<double>(mx - mn) / mx;
    double br = mx / 255.0;
    double h = 0;
    if (mx != mn) {
        const double d = mx - mn;
        // h counts sixths of a turn from red. Only the red case can be negative, hence the added
        // turn after the division by 6.
        if (r == mx) h = (g - b) / d;
        else if (g == mx) h = 2 + (b - r) / d;
        else h = 4 + (r - g) / d;
        h /= 6;
        if (h < 0) h += 1;
    }
    // The step is half the way from br to a sine curve that meets it at 0, 0.5 and 1. With sign 1,
    // br = 0.25 goes to about 0.198; with -1 it goes the other way, to about 0.302.
    br = br + sign * 0.5 * ((std::sin(kPi * (br - 0.5)) + 1) * 0.5 - br);
    if (br < 0) br = 0;
    if (br > 1) br = 1;
    if (s == 0) {
        const int32_t v = ChannelOf(br * 255);
        return RgbOf(v, v, v);
    }
    // The whole part of hh chooses the sector of the turn, the fraction f the place within it; p
    // is the lowest channel, q the falling one and t the rising one.
    const double hh = 6 * (h - std::floor(h));
    const double f = hh - std::floor(hh);
    const double p = br * (1 - s), q = br * (1 - s * f), t = br * (1 - s * (1 - f));
    double R, G, B;
    switch (static_cast<int32_t>(hh)) {
    case 0: R = br; G = t; B = p; break;
    case 1: R = q; G = br; B = p; break;
    case 2: R = p; G = br; B = t; break;
    case 3: R = p; G = q; B = br; break;
    case 4: R = t; G = p; B = br; break;
    default: R = br; G = p; B = q; break;
    }
    return RgbOf(ChannelOf(R * 255), ChannelOf(G * 255), ChannelOf(B * 255));
}

void ContrastPixels(uint32_t *pixels, int32_t width, int32_t height, int32_t pixelsPerRow,
                    int32_t pixelFormat, int32_t sign) {
    MapColours(pixels, width, height, pixelsPerRow, pixelFormat,
               [sign](uint32_t c) { return ContrastColor(c, sign); });
}

// Two passes: the first counts luminance, the second sends each channel through the one map made
// from these counts. The map depends on all pixels, so none may change before the count ends; when
// StretchMap fails, they stay as they are.
void StretchPixels(const vlStretchJob *job) {
    int64_t histogram[256] = {};
    const int32_t w = job->width, h = job->height, fmt = job->pixelFormat;
    for (int32_t y = 0; y < h; y++) {
        const uint32_t *row = job->pixels + static_cast<int64_t>(y) * job->pixelsPerRow;
        for (int32_t x = 0; x < w; x++) histogram[LumaIndex(PixelToColor32(fmt, row[x]))]++;
    }
    uint8_t map[256];
    const int64_t total = static_cast<int64_t>(w) * h;
    if (!StretchMap(histogram, total, job->blackCount, job->whiteCount, map)) return;
    MapColours(job->pixels, w, h, job->pixelsPerRow, fmt, [&map](uint32_t c) {
        return RgbOf(map[RedOf(c)], map[GreenOf(c)], map[BlueOf(c)]);
    });
}

// Moves each channel level / 256 of the way to the tint: 100 towards 200 at level 128 gives 100 +
// (12800 >> 8) = 150. Level 255 can stop just short, as 0 towards 255 ends at 254; ClampByte
// matters for levels outside 0..256. The rectangle must already lie inside the bitmap.
void TintPixels(const vlTintJob *job) {
    const int32_t tr = RedOf(job->colour), tg = GreenOf(job->colour), tb = BlueOf(job->colour);
    const int32_t level = job->level;
    uint32_t *start = job->pixels + static_cast<int64_t>(job->y) * job->pixelsPerRow + job->x;
    MapColours(start, job->width, job->height, job->pixelsPerRow, job->pixelFormat,
               [=](uint32_t c) {
                   const int32_t r = RedOf(c), g = GreenOf(c), b = BlueOf(c);
                   return RgbOf(ClampByte(r + (((tr - r) * level) >> 8)),
                                ClampByte(g + (((tg - g) * level) >> 8)),
                                ClampByte(b + (((tb - b) * level) >> 8)));
               });
}

void GammaPixels(const vlGammaJob *job) {
    const int32_t ch = job->channels;
    const uint8_t *rt = job->red, *gt = job->green, *bt = job->blue;
    MapColours(job->pixels, job->width, job->height, job->pixelsPerRow, job->pixelFormat,
               [=](uint32_t c) {
                   int32_t r = RedOf(c), g = GreenOf(c), b = BlueOf(c);
                   // Bits 1, 2 and 4 stand for red, green and blue. The table of a channel whose
                   // bit is clear may be null, so the test must come before the read.
                   if (ch & 1) r = rt[r];
                   if (ch & 2) g = gt[g];
                   if (ch & 4) b = bt[b];
                   return RgbOf(r, g, b);
               });
}

// Converts to hue, saturation and lightness, changes these by whole percentages and converts back;
// 100 is neutral for each. ModulateRow repeats the operations in the same order, so a change to
// the arithmetic has to be made in both or their bits differ.
uint32_t ModulateColor(uint32_t colour, int32_t brightness, int32_t saturation, int32_t hue) {
    const double r = RedOf(colour) / 255.0, g = GreenOf(colour) / 255.0, b = BlueOf(colour) / 255.0;
    const double mx = std::fmax(r, std::fmax(g, b)), mn = std::fmin(r, std::fmin(g, b));
    double L = (mx + mn) / 2, H = 0, S = 0;
    if (mx != mn) {
        const double d = mx - mn;
        S = L < 0.5 ? d / (mx + mn) : d / (2 - mx - mn);
        const double dr = ((mx - r) / 6 + d / 2) / d;
        const double dg = ((mx - g) / 6 + d / 2) / d;
        const double db = ((mx - b) / 6 + d / 2) / d;
        if (r == mx) H = db - dg;
        else if (g == mx) H = 1.0 / 3.0 + dr - db;
        else H = 2.0 / 3.0 + dg - dr;
        if (H < 0) H += 1;
        if (H > 1) H -= 1;
    }
    H = WrapHue(H + (hue * 0.01 - 1) * 0.5);
    S = S * saturation * 0.01;
    L = L * brightness * 0.01;
    if (S == 0) {
        const int32_t v = ChannelOf(L * 255);
        return RgbOf(v, v, v);
    }
    // Pure red at brightness 50, with the other two at 100, has L = 0.25 and S = 1, so m2 = 0.5
    // and m1 = 0, and its red comes out as 127.5, truncated to 127.
    const double m2 = L <= 0.5 ? L * (1 + S) : L + S - L * S;
    const double m1 = 2 * L - m2;
    return RgbOf(ChannelOf(HueChannel(m1, m2, H + 1.0 / 3.0) * 255),
                 ChannelOf(HueChannel(m1, m2, H) * 255),
                 ChannelOf(HueChannel(m1, m2, H - 1.0 / 3.0) * 255));
}

namespace {

// Rows [begin, end) of a modulation, with a one-entry memory of the last
// colour (runs of equal pixels are common in pictures).
void ModulateRows(const vlModulateJob *job, int32_t begin, int32_t end) {
    const int32_t fmt = job->pixelFormat;
    // The memory starts with a true pair, 0 and its result, so that a first black pixel is
    // answered correctly. It is local to the call, so bands don't share it.
    uint32_t lastIn = 0, lastOut = ModulateColor(0, job->brightness, job->saturation, job->hue);
    for (int32_t y = begin; y < end; y++) {
        uint32_t *row = job->pixels + static_cast<int64_t>(y) * job->pixelsPerRow;
        for (int32_t x = 0; x < job->width; x++) {
            const uint32_t c = PixelToColor32(fmt, row[x]) & 0xFFFFFFu;
            if (c != lastIn) {
                lastIn = c;
                lastOut = ModulateColor(c, job->brightness, job->saturation, job->hue);
            }
            row[x] = ColorToPixel32(fmt, lastOut);
        }
    }
}

}  // namespace

void ModulateRowTail(uint32_t *row, int32_t width, int32_t format, int32_t brightness,
                     int32_t saturation, int32_t hue) {
    for (int32_t x = 0; x < width; x++)
        row[x] = ColorToPixel32(format, ModulateColor(PixelToColor32(format, row[x]) & 0xFFFFFFu,
                                                      brightness, saturation, hue));
}

void ModulatePixelsReference(const vlModulateJob *job) { ModulateRows(job, 0, job->height); }

bool ModulateUsesSimd() {
    static const bool simd = Avx2PathAllowed();
    return simd;
}

void ModulatePixels(const vlModulateJob *job) {
    const int32_t bands = BandCount(static_cast<int64_t>(job->width) * job->height, job->height);
    const bool simd = ModulateUsesSimd();
    // A row depends on nothing but its own pixels, so the bands can run in any order. The lambda
    // holds only the pointer, so job must live until the last band is done.
    RunRowBands(0, job->height, bands, [job, simd](int32_t begin, int32_t end) {
        if (!simd) {
            ModulateRows(job, begin, end);
            return;
        }
        for (int32_t y = begin; y < end; y++)
            ModulateRowAvx2(job->pixels + static_cast<int64_t>(y) * job->pixelsPerRow, job->width,
                            job->pixelFormat, job->brightness, job->saturation, job->hue);
    });
}

void MixPixels(const vlMixJob *job, int32_t width, int32_t height, int32_t level,
               int32_t pixelFormat, int32_t srcPixelsPerRow, int32_t dstPixelsPerRow,
               int32_t maskBytesPerRow) {
    // level is the share of the source: 255 gives w = 0 and the source colour itself, while 0
    // gives w = 255, where a target of 200 over a source of 100 ends at 100 + (25500 >> 8) = 199.
    const int32_t w = 255 - level;
    // The range test keeps w in 0..255, which the 16-bit sums of the row walks rely on. Other
    // levels take the loop below, with its wider integers and ClampByte.
    if (!job->srcMaskRow && level >= 0 && level <= 255) {
        // Without a mask every byte follows the same rule: whole rows at a
        // time, in bands on the helper threads.
        static const bool simd = Avx2PathAllowed();
        const uint32_t keep = ColorToPixel32(pixelFormat, 0xFFFFFFu);
        const int32_t bands = BandCount(static_cast<int64_t>(width) * height, height);
        RunRowBands(0, height, bands, [=](int32_t begin, int32_t end) {
            for (int32_t y = begin; y < end; y++) {
                const uint32_t *s = job->srcPixels + static_cast<int64_t>(y) * srcPixelsPerRow;
                uint32_t *t = job->dstPixels + static_cast<int64_t>(y) * dstPixelsPerRow;
                if (simd) MixRowAvx2(s, t, width, w, keep);
                else MixRowSse2(s, t, width, w, keep);
            }
        });
        return;
    }
    for (int32_t y = 0; y < height; y++) {
        const uint32_t *s = job->srcPixels + static_cast<int64_t>(y) * srcPixelsPerRow;
        uint32_t *t = job->dstPixels + static_cast<int64_t>(y) * dstPixelsPerRow;
        const uint8_t *m =
            job->srcMaskRow ? job->srcMaskRow + static_cast<int64_t>(y) * maskBytesPerRow : nullptr;
        for (int32_t x = 0; x < width; x++) {
            if (m) {
                // The leftmost pixel is the highest bit of its byte. srcMaskRow points to the
                // start of the mask row, not to the first pixel, so srcMaskX is added: bit 10 is
                // in byte 1 at shift 5. A clear bit leaves the target pixel alone.
                const int64_t bit = static_cast<int64_t>(job->srcMaskX) + x;
                if (!((m[bit >> 3] >> (7 - (bit & 7))) & 1)) continue;
            }
            const uint32_t sc = PixelToColor32(pixelFormat, s[x]);
            const uint32_t tc = PixelToColor32(pixelFormat, t[x]);
            int32_t out[3];
            for (int32_t k = 0; k < 3; k++) {
                const int32_t sv = static_cast<int32_t>((sc >> (16 - 8 * k)) & 0xFF);
                const int32_t tv = static_cast<int32_t>((tc >> (16 - 8 * k)) & 0xFF);
                out[k] = ClampByte(sv + (((tv - sv) * w) >> 8));
            }
            t[x] = ColorToPixel32(pixelFormat, RgbOf(out[0], out[1], out[2]));
        }
    }
}

// ---- Operations ---------------------------------------------------------------

int32_t InvertBitMap(vlBitMap *bitmap, int32_t width, int32_t height, const vlBitMapLock *lock) {
    // OpLock takes the caller's lock if there is one and otherwise locks for itself; its
    // destructor releases only its own lock, on each return path.
    OpLock l(bitmap, lock);
    if (!l.ok()) return ERR_LOCKBMAP;
    // Bitmaps without four bytes per pixel are left as they are and still report 0; the other
    // operations on a single bitmap do the same.
    if (l.fourBytes()) InvertPixels(l.use->pixels, width, height, l.use->pixelsPerRow);
    return 0;
}

int32_t GrayBitMap(vlBitMap *bitmap, int32_t width, int32_t height, int32_t twoLevel,
                   const vlBitMapLock *lock) {
    OpLock l(bitmap, lock);
    if (!l.ok()) return ERR_LOCKBMAP;
    if (l.fourBytes())
        GrayPixels(l.use->pixels, width, height, l.use->pixelFormat, l.use->pixelsPerRow, twoLevel);
    return 0;
}

int32_t TintBitMap(vlBitMap *bitmap, int32_t x, int32_t y, int32_t width, int32_t height,
                   uint32_t colour, int32_t level) {
    OpLock l(bitmap, nullptr);
    if (!l.ok()) return ERR_LOCKBMAP;
    if (l.fourBytes()) {
        vlTintJob job{};
        job.pixels = l.use->pixels;
        job.x = x;
        job.y = y;
        job.width = width;
        job.height = height;
        job.colour = colour & 0xFFFFFFu;
        job.level = level;
        job.pixelsPerRow = l.use->pixelsPerRow;
        job.pixelFormat = l.use->pixelFormat;
        TintPixels(&job);
    }
    return 0;
}

// Lets about the darkest 2 percent and the brightest 1 percent clip: 1000 pixels give 20 and 990.
// whiteCount is counted from the dark end, which is why StretchMap subtracts it from the total.
void NormalizeCounts(int32_t width, int32_t height, int32_t *blackCount, int32_t *whiteCount) {
    const double n = static_cast<double>(width) * height;
    *blackCount = TruncToInt(n * 0.02);
    *whiteCount = TruncToInt(n * 0.99);
}

int32_t SepiaBitMap(vlBitMap *bitmap, int32_t width, int32_t height, int32_t level) {
    OpLock l(bitmap, nullptr);
    if (!l.ok()) return ERR_LOCKBMAP;
    if (!l.fourBytes()) return 0;
    const int32_t t = level < 0 ? 0 : (level > 255 ? 255 : level);
    SepiaPixels(l.use->pixels, width, height, l.use->pixelsPerRow, l.use->pixelFormat, t);
    // Passes the lock in hand, so the nested call works under it and neither locks again nor
    // unlocks. The order matters: the stretch counts the toned pixels, and the contrast step works
    // on the stretched ones.
    NormalizeBitMap(bitmap, width, height, l.use);
    ContrastPixels(l.use->pixels, width, height, l.use->pixelsPerRow, l.use->pixelFormat, 1);
    return 0;
}

int32_t GammaBitMap(vlBitMap *bitmap, int32_t width, int32_t height, double red, double green,
                    double blue) {
    double f[3] = {red, green, blue};
    for (double &v : f)
        if (!(v >= 0)) v = 0;  // negative and NaN factors
    if (f[0] == 1 && f[1] == 1 && f[2] == 1) return 0;
    OpLock l(bitmap, nullptr);
    if (!l.ok()) return ERR_LOCKBMAP;
    if (!l.fourBytes()) return 0;
    uint8_t tables[3][256];
    const uint8_t *use[3] = {nullptr, nullptr, nullptr};
    int32_t channels = 0;
    for (int32_t c = 0; c < 3; c++) {
        // A factor of 1 needs no table; its channel bit stays clear and its pointer null.
        if (f[c] == 1) continue;
        channels |= 1 << c;
        // A factor already met shares the earlier table: 2, 2 and 1 build one table and set
        // channels to 3.
        for (int32_t e = 0; e < c && !use[c]; e++)
            if (use[e] && f[e] == f[c]) use[c] = use[e];
        if (!use[c]) {
            GammaTable(f[c], tables[c]);
            use[c] = tables[c];
        }
    }
    vlGammaJob job{};
    job.pixels = l.use->pixels;
    job.width = width;
    job.height = height;
    job.pixelsPerRow = l.use->pixelsPerRow;
    job.pixelFormat = l.use->pixelFormat;
    job.red = use[0];
    job.green = use[1];
    job.blue = use[2];
    job.channels = channels;
    GammaPixels(&job);
    return 0;
}

int32_t SolarizeBitMap(vlBitMap *bitmap, int32_t width, int32_t height, int32_t threshold) {
    OpLock l(bitmap, nullptr);
    if (!l.ok()) return ERR_LOCKBMAP;
    const int32_t t = threshold < 0 ? 0 : (threshold > 255 ? 255 : threshold);
    if (l.fourBytes())
        SolarizePixels(l.use->pixels, width, height, l.use->pixelsPerRow, l.use->pixelFormat, t);
    return 0;
}

int32_t ContrastBitMap(vlBitMap *bitmap, int32_t width, int32_t height, int32_t sharpen,
                       int32_t count, const vlBitMapLock *lock) {
    OpLock l(bitmap, lock);
    if (!l.ok()) return ERR_LOCKBMAP;
    if (!l.fourBytes()) return 0;
    // Each round works on the result of the one before, so count sets the strength; 0 or less
    // changes nothing.
    for (int32_t i = 0; i < count; i++)
        ContrastPixels(l.use->pixels, width, height, l.use->pixelsPerRow, l.use->pixelFormat,
                       sharpen ? 1 : -1);
    return 0;
}

// Both counts are numbers of pixels, not grey levels. Counts that lead to equal black and white
// levels leave the pixels unchanged and still return 0.
int32_t ContrastStretchBitMap(vlBitMap *bitmap, int32_t width, int32_t height, int32_t blackCount,
                              int32_t whiteCount, const vlBitMapLock *lock) {
    OpLock l(bitmap, lock);
    if (!l.ok()) return ERR_LOCKBMAP;
    if (!l.fourBytes()) return 0;
    vlStretchJob job{};
    job.pixels = l.use->pixels;
    job.width = width;
    job.height = height;
    job.pixelsPerRow = l.use->pixelsPerRow;
    job.blackCount = blackCount;
    job.whiteCount = whiteCount;
    job.pixelFormat = l.use->pixelFormat;
    job.bytesPerPixel = l.use->bytesPerPixel;
    StretchPixels(&job);
    return 0;
}

int32_t NormalizeBitMap(vlBitMap *bitmap, int32_t width, int32_t height, const vlBitMapLock *lock) {
    int32_t black, white;
    NormalizeCounts(width, height, &black, &white);
    return ContrastStretchBitMap(bitmap, width, height, black, white, lock);
}

int32_t ModulateBitMap(vlBitMap *bitmap, int32_t width, int32_t height, double brightness,
                       double saturation, double hue) {
    // Neutral factors return before any lock, which also spares the pixels a round trip through
    // HSL.
    if (brightness == 1.0 && saturation == 1.0 && hue == 1.0) return 0;
    if (brightness < 0) brightness = 0;
    if (saturation < 0) saturation = 0;
    if (hue < 0) hue = 0;
    OpLock l(bitmap, nullptr);
    if (!l.ok()) return ERR_LOCKBMAP;
    if (!l.fourBytes()) return 0;
    vlModulateJob job{};
    job.pixels = l.use->pixels;
    job.width = width;
    job.height = height;
    job.pixelsPerRow = l.use->pixelsPerRow;
    job.pixelFormat = l.use->pixelFormat;
    // 1.5 becomes 150. A hue factor of 1 keeps the hue, and 0 turns it back by half a turn.
    job.brightness = Percent(brightness);
    job.saturation = Percent(saturation);
    job.hue = Percent(hue);
    ModulatePixels(&job);
    return 0;
}

int32_t MixBitMaps(vlBitMap *target, const vlBitMap *src, const vlMask *srcMask, int32_t tx,
                   int32_t ty, int32_t sx, int32_t sy, int32_t width, int32_t height, int32_t level,
                   const vlAlphaChannel *srcAlpha, int32_t alphaWidth, int32_t alphaHeight) {
    // With an alpha channel the blend is left to BltAlphaBitMap, and srcMask plays no part. level
    // goes into a scaled copy of the channel, which is freed before the return.
    if (srcAlpha) {
        // The scaled copy keeps the source's row length, which the scaling
        // walks as one run (alphaWidth is that width for every caller).
        (void)alphaWidth;
        vlAlphaChannel *scaled = AllocAlphaChannel(srcAlpha->width, alphaHeight, 0);
        if (!scaled) return ERR_MEM;
        ScaleAlphaChannel(srcAlpha, scaled, alphaHeight, level);
        BltAlphaBitMap(src, sx, sy, target, tx, ty, width, height, scaled);
        FreeAlphaChannel(scaled);
        return 0;
    }
    vlBitMapLock t, s;
    if (!LockBoth(target, &t, src, &s)) return ERR_LOCKBMAP;
    if (s.bytesPerPixel == 4 && t.bytesPerPixel == 4) {
        vlMixJob job{};
        // The pixel pointers already start at the rectangle's corner, while the mask pointer moves
        // by whole rows and srcMaskX carries the column, because a mask column can begin inside a
        // byte.
        job.srcPixels = s.pixels + static_cast<int64_t>(sy) * s.pixelsPerRow + sx;
        job.dstPixels = t.pixels + static_cast<int64_t>(ty) * t.pixelsPerRow + tx;
        if (srcMask) {
            job.srcMaskRow = MaskDataOf(srcMask) + static_cast<int64_t>(sy) * MaskRowOf(srcMask);
            job.srcMaskX = sx;
        }
        // The source's format is used for both bitmaps, so both must store their channels alike.
        MixPixels(&job, width, height, level, s.pixelFormat, s.pixelsPerRow, t.pixelsPerRow,
                  MaskRowOf(srcMask));
    }
    UnlockBitMap(&s);
    UnlockBitMap(&t);
    return 0;
}
