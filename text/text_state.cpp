/*
 * Holds the global text state and turns a raw text measurement into the extent of styled text.
 * MeasureStyledText takes the advance and ink box from MeasureText and widens them for bold and
 * italic. It then fixes the styled width, and only after that adds edge and shadow, which go into
 * the overhangs and leave that width alone.
 */
#include "text/text_state.h"

#include <cstring>

#include "platform/linux/memory.h"
#include "text/font_ops.h"

vlTextState gTextState = {};
int32_t gTextEncoding = ENCODING_ISO8859_1;
vlFontPath *gFontPathList = nullptr;

void ResetTextStateDefaults(vlTextState *state) {
    // The font pointer is carried across the wipe, so a reset changes the look but not the font.
    vlFont *font = state->font;
    *state = {};
    state->flags = TEXTSTYLE_NORMAL;
    state->colour = 0xFFFFFF;
    state->shadowColour = 0;
    state->edgeColour = 0x93DD;
    state->shadowDistance = 4;
    state->shadowDirection = 3;
    state->edgeSize = 2;
    state->font = font;
}

void ClampTextStyle(vlTextState *state) {
    if (state->shadowDistance <= 0) state->shadowDistance = 1;
    if (state->shadowDistance > 64) state->shadowDistance = 64;
    if (state->edgeSize <= 0) state->edgeSize = 1;
    if (state->edgeSize > 64) state->edgeSize = 64;
    if (state->shadowDirection > 7) state->shadowDirection = 3;
}

vlTextState *GetTextState() {
    return &gTextState;
}

vlFont *GetCurrentFont() {
    return gTextState.font;
}

int32_t MeasureStyledText(const char *text, int32_t length, int32_t encoding, const vlTextState *style,
                          vlTextExtent *out) {
    *out = {};
    const int32_t e = MeasureText(style->font, text, length, style->flags, encoding, out);
    if (e != 0) return e;
    vlFont *font = style->font != nullptr ? style->font : gTopazFont;
    out->height = font != nullptr ? font->height : 0;
    const uint32_t flags = style->flags;
    if ((flags & TEXTSTYLE_BOLD) && !(flags & TEXTSTYLE_ANTIALIAS)) out->maxX += 1;
    if (flags & TEXTSTYLE_ITALIC) {
        const int32_t baseline = font != nullptr ? font->baseline : 0;
        // The slant pushes the top right and the bottom left: height 20 with baseline 15 adds 7 on
        // the right and 2 on the left.
        out->maxX += baseline / 2;
        out->minX -= (out->height - baseline) / 2;
    }
    out->styledWidth = out->maxX < out->advance ? out->advance : out->maxX + 1;
    if (flags & TEXTSTYLE_EDGE) {
        out->top = out->left = -style->edgeSize;
        out->bottom = out->right = style->edgeSize;
    }
    // Shadow adds to the overhangs the edge has set: edge 2 with distance 4 in direction 3 gives
    // right and bottom 6, top and left -2.
    if (flags & TEXTSTYLE_SHADOW) {
        const int32_t s = style->shadowDistance;
        switch (style->shadowDirection) {
            case 0: out->top -= s; break;
            case 1: out->right += s; out->top -= s; break;
            case 2: out->right += s; break;
            case 4: out->bottom += s; break;
            case 5: out->left -= s; out->bottom += s; break;
            case 6: out->left -= s; break;
            case 7: out->left -= s; out->top -= s; break;
            // Direction 3 and values above 7 end here, the same direction ClampTextStyle gives
            // them.
            default: out->right += s; out->bottom += s; break;
        }
    }
    return 0;
}

void FreeFontPaths() {
    while (gFontPathList != nullptr) {
        // The link is read before its node is freed.
        vlFontPath *next = gFontPathList->next;
        FreeMemory(gFontPathList);
        gFontPathList = next;
    }
}
