// Sequences of sprite commands on two displays without windows: sprites
// made from small pictures (with or without masks) and linked over others,
// shown, moved, removed, copied, flipped, scaled and freed on either
// display. Every command gives its result or an error, never a crash; after
// every command each shown instance names a sprite that exists, and at the
// end of each input every sprite and instance is gone.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "display/bgpic/bgpic_record.h"
#include "display/display_list.h"
#include "display/fuzz/fuzz_bytes.h"
#include "display/sprite/sprite_library.h"
#include "display/sprite/sprite_record.h"
#include "display/tests/support/brush_machine.h"
#include "imaging/bitmap.h"
#include "imaging/blit.h"
#include "imaging/ops/image_frame.h"
#include "platform/linux/memory.h"
#include "runtime/vm/vm_gc.h"

using brushtest::Value;

namespace {

vlDisplay *gDisplays[2];

void Prepare() {
    static bool done = [] {
        vlVmState *s = brushtest::Machine();
        RegisterSpriteLibrary(s);
        for (int32_t i = 0; i < 2; i++) {
            vlObjectRef ref{i + 1, nullptr};
            brushtest::Call("CreateDisplay", {i + 1, Value::Fields({{"width", 40}, {"height", 30}})});
            if (FindDisplay(&ref, &gDisplays[i]) != 0) std::abort();
        }
        MakeCurrentDisplay(s, gDisplays[0], 1);
        return true;
    }();
    (void)done;
}

// A sprite of 1..3 frames w x h under the id (replacing one of that id).
void MakeSprite(vlFuzzBytes &r, int32_t id) {
    const int32_t frames = int32_t(r.Byte() % 3) + 1, w = int32_t(r.Byte() % 12) + 1, h = int32_t(r.Byte() % 12) + 1;
    const bool masked = r.Byte() & 1;
    const vlObjectRef ref{id, nullptr};
    if (FreeSpriteById(brushtest::Machine(), &ref, 0)) return;
    auto **bitmaps = static_cast<vlBitMap **>(AllocMemory(int32_t(sizeof(void *)) * frames, 1));
    auto **masks = static_cast<vlMask **>(AllocMemory(int32_t(sizeof(void *)) * frames, 1));
    auto **alphas = static_cast<vlAlphaChannel **>(AllocMemory(int32_t(sizeof(void *)) * frames, 1));
    for (int32_t k = 0; k < frames; k++) {
        bitmaps[k] = AllocBitMap(w, h);
        RectFillBitMap(bitmaps[k], 0, 0, w, h, 0x10203 * uint32_t(k + 1));
        if (masked) masks[k] = MakeMaskFromColor(bitmaps[k], w, h, 0x10203);
    }
    vlObjectRef made = ref;
    NewSprite(&made, w, h, nullptr, nullptr, bitmaps, masks, alphas, frames, masked ? 0x10203 : -1, nullptr, nullptr);
}

// A linked sprite over two others of the same size, when they exist.
void LinkSprites(vlFuzzBytes &r, int32_t id) {
    const vlObjectRef a{int32_t(r.Byte() % 4) + 1, nullptr}, b{int32_t(r.Byte() % 4) + 1, nullptr};
    vlSprite *sa = nullptr, *sb = nullptr;
    if (FindSprite(&a, &sa, 0) || FindSprite(&b, &sb, 0) || sa->chunks || sb->chunks) return;
    if (sa->width != sb->width || sa->height != sb->height || sa == sb) return;
    const vlObjectRef ref{id, nullptr};
    if (FreeSpriteById(brushtest::Machine(), &ref, 0)) return;
    if (FindSprite(&a, &sa, 0) || FindSprite(&b, &sb, 0)) return;  // one of them was the id
    auto **chunks = static_cast<vlSprite **>(AllocMemory(int32_t(sizeof(void *)) * 3, 1));
    chunks[0] = sa;
    chunks[1] = sb;
    vlObjectRef made = ref;
    if (NewSprite(&made, sa->width, sa->height, nullptr, nullptr, nullptr, nullptr, nullptr,
                  sa->frameCount + sb->frameCount, -1, chunks, nullptr))
        FreeMemory(chunks);
}

bool Exists(const vlSprite *s) {
    for (const vlSprite *t = gSpriteList; t; t = NextSprite(t))
        if (t == s) return true;
    return false;
}

void CheckInstances() {
    for (vlBGPic *p = gBGPicList; p; p = reinterpret_cast<vlBGPic *>(p->header.next))
        for (const vlSpriteInstance *i = p->sprites; i; i = i->next)
            if (!Exists(i->sprite) || i->width != i->sprite->width) std::abort();
}

Value Id(vlFuzzBytes &r) {
    const uint32_t b = r.Byte();
    return b % 9 == 0 ? Value() : Value(int32_t(b % 6) + 1);
}

Value Coord(vlFuzzBytes &r) {
    const uint32_t b = r.Byte();
    return b > 250 ? Value(-100000) : Value(int32_t(b % 50) - 10);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    Prepare();
    vlVmState *state = brushtest::Machine();
    vlFuzzBytes r{{data, size}};
    for (int32_t n = 0; n < 48 && !r.Done(); n++) {
        const uint32_t op = r.Byte() % 12;
        const int32_t id = int32_t(r.Byte() % 6) + 1;
        switch (op) {
        case 0: MakeSprite(r, id); break;
        case 1: LinkSprites(r, id); break;
        case 2: brushtest::Call("DisplaySprite", {Id(r), Coord(r), Coord(r), Value(int32_t(r.Byte() % 5) - 1)}); break;
        case 3: brushtest::Call("RemoveSprite", {Id(r)}); break;
        case 4: brushtest::Call("RemoveSprites", {Value(int32_t(r.Byte() & 1))}); break;
        case 5: brushtest::Call("FreeSprite", {Id(r)}); break;
        case 6: brushtest::Call("CopySprite", {Id(r), Id(r)}); break;
        case 7: brushtest::Call("FlipSprite", {Id(r), Value(int32_t(r.Byte() & 1))}); break;
        case 8: {
            const uint32_t b = r.Byte();
            // Sizes stay small: a sprite that has grown is not scaled again.
            vlSprite *big = nullptr;
            const vlObjectRef ref{id, nullptr};
            if (FindSprite(&ref, &big, 0) == 0 && (big->width > 48 || big->height > 48)) break;
            const Value w = b & 1 ? Value(std::to_string(b % 300) + "%") : Value(int32_t(b % 30) - 2);
            brushtest::Call("ScaleSprite", {Value(id), w, b & 2 ? Value(100000) : Value(int32_t(r.Byte() % 30)),
                                            Value(int32_t(b >> 7))});
            break;
        }
        default: MakeCurrentDisplay(state, gDisplays[op & 1], 1); break;
        }
        CheckInstances();
    }
    FreeAllSprites(state);
    for (vlBGPic *p = gBGPicList; p; p = reinterpret_cast<vlBGPic *>(p->header.next))
        if (p->sprites) std::abort();
    if (gSpriteList) std::abort();
    MakeCurrentDisplay(state, gDisplays[0], 1);
    VmCollectGarbage(state);
    return 0;
}
