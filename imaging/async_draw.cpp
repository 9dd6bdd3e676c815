/*
 * Keeps the running asynchronous drawings in one global linked list and lets other code ask them
 * questions. A job is a set of callbacks with their user data, added by CreateAsyncDraw and taken
 * out by UnlinkAsyncDraw. The queries walk the list and pass a code to each job's message
 * callback, which answers through a pointer; jobs without that callback are skipped.
 */
#include "imaging/async_draw.h"

#include "base/error_codes.h"
#include "imaging/draw_state.h"
#include "platform/linux/memory.h"

vlAsyncDraw *gAsyncDrawList = nullptr;

int32_t CreateAsyncDraw(int32_t kind, vlAsyncStepFn step, void *argument,
                        vlAsyncFinishFn finish, vlAsyncFreeFn free, vlAsyncMessageFn message,
                        void *userData, vlAsyncDraw **out) {
    vlAsyncDraw *job = static_cast<vlAsyncDraw *>(AllocMemory(int32_t(sizeof(vlAsyncDraw)), 1));
    if (!job) return ERR_MEM;
    job->header.type = VL_OBJTYPE_ASYNCDRAW;
    job->header.id = 0;
    job->header.handle = job;
    job->kind = kind;
    job->display = CurrentDisplayForImaging();
    job->step = step;
    job->argument = argument;
    job->finish = finish;
    job->free = free;
    job->message = message;
    job->userData = userData;
    // Walking the links instead of the jobs makes an empty list no special case, and appending at
    // the end keeps the jobs in order of creation.
    vlObjectHeader **link = reinterpret_cast<vlObjectHeader **>(&gAsyncDrawList);
    while (*link) link = &(*link)->next;
    *link = &job->header;
    if (out) *out = job;
    return 0;
}

// Takes the job out of the list without freeing it, so the caller still has to do that. Returns 0
// if the job wasn't listed.
int32_t UnlinkAsyncDraw(vlAsyncDraw *job) {
    for (vlObjectHeader **link = reinterpret_cast<vlObjectHeader **>(&gAsyncDrawList); *link; link = &(*link)->next) {
        if (*link == &job->header) {
            *link = job->header.next;
            job->header.next = nullptr;
            return 1;
        }
    }
    return 0;
}

int32_t IsDisplayUsedByAsyncDraw(const vlDisplay *display) {
    for (vlAsyncDraw *job = gAsyncDrawList; job; job = NextAsyncDraw(job))
        if (job->display == display) return 1;
    return 0;
}

int32_t IsLayerUsedByAsyncDraw(void *, const void *layer) {
    for (vlAsyncDraw *job = gAsyncDrawList; job; job = NextAsyncDraw(job)) {
        if (!job->message) continue;
        void *drawn = nullptr;
        job->message(ADM_GETLAYER, &drawn, job->userData, reinterpret_cast<intptr_t>(job->display));
        // A job that leaves the answer null never matches, even if the layer asked about is null.
        if (drawn && drawn == layer) return 1;
    }
    return 0;
}

// Asks the ADF_FX jobs in list order; the first answer that isn't null ends the search.
void *QueryAsyncDraws(void *object) {
    for (vlAsyncDraw *job = gAsyncDrawList; job; job = NextAsyncDraw(job)) {
        if (job->kind != ADF_FX || !job->message) continue;
        void *answer = nullptr;
        job->message(ADM_QUERYOBJECT, &answer, job->userData, reinterpret_cast<intptr_t>(object));
        if (answer) return answer;
    }
    return nullptr;
}

int32_t NotifyAsyncDraws(int32_t code, void *pointer) {
    for (vlAsyncDraw *job = gAsyncDrawList; job;) {
        vlAsyncDraw *next = NextAsyncDraw(job);  // an owner may not free its job here, but be safe
        if (job->message) job->message(code, pointer, job->userData, 0);
        job = next;
    }
    return 0;
}
