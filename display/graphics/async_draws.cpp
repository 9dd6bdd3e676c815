#include "display/graphics/async_draws.h"

#include "imaging/async_draw.h"
#include "platform/linux/memory.h"
#include "runtime/core/object_data.h"

void FreeAsyncDraws(vlVmState *state, vlDisplay *display) {
    vlAsyncDraw **link = &gAsyncDrawList;
    while (*link) {
        vlAsyncDraw *job = *link;
        if (display && job->display != display) {
            link = &job->next;
            continue;
        }
        *link = job->next;
        job->next = nullptr;
        if (job->free) job->free(job->userData, 0);
        vlObjectData *data = static_cast<vlObjectData *>(job->objectData);
        FreeObjectDataList(state, &data);
        FreeMemory(job);
    }
}
