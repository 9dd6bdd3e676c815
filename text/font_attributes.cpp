// The font attributes of GetAttribute: those of an open font.
#include "text/font_attributes.h"

#include "display/graphics/get_attribute.h"
#include "runtime/core/errors.h"
#include "runtime/vm/vm_api.h"
#include "text/font_record.h"
#include "text/text_state.h"

// The 1 returned on success is the number of values pushed; an unknown attribute pushes nothing.
int32_t PushFontAttribute(vlVmState *state, const vlFont *font,
                          int32_t attribute) {
  switch (attribute) {
  case ATTRFONTASCENDER:
    VmPushNumber(state, font->baseline);
    return 1;
  case ATTRFONTDESCENDER:
    // The baseline counts rows from the top, so a font of height 8 with baseline 6 reports a
    // descender of 2.
    VmPushNumber(state, double(font->height) - font->baseline);
    return 1;
  case ATTRFONTNAME:
    VmPushString(state, font->name);
    return 1;
  case ATTRFONTSIZE:
    VmPushNumber(state, font->requestedSize);
    return 1;
  case ATTRFONTSCALABLE:
    VmPushNumber(state, font->scalable ? 1 : 0);
    return 1;
  case ATTRFONTAA:
    VmPushNumber(state, font->canAntialias ? 1 : 0);
    return 1;
  default:
    return ERR_UNKNOWNATTR;
  }
}

int32_t PushCurrentFontAttribute(vlVmState *state, int32_t attribute) {
  const vlFont *font =
      GetCurrentFont() != nullptr ? GetCurrentFont() : gTopazFont;
  // Both can be null: gTopazFont is set only once InitFontEngines has built it, and
  // ShutdownFontEngines clears it again.
  if (!font)
    return ERR_DEFFONT;
  return PushFontAttribute(state, font, attribute);
}
