// The option tables of MixSample, InsertSample and FillMusicBuffer built
// from arbitrary bytes: fields of any name the commands read, holding
// numbers of any value (NaN, infinities, huge), strings, booleans, tables
// or nothing, over two small samples and a script-fed music made anew for
// each input. Every call must end with its error code, never a fault.
#include <cstdint>
#include <cstring>
#include <vector>

#include "libs/event/event_handlers.h"
#include "libs/event/event_media.h"
#include "media/soundlib/sample_object.h"
#include "media/soundlib/sound_library.h"
#include "runtime/vm/vm_api.h"
#include "runtime/vm/vm_aux.h"
#include "runtime/vm/vm_gc.h"
#include "runtime/vm/vm_state.h"

namespace {

struct Bytes {
    const uint8_t *data;
    size_t size, at = 0;
    uint8_t Byte() { return at < size ? data[at++] : 0; }
    double Real() {
        uint64_t bits = 0;
        for (int i = 0; i < 8; ++i) bits = bits << 8 | Byte();
        double d;
        memcpy(&d, &bits, 8);
        return d;
    }
    bool Done() const { return at >= size; }
};

const char *const kFields[] = {"pitch", "offset", "threshold", "length", "loop", "scale",
                               "start", "end",    "free",      "id",     "data", "source"};
const char *const kSources[] = {"pcm", "mute", "sample", "end", "PCM", "nothing"};

vlVmState *Machine() {
    static vlVmState *state = [] {
        vlVmState *s = VmOpen();
        RegisterSoundLibrary(s);
        // No output device: the commands under test do not play. A handler
        // slot that is not empty lets CreateMusic make its music.
        gNoSound = 1;
        gGlobalEventHandlers[GH_FILLMUSICBUFFER].function = 0;
        return s;
    }();
    return state;
}

// A value of the kind the next byte names.
void PushValue(vlVmState *s, Bytes &in, int depth) {
    const uint8_t kind = in.Byte();
    switch (kind % 8) {
    case 0: VmPushNil(s); break;
    case 1: VmPushNumber(s, in.Real()); break;
    case 2: VmPushNumber(s, static_cast<int8_t>(in.Byte())); break;
    case 3: VmPushNumber(s, static_cast<double>(in.Byte()) * 16777216.0 * (kind & 8 ? -1 : 1)); break;
    case 4: VmPushString(s, kSources[in.Byte() % 6]); break;
    case 5: VmPushLightUserdata(s, reinterpret_cast<void *>(0x10)); break;  // a handle of nothing
    case 6:
        if (depth > 1) {
            VmPushNil(s);
            break;
        }
        VmNewTable(s);
        for (int32_t i = 0, n = in.Byte() % 6; i < n; ++i) {
            VmPushNumber(s, in.Real());
            VmRawSetIndex(s, -2, i);
        }
        break;
    default: VmPushNumber(s, 1 + in.Byte() % 3); break;  // a sample id
    }
}

void PushOptions(vlVmState *s, Bytes &in) {
    VmNewTable(s);
    for (int32_t i = 0, n = in.Byte() % 6; i < n; ++i) {
        VmPushString(s, kFields[in.Byte() % 12]);
        PushValue(s, in, 1);
        VmSetTable(s, -3);
    }
}

void Call(vlVmState *s, const char *name, const std::vector<double> &numbers, const char *source, Bytes &in) {
    VmPushString(s, name);
    VmGetTable(s, VM_GLOBALS_INDEX);
    for (double n : numbers) VmPushNumber(s, n);
    int32_t args = static_cast<int32_t>(numbers.size());
    if (source) {
        VmPushString(s, source);
        VmPushNumber(s, in.Byte() % 64);
        args += 2;
    }
    PushOptions(s, in);
    VmPCall(s, args + 1, 0, 0);
    VmSetTop(s, 0);
}

void Run(vlVmState *s, const char *name, const std::vector<double> &numbers) {
    VmPushString(s, name);
    VmGetTable(s, VM_GLOBALS_INDEX);
    for (double n : numbers) VmPushNumber(s, n);
    VmPCall(s, static_cast<int32_t>(numbers.size()), 0, 0);
    VmSetTop(s, 0);
}

// CreateSample(id, {values}, 8000, format).
void MakeSample(vlVmState *s, int32_t id, Bytes &in) {
    VmPushString(s, "createsample");
    VmGetTable(s, VM_GLOBALS_INDEX);
    VmPushNumber(s, id);
    VmNewTable(s);
    for (int32_t i = 0, n = 2 + 2 * (in.Byte() % 16); i < n; ++i) {
        VmPushNumber(s, static_cast<int8_t>(in.Byte()));
        VmRawSetIndex(s, -2, i);
    }
    VmPushNumber(s, 8000);
    VmPushNumber(s, in.Byte() % 4);
    VmPCall(s, 4, 0, 0);
    VmSetTop(s, 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > 4096) return 0;
    vlVmState *s = Machine();
    Bytes in{data, size};
    MakeSample(s, 1, in);
    MakeSample(s, 2, in);
    Run(s, "createmusic", {1, 8000, static_cast<double>(in.Byte() % 4)});
    for (int32_t op = 0; op < 24 && !in.Done(); ++op) {
        const uint8_t which = in.Byte();
        const double frames = static_cast<double>(in.Byte()) * (which & 16 ? 64 : 1) - (which & 32 ? 8 : 0);
        switch (which % 3) {
        case 0: {
            const double pitch = 256.0 + in.Byte() * 64, format = in.Byte() % 5;
            Call(s, "mixsample", {3, frames, pitch, format, 1}, nullptr, in);
            break;
        }
        case 1: Call(s, "insertsample", {1, 2, static_cast<double>(in.Byte()) - 8, frames}, nullptr, in); break;
        default:
            gSoundCallbackActive = 1;
            Call(s, "fillmusicbuffer", {1}, kSources[in.Byte() % 6], in);
            gSoundCallbackActive = 0;
            break;
        }
    }
    Run(s, "closemusic", {1});
    for (double id : {1, 2, 3}) Run(s, "freesample", {id});
    VmCollectGarbage(s);
    return 0;
}
