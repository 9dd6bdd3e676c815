/*
 * Measures how far the current user-fed stream's queue falls short of its fill target, summing the
 * queue under its lock, and writes the owner and appended count only when the result is above 0.
 */
#include "media/sound/music_fill.h"

#include "media/sound/audio_stream.h"
#include "media/sound/sample_data.h"
#include "platform/linux/mutex.h"

vlCurrentMusic gCurrentMusic{};

int32_t GetMusicFillRequest(vlObjectRef *owner, int32_t *queued) {
    if (gCurrentMusic.kind != MUSIC_STREAM || !gCurrentMusic.music) return 0;
    vlAudioStream *s = static_cast<vlAudioStream *>(gCurrentMusic.music);
    if (s->readerType != STREAM_USERFED) return 0;
    int64_t held = 0;
    LockMutex(s->queueLock);
    // A node of 1000 frames with 300 consumed still holds 700.
    for (const vlMusicBufferNode *n = s->queueHead; n; n = n->next) held += n->count - n->consumed;
    int64_t lacking = s->fillFrames - held;
    int64_t appended = s->queuedFrames;
    UnlockMutex(s->queueLock);
    if (lacking <= 0) return 0;
    *owner = gCurrentMusic.owner;
    *queued = static_cast<int32_t>(appended > INT32_MAX ? INT32_MAX : appended);
    return static_cast<int32_t>(lacking > INT32_MAX ? INT32_MAX : lacking);
}
