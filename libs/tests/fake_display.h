// Fake displays for the event library's tests and benchmarks: records that
// begin with an object header, served to the event library through its
// display services, with the handler slots, window, geometry, pointer,
// motion and shown buttons that a test sets.
#pragma once

#include <vector>

#include "libs/event/event_buttons.h"
#include "libs/event/event_display.h"
#include "runtime/core/object_registry.h"

namespace evtest {

// Stands in for a display so that event code can run without a window system. A test sets plain
// fields here; DisplayScope links the fakes and installs FakeServices, whose functions read those
// fields or record calls in them. Library code holds a fake only as a vlDisplay pointer, and Fake
// casts it back inside each service. The list and the current display live in one shared Displays
// record, so one scope can be active at a time.
struct FakeDisplay {
    vlObjectHeader header{OBJ_DISPLAY, 0, nullptr, nullptr, nullptr};
    FakeDisplay *next = nullptr;
    vlEventHandlerSlot slots[DH_COUNT];
    int32_t closeFlag = 0;
    int32_t window = 1;
    int32_t scales = 0;
    int32_t x = 0, y = 0, width = 640, height = 480;
    int32_t pointerX = 0, pointerY = 0;  // window coordinates
    int32_t offsetX = 0, offsetY = 0;    // letterbox
    double scaleX = 1, scaleY = 1;
    // Motion is a flag with a time beside it; a service clears the flag but keeps the time.
    int32_t moved = 0;
    vlTimeval motion{0, 0};
    int32_t mode = 1, orientation = 0;
    vlBGPicButton *buttons = nullptr;
    bool showsPicture = false;
    // Counts the reset calls, so a test can tell one from several.
    int32_t inputResets = 0;
    int32_t requesterOpen = 0;
    int32_t mouse[3] = {0, 0, 0};
    uint8_t keys[300] = {};
    uint32_t qualifierMask = 0x80000000u;

    explicit FakeDisplay(int32_t id) {
        header.id = id;
        // The array has no initializer of its own, so the constructor gives every slot a known
        // value.
        for (vlEventHandlerSlot &slot : slots) slot = vlEventHandlerSlot{-1, -1};
    }
    // The header must stay the first member, because code that treats the pointer as a registered
    // object reads it there. Other fields do not match a real display and may be reached only
    // through the services.
    vlDisplay *AsDisplay() { return reinterpret_cast<vlDisplay *>(this); }
};

struct FakeDisplays {
    FakeDisplay *first = nullptr;
    FakeDisplay *current = nullptr;
};
inline FakeDisplays &Displays() {
    static FakeDisplays d;
    return d;
}

inline FakeDisplay *Fake(vlDisplay *d) { return reinterpret_cast<FakeDisplay *>(d); }

inline const vlDisplayEventServices *FakeServices() {
    // The entries are matched by position, so their order must follow the fields of
    // vlDisplayEventServices. The lambdas capture nothing, which lets them become plain function
    // pointers.
    static const vlDisplayEventServices services = {
        [] { return Displays().current ? Displays().current->AsDisplay() : nullptr; },
        [] { return Displays().first ? Displays().first->AsDisplay() : nullptr; },
        [](vlDisplay *d) { return Fake(d)->next ? Fake(d)->next->AsDisplay() : nullptr; },
        [](vlDisplay *d) { return Fake(d)->slots; },
        [](vlDisplay *d, int32_t flag) { Fake(d)->closeFlag = flag; },
        [](vlDisplay *d) { return Fake(d)->window; },
        [](vlDisplay *d) { return Fake(d)->scales; },
        [](vlDisplay *d, int32_t *x, int32_t *y, int32_t *w, int32_t *h) {
            *x = Fake(d)->x;
            *y = Fake(d)->y;
            *w = Fake(d)->width;
            *h = Fake(d)->height;
        },
        [](vlDisplay *d, int32_t *x, int32_t *y) {
            // Turns window coordinates into picture coordinates: pointerX 110 with offsetX 10 and
            // scaleX 2 gives 50. The cast drops fractions towards zero, and without a window both
            // results are 0.
            FakeDisplay *f = Fake(d);
            *x = f->window ? static_cast<int32_t>((f->pointerX - f->offsetX) / f->scaleX) : 0;
            *y = f->window ? static_cast<int32_t>((f->pointerY - f->offsetY) / f->scaleY) : 0;
        },
        [](vlDisplay *d, int32_t *x, int32_t *y) {
            *x = Fake(d)->pointerX;
            *y = Fake(d)->pointerY;
        },
        [](vlDisplay *d, int32_t x, int32_t y, int32_t *px, int32_t *py) {
            // Same conversion for a point given by the caller, but with no check for a window.
            FakeDisplay *f = Fake(d);
            *px = static_cast<int32_t>((x - f->offsetX) / f->scaleX);
            *py = static_cast<int32_t>((y - f->offsetY) / f->scaleY);
        },
        [](vlDisplay *d, vlTimeval *last) {
            *last = Fake(d)->motion;
            // The time is written even when the flag is 0, so the caller must go by the result.
            return Fake(d)->moved;
        },
        [](vlDisplay *d) { Fake(d)->moved = 0; },
        [](vlDisplay *d) { return Fake(d)->mode; },
        [](vlDisplay *d) { return Fake(d)->orientation; },
        [](vlDisplay *d, vlBGPic **picture) -> vlBGPicButton ** {
            FakeDisplay *f = Fake(d);
            // Without a picture the out parameter is left unwritten. Otherwise the result is the
            // address of the list head, so the caller can change the list itself.
            if (!f->showsPicture) return nullptr;
            *picture = reinterpret_cast<vlBGPic *>(f);
            return &f->buttons;
        },
        [](vlDisplay *d) { Fake(d)->inputResets++; },
        [](vlDisplay *d, int32_t open) { Fake(d)->requesterOpen = open; },
        [](vlDisplay *d, int32_t button) { return Fake(d)->mouse[button]; },
        [](vlDisplay *d, int32_t code) { return static_cast<int32_t>(Fake(d)->keys[code]); },
        [](vlDisplay *d) { return Fake(d)->qualifierMask; },
        [](vlBGPic **picture, int32_t *id, int32_t *width, int32_t *height) -> vlBGPicButton ** {
            // Looks at the current display instead of one passed in, and also has to cope with
            // there being none.
            FakeDisplay *f = Displays().current;
            if (!f || !f->showsPicture) return nullptr;
            *picture = reinterpret_cast<vlBGPic *>(f);
            *id = f->header.id;
            *width = f->width;
            *height = f->height;
            return &f->buttons;
        },
    };
    return &services;
}

// Installs the fake displays as the display services for one test: the
// displays are linked in the order given, the first is current.
class DisplayScope {
public:
    explicit DisplayScope(std::vector<FakeDisplay *> displays) {
        FakeDisplays &d = Displays();
        d.first = displays.empty() ? nullptr : displays[0];
        d.current = d.first;
        // The last display's next is not written, so it must already be null for a walk to end
        // there. Only pointers are kept: the displays must outlive the scope.
        for (size_t i = 0; i + 1 < displays.size(); i++) displays[i]->next = displays[i + 1];
        SetDisplayEventServices(FakeServices());
    }
    ~DisplayScope() {
        // The services are set to null, not to what was installed before, so scopes must not be
        // nested.
        SetDisplayEventServices(nullptr);
        Displays() = FakeDisplays{};
    }
};

}  // namespace evtest
