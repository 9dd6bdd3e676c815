/*
 * Creates, finds and releases sample objects and starts the audio output on demand. NewSample
 * links a record into gSampleList, FindSample looks it up by id or handle, and ReleaseSample
 * destroys it once it is off the list. Each record owns its frame data.
 */
#include "media/soundlib/sample_object.h"

#include "libs/library_objects.h"
#include "media/sound/sample_data.h"
#include "media/sound/sound_channels.h"
#include "platform/linux/audio_output.h"
#include "platform/linux/memory.h"
#include "runtime/core/object_data.h"
#include "runtime/core/object_registry.h"

vlObjectHeader *gSampleList = nullptr;
int32_t gNoSound = 0;

bool SoundReady() {
    if (gNoSound) return false;
    if (gAudioStarted.load() != 0) return true;
    if (StartAudioThread() != 0) {
        // A failed start is remembered, so later commands do not try to start the output again.
        gNoSound = 1;
        return false;
    }
    return true;
}

vlErrorCode FindSample(const vlObjectRef *ref, vlSample **out) {
    vlObjectHeader *object = nullptr;
    const vlErrorCode e = FindObjectOrError(OBJ_SAMPLE, ref, ERR_FINDSAMPLE, &object);
    *out = reinterpret_cast<vlSample *>(object);
    return e;
}

void ReleaseSample(vlVmState *state, vlObjectHeader *object) {
    auto *sample = reinterpret_cast<vlSample *>(object);
    if (sample->data != nullptr) {
        // The channels must stop before the frames go, because they may still be playing from
        // them.
        if (gAudioStarted.load() != 0) StopSampleChannels(sample->data);
        FreeSampleData(sample->data);
    }
    FreeObjectDataList(state, &sample->header.objectData);
    FreeMemory(sample);
}

vlErrorCode NewSample(vlVmState *state, vlObjectRef *ref, vlSampleData *data, int32_t rate, vlSample **out) {
    const int32_t automatic = ref->handle != nullptr;
    // The old sample goes before the new record is allocated, so it is lost even when that
    // allocation fails.
    if (!automatic) FreeObjectById(state, &gSampleList, OBJ_SAMPLE, ref->id, ReleaseSample);
    auto *sample = static_cast<vlSample *>(
        NewLibraryObject(&gSampleList, sizeof(vlSample), OBJ_SAMPLE, ref->id, automatic));
    if (sample == nullptr) {
        FreeSampleData(data);
        return ERR_MEM;
    }
    if (automatic) *ref = vlObjectRef{0, sample};
    sample->data = data;
    sample->volume = 64;
    sample->panning = 128;
    sample->rate = rate;
    sample->formatCode = data->pcmCode;
    sample->dataBytes = data->frameCount * data->bytesPerFrame;
    *out = sample;
    return 0;
}

int32_t ScriptFormatOfCode(int32_t code) {
    // Indexed by PCM code: code 1 gives 2 (STEREO8) and code 5 gives 3 (STEREO16); a code outside
    // 0..5 gives 0.
    static const int32_t kFormats[6] = {0, 2, 0, 2, 1, 3};
    return code >= 0 && code < 6 ? kFormats[code] : 0;
}
