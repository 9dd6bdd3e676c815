// The command library "text": the text state commands (colour, style,
// margins, tab stops, cursor, encoding), measuring, kerning, the font
// commands (SetFont, OpenFont, UseFont, CloseFont, FreeGlyphCache), the
// font folders and the font listing, with its constants and its two
// object lists (text objects and fonts). Main thread only.
#pragma once

#include <cstdint>

#include "runtime/core/object_registry.h"

struct vlVmState;
struct vlFontObject;

// Text objects (type TEXTOBJECT, 8).
extern vlObjectHeader *gTextObjectList;

// Registers the library (the tenth of the player's libraries): the state
// defaults, the commands, the constants, the object lists and the font
// engines, whose built-in font becomes the current and the default font.
// 0, or the error of the engines' start.
int32_t RegisterTextLibrary(vlVmState *state);
// The shutdown's share: every text object, font object, cached font, font
// folder, then the engines.
void FreeTextLibrary(vlVmState *state);

// Fills the plug-in host's font table (slot 0: the font search) and its
// table of the built-in faces (Sans, Sans Mono, Serif and their sizes).
void InstallPluginFontTables();

// The font object of the reference: 0, ERR_FINDARRAY (a handle) or
// ERR_FINDFONT2 with the id.
int32_t FindFontObject(const vlObjectRef *ref, vlFontObject **out);
