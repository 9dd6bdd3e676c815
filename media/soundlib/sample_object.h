// Sample objects of the sound library: the record over a block of frames,
// its list, lookup, freeing, and the library's switches (no sound, audio
// started on first use). Main thread only.
#pragma once

#include <cstdint>

#include "base/error_codes.h"
#include "base/object_header.h"

struct vlVmState;
struct vlSampleData;

struct vlSample {
    vlObjectHeader header;  // type 2 (SAMPLE)
    vlSampleData *data;
    int32_t volume;      // 0..64
    int32_t rate;        // the pitch, frames per second, at least 256
    int32_t formatCode;  // PCM code 0..5
    int64_t dataBytes;
    int32_t panning;     // 0 left, 128 centre, 255 right
};

extern vlObjectHeader *gSampleList;
// Set by the no-sound tag or by a failed start of the output: every sound
// command returns at once without effect and without error.
extern int32_t gNoSound;

// True when the command may go on: no-sound is off and the output thread
// runs (started here on first use; a failed start sets no-sound).
bool SoundReady();
// 0 with *out, ERR_FINDARRAY for a handle, ERR_FINDSAMPLE with the id.
vlErrorCode FindSample(const vlObjectRef *ref, vlSample **out);
// A new sample over `data` (handed over) with volume 64 and panning 128;
// a numeric id first frees the sample of that id. With a handle reference
// the automatic handle is written back. ERR_MEM (data freed).
vlErrorCode NewSample(vlVmState *state, vlObjectRef *ref, vlSampleData *data, int32_t rate, vlSample **out);
// Stops the sample's channels and frees its frames, script data and record
// (already unlinked).
void ReleaseSample(vlVmState *state, vlObjectHeader *object);
// A volume clamped to 0..64.
inline int32_t ClampVolume(double v) { return v < 0 ? 0 : v > 64 ? 64 : static_cast<int32_t>(v); }
// The script format (MONO8 0, MONO16 1, STEREO8 2, STEREO16 3) of a PCM code.
int32_t ScriptFormatOfCode(int32_t code);
