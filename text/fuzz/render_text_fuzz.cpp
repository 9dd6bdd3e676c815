// Text layout and run rendering over fuzz texts: byte 0 picks the font
// (topaz or Vera) and the kind (TextOut or Print), byte 1 the style flags,
// byte 2 tags on or off, measure-only, the alignment and the encoding,
// byte 3 the wrap width; the rest is the text. Tab stops, margins and a
// word-break list come with the Print kind. With bit 3 of byte 0 the block
// goes through RenderText as a text object under a scale and rotation that
// byte 3 picks.
#include <vector>

#include "display/graphics/draw_tags.h"
#include "display/render/transform_matrix.h"
#include "platform/linux/memory.h"
#include "runtime/vm/vm_state.h"
#include "text/render_text.h"
#include "text/fuzz/text_fuzz_support.h"
#include "text/text_layout.h"
#include "text/text_picture.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 4 || size > 4096) return 0;
    FuzzEngines();
    static vlVmState *state = VmOpen();
    static vlFont *vera = [] {
        vlFont *f = nullptr;
        OpenFontCached(":::default_sans", 14, FONTENGINE_INBUILT, 1, 0, &f);
        return f;
    }();
    vlTextBlock block = {};
    block.style.flags = 1u | (data[1] & 0x7E);
    block.style.colour = (data[1] & 0x80) ? 0x80FFFFFFu : 0xFFFFFFu;
    block.style.shadowColour = 0x40000000u | data[3];
    block.style.edgeColour = 0x00FF00;
    block.style.shadowDistance = 1 + data[3] % 8;
    block.style.shadowDirection = data[3] % 9;
    block.style.edgeSize = 1 + data[0] % 4;
    block.style.font = (data[0] & 1) && vera != nullptr ? vera : gTopazFont;
    const bool antialias = (block.style.flags & TEXTSTYLE_ANTIALIAS) && block.style.font->canAntialias;
    if (!block.style.font->canAntialias) block.style.flags &= ~uint32_t{TEXTSTYLE_ANTIALIAS};
    std::vector<char> text(data + 4, data + size);
    block.text = text.data();
    block.textLength = static_cast<int32_t>(text.size());
    static const int32_t kAligns[3] = {TEXTALIGN_LEFT, TEXTALIGN_CENTER, TEXTALIGN_RIGHT};
    block.align = kAligns[(data[2] >> 2) % 3];
    block.encoding = (data[2] >> 4) & 1;
    vlLayoutOptions options = {};
    options.kind = (data[0] & 2) ? TEXTKIND_PRINT : TEXTKIND_TEXTOUT;
    options.noTags = data[2] & 1;
    options.wrapWidth = data[3] % 4 == 0 ? 0 : data[3];
    options.recordBreaks = 1;
    int32_t breaks[3] = {1, 3, 4};
    if (options.kind == TEXTKIND_PRINT) {
        block.leftMargin = 5;
        block.rightMargin = 5 + options.wrapWidth;
        block.tabCount = 3;
        block.tabStops[0] = 16;
        block.tabStops[1] = 40;
        block.tabStops[2] = 90;
        if (data[0] & 4) {
            block.wordBreaks = breaks;
            block.wordBreakCount = 3;
        }
    }
    if (data[0] & 8) {
        static const bool defaults = (SetDrawTagDefaults(), true);
        (void)defaults;
        vlDrawTransform transform = gDrawTransformDefault;
        const double scale = (1 + data[3] % 5) / 2.0;
        transform.rotate = (data[3] >> 3) % 4 * 30;
        BuildTransformMatrix(&transform, 0, 0, 1, 1, (data[3] & 0x40) ? -scale : scale, scale, transform.rotate);
        ClassifyTransform(&transform);
        int32_t *given = block.wordBreaks;
        vlTextPicture picture;
        if (RenderText(state, &block, TEXTKIND_OBJECT, options.noTags, &transform, nullptr, RENDERTEXT_RERENDER,
                       &picture) == 0)
            FreeTextPicture(&picture);
        if (block.wordBreaks != given) FreeMemory(block.wordBreaks);
        return 0;
    }
    vlTextLayout layout;
    if (LayoutText(state, &block, &options, &layout) != 0) return 0;
    vlTextPicture picture;
    if (RenderTextRuns(&block, options.kind == TEXTKIND_PRINT ? 3 : 0, options.wrapWidth, antialias, block.align,
                       (data[2] >> 1) & 1, &layout, &picture) == 0)
        FreeTextPicture(&picture);
    return 0;
}
