/*
 * Walks the global job list through a pointer to the current link, so a matching job, at the head
 * or further down, is unlinked before its free callback runs and its record is freed.
 */
#include "display/graphics/async_draws.h"

#include "imaging/async_draw.h"
#include "platform/linux/memory.h"
#include "runtime/core/object_data.h"

void FreeAsyncDraws(vlVmState *state, vlDisplay *display) {
    vlObjectHeader **link = reinterpret_cast<vlObjectHeader **>(&gAsyncDrawList);
    while (*link) {
        vlAsyncDraw *job = reinterpret_cast<vlAsyncDraw *>(*link);
        if (display && job->display != display) {
            link = &job->header.next;
            continue;
        }
        *link = job->header.next;
        job->header.next = nullptr;
        if (job->free) job->free(job->userData, 0);
        FreeObjectDataList(state, &job->header.objectData);
        FreeMemory(job);
    }
}
