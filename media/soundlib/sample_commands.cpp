/*
 * Implements the script commands that create, play, query, change and save samples. A creating
 * command takes its target through NewIdArg, builds a vlSampleData record, hands that to NewSample
 * and ends in Finish, which returns an automatic handle to the script. The other commands that act
 * on a sample find it with FindArgSample, then work on the vlSample settings (rate, volume,
 * panning) or on its frame data. Playing channels are addressed by the data pointer, not by the
 * script's id. Each command returns the number of values it pushed or an error code.
 */
#include "media/soundlib/sample_commands.h"

#include <cmath>
#include <cstring>
#include <strings.h>
#include <utility>
#include <vector>

#include "libs/dos/commands/dos_files.h"
#include "libs/memblock/commands/memblock_library.h"
#include "media/sound/audio_stream.h"
#include "media/sound/sample_data.h"
#include "media/sound/sample_mixing.h"
#include "media/sound/sound_channels.h"
#include "media/sound/wave_writer.h"
#include "media/soundlib/sample_object.h"
#include "media/soundlib/sample_options.h"
#include "media/soundlib/sample_savers.h"
#include "platform/linux/audio_output.h"
#include "platform/linux/event_hooks.h"
#include "platform/linux/memory.h"
#include "platform/linux/wakeup.h"
#include "runtime/core/arg_accessors.h"
#include "runtime/core/errors.h"
#include "runtime/core/messages.h"
#include "runtime/core/object_data.h"
#include "runtime/vm/vm_api.h"
#include "runtime/vm/vm_aux.h"
#include "runtime/vm/vm_value.h"

namespace {

// Lowest pitch that CreateSample, PlaySample, SetPitch and MixSample's output accept; anything
// lower ends in ERR_LOWFREQ. The sources of a mix are exempt, their "pitch" field only has to be
// at least 1.
constexpr int32_t kMinPitch = 256;
// The PCM codes of the script formats MONO8, MONO16, STEREO8, STEREO16.
constexpr int32_t kCodeOfFormat[4] = {PCM_MONO_S8, PCM_MONO_S16, PCM_STEREO_S8, PCM_STEREO_S16};

// The position constants LEFT, RIGHT and CENTER, else 0..255.
int32_t PanningOf(double value) {
    // The three constants are negative, so they must be tested before the clamp below: -80000
    // gives 255 here, but would become 0 if negatives were clamped first. Ordinary values are
    // limited at both ends, so 300 gives 255.
    if (value == -90000) return 0;
    if (value == -80000) return 255;
    if (value == -100000) return 128;
    if (value < 0) return 0;
    return value > 255 ? 255 : static_cast<int32_t>(value);
}

// The id argument of a creating command: nil asks for an automatic id.
vlObjectRef NewIdArg(vlVmState *state, int32_t index, vlObjectRef *self) {
    // For nil the returned reference carries the address of the caller's `self` as its handle, so
    // `self` must live as long as the reference. A non-null handle is also how callers recognise
    // an automatic id.
    int32_t isNil = 0;
    const int32_t id = GetArgNumberOrNil(state, index, &isNil);
    return isNil ? vlObjectRef{0, self} : vlObjectRef{id, nullptr};
}

// Ends a creating command. With a numeric id the script gets no return value; with an automatic
// one the handle in `ref` is pushed as light userdata. `ref` is read after NewSample has had it by
// address, so it must be the same variable.
int32_t Finish(vlVmState *state, vlErrorCode e, const vlObjectRef &ref, bool automatic) {
    if (e != 0) return e;
    if (!automatic) return 0;
    VmPushLightUserdata(state, ref.handle);
    return 1;
}

// The frames of a "pcm" table (entries from 0), interleaved for stereo.
vlErrorCode ReadPcmTable(vlVmState *state, int32_t table, int32_t code, int64_t *frames, void **pcm) {
    // With *frames at 0 the length comes from the table itself: entries are counted from index 0
    // up to the first nil. Six stereo values give 3 frames, while five are refused because the
    // last frame would be half filled. On success the caller owns *pcm; on failure nothing stays
    // allocated.
    const int32_t channels = code == PCM_STEREO_S8 || code == PCM_STEREO_S16 ? 2 : 1;
    const bool wide = code >= PCM_MONO_S16;
    int64_t count = *frames * channels;
    if (*frames == 0) {
        for (;;) {
            VmRawGetIndex(state, table, static_cast<int32_t>(count));
            const bool missing = VmType(state, -1) == VM_TNIL;
            VmSetTop(state, -2);
            // Indexes are passed as int32_t, so counting stops before one could overflow.
            if (missing || count >= INT32_MAX) break;
            ++count;
        }
        if (count == 0 || count % channels != 0) return ERR_WRONGUSAGE;
        *frames = count / channels;
    }
    // The size is checked in 64 bits before the narrowing casts below; a negative result from
    // SampleBytes means that the size can't be used.
    const int64_t bytes = SampleBytes(*frames, channels * (wide ? 2 : 1));
    if (bytes < 0 || count > INT32_MAX) return ERR_MEM;
    void *block = AllocMemory(static_cast<int32_t>(bytes > 0 ? bytes : 1), 1);
    if (block == nullptr) return ERR_MEM;
    const double low = wide ? -32768 : -128, high = wide ? 32767 : 127;
    for (int64_t i = 0; i < count; ++i) {
        VmRawGetIndex(state, table, static_cast<int32_t>(i));
        // An entry that is missing or not a number counts as 0, so an explicit frame count larger
        // than the table pads the sample with silence.
        const double v = VmIsNumber(state, -1) ? VmToNumber(state, -1) : 0;
        VmSetTop(state, -2);
        // Written as a negated test so that NaN fails as well. Fractions inside the range are cut
        // off towards zero by the casts, so 126.9 is stored as 126.
        if (!(v >= low && v <= high)) {
            FreeMemory(block);
            return ERR_SMPRANGE;
        }
        if (wide)
            static_cast<int16_t *>(block)[i] = static_cast<int16_t>(v);
        else
            static_cast<int8_t *>(block)[i] = static_cast<int8_t>(v);
    }
    *pcm = block;
    return 0;
}

// `frames` frames from an open file object's position ("file") or from a
// memory block at "offset" ("memory"), byte-swapped with "swap".
vlErrorCode ReadRawSource(vlVmState *state, int32_t table, bool fromFile, int32_t code, int64_t frames, void **pcm) {
    // A raw source has no end marker to count up to, so the frame count must be given, unlike with
    // a "pcm" table.
    if (frames == 0) return ERR_WRONGUSAGE;
    const int32_t frameSize = GetPcmFrameSize(code);
    const int64_t bytes = SampleBytes(frames, frameSize);
    if (bytes < 0) return ERR_MEM;
    vlObjectRef ref{};
    GetTableFieldObjectRef(state, table, "id", &ref, nullptr);
    int32_t swap = 0;
    GetTableFieldNumber(state, table, "swap", &swap, nullptr);
    const uint8_t *from = nullptr;
    vlFile *file = nullptr;
    // The source is found and checked before the block is allocated, so these early returns have
    // nothing to free.
    if (fromFile) {
        vlErrorCode e = FindFileObject(&ref, &file);
        if (e != 0) return e;
        if (file->kind == FILEKIND_WRITE) return ERR_WRITEONLY;
    } else {
        vlMemBlock *block = nullptr;
        vlErrorCode e = FindMemBlock(&ref, &block);
        if (e != 0) return e;
        int32_t offset = 0;
        GetTableFieldNumber(state, table, "offset", &offset, nullptr);
        if (offset < 0) return ERR_WRONGUSAGE;
        // The sum is made in 64 bits so that a large offset can't wrap round. With 100 frames of 4
        // bytes and offset 200, the memory block must hold at least 600 bytes.
        if (static_cast<int64_t>(offset) + bytes > block->size) return ERR_MEMRANGE;
        from = block->data + offset;
    }
    auto *out = static_cast<uint8_t *>(AllocMemory(static_cast<int32_t>(bytes), 0));
    if (out == nullptr) return ERR_MEM;
    if (fromFile) {
        const vlErrorCode e = ReadFileObjectBytes(file, file->stream, out, 1, static_cast<uint32_t>(bytes));
        // Whatever error the file read reports, the script sees ERR_READ.
        if (e != 0) {
            FreeMemory(out);
            return ERR_READ;
        }
    } else {
        memcpy(out, from, static_cast<size_t>(bytes));
    }
    // Swapping applies to 16-bit samples only, 8-bit frames have no byte order. The test relies on
    // the 16-bit PCM codes being numbered from PCM_MONO_S16 upwards, as do the other width tests
    // here.
    if (swap && code >= PCM_MONO_S16)
        for (int64_t i = 0; i + 1 < bytes; i += 2) std::swap(out[i], out[i + 1]);
    *pcm = out;
    return 0;
}

vlErrorCode FindArgSample(vlVmState *state, int32_t index, vlSample **out) {
    const vlObjectRef ref = GetArgObjectRef(state, index);
    return FindSample(&ref, out);
}

}  // namespace

int32_t CmdLoadSample(vlVmState *state) {
    CheckArgCount(state, 2, 2);
    vlObjectRef self{};
    vlObjectRef ref = NewIdArg(state, 1, &self);
    // Noted before NewSample receives `ref` by address, so the choice rests on what the script
    // passed.
    const bool automatic = ref.handle != nullptr;
    const char *file = GetArgFileName(state, 2, 0, nullptr);
    vlSampleData *data = nullptr;
    int64_t bytes = 0;
    int32_t rate = 0, code = 0;
    // The status message opened here is closed on both paths, by StatusFailed or StatusDone.
    StatusMessage(CatalogText(MSG_LOADINGSAMPLE), file, 1);
    vlErrorCode e = LoadSampleData(file, &data, &bytes, &rate, &code);
    if (e != 0) {
        StatusFailed();
        return e;
    }
    StatusDone();
    vlSample *sample = nullptr;
    e = NewSample(state, &ref, data, rate, &sample);
    return Finish(state, e, ref, automatic);
}

int32_t CmdCreateSample(vlVmState *state) {
    CheckArgCount(state, 3, 5);
    vlObjectRef self{};
    vlObjectRef ref = NewIdArg(state, 1, &self);
    const bool automatic = ref.handle != nullptr;
    CheckArgTable(state, 2);
    const int32_t pitch = GetArgInteger(state, 3);
    const int32_t format = GetArgIntegerOpt(state, 4, 0);
    int64_t frames = GetArgIntegerOpt(state, 5, 0);
    // The format indexes kCodeOfFormat below, so it has to be within 0..3 before that lookup.
    if (format < 0 || format > 3 || frames < 0) return ERR_WRONGUSAGE;
    if (pitch < kMinPitch) return ERR_LOWFREQ;
    // The buffer already holds the default, so a table without "source" is read as "pcm". A name
    // that matches none of the three sources leaves `e` at ERR_WRONGUSAGE.
    char source[16] = "pcm";
    GetTableFieldString(state, 2, "source", source, sizeof source, nullptr);
    const int32_t code = kCodeOfFormat[format];
    void *pcm = nullptr;
    vlErrorCode e = ERR_WRONGUSAGE;
    if (strcasecmp(source, "pcm") == 0)
        e = ReadPcmTable(state, 2, code, &frames, &pcm);
    else if (strcasecmp(source, "file") == 0 || strcasecmp(source, "memory") == 0)
        e = ReadRawSource(state, 2, strcasecmp(source, "file") == 0, code, frames, &pcm);
    if (e != 0) return e;
    vlSampleData *data = nullptr;
    int32_t stored = 0;
    e = NewSampleDataFromPcm(pcm, frames, pitch, code, &data, &stored);
    // The block is still ours when the record can't be made, so it is freed here; after success it
    // belongs to `data` and must not be freed separately.
    if (e != 0) {
        FreeMemory(pcm);
        return ERR_MEM;
    }
    vlSample *sample = nullptr;
    e = NewSample(state, &ref, data, pitch, &sample);
    return Finish(state, e, ref, automatic);
}

int32_t CmdCopySample(vlVmState *state) {
    CheckArgCount(state, 2, 2);
    vlSample *src = nullptr;
    vlErrorCode e = FindArgSample(state, 1, &src);
    if (e != 0) return e;
    vlObjectRef self{};
    vlObjectRef ref = NewIdArg(state, 2, &self);
    const bool automatic = ref.handle != nullptr;
    // Copying a numbered sample onto its own number is refused before any frames are duplicated.
    if (!automatic && src->header.handle == nullptr && ref.id == src->header.id) return ERR_WRONGUSAGE;
    vlSampleData *data = nullptr;
    e = CopySampleData(src->data, &data);
    if (e != 0) return e;
    vlSample *copy = nullptr;
    e = NewSample(state, &ref, data, src->rate, &copy);
    if (e != 0) return e;
    // NewSample is given only the data and the rate, so the remaining settings are carried over by
    // hand. formatCode and dataBytes matter because PlaySample passes both to the channel.
    copy->volume = src->volume;
    copy->panning = src->panning;
    copy->formatCode = src->formatCode;
    copy->dataBytes = src->dataBytes;
    e = CopyObjectDataList(state, src->header.objectData, &copy->header.objectData);
    return Finish(state, e, ref, automatic);
}

int32_t CmdFreeSample(vlVmState *state) {
    CheckArgCount(state, 1, 1);
    vlSample *sample = nullptr;
    const vlErrorCode e = FindArgSample(state, 1, &sample);
    if (e != 0) return e;
    // Unlinking comes first so that gSampleList never leads to a record that is being released.
    UnlinkObject(&gSampleList, &sample->header);
    ReleaseSample(state, &sample->header);
    return 0;
}

int32_t CmdIsSample(vlVmState *state) {
    CheckArgCount(state, 1, 1);
    VmPushNumber(state, IsSampleFile(GetArgFileName(state, 1, 0, nullptr)));
    return 1;
}

int32_t CmdIsSound(vlVmState *state) {
    CheckArgCount(state, 0, 0);
    bool on = false;
    // Asking can start the audio thread: if it isn't running yet, the answer is whether it could
    // be started. With sound disabled no attempt is made.
    if (!gNoSound) on = gAudioStarted.load() != 0 || StartAudioThread() == 0;
    VmPushNumber(state, on);
    return 1;
}

int32_t CmdPlaySample(vlVmState *state) {
    const int32_t args = VmGetTop(state);
    CheckArgCount(state, 1, -1);
    // Arguments come in pairs of a sample and its options, where the last options may be left out:
    // 1 or 2 arguments make one sample, 7 or 8 make four, and 9 are refused.
    const int32_t count = (args + 1) / 2;
    if (count > 4) return ERR_WRONGUSAGE;
    if (!SoundReady()) return 0;
    for (int32_t n = 0; n < count; ++n) {
        const int32_t at = 1 + n * 2;
        vlSample *sample = nullptr;
        // A failed lookup doesn't return at once, because earlier passes of the loop may have
        // claimed channels. The steps below are guarded by `e` and fall through to the shared
        // cleanup.
        vlErrorCode e = FindArgSample(state, at, &sample);
        int32_t times = 1, timeMs = -1, volume = sample ? sample->volume : 0;
        int32_t panning = sample ? sample->panning : 128, pitch = sample ? sample->rate : 0;
        if (e == 0 && at + 1 <= args && VmType(state, at + 1) == VM_TTABLE) {
            int32_t v = 0, found = 0;
            if (GetTableFieldNumber(state, at + 1, "time", &v, &found) && found) {
                if (v <= 0) e = ERR_WRONGUSAGE;
                timeMs = v;
            }
            // "times" is read after "time" and cancels it, so a table with both plays by number of
            // passes.
            if (GetTableFieldNumber(state, at + 1, "times", &v, nullptr)) {
                times = v;
                timeMs = -1;
            }
            if (GetTableFieldNumber(state, at + 1, "volume", &v, nullptr)) volume = ClampVolume(v);
            if (GetTableFieldNumber(state, at + 1, "panning", &v, nullptr)) panning = PanningOf(v);
            if (GetTableFieldNumber(state, at + 1, "pitch", &v, nullptr)) pitch = v;
        } else if (e == 0 && at + 1 <= args && VmType(state, at + 1) != VM_TNIL) {
            times = GetArgInteger(state, at + 1);
        }
        if (e == 0 && pitch < kMinPitch) e = ERR_LOWFREQ;
        const vlObjectRef owner = sample ? vlObjectRef{sample->header.id, sample->header.handle} : vlObjectRef{};
        if (e == 0)
            e = PlaySampleOnChannel(sample->data, &owner, sample->formatCode, static_cast<int32_t>(sample->dataBytes), pitch, volume,
                                    panning, timeMs, times);
        // One bad sample cancels the whole call: channels claimed for the earlier ones are given
        // back and none of them starts.
        if (e != 0) {
            ReleaseClaimedChannels();
            return e;
        }
    }
    // Channels are only claimed inside the loop and started together here, so the samples of one
    // call begin as a group.
    return StartClaimedChannels();
}

int32_t CmdStopSample(vlVmState *state) {
    CheckArgCount(state, 1, 1);
    // Without running audio the command succeeds before it looks at the sample, so an unknown id
    // raises no error in that state.
    if (gNoSound || gAudioStarted.load() == 0) return 0;
    vlSample *sample = nullptr;
    const vlErrorCode e = FindArgSample(state, 1, &sample);
    if (e != 0) return e;
    StopSampleChannels(sample->data);
    return 0;
}

int32_t CmdIsSamplePlaying(vlVmState *state) {
    CheckArgCount(state, 1, 1);
    if (gNoSound || gAudioStarted.load() == 0) {
        VmPushNumber(state, 0);
        return 1;
    }
    vlSample *sample = nullptr;
    const vlErrorCode e = FindArgSample(state, 1, &sample);
    if (e != 0) return e;
    VmPushNumber(state, IsSampleDataPlaying(sample->data));
    return 1;
}

int32_t CmdWaitSampleEnd(vlVmState *state) {
    CheckArgCount(state, 1, 1);
    if (gNoSound || gAudioStarted.load() == 0) return 0;
    vlSample *sample = nullptr;
    vlErrorCode e = FindArgSample(state, 1, &sample);
    if (e != 0) return e;
    // Polls about every 10 milliseconds and services events in between, so the script's events are
    // still handled during the wait. A non-zero result from the hook ends the wait early, even
    // when its error is 0.
    while (IsSampleDataPlaying(sample->data)) {
        int32_t error = 0;
        if (ServiceEventsHook(state, nullptr, &error) != 0 || error != 0) return error;
        SleepMilliseconds(10);
    }
    return 0;
}

int32_t CmdSetVolume(vlVmState *state) {
    CheckArgCount(state, 2, 2);
    vlSample *sample = nullptr;
    const vlErrorCode e = FindArgSample(state, 1, &sample);
    if (e != 0) return e;
    int32_t percent = 0;
    sample->volume = ClampVolume(GetArgNumberOrPercent(state, 2, 64, 0, &percent));
    // The volume is stored even when audio isn't running and then applies to later plays. With
    // running audio the channels of this sample are updated too, using the stored rate and
    // panning.
    if (gAudioStarted.load() != 0 && !gNoSound)
        SetSampleChannelVolume(sample->data, sample->rate, sample->volume, sample->panning);
    return 0;
}

int32_t CmdSetPitch(vlVmState *state) {
    CheckArgCount(state, 2, 2);
    vlSample *sample = nullptr;
    const vlErrorCode e = FindArgSample(state, 1, &sample);
    if (e != 0) return e;
    const int32_t pitch = GetArgInteger(state, 2);
    if (pitch < kMinPitch) return ERR_LOWFREQ;
    // Only the stored rate changes here; PlaySample uses it as the default when its table has no
    // "pitch".
    sample->rate = pitch;
    return 0;
}

int32_t CmdSetPanning(vlVmState *state) {
    CheckArgCount(state, 2, 2);
    vlSample *sample = nullptr;
    const vlErrorCode e = FindArgSample(state, 1, &sample);
    if (e != 0) return e;
    sample->panning = PanningOf(GetArgNumber(state, 2));
    return 0;
}

int32_t CmdSetMasterVolume(vlVmState *) { return 0; }

int32_t CmdGetSampleData(vlVmState *state) {
    CheckArgCount(state, 1, 1);
    vlSample *sample = nullptr;
    const vlErrorCode e = FindArgSample(state, 1, &sample);
    if (e != 0) return e;
    const vlSampleData *d = sample->data;
    const int32_t code = d->pcmCode;
    const int32_t channels = code == PCM_STEREO_U8 || code == PCM_STEREO_S8 || code == PCM_STEREO_S16 ? 2 : 1;
    // Counts single values, not frames: 1000 stereo frames fill 2000 entries, indexed from 0 like
    // the table that CreateSample reads.
    const int64_t count = d->frameCount * channels;
    if (count > INT32_MAX) return ERR_MEM;
    VmNewTableSized(state, static_cast<int32_t>(count), 0);
    const uint8_t *bytes = d->frames;
    const bool big = IsSampleDataBigEndian(d);
    for (int64_t i = 0; i < count; ++i) {
        int32_t v = 0;
        if (code >= PCM_MONO_S16) {
            const uint8_t *p = bytes + i * 2;
            // The cast restores the sign: little-endian bytes FE FF combine to 65534 and become
            // -2.
            v = static_cast<int16_t>(big ? (p[0] << 8 | p[1]) : (p[1] << 8 | p[0]));
        } else if (code <= PCM_STEREO_U8) {
            // Unsigned frames are centred on 128, so 128 is returned as 0 and 0 as -128. Both
            // 8-bit forms thus reach the script in the range -128..127 that CreateSample accepts.
            v = static_cast<int32_t>(bytes[i]) - 128;
        } else {
            v = static_cast<int8_t>(bytes[i]);
        }
        VmPushNumber(state, v);
        VmRawSetIndex(state, -2, static_cast<int32_t>(i));
    }
    VmPushNumber(state, static_cast<double>(d->frameCount));
    return 2;
}

int32_t CmdSaveSample(vlVmState *state) {
    CheckArgCount(state, 2, 3);
    vlSample *sample = nullptr;
    const vlErrorCode e = FindArgSample(state, 1, &sample);
    if (e != 0) return e;
    const char *file = GetArgString(state, 2, nullptr);
    const int32_t format = GetArgIntegerOpt(state, 3, 0);
    // Format 0, also the default, goes to the built-in wave writer; other values select a saver
    // plugin.
    if (format != 0) return SaveSampleWithPlugin(file, sample->data, format);
    return WriteWaveFile(file, sample->data);
}

int32_t CmdMixSample(vlVmState *state) {
    const int32_t args = VmGetTop(state);
    CheckArgCount(state, 5, -1);
    vlObjectRef self{};
    vlObjectRef ref = NewIdArg(state, 1, &self);
    const bool automatic = ref.handle != nullptr;
    const double frames = GetArgNumber(state, 2);
    const int32_t pitch = GetArgInteger(state, 3);
    const int32_t format = GetArgInteger(state, 4);
    // After the four fixed arguments come pairs of sample and options, and here the options can't
    // be left out: 8 arguments give two sources, 7 are an error.
    if ((args - 4) % 2 != 0 || format < 0 || format > 3) return ERR_WRONGUSAGE;
    if (pitch < kMinPitch) return ERR_LOWFREQ;
    if (!(frames >= 1 && frames <= 2147483647.0)) return ERR_WRONGUSAGE;
    std::vector<vlMixSource> sources;
    for (int32_t at = 5; at + 1 <= args; at += 2) {
        vlSample *s = nullptr;
        vlErrorCode e = FindArgSample(state, at, &s);
        if (e != 0) return e;
        vlMixSource m{};
        // The source list borrows the frame data of the samples, which stay unchanged and keep
        // ownership.
        m.sample = s->data;
        m.pitch = s->rate;
        // A second argument that isn't a table leaves the source at its own rate and the default
        // mix settings.
        if (VmType(state, at + 1) == VM_TTABLE) {
            double f = 0;
            int32_t v = 0;
            if (GetTableFieldFloat(state, at + 1, "pitch", &f, nullptr)) {
                if (!(f >= 1)) return ERR_WRONGUSAGE;
                m.pitch = f;
            }
            if (GetTableFieldFloat(state, at + 1, "offset", &f, nullptr)) {
                if (f < 0) return ERR_SMPRANGE;
                m.offset = f;
            }
            int32_t error = 0;
            GetTableFieldFrames(state, at + 1, "threshold", &m.threshold, &error);
            GetTableFieldFrames(state, at + 1, "length", &m.length, &error);
            if (error != 0) return error;
            if (GetTableFieldNumber(state, at + 1, "loop", &v, nullptr)) m.loop = v;
            if (GetTableFieldFloat(state, at + 1, "scale", &f, nullptr)) m.scale = f;
        }
        sources.push_back(m);
    }
    vlSampleData *data = nullptr;
    vlErrorCode e = MixSamples(sources.data(), static_cast<int32_t>(sources.size()), static_cast<int64_t>(frames),
                               pitch, format, &data);
    if (e != 0) return e;
    vlSample *sample = nullptr;
    e = NewSample(state, &ref, data, pitch, &sample);
    return Finish(state, e, ref, automatic);
}

int32_t CmdInsertSample(vlVmState *state) {
    CheckArgCount(state, 3, 5);
    vlSample *src = nullptr, *dst = nullptr;
    vlErrorCode e = FindArgSample(state, 1, &src);
    if (e == 0) e = FindArgSample(state, 2, &dst);
    if (e != 0) return e;
    // Source and target must differ, since the target's frames are replaced by the result.
    if (src == dst) return ERR_WRONGUSAGE;
    // Replacing the frames would pull them away from a channel that is reading them, so a playing
    // target is refused. The source may be playing, as it is only read.
    if (gAudioStarted.load() != 0 && IsSampleDataPlaying(dst->data)) return ERR_MODIFYPSMP;
    const int64_t position = GetArgInteger(state, 3);
    const int64_t frames = GetArgIntegerOpt(state, 4, 0);
    vlSampleReadOptions options;
    if (VmGetTop(state) >= 5 && VmType(state, 5) == VM_TTABLE) e = ReadSampleOptions(state, 5, &options);
    if (e != 0) return e;
    uint8_t *block = nullptr;
    int64_t total = 0;
    e = SpliceSampleFrames(dst->data, src->data, position, frames > 0 ? frames : 0, options, &block, &total);
    if (e != 0) return e;
    // The spliced result is a new block. ReplaceSampleData takes it over on success; on failure it
    // remains ours and is freed here.
    e = ReplaceSampleData(dst->data, block, total, dst->data->rate);
    if (e != 0) {
        FreeMemory(block);
        return e;
    }
    // The byte size kept in the sample record must follow the new length, because PlaySample hands
    // it to the channel. 500 frames of 4 bytes give 2000.
    dst->dataBytes = dst->data->frameCount * dst->data->bytesPerFrame;
    return 0;
}
