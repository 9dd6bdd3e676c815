// Brush records shown by layers: release instead of free, the purge,
// copy-on-write before a change, and the refusals of the selected and the
// locked brush.
#include <gtest/gtest.h>

#include "display/brush/brush_plugin_slots.h"
#include "display/render/shared_objects.h"
#include "display/tests/support/brush_harness.h"

using namespace brushtest;

namespace {

// Each test drives brush commands through the harness and then reads the vlBrush records and the
// stub layers directly. The common rule is that a record some layer still shows is neither
// destroyed nor altered under it: freeing, replacing or changing the brush leaves the layers a
// record with the old pixels, named by address instead of by id.
class BrushRecords : public BrushTest {};

// Refers to a brush by number with a null handle, the form a layer's shownId keeps until a release
// or a copy rewrites it to id 0 plus an address.
vlObjectRef Id(int32_t id) { return vlObjectRef{id, nullptr}; }

}  // namespace

TEST_F(BrushRecords, FreedWhileShownLivesOnUntilThePurge) {
    StubLayers layers;
    ASSERT_EQ(MakeBrush(1, 2, {0xFF0000, 0x00FF00}), 0);
    // Taken before the free, because Brush(1) returns null afterwards and the record could no
    // longer be reached.
    vlBrush *shown = Brush(1);
    vlLayer *layer = layers.Add(OBJ_BRUSH, Id(1));
    ASSERT_EQ(Error("FreeBrush", {1}), 0);
    // The record lives on, unreachable by its id, and the layer names it by
    // its own address.
    EXPECT_EQ(Brush(1), nullptr);
    EXPECT_EQ(shown->freed, 1);
    EXPECT_EQ(shown->header.id, 0);
    EXPECT_EQ(shown->header.handle, shown);
    EXPECT_EQ(layer->shownId.handle, shown);
    EXPECT_EQ(Error("FreeBrush", {1}), ERR_FINDBRUSH);
    // Knowing the address does not bring the record back: a lookup by handle fails too, with
    // ERR_FINDARRAY instead of ERR_FINDBRUSH.
    EXPECT_EQ(Error("FreeBrush", {Value::Handle(shown)}), ERR_FINDARRAY);
    // A new brush 1 is independent of it.
    ASSERT_EQ(MakeBrush(1, 1, {0x0000FF}), 0);
    EXPECT_NE(Brush(1), shown);
    // Pixel 1 is the second colour given to the old two-pixel brush; the new brush 1 is only one
    // pixel wide.
    EXPECT_EQ(Pixel(shown, 1, 0), 0x00FF00u);
    // The purge keeps it while shown, frees it once not.
    PurgeReleasedObjects(Machine(), PURGE_BRUSHES);
    // Two records: the released one, still shown by the layer, and the new brush 1.
    EXPECT_EQ(CountBrushRecords(), 2);
    layers.Remove(layer);
    PurgeReleasedObjects(Machine(), PURGE_BRUSHES);
    EXPECT_EQ(CountBrushRecords(), 1);
}

TEST_F(BrushRecords, ReplacingAShownBrushReleasesTheOldOne) {
    StubLayers layers;
    ASSERT_EQ(MakeBrush(3, 1, {0x123456}), 0);
    vlBrush *old = Brush(3);
    // A brush part counts as showing the brush just as a whole brush layer does, so the old record
    // must survive here too.
    vlLayer *layer = layers.Add(OBJ_BRUSHPART, Id(3));
    ASSERT_EQ(Error("CreateBrush", {3, 4, 4, 0xFFFFFF}), 0);
    EXPECT_EQ(layer->shownId.handle, old);
    EXPECT_EQ(Pixel(old, 0, 0), 0x123456u);
    EXPECT_EQ(Brush(3)->width, 4);
}

TEST_F(BrushRecords, CopyOnWriteRepointsTheShowingLayersOnce) {
    StubLayers layers;
    ASSERT_EQ(MakeBrush(1, 2, {0x808080, 0x202020}), 0);
    ASSERT_EQ(MakeBrush(2, 1, {0x111111}), 0);
    vlLayer *a = layers.Add(OBJ_BRUSH, Id(1));
    vlLayer *b = layers.Add(OBJ_BRUSHPART, Id(1));
    vlLayer *other = layers.Add(OBJ_BRUSH, Id(2));
    // Has the same number 1 but another object type, so repointing must match on type as well as
    // id.
    vlLayer *anim = layers.Add(OBJ_ANIM, Id(1));
    ASSERT_EQ(Error("InvertBrush", {1}), 0);
    ASSERT_NE(a->shownId.handle, nullptr);
    EXPECT_EQ(a->shownId.id, 0);
    // Both layers share a single copy instead of getting one each.
    EXPECT_EQ(b->shownId.handle, a->shownId.handle);
    EXPECT_EQ(other->shownId.id, 2);
    EXPECT_EQ(anim->shownId.id, 1);
    auto *copy = static_cast<vlBrush *>(a->shownId.handle);
    EXPECT_EQ(copy->freed, 1);
    EXPECT_EQ(Pixel(copy, 0, 0), 0x808080u);  // the layers keep the old picture
    // Inversion works per channel: 0xFF - 0x80 = 0x7F.
    EXPECT_EQ(Pixel(Brush(1), 0, 0), 0x7F7F7Fu);
    // No layer names brush 1 any more: a second change copies nothing.
    const int32_t records = CountBrushRecords();
    ASSERT_EQ(Error("InvertBrush", {1}), 0);
    EXPECT_EQ(CountBrushRecords(), records);
    // After FreeBrush the layers still show the copy.
    ASSERT_EQ(Error("FreeBrush", {1}), 0);
    EXPECT_EQ(Pixel(copy, 1, 0), 0x202020u);
}

TEST_F(BrushRecords, AFailingCopyChangesNoLayer) {
    StubLayers layers;
    ASSERT_EQ(MakeBrush(1, 1, {0x010203}), 0);
    vlLayer *l = layers.Add(OBJ_BRUSH, Id(1));
    const vlObjectRef ref = Id(1);
    int32_t calls = 0;
    // A lambda passed as a plain function pointer cannot capture, so the callback reaches the
    // local counter through this static pointer. It is set again on each run because the counter
    // it points to dies with the test.
    static int32_t *sCalls = nullptr;
    sCalls = &calls;
    // Starts non-null so that the null check below proves the failing call wrote to it.
    void *copy = reinterpret_cast<void *>(1);
    EXPECT_EQ(UnshareLinkedObject(Machine(), OBJ_BRUSH, &ref,
                                  [](vlVmState *, void *, void **) -> int32_t {
                                      ++*sCalls;
                                      return ERR_MEM;
                                  },
                                  Brush(1), &copy),
              ERR_MEM);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(copy, nullptr);
    EXPECT_EQ(l->shownId.id, 1);
    EXPECT_EQ(l->shownId.handle, nullptr);
    // Without a callback nothing is copied.
    EXPECT_EQ(UnshareLinkedObject(Machine(), OBJ_BRUSH, &ref, nullptr, Brush(1), &copy), 0);
    EXPECT_EQ(l->shownId.id, 1);
}

TEST_F(BrushRecords, SelectedAndLockedBrushesRefuse) {
    ASSERT_EQ(MakeBrush(5, 1, {0}), 0);
    Brush(5)->locked = 1;
    EXPECT_EQ(Error("FreeBrush", {5}), ERR_LOCKEDOBJ);
    EXPECT_EQ(Error("InvertBrush", {5}), ERR_LOCKEDOBJ);
    // The lock error comes back instead of a file error, so the lock is checked before the load
    // can fail.
    EXPECT_EQ(Error("LoadBrush", {5, "missing.png"}), ERR_LOCKEDOBJ);
    // Only read: a locked brush serves.
    EXPECT_EQ(Error("ReadBrushPixel", {5, 0, 0}), 0);
    // Unlocked so that the refusals below can only come from the brush being the output.
    Brush(5)->locked = 0;

    // A display whose output is brush 5.
    vlDisplay display{};
    vlBGPic descriptor{};
    display.outputKind = OUTPUT_BRUSH;
    descriptor.targetType = OBJ_BRUSH;
    descriptor.header.id = 5;
    vlDisplay *savedDisplay = gCurrentDisplay;
    vlBGPic *savedTarget = gCurrentOutputTarget;
    // Both globals now point at locals of this test. Up to the restore at the end use EXPECT, not
    // ASSERT, since a failed ASSERT returns at once and would leave them dangling.
    gCurrentDisplay = &display;
    gCurrentOutputTarget = &descriptor;
    const struct {
        const char *command;
        std::vector<Value> arguments;
    } refused[] = {
        {"FreeBrush", {5}},
        {"CreateBrush", {5, 2, 2}},
        {"InvertBrush", {5}},
        {"ScaleBrush", {5, 2, 2}},
        {"CropBrush", {5, 0, 0, 1, 1}},
        {"WriteBrushPixel", {5, 0, 0, 0}},
        {"ReplaceColors", {5, Value::List({0, 1})}},
        {"TransformBrush", {5, 1, 0, 0, 1}},
    };
    for (const auto &r : refused) EXPECT_EQ(Error(r.command, r.arguments), ERR_MODIFYABR) << r.command;
    // The descriptor still names brush 5; changing outputKind alone lifts the refusal.
    display.outputKind = OUTPUT_DISPLAY;
    EXPECT_EQ(Error("InvertBrush", {5}), 0);
    gCurrentDisplay = savedDisplay;
    gCurrentOutputTarget = savedTarget;
}

TEST_F(BrushRecords, LookupsByHandle) {
    // With nil as id the command picks no number and returns the new brush's handle as its one
    // result.
    const Outcome made = Call("CreateBrush", {Nil(), 3, 2, 0xABCDEF});
    ASSERT_EQ(made.error, 0);
    ASSERT_EQ(made.results.size(), 1u);
    void *handle = made.results[0].handle;
    ASSERT_NE(handle, nullptr);
    const Outcome pixel = Call("ReadBrushPixel", {Value::Handle(handle), 2, 1});
    ASSERT_EQ(pixel.error, 0);
    EXPECT_EQ(pixel.results[0].number, 0xABCDEF);
    EXPECT_EQ(pixel.results[1].number, -1);
    EXPECT_EQ(Error("FreeBrush", {Value::Handle(handle)}), 0);
    // No layer showed this brush, so its record goes at once without a purge.
    EXPECT_EQ(CountBrushRecords(), 0);
    EXPECT_EQ(Error("FreeBrush", {7}), ERR_FINDBRUSH);
    EXPECT_EQ(gErrorArgNumber, 7);
}

TEST_F(BrushRecords, PlugInSlotsReadAndMakeBrushes) {
    // A brush of plug-in pixels with alpha from them, under id 4.
    const uint32_t pixels[6] = {0xFF102030u, 0x80405060u, 0x00708090u, 0xFFA0B0C0u, 0x11000000u, 0xFFFFFFFFu};
    vlPluginBrushSource source{pixels, 3, 0, 1, {}};
    vlPluginObjectRef ref{4, nullptr};
    ASSERT_EQ(HostCreateBrush(Machine(), &ref, 3, 2, &source), 0);
    ASSERT_NE(Brush(4), nullptr);
    EXPECT_EQ(Pixel(Brush(4), 2, 0), 0x708090u);
    // The top byte of the second pixel, 0x80405060.
    EXPECT_EQ(Brush(4)->alpha->data[1], 0x80);
    vlBrushLockInfo info{};
    const vlPluginWord lock = HostLockBrush(&ref, 0, &info);
    ASSERT_NE(lock, 0u);
    EXPECT_EQ(info.width, 3u);
    EXPECT_EQ(info.height, 2u);
    EXPECT_NE(info.alpha, nullptr);
    EXPECT_EQ(info.mask, nullptr);
    // Locked: it cannot be freed or replaced until the plug-in unlocks it.
    EXPECT_EQ(Brush(4)->locked, 1);
    const vlObjectRef four{4, nullptr};
    EXPECT_EQ(FreeBrushById(Machine(), &four, 1), ERR_LOCKEDOBJ);
    const vlPluginBrushSource none{nullptr, 0, 0, 0, {}};
    EXPECT_EQ(HostCreateBrush(Machine(), &ref, 2, 2, &none), ERR_LOCKEDOBJ);
    HostUnlockBrush(lock);
    EXPECT_EQ(Brush(4)->locked, 0);
    // Unlocking 0 must be harmless, because 0 is what a failed HostLockBrush returns.
    HostUnlockBrush(0);
    int32_t w = 0, h = 0, plain = -1;
    // Each tag pairs a number with the address of the variable to fill, and the pair of zeros ends
    // the list.
    const vlPluginTag tags[] = {{1, reinterpret_cast<vlPluginWord>(&w)},
                                {2, reinterpret_cast<vlPluginWord>(&h)},
                                {3, reinterpret_cast<vlPluginWord>(&plain)},
                                {0, 0}};
    uint32_t *argb = HostGetBrushARGB(&ref, tags);
    ASSERT_NE(argb, nullptr);
    EXPECT_EQ(w, 3);
    EXPECT_EQ(h, 2);
    EXPECT_EQ(plain, 0);
    for (int32_t i = 0; i < 6; i++) EXPECT_EQ(argb[i], pixels[i]) << i;
    // The array belongs to the caller, who gives it back through HostFreeARGB.
    HostFreeARGB(argb);
    // A transparent colour makes a mask; a handle asks for a new one.
    vlPluginBrushSource keyed{pixels, 3, 0x405060, 2, {}};
    // Id 0 with any non-null handle asks for a new brush; the 1 is only a marker, and the call
    // overwrites it with the real handle.
    vlPluginObjectRef automatic{0, reinterpret_cast<void *>(1)};
    ASSERT_EQ(HostCreateBrush(Machine(), &automatic, 3, 2, &keyed), 0);
    EXPECT_NE(automatic.handle, reinterpret_cast<void *>(1));
    vlBrushLockInfo keyedInfo{};
    const vlPluginWord keyedLock = HostLockBrush(&automatic, 0, &keyedInfo);
    ASSERT_NE(keyedLock, 0u);
    EXPECT_NE(keyedInfo.mask, nullptr);
    HostUnlockBrush(keyedLock);
    // A brush of that id is replaced; a missing one is not found.
    vlPluginBrushSource blank{nullptr, 0, 0, 0, {}};
    // Succeeds now that the lock is gone; the same kind of call was refused above while it was
    // held.
    ASSERT_EQ(HostCreateBrush(Machine(), &ref, 5, 5, &blank), 0);
    EXPECT_EQ(Brush(4)->width, 5);
    vlPluginObjectRef missing{9, nullptr};
    EXPECT_EQ(HostLockBrush(&missing, 0, &info), 0u);
    EXPECT_EQ(HostGetBrushARGB(&missing, tags), nullptr);
}
