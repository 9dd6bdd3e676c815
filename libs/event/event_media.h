// What the event library needs of the media subsystem: the music that asks
// for sample frames, the events of samples, music and videos that worker
// threads post, and the flag of a running FillMusicBuffer handler. The
// sound library above installs its functions in gMediaEventHooks; a NULL
// member means no music asks for frames and no media event is waiting.
#pragma once

#include <cstdint>

#include "platform/linux/sound_channel.h"
#include "runtime/core/object_registry.h"

struct vlMediaEventHooks {
    // For the current user-fed music: the sample frames its buffers lack
    // (0 = full or no such music), its id pair and the count value of its
    // stream.
    int32_t (*GetMusicFillRequest)(vlObjectRef *music, int32_t *count);
    // Takes the oldest media event (kind MEDIA_..., object, two values);
    // false when none.
    bool (*PopMediaEvent)(int32_t *kind, vlObjectRef *ids, int32_t *value1, int32_t *value2);
};
extern vlMediaEventHooks gMediaEventHooks;

// The calls through gMediaEventHooks.
int32_t GetMusicFillRequestHook(vlObjectRef *music, int32_t *count);
bool PopMediaEventHook(int32_t *kind, vlObjectRef *ids, int32_t *value1, int32_t *value2);

// Set while a FillMusicBuffer handler runs.
extern int32_t gSoundCallbackActive;
