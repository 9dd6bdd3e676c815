/*
 * Turns script arguments into text drawing: joined strings go to PrintText at the text cursor, and
 * a positioned text goes to RenderText in a filled vlTextBlock. For TextOut, argument 4 is read
 * twice, by ParseDrawTags for the transform and tags and by ReadTextOptions for alignment, wrap
 * width, encoding and colour. The block borrows what it points to: the caller's string and one
 * shared buffer of word breaks. That buffer is allocated on first use, overwritten by the next
 * list and released by FreeTextOutput.
 */
#include "text/text_output.h"

#include <cstring>

#include "base/error_codes.h"
#include "display/display_list.h"
#include "display/display_record.h"
#include "display/graphics/draw_tags.h"
#include "display/render/draw_tags.h"
#include "display/render/transform_matrix.h"
#include "imaging/positions.h"
#include "libs/system/commands/system_debug.h"
#include "platform/linux/memory.h"
#include "runtime/core/arg_accessors.h"
#include "runtime/vm/vm_api.h"
#include "runtime/vm/vm_aux.h"
#include "text/render_text.h"
#include "text/text_library.h"

namespace {

// The word numbers of TextOut's "wordwraptable", kept to shutdown.
constexpr int32_t kWordWrapTableBytes = 131072;
int32_t *gWordWrapTable = nullptr;

// Reads "wordwraptable" of the table at the index into gWordWrapTable:
// 0, ERR_MEM, ERR_INTERNAL (32767 entries or more) or the field check's
// error (raised).
int32_t ReadWordWrapTable(vlVmState *state, int32_t table, vlTextBlock *block) {
    VmPushString(state, "wordwraptable");
    VmGetTable(state, table);
    if (VmType(state, -1) != VM_TTABLE) {
        VmSetTop(state, VmGetTop(state) - 1);
        return 0;
    }
    if (gWordWrapTable == nullptr) {
        gWordWrapTable = static_cast<int32_t *>(AllocMemory(kWordWrapTableBytes, 1));
        if (gWordWrapTable == nullptr) {
            VmSetTop(state, VmGetTop(state) - 1);
            return ERR_MEM;
        }
    }
    // An absolute index, because the values pushed in the loop change what -1 refers to.
    const int32_t list = VmGetTop(state);
    int32_t count = 0;
    for (;; count++) {
        // Entries count from 0, so a list with nil at index 0 gives a count of 0. The first nil
        // ends the list.
        VmRawGetIndex(state, list, count);
        if (VmType(state, -1) == VM_TNIL) {
            VmSetTop(state, VmGetTop(state) - 1);
            break;
        }
        // Index 32766 would be entry number 32767, so the longest list has 32766 entries and fits
        // the 131072 / 4 = 32768 places. Two values are popped, the entry and the list.
        if (count >= 32767 - 1) {
            VmSetTop(state, VmGetTop(state) - 2);
            return ERR_INTERNAL;
        }
        gWordWrapTable[count] = VmArgToInt32(CheckFieldNumber(state, VmGetTop(state), "wordwraptable"));
        VmSetTop(state, VmGetTop(state) - 1);
    }
    VmSetTop(state, VmGetTop(state) - 1);
    // An empty list still sets the pointer, with a count of 0; a missing list leaves both members
    // as the caller set them.
    block->wordBreaks = gWordWrapTable;
    block->wordBreakCount = count;
    return 0;
}

}  // namespace

int32_t ReadTextOptions(vlVmState *state, int32_t first, int32_t withWordWrapTable, vlTextBlock *block) {
    int32_t align = TEXTALIGN_LEFT, wrap = 0, encoding = gTextEncoding;
    // With first = 4, a call of x, y, text and a table has a top of 4 and takes this branch. A
    // table followed by further arguments is read as positional.
    if (VmGetTop(state) == first && VmType(state, first) == VM_TTABLE) {
        int32_t colour = 0, found = 0;
        GetTableFieldNumber(state, first, "align", &align, nullptr);
        GetTableFieldNumber(state, first, "wordwrap", &wrap, nullptr);
        GetTableFieldNumber(state, first, "encoding", &encoding, nullptr);
        GetTableFieldInteger(state, first, "color", &colour, &found);
        // The found flag tells a missing field from colour 0, so the caller's colour survives.
        // block->style must therefore be filled before this call.
        if (found) block->style.colour = static_cast<uint32_t>(colour);
        if (withWordWrapTable) {
            const int32_t e = ReadWordWrapTable(state, first, block);
            if (e != 0) return e;
        }
    } else {
        align = GetArgIntegerOpt(state, first, TEXTALIGN_LEFT);
        wrap = GetArgIntegerOpt(state, first + 1, 0);
        // The form with a word-break list has no positional encoding and keeps gTextEncoding,
        // which fits the five arguments of CmdTextOut: x, y, text, align and width.
        if (!withWordWrapTable) encoding = GetArgIntegerOpt(state, first + 2, gTextEncoding);
    }
    // On this error align, margin and encoding are still unset, but a colour or word-break list
    // from the table may already be in the block.
    if (wrap < 0 || (encoding != ENCODING_ISO8859_1 && encoding != ENCODING_UTF8)) return ERR_WRONGUSAGE;
    block->align = align;
    block->rightMargin = wrap;
    block->encoding = encoding;
    return 0;
}

void FreeTextOutput() {
    FreeMemory(gWordWrapTable);
    // Null makes the next ReadWordWrapTable allocate again instead of writing to freed memory.
    gWordWrapTable = nullptr;
}

namespace {

int32_t PrintArguments(vlVmState *state, const char *suffix) {
    CheckArgCount(state, 1, 0);
    // Taken before the joined string is pushed, so that VmSetTop below drops the string and keeps
    // the arguments. PrintText has to run before that, while the string is still on the stack.
    const int32_t count = VmGetTop(state);
    int32_t e = PushJoinedArgumentStrings(state, suffix);
    if (e != 0) return e;
    const size_t length = VmStringLength(state, -1);
    const char *text = VmToString(state, -1);
    if (length > INT32_MAX - 1) return ERR_MEM;
    e = PrintText(state, text, static_cast<int32_t>(length), 0);
    VmSetTop(state, count);
    return e;
}

}  // namespace

int32_t CmdPrint(vlVmState *state) { return PrintArguments(state, ""); }

int32_t CmdNPrint(vlVmState *state) { return PrintArguments(state, "\n"); }

int32_t CmdTextOut(vlVmState *state) {
    CheckArgCount(state, 3, 5);
    vlDrawTransform transform;
    vlDrawTags tags;
    const int32_t smooth = (gTextState.flags & TEXTSTYLE_ANTIALIAS) ? 1 : 0;
    int32_t e = ParseDrawTags(state, 4, 0, 0, 0, 0, smooth, &transform, &tags,
                              DRAWTAGS_DEFAULTS | DRAWTAGS_NOSIZE | DRAWTAGS_SMOOTHROTATE);
    if (e != 0) return e;
    if (gCurrentDisplay == nullptr || !gCurrentDisplay->layersOn) ClassifyTransform(&transform);
    vlTextBlock block = {};
    // Copied before ReadTextOptions, which may replace the colour; in the reverse order the
    // "color" field would be lost.
    block.style = gTextState;
    if ((e = ReadTextOptions(state, 4, 1, &block)) != 0) return e;
    block.x = GetArgInteger(state, 1);
    block.y = GetArgInteger(state, 2);
    size_t length = 0;
    const char *text = GetArgString(state, 3, &length);
    if (length > INT32_MAX - 1) return ERR_MEM;
    block.text = const_cast<char *>(text);
    block.textLength = static_cast<int32_t>(length);
    return RenderText(state, &block, TEXTKIND_TEXTOUT, 0, &transform, &tags, 0, nullptr);
}
