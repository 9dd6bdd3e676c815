// Mouse pointer images (POINTER 36) and the commands that make, show,
// free and move them. Main thread only.
#pragma once

#include <cstdint>

#include "base/error_codes.h"

struct vlVmState;
struct vlDisplay;
struct vlObjectRef;
struct vlPointer;

// Kinds of pointers.
enum : int32_t { STDPTR_SYSTEM = 0, STDPTR_BUSY = 1, STDPTR_CUSTOM = 2 };

// 0 with the pointer (marked ones are not found); ERR_FINDARRAY for a
// handle, ERR_FINDPOINTER with the id as error number.
vlErrorCode FindPointer(const vlObjectRef *ref, vlPointer **out);
// The window shows the display's pointer: its image, a standard pointer,
// or the default one when it has none.
void ShowDisplayPointer(vlDisplay *display);
// Shutdown: every pointer, marked ones too.
void FreeAllPointers(vlVmState *state);

int32_t CmdMovePointer(vlVmState *state);
int32_t CmdSetPointer(vlVmState *state);
int32_t CmdCreatePointer(vlVmState *state);
int32_t CmdFreePointer(vlVmState *state);
