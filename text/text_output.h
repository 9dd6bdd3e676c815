// The text output commands: Print and NPrint at the display's text cursor,
// and TextOut at a position with alignment, word wrap, a word-break list
// and the standard draw tags; the reader of the text options shared with
// CreateTextObject. Main thread only.
#pragma once

#include <cstdint>

#include "text/text_layout.h"

struct vlVmState;

// The align, word-wrap width and encoding of a text command from argument
// `first` on, or from a table there when it is the last argument (with
// "align", "wordwrap", "encoding", "color" and, withWordWrapTable,
// "wordwraptable"), into the block. 0, ERR_WRONGUSAGE (a negative width,
// an unknown encoding), ERR_MEM or ERR_INTERNAL (a word-break list too long).
int32_t ReadTextOptions(vlVmState *state, int32_t first, int32_t withWordWrapTable, vlTextBlock *block);
// Frees TextOut's word-break table (at shutdown).
void FreeTextOutput();

int32_t CmdPrint(vlVmState *state);
int32_t CmdNPrint(vlVmState *state);
int32_t CmdTextOut(vlVmState *state);
