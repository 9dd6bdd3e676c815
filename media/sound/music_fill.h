// The user-fed music that asks the script for frames: the event dispatcher
// raises FillMusicBuffer while the current music's queue lacks frames.
#pragma once

#include <cstdint>

#include "base/object_header.h"

struct vlAudioStream;

// The music playing now (the sound library's music commands set it): its
// kind, record and object reference.
struct vlCurrentMusic {
    int32_t kind;
    void *music;
    vlObjectRef owner;
};
extern vlCurrentMusic gCurrentMusic;

// For the current music when it is a user-fed stream: the frames its queue
// lacks of one second (0 when full or no such music), with its reference
// and the frames appended so far.
int32_t GetMusicFillRequest(vlObjectRef *owner, int32_t *queued);
