/*
 * Turns queued events and the pointer position into jumps to script labels. The Cmd functions
 * maintain one linked list of records, each an area or a key name with an id; the two scans walk
 * it in creation order, and an enabled record that fits supplies a label name. If the script has
 * that label, the jump is set through gWaitEventJumpOffset. The list, the ALL switches, the last
 * event code and the remembered button-over record are globals shared by scans and commands.
 */
#include "libs/event/legacy_events.h"

#include <cstdio>
#include <cstring>

#include "libs/event/event_dispatch.h"
#include "libs/event/event_display.h"
#include "libs/event/event_message.h"
#include "libs/event/event_queue.h"
#include "libs/event/key_names.h"
#include "platform/linux/event_pump.h"
#include "platform/linux/memory.h"
#include "platform/linux/wakeup.h"
#include "runtime/core/arg_accessors.h"
#include "base/latin1.h"
#include "runtime/vm/vm_aux.h"
#include "runtime/vm/vm_call.h"
#include "runtime/vm/vm_execute.h"

vlLegacyEvent *gLegacyEventList = nullptr;
int32_t gOnButtonClickAll = 0;
int32_t gOnButtonRightClickAll = 0;
int32_t gOnButtonOverAll = 0;
int32_t gOnKeyDownAll = 0;
int32_t gLegacyEventCode = 0;
int32_t gLegacyKeyCode = 0;
vlLegacyEvent *gLegacyOverEvent = nullptr;

namespace {

constexpr size_t kLabelSize = 48;

// Both edges count: an area from 10 to 20 holds x = 10 and x = 20, so two areas sharing an edge
// both match there and list order decides. An area whose left exceeds its right holds no point.
bool Inside(const vlLegacyEvent *e, int32_t x, int32_t y) {
    return x >= e->left && x <= e->right && y >= e->top && y <= e->bottom;
}

// The label of a record: the ALL label when its switch is on (the record's
// id then becomes the event code), else the kind's label and the id.
void LabelOf(const vlLegacyEvent *e, const char *prefix, int32_t allSwitch, char *label) {
    if (allSwitch) {
        std::snprintf(label, kLabelSize, "%sALL", prefix);
        gLegacyEventCode = e->id;
    } else {
        // The longest result fits: 18 characters of ONBUTTONRIGHTCLICK, up to 11 for a negative id
        // and the terminator take 30 of the 48 bytes.
        std::snprintf(label, kLabelSize, "%s%d", prefix, e->id);
    }
}

// Jumps to the label when the script has it.
bool JumpTo(vlVmState *state, const char *label) {
    const int32_t position = FindLabel(state, label);
    if (position < 0) return false;
    // The offset is relative: a label at 120 with the current index at 100 gives 20, and a label
    // further back gives a negative offset.
    gWaitEventJumpOffset = position - gCurrentPcIndex;
    return true;
}

void FreeRecord(vlLegacyEvent *e) {
    // CmdWhileMouseOn reads this pointer on each round, so it must not outlive the record; once
    // cleared, it ends that loop.
    if (gLegacyOverEvent == e) gLegacyOverEvent = nullptr;
    FreeMemory(e->keyName);
    FreeMemory(e);
}

// Unlinks and frees the first record of that kind and id; nothing when none.
void RemoveFirst(int32_t kind, int32_t id) {
    // Walking the links rather than the records lets the head be unlinked like any other record.
    // Ids need not be unique; of several records with the same kind and id the oldest goes.
    for (vlLegacyEvent **link = &gLegacyEventList; *link != nullptr; link = &(*link)->next) {
        vlLegacyEvent *e = *link;
        if (e->kind == kind && e->id == id) {
            *link = e->next;
            FreeRecord(e);
            return;
        }
    }
}

vlLegacyEvent *FindFirst(int32_t kind, int32_t id) {
    for (vlLegacyEvent *e = gLegacyEventList; e != nullptr; e = e->next)
        if (e->kind == kind && e->id == id) return e;
    return nullptr;
}

char *CopyName(const char *name) {
    const size_t length = std::strlen(name);
    char *copy = static_cast<char *>(AllocMemory(static_cast<int32_t>(length + 1), 0));
    if (copy != nullptr) std::memcpy(copy, name, length + 1);
    return copy;
}

// A new enabled record (with a copy of keyName when given); NULL when the
// record or the copy cannot be allocated.
vlLegacyEvent *NewRecord(int32_t kind, int32_t id, int32_t left, int32_t top, int32_t right, int32_t bottom,
                         const char *keyName) {
    // next is not set here, nor keyName when none is given, so Append and FreeRecord rely on the
    // block arriving zeroed.
    vlLegacyEvent *e = static_cast<vlLegacyEvent *>(AllocMemory(sizeof(vlLegacyEvent), 1));
    if (e == nullptr) return nullptr;
    if (keyName != nullptr && (e->keyName = CopyName(keyName)) == nullptr) {
        FreeMemory(e);
        return nullptr;
    }
    e->kind = kind;
    e->id = id;
    e->left = left;
    e->top = top;
    e->right = right;
    e->bottom = bottom;
    e->enabled = 1;
    return e;
}

void Append(vlLegacyEvent *e) {
    vlLegacyEvent **link = &gLegacyEventList;
    while (*link != nullptr) link = &(*link)->next;
    *link = e;
}

// A button is one record of each of these kinds under a shared id; the create, remove and modify
// commands walk this array.
const int32_t kButtonKinds[3] = {LEGACY_OVER, LEGACY_CLICK, LEGACY_RIGHTCLICK};

// EnableEvent and DisableEvent.
int32_t SwitchEvent(vlVmState *state, int32_t on) {
    CheckArgCount(state, 2, 2);
    const int32_t type = GetArgInteger(state, 1);
    const int32_t id = GetArgInteger(state, 2);
    switch (type) {
    case LEGACY_CLOSEWINDOW: SetDisplayCloseHandlerFlag(EventCurrentDisplay(), on); break;
    case LEGACY_CLICKALL: gOnButtonClickAll = on; break;
    case LEGACY_RIGHTCLICKALL: gOnButtonRightClickAll = on; break;
    case LEGACY_OVERALL: gOnButtonOverAll = on; break;
    case LEGACY_KEYDOWNALL: gOnKeyDownAll = on; break;
    default: break;
    }
    // Reached for the switch codes too, but the commands create only kinds 1, 2, 3 and 5, so codes
    // 10 to 14 match none of their records. EnableEvent(2, 7) changes the oldest click record of
    // button 7 and leaves its over and right-click records as they were.
    vlLegacyEvent *e = FindFirst(type, id);
    if (e != nullptr) e->enabled = on;
    return 0;
}

}  // namespace

int32_t AddLegacyEvent(int32_t kind, int32_t id, int32_t left, int32_t top, int32_t right, int32_t bottom,
                       const char *keyName) {
    vlLegacyEvent *e = NewRecord(kind, id, left, top, right, bottom, keyName);
    if (e == nullptr) return ERR_MEM;
    Append(e);
    return 0;
}

int32_t ScanLegacyLabels(vlVmState *state) {
    vlDisplay *current = EventCurrentDisplay();
    for (int32_t n = 0; n < gEventQueueCount; n++) {
        vlEventInfo info;
        ReadQueuedEvent(state, n, &info, 0);
        if (info.display == nullptr) continue;
        const bool keyDown = info.type == EVT_KEY && info.down;
        char keyName[32] = "";
        // Reduces the key to the text compared with a record's key name: the row name from TAB to
        // PAUSE, otherwise the single character of its code. The buffer starts zeroed, so that
        // character is already terminated.
        if (keyDown) {
            const char *name = KeyNameOfCode(info.key, KEYROW_FIRST_KEY, KEYROW_LAST_KEY);
            if (name != nullptr) std::snprintf(keyName, sizeof keyName, "%s", name);
            else keyName[0] = static_cast<char>(info.key);
        }
        int32_t x = 0, y = 0;
        DisplayWindowToPicture(current, info.x, info.y, &x, &y);
        char label[kLabelSize] = "";
        for (vlLegacyEvent *e = gLegacyEventList; e != nullptr && label[0] == '\0'; e = e->next) {
            if (e->enabled != 1) continue;
            if (e->kind == LEGACY_CLICK && info.type == EVT_LEFTMOUSE && info.down && Inside(e, x, y)) {
                LabelOf(e, "ONBUTTONCLICK", gOnButtonClickAll, label);
            } else if (e->kind == LEGACY_RIGHTCLICK && info.type == EVT_RIGHTMOUSE && info.down && Inside(e, x, y)) {
                LabelOf(e, "ONBUTTONRIGHTCLICK", gOnButtonRightClickAll, label);
            } else if (e->kind == LEGACY_KEY && keyDown && e->keyName != nullptr &&
                       CompareNoCase(keyName, e->keyName) == 0) {
                LabelOf(e, "ONKEYDOWN", gOnKeyDownAll, label);
                gLegacyKeyCode = info.key;
            }
        }
        // The first fitting record ended the walk above, so one label at most is tried per queue
        // entry. When the script lacks it, the scan goes on with the next entry, not with the next
        // record.
        if (label[0] != '\0' && JumpTo(state, label)) return n;
    }
    return -1;
}

int32_t ScanLegacyOver(vlVmState *state) {
    int32_t x = 0, y = 0;
    DisplayPointer(EventCurrentDisplay(), &x, &y);
    for (vlLegacyEvent *e = gLegacyEventList; e != nullptr; e = e->next) {
        if (e->enabled == 0 || e->kind != LEGACY_OVER || !Inside(e, x, y)) continue;
        char label[kLabelSize];
        LabelOf(e, "ONBUTTONOVER", gOnButtonOverAll, label);
        // Remembered before the jump is tried, so the record is kept even when the script lacks
        // its label. Unlike the queue scan, this one then tries the next area under the pointer.
        gLegacyOverEvent = e;
        if (JumpTo(state, label)) return 1;
    }
    return 0;
}

void FreeLegacyEvents() {
    while (gLegacyEventList != nullptr) {
        vlLegacyEvent *e = gLegacyEventList;
        gLegacyEventList = e->next;
        FreeRecord(e);
    }
}

int32_t CmdCreateButton(vlVmState *state) {
    CheckArgCount(state, 5, 5);
    const int32_t id = GetArgInteger(state, 1);
    const int32_t left = GetArgInteger(state, 2);
    const int32_t top = GetArgInteger(state, 3);
    const int32_t right = GetArgInteger(state, 4);
    const int32_t bottom = GetArgInteger(state, 5);
    vlLegacyEvent *records[3] = {};
    // The three records are allocated before the first is listed, so a failure leaves the list
    // untouched. They carry no key name, so FreeMemory alone undoes them.
    for (int32_t i = 0; i < 3; i++) {
        records[i] = NewRecord(kButtonKinds[i], id, left, top, right, bottom, nullptr);
        if (records[i] == nullptr) {
            for (int32_t j = 0; j < i; j++) FreeMemory(records[j]);
            return ERR_MEM;
        }
    }
    for (vlLegacyEvent *e : records) Append(e);
    return 0;
}

int32_t CmdCreateKeyDown(vlVmState *state) {
    CheckArgCount(state, 2, 2);
    const int32_t id = GetArgInteger(state, 1);
    const char *name = GetArgString(state, 2, nullptr);
    return AddLegacyEvent(LEGACY_KEY, id, 0, 0, 0, 0, name);
}

int32_t CmdRemoveButton(vlVmState *state) {
    CheckArgCount(state, 1, 1);
    const int32_t id = GetArgInteger(state, 1);
    // Takes one record per kind, so of two buttons created with the same id the older goes and the
    // other stays listed.
    for (int32_t kind : kButtonKinds) RemoveFirst(kind, id);
    return 0;
}

int32_t CmdRemoveKeyDown(vlVmState *state) {
    CheckArgCount(state, 1, 1);
    RemoveFirst(LEGACY_KEY, GetArgInteger(state, 1));
    return 0;
}

int32_t CmdModifyButton(vlVmState *state) {
    CheckArgCount(state, 5, 5);
    const int32_t id = GetArgInteger(state, 1);
    const int32_t area[4] = {GetArgInteger(state, 2), GetArgInteger(state, 3), GetArgInteger(state, 4),
                             GetArgInteger(state, 5)};
    for (int32_t kind : kButtonKinds) {
        vlLegacyEvent *e = FindFirst(kind, id);
        if (e == nullptr) continue;
        e->left = area[0];
        e->top = area[1];
        e->right = area[2];
        e->bottom = area[3];
    }
    return 0;
}

int32_t CmdModifyKeyDown(vlVmState *state) {
    CheckArgCount(state, 2, 2);
    const int32_t id = GetArgInteger(state, 1);
    const char *name = GetArgString(state, 2, nullptr);
    vlLegacyEvent *e = FindFirst(LEGACY_KEY, id);
    if (e == nullptr) return 0;
    // Copied before the old name is freed, so ERR_MEM leaves the record with its former name.
    char *copy = CopyName(name);
    if (copy == nullptr) return ERR_MEM;
    FreeMemory(e->keyName);
    e->keyName = copy;
    return 0;
}

int32_t CmdEnableEvent(vlVmState *state) { return SwitchEvent(state, 1); }

int32_t CmdDisableEvent(vlVmState *state) { return SwitchEvent(state, 0); }

int32_t CmdClearEvents(vlVmState *state) {
    CheckArgCount(state, 0, 0);
    FreeLegacyEvents();
    return 0;
}

int32_t CmdBreakWhileMouseOn(vlVmState *state) {
    CheckArgCount(state, 0, 0);
    gLegacyOverEvent = nullptr;
    return 0;
}

int32_t CmdGetEventCode(vlVmState *state) {
    CheckArgCount(state, 0, 0);
    // LabelOf stores the id only while the matching ALL switch is on; after a numbered label this
    // is still the earlier value.
    VmPushNumber(state, gLegacyEventCode);
    return 1;
}

// Dispatches events while the pointer stays in the area that ScanLegacyOver remembered. The loop
// ends when that area is forgotten, the pointer leaves it, or a dispatch yields a message or a
// result to hand back.
int32_t CmdWhileMouseOn(vlVmState *state) {
    CheckArgCount(state, 0, 0);
    if (gLegacyOverEvent == nullptr) return 0;
    vlEventMessage message{};
    int32_t result = 0;
    for (;;) {
        // Read anew each round: FreeRecord and CmdBreakWhileMouseOn clear it, and a copy kept
        // across a dispatch could point at a freed record.
        const vlLegacyEvent *area = gLegacyOverEvent;
        if (area == nullptr || message.kind != MSG_NONE || result == VM_GOSUB_AGAIN) break;
        int32_t x = 0, y = 0;
        DisplayPointer(EventCurrentDisplay(), &x, &y);
        if (!Inside(area, x, y)) break;
        result = DispatchNextEvent(state, 1, &message);
        if (result > 0) return result;
        // The changed result is not returned at once: it skips the pump below, and the check at
        // the head of the loop then breaks and returns it.
        if (result == VM_GOSUB_NEXT) result = VM_GOSUB_AGAIN;
        if (message.kind == MSG_NONE) WaitForWakeup(state, 0);
        int32_t error = 0;
        if (result != VM_GOSUB_AGAIN && PumpXEventsHook(&error, state)) return 0;
    }
    return result;
}
