// Fixtures of the layer tests on top of the brush fixtures: the layers
// library registered, a display without a window with layers on, the
// rectangles the layer engine puts into the window (a spy on the window
// put that test programs link wrapped, see display/CMakeLists.txt), and
// the check that the composite equals a full redraw of the picture.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "display/bgpic/bgpic_library.h"
#include "display/layers/layer_engine.h"
#include "display/layers/layer_record.h"
#include "display/layers/layers_library.h"
#include "display/layers/redraw.h"
#include "display/tests/support/brush_harness.h"
#include "libs/event/event_buttons.h"
#include "libs/event/event_library.h"

namespace layertest {

using namespace brushtest;

// A rectangle the engine put into the window.
struct PutRect {
    int32_t x, y, width, height;
    bool operator==(const PutRect &o) const {
        return x == o.x && y == o.y && width == o.width && height == o.height;
    }
};
inline std::vector<PutRect> &WindowPuts() {
    static std::vector<PutRect> puts;
    return puts;
}

inline void RegisterLayers() {
    static bool done = false;
    if (!done) {
        ASSERT_EQ(RegisterBgpicLibrary(Machine()), 0);
        ASSERT_EQ(RegisterLayersLibrary(Machine()), 0);
        ASSERT_EQ(RegisterEventLibrary(Machine()), 0);
        done = true;
    }
}

// A layers display of width x height filled with the colour, current.
struct LayersDisplay : OffscreenDisplay {
    explicit LayersDisplay(int32_t width = 64, int32_t height = 48, int32_t colour = 0x203040)
        : OffscreenDisplay(width, height, {{"layers", 1}, {"color", colour}}) {
        // The window's first picture.
        RefreshDisplayRect(Machine(), 0, 0, width, height);
        WindowPuts().clear();
    }
    vlBGPic *Picture() const { return display->bgpic; }
    vlLayer *Layer(int32_t n) const { return GetLayerByIndex(display->bgpic, n); }
    int32_t Count() const { return CountLayers(display->bgpic); }
    uint32_t At(int32_t x, int32_t y) const { return ReadBitMapPixel(display->composite, x, y, 0); }
};

// The pixels where the composite differs from a full redraw of the
// picture (as "x,y" strings, at most a few), empty when they agree.
inline std::vector<std::string> CompositeDiffers(const vlDisplay *d) {
    vlBitMap *full = AllocBitMap(d->composite->width, d->composite->height);
    Redraw(Machine(), const_cast<vlDisplay *>(d), d->bgpic, full, 0, 0, d->bgpic->shownWidth, d->bgpic->shownHeight,
           0);
    std::vector<std::string> out;
    for (int32_t y = 0; y < full->height && out.size() < 4; y++)
        for (int32_t x = 0; x < full->width && out.size() < 4; x++)
            if (ReadBitMapPixel(full, x, y, 0) != ReadBitMapPixel(d->composite, x, y, 0))
                out.push_back(std::to_string(x) + "," + std::to_string(y));
    FreeBitMap(full);
    return out;
}

// A layer button of the picture bound to the layer, as the event library
// makes them (ReleaseButton frees it).
inline vlBGPicButton *AddLayerButton(vlBGPic *picture, vlLayer *layer) {
    auto *button = static_cast<vlBGPicButton *>(AllocMemory(sizeof(vlBGPicButton), 1));
    button->type = BUTTON_LAYER;
    button->layer = layer;
    for (int32_t &h : button->handlers) h = -1;
    button->userdata = -1;
    button->next = picture->buttons;
    picture->buttons = button;
    return button;
}

class LayersTest : public BrushTest {
protected:
    static void SetUpTestSuite() { RegisterLayers(); }
};

}  // namespace layertest
