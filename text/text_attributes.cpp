// GetAttribute's answers of the text library: a text object's size and
// text, a text layer's text, and the attributes of a font (a font object's,
// the display's current one, a text object's or a text layer's).
#include "text/text_attributes.h"

#include "base/error_codes.h"
#include "display/graphics/get_attribute.h"
#include "display/layers/layer_record.h"
#include "runtime/vm/vm_api.h"
#include "text/font_attributes.h"
#include "text/font_ops.h"
#include "text/font_record.h"
#include "text/text_layers.h"
#include "text/text_library.h"
#include "text/text_objects.h"
#include "text/text_state.h"

namespace {

// A block whose style names no font falls back to gTopazFont, which may itself be null, so callers
// check the result.
const vlFont *FontOf(const vlTextBlock &block) { return block.style.font != nullptr ? block.style.font : gTopazFont; }

// A block's text and its font's attributes.
int32_t PushBlockAttribute(vlVmState *state, const vlTextBlock &block, int32_t attribute) {
    // Text is answered before the font is looked up, so a block with no usable font still gives
    // its text. A null text is pushed as an empty string of length 0.
    if (attribute == ATTRTEXT) {
        VmPushBytes(state, block.text != nullptr ? block.text : "", block.text != nullptr ? block.textLength : 0);
        return 1;
    }
    const vlFont *font = FontOf(block);
    if (font == nullptr) return ERR_DEFFONT;
    return PushFontAttribute(state, font, attribute);
}

}  // namespace

// `ref` is read only for OBJ_TEXTOBJECT and OBJ_FONT, and `layer` only for OBJ_LAYER, where it
// must not be null.
int32_t PushTextAttribute(vlVmState *state, int32_t type, const vlObjectRef *ref, const vlLayer *layer,
                          int32_t attribute) {
    switch (type) {
    case OBJ_TEXTOBJECT: {
        vlTextObject *t = nullptr;
        if (const int32_t e = FindTextObject(state, ref, &t, 0)) return e;
        // Width and height come from the object, not its block, so they are taken here before
        // PushBlockAttribute, which would pass them on as font attributes.
        if (attribute == ATTRWIDTH || attribute == ATTRHEIGHT) {
            VmPushNumber(state, attribute == ATTRWIDTH ? t->width : t->height);
            return 1;
        }
        return PushBlockAttribute(state, t->block, attribute);
    }
    case OBJ_FONT: {
        vlFontObject *f = nullptr;
        if (const int32_t e = FindFontObject(ref, &f)) return e;
        if (f->font == nullptr) return ERR_DEFFONT;
        return PushFontAttribute(state, f->font, attribute);
    }
    case OBJ_DISPLAY: return PushCurrentFontAttribute(state, attribute);
    case OBJ_LAYER: {
        // TextLayerBlock gives null for a TEXTKIND_OBJECT payload, so a layer showing a text
        // object must find its block through shownId; otherwise it would end in ERR_NOTXTLAYER.
        if (layer->type == OBJ_TEXTOBJECT) {
            vlTextObject *t = nullptr;
            if (const int32_t e = FindTextObject(state, &layer->shownId, &t, 2)) return e;
            return PushBlockAttribute(state, t->block, attribute);
        }
        const vlTextBlock *block = TextLayerBlock(layer);
        if (block == nullptr) return ERR_NOTXTLAYER;
        return PushBlockAttribute(state, *block, attribute);
    }
    default: return ERR_UNKNOWNATTR;
    }
}
