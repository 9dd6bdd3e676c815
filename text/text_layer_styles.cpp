// SetLayerStyle's keys of TEXTOUT and PRINT layers: the text, its colour,
// style bits, encoding, margins, alignment, cursor, tab stops and font,
// read into a new record (a changed copy of the layer's block) that the
// layer engine draws the layer again from, in place.
#include <algorithm>
#include <string>
#include <vector>

#include "base/error_codes.h"
#include "display/display_list.h"
#include "display/display_record.h"
#include "display/graphics/draw_tags.h"
#include "display/layers/layer_engine.h"
#include "display/layers/layer_record.h"
#include "imaging/positions.h"
#include "platform/linux/memory.h"
#include "runtime/core/arg_accessors.h"
#include "runtime/vm/vm_api.h"
#include "runtime/vm/vm_aux.h"
#include "text/font_ops.h"
#include "text/glyph_blits.h"
#include "text/render_text.h"
#include "text/text_layers.h"
#include "text/text_objects.h"
#include "text/text_state.h"

namespace {

bool IsCoordinateConstant(int32_t v) {
    for (int32_t c : {VL_POS_CENTER, VL_POS_LEFT, VL_POS_RIGHT, VL_POS_TOP, VL_POS_BOTTOM, VL_POS_LEFTOUT,
                      VL_POS_RIGHTOUT, VL_POS_TOPOUT, VL_POS_BOTTOMOUT}) {
        const int64_t d = static_cast<int64_t>(v) - c;
        if (d >= -VL_POS_OFFSET_RANGE && d <= VL_POS_OFFSET_RANGE) return true;
    }
    return false;
}

// What the keys of one table change.
struct vlTextKeys {
    vlTextBlock block;       // the old block with the new values (its pointers still the old ones)
    bool any = false;        // a text key was there
    bool layoutKept = false; // only the colour changed: the line breaks stay valid
    bool textGiven = false;
    std::string text;
    bool fontGiven = false;
    std::string fontName;
    int32_t fontLinked = 0, fontSize = 0, fontEngine = 0, fontCache = 1;
    int32_t shadow = -1, edge = -1;  // 1 on, 0 off, -1 unchanged
    bool placeChanged = false;       // Print's cursor or left margin
};

int32_t ReadTabs(vlVmState *state, int32_t table, vlTextBlock *block) {
    VmPushString(state, "tabs");
    VmGetTable(state, table);
    const int32_t list = VmGetTop(state);
    if (VmType(state, list) != VM_TTABLE) {
        VmSetTop(state, list - 1);
        return ERR_NUMTABLEARG;
    }
    std::vector<int32_t> stops;
    for (int32_t i = 0;; i++) {
        VmRawGetIndex(state, list, i);
        if (VmType(state, -1) == VM_TNIL) {
            VmSetTop(state, list - 1);
            break;
        }
        if (i >= 31) {
            VmSetTop(state, list - 1);
            return ERR_INTERNAL;
        }
        stops.push_back(VmArgToInt32(CheckFieldNumber(state, VmGetTop(state), "tabs")));
        VmSetTop(state, -2);
    }
    std::sort(stops.begin(), stops.end());
    std::fill(std::begin(block->tabStops), std::end(block->tabStops), 0);
    std::copy(stops.begin(), stops.end(), block->tabStops);
    block->tabCount = static_cast<int32_t>(stops.size());
    return 0;
}

// Reads the keys of a layer of the kind (TEXTKIND_PRINT or _TEXTOUT) into
// `keys`, over the block `start` (nothing changes yet). 0, ERR_WRONGUSAGE,
// ERR_NOCOORDCST, ERR_INTERNAL, ERR_NUMTABLEARG or a raised field error.
int32_t ReadTextKeys(vlVmState *state, int32_t kind, const vlTextBlock *start, int32_t table, vlTextKeys *keys) {
    const bool print = kind == TEXTKIND_PRINT;
    vlTextBlock &b = keys->block;
    b = *start;
    int32_t found = 0, colourFound = 0, v = 0;
    VmPushString(state, "text");
    VmGetTable(state, table);
    if (VmType(state, -1) != VM_TNIL) {
        size_t length = 0;
        const char *text = CheckFieldString(state, VmGetTop(state), &length, "text");
        if (length > INT32_MAX - 1) {
            VmSetTop(state, -2);
            return ERR_MEM;
        }
        keys->text.assign(text, length);
        keys->textGiven = true;
        found = 1;
    }
    VmSetTop(state, -2);
    if (GetTableFieldInteger(state, table, "color", &v, &colourFound)) b.style.colour = static_cast<uint32_t>(v);
    if (GetTableFieldInteger(state, table, "fontstyle", &v, &found)) {
        const auto bits = static_cast<uint32_t>(v);
        if (bits & TEXTSTYLE_NORMAL) {
            b.style.flags = TEXTSTYLE_NORMAL;
            keys->shadow = keys->edge = 0;
        } else {
            if (bits & TEXTSTYLE_SHADOW) keys->shadow = 1;
            if (bits & TEXTSTYLE_EDGE) keys->edge = 1;
            b.style.flags |= bits & ~(TEXTSTYLE_SHADOW | TEXTSTYLE_EDGE);
        }
    }
    if (GetTableFieldInteger(state, table, "fontstyleclear", &v, &found)) {
        const auto bits = static_cast<uint32_t>(v);
        if (bits & TEXTSTYLE_SHADOW) keys->shadow = 0;
        if (bits & TEXTSTYLE_EDGE) keys->edge = 0;
        b.style.flags &= ~(bits & ~(TEXTSTYLE_SHADOW | TEXTSTYLE_EDGE));
    }
    if (GetTableFieldNumber(state, table, "encoding", &b.encoding, &found) && b.encoding != ENCODING_ISO8859_1 &&
        b.encoding != ENCODING_UTF8)
        return ERR_WRONGUSAGE;
    if (GetTableFieldNumber(state, table, "rightmargin", &b.rightMargin, &found) && b.rightMargin < 0)
        return ERR_WRONGUSAGE;
    if (!print) GetTableFieldNumber(state, table, "align", &b.align, &found);
    if (print) {
        int32_t placed = 0;
        if (GetTableFieldNumber(state, table, "leftmargin", &b.leftMargin, &placed) && b.leftMargin < 0)
            return ERR_WRONGUSAGE;
        int32_t cursor = 0;
        GetTableFieldNumber(state, table, "cursorx", &b.cursorX, &cursor);
        GetTableFieldNumber(state, table, "cursory", &b.cursorY, &cursor);
        if (cursor) {
            if (IsCoordinateConstant(b.cursorX) || IsCoordinateConstant(b.cursorY)) return ERR_NOCOORDCST;
            for (const char *k : {"x", "y", "translatex", "translatey"})
                if (HasTableField(state, table, k)) return ERR_WRONGUSAGE;
        }
        if (placed || cursor) {
            if (b.cursorX < b.leftMargin || b.cursorX > b.rightMargin) b.cursorX = b.leftMargin;
            keys->placeChanged = true;
            found = 1;
        }
        if (HasTableField(state, table, "tabs")) {
            const int32_t e = ReadTabs(state, table, &b);
            if (e != 0) return e;
            found = 1;
        }
    }
    int32_t fontFound = 0;
    char *name = nullptr;
    size_t nameLength = 0;
    if (GetTableFieldFileName(state, table, "font", 1, &keys->fontLinked, &name, &nameLength, &fontFound)) {
        keys->fontName.assign(name, nameLength);
        FreeMemory(name);
    }
    const vlFont *font = b.style.font != nullptr ? b.style.font : gTopazFont;
    keys->fontSize = font != nullptr ? font->requestedSize : 8;
    GetTableFieldNumber(state, table, "fontsize", &keys->fontSize, &fontFound);
    GetTableFieldNumber(state, table, "fontengine", &keys->fontEngine, &fontFound);
    GetTableFieldNumber(state, table, "fontcache", &keys->fontCache, &fontFound);
    if (fontFound) {
        if (keys->fontName.empty())
            keys->fontName = font != nullptr && font->requestedName[0] ? font->requestedName : ":::default_bitmap";
        keys->fontGiven = true;
        found = 1;
    }
    if (keys->shadow >= 0 || keys->edge >= 0) found = 1;
    keys->any = found || colourFound;
    keys->layoutKept = !found;
    return 0;
}


// The block the keys give: the font opened, the style clamped, the new
// text, and, unless only the colour changed, no line breaks or tab results
// (they are found again). 0 or OpenFontCached's error.
int32_t NextTextBlock(vlTextKeys *keys, vlTextBlock *next) {
    if (keys->fontGiven) {
        vlFont *font = nullptr;
        if (const int32_t e = OpenFontCached(keys->fontName.c_str(), keys->fontSize, keys->fontEngine,
                                             keys->fontCache, keys->fontLinked, &font))
            return e;
        keys->block.style.font = font;
    }
    ClampTextStyle(&keys->block.style);
    *next = keys->block;
    if (keys->textGiven) {
        next->text = keys->text.data();
        next->textLength = static_cast<int32_t>(keys->text.size());
    }
    if (!keys->layoutKept) {
        next->wordBreaks = next->tabResults = nullptr;
        next->wordBreakCount = next->tabResultCount = 0;
    }
    return 0;
}

// Where Print's text starts: the left margin plus the first line's
// offset, at the cursor's line. 0 or RenderScaledText's error.
int32_t PrintOrigin(vlVmState *state, vlTextBlock *block, int32_t *x, int32_t *y) {
    vlScaledText r;
    if (const int32_t e =
            RenderScaledText(state, block, TEXTKIND_PRINT, block->noTags, nullptr, RENDERTEXT_LAYERREDRAW, &r))
        return e;
    *x = ClampToInt32(static_cast<int64_t>(block->leftMargin) + r.pic.startX);
    FreeTextPicture(&r.pic);
    *y = block->cursorY;
    return 0;
}

// The record of a text layer of the kind drawing `next`, with the keys'
// shadow and edge switches; when the text origin moved from (fromX, fromY)
// the layer at `c` moves with it. 0 or ERR_MEM.
int32_t NewTextRecord(const vlTextBlock *next, int32_t kind, const vlTextKeys &keys, const vlLayerContent *c,
                      int32_t fromX, int32_t fromY, vlLayerPayload **out) {
    vlTextLayerPayload *p = NewTextLayerPayload(next, kind);
    if (p == nullptr) return ERR_MEM;
    p->shadowSwitch = keys.shadow;
    p->edgeSwitch = keys.edge;
    if (next->placedX != fromX || next->placedY != fromY) {
        p->payload.place = 1;
        p->payload.placeX = ClampToInt32(static_cast<int64_t>(c->x) - fromX + next->placedX);
        p->payload.placeY = ClampToInt32(static_cast<int64_t>(c->y) - fromY + next->placedY);
    }
    *out = &p->payload;
    return 0;
}

}  // namespace

int32_t RestyleTextLayer(vlVmState *state, const vlLayer *layer, int32_t table, vlLayerPayload **out) {
    *out = nullptr;
    const vlTextBlock *old = TextLayerBlock(layer);
    if (old == nullptr) return 0;
    const int32_t kind = layer->type == OBJ_PRINT ? TEXTKIND_PRINT : TEXTKIND_TEXTOUT;
    vlTextKeys keys;
    int32_t e = ReadTextKeys(state, kind, old, table, &keys);
    if (e != 0 || !keys.any) return e;
    vlTextBlock next;
    if ((e = NextTextBlock(&keys, &next)) != 0) return e;
    // Print's text follows its cursor: the origin moves as the place where
    // the text starts moves.
    int32_t placedX = old->placedX, placedY = old->placedY;
    if (kind == TEXTKIND_PRINT && keys.placeChanged && (e = PrintOrigin(state, &next, &placedX, &placedY)) != 0)
        return e;
    next.placedX = placedX;
    next.placedY = placedY;
    return NewTextRecord(&next, kind, keys, layer->current, old->placedX, old->placedY, out);
}

int32_t RetypeTextLayer(vlVmState *state, const vlLayer *layer, int32_t type, int32_t table, vlLayerPayload **out) {
    *out = nullptr;
    if (type != OBJ_TEXTOUT && type != OBJ_PRINT) return ERR_WRONGUSAGE;
    const int32_t kind = type == OBJ_PRINT ? TEXTKIND_PRINT : TEXTKIND_TEXTOUT;
    // A text layer keeps its text, style and encoding; any other layer
    // starts from the current text style and needs a text.
    const vlTextBlock *old = TextLayerBlock(layer);
    if (old == nullptr && !HasTableField(state, table, "text")) return ERR_MISSINGPARAMTR;
    vlTextBlock start{};
    if (old != nullptr) {
        start.style = old->style;
        start.text = old->text;
        start.textLength = old->textLength;
        start.encoding = old->encoding;
        start.noTags = old->noTags;
    } else {
        start.style = gTextState;
        start.encoding = kind == TEXTKIND_PRINT ? ENCODING_ISO8859_1 : gTextEncoding;
    }
    start.align = TEXTALIGN_LEFT;
    vlTextKeys keys;
    if (old == nullptr) {
        // The style's shadow and edge become the layer's, as when drawn.
        if (start.style.flags & TEXTSTYLE_SHADOW) keys.shadow = 1;
        if (start.style.flags & TEXTSTYLE_EDGE) keys.edge = 1;
        start.style.flags &= ~(TEXTSTYLE_SHADOW | TEXTSTYLE_EDGE);
    }
    const vlLayerContent *c = layer->current;
    if (kind == TEXTKIND_PRINT) {
        // Print's text starts at the display's cursor, within its margins
        // and tab stops.
        const vlDisplay *d = gCurrentDisplay;
        if (d == nullptr) return ERR_WRONGUSAGE;
        start.x = VL_POS_CENTER;
        start.cursorX = d->cursorX;
        start.cursorY = d->cursorY;
        start.leftMargin = d->marginLeft;
        start.rightMargin = d->marginRight;
        std::copy(std::begin(d->tabStops), std::end(d->tabStops), start.tabStops);
        start.tabCount = d->tabCount;
    } else {
        // TextOut's text starts at the layer's place, without word wrap.
        start.x = c->x;
        start.y = c->y;
    }
    int32_t e = ReadTextKeys(state, kind, &start, table, &keys);
    if (e != 0) return e;
    keys.layoutKept = false;
    vlTextBlock next;
    if ((e = NextTextBlock(&keys, &next)) != 0) return e;
    int32_t placedX = c->x, placedY = c->y;
    if (kind == TEXTKIND_PRINT && (e = PrintOrigin(state, &next, &placedX, &placedY)) != 0) return e;
    next.placedX = placedX;
    next.placedY = placedY;
    // As when drawn with layers on, the colour's transparency becomes the
    // layer's (a "transparency" key of the table wins).
    const int32_t transparency = old == nullptr ? static_cast<int32_t>(next.style.colour >> 24) : 0;
    if (transparency != 0) next.style.colour &= 0xFFFFFFu;
    if ((e = NewTextRecord(&next, kind, keys, c, c->x, c->y, out)) != 0) return e;
    if (transparency != 0 && !HasTableField(state, table, "transparency"))
        reinterpret_cast<vlTextLayerPayload *>(*out)->transparencySwitch = transparency;
    return 0;
}

void SetTextLayerStyleFields(vlVmState *state, const vlLayer *layer) {
    const vlTextBlock *b = TextLayerBlock(layer);
    if (b == nullptr) return;
    const vlFont *font = b->style.font != nullptr ? b->style.font : gTopazFont;
    SetFieldUnsigned(state, "color", b->style.colour);
    SetFieldUnsigned(state, "fontstyle", b->style.flags);
    SetFieldNumber(state, "align", b->align);
    SetFieldNumber(state, "leftmargin", b->leftMargin);
    SetFieldNumber(state, "rightmargin", b->rightMargin);
    SetFieldNumber(state, "fontsize", font != nullptr ? font->requestedSize : 0);
    SetFieldNumber(state, "encoding", b->encoding);
    SetFieldString(state, "text", b->text != nullptr ? b->text : "");
    SetFieldString(state, "font", font != nullptr ? font->requestedName : nullptr);
}
