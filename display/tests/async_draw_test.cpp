// AsyncDrawFrame, FinishAsyncDraw and CancelAsyncDraw over a job of three
// frames made by the test: steps, jumps, the end of the job, the flags its
// owner is told, and the outputs and displays a job cannot be drawn on.
#include "display/tests/support/display_harness.h"

#include "imaging/async_draw.h"

namespace {

using namespace displaytest;

// The owner of a job: three frames, stepped or sought.
struct TestJob {
    int32_t current = 0;
    int32_t frames = 3;
    int32_t stepError = 0;
    int32_t seekError = 0;
    std::vector<int32_t> seeks;
    std::vector<int32_t> refreshes;
    int32_t finishFlag = -1;
    int32_t freeFlag = -1;
    bool answersMessages = true;
};

int32_t Step(void *userData, int32_t *done) {
    TestJob *job = static_cast<TestJob *>(userData);
    if (job->stepError) return job->stepError;
    if (++job->current >= job->frames) *done = 1;
    return 0;
}
void Finish(void *userData, int32_t flag) {
    TestJob *job = static_cast<TestJob *>(userData);
    job->finishFlag = flag;
    job->current = job->frames;
}
void Free(void *userData, int32_t flag) { static_cast<TestJob *>(userData)->freeFlag = flag; }
intptr_t JobMessage(int32_t code, void *pointer, void *userData, intptr_t extra) {
    TestJob *job = static_cast<TestJob *>(userData);
    switch (code) {
    case ADM_FRAMECOUNT: return job->frames;
    case ADM_CURRENTFRAME: return job->current;
    case ADM_SEEK:
        if (job->seekError) return job->seekError;
        job->seeks.push_back(static_cast<int32_t>(extra));
        job->current = static_cast<int32_t *>(pointer)[0];
        static_cast<int32_t *>(pointer)[1] = 70 + job->current;
        return 0;
    case ADM_REFRESH: job->refreshes.push_back(static_cast<int32_t>(extra)); return 0;
    default: return 0;
    }
}

class AsyncDraw : public DisplayTest {
protected:
    void SetUp() override {
        ASSERT_EQ(Call("CreateDisplay", {1, Arg::Fields({{"borderless", 1}, {"width", 64}, {"height", 48}})}).error, 0);
        ASSERT_EQ(Call("OpenDisplay", {1}).error, 0);
        d_ = DisplayOf(1);
        ASSERT_EQ(gCurrentDisplay, d_);
    }
    void TearDown() override {
        // The owners of jobs left over lived in the test's body.
        while (gAsyncDrawList) {
            gAsyncDrawList->free = nullptr;
            Call("CancelAsyncDraw", {gAsyncDrawList->header.handle});
        }
        d_->layersOn = 0;
        d_->outputKind = OUTPUT_DISPLAY;
        DisplayTest::TearDown();
    }
    void *NewJob(TestJob *owner) {
        vlAsyncDraw *job = nullptr;
        EXPECT_EQ(CreateAsyncDraw(ADF_FX, Step, nullptr, Finish, Free, owner->answersMessages ? JobMessage : nullptr,
                                  owner, &job),
                  0);
        return job;
    }
    static double Finished(const Result &r) { return r.results.empty() ? -1 : r.results[0].number; }
    vlDisplay *d_ = nullptr;
};

TEST_F(AsyncDraw, AJobOfThreeFramesEndsAtTheFourthCall) {
    TestJob owner;
    void *job = NewJob(&owner);
    for (int32_t i = 1; i <= 3; i++) {
        Result r = Call("AsyncDrawFrame", {job});
        ASSERT_EQ(r.error, 0);
        EXPECT_EQ(Finished(r), 0) << i;
        EXPECT_EQ(owner.current, i);
    }
    Result r = Call("AsyncDrawFrame", {job});
    ASSERT_EQ(r.error, 0);
    EXPECT_EQ(Finished(r), 1);
    EXPECT_EQ(owner.finishFlag, 1);
    EXPECT_EQ(owner.freeFlag, 1);
    EXPECT_EQ(gAsyncDrawList, nullptr);
    // Gone: a handle is not found, nor is a number.
    EXPECT_EQ(Call("AsyncDrawFrame", {job}).error, ERR_FINDARRAY);
    r = Call("AsyncDrawFrame", {5});
    EXPECT_EQ(r.error, ERR_FINDASYNCDRAW);
    EXPECT_EQ(Message(r.error), "Could not find async draw function 5!");
    EXPECT_EQ(Call("FinishAsyncDraw", {job}).error, ERR_FINDARRAY);
    EXPECT_EQ(Call("CancelAsyncDraw", {5}).error, ERR_FINDASYNCDRAW);
}

TEST_F(AsyncDraw, FramesAreSteppedOrSought) {
    TestJob owner;
    void *job = NewJob(&owner);
    // A frame needs layers.
    EXPECT_EQ(Call("AsyncDrawFrame", {job, 2}).error, ERR_NOLAYERS);
    d_->layersOn = 1;
    // Frame 2 right after creation is a jump: the owner seeks and refreshes
    // with the word it left.
    Result r = Call("AsyncDrawFrame", {job, 2});
    ASSERT_EQ(r.error, 0);
    EXPECT_EQ(Finished(r), 0);
    EXPECT_EQ(owner.seeks, std::vector<int32_t>{2});
    EXPECT_EQ(owner.refreshes, std::vector<int32_t>{72});
    // The current frame draws nothing; the next one is a step.
    ASSERT_EQ(Call("AsyncDrawFrame", {job, 2}).error, 0);
    EXPECT_EQ(owner.current, 2);
    ASSERT_EQ(Call("AsyncDrawFrame", {job, 3}).error, 0);
    EXPECT_EQ(owner.current, 3);
    EXPECT_EQ(owner.seeks.size(), 1u);
    // Beyond the count once done, the job finishes.
    r = Call("AsyncDrawFrame", {job, 9});
    ASSERT_EQ(r.error, 0);
    EXPECT_EQ(Finished(r), 1);
    EXPECT_EQ(gAsyncDrawList, nullptr);

    TestJob second;
    job = NewJob(&second);
    // Frame 1 of a new job is one step.
    ASSERT_EQ(Call("AsyncDrawFrame", {job, 1}).error, 0);
    EXPECT_EQ(second.current, 1);
    EXPECT_TRUE(second.seeks.empty());
    // Beyond the count while not done.
    r = Call("AsyncDrawFrame", {job, 4});
    EXPECT_EQ(r.error, ERR_ANIMFRAME);
    // A jump to the last frame ends the job's drawing: the next call
    // finishes it.
    r = Call("AsyncDrawFrame", {job, 3});
    ASSERT_EQ(r.error, 0);
    EXPECT_EQ(Finished(r), 1);
    EXPECT_NE(gAsyncDrawList, nullptr);
    EXPECT_EQ(Finished(Call("AsyncDrawFrame", {job})), 1);
    EXPECT_EQ(gAsyncDrawList, nullptr);
}

TEST_F(AsyncDraw, ErrorsLeaveTheJobWhereItWas) {
    TestJob owner;
    void *job = NewJob(&owner);
    owner.stepError = ERR_MEM;
    EXPECT_EQ(Call("AsyncDrawFrame", {job}).error, ERR_MEM);
    EXPECT_EQ(owner.current, 0);
    owner.stepError = 0;
    d_->layersOn = 1;
    owner.seekError = ERR_ANIMFRAME;
    EXPECT_EQ(Call("AsyncDrawFrame", {job, 3}).error, ERR_ANIMFRAME);
    EXPECT_TRUE(owner.refreshes.empty());
    // Selected outputs refuse drawing; a picture selected as output does
    // not.
    struct Case {
        int32_t kind;
        int32_t error;
    };
    const Case cases[] = {{OUTPUT_BRUSH, ERR_SELECTBRUSH},
                          {OUTPUT_MASK, ERR_SELECTMASK},
                          {OUTPUT_ALPHACHANNEL, ERR_SELECTALPHACHANNEL},
                          {OUTPUT_BGPIC, 0}};
    for (const Case &c : cases) {
        d_->outputKind = c.kind;
        EXPECT_EQ(Call("AsyncDrawFrame", {job}).error, c.error) << c.kind;
    }
    d_->outputKind = OUTPUT_DISPLAY;
    EXPECT_EQ(owner.current, 1);
    // A job of another display.
    ASSERT_EQ(Call("CreateDisplay", {2, Arg::Fields({{"borderless", 1}})}).error, 0);
    ASSERT_EQ(Call("OpenDisplay", {2}).error, 0);
    ASSERT_EQ(Call("SelectDisplay", {2}).error, 0);
    EXPECT_EQ(Call("AsyncDrawFrame", {job}).error, ERR_ADFWRONGDISP);
    ASSERT_EQ(Call("SelectDisplay", {1}).error, 0);
    EXPECT_EQ(gAsyncDrawList->header.handle, job);
}

TEST_F(AsyncDraw, FinishingAndCancellingTellTheOwner) {
    TestJob finished, cancelled;
    void *a = NewJob(&finished);
    void *b = NewJob(&cancelled);
    ASSERT_EQ(Call("AsyncDrawFrame", {a}).error, 0);
    ASSERT_EQ(Call("FinishAsyncDraw", {a}).error, 0);
    EXPECT_EQ(finished.finishFlag, 0);  // it was not done yet
    EXPECT_EQ(finished.freeFlag, 1);    // but it is now
    EXPECT_EQ(finished.current, 3);
    ASSERT_EQ(Call("CancelAsyncDraw", {b}).error, 0);
    EXPECT_EQ(cancelled.finishFlag, -1);
    EXPECT_EQ(cancelled.freeFlag, 0);
    EXPECT_EQ(gAsyncDrawList, nullptr);
    // Without a message callback a frame is always beyond the count.
    TestJob silent;
    silent.answersMessages = false;
    void *c = NewJob(&silent);
    d_->layersOn = 1;
    EXPECT_EQ(Call("AsyncDrawFrame", {c, 1}).error, ERR_ANIMFRAME);
}

}  // namespace
