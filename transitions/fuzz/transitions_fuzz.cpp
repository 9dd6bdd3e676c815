// Transition commands from the input on a display without a window: the
// effect id, the picture's size and transparency, speed, parameter, the
// target (background, brush, part of a background picture, layers), the
// positional and the options forms, and asynchronous runs stepped, sought
// and cancelled in the input's order. Every command gives its result or an
// error, never a crash; at the end no job is left and no brush stays locked.
#include <string>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "display/bgpic/bgpic_library.h"
#include "display/bgpic/bgpic_record.h"
#include "display/brush/brush_record.h"
#include "display/display_list.h"
#include "display/display_record.h"
#include "display/fuzz/fuzz_bytes.h"
#include "display/graphics/async_draws.h"
#include "display/tests/support/brush_machine.h"
#include "imaging/async_draw.h"
#include "imaging/bitmap.h"
#include "platform/linux/memory.h"
#include "runtime/vm/vm_gc.h"
#include "transitions/transition_effect.h"
#include "transitions/transitionfx_library.h"

using brushtest::Value;

// Frames follow each other without the frame rate's waits.
extern "C" void __wrap__Z16WaitDisplayFrameP9vlVmState(vlVmState *) {}

namespace {

// The machine is made and its two libraries registered on the first call only. Each later call,
// from any input, returns the same state, so whatever an input leaves in it is seen by the next
// one.
vlVmState *FxMachine() {
    static vlVmState *state = [] {
        vlVmState *s = brushtest::Machine();
        RegisterBgpicLibrary(s);
        RegisterTransitionfxLibrary(s);
        return s;
    }();
    return state;
}

// Display 90, 24 x 16, is likewise created once and made current. If it can't be found there is
// nothing for the commands to draw on, so the run aborts.
vlDisplay *Display() {
    static vlDisplay *display = [] {
        vlObjectRef ref{90, nullptr};
        brushtest::Call("CreateDisplay", {90, Value::Fields({{"width", 24}, {"height", 16}})});
        vlDisplay *d = nullptr;
        if (FindDisplay(&ref, &d)) std::abort();
        MakeCurrentDisplay(FxMachine(), d, 1);
        return d;
    }();
    return display;
}

// Bytes below 200 pick from the table, 20 byte values for each of the ten entries; the rest are
// used as the speed itself. So 47 gives entry 7, INT_MAX, and 230 gives speed 230.
int32_t Speed(vlFuzzBytes &r) {
    static const int32_t kSpeeds[] = {NORMALSPEED, FASTSPEED, SLOWSPEED, 0, 1, 3, 17, INT_MAX, -9, INT_MIN};
    const uint32_t k = r.Byte();
    return k < 200 ? kSpeeds[k % 10] : int32_t(k);
}

// The range is -2 to 142, so negative ids are tried too: byte 0 gives -2, byte 144 gives 142, and
// byte 145 wraps to -2 again.
int32_t EffectId(vlFuzzBytes &r) { return int32_t(r.Byte() % 145) - 2; }

// Each mask bit decides whether one key is present, so absent keys are tried as well. Mask 5 gives
// only type and parameter, for example. A value's bytes are read only when its bit is set, so the
// mask also shifts the meaning of all the input after it.
Value Options(vlFuzzBytes &r, int32_t id) {
    std::vector<std::pair<std::string, Value>> f;
    const uint32_t mask = r.Byte();
    if (mask & 1) f.emplace_back("type", id);
    if (mask & 2) f.emplace_back("speed", Speed(r));
    if (mask & 4) f.emplace_back("parameter", r.Word());
    if (mask & 8) f.emplace_back("dx", int32_t(r.Byte() % 40) - 8);
    if (mask & 16) f.emplace_back("dy", int32_t(r.Byte() % 30) - 8);
    if (mask & 32) f.emplace_back("async", int32_t(r.Byte() % 2));
    if (mask & 64) f.emplace_back("layers", int32_t(r.Byte() % 2));
    if (mask & 128) f.emplace_back("x", "wrong");  // a key of the wrong type
    // The mask's eight bits are used up, so this key takes a byte of its own and appears for one
    // value in four.
    if (r.Byte() % 4 == 0) f.emplace_back("forcerealtimelayers", 1);
    return Value::Fields(f);
}

// Replaces brush 2 with one of 1 to 40 by 1 to 30 pixels, which may be larger than the display.
// Kinds 1 and 2 each set one of two exclusive flags, and kind 0 sets neither.
void MakeBrush(vlFuzzBytes &r) {
    const int32_t w = int32_t(r.Byte() % 40) + 1, h = int32_t(r.Byte() % 30) + 1;
    const uint32_t kind = r.Byte() % 3;
    vlObjectRef ref{2, nullptr};
    FreeBrushById(FxMachine(), &ref, 0);
    vlBrush *b = nullptr;
    // On failure the caller still runs its command, then without a fresh brush 2.
    if (NewBrush(&ref, w, h, 0x123456, kind == 1, kind == 2, 0, 0, &b)) return;
    for (int32_t y = 0; y < h; y++)
        for (int32_t x = 0; x < w; x++) {
            WriteBitMapPixel(b->bitmap, x, y, uint32_t(x * 7 + y * 13), 0);
            // Rows are bytesPerRow apart, not w. The level wraps at 256: x = 7, y = 0 gives 280,
            // stored as 24.
            if (b->alpha) b->alpha->data[y * b->alpha->bytesPerRow + x] = uint8_t(x * 40 + y);
        }
}

void MakeBGPic(vlFuzzBytes &r, int32_t id) {
    vlObjectRef ref{id, nullptr};
    FreeBGPicById(FxMachine(), &ref, 0);
    vlBGPic *p = nullptr;
    NewColorBGPic(&ref, int32_t(r.Byte() % 30) + 1, int32_t(r.Byte() % 20) + 1, r.Word() & 0xFFFFFF, &p);
}

// Takes over the job: whichever way the loop ends, the job is unlinked and freed here, so the
// caller must not use it afterwards.
void StepJob(vlFuzzBytes &r, vlAsyncDraw *job) {
    auto *rec = static_cast<vlTransitionEffect *>(job->userData);
    for (int32_t n = 0; n < 40 && !r.Done(); n++) {
        const uint32_t op = r.Byte() % 4;
        if (op == 0) {
            int32_t done = 0;
            // An error ends the loop just as the last frame does.
            if (job->step(job->userData, &done) || done) break;
        } else if (op == 1) {
            // Seeks run from -8 to 247, so they can fall before the first frame or beyond the
            // last.
            int32_t frame = int32_t(r.Byte()) - 8;
            job->message(ADM_SEEK, &frame, rec, 0);
        } else if (op == 2) {
            // Codes 0 and 1 name the job's own layer (replaced or changed).
            const int32_t code = int32_t(r.Byte() % 10);
            job->message(code, code <= 1 && r.Byte() % 2 ? static_cast<void *>(rec->layer) : nullptr, rec, 0);
        } else {
            break;
        }
    }
    // The job leaves the list before it is freed, or FreeAsyncDraws would later meet a dangling
    // entry. Its own memory goes last because finish and free are called through it.
    UnlinkAsyncDraw(job);
    if (r.Byte() % 2) job->finish(job->userData, 1);
    job->free(job->userData, r.Byte() % 2);
    FreeMemory(job);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    vlDisplay *d = Display();
    vlVmState *state = FxMachine();
    vlFuzzBytes r{{data, size}};
    for (int32_t n = 0; n < 16 && !r.Done(); n++) {
        // Three bytes, for command, id and form, are read for every command, even where a case
        // ignores some of them.
        const uint32_t op = r.Byte() % 8;
        const int32_t id = EffectId(r);
        const bool table = r.Byte() % 2;
        brushtest::Outcome o;
        switch (op) {
        case 0:
        case 1:
            MakeBrush(r);
            // The values in a braced list are evaluated from left to right, so the same input
            // always gives the same arguments.
            if (table) o = brushtest::Call("DisplayBrushFX", {2, int32_t(r.Byte() % 40) - 8, int32_t(r.Byte() % 30) - 8, Options(r, id)});
            else o = brushtest::Call("DisplayBrushFX", {2, int32_t(r.Byte() % 40) - 8, int32_t(r.Byte() % 30) - 8, id, Speed(r), r.Word()});
            break;
        case 2:
            MakeBGPic(r, 5);
            if (table) o = brushtest::Call("DisplayTransitionFX", {5, Options(r, id)});
            else o = brushtest::Call("DisplayTransitionFX", {5, id, Speed(r), r.Word()});
            break;
        case 3:
            o = brushtest::Call("ClearScreen", {id, r.Word(), Speed(r)});
            break;
        case 4:
            MakeBGPic(r, 6);
            o = brushtest::Call("DisplayBGPicPartFX", {6, int32_t(r.Byte() % 8), int32_t(r.Byte() % 8),
                                                        int32_t(r.Byte() % 12) - 1, int32_t(r.Byte() % 12) - 1, id,
                                                        Speed(r)});
            break;
        case 5: o = brushtest::Call("GetRandomFX", {int32_t(r.Byte() % 2)}); break;
        case 6: {
            static const char *const kLayerCommands[] = {"ShowLayerFX", "HideLayerFX", "RemoveLayerFX", "UndoFX"};
            const char *command = kLayerCommands[r.Byte() % 4];
            const bool undo = std::string(command) == "UndoFX";
            // UndoFX takes two leading arguments where the layer commands take one, an id from 0
            // to 2.
            if (undo) o = brushtest::Call(command, {3, 2, table ? Options(r, id) : Value(id)});
            else o = brushtest::Call(command, {int32_t(r.Byte() % 3), table ? Options(r, id) : Value(id)});
            break;
        }
        case 7:
            if (r.Byte() % 2) {
                // Layers on or off (the brush effects then add layers).
                o = brushtest::Call(d->layersOn ? "DisableLayers" : "EnableLayers", {});
                // Dropping the outcome keeps the job test below from looking at the result of a
                // layer switch.
                o = brushtest::Outcome{};
                break;
            }
            MakeBrush(r);
            // Async is always set here, while Options sets it only by chance, so StepJob gets jobs
            // more often.
            o = brushtest::Call("DisplayBrushFX", {2, 0, 0, Value::Fields({{"type", id}, {"speed", Speed(r)}, {"async", 1}})});
            break;
        default: break;
        }
        // Only a light userdata result is taken for a job; a handle of another type must not be
        // cast.
        if (o.error == 0 && !o.results.empty() && o.results[0].type == VM_TLIGHTUSERDATA)
            StepJob(r, static_cast<vlAsyncDraw *>(o.results[0].handle));
    }
    // Jobs still listed go first, before the brushes are checked for locks and freed.
    FreeAsyncDraws(state);
    // The display outlives this input, so layers are switched off for the next one.
    if (d->layersOn) brushtest::Call("DisableLayers", {});
    // This has to come before FreeAllBrushes, which would leave no brush to check.
    for (vlBrush *b = gBrushList; b; b = NextBrush(b))
        if (b->locked) std::abort();
    if (d->outputKind != OUTPUT_DISPLAY) std::abort();
    FreeAllBrushes(state);
    VmCollectGarbage(state);
    return 0;
}
