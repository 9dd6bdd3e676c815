// The command library "brush": brushes loaded, created, copied, changed,
// saved, displayed and freed, the output-target selection into brushes,
// their masks and alpha channels, and double buffering. Main thread only.
#pragma once

#include <cstdint>

#include "base/error_codes.h"

struct vlVmState;
struct vlObjectHeader;
struct vlClipboardData;

// Enters the command table, registers the library as "brush", enters its
// constants and registers gBrushList with the object registry: 0 or ERR_MEM.
int32_t RegisterBrushLibrary(vlVmState *state);

// The clipboard's brush services (the system library's hooks): a brush's
// pictures and size; a new brush of a clipboard image's pictures (taken
// over), its handle pushed. 0 or an error code.
int32_t GetBrushClipboardData(vlObjectHeader *brush, vlClipboardData *data);
int32_t PushClipboardBrush(vlVmState *state, vlClipboardData *data);
