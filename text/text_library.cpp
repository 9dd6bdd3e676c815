/*
 * Implements the script commands for fonts, text style, tab stops, margins and the cursor, and
 * sets the text library up and tears it down. A command reads its arguments and then changes
 * either the global gTextState, which measuring reads, or the fields of the current display. It
 * returns 0, 1 for one pushed result, or an error code. Font objects are thin wrappers around a
 * vlFont: closing one leaves the font itself alone, so the text state can go on using it.
 * RegisterTextLibrary has to run before the commands, as it sets the defaults, the tables and the
 * first font; FreeTextLibrary undoes this in dependency order.
 */
#include "text/text_library.h"

#include <cstring>
#include <strings.h>

#include "base/error_codes.h"
#include "base/run_globals.h"
#include "display/display_hooks.h"
#include "display/display_record.h"
#include "imaging/draw_state.h"
#include "imaging/positions.h"
#include "libs/library_objects.h"
#include "libs/library_registration.h"
#include "platform/linux/memory.h"
#include "runtime/core/arg_accessors.h"
#include "runtime/core/errors.h"
#include "runtime/core/linked_files.h"
#include "runtime/core/object_data.h"
#include "runtime/core/runtime_tags.h"
#include "runtime/plugins/plugin_tables.h"
#include "runtime/vm/vm_aux.h"
#include "text/faces/builtin_faces.h"
#include "text/font_attributes.h"
#include "text/font_ops.h"
#include "text/font_scan.h"
#include "text/line_input.h"
#include "text/text_objects.h"
#include "text/text_output.h"
#include "text/text_state.h"

// Head of the list of text objects. It is registered below together with the font objects' list.
vlObjectHeader *gTextObjectList = nullptr;

namespace {

// The same number as the entries of vlTextBlock::tabStops and the limit in the layout's tab
// search; the three have to change together.
constexpr int32_t kTabStops = 32;

// The display whose text fields the cursor commands use.
int32_t CurrentTextDisplay(vlDisplay **out) {
    *out = CurrentDisplayForImaging();
    // The comma sets the error's argument first and then yields the code to return.
    if (*out == nullptr) return SetErrorArgNumber(0), ERR_FINDDISPLAY;
    return 0;
}

// An omitted argument means the default that SetDefaultEncoding sets. A value other than the two
// known encodings is refused, and *out then holds the refused value.
int32_t EncodingArgument(vlVmState *state, int32_t index, int32_t *out) {
    *out = GetArgIntegerOpt(state, index, gTextEncoding);
    return *out == ENCODING_ISO8859_1 || *out == ENCODING_UTF8 ? 0 : ERR_WRONGUSAGE;
}

// Frees the object's data and the wrapper but not object->font, which gTextState or another font
// object may still point to. The object must be off its list, or on its way off, when this is
// called.
void ReleaseFontObject(vlVmState *state, vlObjectHeader *object) {
    FreeObjectDataList(state, &object->objectData);
    FreeMemory(object);
}

int32_t CmdSetFont(vlVmState *state) {
    CheckArgCount(state, 2, 3);
    vlFont *font = nullptr;
    const int32_t e = ReadFontArguments(state, 1, &font);
    // The text state is untouched up to here, so a font that cannot be opened leaves the old font
    // and style in use.
    if (e != 0) return e;
    StatusDone();
    gTextState.font = font;
    // A new font starts without bold, shadow or other style flags; the colours and sizes in the
    // text state are kept.
    gTextState.flags = TEXTSTYLE_NORMAL;
    return 0;
}

int32_t CmdSetFontColor(vlVmState *state) {
    CheckArgCount(state, 1, 1);
    gTextState.colour = static_cast<uint32_t>(GetArgInteger(state, 1));
    return 0;
}

// The result is the height of one line in the current font and does not depend on the text, so
// newlines in the argument add nothing. Without a current font gTopazFont answers, and without
// that the height is 0.
int32_t CmdTextHeight(vlVmState *state) {
    CheckArgCount(state, 1, 1);
    GetArgString(state, 1, nullptr);
    vlFont *font = gTextState.font != nullptr ? gTextState.font : gTopazFont;
    VmPushNumber(state, font != nullptr ? font->height : 0);
    return 1;
}

// The text of argument 1 in the encoding of argument 2 measured in the
// text state (an empty text measures all 0 without the font).
int32_t MeasureArguments(vlVmState *state, vlTextExtent *extent) {
    CheckArgCount(state, 1, 2);
    size_t length = 0;
    const char *text = GetArgString(state, 1, &length);
    int32_t encoding = 0;
    // The result is either 0 or this same code, so the code is simply written out.
    if (EncodingArgument(state, 2, &encoding) != 0) return ERR_WRONGUSAGE;
    *extent = {};
    if (length == 0) return 0;
    // The measuring takes a 32-bit length, so a longer text is refused before the cast could cut
    // it.
    if (length > INT32_MAX) return ERR_MEM;
    return MeasureStyledText(text, static_cast<int32_t>(length), encoding, &gTextState, extent);
}

// The width is the pen's advance. It can differ from the box the drawn text covers, which
// TextExtent reports.
int32_t CmdTextWidth(vlVmState *state) {
    vlTextExtent extent;
    const int32_t e = MeasureArguments(state, &extent);
    if (e != 0) return e;
    VmPushNumber(state, extent.advance);
    return 1;
}

// Only the count is reset; the old positions stay in the array but are not read beyond it.
int32_t CmdResetTabs(vlVmState *state) {
    CheckArgCount(state, 0, 0);
    vlDisplay *d = nullptr;
    const int32_t e = CurrentTextDisplay(&d);
    if (e != 0) return e;
    d->tabCount = 0;
    return 0;
}

int32_t CmdAddTab(vlVmState *state) {
    CheckArgCount(state, 1, 0);
    vlDisplay *d = nullptr;
    const int32_t e = CurrentTextDisplay(&d);
    if (e != 0) return e;
    const int32_t count = VmGetTop(state);
    // The stops are added one by one, so an error at a later argument leaves the earlier ones in
    // place.
    for (int32_t i = 1; i <= count; i++) {
        const int32_t position = GetArgInteger(state, i);
        // Tested for each argument before the insert, which needs one free entry to shift into.
        if (d->tabCount >= kTabStops) return ERR_INTERNAL;
        if (position < 0) return ERR_NEGCOORDS;
        // Keeps the stops ascending, which the layout's tab search relies on. Adding 80 to 50 and
        // 100 gives index 1: the 100 moves to index 2 and 80 takes its place. An equal position
        // goes behind the one already there.
        int32_t at = 0;
        while (at < d->tabCount && d->tabStops[at] <= position) at++;
        std::memmove(&d->tabStops[at + 1], &d->tabStops[at], sizeof(int32_t) * static_cast<size_t>(d->tabCount - at));
        d->tabStops[at] = position;
        d->tabCount++;
    }
    return 0;
}

int32_t CmdLocate(vlVmState *state) {
    CheckArgCount(state, 2, 2);
    const int32_t x = GetArgInteger(state, 1);
    const int32_t y = GetArgInteger(state, 2);
    // The named positions are special numbers, not coordinates, and would otherwise be stored as a
    // cursor place.
    if (x == VL_POS_CENTER || x == VL_POS_LEFT || x == VL_POS_RIGHT || y == VL_POS_CENTER || y == VL_POS_TOP ||
        y == VL_POS_BOTTOM)
        return ERR_NOCOORDCST;
    vlDisplay *d = nullptr;
    const int32_t e = CurrentTextDisplay(&d);
    if (e != 0) return e;
    // An x outside the margins falls back to the left margin rather than to the nearer one: with
    // margins 20 to 300, both 10 and 400 become 20. Both margins themselves are allowed, and y is
    // taken as given.
    d->cursorX = x >= d->marginLeft && x <= d->marginRight ? x : d->marginLeft;
    d->cursorY = y;
    return 0;
}

int32_t CmdSetMargins(vlVmState *state) {
    CheckArgCount(state, 2, 2);
    int32_t left = GetArgInteger(state, 1);
    const int32_t right = GetArgInteger(state, 2);
    // Compares the values as given, before they are fitted to the output below.
    if (left >= right) return ERR_WRONGUSAGE;
    vlDisplay *d = nullptr;
    const int32_t e = CurrentTextDisplay(&d);
    if (e != 0) return e;
    if (left < 0) left = 0;
    const int32_t width = CurrentOutputExtent().width;
    d->marginLeft = left;
    // The right margin is the last usable column, so it is at most width - 1: on an output 640
    // wide, margins -5 and 900 become 0 and 639.
    d->marginRight = right < width ? right : width - 1;
    // The cursor goes to the top left, because its old x may lie outside the new margins.
    d->cursorX = left;
    d->cursorY = 0;
    return 0;
}

int32_t CmdSetFontStyle(vlVmState *state) {
    CheckArgCount(state, 1, 4);
    const int32_t arguments = VmGetTop(state);
    const uint32_t style = static_cast<uint32_t>(GetArgInteger(state, 1));
    // NORMAL wins over whatever is combined with it, and further arguments are ignored.
    if (style & TEXTSTYLE_NORMAL) {
        gTextState.flags = TEXTSTYLE_NORMAL;
        return 0;
    }
    // An exact comparison: the extra arguments belong to SHADOW or EDGE alone. A combination such
    // as SHADOW and BOLD still sets both flags, but gives an error when more arguments follow.
    if (style == TEXTSTYLE_SHADOW) {
        if (arguments >= 2) gTextState.shadowColour = static_cast<uint32_t>(GetArgInteger(state, 2));
        if (arguments >= 3) gTextState.shadowDistance = GetArgInteger(state, 3);
        if (arguments >= 4) gTextState.shadowDirection = static_cast<uint32_t>(GetArgInteger(state, 4));
    } else if (style == TEXTSTYLE_EDGE) {
        // With all four arguments neither colour nor size is taken.
        if (arguments == 2 || arguments == 3) gTextState.edgeColour = static_cast<uint32_t>(GetArgInteger(state, 2));
        if (arguments == 3) gTextState.edgeSize = GetArgInteger(state, 3);
    } else if (arguments > 1) {
        return ERR_TOOMANYARGS;
    }
    // Styles add up over several calls: BOLD and then ITALIC gives both. Only NORMAL or a new font
    // takes them away.
    gTextState.flags |= style;
    // The shadow and edge values above are stored as given, so the clamp has to follow them.
    ClampTextStyle(&gTextState);
    return 0;
}

int32_t CmdTextExtent(vlVmState *state) {
    vlTextExtent x;
    const int32_t e = MeasureArguments(state, &x);
    if (e != 0) return e;
    VmNewTable(state);
    // Each side of the box adds the extent's amount for that side to the matching bound. The width
    // field is the advance, the same value TextWidth returns.
    SetFieldNumber(state, "minx", x.left + x.minX);
    SetFieldNumber(state, "maxx", x.right + x.maxX);
    SetFieldNumber(state, "miny", x.top + x.minY);
    SetFieldNumber(state, "maxy", x.bottom + x.maxY);
    SetFieldNumber(state, "width", x.advance);
    SetFieldNumber(state, "height", x.height);
    return 1;
}

int32_t CmdOpenFont(vlVmState *state) {
    CheckArgCount(state, 3, 4);
    int32_t isNil = 0;
    const int32_t id = GetArgNumberOrNil(state, 1, &isNil);
    // The object of that id is replaced (and freed) whether or not the open works.
    if (!isNil) FreeObjectById(state, &gFontObjectList, OBJ_FONT, id, ReleaseFontObject);
    vlFont *font = nullptr;
    const int32_t e = ReadFontArguments(state, 2, &font);
    if (e != 0) return e;
    auto *object = static_cast<vlFontObject *>(
        NewLibraryObject(&gFontObjectList, sizeof(vlFontObject), OBJ_FONT, id, isNil));
    if (object == nullptr) {
        StatusFailed();
        return ERR_MEM;
    }
    object->font = font;
    StatusDone();
    // Passes on whether the id was nil, in which case the script has no number for the object and
    // needs a reference to it.
    return ReturnNewObject(state, object, isNil);
}

int32_t CmdCloseFont(vlVmState *state) {
    CheckArgCount(state, 1, 1);
    const vlObjectRef ref = GetArgObjectRef(state, 1);
    vlFontObject *object = nullptr;
    const int32_t e = FindFontObject(&ref, &object);
    if (e != 0) return e;
    // Unlinked first, since the list must not lead to freed memory. A font taken from the object
    // with UseFont stays current.
    UnlinkObject(&gFontObjectList, &object->header);
    ReleaseFontObject(state, &object->header);
    return 0;
}

int32_t CmdUseFont(vlVmState *state) {
    CheckArgCount(state, 1, 1);
    const vlObjectRef ref = GetArgObjectRef(state, 1);
    vlFontObject *object = nullptr;
    const int32_t e = FindFontObject(&ref, &object);
    if (e != 0) return e;
    // Copies the font pointer, not the object, so closing the object later does not change the
    // current font.
    gTextState.font = object->font;
    gTextState.flags = TEXTSTYLE_NORMAL;
    return 0;
}

int32_t CmdGetAvailableFonts(vlVmState *state) {
    CheckArgCount(state, 0, 0);
    // Drops an earlier scan so that the table shows the directories as they are now.
    FreeScannedFonts();
    ScanFontDirectories(1);
    VmNewTable(state);
    // The table's fixed stack position; a position counted from the top would change with each
    // push below.
    const int32_t list = VmGetTop(state);
    int32_t index = 0;
    for (const vlScannedFont *n = gScannedFontList; n != nullptr; n = n->next) {
        VmNewTable(state);
        SetFieldString(state, "name", n->fullName);
        SetFieldString(state, "family", n->family);
        SetFieldNumber(state, "bitmap", n->bitmap);
        SetFieldNumber(state, "weight", n->weight);
        SetFieldNumber(state, "slant", n->slant);
        // Key and inner table stay on the stack while the sizes are filled in, with indices from
        // 0, and are then stored together.
        VmPushString(state, "sizes");
        VmNewTable(state);
        for (int32_t i = 0; i < n->sizeCount; i++) {
            VmPushNumber(state, n->sizes[i]);
            VmRawSetIndex(state, -2, i);
        }
        VmSetTable(state, -3);
        VmRawSetIndex(state, list, index++);
    }
    // The list's strings are needed until the table is built, so it is freed only here.
    FreeScannedFonts();
    return 1;
}

int32_t CmdFreeGlyphCache(vlVmState *state) {
    CheckArgCount(state, 1, 2);
    const int32_t selector = GetArgInteger(state, 1);
    if (selector == 0) {
        // Selector 0 clears the glyphs of every cached font. The fonts stay in the list and
        // usable; only their glyph caches go.
        for (vlFontCacheEntry *e = gFontCacheList; e != nullptr; e = e->next) FreeFontGlyphCache(e->font);
        return 0;
    }
    const vlObjectRef ref = GetArgObjectRef(state, 2);
    vlFontObject *object = nullptr;
    const int32_t e = FindFontObject(&ref, &object);
    if (e != 0) return e;
    // The object's font is looked up in the cache list, so a font that is not in it is passed over
    // without an error.
    for (vlFontCacheEntry *c = gFontCacheList; c != nullptr; c = c->next) {
        if (c->font == object->font) FreeFontGlyphCache(c->font);
    }
    return 0;
}

// Takes effect for later calls that leave their encoding argument out.
int32_t CmdSetDefaultEncoding(vlVmState *state) {
    CheckArgCount(state, 1, 1);
    const int32_t encoding = GetArgInteger(state, 1);
    if (encoding != ENCODING_ISO8859_1 && encoding != ENCODING_UTF8) return ERR_WRONGUSAGE;
    gTextEncoding = encoding;
    return 0;
}

int32_t CmdAddFontPath(vlVmState *state) {
    CheckArgCount(state, 1, 1);
    const char *dir = GetArgString(state, 1, nullptr);
    // The quick test against the name as typed; the resolved name is compared again below.
    for (const vlFontPath *p = gFontPathList; p != nullptr; p = p->next) {
        if (strcasecmp(p->path, dir) == 0) return 0;
    }
    vlLock *lock = OpenLock(dir, 0);
    if (lock == nullptr) return SetErrorArgString(dir), ERR_LOCK2;
    auto *node = static_cast<vlFontPath *>(AllocMemory(sizeof(vlFontPath), 1));
    if (node == nullptr) {
        FreeLock(lock);
        return ERR_MEM;
    }
    const int32_t named = GetLockName(lock, node->text, sizeof node->text);
    // The lock serves only to check that the directory can be opened and to get its name, so it is
    // released before the result is looked at.
    FreeLock(lock);
    if (!named) {
        FreeMemory(node);
        return SetErrorArgString(dir), ERR_LOCK2;
    }
    // The path points into the node itself, so both are one allocation and are freed together.
    node->path = node->text;
    // Another spelling of a listed directory passes the first test but gets the same lock name
    // here, and is dropped without an error.
    for (const vlFontPath *p = gFontPathList; p != nullptr; p = p->next) {
        if (strcasecmp(p->path, node->path) == 0) {
            FreeMemory(node);
            return 0;
        }
    }
    // Added at the end, so the list keeps the order in which the paths were given.
    vlFontPath **tail = &gFontPathList;
    while (*tail != nullptr) tail = &(*tail)->next;
    *tail = node;
    // The scanned list was built without this directory and is now out of date.
    FreeScannedFonts();
    return 0;
}

int32_t CmdGetKerningPair(vlVmState *state) {
    CheckArgCount(state, 2, 3);
    size_t la = 0, lb = 0;
    const char *a = GetArgString(state, 1, &la);
    const char *b = GetArgString(state, 2, &lb);
    int32_t encoding = 0;
    if (EncodingArgument(state, 3, &encoding) != 0) return ERR_WRONGUSAGE;
    int32_t kerning = 0;
    // The two strings are joined in a fixed buffer of 256 bytes. If either is empty or they exceed
    // 255 bytes together, the kerning is 0 rather than an error. The buffer has no terminator; the
    // length goes with it.
    if (la > 0 && lb > 0 && la + lb <= 255) {
        char pair[256];
        std::memcpy(pair, a, la);
        std::memcpy(pair + la, b, lb);
        kerning = GetKerning(gTextState.font, pair, static_cast<int32_t>(la + lb), gTextState.flags, encoding);
    }
    VmPushNumber(state, kerning);
    return 1;
}

// The command table in its fixed order; the output, text-object and line
// input rows join at their places when they are built.
const vlVmCommand kTextCommands[] = {
    {"SetFont", CmdSetFont},
    {"SetFontColor", CmdSetFontColor},
    {"TextHeight", CmdTextHeight},
    {"TextWidth", CmdTextWidth},
    {"ResetTabs", CmdResetTabs},
    {"AddTab", CmdAddTab},
    {"Locate", CmdLocate},
    {"SetMargins", CmdSetMargins},
    {"SetFontStyle", CmdSetFontStyle},
    {"CreateTextObject", CmdCreateTextObject},
    {"FreeTextObject", CmdFreeTextObject},
    {"TextExtent", CmdTextExtent},
    {"CopyTextObject", CmdCopyTextObject},
    {"OpenFont", CmdOpenFont},
    {"CloseFont", CmdCloseFont},
    {"UseFont", CmdUseFont},
    {"GetAvailableFonts", CmdGetAvailableFonts},
    {"FreeGlyphCache", CmdFreeGlyphCache},
    {"SetDefaultEncoding", CmdSetDefaultEncoding},
    {"AddFontPath", CmdAddFontPath},
    {"GetKerningPair", CmdGetKerningPair},
    {"Print", CmdPrint},
    {"NPrint", CmdNPrint},
    {"TextOut", CmdTextOut},
    {"DisplayTextObject", CmdDisplayTextObject},
    {"ScaleTextObject", CmdScaleTextObject},
    {"RotateTextObject", CmdRotateTextObject},
    {"InKeyStr", CmdInKeyStr},
    {nullptr, nullptr},
};
// Counts the closing null row too, so the rows below have an entry for it and grow with the
// command table.
constexpr int32_t kTextCommandCount = sizeof kTextCommands / sizeof kTextCommands[0];
vlCommandEntry gTextLibraryRows[kTextCommandCount];

// A row with a string is a string constant and its number is unused; the others are numbers. The
// style values from NORMAL to EDGE are separate bits, so scripts can combine them. A row with a
// null name ends the table.
const vlLibraryConstant kTextConstants[] = {
    {"NORMAL", nullptr, 1},
    {"BOLD", nullptr, 2},
    {"ITALIC", nullptr, 4},
    {"UNDERLINED", nullptr, 8},
    {"ALL", nullptr, 0},
    {"ALPHANUMERICAL", nullptr, 1},
    {"NUMERICAL", nullptr, 3},
    {"ALPHABETICAL", nullptr, 2},
    {"HEXNUMERICAL", nullptr, 4},
    {"ANTIALIAS", nullptr, 16},
    {"SHADOW", nullptr, 32},
    {"EDGE", nullptr, 64},
    {"SHDWNORTH", nullptr, 0},
    {"SHDWNORTHEAST", nullptr, 1},
    {"SHDWEAST", nullptr, 2},
    {"SHDWSOUTHEAST", nullptr, 3},
    {"SHDWSOUTH", nullptr, 4},
    {"SHDWSOUTHWEST", nullptr, 5},
    {"SHDWWEST", nullptr, 6},
    {"SHDWNORTHWEST", nullptr, 7},
    {"BITMAP_DEFAULT", ":::default_bitmap", 0},
    {"TRUETYPE_DEFAULT", ":::default_truetype", 0},
    {"SANS", ":::default_sans", 0},
    {"SERIF", ":::default_serif", 0},
    {"MONOSPACE", ":::default_mono", 0},
    {"FONTWEIGHT_THIN", nullptr, 0},
    {"FONTWEIGHT_EXTRALIGHT", nullptr, 40},
    {"FONTWEIGHT_ULTRALIGHT", nullptr, 40},
    {"FONTWEIGHT_LIGHT", nullptr, 50},
    {"FONTWEIGHT_BOOK", nullptr, 75},
    {"FONTWEIGHT_NORMAL", nullptr, 80},
    {"FONTWEIGHT_REGULAR", nullptr, 80},
    {"FONTWEIGHT_MEDIUM", nullptr, 100},
    {"FONTWEIGHT_SEMIBOLD", nullptr, 180},
    {"FONTWEIGHT_DEMIBOLD", nullptr, 180},
    {"FONTWEIGHT_BOLD", nullptr, 200},
    {"FONTWEIGHT_EXTRABOLD", nullptr, 205},
    {"FONTWEIGHT_ULTRABOLD", nullptr, 205},
    {"FONTWEIGHT_HEAVY", nullptr, 210},
    {"FONTWEIGHT_BLACK", nullptr, 210},
    {"FONTWEIGHT_EXTRABLACK", nullptr, 215},
    {"FONTWEIGHT_ULTRABLACK", nullptr, 215},
    {"FONTSLANT_ROMAN", nullptr, 0},
    {"FONTSLANT_ITALIC", nullptr, 100},
    {"FONTSLANT_OBLIQUE", nullptr, 110},
    {"ENCODING_ISO8859_1", nullptr, 0},
    {"ENCODING_UTF8", nullptr, 1},
    {"FONTENGINE_NATIVE", nullptr, 0},
    {"FONTENGINE_INBUILT", nullptr, 4},
    {nullptr, nullptr, 0},
};

// The plug-in table's font search: by full name when no style word is
// given, else by family with the weight and slant the style words give;
// the flag keeps faces of collections out. The face offset of a ".dfont"
// face goes to *faceIndex.
const char *PluginFindFontFile(const char *family, const char *style1, const char *style2, int32_t flag,
                               int32_t *faceIndex) {
    if (family == nullptr) return nullptr;
    // -1 for both stands for a search by full name. Once a style word is given the search is by
    // family, starting from 80 and 0, the values of FONTWEIGHT_NORMAL and FONTSLANT_ROMAN, for
    // what the words leave open.
    int32_t weight = -1, slant = -1;
    if (style1 != nullptr || style2 != nullptr) {
        weight = 80;
        slant = 0;
        if (style1 != nullptr) StyleWeightSlant(style1, &weight, &slant);
        // Read after the first word and into the same variables, so the second word can override
        // the first.
        if (style2 != nullptr) StyleWeightSlant(style2, &weight, &slant);
    }
    int32_t offset = 0, length = 0, temporary = 0;
    const char *path = FindFontFile(family, weight, slant, flag, &offset, &length, &temporary);
    if (faceIndex != nullptr) *faceIndex = path != nullptr ? offset : 0;
    return path;
}

}  // namespace

void InstallPluginFontTables() {
    gPluginFontTable.FindFontFile = PluginFindFontFile;
    // The plug-ins' order: Sans, Sans Mono, Serif.
    const char *const kOrder[3] = {"Bitstream Vera Sans", "Bitstream Vera Sans Mono", "Bitstream Vera Serif"};
    // Plug-ins find a face by its index, so the order is part of the interface. The three names
    // must stay in the built-in faces, as each result is read at once.
    for (int32_t i = 0; i < 3; i++) {
        const vlBuiltinFace *face = FindBuiltinFace(kOrder[i]);
        gPluginBuiltinFontTable.faces[i] = face->data;
        gPluginBuiltinFontTable.sizes[i] = static_cast<vlPluginWord>(face->size);
    }
}

int32_t FindFontObject(const vlObjectRef *ref, vlFontObject **out) {
    // Id and handle must both match, so an object known by its handle is not found by a bare
    // number. The cast relies on the header being the first member of vlFontObject.
    for (vlObjectHeader *o = gFontObjectList; o != nullptr; o = o->next) {
        if (o->id == ref->id && o->handle == ref->handle) {
            *out = reinterpret_cast<vlFontObject *>(o);
            return 0;
        }
    }
    // A reference by handle has no number worth reporting, so only a numeric one puts its id into
    // the message.
    if (ref->handle != nullptr) return ERR_FINDARRAY;
    SetErrorArgNumber(ref->id);
    return ERR_FINDFONT2;
}

int32_t RegisterTextLibrary(vlVmState *state) {
    ResetTextStateDefaults(&gTextState);
    // No font exists until the engines are up. If a step below fails, the font stays null, which
    // TextHeight allows for.
    gTextState.font = nullptr;
    gTextEncoding = ENCODING_ISO8859_1;
    vlErrorCode e = RegisterLibraryCommands(state, "text", kTextCommands, gTextLibraryRows);
    if (e != 0) return e;
    RegisterLibraryConstants(state, kTextConstants);
    e = RegisterObjectList(&gTextObjectList);
    if (e == 0) e = RegisterObjectList(&gFontObjectList);
    if (e != 0) return e;
    vlFont *builtin = nullptr;
    e = InitFontEngines(&builtin);
    if (e == 0) {
        // Set only on success: the built-in font becomes both the current font and the default
        // one.
        gTextState.font = builtin;
        gDefaultFont = builtin;
    }
    return e;
}

// Text and font objects go first because they may refer to fonts, then the font cache, and the
// engines last. The current font is cleared so that the text state does not keep a pointer to a
// freed one.
void FreeTextLibrary(vlVmState *state) {
    FreeTextObjects(state);
    FreeTextOutput();
    FreeLibraryObjects(state, &gFontObjectList, ReleaseFontObject);
    FreeFontCache();
    FreeFontPaths();
    ShutdownFontEngines();
    gTextState.font = nullptr;
}
