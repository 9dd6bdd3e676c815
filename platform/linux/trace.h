// Diagnostic output by subsystem. A trace line carries its subsystem's tag
// and is written to standard error only when the environment variable
// VL_TRACE names the tag (a comma-separated list of tags, or "all"), e.g.
// VL_TRACE=x11 ValloriumPlayer applet.vla. Any thread.
#pragma once

// True when trace lines of `tag` are switched on. VL_TRACE is read once.
bool TraceEnabled(const char *tag);
// Writes "[tag] " and the formatted text and a line end when the tag is on.
// Never pass outside text as the format: use "%s".
void TracePrintf(const char *tag, const char *format, ...) __attribute__((format(printf, 2, 3)));
