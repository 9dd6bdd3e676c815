// The list of background drawing jobs with its queries and messages, and
// the tag hooks of the mask mode and the alpha intensity.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "base/error_codes.h"
#include "imaging/async_draw.h"
#include "imaging/bitmap.h"
#include "imaging/draw_state.h"
#include "platform/linux/memory.h"

// Defined here so that the tests have display objects with distinct addresses; the member is never
// read.
struct vlDisplay {
    int dummy;
};

namespace {

vlDisplay gDisplayA, gDisplayB;
vlDisplay *gCurrent = nullptr;
// Reads gCurrent at the time of the call, so a test picks the display of the next job by assigning
// gCurrent before CreateAsyncDraw.
vlDisplay *Current() { return gCurrent; }

// An owner's record: the layer it draws into and the object it answers for.
struct Owner {
    void *layer = nullptr;
    void *object = nullptr;
    void *answer = nullptr;
    std::vector<int32_t> codes;
};

// Logs each code, then answers through the pointer. A query for another object leaves the
// pointer's target as it was, which stands for no answer.
intptr_t Message(int32_t code, void *pointer, void *userData, intptr_t extra) {
    Owner *o = static_cast<Owner *>(userData);
    o->codes.push_back(code);
    if (code == ADM_GETLAYER) *static_cast<void **>(pointer) = o->layer;
    if (code == ADM_QUERYOBJECT && reinterpret_cast<void *>(extra) == o->object)
        *static_cast<void **>(pointer) = o->answer;
    return 0;
}

int32_t Step(void *, int32_t *done) { *done = 1; return 0; }
void Free(void *, int32_t) {}

class AsyncDrawTest : public ::testing::Test {
protected:
    void SetUp() override {
        vlOutputHooks hooks = {Current, nullptr};
        SetOutputHooks(&hooks);
    }
    void TearDown() override {
        // Unlinking moves the list head, so it is read again on each pass. The job leaves the list
        // before its memory is freed, and the loop also clears up after a failed ASSERT.
        while (gAsyncDrawList) {
            vlAsyncDraw *job = gAsyncDrawList;
            UnlinkAsyncDraw(job);
            FreeMemory(job);
        }
        SetOutputHooks(nullptr);
        gCurrent = nullptr;
    }
};

TEST_F(AsyncDrawTest, JobsAreAppendedInCreationOrderOnTheCurrentDisplay) {
    Owner a, b, c;
    vlAsyncDraw *ja = nullptr, *jb = nullptr;
    gCurrent = &gDisplayA;
    ASSERT_EQ(CreateAsyncDraw(ADF_FX, Step, &a, nullptr, Free, Message, &a, &ja), 0);
    gCurrent = &gDisplayB;
    ASSERT_EQ(CreateAsyncDraw(ADF_ANIM, Step, nullptr, nullptr, Free, nullptr, &b, &jb), 0);
    // No job pointer is requested here, so the test reaches this job through NextAsyncDraw(jb).
    ASSERT_EQ(CreateAsyncDraw(ADF_MOVEOBJECT, Step, nullptr, nullptr, Free, Message, &c, nullptr), 0);
    ASSERT_EQ(gAsyncDrawList, ja);
    EXPECT_EQ(NextAsyncDraw(ja), jb);
    ASSERT_NE(NextAsyncDraw(jb), nullptr);
    EXPECT_EQ(NextAsyncDraw(jb)->userData, &c);
    EXPECT_EQ(ja->header.type, VL_OBJTYPE_ASYNCDRAW);
    EXPECT_EQ(ja->header.id, 0);
    EXPECT_EQ(ja->header.handle, ja);
    EXPECT_EQ(ja->display, &gDisplayA);
    EXPECT_EQ(jb->display, &gDisplayB);
    EXPECT_EQ(ja->argument, &a);
    // Step would write 1, so 0 shows that creating a job does not mark it as done.
    EXPECT_EQ(ja->done, 0);
    EXPECT_EQ(ja->kind, ADF_FX);
    EXPECT_EQ(IsDisplayUsedByAsyncDraw(&gDisplayA), 1);
    EXPECT_EQ(IsDisplayUsedByAsyncDraw(nullptr), 0);
    EXPECT_EQ(UnlinkAsyncDraw(ja), 1);
    // The second unlink has to come before FreeMemory, since the job's memory must still be valid
    // while it is passed in.
    EXPECT_EQ(UnlinkAsyncDraw(ja), 0);
    FreeMemory(ja);
    EXPECT_EQ(IsDisplayUsedByAsyncDraw(&gDisplayA), 0);
    EXPECT_EQ(gAsyncDrawList, jb);
}

TEST_F(AsyncDrawTest, LayerQueriesObjectQueriesAndNotifications) {
    int layer1 = 0, layer2 = 0, picture = 0, shown = 0;
    Owner fx, anim, silent;
    fx.layer = &layer1;
    fx.object = &picture;
    fx.answer = &shown;
    anim.layer = &layer2;
    anim.object = &picture;
    anim.answer = &layer1;  // not a transition: never asked
    // Created first on purpose: if jobs of this kind were asked as well, the query for the picture
    // could answer layer1 instead of shown.
    CreateAsyncDraw(ADF_ANIM, Step, nullptr, nullptr, Free, Message, &anim, nullptr);
    CreateAsyncDraw(ADF_FX, Step, nullptr, nullptr, Free, Message, &fx, nullptr);
    // A job without a message callback, which the queries and the notification must pass over.
    CreateAsyncDraw(ADF_FX, Step, nullptr, nullptr, Free, nullptr, &silent, nullptr);
    EXPECT_EQ(IsLayerUsedByAsyncDraw(nullptr, &layer1), 1);
    EXPECT_EQ(IsLayerUsedByAsyncDraw(nullptr, &layer2), 1);
    EXPECT_EQ(IsLayerUsedByAsyncDraw(nullptr, &picture), 0);
    EXPECT_EQ(QueryAsyncDraws(&picture), &shown);
    EXPECT_EQ(QueryAsyncDraws(&layer2), nullptr);
    // The queries above were logged too, so the logs are emptied to leave just the notification.
    anim.codes.clear();
    fx.codes.clear();
    // Both owners get the message, although only fx draws into layer1.
    EXPECT_EQ(NotifyAsyncDraws(ADM_LAYERCHANGED, &layer1), 0);
    EXPECT_EQ(anim.codes, std::vector<int32_t>{ADM_LAYERCHANGED});
    EXPECT_EQ(fx.codes, std::vector<int32_t>{ADM_LAYERCHANGED});
}

TEST(BlitModeTags, ServeTagsFiveAndSevenOnly) {
    // The mode and intensity are globals, so these start values hold only if earlier tests left
    // them alone.
    EXPECT_EQ(gMaskMode, MASKVISIBLE);
    EXPECT_EQ(gAlphaIntensity, 128);
    EXPECT_EQ(SetBlitModeTag(nullptr, VL_TAG_MASKMODE, MASKXOR), 1);
    EXPECT_EQ(SetBlitModeTag(nullptr, VL_TAG_ALPHAINTENSITY, VANILLACOPY), 1);
    int32_t v = 99;
    EXPECT_EQ(GetBlitModeTag(nullptr, VL_TAG_MASKMODE, &v), 1);
    EXPECT_EQ(v, MASKXOR);
    EXPECT_EQ(GetBlitModeTag(nullptr, VL_TAG_ALPHAINTENSITY, &v), 1);
    // VANILLACOPY reads back as -1.
    EXPECT_EQ(v, -1);
    v = 99;
    EXPECT_EQ(GetBlitModeTag(nullptr, 6, &v), 0);
    // An unserved tag must leave the output alone, and the 99 set beforehand shows that it does.
    EXPECT_EQ(v, 99);
    EXPECT_EQ(SetBlitModeTag(nullptr, 3, 1), 0);
    EXPECT_EQ(gMaskMode, MASKXOR);
    // Puts back the start values for tests that run later in the same process.
    SetBlitModeTag(nullptr, VL_TAG_MASKMODE, MASKVISIBLE);
    SetBlitModeTag(nullptr, VL_TAG_ALPHAINTENSITY, 128);
}

}  // namespace
