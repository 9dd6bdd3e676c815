// A layer that an asynchronous effect shows cannot be selected for drawing:
// SelectLayer fails and the layer stays what it was until the job is done.
#include <gtest/gtest.h>

#include "display/brush/brush_record.h"
#include "display/layers/layer_engine.h"
#include "display/layers/layer_record.h"
#include "imaging/async_draw.h"
#include "platform/linux/memory.h"
#include "transitions/tests/support/transition_harness.h"

using namespace fxtest;

namespace {

class SelectedLayerJobs : public FxTest {};

TEST_F(SelectedLayerJobs, ALayerAnAsyncEffectShowsIsNotSelected) {
    OffscreenDisplay display(48, 32);
    ASSERT_EQ(Error("EnableLayers", {}), 0);
    ASSERT_EQ(Error("TextOut", {4, 4, "Job"}), 0);
    ASSERT_EQ(Error("HideLayer", {1}), 0);
    vlLayer *l = GetLayerByIndex(gCurrentOutputTarget, 1);
    ASSERT_NE(l, nullptr);
    ASSERT_EQ(l->type, OBJ_TEXTOUT);
    const Outcome o = Call("ShowLayerFX", {1, Value::Fields({{"type", 4}, {"speed", 1}, {"async", 1}})});
    ASSERT_EQ(o.error, 0);
    ASSERT_EQ(o.results.size(), 1u);
    auto *job = static_cast<vlAsyncDraw *>(o.results[0].handle);
    ASSERT_TRUE(IsLayerUsedByAsyncDraw(nullptr, l));
    EXPECT_EQ(Error("SelectLayer", {1}), ERR_RENDERADLAYER);
    EXPECT_EQ(l->type, OBJ_TEXTOUT);
    EXPECT_EQ(display.display->outputKind, OUTPUT_DISPLAY);
    // Run to its end, the job lets go of the layer, which is then drawn into.
    int32_t done = 0, steps = 0;
    while (!done && steps < 1000) {
        ASSERT_EQ(job->step(job->userData, &done), 0);
        steps++;
    }
    job->finish(job->userData, 1);
    UnlinkAsyncDraw(job);
    job->free(job->userData, 1);
    FreeMemory(job);
    EXPECT_EQ(Error("SelectLayer", {1}), 0);
    EXPECT_EQ(Error("EndSelect", {}), 0);
    EXPECT_EQ(l->type, OBJ_BRUSH);
    EXPECT_EQ(Error("DisableLayers", {}), 0);
}

// Each allocation of the selection failing in turn: SelectLayer fails with
// ERR_MEM and a turned text layer stays the text layer it was, with no
// brush made for it; once enough memory is there it becomes a brush layer.
TEST_F(SelectedLayerJobs, AFailedConversionLeavesTheLayerAsItWas) {
    OffscreenDisplay display(48, 32);
    ASSERT_EQ(Error("EnableLayers", {}), 0);
    ASSERT_EQ(Error("TextOut", {4, 4, "Turn", Value::Fields({{"rotate", 30}})}), 0);
    vlLayer *l = GetLayerByIndex(gCurrentOutputTarget, 1);
    ASSERT_NE(l, nullptr);
    ASSERT_NE(l->transformed, l->current);
    bool converted = false;
    for (int64_t n = 0; n < 200 && !converted; n++) {
        SCOPED_TRACE(n);
        const vlLayerContent *current = l->current, *transformed = l->transformed;
        gAllocationsBeforeFailure = n;
        const int32_t e = Error("SelectLayer", {1});
        gAllocationsBeforeFailure = -1;
        if (e == 0) {
            converted = true;
            break;
        }
        ASSERT_EQ(e, ERR_MEM);
        EXPECT_EQ(l->type, OBJ_TEXTOUT);
        EXPECT_EQ(l->current, current);
        EXPECT_EQ(l->transformed, transformed);
        EXPECT_EQ(gBrushList, nullptr);
        EXPECT_EQ(display.display->outputKind, OUTPUT_DISPLAY);
    }
    ASSERT_TRUE(converted);
    EXPECT_EQ(Error("EndSelect", {}), 0);
    EXPECT_EQ(l->type, OBJ_BRUSH);
    EXPECT_NE(l->transformed, l->current);
    EXPECT_EQ(Error("DisableLayers", {}), 0);
}

}  // namespace
