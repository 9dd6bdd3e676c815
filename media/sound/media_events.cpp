/*
 * Passes media events between threads through one mutex-guarded linked list: a post fills its node
 * before taking the lock and links it at the tail, a pop unlinks the head under the lock and
 * copies it out afterwards. Both return at once while the mutex does not exist, so
 * InitMediaEventQueue comes first. FreeMediaEventQueue destroys the mutex itself, so no other
 * thread may still be posting or popping then.
 */
#include "media/sound/media_events.h"

#include <cstring>

#include "media/sound/stream_decoder.h"
#include "platform/linux/memory.h"
#include "platform/linux/mutex.h"

std::atomic<int32_t> gOnVideoEndHandler{0};

namespace {

struct vlMediaEvent {
    vlMediaEvent *next;
    int32_t kind;
    vlObjectRef owner;
    int32_t value1;
    int32_t value2;
};

vlMutex *gMediaEventMutex = nullptr;
vlMediaEvent *gMediaEventHead = nullptr;  // under gMediaEventMutex
vlMediaEvent *gMediaEventTail = nullptr;

}  // namespace

vlErrorCode InitMediaEventQueue() {
    // A repeated call keeps the mutex it finds.
    if (!gMediaEventMutex) gMediaEventMutex = NewMutex();
    if (!gMediaEventMutex) return ERR_SEMAPHORE;
    return InitStreamDecoder();
}

void FreeMediaEventQueue() {
    if (!gMediaEventMutex) return;
    LockMutex(gMediaEventMutex);
    vlMediaEvent *e = gMediaEventHead;
    gMediaEventHead = gMediaEventTail = nullptr;
    UnlockMutex(gMediaEventMutex);
    while (e) {
        vlMediaEvent *next = e->next;
        FreeMemory(e);
        e = next;
    }
    FreeMutex(gMediaEventMutex);
    gMediaEventMutex = nullptr;
    FreeStreamDecoder();
}

void PostMediaEvent(int32_t kind, const vlSoundOwner *owner, int32_t passMs, int32_t pass, int32_t lastPassMs) {
    if (!gMediaEventMutex) return;
    vlMediaEvent *e = static_cast<vlMediaEvent *>(AllocMemory(sizeof(vlMediaEvent), 1));
    if (!e) return;
    e->kind = kind;
    if (owner) e->owner = vlObjectRef{owner->id, owner->handle};
    // A pass of 2000 ms posted as pass 3 gives 4000, or 4500 for a sample end whose last pass took
    // 500 ms; the product is formed in 64 bits and then narrowed.
    int64_t value = static_cast<int64_t>(passMs) * (pass - 1) + (kind == MEDIA_SAMPLE_END ? lastPassMs : 0);
    e->value1 = static_cast<int32_t>(value);
    e->value2 = pass;
    LockMutex(gMediaEventMutex);
    if (gMediaEventTail)
        gMediaEventTail->next = e;
    else
        gMediaEventHead = e;
    gMediaEventTail = e;
    UnlockMutex(gMediaEventMutex);
}

bool PopMediaEvent(int32_t *kind, vlObjectRef *owner, int32_t *value1, int32_t *value2) {
    if (!gMediaEventMutex) return false;
    LockMutex(gMediaEventMutex);
    vlMediaEvent *e = gMediaEventHead;
    if (e) {
        gMediaEventHead = e->next;
        // An emptied list must drop its tail too, or the next post would link onto the node freed
        // below.
        if (!gMediaEventHead) gMediaEventTail = nullptr;
    }
    UnlockMutex(gMediaEventMutex);
    if (!e) return false;
    *kind = e->kind;
    *owner = e->owner;
    *value1 = e->value1;
    *value2 = e->value2;
    FreeMemory(e);
    return true;
}

void SetMediaEventHandler(const char *name, int32_t word) {
    if (strcmp(name, "onsampleloop") == 0)
        gOnSampleLoopHandler.store(word);
    else if (strcmp(name, "onsampleend") == 0)
        gOnSampleEndHandler.store(word);
    else if (strcmp(name, "onmusicend") == 0)
        gOnMusicEndHandler.store(word);
    else if (strcmp(name, "onvideoend") == 0)
        gOnVideoEndHandler.store(word);
}
