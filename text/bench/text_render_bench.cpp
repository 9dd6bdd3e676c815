// RenderGlyphs and MeasureText of a 10 000-word paragraph (60 442
// characters, set in lines of 1900 pixels) in Bitstream Vera Sans at 12,
// 24 and 48 pixels, anti-aliased and monochrome, against FreeType drawing
// the same glyphs with the same blits: FT_LOAD_RENDER at P - 1 for every
// glyph, and glyphs from FTC_SBitCache. bench/text_vs_freetype.sh pairs
// the cases and prints the ratios.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_CACHE_H
#include FT_SYNTHESIS_H

#include "base/run_globals.h"
#include "display/display_list.h"
#include "display/graphics/blit_core.h"
#include "display/tests/support/brush_machine.h"
#include "imaging/bitmap.h"
#include "imaging/blit.h"
#include "imaging/kernels/coverage.h"
#include "imaging/pixel_format.h"
#include "imaging/plane_blits.h"
#include "text/faces/builtin_faces.h"
#include "text/font_ops.h"
#include "text/text_picture.h"
#include "text/text_library.h"
#include "text/text_state.h"
#include "text/truetype_face.h"

namespace {

// The text lines are 20 pixels narrower than the 1920-pixel target, so a line that fits this limit
// is not cut at the target's right edge. Lines lets a single word exceed it if that word is wider
// by itself.
constexpr int32_t kLineWidth = 1900;
constexpr int32_t kTargetWidth = 1920;
constexpr uint32_t kColour = 0x3366CC;

// The paragraph: 10 000 words of 1 to 9 letters, 60 442 characters.
const std::string &Paragraph() {
    // The string is built once, on the first call, from a fixed seed, so each run and both sides
    // of a comparison get the same characters. Lines keeps raw pointers into it, so it must live
    // for the whole program and must not be changed.
    static const std::string text = [] {
        uint32_t seed = 12345;
        // A linear congruential step whose unsigned arithmetic wraps at 2^32. The shift keeps the
        // upper 16 bits, because the low bits of such a generator repeat after short periods.
        auto next = [&seed] { return (seed = seed * 1103515245u + 12345u) >> 16; };
        std::vector<int32_t> lengths(10000);
        int32_t letters = 0;
        // Word lengths start at 2 to 8 letters. With a mean near 5 the sum comes out at about 50
        // 000, close to the 50 443 wanted below.
        for (int32_t &n : lengths) letters += (n = 2 + static_cast<int32_t>(next() % 7));
        // 10 000 words have 9999 spaces between them, which leaves 60 442 - 9999 = 50 443 letters.
        const int32_t wanted = 60442 - 9999;
        // Walks round the words, adding or removing one letter at a time until the sum is exact.
        // It ends because lengths of 1 to 9 allow any sum from 10 000 to 90 000. Changing the
        // totals above must keep the target inside that range.
        for (size_t i = 0; letters != wanted; i = (i + 1) % lengths.size()) {
            if (letters < wanted && lengths[i] < 9) lengths[i]++, letters++;
            if (letters > wanted && lengths[i] > 1) lengths[i]--, letters--;
        }
        std::string out;
        for (size_t w = 0; w < lengths.size(); w++) {
            if (w > 0) out += ' ';
            for (int32_t k = 0; k < lengths[w]; k++) {
                // The extra random number is drawn for first letters alone, since the test of k
                // comes first. About one word in five gets a capital.
                const char base = (k == 0 && next() % 5 == 0) ? 'A' : 'a';
                out += static_cast<char>(base + next() % 26);
            }
        }
        return out;
    }();
    return text;
}

// The cache's key of the one face (any non-NULL value).
const FTC_FaceID kFaceId = reinterpret_cast<FTC_FaceID>(1);

// A view into a longer string: the text has no terminating zero at its end, so length must go with
// it wherever it is drawn or measured. The string must outlive the view.
struct Line {
    const char *text;
    int32_t length;
};

// Opens the built-in sans face at the given size, with cache handed on to OpenFontCached. The
// static initialiser starts the font engines on the first call, so a caller needs no set-up of its
// own, and later calls skip straight to the open.
vlFont *Font(int32_t size, int32_t cache) {
    static bool started = [] {
        // Set before the engines start and before the benchmarks allocate their bitmaps, whose
        // pixelFormat later decides how the colour is converted.
        gDisplayPixelFormat = 10;
        vlFont *builtin = nullptr;
        return InitFontEngines(&builtin) == 0;
    }();
    (void)started;
    vlFont *font = nullptr;
    OpenFontCached(":::default_sans", size, FONTENGINE_INBUILT, cache, 0, &font);
    return font;
}

// Greedy lines of at most 1900 pixels by the engine's own measure.
std::vector<Line> Lines(vlFont *font) {
    // Both engines draw the lines found here, so they get the same characters in the same runs.
    // The breaks are measured with flag 16 whatever style the calling case draws.
    const std::string &text = Paragraph();
    std::vector<Line> lines;
    size_t start = 0;
    while (start < text.size()) {
        // end is the word end the search goes on from, and good is the last word end that still
        // fitted. Both start at the beginning of the line, so good > start means that at least one
        // word is in.
        size_t end = start, good = start;
        while (end <= text.size()) {
            const size_t next = text.find(' ', end + 1) == std::string::npos ? text.size() : text.find(' ', end + 1);
            vlTextExtent x = {};
            // Measures the whole run from the line's start again for each added word instead of
            // summing word widths. That repeats work, but the callers do it before their timed
            // loops.
            MeasureText(font, text.data() + start, static_cast<int32_t>(next - start), 16, 0, &x);
            // The break needs a word already accepted. Without that test a first word wider than
            // the limit would give an empty line and the loop would not move past it.
            if (x.advance > kLineWidth && good > start) break;
            good = next;
            if (next >= text.size()) break;
            end = next;
        }
        lines.push_back({text.data() + start, static_cast<int32_t>(good - start)});
        // Steps over the space at the break, which therefore belongs to no line. After the last
        // word good equals the text size, so start becomes size + 1 and the loop ends.
        start = good + 1;
    }
    return lines;
}

// Argument 0: size; 1: anti-aliased; 2: 0 cache off, 1 bold, 2 cache on.
void BM_Render(benchmark::State &state) {
    const int32_t size = static_cast<int32_t>(state.range(0));
    const uint32_t aa = state.range(1) ? 16u : 0u;
    const int64_t mode = state.range(2);
    // The cache is on for mode 2 alone. Modes 0 and 1 pass 0, so they can be set against FreeType
    // rendering each glyph anew.
    vlFont *font = Font(size, mode == 2);
    const std::vector<Line> lines = Lines(font);
    const uint32_t flags = aa | (mode == 1 ? 2u : 0u);
    // The bitmap holds a single line, for example 1920 x 24 pixels at size 12. All lines are drawn
    // at its top left corner, over the ones before, and it is filled with white just once, before
    // the timing.
    vlBitMap *bitmap = AllocBitMap(kTargetWidth, size * 2);
    RectFillBitMap(bitmap, 0, 0, kTargetWidth, size * 2, 0xFFFFFF);
    vlGlyphTarget target = {bitmap, nullptr, nullptr};
    const vlClipBox clip = {0, 0, kTargetWidth, size * 2};
    for (auto _ : state) {
        for (const Line &l : lines) RenderGlyphs(font, &target, 0, 0, l.text, l.length, flags, 0, &clip, kColour);
        // Makes the compiler treat the drawn pixels as read, so the drawing cannot be dropped as
        // unused work.
        benchmark::ClobberMemory();
    }
    // Counts the whole paragraph, including the spaces lost at the line breaks. The FreeType cases
    // count the same number, so ratios between them are not affected.
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(Paragraph().size()));
    FreeBitMap(bitmap);
}

// Times measuring alone, over the same lines as the drawing cases and with the glyph cache on. The
// advances are summed and handed to DoNotOptimize so that the calls keep a visible result.
// BM_SBitMeasure is its counterpart.
void BM_Measure(benchmark::State &state) {
    const int32_t size = static_cast<int32_t>(state.range(0));
    vlFont *font = Font(size, 1);
    const std::vector<Line> lines = Lines(font);
    int64_t total = 0;
    for (auto _ : state) {
        for (const Line &l : lines) {
            vlTextExtent x = {};
            MeasureText(font, l.text, l.length, 16, 0, &x);
            total += x.advance;
        }
        benchmark::DoNotOptimize(total);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(Paragraph().size()));
}

// The reference: FreeType alone over the same built-in face at P - 1.
struct Reference {
    // Also serves as the mark that Ref has filled this slot: NULL means not yet.
    FT_Library library = nullptr;
    // Used for direct glyph loads and for all character lookups. The manager opens a separate face
    // through RequestFace. Glyph indices from this one are valid there too, because both come from
    // the same font data.
    FT_Face face = nullptr;
    FTC_Manager manager = nullptr;
    FTC_SBitCache sbits = nullptr;
    // The engine's own pixel size for the font. FreeType is set to one less, in Ref and in each
    // FTC_ImageTypeRec, and these places must agree or the cached and direct cases would draw
    // different sizes.
    int32_t pixelSize = 0;
    // The baseline of our font, not FreeType's ascender, so that the reference puts its glyphs on
    // the same rows.
    int32_t baseline = 0;
};

// The callback by which the cache manager opens a face, also called directly by Ref. The id is
// ignored because there is one face. FreeType does not copy the memory of a face opened this way,
// so the built-in data must stay in place as long as the face is used.
FT_Error RequestFace(FTC_FaceID, FT_Library library, FT_Pointer, FT_Face *face) {
    const vlBuiltinFace *vera = FindBuiltinFace("Bitstream Vera Sans");
    return FT_New_Memory_Face(library, vera->data, static_cast<FT_Long>(vera->size), 0, face);
}

// Fills one slot per size on its first use. Sizes other than 12 and 24 share the third slot, so 48
// is the one further size that may be passed: another would get the metrics of whichever came
// first.
Reference &Ref(int32_t size) {
    static Reference refs[3];
    Reference &r = refs[size == 12 ? 0 : size == 24 ? 1 : 2];
    if (r.library == nullptr) {
        vlFont *font = Font(size, 1);
        // The cast holds because the built-in sans font is a TrueType face, so its engineData is a
        // vlTrueTypeFace.
        r.pixelSize = static_cast<vlTrueTypeFace *>(font->engineData)->pixelSize;
        r.baseline = font->baseline;
        FT_Init_FreeType(&r.library);
        RequestFace(nullptr, r.library, nullptr, &r.face);
        // A height of 0 means the same as the width. The cache types below do it the other way
        // round, width 0 with the height given, for the same square size.
        FT_Set_Pixel_Sizes(r.face, static_cast<FT_UInt>(r.pixelSize - 1), 0);
        // Room for 4 faces, 8 sizes and 8 MiB of cached glyphs (8 << 20 bytes).
        FTC_Manager_New(r.library, 4, 8, 8u << 20, RequestFace, nullptr, &r.manager);
        FTC_SBitCache_New(r.manager, &r.sbits);
    }
    return r;
}

// Clips a glyph bitmap to the target and hands it to one of the engine's own kernels, so that the
// comparison is about making glyphs and not about copying them. x and y are the glyph's top left
// corner and may be negative.
void Blit(const uint8_t *buffer, int32_t pitch, int32_t width, int32_t rows, bool aa, int32_t x, int32_t y,
          vlBitMap *bitmap, uint32_t pixel) {
    int32_t sx = 0, sy = 0, w = width, h = rows;
    // The cut must be taken from x before x is reset. With x = -3 and a width of 10, sx becomes 3,
    // w becomes 7 and x becomes 0. The right edge is cut afterwards because it needs the new x and
    // w.
    if (x < 0) sx = -x, w += x, x = 0;
    if (y < 0) sy = -y, h += y, y = 0;
    if (x + w > bitmap->width) w = bitmap->width - x;
    if (y + h > bitmap->height) h = bitmap->height - y;
    // Leaves glyphs without pixels, such as the space, and those wholly outside the target. A
    // bitmap stored bottom-up has a negative pitch and is not drawn either.
    if (w <= 0 || h <= 0 || pitch <= 0) return;
    if (aa) {
        vlCoverageJob job = {};
        job.srcX = sx;
        job.srcY = sy;
        job.dstPixels = reinterpret_cast<uint32_t *>(bitmap->pixels);
        job.dstX = x;
        job.dstY = y;
        // The destination row length is in 32-bit pixels, while the coverage row length below
        // stays in bytes.
        job.dstPixelsPerRow = bitmap->bytesPerRow / 4;
        job.width = w;
        job.height = h;
        job.coverage = buffer;
        job.coverageBytesPerRow = pitch;
        job.pixelFormat = bitmap->pixelFormat;
        job.colourPixel = pixel;
        job.mode = VL_COVER_BLEND;
        BlendColorThroughCoverage(&job);
    } else {
        vlCopyJob job = {};
        job.src = buffer;
        job.dst = reinterpret_cast<uint32_t *>(bitmap->pixels);
        job.srcX = sx;
        job.srcY = sy;
        job.dstX = x;
        job.dstY = y;
        job.width = w;
        job.height = h;
        // Here the source is FreeType's monochrome bitmap, one bit per pixel, and pitch is its row
        // length in bytes.
        job.srcRowLength = pitch;
        job.dstRowLength = bitmap->bytesPerRow / 4;
        DrawTemplateRect(&job, pixel);
    }
}

// Argument 2: 0 FT_LOAD_RENDER, 1 the same emboldened, 2 FTC_SBitCache.
void BM_FreeTypeRender(benchmark::State &state) {
    const int32_t size = static_cast<int32_t>(state.range(0));
    const bool aa = state.range(1) != 0;
    const int64_t mode = state.range(2);
    Reference &r = Ref(size);
    const std::vector<Line> lines = Lines(Font(size, 1));
    vlBitMap *bitmap = AllocBitMap(kTargetWidth, size * 2);
    RectFillBitMap(bitmap, 0, 0, kTargetWidth, size * 2, 0xFFFFFF);
    const uint32_t pixel = ConvertColorToPixel(kColour, bitmap->pixelFormat);
    const FT_Int32 target = aa ? FT_LOAD_TARGET_NORMAL : FT_LOAD_TARGET_MONO;
    FTC_ImageTypeRec type = {};
    type.face_id = kFaceId;
    type.width = 0;
    type.height = static_cast<FT_UInt>(r.pixelSize - 1);
    type.flags = FT_LOAD_RENDER | FT_LOAD_NO_AUTOHINT | target;
    for (auto _ : state) {
        for (const Line &l : lines) {
            int32_t pen = 0;
            for (int32_t i = 0; i < l.length; i++) {
                // The lookup is inside the timed loop in all three modes. The cast to an unsigned
                // byte keeps a character above 127 from turning into a huge code by sign
                // extension.
                const FT_UInt index = FT_Get_Char_Index(r.face, static_cast<uint8_t>(l.text[i]));
                if (mode == 2) {
                    FTC_SBit sbit = nullptr;
                    if (FTC_SBitCache_Lookup(r.sbits, &type, index, &sbit, nullptr) != 0) continue;
                    // A glyph without pixels has no buffer but still moves the pen.
                    if (sbit->buffer != nullptr)
                        Blit(sbit->buffer, sbit->pitch, sbit->width, sbit->height, aa, pen + sbit->left,
                             r.baseline - sbit->top, bitmap, pixel);
                    pen += sbit->xadvance;
                    continue;
                }
                if (mode == 1) {
                    // Loaded without FT_LOAD_RENDER, because the emboldening has to change the
                    // outline before it becomes pixels. The rendering is then a call of its own.
                    if (FT_Load_Glyph(r.face, index, FT_LOAD_NO_AUTOHINT | target) != 0) continue;
                    FT_GlyphSlot_Embolden(r.face->glyph);
                    FT_Render_Glyph(r.face->glyph, aa ? FT_RENDER_MODE_NORMAL : FT_RENDER_MODE_MONO);
                } else if (FT_Load_Glyph(r.face, index, FT_LOAD_RENDER | FT_LOAD_NO_AUTOHINT | target) != 0) {
                    continue;
                }
                // The slot belongs to the face and the next load overwrites it, so the blit and
                // the advance must be taken from it before the loop goes on.
                const FT_GlyphSlot g = r.face->glyph;
                Blit(g->bitmap.buffer, g->bitmap.pitch, static_cast<int32_t>(g->bitmap.width),
                     static_cast<int32_t>(g->bitmap.rows), aa, pen + g->bitmap_left, r.baseline - g->bitmap_top, bitmap,
                     pixel);
                // The advance is in 1/64 pixel: 448 becomes 7. The cache's xadvance is in whole
                // pixels already.
                pen += static_cast<int32_t>(g->advance.x >> 6);
            }
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(Paragraph().size()));
    FreeBitMap(bitmap);
}

// Sums the advances of cached glyphs over the same lines as BM_Measure. The cache renders a glyph
// when it is first asked for, and later lookups find it as long as it stays in the cache.
void BM_SBitMeasure(benchmark::State &state) {
    const int32_t size = static_cast<int32_t>(state.range(0));
    Reference &r = Ref(size);
    const std::vector<Line> lines = Lines(Font(size, 1));
    FTC_ImageTypeRec type = {};
    type.face_id = kFaceId;
    type.height = static_cast<FT_UInt>(r.pixelSize - 1);
    // No target flag is given, which is the same as FT_LOAD_TARGET_NORMAL (its value is 0), so
    // these lookups share entries with the anti-aliased cases.
    type.flags = FT_LOAD_RENDER | FT_LOAD_NO_AUTOHINT;
    int64_t total = 0;
    for (auto _ : state) {
        for (const Line &l : lines) {
            for (int32_t i = 0; i < l.length; i++) {
                FTC_SBit sbit = nullptr;
                const FT_UInt index = FT_Get_Char_Index(r.face, static_cast<uint8_t>(l.text[i]));
                if (FTC_SBitCache_Lookup(r.sbits, &type, index, &sbit, nullptr) == 0) total += sbit->xadvance;
            }
        }
        benchmark::DoNotOptimize(total);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(Paragraph().size()));
}

// ---- TextOut into a brush ----------------------------------------------------

constexpr int32_t kWrap = 1000;
// Tall enough for every line of the plain path (the lines of 100 words are
// wider than the brush and cut at its right edge).
constexpr int32_t kBrushHeight = 16384;

// The machine with the text library, a display without a window and brush
// 1 (1920 x 200, white) selected as the output.
void SelectTextBrush(int32_t size) {
    // The machine, display and brush are made once and shared by all TextOut cases. The font
    // settings after this block are made on each call, because the size changes from case to case.
    static bool ready = [] {
        brushtest::Machine();
        InitRuntimeSupport();
        gQuietFlag = 1;  // no status lines among the results
        if (RegisterTextLibrary(brushtest::Machine()) != 0) return false;
        // The reference carries the id 90 that CreateDisplay is given below, which is how
        // FindDisplay gets at the new display. Making it current lets BM_TextOutReference reach
        // the brush through gCurrentDisplay.
        vlObjectRef ref{90, nullptr};
        vlDisplay *d = nullptr;
        if (brushtest::Error("CreateDisplay", {90, brushtest::Value::Fields({{"width", 640}, {"height", 480}})}) != 0 ||
            FindDisplay(&ref, &d) != 0)
            return false;
        MakeCurrentDisplay(brushtest::Machine(), d, 1);
        return brushtest::Error("CreateBrush", {1, kTargetWidth, kBrushHeight, 0xFFFFFF}) == 0 &&
               brushtest::Error("SelectBrush", {1}) == 0;
    }();
    (void)ready;
    brushtest::Error("SetFont", {":::default_sans", size});
    brushtest::Error("SetFontStyle", {16});
    brushtest::Error("SetFontColor", {static_cast<int32_t>(kColour)});
}

// The text of TextOut: the paragraph `times` times over; as lines of 100
// words for the plain path.
std::string OutputText(int32_t times, bool plain) {
    std::string text;
    for (int32_t t = 0; t < times; t++) {
        if (t > 0) text += plain ? '\n' : ' ';
        text += Paragraph();
    }
    if (plain) {
        // The count runs on across repeated paragraphs, and their joining line feeds are not
        // counted. One paragraph has 9999 spaces, so 99 become line feeds and give 100 lines.
        // Replacing them in place keeps the text as long as the wrapped variant's.
        int32_t words = 0;
        for (char &c : text)
            if (c == ' ' && ++words % 100 == 0) c = '\n';
    }
    return text;
}

// Argument 0: size; 1: 0 the picture path (wrapped), 1 the plain path; 2:
// how many times the paragraph.
void BM_TextOut(benchmark::State &state) {
    const int32_t size = static_cast<int32_t>(state.range(0));
    const bool plain = state.range(1) != 0;
    const int32_t times = static_cast<int32_t>(state.range(2));
    SelectTextBrush(size);
    const std::string text = OutputText(times, plain);
    std::vector<brushtest::Value> args = {0, 0, text};
    // With three arguments TextOut takes the plain path. The two added here, the second being the
    // wrap width, take it to the picture path.
    if (!plain) args.insert(args.end(), {-90000, kWrap});
    for (auto _ : state) {
        if (brushtest::Error("TextOut", args) != 0) state.SkipWithError("TextOut failed");
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}

// The lines of the text by FTC_SBitCache advances: greedy at the wrap
// width, or at the line feeds.
std::vector<Line> ReferenceLines(Reference &r, const FTC_ImageTypeRec &type, const std::string &text, bool plain) {
    std::vector<Line> lines;
    auto advance = [&](char c) {
        FTC_SBit sbit = nullptr;
        const FT_UInt index = FT_Get_Char_Index(r.face, static_cast<uint8_t>(c));
        // The lookup takes a pointer to a type that is not const, so it gets a copy.
        FTC_ImageTypeRec t = type;
        return FTC_SBitCache_Lookup(r.sbits, &t, index, &sbit, nullptr) == 0 ? sbit->xadvance : 0;
    };
    size_t start = 0;
    while (start < text.size()) {
        size_t end = start;
        // Plain lines run from one line feed to the next with no limit on their width.
        if (plain) {
            end = text.find('\n', start);
            if (end == std::string::npos) end = text.size();
        } else {
            int32_t pen = 0;
            size_t good = start;
            // One pass with a running pen, unlike Lines, which measures again from the start. At a
            // space, pen is the width of the text before it. The index may reach text.size(), and
            // the break there keeps the advance from being taken past the end.
            for (size_t i = start; i <= text.size(); i++) {
                if (i == text.size() || text[i] == ' ') {
                    // As in Lines, a first word wider than the wrap width is kept on a line of its
                    // own.
                    if (pen > kWrap && good > start) break;
                    good = i;
                    if (i == text.size()) break;
                }
                pen += advance(text[i]);
            }
            end = good;
        }
        lines.push_back({text.data() + start, static_cast<int32_t>(end - start)});
        start = end + 1;
    }
    return lines;
}

// Rebuilds the steps of a picture TextOut from cached FreeType glyphs: measure the lines, allocate
// a picture and its alpha channel, draw, and copy the result into the brush. All of that is timed,
// while the line breaks are found beforehand.
void BM_TextOutReference(benchmark::State &state) {
    const int32_t size = static_cast<int32_t>(state.range(0));
    const bool plain = state.range(1) != 0;
    const int32_t times = static_cast<int32_t>(state.range(2));
    SelectTextBrush(size);
    Reference &r = Ref(size);
    // Must come after SelectTextBrush, which sets the current font. Its line height spaces the
    // lines here as well.
    vlFont *font = GetCurrentFont();
    FTC_ImageTypeRec type = {};
    type.face_id = kFaceId;
    type.height = static_cast<FT_UInt>(r.pixelSize - 1);
    type.flags = FT_LOAD_RENDER | FT_LOAD_NO_AUTOHINT | FT_LOAD_TARGET_NORMAL;
    const std::string text = OutputText(times, plain);
    const std::vector<Line> lines = ReferenceLines(r, type, text, plain);
    vlDisplay *d = gCurrentDisplay;
    for (auto _ : state) {
        // Starts at 1 so that the picture has a width even if no glyph advances.
        int32_t width = 1;
        for (const Line &l : lines) {
            int32_t pen = 0;
            for (int32_t i = 0; i < l.length; i++) {
                FTC_SBit sbit = nullptr;
                if (FTC_SBitCache_Lookup(r.sbits, &type, FT_Get_Char_Index(r.face, static_cast<uint8_t>(l.text[i])),
                                         &sbit, nullptr) == 0)
                    pen += sbit->xadvance;
            }
            width = std::max(width, pen);
        }
        const int32_t height = static_cast<int32_t>(lines.size()) * font->height;
        vlBitMap *picture = AllocBitMap(width, height);
        vlAlphaChannel *alpha = AllocAlphaChannel(width, height, 1);
        RectFillBitMap(picture, 0, 0, width, height, 0);
        const uint32_t pixel = ConvertColorToPixel(kColour, picture->pixelFormat);
        for (size_t n = 0; n < lines.size(); n++) {
            const Line &l = lines[n];
            const int32_t top = static_cast<int32_t>(n) * font->height + r.baseline;
            int32_t pen = 0;
            for (int32_t i = 0; i < l.length; i++) {
                FTC_SBit sbit = nullptr;
                if (FTC_SBitCache_Lookup(r.sbits, &type, FT_Get_Char_Index(r.face, static_cast<uint8_t>(l.text[i])),
                                         &sbit, nullptr) != 0)
                    continue;
                if (sbit->buffer != nullptr) {
                    // The coverage into the picture's alpha channel, the
                    // colour through it into the picture.
                    Blit(sbit->buffer, sbit->pitch, sbit->width, sbit->height, true, pen + sbit->left, top - sbit->top,
                         picture, pixel);
                    const int32_t x = pen + sbit->left, y = top - sbit->top;
                    for (int32_t row = 0; row < sbit->height; row++) {
                        if (y + row < 0 || y + row >= height) continue;
                        for (int32_t col = 0; col < sbit->width; col++)
                            if (x + col >= 0 && x + col < width) {
                                uint8_t &a = AlphaDataOf(alpha)[static_cast<int64_t>(y + row) * AlphaRowOf(alpha) + x + col];
                                // Keeps the larger coverage where neighbouring glyph boxes
                                // overlap: 200 followed by 90 stays 200. Plain assignment would
                                // let the empty margin of one glyph erase the edge of the one
                                // before.
                                a = std::max(a, sbit->buffer[row * sbit->pitch + col]);
                            }
                    }
                }
                pen += sbit->xadvance;
            }
        }
        // Copies the picture through its alpha channel into the selected brush, so both must exist
        // until the call is done. They are released in each iteration, which makes allocation and
        // release part of the measured time.
        SafeBlt(brushtest::Machine(), picture, 0, 0, d->selectedPicture, 0, 0, width, height, width, height,
                kTargetWidth, kBrushHeight, SAFEBLT_CANVAS | SAFEBLT_REDRAW, nullptr, alpha, nullptr);
        FreeAlphaChannel(alpha);
        FreeBitMap(picture);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}

// ---- SpreadCoverage ----------------------------------------------------------

// Argument 0: the edge size e; 1: 1 the fast path, 0 its scalar reference;
// 2: 1 the picture holds the edge colour already (the edge is the first
// pass), 0 it holds another colour (a shadow came first). The coverage is
// an anti-aliased "O" of Vera Sans at 24 pixels.
void BM_SpreadCoverage(benchmark::State &state) {
    const int32_t e = static_cast<int32_t>(state.range(0));
    const bool fast = state.range(1) != 0, uniform = state.range(2) != 0;
    vlFont *font = Font(24, 1);
    vlTextExtent x = {};
    MeasureText(font, "O", 1, 16, 0, &x);
    // Two pixels wider than the advance, with the glyph drawn at x = 1 below, which leaves a
    // column at either side.
    vlAlphaChannel *cov = AllocAlphaChannel(x.advance + 2, font->height, 1);
    const vlGlyphTarget target = {nullptr, nullptr, cov};
    RenderGlyphs(font, &target, 1, 0, "O", 1, 16, 0, nullptr, -1);
    // The edge needs e pixels on all four sides, so an e of 8 makes the picture 16 pixels wider
    // and taller than the coverage.
    const int32_t w = cov->width + 2 * e, h = cov->height + 2 * e;
    vlBitMap *picture = AllocBitMap(w, h);
    vlAlphaChannel *alpha = AllocAlphaChannel(w, h, 1);
    for (auto _ : state) {
        // Spreading changes the picture, so it is filled again before each pass to keep the
        // uniform and other cases distinct. The fill is kept out of the time.
        state.PauseTiming();
        RectFillBitMap(picture, 0, 0, w, h, uniform ? kColour : 0x202020);
        state.ResumeTiming();
        if (fast) SpreadCoverage(cov, picture, alpha, e, e, e, kColour);
        else SpreadCoverageScalar(cov, picture, alpha, e, e, e, kColour);
        benchmark::ClobberMemory();
    }
    FreeAlphaChannel(cov);
    FreeAlphaChannel(alpha);
    FreeBitMap(picture);
}

// Two edge sizes, both implementations and both picture states: 8 cases.
void SpreadArgs(benchmark::internal::Benchmark *b) {
    for (int64_t e : {8, 64})
        for (int64_t fast : {1, 0})
            for (int64_t uniform : {1, 0}) b->Args({e, fast, uniform});
    b->Unit(benchmark::kMicrosecond);
}

// Three sizes on both paths with one paragraph, then size 12 with ten: 8 cases. Ten paragraphs
// with their nine joints make 604 429 characters.
void TextOutArgs(benchmark::internal::Benchmark *b) {
    for (int64_t size : {12, 24, 48})
        for (int64_t plain : {0, 1}) b->Args({size, plain, 1});
    b->Args({12, 0, 10});
    b->Args({12, 1, 10});
    b->Unit(benchmark::kMillisecond);
}

// Three sizes, two kinds of smoothing and three modes: 18 cases. BM_Render and BM_FreeTypeRender
// share the list, so equal arguments must keep matching meanings in both: 1 is bold and 2 is
// cached.
void RenderArgs(benchmark::internal::Benchmark *b) {
    for (int64_t size : {12, 24, 48})
        for (int64_t aa : {1, 0})
            for (int64_t mode : {0, 1, 2}) b->Args({size, aa, mode});
    b->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_Render)->Apply(RenderArgs);
BENCHMARK(BM_FreeTypeRender)->Apply(RenderArgs);
BENCHMARK(BM_Measure)->Arg(12)->Arg(24)->Arg(48)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SBitMeasure)->Arg(12)->Arg(24)->Arg(48)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TextOut)->Apply(TextOutArgs);
BENCHMARK(BM_TextOutReference)->Apply(TextOutArgs);
BENCHMARK(BM_SpreadCoverage)->Apply(SpreadArgs);

}  // namespace

// Filling the three references also starts the font engines, through Font, so that neither
// start-up falls into a measured case.
int main(int argc, char **argv) {
    // The references are set up before any of our fonts draws.
    for (int32_t size : {12, 24, 48}) Ref(size);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
