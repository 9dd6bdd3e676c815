// Fixtures of the brush library's tests on top of brush_machine.h: brushes
// made and read, background pictures with stub layers that show objects,
// and a current display without a window.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "display/bgpic/bgpic_record.h"
#include "display/brush/brush_record.h"
#include "display/display_list.h"
#include "display/layers/layer_record.h"
#include "display/render/double_buffer.h"
#include "display/render/output_target.h"
#include "display/tests/support/brush_machine.h"
#include "imaging/bitmap.h"
#include "platform/linux/memory.h"

namespace brushtest {

// ---- Brushes --------------------------------------------------------------

inline vlBrush *Brush(int32_t id) {
    for (vlBrush *b = gBrushList; b; b = NextBrush(b))
        if (b->header.id == id && !b->header.handle && !b->freed) return b;
    return nullptr;
}

inline int32_t CountBrushRecords() {
    int32_t n = 0;
    for (vlBrush *b = gBrushList; b; b = NextBrush(b)) n++;
    return n;
}

inline uint32_t Pixel(const vlBrush *b, int32_t x, int32_t y) {
    return ReadBitMapPixel(b->bitmap, x, y, 0);
}

// A brush of the colours (rows top-down, 0xRRGGBB) made with
// RGBArrayToBrush (alpha channel from the top bytes with `type` 30, a mask
// with 28).
inline int32_t MakeBrush(int32_t id, int32_t width, const std::vector<uint32_t> &argb, int32_t type = -1) {
    std::vector<Value> items;
    for (uint32_t v : argb) items.emplace_back(v);
    return Error("RGBArrayToBrush",
                 {id, Value::List(items), width, static_cast<int32_t>(argb.size()) / width, type});
}

// ---- Layers ---------------------------------------------------------------

// A background picture with layers that show objects, as the layer engine
// makes them; freed again at the end of the test.
struct StubLayers {
    vlBGPic *picture = nullptr;
    std::vector<vlLayer *> layers;

    StubLayers() {
        vlObjectRef ref = AutomaticBGPicRef();
        EXPECT_EQ(NewColorBGPic(&ref, 8, 8, 0, &picture), 0);
    }
    vlLayer *Add(int32_t type, vlObjectRef shown) {
        auto *l = static_cast<vlLayer *>(AllocMemory(sizeof(vlLayer), 1));
        l->type = type;
        l->shownId = l->sourceId = shown;
        AddTail(&picture->layers, &l->node);
        layers.push_back(l);
        return l;
    }
    void Remove(vlLayer *l) {
        RemoveNode(&l->node);
        for (auto &p : layers)
            if (p == l) p = nullptr;
        FreeMemory(l);
    }
    ~StubLayers() {
        for (vlLayer *l : layers)
            if (l) {
                RemoveNode(&l->node);
                FreeMemory(l);
            }
        vlObjectRef ref{picture->header.id, picture->header.handle};
        FreeBGPicById(Machine(), &ref, 0);
        PurgeFreedBGPics(Machine());
    }
};

// ---- Displays -------------------------------------------------------------

// A display that never opens a window, made current: drawing goes to its
// canvas. Freed again at the end of the test.
struct OffscreenDisplay {
    vlDisplay *display = nullptr;
    vlObjectRef ref{90, nullptr};

    explicit OffscreenDisplay(int32_t width = 64, int32_t height = 48,
                              std::vector<std::pair<std::string, Value>> options = {}) {
        options.emplace_back("width", width);
        options.emplace_back("height", height);
        EXPECT_EQ(Error("CreateDisplay", {ref.id, Value::Fields(options)}), 0);
        EXPECT_EQ(FindDisplay(&ref, &display), 0);
        MakeCurrentDisplay(Machine(), display, 1);
    }
    ~OffscreenDisplay() {
        if (display->doubleBufferPaused || display->outputKind != OUTPUT_DISPLAY)
            RestoreOutputTarget(Machine(), display, 0);
        if (display->doubleBuffer) StopDoubleBuffer(Machine(), display);
        gCurrentDisplay = nullptr;
        gCurrentOutputTarget = nullptr;
        RemoveDisplay(Machine(), &ref);
    }
};

// Every test starts and ends without brushes.
class BrushTest : public ::testing::Test {
protected:
    void SetUp() override {
        Machine();
        SetRuntimeTag(Machine(), VL_TAG_PRELOADACTIVE, 0);
    }
    void TearDown() override { FreeAllBrushes(Machine()); }
};

}  // namespace brushtest
