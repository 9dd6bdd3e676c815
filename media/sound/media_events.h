// The media event queue: sample loops and ends, music ends and video ends,
// posted by the audio output thread, the loop timers and the video player,
// popped by the event dispatcher on the main thread. Events of a kind are
// posted only while the script handles that kind.
#pragma once

#include <atomic>
#include <cstdint>

#include "base/error_codes.h"
#include "base/object_header.h"
#include "platform/linux/sound_channel.h"

extern std::atomic<int32_t> gOnVideoEndHandler;

// Creates the queue's mutex and the stream decoder's state: 0 or
// ERR_SEMAPHORE.
vlErrorCode InitMediaEventQueue();
// Frees the events nobody popped and the mutex.
void FreeMediaEventQueue();
// Appends an event: value1 = passMs x (pass - 1), plus lastPassMs for a
// sample end; value2 = pass. Any thread; a node that cannot be allocated
// drops the event. The caller wakes the main thread.
void PostMediaEvent(int32_t kind, const vlSoundOwner *owner, int32_t passMs, int32_t pass, int32_t lastPassMs);
// Takes the oldest event; false with the outputs untouched when none.
bool PopMediaEvent(int32_t *kind, vlObjectRef *owner, int32_t *value1, int32_t *value2);
// "onsampleloop", "onsampleend", "onmusicend", "onvideoend": stores the
// handler word; other names change nothing.
void SetMediaEventHandler(const char *name, int32_t word);
