// The script commands. Each reads all its arguments through the host's
// argument readers first (a wrong type raises the player's error before
// anything changes), then tests its id, and pushes 0 or nil for an id that
// is not live, an unknown name or index rather than raising an error.
#include "plugins/kavro/kavro_commands.h"

#include <cstring>

#include "plugins/kavro/kavro_host.h"
#include "plugins/kavro/kavro_state.h"
#include "plugins/kavro/sv_array.h"
#include "plugins/kavro/tavlin_render.h"

namespace {

// Reads the host table at each call, so no command may run before InitPlugin has stored a host.
const vlVmApiTable *Vm()
{
    return gHost->vm;
}

// The 1 returned is the number of values pushed. Commands pass it on as their own result, so a
// command that pushes two values, like GetPinAt, has to return 2 itself.
int32_t PushNumber(vlVmState *state, double value)
{
    Vm()->VmPushNumber(state, value);
    return 1;
}

int32_t PushNil(vlVmState *state)
{
    Vm()->VmPushNil(state);
    return 1;
}

// The instance of the id argument (read first), or NULL when it is not live.
TavlinSlot *SlotArgument(vlVmState *state)
{
    // The pointer is good until LoadTavlin next grows gSlots, which may move the whole array, so
    // fetch it anew in each command and never keep it.
    return FindLiveSlot(Vm()->GetArgInteger(state, 1));
}

int32_t FreeTavlin(vlVmState *state)
{
    // The id itself is kept, not just the slot, because the stack of reusable slots needs the
    // index. Freeing id 3 pushes index 2, and the next successful load pops it and hands out id 3
    // again.
    const int32_t id = Vm()->GetArgInteger(state, 1);
    TavlinSlot *slot = FindLiveSlot(id);
    if (slot == nullptr)
        return PushNumber(state, 0);
    FreeInstance(&slot->instance, &kHostTextures);
    // From here FindLiveSlot refuses the id, so a second FreeTavlin of it pushes 0 and cannot free
    // the instance or stack the index twice.
    slot->free = 1;
    // Without room on the stack the slot stays unused; loads append new ones.
    SV_APPEND(gFreeIds, uint32_t(id - 1));
    return PushNumber(state, 1);
}

int32_t LoadTavlin(vlVmState *state)
{
    size_t length = 0;
    const char *name = Vm()->GetArgString(state, 1, &length);
    KavroLog("Loading %s\r\n", name);
    // The instance is built in a local slot and copied into the table only when complete, so a
    // failed load leaves every existing id as it was. The zeroing also gives the new slot free = 0
    // and the drawing position 0, 0.
    TavlinSlot prepared;
    memset(&prepared, 0, sizeof prepared);
    // A name with a zero byte inside would name another file.
    const bool loaded = strlen(name) == length && LoadInstance(&prepared.instance, name, &kHostTextures);
    // Both counts read as 0 while the arrays are still NULL, so the first load goes to the append
    // branch and gets id 1.
    const int32_t slots = SvCount(gSlots);
    const int32_t freeIds = SvCount(gFreeIds);
    int32_t id = 0;
    // The most recently freed index is reused first. With 5 slots and the stack holding 1 and 3,
    // the load takes index 3, returns id 4 and leaves 1 on the stack.
    if (loaded && freeIds > 0) {
        const uint32_t index = gFreeIds[freeIds - 1];
        id = int32_t(index) + 1;
        KavroLog("Assigning to kavro ID %d\r\n", id);
        // A plain struct copy hands what the instance owns to the table; prepared must not be
        // freed after it. It also overwrites the old free mark, which makes the id live again.
        gSlots[index] = prepared;
        SvSetCount(gFreeIds, freeIds - 1);
    } else if (loaded && slots < INT32_MAX && SV_GROW(gSlots)) {
        id = slots + 1;
        KavroLog("Assigning to kavro ID %d\r\n", id);
        // SV_GROW only makes room and keeps the count, so the element is written first and counted
        // afterwards.
        gSlots[slots] = prepared;
        SvSetCount(gSlots, slots + 1);
    } else {
        // Reached when the load failed and also when it succeeded but the table had no room; in
        // the second case this gives back a complete instance.
        FreeInstance(&prepared.instance, &kHostTextures);
        KavroLog("Failed loading %s\r\n", name);
    }
    KavroLog("Done\r\n");
    return PushNumber(state, id);
}

void ReleaseBrushLock()
{
    // May be called with no lock held: the host is asked to unlock only a nonzero handle, and the
    // handle and its info are zeroed together so that no stale pixel pointer remains.
    if (gBrushLock != 0)
        gHost->graphics->HostUnlockBrush(gBrushLock);
    gBrushLock = 0;
    memset(&gBrushLockInfo, 0, sizeof gBrushLockInfo);
}

// A lock the renderer can draw into: 32-bit pixels in one of the display
// formats, an alpha plane, rows at least as long as the brush is wide.
bool Drawable(const vlBrushLockInfo &info)
{
    // The limits on width, height and row lengths are what let RenderAnim cast these words to
    // int32_t without loss. The row tests allow padding: a brush 100 wide with 128 pixels per row
    // passes, one with 96 does not.
    const vlPluginWord format = info.pixelFormat;
    return info.pixels != nullptr && info.alpha != nullptr && info.bytesPerPixel == 4 &&
           (format == vlPluginWord(kFormatARGB32) || format == vlPluginWord(kFormatBGRA32) ||
            format == vlPluginWord(kFormatRGBA32)) &&
           info.width <= INT32_MAX && info.height <= INT32_MAX && info.pixelsPerRow >= info.width &&
           info.alphaBytesPerRow >= info.width && info.pixelsPerRow <= INT32_MAX &&
           info.alphaBytesPerRow <= INT32_MAX;
}

int32_t BeginBrush(vlVmState *state)
{
    vlPluginObjectRef brush = {0, nullptr};
    Vm()->HostGetArgObjectRef(state, 1, &brush);
    // The second argument is optional, and leaving it out means clear. It is read before the old
    // lock is released, so a wrong type leaves that lock in place.
    const int32_t clear = Vm()->VmGetTop(state) > 1 ? Vm()->GetArgInteger(state, 2) : 1;
    // One lock at most is held: a new BeginBrush ends the previous one, even when the new lock
    // then fails.
    ReleaseBrushLock();
    gBrushLock = gHost->graphics->HostLockBrush(&brush, 0, &gBrushLockInfo);
    // An unsuitable brush is unlocked at once, so a nonzero gBrushLock afterwards means that the
    // info has passed Drawable. RenderAnim relies on this and tests nothing but the handle.
    if (gBrushLock != 0 && !Drawable(gBrushLockInfo))
        ReleaseBrushLock();
    if (gBrushLock != 0 && clear != 0) {
        const vlBrushLockInfo &info = gBrushLockInfo;
        // Whole rows are cleared, padding included. Pixel rows are counted in pixels, hence the
        // factor 4, and alpha rows in bytes: 50 rows of 128 take 25600 bytes of pixels and 6400 of
        // alpha.
        memset(info.pixels, 0, size_t(info.height) * size_t(info.pixelsPerRow) * 4);
        memset(info.alpha, 0, size_t(info.height) * size_t(info.alphaBytesPerRow));
    }
    return PushNumber(state, gBrushLock != 0 ? 1 : 0);
}

// The blend goes to ChangeAnimByName as a float. Unlike ByName, the 1 pushed here says only that
// the id is live.
int32_t ChangeAnim(vlVmState *state)
{
    const int32_t id = Vm()->GetArgInteger(state, 1);
    const char *name = Vm()->GetArgString(state, 2, nullptr);
    const double blend = Vm()->GetArgNumber(state, 3);
    TavlinSlot *slot = FindLiveSlot(id);
    if (slot == nullptr)
        return PushNumber(state, 0);
    ChangeAnimByName(&slot->instance, name, float(blend));
    return PushNumber(state, 1);
}

int32_t EndBrush(vlVmState *state)
{
    // Noted before the release, which zeroes the handle; the script gets 1 only if there was a
    // lock to end.
    const bool locked = gBrushLock != 0;
    ReleaseBrushLock();
    return PushNumber(state, locked ? 1 : 0);
}

int32_t RenderAnim(vlVmState *state)
{
    TavlinSlot *slot = SlotArgument(state);
    if (slot == nullptr)
        return PushNumber(state, 0);
    // Without a lock nothing is drawn, yet a live id still pushes 1. The target is rebuilt from
    // the lock info on each call, so several animations can be drawn between one BeginBrush and
    // EndBrush.
    if (gBrushLock != 0) {
        const vlBrushLockInfo &info = gBrushLockInfo;
        RenderTarget target;
        target.pixels = static_cast<uint32_t *>(info.pixels);
        target.alpha = static_cast<uint8_t *>(info.alpha);
        target.width = int32_t(info.width);
        target.height = int32_t(info.height);
        target.pixelsPerRow = int64_t(info.pixelsPerRow);
        target.alphaPerRow = int64_t(info.alphaBytesPerRow);
        target.format = int32_t(info.pixelFormat);
        RenderInstance(&slot->instance, &target, slot->x, slot->y);
    }
    return PushNumber(state, 1);
}

// A command of an id and a name: 1 when the id is live and the operation
// took the name, else 0.
int32_t ByName(vlVmState *state, int (*operation)(TavlinInstance *inst, const char *name))
{
    const int32_t id = Vm()->GetArgInteger(state, 1);
    const char *name = Vm()->GetArgString(state, 2, nullptr);
    TavlinSlot *slot = FindLiveSlot(id);
    // The null test comes first and cuts the expression short, so the operation never sees a dead
    // slot.
    return PushNumber(state, slot != nullptr && operation(&slot->instance, name) ? 1 : 0);
}

int32_t SetAnim(vlVmState *state)
{
    return ByName(state, SetAnimByName);
}

int32_t SetPos(vlVmState *state)
{
    const int32_t id = Vm()->GetArgInteger(state, 1);
    const double x = Vm()->GetArgNumber(state, 2);
    const double y = Vm()->GetArgNumber(state, 3);
    TavlinSlot *slot = FindLiveSlot(id);
    if (slot == nullptr)
        return PushNumber(state, 0);
    // The position belongs to the slot, not the instance; it takes effect at the next RenderAnim,
    // which passes it to the renderer.
    slot->x = float(x);
    slot->y = float(y);
    return PushNumber(state, 1);
}

int32_t SetHotSpot(vlVmState *state)
{
    return ByName(state, SetHotSpotByName);
}

int32_t SetKey(vlVmState *state)
{
    const int32_t id = Vm()->GetArgInteger(state, 1);
    const double key = Vm()->GetArgNumber(state, 2);
    TavlinSlot *slot = FindLiveSlot(id);
    if (slot == nullptr)
        return PushNumber(state, 0);
    // Scripts count keys from 1 and the instance from 0, and fractions are kept: key 1 becomes 0
    // and key 2.5 becomes 1.5.
    SetKeyPosition(&slot->instance, float(key - 1));
    return PushNumber(state, 1);
}

int32_t SetTransform(vlVmState *state)
{
    const int32_t id = Vm()->GetArgInteger(state, 1);
    // Script order is id, angle, scale x, scale y; the indices, not the order of these lines,
    // decide which value is which.
    const double scaleX = Vm()->GetArgNumber(state, 3);
    const double scaleY = Vm()->GetArgNumber(state, 4);
    const double angle = Vm()->GetArgNumber(state, 2);
    TavlinSlot *slot = FindLiveSlot(id);
    if (slot == nullptr)
        return PushNumber(state, 0);
    // Scripts give degrees and the instance holds radians: 90 is stored as about 1.5708.
    slot->instance.rotation = float(angle / 180 * 3.141592653589793);
    slot->instance.scaleX = float(scaleX);
    slot->instance.scaleY = float(scaleY);
    return PushNumber(state, 1);
}

int32_t UpdateAnim(vlVmState *state)
{
    const int32_t id = Vm()->GetArgInteger(state, 1);
    const double step = Vm()->GetArgNumber(state, 2);
    TavlinSlot *slot = FindLiveSlot(id);
    if (slot == nullptr)
        return PushNumber(state, 0);
    UpdateInstance(&slot->instance, float(step));
    return PushNumber(state, 1);
}

// Expects the vars table on top of the stack and leaves it there. Value v goes under key v + 1, so
// an event with a float, a nil and an integer fills keys 1 and 3 and leaves 2 out.
void PushEventValue(vlVmState *state, const TavlinEvent &event, int32_t v)
{
    const uint32_t type = GetEventValueType(&event, v);
    if (type != kEventFloat && type != kEventInteger)
        return;  // nil: the entry stays empty
    Vm()->VmPushNumber(state, v + 1);
    if (type == kEventFloat) {
        float f;
        // The word holds the float's bit pattern, so it is copied, not converted: 0x3F800000 gives
        // 1.0. In the integer branch the cast restores the sign, 0xFFFFFFFF giving -1.
        memcpy(&f, &event.values[v], sizeof f);
        Vm()->VmPushNumber(state, f);
    } else {
        Vm()->VmPushNumber(state, int32_t(event.values[v]));
    }
    // With key and value pushed, the table lies third from the top, hence -3; storing takes both
    // off again.
    Vm()->VmSetTable(state, -3);
}

int32_t GetEvents(vlVmState *state)
{
    TavlinSlot *slot = SlotArgument(state);
    if (slot == nullptr)
        return PushNil(state);
    const vlVmApiTable *vm = Vm();
    const TavlinEventList &list = slot->instance.events;
    // Tables are built from the outside in, and every key is pushed before its value. The last two
    // stores of a round put vars into the event's table and then that table under e + 1 in the
    // result, so only the result remains on the stack.
    vm->VmNewTable(state);
    for (uint32_t e = 0; e < list.eventCount; e++) {
        const TavlinEvent &event = list.events[e];
        vm->VmPushNumber(state, double(e) + 1);
        vm->VmNewTable(state);
        vm->VmPushString(state, "name");
        const char *name = GetEventName(&slot->instance, &event);
        if (name != nullptr)
            vm->VmPushString(state, name);
        else
            vm->VmPushNil(state);
        vm->VmSetTable(state, -3);
        vm->VmPushString(state, "vars");
        vm->VmNewTable(state);
        for (int32_t v = 0; v < 6; v++)
            PushEventValue(state, event, v);
        vm->VmSetTable(state, -3);
        vm->VmSetTable(state, -3);
    }
    return 1;
}

int32_t GetPinAt(vlVmState *state)
{
    const int32_t id = Vm()->GetArgInteger(state, 1);
    const char *name = Vm()->GetArgString(state, 2, nullptr);
    TavlinSlot *slot = FindLiveSlot(id);
    // A dead id is treated like an unknown name: both give -1 and end in the two nils below.
    const int32_t pin = slot != nullptr ? FindPinByName(slot->instance.tavlin, name) : -1;
    if (pin >= 0) {
        const TavlinPose &pose = slot->instance.pose;
        // The pin number is an identity, not a position in the list, so the pose is searched for
        // it. A pin that the present pose lacks also gives nil, nil.
        for (uint32_t i = 0; i < pose.positionCount; i++) {
            if (pose.positions[i].id == uint32_t(pin)) {
                PushNumber(state, pose.positions[i].x);
                PushNumber(state, pose.positions[i].y);
                return 2;
            }
        }
    }
    PushNil(state);
    PushNil(state);
    return 2;
}

int32_t GetAnimName(vlVmState *state)
{
    const int32_t id = Vm()->GetArgInteger(state, 1);
    // Subtracting in 64 bits keeps the smallest int32_t from overflowing. Index 0 becomes -1 and
    // is refused before the cast back.
    const int64_t index = int64_t(Vm()->GetArgInteger(state, 2)) - 1;
    TavlinSlot *slot = FindLiveSlot(id);
    const TavlinAnim *anim =
        slot != nullptr && index >= 0 ? GetAnimRecord(&slot->instance, int32_t(index)) : nullptr;
    if (anim == nullptr)
        return PushNil(state);
    Vm()->VmPushString(state, anim->name);
    return 1;
}

int32_t GetNumAnims(vlVmState *state)
{
    TavlinSlot *slot = SlotArgument(state);
    return PushNumber(state, slot != nullptr ? GetAnimCount(&slot->instance) : 0);
}

int32_t GetNumKeys(vlVmState *state)
{
    TavlinSlot *slot = SlotArgument(state);
    return PushNumber(state, slot != nullptr ? GetKeyCount(&slot->instance) : 0);
}

}  // namespace

// The null pair ends the list, as GetCommands returns only a pointer and no count. A new command
// goes before it, and the array size here and in the header must grow too.
const vlPluginCommand kKavroCommands[18] = {
    {"FreeTavlin", FreeTavlin},   {"LoadTavlin", LoadTavlin},     {"BeginBrush", BeginBrush},
    {"ChangeAnim", ChangeAnim},   {"EndBrush", EndBrush},         {"RenderAnim", RenderAnim},
    {"SetAnim", SetAnim},         {"SetPos", SetPos},             {"SetHotSpot", SetHotSpot},
    {"SetKey", SetKey},           {"SetTransform", SetTransform}, {"UpdateAnim", UpdateAnim},
    {"GetEvents", GetEvents},     {"GetPinAt", GetPinAt},         {"GetAnimName", GetAnimName},
    {"GetNumAnims", GetNumAnims}, {"GetNumKeys", GetNumKeys},     {nullptr, nullptr},
};

TavlinSlot *gSlots;
uint32_t *gFreeIds;
vlPluginWord gBrushLock;
vlBrushLockInfo gBrushLockInfo;

TavlinSlot *FindLiveSlot(int32_t id)
{
    // The range is tested before the slot is read. An array without storage counts 0, so every id
    // is refused before the first load and after FreeSlots.
    if (id < 1 || id > SvCount(gSlots) || gSlots[id - 1].free)
        return nullptr;
    return &gSlots[id - 1];
}

void FreeSlots()
{
    ReleaseBrushLock();
    const int32_t count = SvCount(gSlots);
    for (int32_t i = 0; i < count; i++) {
        // Slots marked free gave up their instance in FreeTavlin and must not be freed again.
        if (!gSlots[i].free)
            FreeInstance(&gSlots[i].instance, &kHostTextures);
    }
    SV_FREE(gSlots);
    SV_FREE(gFreeIds);
}
