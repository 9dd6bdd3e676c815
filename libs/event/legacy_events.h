// Legacy label events: areas and keys registered under a number
// (CreateButton, CreateKeyDown); when the dispatcher sees a matching click,
// right click, pointer entry or key press it makes the virtual machine jump
// to the script label ONBUTTONCLICK<n>, ONBUTTONRIGHTCLICK<n>,
// ONBUTTONOVER<n> or ONKEYDOWN<n> (or the ...ALL label that serves every
// number). Areas are in the current display's picture coordinates. Main
// thread only.
#pragma once

#include <cstdint>

struct vlVmState;

enum vlLegacyKind : int32_t {
    LEGACY_OVER = 1,        // ONBUTTONOVER
    LEGACY_CLICK = 2,       // ONBUTTONCLICK
    LEGACY_KEY = 3,         // ONKEYDOWN
    LEGACY_RIGHTCLICK = 5,  // ONBUTTONRIGHTCLICK
};

// Switch codes of EnableEvent and DisableEvent.
enum : int32_t {
    LEGACY_CLOSEWINDOW = 10,
    LEGACY_CLICKALL = 11,
    LEGACY_RIGHTCLICKALL = 12,
    LEGACY_OVERALL = 13,
    LEGACY_KEYDOWNALL = 14,
};

struct vlLegacyEvent {
    vlLegacyEvent *next;
    int32_t kind;                     // vlLegacyKind
    int32_t id;
    int32_t left, top, right, bottom; // inclusive; 0 for keys
    char *keyName;                    // keys only, owned
    int32_t enabled;
};

extern vlLegacyEvent *gLegacyEventList;  // in creation order
extern int32_t gOnButtonClickAll, gOnButtonRightClickAll, gOnButtonOverAll, gOnKeyDownAll;
extern int32_t gLegacyEventCode;         // GetEventCode
extern int32_t gLegacyKeyCode;           // the key of the last key label (WhileKeyDown)
extern vlLegacyEvent *gLegacyOverEvent;  // the last button-over match (WhileMouseOn)

// Appends an enabled record (a copy of keyName when given): 0, or ERR_MEM
// when the record or the name copy cannot be allocated (nothing is listed).
int32_t AddLegacyEvent(int32_t kind, int32_t id, int32_t left, int32_t top, int32_t right, int32_t bottom,
                       const char *keyName);

// Stage 10 of the dispatcher (queue mutex held): the index of the oldest
// queue entry that chose an existing label (the jump is set), else -1.
int32_t ScanLegacyLabels(vlVmState *state);
// Stage 12: 1 when the pointer is on a legacy button area whose label
// exists (the jump is set), else 0.
int32_t ScanLegacyOver(vlVmState *state);

// Frees every record with its key name (ClearEvents, shutdown); the
// remembered button-over record is forgotten.
void FreeLegacyEvents();

int32_t CmdCreateButton(vlVmState *state);
int32_t CmdCreateKeyDown(vlVmState *state);
int32_t CmdRemoveButton(vlVmState *state);
int32_t CmdRemoveKeyDown(vlVmState *state);
int32_t CmdModifyButton(vlVmState *state);
int32_t CmdModifyKeyDown(vlVmState *state);
int32_t CmdEnableEvent(vlVmState *state);
int32_t CmdDisableEvent(vlVmState *state);
int32_t CmdClearEvents(vlVmState *state);
int32_t CmdBreakWhileMouseOn(vlVmState *state);
int32_t CmdGetEventCode(vlVmState *state);
int32_t CmdWhileMouseOn(vlVmState *state);
