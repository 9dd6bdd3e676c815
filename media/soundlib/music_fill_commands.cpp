// FillMusicBuffer: the frames a FillMusicBuffer handler hands to its
// script-fed music ("pcm" values, "mute", a "sample" read through the
// sample-reading core, the "end" marker), appended to the music's queue.
#include <cmath>
#include <cstring>
#include <strings.h>

#include "libs/event/event_media.h"
#include "media/sound/audio_stream.h"
#include "media/sound/sample_data.h"
#include "media/sound/sample_mixing.h"
#include "media/soundlib/music_commands.h"
#include "media/soundlib/sample_object.h"
#include "media/soundlib/sample_options.h"
#include "platform/linux/memory.h"
#include "runtime/core/arg_accessors.h"
#include "runtime/core/object_registry.h"
#include "runtime/vm/vm_api.h"
#include "runtime/vm/vm_aux.h"
#include "runtime/vm/vm_value.h"

namespace {

// The stream's frames as a sample record over `block` (not owned), so that
// the sample-reading core can apply a table's options to them.
vlSampleData FramesAsSample(const vlAudioStream *s, uint8_t *block, int64_t frames) {
    vlSampleData d{};
    d.frames = block;
    d.bytesPerFrame = s->format.bytesPerFrame;
    d.flags = s->format.flags;
    d.frameCount = frames;
    d.pcmCode = PcmCodeOf(&s->format);
    d.format = s->format;
    d.rate = s->rate;
    return d;
}

// The table's "data" entries from index 0, frames x channels values in the
// stream's format; reading stops at the first entry that is not a number and
// the rest stays silence. ERR_SMPRANGE for a value outside the format's range.
vlErrorCode ReadPcmEntries(vlVmState *state, int32_t table, const vlAudioStream *s, int64_t frames, uint8_t *out) {
    VmPushString(state, "data");
    VmGetTable(state, table);
    if (VmType(state, -1) != VM_TTABLE) {
        VmSetTop(state, -2);
        return ERR_WRONGUSAGE;
    }
    const int32_t data = VmGetTop(state);
    const bool wide = s->format.bits == 16;
    const int64_t count = frames * s->format.channels;
    const double low = wide ? -32768 : -128, high = wide ? 32767 : 127;
    vlErrorCode e = 0;
    for (int64_t i = 0; i < count && e == 0; ++i) {
        VmRawGetIndex(state, data, static_cast<int32_t>(i));
        const bool number = VmType(state, -1) != VM_TNIL && VmIsNumber(state, -1) != 0;
        const double v = number ? VmToNumber(state, -1) : 0;
        VmSetTop(state, -2);
        if (!number) break;
        if (!(v >= low && v <= high)) {
            e = ERR_SMPRANGE;
        } else if (wide) {
            const int16_t w = static_cast<int16_t>(v);
            memcpy(out + i * 2, &w, 2);
        } else {
            // The stream keeps 8-bit frames unsigned.
            out[i] = static_cast<uint8_t>(static_cast<int32_t>(v) + 128);
        }
    }
    VmSetTop(state, -2);
    return e;
}

}  // namespace

int32_t CmdFillMusicBuffer(vlVmState *state) {
    CheckArgCount(state, 3, 4);
    if (!gSoundCallbackActive) return ERR_NOMUSICCB;
    const vlObjectRef ref = GetArgObjectRef(state, 1);
    vlMusic *m = nullptr;
    vlErrorCode e = FindMusic(&ref, &m);
    if (e != 0) return e;
    const char *source = GetArgString(state, 2, nullptr);
    const double count = GetArgNumber(state, 3);
    const int32_t table = VmGetTop(state) >= 4 && VmType(state, 4) == VM_TTABLE ? 4 : 0;
    if (!m->userFed) return ERR_WRONGUSAGE;
    if (!(count >= 0)) return ERR_WRONGUSAGE;
    auto *s = static_cast<vlAudioStream *>(m->music);
    if (strcasecmp(source, "end") == 0) return AppendMusicBuffer(s, nullptr, 0);
    const bool pcm = strcasecmp(source, "pcm") == 0, mute = strcasecmp(source, "mute") == 0;
    const bool sample = strcasecmp(source, "sample") == 0;
    if (!pcm && !mute && !sample) return ERR_WRONGUSAGE;
    if ((pcm || sample) && table == 0) return ERR_WRONGUSAGE;
    const int64_t frames = count > 4294967296.0 ? -1 : static_cast<int64_t>(count);
    const int64_t bytes = SampleBytes(frames, s->format.bytesPerFrame);
    if (bytes < 0) return ERR_MEM;
    vlSampleReadOptions options;
    if ((e = ReadSampleOptions(state, table, &options)) != 0) return e;
    const int32_t code = PcmCodeOf(&s->format);
    vlSample *from = nullptr;
    if (sample) {
        vlObjectRef id{};
        int32_t found = 0;
        GetTableFieldObjectRef(state, table, "id", &id, &found);
        if (!found) return ERR_WRONGUSAGE;
        if ((e = FindSample(&id, &from)) != 0) return e;
    }
    auto *block = static_cast<uint8_t *>(AllocMemory(static_cast<int32_t>(bytes > 0 ? bytes : 1), 0));
    if (block == nullptr) return ERR_MEM;
    const uint8_t silence = s->format.bits == 8 ? 0x80 : 0;
    memset(block, silence, static_cast<size_t>(bytes));
    if (sample) {
        e = ReadSampleFrames(from->data, block, frames, code, options);
    } else {
        if (pcm) e = ReadPcmEntries(state, table, s, frames, block);
        if (e == 0 && table != 0 && frames > 0) {
            // The prepared frames pass through the sample-reading core with
            // the table's options.
            auto *read = static_cast<uint8_t *>(AllocMemory(static_cast<int32_t>(bytes), 0));
            if (read == nullptr) {
                e = ERR_MEM;
            } else {
                const vlSampleData prepared = FramesAsSample(s, block, frames);
                e = ReadSampleFrames(&prepared, read, frames, code, options);
                FreeMemory(block);
                block = read;
            }
        }
    }
    if (e == 0) e = AppendMusicBuffer(s, block, frames);
    FreeMemory(block);
    if (e == 0 && sample) {
        int32_t freeIt = 0;
        GetTableFieldNumber(state, table, "free", &freeIt, nullptr);
        if (freeIt) {
            UnlinkObject(&gSampleList, &from->header);
            ReleaseSample(state, &from->header);
        }
    }
    return e;
}
