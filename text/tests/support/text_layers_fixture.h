// The fixture of the text tests on displays with layers: the layer
// fixtures with the text library registered and its hooks for the layers
// installed, the built-in bitmap font in white, the text objects freed
// after each test, and a bitmap's pixels read back without alpha.
#pragma once

#include <vector>

#include "display/display_hooks.h"
#include "display/tests/support/layer_harness.h"
#include "imaging/bitmap.h"
#include "text/text_layers.h"
#include "text/text_library.h"
#include "text/text_objects.h"

namespace texttest {

class TextLayersFixture : public layertest::LayersTest {
protected:
    static void SetUpTestSuite() {
        layertest::LayersTest::SetUpTestSuite();
        static const bool registered = RegisterTextLibrary(brushtest::Machine()) == 0;
        ASSERT_TRUE(registered);
        InstallTextLayerHooks();
    }
    void SetUp() override {
        layertest::LayersTest::SetUp();
        ASSERT_EQ(brushtest::Error("SetFont", {":::default_bitmap", 8}), 0);
        ASSERT_EQ(brushtest::Error("SetFontColor", {0xFFFFFF}), 0);
        ASSERT_EQ(brushtest::Error("SetFontStyle", {0}), 0);
    }
    void TearDown() override {
        FreeTextObjects(brushtest::Machine());
        layertest::LayersTest::TearDown();
    }
    static std::vector<uint32_t> Pixels(const vlBitMap *b) {
        std::vector<uint32_t> out;
        for (int32_t y = 0; y < b->height; y++)
            for (int32_t x = 0; x < b->width; x++) out.push_back(ReadBitMapPixel(b, x, y, 0) & 0xFFFFFF);
        return out;
    }
};

}  // namespace texttest
