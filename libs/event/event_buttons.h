// Buttons: rectangular hot areas (area buttons) or layer-shaped ones (layer
// buttons) on a background picture, newest first in the picture's list.
// The dispatcher tests clicks and pointer motion against the buttons of
// each display's shown picture. Main thread only.
#pragma once

#include <cstdint>

#include "runtime/core/object_registry.h"

struct vlVmState;
struct vlDisplay;
struct vlBGPic;
struct vlLayer;
struct vlEventInfo;
struct vlEventMessage;

enum : int32_t { BUTTON_AREA = 0, BUTTON_LAYER = 1 };  // SIMPLEBUTTON, LAYERBUTTON

// The eight handlers, in record order.
enum vlButtonHandler : int32_t {
    BH_ONMOUSEOVER, BH_ONMOUSEOUT, BH_ONMOUSEDOWN, BH_ONMOUSEUP, BH_ONRIGHTMOUSEDOWN, BH_ONRIGHTMOUSEUP,
    BH_ONMIDMOUSEDOWN, BH_ONMIDMOUSEUP,
    BH_COUNT
};
extern const char *const kButtonHandlerNames[BH_COUNT];  // lower case
extern const char *const kButtonActionNames[BH_COUNT];   // as the handler's table shows them

struct vlBGPicButton {
    vlBGPicButton *next;
    vlObjectRef id;                    // handle = the record when automatic
    int32_t type;                      // BUTTON_AREA or BUTTON_LAYER
    int32_t left, top, right, bottom;  // inclusive picture coordinates (area buttons)
    int32_t active;
    int32_t leftPressed, rightPressed, middlePressed;
    int32_t over;                      // the pointer is over it
    int32_t handlers[BH_COUNT];        // registry references, -1 = none
    vlLayer *layer;                    // layer buttons
    int32_t pixelExact;
    int32_t alsoWhenHidden;
    int32_t userdata;                  // registry reference, -1 = none
};

// 1 when the window point x, y lies on the button (area buttons in the
// current display's picture coordinates), else 0.
int32_t HitTestButton(vlVmState *state, int32_t x, int32_t y, const vlBGPicButton *button);

// A window point and its place in the current display's picture, mapped
// once for the tests of many buttons.
struct vlHitPoint {
    int32_t x, y;
    int32_t pictureX, pictureY;
};
vlHitPoint MapHitPoint(int32_t x, int32_t y);


// Frees a button: its references are released, the dispatcher's button
// cursor moves past it, it stops being the hovered or pressed button, and
// it is unlinked from `list` (its picture's button list). Every path that
// frees a button goes through here.
void ReleaseButton(vlVmState *state, vlBGPicButton **list, vlBGPicButton *button);

// Clears the three pressed flags of every button of the list.
void ResetButtonStates(vlBGPicButton *list);

// Stage 11.6 of the dispatcher: a mouse-button event of the display against
// the buttons of its shown picture. 1 when a button handler is to run (the
// message is filled), 0 when the event is dropped.
int32_t FindButtonPressHandler(vlVmState *state, vlDisplay *display, const vlEventInfo *event,
                               vlEventMessage *message);

// Stage 13 steps 2 and 3 for one display (its moved flag already cleared):
// 1 when an OnMouseOver or OnMouseOut handler is to run (message filled),
// 0 when the display has nothing more to report. `resumed` continues the
// walk after the button cursor.
int32_t FindButtonHoverHandler(vlVmState *state, vlDisplay *display, vlEventMessage *message, bool resumed);

// What layer buttons need of the layers library, which fills
// gButtonLayerHooks at start-up (player/player_libraries.cpp): the layer an
// argument names in the current output target (NULL when none), whether
// the layer is visible, whether a window point hits its drawn picture
// (pixel-exact when the button says so), its 1-based position in the
// current output target's layer list (-1 when absent) and its name. While
// a member is NULL there are no layers: none is found, visible or hit.
struct vlButtonLayerHooks {
    vlLayer *(*FindButtonLayer)(vlVmState *state, int32_t argIndex);
    bool (*ButtonLayerVisible)(const vlLayer *layer);
    bool (*ButtonLayerHit)(vlVmState *state, int32_t x, int32_t y, const vlBGPicButton *button);
    int32_t (*ButtonLayerPosition)(const vlLayer *layer);
    const char *(*ButtonLayerName)(const vlLayer *layer);
};
extern vlButtonLayerHooks gButtonLayerHooks;

vlLayer *FindButtonLayer(vlVmState *state, int32_t argIndex);
bool ButtonLayerVisible(const vlLayer *layer);
bool ButtonLayerHit(vlVmState *state, int32_t x, int32_t y, const vlBGPicButton *button);
int32_t ButtonLayerPosition(const vlLayer *layer);
const char *ButtonLayerName(const vlLayer *layer);

// Whether the dispatcher looks at the button: active, and an area button
// or a layer button whose layer is visible or that is live while hidden.
inline bool ButtonQualifies(const vlBGPicButton *b) {
    if (!b->active) return false;
    if (b->type == BUTTON_AREA) return true;
    return b->type == BUTTON_LAYER && (b->alsoWhenHidden || ButtonLayerVisible(b->layer));
}

// HitTestButton for a point already mapped.
inline bool HitTestButtonAt(vlVmState *state, const vlHitPoint &p, const vlBGPicButton *b) {
    if (b->type == BUTTON_AREA)
        return p.pictureX >= b->left && p.pictureX <= b->right && p.pictureY >= b->top && p.pictureY <= b->bottom;
    return b->type == BUTTON_LAYER && ButtonLayerHit(state, p.x, p.y, b);
}
