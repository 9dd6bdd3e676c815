// Where the player's text output goes on this platform: start-up status
// lines, error reports without a requester, debug prints and diagnostics.
#pragma once

#include "base/error_codes.h"

// Writes the formatted text to standard output; adds no line end and does
// not flush. Returns the number of characters written (negative on an
// output error). Never pass outside text as the format: use "%s".
int LogPrintf(const char *format, ...) __attribute__((format(printf, 1, 2)));

// Brackets the start-up status output. Nothing to open on this platform:
// OpenStartupOutput returns 0 and CloseStartupOutput does nothing.
vlErrorCode OpenStartupOutput();
void CloseStartupOutput();
