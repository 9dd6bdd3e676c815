// What the event library needs of the media subsystem: the music that asks
// for sample frames, the events of samples, music and videos that worker
// threads post, and the flag of a running FillMusicBuffer handler. The
// sound library and the video player define these; until they are built no
// music plays, no media event is posted and no sound callback runs.
#pragma once

#include <cstdint>

#include "runtime/core/object_registry.h"

// The media events' kinds.
enum : int32_t { MEDIA_SAMPLE_END = 5, MEDIA_SAMPLE_LOOP = 6, MEDIA_MUSIC_END = 7, MEDIA_VIDEO_END = 8 };

// For the current user-fed music: the sample frames its buffers lack (0 =
// full or no such music), its id pair and the count value of its stream.
int32_t GetMusicFillRequest(vlObjectRef *music, int32_t *count);

// Takes the oldest media event (kind, object, two values); false when none.
bool PopMediaEvent(int32_t *kind, vlObjectRef *ids, int32_t *value1, int32_t *value2);

// Set while a FillMusicBuffer handler runs.
extern int32_t gSoundCallbackActive;
