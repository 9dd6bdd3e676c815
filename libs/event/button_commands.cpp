/*
 * These script commands create, delete, switch and list the buttons of the current output target.
 * Those that change buttons fetch the address of the list head through TargetButtons and fail with
 * ERR_BGPICBUTTON when the target has no button list. A new record takes registry references to
 * its handler functions and optional user data, then goes to the head of the list. Deleting and
 * replacing go through ReleaseButton, which also corrects the dispatcher's pointers to the record.
 */
#include "libs/event/button_commands.h"

#include "base/run_globals.h"
#include "imaging/positions.h"
#include "libs/event/event_buttons.h"
#include "libs/event/event_display.h"
#include "platform/linux/log.h"
#include "platform/linux/memory.h"
#include "runtime/core/arg_accessors.h"
#include "runtime/core/errors.h"
#include "runtime/vm/vm_aux.h"
#include "runtime/vm/vm_error.h"

namespace {

// The output target's buttons, or ERR_BGPICBUTTON.
int32_t TargetButtons(vlBGPicButton ***list, int32_t *width = nullptr, int32_t *height = nullptr) {
    vlBGPic *picture = nullptr;
    // Picture and id are fetched only because the call fills all four outputs; callers here need
    // at most the size.
    int32_t id = 0, w = 0, h = 0;
    *list = OutputTargetButtons(&picture, &id, &w, &h);
    if (*list == nullptr) return ERR_BGPICBUTTON;
    if (width) *width = w;
    if (height) *height = h;
    return 0;
}

// Both number and handle must agree. An automatic button has number 0 and its own address as
// handle, so it is never mistaken for a numbered button 0, whose handle is null.
vlBGPicButton *FindButton(vlBGPicButton *list, const vlObjectRef &id) {
    for (vlBGPicButton *b = list; b != nullptr; b = b->next)
        if (b->id.id == id.id && b->id.handle == id.handle) return b;
    return nullptr;
}

// The button the command's first argument names: 0, or ERR_BGPICBUTTON,
// ERR_FINDARRAY (a handle) or ERR_FINDBUTTON (the number as the error's).
int32_t ButtonArg(vlVmState *state, vlBGPicButton ***list, vlBGPicButton **button) {
    CheckArgCount(state, 1, 1);
    int32_t e = TargetButtons(list);
    if (e != 0) return e;
    const vlObjectRef id = GetArgObjectRef(state, 1);
    *button = FindButton(**list, id);
    if (*button != nullptr) return 0;
    if (id.handle != nullptr) return ERR_FINDARRAY;
    SetErrorArgNumber(id.id);
    return ERR_FINDBUTTON;
}

// Clearing the pressed flags means that a button disabled while held down does not run its release
// handler once it is enabled again: FindButtonPressHandler reports a release only for a set flag.
int32_t SetButtonActive(vlVmState *state, int32_t active) {
    vlBGPicButton **list = nullptr, *button = nullptr;
    const int32_t e = ButtonArg(state, &list, &button);
    if (e != 0) return e;
    button->active = active;
    button->leftPressed = button->rightPressed = button->middlePressed = 0;
    return 0;
}

// Whether table[name] (name lower case) holds a handler: nil gives false,
// a function true; anything else raises ERR_FUNCEXPECTED.
bool HasButtonHandler(vlVmState *state, int32_t table, const char *name) {
    VmPushString(state, name);
    VmGetTable(state, table);
    const int32_t type = VmType(state, -1);
    // Pops the fetched value, so the stack is as before on every path that returns.
    VmSetTop(state, -2);
    if (type == VM_TNIL || type == VM_TNONE) return false;
    if (type != VM_TFUNCTION) {
        SetErrorArgNumber(table);
        RaiseError(state, ERR_FUNCEXPECTED);
    }
    return true;
}

// A registry reference to table[name]'s function, -1 for nil.
int32_t ButtonHandlerRef(vlVmState *state, int32_t table, const char *name) {
    VmPushString(state, name);
    VmGetTable(state, table);
    // Only the other path pops by hand; here VmRef takes the function off the stack.
    if (VmType(state, -1) == VM_TFUNCTION) return VmRef(state, VM_REGISTRY_INDEX);
    VmSetTop(state, -2);
    return -1;
}

}  // namespace

// Arguments are id, type, the shape, the handler table and optional user data. An area has x, y,
// width and height, which puts its table at 7; a layer has the layer and two flags, which puts it
// at 6. Returns 1 with the new id pushed when the id was nil, otherwise 0 or an error.
int32_t CmdMakeButton(vlVmState *state) {
    CheckArgCount(state, 6, 8);
    const int32_t argc = VmGetTop(state);
    int32_t idIsNil = 0;
    const int32_t number = GetArgNumberOrNil(state, 1, &idIsNil);
    const int32_t type = GetArgInteger(state, 2);
    vlBGPicButton **list = nullptr;
    int32_t targetWidth = 0, targetHeight = 0;
    int32_t e = TargetButtons(&list, &targetWidth, &targetHeight);
    if (e != 0) return e;
    // A button with the same number goes first.
    if (!idIsNil) {
        // Releasing the old button before the layer check below lets a numbered layer button be
        // made again on the same layer.
        if (vlBGPicButton *old = FindButton(*list, vlObjectRef{number, nullptr})) ReleaseButton(state, list, old);
        else SetErrorArgNumber(number);
    }
    int32_t left = 0, top = 0, right = 0, bottom = 0, table = 0;
    vlLayer *layer = nullptr;
    int32_t pixelExact = 0, alsoWhenHidden = 0;
    if (type == BUTTON_AREA) {
        CheckArgCount(state, 7, 8);
        const int32_t x = GetArgInteger(state, 3), y = GetArgInteger(state, 4);
        const int32_t width = GetArgInteger(state, 5), height = GetArgInteger(state, 6);
        if (width < 1 || height < 1) return ERR_WRONGUSAGE;
        left = ResolveX(x, width, targetWidth, 0);
        top = ResolveY(y, height, targetHeight, 0);
        // The edges are inclusive: left 10 and width 5 give right 14.
        right = left + width - 1;
        bottom = top + height - 1;
        table = 7;
    } else if (type == BUTTON_LAYER) {
        // Layer buttons follow a layer of the picture, one button a layer.
        CheckArgCount(state, 6, 7);
        layer = FindButtonLayer(state, 3);
        if (!layer) return ERR_LAYERRANGE;
        pixelExact = GetArgInteger(state, 4);
        alsoWhenHidden = GetArgInteger(state, 5);
        for (const vlBGPicButton *b = *list; b; b = b->next)
            if (b->type == BUTTON_LAYER && b->layer == layer) return ERR_WRONGUSAGE;
        table = 6;
    } else {
        return ERR_WRONGUSAGE;
    }
    CheckArgTable(state, table);
    // Every field is checked before any reference is taken, so that a
    // failing MakeButton leaves nothing behind.
    int32_t given = 0;
    // A field that is neither nil nor a function raises an error here, while nothing has been
    // allocated yet.
    for (const char *name : kButtonHandlerNames) given += HasButtonHandler(state, table, name) ? 1 : 0;
    if (given == 0) return ERR_WRONGUSAGE;
    vlBGPicButton *button = static_cast<vlBGPicButton *>(AllocMemory(sizeof(vlBGPicButton), 1));
    if (button == nullptr) return ERR_MEM;
    // The record's own address serves as the automatic id, unique for as long as the button
    // exists.
    button->id = idIsNil ? vlObjectRef{0, button} : vlObjectRef{number, nullptr};
    button->type = type;
    button->left = left;
    button->top = top;
    button->right = right;
    button->bottom = bottom;
    button->active = 1;
    button->layer = layer;
    button->pixelExact = pixelExact;
    button->alsoWhenHidden = alsoWhenHidden;
    for (int32_t i = 0; i < BH_COUNT; i++) button->handlers[i] = ButtonHandlerRef(state, table, kButtonHandlerNames[i]);
    button->userdata = -1;
    // User data is the argument right after the table: an area button with 8 arguments has its
    // table at 7 and user data at 8.
    if (argc == table + 1) {
        VmPushCopy(state, table + 1);
        button->userdata = VmRef(state, VM_REGISTRY_INDEX);
    }
    // Newest first matters where buttons overlap: the press search stops at the first button that
    // takes the event.
    button->next = *list;
    *list = button;
    if (!idIsNil) return 0;
    // The script gets back the same pointer that FindButton later compares as the handle.
    VmPushLightUserdata(state, button);
    return 1;
}

int32_t CmdDeleteButton(vlVmState *state) {
    vlBGPicButton **list = nullptr, *button = nullptr;
    const int32_t e = ButtonArg(state, &list, &button);
    if (e != 0) return e;
    ReleaseButton(state, list, button);
    return 0;
}

int32_t CmdEnableButton(vlVmState *state) { return SetButtonActive(state, 1); }
int32_t CmdDisableButton(vlVmState *state) { return SetButtonActive(state, 0); }

int32_t CmdDumpButtons(vlVmState *state) {
    CheckArgCount(state, 0, 0);
    vlBGPic *picture = nullptr;
    int32_t id = 0, width = 0, height = 0;
    vlBGPicButton **list = OutputTargetButtons(&picture, &id, &width, &height);
    // Having no button list is not an error for this command, unlike the others.
    if (list == nullptr) return 0;
    int32_t count = 0;
    for (vlBGPicButton *b = *list; b != nullptr; b = b->next) count++;
    LogPrintf("BUTTON SYSTEM INFO - BGPIC: %d (%p)\nsizeof(vlBGPicButton): %d\nButtons: %d\n", id,
              static_cast<void *>(picture), static_cast<int32_t>(sizeof(vlBGPicButton)), count);
    // The printed number is the place in the list, 1 being the newest button, not the button's id.
    int32_t n = 1;
    for (vlBGPicButton *b = *list; b != nullptr; b = b->next, n++)
        LogPrintf("(%d) Type: %d - X1: %d - Y1: %d - X2: %d - Y2: %d\n", n, b->type, b->left, b->top, b->right,
                  b->bottom);
    return 0;
}
