// Text run rendering into pictures, pixel by pixel in topaz and Vera:
// underline, bold, italic, the eight shadow directions, edges, alignment,
// the anti-aliased edge at large sizes, and pictures that start filled.
#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "imaging/bitmap.h"
#include "imaging/plane_blits.h"
#include "text/tests/support/text_commands.h"
#include "text/tests/support/text_test_support.h"
#include "text/text_picture.h"

namespace {

struct Rendered {
    vlTextPicture picture = {};
    int32_t error = 0;
    ~Rendered() { FreeTextPicture(&picture); }
    bool Set(int32_t x, int32_t y) const {
        const vlMask *m = picture.mask;
        return (m->data[y * m->bytesPerRow + x / 8] >> (7 - x % 8)) & 1;
    }
    uint8_t Alpha(int32_t x, int32_t y) const { return picture.alpha->data[y * picture.alpha->bytesPerRow + x]; }
    uint32_t Pixel(int32_t x, int32_t y) const { return ReadBitMapPixel(picture.bitmap, x, y, 0); }
    // The bounding box of the set (or non-zero) pixels.
    void Ink(int32_t *x0, int32_t *y0, int32_t *x1, int32_t *y1) const {
        *x0 = *y0 = 1 << 30;
        *x1 = *y1 = -1;
        for (int32_t y = 0; y < picture.height; y++)
            for (int32_t x = 0; x < picture.width; x++)
                if (picture.mask != nullptr ? Set(x, y) : Alpha(x, y) != 0) {
                    *x0 = std::min(*x0, x), *y0 = std::min(*y0, y), *x1 = std::max(*x1, x), *y1 = std::max(*y1, y);
                }
    }
};

void Render(const std::string &text, vlTextState style, Rendered *out, int32_t align = TEXTALIGN_LEFT,
            int32_t antialias = 0) {
    static std::deque<std::string> keep;
    keep.push_back(text);
    FreeTextPicture(&out->picture);  // a record rendered into again
    vlTextBlock b = {};
    b.style = style;
    b.text = const_cast<char *>(keep.back().c_str());
    b.textLength = static_cast<int32_t>(text.size());
    b.align = align;
    vlLayoutOptions o = {};
    o.kind = TEXTKIND_TEXTOUT;
    vlTextLayout layout;
    out->error = LayoutText(texttest::TextMachine(), &b, &o, &layout);
    if (out->error == 0) out->error = RenderTextRuns(&b, 0, 0, antialias, align, 0, &layout, &out->picture);
}

vlTextState Topaz(uint32_t flags) {
    vlTextState s = {};
    s.flags = flags;
    s.colour = 0xFFFFFF;
    s.shadowColour = 0x000080;
    s.edgeColour = 0x00FF00;
    s.shadowDistance = 4;
    s.shadowDirection = 3;
    s.edgeSize = 2;
    s.font = texttest::Engines();
    return s;
}

TEST(TextPicture, PlainTopazMatchesTheGlyphs) {
    Rendered r;
    Render("Hi", Topaz(1), &r);
    ASSERT_EQ(r.error, 0);
    EXPECT_EQ(r.picture.width, 16);
    EXPECT_EQ(r.picture.height, 9);
    const texttest::Plane glyphs = texttest::RenderCoverage(texttest::Engines(), "Hi", 0, 16, 9);
    for (int32_t y = 0; y < 9; y++)
        for (int32_t x = 0; x < 16; x++) {
            EXPECT_EQ(r.Set(x, y), const_cast<texttest::Plane &>(glyphs).at(x, y) != 0) << x << "," << y;
            if (r.Set(x, y)) {
                EXPECT_EQ(r.Pixel(x, y), 0xFFFFFFu);
            }
        }
}

TEST(TextPicture, UnderlineBoldItalic) {
    Rendered plain, under, bold, italic;
    Render("__", Topaz(1), &plain);
    Render("ab", Topaz(1 | TEXTSTYLE_UNDERLINED), &under);
    ASSERT_EQ(under.error, 0);
    // An 8-pixel font with baseline 6: one row at row 7, the run's advance long.
    for (int32_t x = 0; x < 16; x++) EXPECT_TRUE(under.Set(x, 7)) << x;
    EXPECT_FALSE(under.Set(0, 8));
    Render("l", Topaz(1), &plain);
    Render("l", Topaz(1 | TEXTSTYLE_BOLD), &bold);
    int32_t px0, py0, px1, py1, bx0, by0, bx1, by1;
    plain.Ink(&px0, &py0, &px1, &py1);
    bold.Ink(&bx0, &by0, &bx1, &by1);
    EXPECT_EQ(bx1 - bx0, px1 - px0 + 1);
    EXPECT_EQ(bold.picture.width, plain.picture.width + 1);
    // Italic leans right above the baseline and left below it.
    Render("|", Topaz(1 | TEXTSTYLE_ITALIC), &italic);
    ASSERT_EQ(italic.error, 0);
    auto column = [&](int32_t y) {
        for (int32_t x = 0; x < italic.picture.width; x++)
            if (italic.Set(x, y)) return x;
        return -1;
    };
    EXPECT_GT(column(1), column(5));
    EXPECT_GE(column(5), column(7));
}

TEST(TextPicture, ShadowDirectionsAndEdges) {
    const int32_t dx[8] = {0, 4, 4, 4, 0, -4, -4, -4}, dy[8] = {-4, -4, 0, 4, 4, 4, 0, -4};
    Rendered plain;
    Render("W", Topaz(1), &plain);
    int32_t x0, y0, x1, y1;
    plain.Ink(&x0, &y0, &x1, &y1);
    for (uint32_t d = 0; d < 8; d++) {
        vlTextState s = Topaz(1 | TEXTSTYLE_SHADOW);
        s.shadowDirection = d;
        Rendered r;
        Render("W", s, &r);
        ASSERT_EQ(r.error, 0);
        EXPECT_EQ(r.picture.width, 8 + 4 * (dx[d] != 0)) << d;
        EXPECT_EQ(r.picture.height, 9 + 4 * (dy[d] != 0)) << d;
        EXPECT_EQ(r.picture.left, dx[d] < 0 ? -4 : 0) << d;
        EXPECT_EQ(r.picture.top, dy[d] < 0 ? -4 : 0) << d;
        // The text sits at its place in the picture, the shadow moved by (dx, dy).
        const int32_t ox = -r.picture.left, oy = -r.picture.top;
        for (int32_t y = y0; y <= y1; y++)
            for (int32_t x = x0; x <= x1; x++)
                if (plain.Set(x, y)) {
                    EXPECT_EQ(r.Pixel(ox + x, oy + y), 0xFFFFFFu);
                    const int32_t sx = x + dx[d], sy = y + dy[d];
                    const bool inside = sx >= 0 && sx <= 7 && sy >= 0 && sy < plain.picture.height;
                    if (!inside || !plain.Set(sx, sy)) {
                        EXPECT_TRUE(r.Set(ox + x + dx[d], oy + y + dy[d]));
                    }
                }
    }
    // An edge of 2 grows the picture by 2 on each side.
    Rendered edged;
    Render("W", Topaz(1 | TEXTSTYLE_EDGE), &edged);
    ASSERT_EQ(edged.error, 0);
    EXPECT_EQ(edged.picture.width, 8 + 4);
    EXPECT_EQ(edged.picture.height, 9 + 4);
    int32_t ex0, ey0, ex1, ey1;
    edged.Ink(&ex0, &ey0, &ex1, &ey1);
    EXPECT_EQ(ex1 - ex0, x1 - x0 + 4);
    EXPECT_EQ(ey1 - ey0, y1 - y0 + 4);
    EXPECT_EQ(edged.Pixel(ex0, 2 + y0), 0x00FF00u);
}

TEST(TextPicture, CentredLinesShareTheirMiddle) {
    Rendered r;
    Render("aaaa\naa", Topaz(1), &r, TEXTALIGN_CENTER);
    ASSERT_EQ(r.error, 0);
    int32_t first = -1, second = -1;
    for (int32_t x = 0; x < r.picture.width && second < 0; x++)
        for (int32_t y = 8; y < 16; y++)
            if (r.Set(x, y)) second = x;
    for (int32_t x = 0; x < r.picture.width && first < 0; x++)
        for (int32_t y = 0; y < 8; y++)
            if (r.Set(x, y)) first = x;
    EXPECT_EQ(second - first, 8);
    // Spaces only, centred: no run is left, a 1 x height picture.
    Rendered spaces;
    Render("   ", Topaz(1), &spaces, TEXTALIGN_CENTER);
    EXPECT_EQ(spaces.picture.width, 1);
    EXPECT_EQ(spaces.picture.height, 8);
    EXPECT_FALSE(spaces.Set(0, 0));
}

TEST(TextPicture, AntialiasedEdgeNeverDipsInside) {
    // A solid block of coverage: the sums of a (2e + 1) square reach
    // (2e + 1)^2 x 255, past 16 bits from e = 8 on. The alpha rises from
    // the rim and stays at 255 inside, with no ring of low alpha.
    for (int32_t e : {8, 16, 64}) {
        vlAlphaChannel *cov = AllocAlphaChannel(40, 40, 1);
        FillAlphaChannelRect(cov, 0, 0, 40, 40, 255);
        const int32_t side = 40 + 2 * e + 1;
        vlBitMap *picture = AllocBitMap(side, side);
        vlAlphaChannel *alpha = AllocAlphaChannel(side, side, 1);
        ASSERT_EQ(SpreadCoverage(cov, picture, alpha, e, e, e, 0xFF0000), 0);
        const int32_t y = side / 2;
        for (int32_t x = 1; x <= side / 2; x++)
            EXPECT_GE(alpha->data[y * alpha->bytesPerRow + x], alpha->data[y * alpha->bytesPerRow + x - 1])
                << "e " << e << " x " << x;
        for (int32_t x = e; x < e + 40; x++) EXPECT_EQ(alpha->data[y * alpha->bytesPerRow + x], 255) << e << " " << x;
        EXPECT_EQ(ReadBitMapPixel(picture, e + 20, y, 0), 0xFF0000u);
        FreeAlphaChannel(cov);
        FreeAlphaChannel(alpha);
        FreeBitMap(picture);
    }
    // And through the renderer: an anti-aliased edge around Vera text
    // rises to its plateau and never falls back before the middle.
    for (int32_t e : {8, 16, 64}) {
        vlTextState s = Topaz(1 | TEXTSTYLE_ANTIALIAS | TEXTSTYLE_EDGE);
        s.font = texttest::Open("Bitstream Vera Sans", 24);
        s.edgeSize = e;
        Rendered r;
        Render("O", s, &r, TEXTALIGN_LEFT, 1);
        ASSERT_EQ(r.error, 0) << e;
        ASSERT_NE(r.picture.alpha, nullptr);
        const int32_t y = r.picture.height / 2;
        for (int32_t x = 1; x < e; x++) EXPECT_GE(r.Alpha(x, y), r.Alpha(x - 1, y)) << "e " << e << " x " << x;
        EXPECT_GT(r.Alpha(e, y), 100) << e;
    }
}

// The spread by box sums and pixel sequences equals the plain loops over
// every offset, bit for bit: coverage with holes, full and partial values,
// pictures of one colour and of many, placements that leave the picture.
TEST(TextPicture, SpreadCoverageMatchesItsReference) {
    uint32_t seed = 7;
    auto next = [&seed] { return (seed = seed * 1664525u + 1013904223u) >> 8; };
    struct Case {
        int32_t e, cw, ch, x, y;
        bool uniform;
        uint32_t colour;
    } cases[] = {
        {1, 9, 7, 1, 1, false, 0x00FF00},  {3, 12, 10, 3, 3, true, 0x00FF00},   {3, 12, 10, 3, 3, true, 0x3366CC},
        {8, 20, 16, -5, 4, false, 0xFF0000}, {8, 20, 16, 30, 2, true, 0x112233}, {5, 1, 1, 0, 0, false, 0xFFFFFF},
        {64, 24, 20, 64, 60, false, 0x80FF8000u},
    };
    for (const Case &c : cases) {
        vlAlphaChannel *cov = AllocAlphaChannel(c.cw, c.ch, 1);
        for (int32_t y = 0; y < c.ch; y++)
            for (int32_t x = 0; x < c.cw; x++) {
                const uint32_t r = next() % 4;
                cov->data[y * cov->bytesPerRow + x] = static_cast<uint8_t>(r == 0 ? 0 : r == 1 ? 255 : next() % 256);
            }
        const int32_t pw = c.cw + 2 * c.e + 4, ph = c.ch + 2 * c.e + 3;
        vlBitMap *pictures[2] = {AllocBitMap(pw, ph), AllocBitMap(pw, ph)};
        vlAlphaChannel *alphas[2] = {AllocAlphaChannel(pw, ph, 1), AllocAlphaChannel(pw, ph, 1)};
        for (int32_t y = 0; y < ph; y++)
            for (int32_t x = 0; x < pw; x++) {
                const uint32_t v = c.uniform ? c.colour & 0xFFFFFF : next() & 0xFFFFFF;
                const uint8_t a = static_cast<uint8_t>(next());
                for (int k = 0; k < 2; k++) {
                    WriteBitMapPixel(pictures[k], x, y, v, 0);
                    alphas[k]->data[y * alphas[k]->bytesPerRow + x] = a;
                }
            }
        ASSERT_EQ(SpreadCoverage(cov, pictures[0], alphas[0], c.e, c.x, c.y, c.colour), 0);
        ASSERT_EQ(SpreadCoverageScalar(cov, pictures[1], alphas[1], c.e, c.x, c.y, c.colour), 0);
        for (int32_t y = 0; y < ph; y++)
            for (int32_t x = 0; x < pw; x++) {
                ASSERT_EQ(ReadBitMapPixel(pictures[0], x, y, 0), ReadBitMapPixel(pictures[1], x, y, 0))
                    << "e " << c.e << " at " << x << "," << y;
                ASSERT_EQ(alphas[0]->data[y * alphas[0]->bytesPerRow + x], alphas[1]->data[y * alphas[1]->bytesPerRow + x])
                    << "e " << c.e << " at " << x << "," << y;
            }
        FreeAlphaChannel(cov);
        for (int k = 0; k < 2; k++) {
            FreeBitMap(pictures[k]);
            FreeAlphaChannel(alphas[k]);
        }
    }
}

TEST(TextPicture, PartlyCoveredPixelsBlendFromTheFill) {
    // Anti-aliased text: every pixel of the picture starts in the text colour.
    vlTextState s = Topaz(1 | TEXTSTYLE_ANTIALIAS);
    s.font = texttest::Open("Bitstream Vera Sans", 20);
    s.colour = 0x336699;
    Rendered r;
    Render("Ag", s, &r, TEXTALIGN_LEFT, 1);
    ASSERT_EQ(r.error, 0);
    for (int32_t y = 0; y < r.picture.height; y++)
        for (int32_t x = 0; x < r.picture.width; x++) EXPECT_EQ(r.Pixel(x, y), 0x336699u);
}

}  // namespace
