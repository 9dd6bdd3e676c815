// The media subsystem's side of event_media.h until the sound library and
// the video player are built: no music asks for data and no media event is
// ever posted. They replace these definitions with their own.
#include "libs/event/event_media.h"

int32_t gSoundCallbackActive = 0;

int32_t GetMusicFillRequest(vlObjectRef *music, int32_t *count) {
    *music = vlObjectRef{0, nullptr};
    *count = 0;
    return 0;
}

bool PopMediaEvent(int32_t *, vlObjectRef *, int32_t *, int32_t *) { return false; }
