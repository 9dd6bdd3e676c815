/*
 * Lends a sample's PCM data to plug-ins and takes it back. HostGetSampleData finds the sample,
 * fills in the description and returns a lease as an opaque handle; HostFreeSampleData must get
 * that handle back, since it alone releases the lease and any copy. In direct mode the plug-in
 * works on the sample's own buffer and nothing is written back; otherwise it edits a private copy
 * that replaces the frames at the end.
 */
#include "media/soundlib/sample_host.h"

#include <cstring>

#include "base/run_globals.h"
#include "media/sound/sample_data.h"
#include "media/sound/sound_channels.h"
#include "media/soundlib/sample_object.h"
#include "platform/linux/memory.h"

namespace {

// What a plug-in holds between the two calls.
struct vlSampleLease {
    vlObjectRef ref;  // to find the sample again
    vlSampleData *data;
    void *pcm;
    int64_t bytes;
    int64_t frames;
    int32_t rate;
    int32_t direct;
};

vlSample *Find(const vlObjectRef &ref) {
    vlSample *s = nullptr;
    return FindSample(&ref, &s) == 0 ? s : nullptr;
}

}  // namespace

bool GetSampleInfo(const vlObjectRef *ref, int32_t *formatCode, vlSampleData **data, int32_t *dataBytes,
                   int32_t *rate) {
    // Only the id goes into the error, and the outputs stay untouched when the lookup fails.
    vlSample *s = Find(*ref);
    if (s == nullptr) {
        SetErrorArgNumber(ref->id);
        return false;
    }
    if (formatCode) *formatCode = s->formatCode;
    if (data) *data = s->data;
    if (dataBytes) *dataBytes = static_cast<int32_t>(s->dataBytes);
    if (rate) *rate = s->rate;
    return true;
}

void *HostGetSampleData(const vlPluginObjectRef *sample, int32_t direct, vlPluginWord, vlPluginSampleData *out) {
    if (sample == nullptr || out == nullptr) return nullptr;
    const vlObjectRef ref{static_cast<int32_t>(sample->id), sample->handle};
    vlSample *s = Find(ref);
    if (s == nullptr || IsSampleDataPlaying(s->data)) return nullptr;
    const vlSampleData *d = s->data;
    const int64_t bytes = d->frameCount * d->bytesPerFrame;
    void *pcm = GetSampleDataBuffer(d);
    if (!direct) {
        // An empty sample still asks for one byte, so its copy has a block of its own.
        void *copy = AllocMemory(static_cast<int32_t>(bytes > 0 ? bytes : 1), 0);
        if (copy == nullptr) return nullptr;
        if (bytes > 0) memcpy(copy, pcm, static_cast<size_t>(bytes));
        pcm = copy;
    }
    auto *lease = static_cast<vlSampleLease *>(AllocMemory(sizeof(vlSampleLease), 1));
    if (lease == nullptr) {
        if (!direct) FreeMemory(pcm);
        return nullptr;
    }
    *lease = {ref, s->data, pcm, bytes, d->frameCount, d->rate, direct};
    const int32_t code = d->pcmCode;
    out->pcm = pcm;
    out->size = static_cast<vlPluginWord>(bytes);
    out->frames = static_cast<vlPluginWord>(d->frameCount);
    out->channels = code == PCM_STEREO_U8 || code == PCM_STEREO_S8 || code == PCM_STEREO_S16 ? 2 : 1;
    out->bits = code >= PCM_MONO_S16 ? 16 : 8;
    out->rate = static_cast<vlPluginWord>(d->rate);
    // Bit 1 marks signed samples, which begin at code 2, and bit 0 big-endian ones: little-endian
    // signed 16-bit stereo gives channels 2, bits 16 and flags 2.
    out->flags = (code > 1 ? 2u : 0u) | (IsSampleDataBigEndian(d) ? 1u : 0u);
    return lease;
}

void HostFreeSampleData(void *handle) {
    auto *lease = static_cast<vlSampleLease *>(handle);
    if (lease == nullptr) return;
    if (!lease->direct) {
        // The sample may have been freed, replaced or started meanwhile.
        vlSample *s = Find(lease->ref);
        // Finding the id is not enough, since sample 5 may meanwhile have been created anew over
        // other frames; the data pointer must match too.
        if (s != nullptr && s->data == lease->data && !IsSampleDataPlaying(s->data) &&
            ReplaceSampleData(s->data, lease->pcm, lease->frames, lease->rate) == 0) {
            // The sample owns the block after a successful replacement, so the lease must let go
            // of it before the free below.
            lease->pcm = nullptr;
        }
        FreeMemory(lease->pcm);
    }
    FreeMemory(lease);
}
