// DisplayBrush and DisplayBrushPart on a display without a window: the
// picture drawn into the display's canvas (scaled, rotated, faded, through
// its alpha channel) against ImageMagick, the refusals, and drawing into a
// selected brush, mask and alpha channel.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "display/render/select_commands.h"
#include "display/tests/support/brush_harness.h"
#include "imaging/blit.h"
#include "imaging/tests/support/temp_dir.h"

using namespace brushtest;

namespace {

class DisplayBrushes : public BrushTest {};

// 0xAARRGGBB words of a w x h pattern.
std::vector<uint32_t> Pattern(int32_t w, int32_t h, bool alpha) {
    std::vector<uint32_t> v;
    for (int32_t y = 0; y < h; y++)
        for (int32_t x = 0; x < w; x++) {
            const uint32_t a = alpha ? uint32_t((x * 255) / (w - 1)) : 255u;
            v.push_back(a << 24 | uint32_t(x * 255 / (w - 1)) << 16 | uint32_t(y * 255 / (h - 1)) << 8 |
                        uint32_t(((x / 4 + y / 4) & 1) * 200));
        }
    return v;
}

void WriteRGBA(const std::string &path, const std::vector<uint32_t> &argb) {
    std::vector<uint8_t> bytes;
    for (uint32_t v : argb) bytes.insert(bytes.end(), {uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v), uint8_t(v >> 24)});
    FILE *f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

// The w x h RGB bytes ImageMagick made as 0x00RRGGBB words.
std::vector<uint32_t> ReadRGB(const std::string &path, size_t count) {
    const std::vector<uint8_t> b = ReadFile(path);
    std::vector<uint32_t> v;
    if (b.size() != count * 3) return v;
    for (size_t i = 0; i < count; i++) v.push_back(uint32_t(b[3 * i]) << 16 | uint32_t(b[3 * i + 1]) << 8 | b[3 * i + 2]);
    return v;
}

uint32_t Canvas(const vlDisplay *d, int32_t x, int32_t y) { return ReadBitMapPixel(d->canvas, x, y, 0); }

int32_t ChannelDiff(uint32_t a, uint32_t b) {
    int32_t worst = 0;
    for (int s = 0; s < 24; s += 8) worst = std::max(worst, std::abs(int32_t((a >> s) & 255) - int32_t((b >> s) & 255)));
    return worst;
}

}  // namespace

TEST_F(DisplayBrushes, PicturesOnTheCanvasAgainstImageMagick) {
    OffscreenDisplay screen(200, 150);
    vlDisplay *d = screen.display;
    TempDir dir("display-brush");
    const int32_t w = 24, h = 16;
    const std::vector<uint32_t> opaque = Pattern(w, h, false), faded = Pattern(w, h, true);
    ASSERT_EQ(MakeBrush(1, w, opaque), 0);
    ASSERT_EQ(MakeBrush(2, w, faded, OBJ_ALPHACHANNEL), 0);
    WriteRGBA(dir.path() + "/opaque.rgba", opaque);
    WriteRGBA(dir.path() + "/faded.rgba", faded);
    const std::string size = std::to_string(w) + "x" + std::to_string(h);
    const auto convert = [&](std::vector<std::string> args, const std::string &out, size_t count) {
        args.insert(args.begin(), "convert");
        args.push_back("-depth");
        args.push_back("8");
        args.push_back("rgb:" + out);
        EXPECT_TRUE(RunProgram(args));
        return ReadRGB(out, count);
    };

    // Scaled by 2 without smoothing: ImageMagick's point filter, exactly.
    ASSERT_EQ(Error("DisplayBrush", {1, 0, 0, Value::Fields({{"scalex", 2}, {"scaley", 2}})}), 0);
    const std::vector<uint32_t> scaled =
        convert({"-size", size, "-depth", "8", "rgba:" + dir.path() + "/opaque.rgba", "-alpha", "off", "-filter",
                 "point", "-resize", "200%"},
                dir.path() + "/scaled.rgb", 4 * w * h);
    ASSERT_EQ(scaled.size(), size_t(4 * w * h));
    for (int32_t y = 0; y < 2 * h; y++)
        for (int32_t x = 0; x < 2 * w; x++) ASSERT_EQ(Canvas(d, x, y), scaled[y * 2 * w + x]) << x << "," << y;

    // Through the alpha channel over the scaled picture: compose Over, +-1.
    ASSERT_EQ(Error("DisplayBrush", {2, 0, 0}), 0);
    const std::vector<uint32_t> over =
        convert({"(", "-size", size, "-depth", "8", "rgba:" + dir.path() + "/opaque.rgba", "-alpha", "off", "-filter",
                 "point", "-resize", "200%", "-crop", size + "+0+0", "+repage", ")", "(", "-size", size, "-depth", "8",
                 "rgba:" + dir.path() + "/faded.rgba", ")", "-compose", "over", "-composite", "-alpha", "off"},
                dir.path() + "/over.rgb", w * h);
    ASSERT_EQ(over.size(), size_t(w * h));
    for (int32_t y = 0; y < h; y++)
        for (int32_t x = 0; x < w; x++) ASSERT_LE(ChannelDiff(Canvas(d, x, y), over[y * w + x]), 1) << x << "," << y;

    // Transparency 128 (level 127) over black: a dissolve, +-1.
    ASSERT_EQ(Error("DisplayBrush", {1, 100, 0, Value::Fields({{"transparency", 128}})}), 0);
    const std::vector<uint32_t> dissolved =
        convert({"-size", size, "xc:black", "(", "-size", size, "-depth", "8", "rgba:" + dir.path() + "/opaque.rgba",
                 "-alpha", "off", ")", "-compose", "dissolve", "-define", "compose:args=49.8039", "-composite",
                 "-alpha", "off"},
                dir.path() + "/dissolved.rgb", w * h);
    ASSERT_EQ(dissolved.size(), size_t(w * h));
    for (int32_t y = 0; y < h; y++)
        for (int32_t x = 0; x < w; x++)
            ASSERT_LE(ChannelDiff(Canvas(d, 100 + x, y), dissolved[y * w + x]), 1) << x << "," << y;

    // Rotated by 30 degrees, smoothed, about its centre: ImageMagick's
    // bilinear rotation of a smooth picture, within a small tolerance away
    // from the edges (the two place pixel centres up to half a pixel apart).
    std::vector<uint32_t> smooth;
    for (int32_t y = 0; y < h; y++)
        for (int32_t x = 0; x < w; x++) smooth.push_back(0xFF000000u | uint32_t(x * 10) << 16 | uint32_t(y * 15) << 8 | 0x80);
    ASSERT_EQ(MakeBrush(3, w, smooth), 0);
    WriteRGBA(dir.path() + "/smooth.rgba", smooth);
    const int32_t cx = 100, cy = 100;
    ASSERT_EQ(Error("DisplayBrush", {3, cx, cy, Value::Fields({{"rotate", 30}, {"smoothscale", 1}, {"anchorx", 0.5},
                                                                 {"anchory", 0.5}})}),
              0);
    const std::vector<uint32_t> rotated =
        convert({"-size", size, "-depth", "8", "rgba:" + dir.path() + "/smooth.rgba", "-alpha", "off",
                 "-virtual-pixel", "black", "-interpolate", "bilinear", "-filter", "point", "-distort", "SRT", "-30"},
                dir.path() + "/rotated.rgb", w * h);
    ASSERT_EQ(rotated.size(), size_t(w * h));
    double total = 0;
    int32_t count = 0;
    for (int32_t y = 0; y < h; y++)
        for (int32_t x = 0; x < w; x++) {
            if (std::hypot(x + 0.5 - w / 2.0, y + 0.5 - h / 2.0) > h / 2.0 - 2) continue;
            total += ChannelDiff(Canvas(d, cx - w / 2 + x, cy - h / 2 + y), rotated[y * w + x]);
            count++;
        }
    ASSERT_GT(count, 50);
    EXPECT_LE(total / count, 8.0);
}

TEST_F(DisplayBrushes, PartsPositionsAndRefusals) {
    OffscreenDisplay screen(64, 48);
    vlDisplay *d = screen.display;
    ASSERT_EQ(MakeBrush(1, 8, Pattern(8, 6, false)), 0);
    EXPECT_EQ(Error("DisplayBrushPart", {1, 8, 0, 0, 0, 2, 2}), ERR_COORDSRANGE);
    EXPECT_EQ(Error("DisplayBrushPart", {1, -1, 0, 0, 0, 2, 2}), ERR_NEGCOORDS);
    EXPECT_EQ(Error("DisplayBrushPart", {1, 0, 0, 0, 0, 0, 2}), ERR_BADDIMENSIONS);
    EXPECT_EQ(Error("DisplayBrush", {9, 0, 0}), ERR_FINDBRUSH);
    EXPECT_EQ(Error("DisplayBrush", {1, 0, 0, 4}), ERR_TABEXPECTED);
    EXPECT_EQ(gErrorArgNumber, 4);
    EXPECT_EQ(Error("DisplayBrush", {1, 0, 0, Value::Fields({{"scalex", 0}})}), ERR_WRONGUSAGE);
    // A scale far too large is out of memory (the size saturates), a
    // non-finite one wrong.
    EXPECT_EQ(Error("DisplayBrush", {1, 0, 0, Value::Fields({{"scalex", 1e15}, {"scaley", 1e15}})}), ERR_MEM);
    EXPECT_EQ(Error("DisplayBrush", {1, 0, 0, Value::Fields({{"scaley", INFINITY}})}), ERR_WRONGUSAGE);
    Brush(1)->kind = BRUSHKIND_VECTOR;
    EXPECT_EQ(Error("DisplayBrushPart", {1, 0, 0, 0, 0, 2, 2}), ERR_BRUSHTYPE);
    Brush(1)->kind = BRUSHKIND_BITMAP;
    // A part running past the edge is cut.
    ASSERT_EQ(Error("DisplayBrushPart", {1, 6, 4, 10, 10, 50, 50}), 0);
    EXPECT_EQ(Canvas(d, 11, 11), Pixel(Brush(1), 7, 5));
    EXPECT_EQ(Canvas(d, 12, 10), 0u);
    // CENTER centres the brush; with an anchor of 0.5 the brush's centre is at x, y.
    ASSERT_EQ(Error("DisplayBrush", {1, -100000, -100000}), 0);
    EXPECT_EQ(Canvas(d, 28, 21), Pixel(Brush(1), 0, 0));
    ASSERT_EQ(Error("DisplayBrush", {1, 40, 30, Value::Fields({{"anchorx", 0.5}, {"anchory", 0.5}})}), 0);
    EXPECT_EQ(Canvas(d, 36, 27), Pixel(Brush(1), 0, 0));
    // Fully transparent: nothing visible changes.
    RectFillBitMap(d->canvas, 0, 0, 64, 48, 0x445566);
    ASSERT_EQ(Error("DisplayBrush", {1, 0, 0, Value::Fields({{"transparency", 255}})}), 0);
    EXPECT_EQ(Canvas(d, 3, 3), 0x445566u);
    // Filters run on a copy: the brush keeps its picture.
    const uint32_t before = Pixel(Brush(1), 2, 2);
    ASSERT_EQ(Error("DisplayBrush", {1, 0, 0, Value::Fields({{"filters", Value::List({Value::Fields({{"name", "invert"}})})}})}),
              0);
    EXPECT_EQ(Canvas(d, 2, 2), ~before & 0xFFFFFF);
    EXPECT_EQ(Pixel(Brush(1), 2, 2), before);
}

TEST_F(DisplayBrushes, DrawingIntoSelections) {
    OffscreenDisplay screen(64, 48);
    vlDisplay *d = screen.display;
    ASSERT_EQ(Error("CreateBrush", {1, 4, 4, 0xFF0000}), 0);
    ASSERT_EQ(Error("CreateBrush", {2, 10, 10, 0x0000FF}), 0);
    ASSERT_EQ(Error("SelectBrush", {2}), 0);
    ASSERT_EQ(Error("DisplayBrush", {1, 3, 3}), 0);
    EXPECT_EQ(Pixel(Brush(2), 3, 3), 0xFF0000u);
    EXPECT_EQ(Pixel(Brush(2), 2, 3), 0x0000FFu);
    EXPECT_EQ(Canvas(d, 3, 3), 0u);
    // Displaying the selected brush ends the selection and draws on the display.
    ASSERT_EQ(Error("DisplayBrush", {2, 0, 0}), 0);
    EXPECT_EQ(d->outputKind, OUTPUT_DISPLAY);
    EXPECT_EQ(Canvas(d, 3, 3), 0xFF0000u);
    // A selected alpha channel takes the alpha intensity where drawn.
    ASSERT_EQ(Error("SetAlphaIntensity", {77}), 0);
    ASSERT_EQ(Error("SelectAlphaChannel", {2}), 0);
    ASSERT_EQ(Error("DisplayBrush", {1, 5, 5}), 0);
    ASSERT_NE(Brush(2)->alpha, nullptr);
    EXPECT_EQ(Brush(2)->alpha->data[5 * Brush(2)->alpha->bytesPerRow + 5], 77);
    EXPECT_EQ(Brush(2)->alpha->data[0], 255);
    ASSERT_EQ(RunProtected({}, CmdEndSelect), 0);
    ASSERT_EQ(Error("SetAlphaIntensity", {128}), 0);
}

TEST_F(DisplayBrushes, MaskModesIntoASelectedMask) {
    OffscreenDisplay screen(32, 32);
    // Target mask bits 1100, source bits 1010 (or no source mask).
    const struct {
        int32_t mode;
        int32_t withMask[4];
        int32_t plain[4];
    } table[] = {
        {MASKVISIBLE, {1, 1, 1, 0}, {1, 1, 1, 1}},     {MASKINVISIBLE, {0, 1, 0, 0}, {0, 0, 0, 0}},
        {MASKVANILLACOPY, {1, 0, 1, 0}, {1, 1, 1, 1}}, {MASKXOR, {0, 1, 1, 0}, {0, 0, 1, 1}},
        {MASKAND, {1, 0, 0, 0}, {1, 1, 0, 0}},         {MASKOR, {1, 1, 1, 0}, {1, 1, 1, 1}},
        {99, {1, 1, 0, 0}, {1, 1, 0, 0}},
    };
    ASSERT_EQ(MakeBrush(3, 4, {0xFF000000u, 0, 0xFF000000u, 0}, OBJ_MASK), 0);
    ASSERT_EQ(MakeBrush(4, 4, {0, 0, 0, 0}), 0);
    for (const auto &row : table) {
        for (int32_t source : {3, 4}) {
            SCOPED_TRACE(std::to_string(row.mode) + (source == 3 ? " masked" : " plain"));
            ASSERT_EQ(MakeBrush(2, 4, {0xFF000000u, 0xFF000000u, 0, 0}, OBJ_MASK), 0);
            ASSERT_EQ(Error("SelectMask", {2}), 0);
            ASSERT_EQ(Error("SetMaskMode", {row.mode}), 0);
            ASSERT_EQ(Error("DisplayBrush", {source, 0, 0}), 0);
            ASSERT_EQ(RunProtected({}, CmdEndSelect), 0);
            const int32_t *expected = source == 3 ? row.withMask : row.plain;
            for (int32_t x = 0; x < 4; x++) EXPECT_EQ(ReadBitMapPixel(Brush(2)->mask, x, 0, 1), uint32_t(expected[x])) << x;
        }
    }
    ASSERT_EQ(Error("SetMaskMode", {MASKVISIBLE}), 0);
}
