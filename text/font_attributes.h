// The font attributes of GetAttribute.
#pragma once

#include <cstdint>

struct vlVmState;
struct vlFont;

// Pushes one attribute of the font (ATTRFONTASCENDER the baseline,
// ATTRFONTDESCENDER the height below it, ATTRFONTNAME its name,
// ATTRFONTSIZE the size it was asked for, ATTRFONTSCALABLE,
// ATTRFONTAA): 1, or ERR_UNKNOWNATTR for another attribute.
int32_t PushFontAttribute(vlVmState *state, const vlFont *font,
                          int32_t attribute);
// The same for the current font (the built-in one when none is set):
// ERR_DEFFONT when there is no font at all.
int32_t PushCurrentFontAttribute(vlVmState *state, int32_t attribute);
