// Option tables of the sample commands: frame counts and positions read in
// 64 bits, and the options of the sample-reading core.
#pragma once

#include <cstdint>

struct vlVmState;
struct vlSampleReadOptions;

// The number field `field` of the table at stack index `table`, truncated
// toward zero into 64 bits (beyond the range: its end). False, and nothing
// written, when the field is missing or nil; ERR_WRONGUSAGE in *error for
// a value that is not a number (NaN).
bool GetTableFieldFrames(vlVmState *state, int32_t table, const char *field, int64_t *out, int32_t *error);
// "loop", and "offset", "start" and "end" in frames, of the table at
// `table` (0: none); ERR_WRONGUSAGE for a NaN.
int32_t ReadSampleOptions(vlVmState *state, int32_t table, vlSampleReadOptions *o);
