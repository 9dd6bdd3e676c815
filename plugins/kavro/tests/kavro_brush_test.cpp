// The brush commands against a host whose graphics table locks brushes of
// the test's making and whose argument readers hand the test's arguments:
// BeginBrush's alpha, layout and clear rules, one lock at a time, drawing
// with RenderAnim, EndBrush, and a lock still held at ClosePlugin; and the
// slot table and free-id list when they cannot grow.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "plugins/kavro/kavro_commands.h"
#include "plugins/kavro/kavro_host.h"
#include "plugins/kavro/tavlin_cache.h"
#include "plugins/kavro/tavlin_render.h"
#include "plugins/kavro/tests/support/ske_files.h"

namespace {

// The arguments of the command being called and the numbers it pushed.
struct Call {
    std::vector<double> numbers;
    std::string text;
    std::vector<double> results;
} gCall;

int32_t Top(vlVmState *)
{
    return int32_t(gCall.numbers.size());
}
int32_t Integer(vlVmState *, int32_t index)
{
    return int32_t(gCall.numbers[size_t(index - 1)]);
}
double Number(vlVmState *, int32_t index)
{
    return gCall.numbers[size_t(index - 1)];
}
const char *Text(vlVmState *, int32_t, size_t *length)
{
    if (length != nullptr)
        *length = gCall.text.size();
    return gCall.text.c_str();
}
void *ObjectRef(vlVmState *, int32_t index, vlPluginObjectRef *out)
{
    out->id = intptr_t(gCall.numbers[size_t(index - 1)]);
    out->handle = nullptr;
    return nullptr;
}
void PushNumber(vlVmState *, double n)
{
    gCall.results.push_back(n);
}

// Brushes: id 1 has an alpha plane, 2 has none, 3 has 16-bit pixels.
struct Brush {
    std::vector<uint32_t> pixels = std::vector<uint32_t>(40 * 30, 0x00ABCDEFu);
    std::vector<uint8_t> alpha = std::vector<uint8_t>(40 * 30, 77);
};
Brush gBrushes[4];
int gLocks, gUnlocks;

vlPluginWord Lock(const vlPluginObjectRef *ref, vlPluginWord, vlBrushLockInfo *out)
{
    if (ref->id < 1 || ref->id > 3)
        return 0;
    Brush &b = gBrushes[ref->id];
    *out = vlBrushLockInfo{b.pixels.data(), 40, ref->id == 2 ? nullptr : b.alpha.data(), 40, nullptr, 0,
                           ref->id == 3 ? 4u : 10u, ref->id == 3 ? 2u : 4u, 40, 30};
    gLocks++;
    return vlPluginWord(ref->id) + 100;
}
void Unlock(vlPluginWord)
{
    gUnlocks++;
}

// A 64x48 opaque picture of one colour.
void *LoadPicture(const char *, vlPluginWord, int32_t *w, int32_t *h, int32_t *alpha)
{
    *w = 64;
    *h = 48;
    *alpha = 0;
    uint32_t *p = static_cast<uint32_t *>(malloc(64 * 48 * 4));
    for (int i = 0; i < 64 * 48; i++)
        p[i] = 0xFF332211u;
    return p;
}
void *PictureData(void *picture)
{
    return picture;
}
void FreePicture(void *picture)
{
    free(picture);
}

class Brushes : public kavrotest::HostTest {
protected:
    void SetUp() override
    {
        vm_ = vlVmApiTable{};
        vm_.VmGetTop = Top;
        vm_.GetArgInteger = Integer;
        vm_.GetArgNumber = Number;
        vm_.GetArgString = Text;
        vm_.HostGetArgObjectRef = ObjectRef;
        vm_.VmPushNumber = PushNumber;
        graphics_ = vlGraphicsTable{};
        graphics_.HostLockBrush = Lock;
        graphics_.HostUnlockBrush = Unlock;
        graphics_.HostLoadPicture = LoadPicture;
        graphics_.HostGetPictureData = PictureData;
        graphics_.HostFreePicture = FreePicture;
        tables_ = vlPluginBase{};
        tables_.vm = &vm_;
        tables_.graphics = &graphics_;
        others_ = &tables_;
        HostTest::SetUp();
        for (Brush &b : gBrushes)
            b = Brush();
        gLocks = gUnlocks = 0;
        ASSERT_FALSE(kavrotest::FixtureDir().empty());
    }
    void TearDown() override
    {
        HostTest::TearDown();
        EXPECT_EQ(gLocks, gUnlocks);
    }
    double Run(const char *command, std::vector<double> numbers, const std::string &text = "")
    {
        gCall = Call{std::move(numbers), text, {}};
        for (const vlPluginCommand *c = kKavroCommands; c->name != nullptr; c++) {
            if (strcmp(c->name, command) == 0) {
                EXPECT_EQ(c->function(nullptr), 1) << command;
                return gCall.results.size() == 1 ? gCall.results[0] : -1;
            }
        }
        ADD_FAILURE() << command;
        return -1;
    }
    int Alpha(int id, uint8_t value)
    {
        int n = 0;
        for (uint8_t a : gBrushes[id].alpha)
            n += a == value;
        return n;
    }
    vlVmApiTable vm_;
    vlGraphicsTable graphics_;
    vlPluginBase tables_;
};

TEST_F(Brushes, OnlyABrushWithAnAlphaPlaneIsLockedAndCleared)
{
    // No alpha plane, or 16-bit pixels: unlocked again, contents kept.
    for (double id : {2.0, 3.0}) {
        EXPECT_EQ(Run("BeginBrush", {id}), 0) << id;
        EXPECT_EQ(gUnlocks, gLocks);
        EXPECT_EQ(gBrushes[int(id)].pixels[0], 0x00ABCDEFu);
        EXPECT_EQ(Run("EndBrush", {}), 0);
    }
    EXPECT_EQ(Run("BeginBrush", {9}), 0);
    EXPECT_EQ(Run("BeginBrush", {1}), 1);
    EXPECT_EQ(gBrushes[1].pixels[0], 0u);
    EXPECT_EQ(Alpha(1, 0), 40 * 30);
    // A second lock releases the first.
    EXPECT_EQ(Run("BeginBrush", {1, 0}), 1);
    EXPECT_EQ(gLocks - gUnlocks, 1);
    EXPECT_EQ(Run("EndBrush", {}), 1);
    EXPECT_EQ(Run("EndBrush", {}), 0);
    EXPECT_EQ(gLocks, gUnlocks);
}

TEST_F(Brushes, RenderAnimDrawsIntoTheLockedBrushOnly)
{
    const std::string ske = kavrotest::FixtureDir() + "/walker.ske";
    ASSERT_EQ(Run("LoadTavlin", {}, ske), 1) << kavrotest::Host().log;
    EXPECT_EQ(Run("UpdateAnim", {1, 0}), 1);
    EXPECT_EQ(Run("SetPos", {1, 4, 15}), 1);
    // Not locked: nothing drawn.
    EXPECT_EQ(Run("RenderAnim", {1}), 1);
    EXPECT_EQ(Alpha(1, 77), 40 * 30);
    // Kept contents (clear 0), then the skins over them.
    ASSERT_EQ(Run("BeginBrush", {1, 0}), 1);
    EXPECT_EQ(Run("RenderAnim", {1}), 1);
    EXPECT_EQ(Run("RenderAnim", {2}), 0);
    EXPECT_EQ(Run("EndBrush", {}), 1);
    const int drawn = Alpha(1, 255);
    EXPECT_GT(drawn, 36 * 20);
    EXPECT_EQ(Alpha(1, 77) + drawn, 40 * 30);
    EXPECT_EQ(gBrushes[1].pixels[15 * 40 + 10], 0x00112233u);
    // Cleared first, then drawn: the same pixels.
    ASSERT_EQ(Run("BeginBrush", {1}), 1);
    EXPECT_EQ(Run("RenderAnim", {1}), 1);
    EXPECT_EQ(Alpha(1, 255), drawn);
    EXPECT_EQ(Alpha(1, 0), 40 * 30 - drawn);
    // ClosePlugin (in TearDown) releases the lock still held and the
    // animation.
}

TEST_F(Brushes, ALoadWithoutRoomForItsSlotFailsWhole)
{
    const std::string ske = kavrotest::FixtureDir() + "/walker.ske";
    for (int id = 1; id <= 16; id++)
        ASSERT_EQ(Run("LoadTavlin", {}, ske), id);
    // The record is shared (no allocation); the slot table is full and
    // cannot grow.
    kavrotest::Host().failAfter = 0;
    kavrotest::Host().log.clear();
    EXPECT_EQ(Run("LoadTavlin", {}, ske), 0);
    kavrotest::Host().failAfter = -1;
    EXPECT_EQ(kavrotest::Host().log, "Loading " + ske + "\r\nFailed loading " + ske + "\r\nDone\r\n");
    EXPECT_EQ(gCacheFirst.refCount, 16);
    // A freed id whose number cannot be kept stays unused; loads go on.
    kavrotest::Host().failAfter = 0;
    EXPECT_EQ(Run("FreeTavlin", {3}), 1);
    kavrotest::Host().failAfter = -1;
    EXPECT_EQ(gCacheFirst.refCount, 15);
    EXPECT_EQ(Run("GetNumAnims", {3}), 0);
    EXPECT_EQ(Run("LoadTavlin", {}, ske), 17);
}

}  // namespace
