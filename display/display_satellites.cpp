// Satellites: mirrors that plug-ins attach to a display. They hear of its
// size changes, ask for refreshes and resizes, and feed input into it.
#include <sys/time.h>

#include "display/bgpic/bgpic_record.h"
#include "display/display_hooks.h"
#include "display/display_library.h"
#include "display/display_list.h"
#include "display/display_plugin_slots.h"
#include "display/x11/x11_window.h"
#include "libs/event/event_queue.h"
#include "base/run_globals.h"
#include "platform/linux/memory.h"
#include "runtime/core/errors.h"

namespace {

// Walks every display's list and compares addresses without reading through the node, so null or
// an address that is in no list gives null.
vlDisplay *HolderOf(const vlSatellite *node) {
    for (vlDisplay *d = gDisplayList; d; d = NextDisplay(d))
        for (const vlSatellite *n = d->satellites; n; n = n->next)
            if (n == node) return d;
    return nullptr;
}

}  // namespace

// Returns null for every refusal without saying which one it was. A display qualifies when its
// picture has no transparent colour (-1), no shown mask or alpha channel, and no video plays on
// it.
vlSatellite *AttachSatellite(const vlObjectRef *ref, vlSatelliteCallback callback, void *userData,
                             const vlSatelliteTag *tags, int32_t foreignAbi) {
    vlDisplay *d = nullptr;
    if (FindDisplay(ref, &d) != 0) return nullptr;
    const vlBGPic *p = d->bgpic;
    if (!p || p->transparentColor != -1 || p->shownMask || p->shownAlpha) return nullptr;
    if (IsVideoOnDisplay(d, nullptr)) return nullptr;
    vlSatellite *node = static_cast<vlSatellite *>(AllocMemory(sizeof(vlSatellite), 1));
    if (!node) return nullptr;
    node->callback = callback;
    node->userData = userData;
    node->foreignAbi = foreignAbi;
    // Following the links instead of the nodes lets an empty list need no case of its own, and
    // keeps the nodes in the order of attaching.
    vlSatellite **tail = &d->satellites;
    while (*tail) tail = &(*tail)->next;
    *tail = node;
    // Reports the picture's size, not the display's: with a 640 x 480 picture, tag 1 stores 640
    // and tag 2 stores 480. Other tags and null targets are passed over.
    for (const vlSatelliteTag *t = tags; t && t->tag != 0; t++) {
        if (!t->value) continue;
        if (t->tag == 1) *t->value = p->width;
        if (t->tag == 2) *t->value = p->height;
    }
    return node;
}

// A node that no display holds is neither unlinked nor freed.
void DetachSatellite(vlSatellite *node) {
    vlDisplay *d = HolderOf(node);
    if (!d) return;
    for (vlSatellite **link = &d->satellites; *link; link = &(*link)->next) {
        if (*link != node) continue;
        *link = node->next;
        FreeMemory(node);
        return;
    }
}

// A null node means the first display of the list, while a node that no display holds drops the
// input. The three values are read before the kind is looked at, so data must hold three entries
// even where fewer are used. The result is 0 on every path.
int32_t PostSatelliteInput(vlSatellite *node, int32_t kind, const int32_t data[3]) {
    vlDisplay *d = node ? HolderOf(node) : gDisplayList;
    if (!d || kind < 0 || kind > 5) return 0;
    const int32_t a = data[0], b = data[1], c = data[2];
    if (kind <= 4) NotifyInjectedInput(d);
    switch (kind) {
    // A move posts no event and ignores its three values; it just leaves the time and the flag in
    // the display.
    case 0: {
        timeval now;
        gettimeofday(&now, nullptr);
        d->lastMoveTime = vlTimeval{static_cast<uint32_t>(now.tv_sec), static_cast<uint32_t>(now.tv_usec)};
        d->mouseMoved = 1;
        return 0;
    }
    case 1:
        d->leftButton = c;
        PostEvent(d, 1, a, b, c, nullptr);
        return 0;
    case 2:
        d->rightButton = c;
        PostEvent(d, 2, a, b, c, nullptr);
        return 0;
    case 3:
        d->middleButton = c;
        PostEvent(d, 16, a, b, c, nullptr);
        return 0;
    case 4:
        // The third value picks the event type and is not passed on: 1 posts event 12, 0 posts
        // event 11, both with 0 in its place.
        PostEvent(d, c != 0 ? 12 : 11, a, b, 0, nullptr);
        return 0;
    default:
        // Key codes beyond the 300 key states are no keys.
        if (a < 0 || a >= VL_DISPLAY_KEYS) return 0;
        // The state keeps the low eight bits of b, while the event carries b whole. The key code
        // goes last in the event: data {65, 1, 0} sets keyStates[65] to 1 and posts (1, 0, 65).
        d->keyStates[a] = static_cast<uint8_t>(b);
        PostEvent(d, 3, b, c, a, nullptr);
        return 0;
    }
}

// For a display without double buffering, flag 2 joins the 9 that RefreshDisplay adds, so the
// picture is put out with flags 11.
void RefreshSatelliteDisplay(vlVmState *state, vlSatellite *node) {
    vlDisplay *d = HolderOf(node);
    if (d) RefreshDisplay(state, d, 2);
}

vlErrorCode ResizeSatelliteDisplay(vlVmState *state, vlSatellite *node, int32_t width, int32_t height) {
    vlDisplay *d = HolderOf(node);
    if (!d) {
        SetErrorArgNumber(0);
        return ERR_FINDDISPLAY;
    }
    // The position and the smooth scaling setting stay as they are; event 5 follows only when the
    // resize succeeded.
    vlErrorCode e = ResizeDisplay(state, d, KEEPPOSITION, KEEPPOSITION, width, height, 0, d->smoothScale, 0, 1);
    if (e == 0) PostEvent(d, 5, 0, 0, 0, nullptr);
    return e;
}

// ---- The plug-in interface's slots -----------------------------------------

void *HostAttachSatellite(int32_t display, vlPluginFunction callback, void *userData, const vlPluginTag *tags) {
    // The tag list of the interface: {tag, pointer to an int32}, ended by 0.
    vlSatelliteTag converted[8];
    int32_t n = 0;
    // At most seven tags are taken over, which leaves the eighth entry for the end tag that
    // AttachSatellite's loop needs.
    for (const vlPluginTag *t = tags; t && t->tag != 0 && n < 7; t++)
        converted[n++] = vlSatelliteTag{static_cast<int32_t>(t->tag), reinterpret_cast<int32_t *>(t->value)};
    converted[n] = vlSatelliteTag{0, nullptr};
    const vlObjectRef ref{display, nullptr};
    return AttachSatellite(&ref, reinterpret_cast<vlSatelliteCallback>(callback), userData, converted, 0);
}

void HostDetachSatellite(void *node) { DetachSatellite(static_cast<vlSatellite *>(node)); }

void HostRefreshSatelliteDisplay(void *node) { RefreshSatelliteDisplay(gMainState, static_cast<vlSatellite *>(node)); }

int32_t HostResizeSatelliteDisplay(void *node, int32_t width, int32_t height) {
    return ResizeSatelliteDisplay(gMainState, static_cast<vlSatellite *>(node), width, height);
}

int32_t HostPostSatelliteInput(void *node, int32_t kind, const int32_t *data) {
    // PostSatelliteInput reads three values for each valid kind, so a missing array becomes zeros:
    // kind 1 without data sets the left button to 0.
    const int32_t none[3] = {0, 0, 0};
    return PostSatelliteInput(static_cast<vlSatellite *>(node), kind, data ? data : none);
}
