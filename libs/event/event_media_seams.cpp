// The calls into the media subsystem through the hooks it installs.
#include "libs/event/event_media.h"

vlMediaEventHooks gMediaEventHooks{};
int32_t gSoundCallbackActive = 0;

int32_t GetMusicFillRequestHook(vlObjectRef *music, int32_t *count) {
    // Without a hook the answer is 0 frames with cleared outputs, the same result as full buffers.
    if (gMediaEventHooks.GetMusicFillRequest) return gMediaEventHooks.GetMusicFillRequest(music, count);
    *music = vlObjectRef{0, nullptr};
    *count = 0;
    return 0;
}

bool PopMediaEventHook(int32_t *kind, vlObjectRef *ids, int32_t *value1, int32_t *value2) {
    // Without a hook the outputs stay unwritten, so read them only after true.
    return gMediaEventHooks.PopMediaEvent ? gMediaEventHooks.PopMediaEvent(kind, ids, value1, value2) : false;
}
