// AsyncDrawFrame, FinishAsyncDraw and CancelAsyncDraw: a script steps a
// background drawing job (a transition effect, a moving object, an anim
// playback) one frame per call, jumps to a frame, or ends it.
#include "display/graphics/graphics_library.h"

#include "display/bgpic/bgpic_record.h"
#include "display/display_list.h"
#include "display/display_record.h"
#include "display/display_seams.h"
#include "display/layers/layer_engine.h"
#include "imaging/async_draw.h"
#include "platform/linux/memory.h"
#include "runtime/core/arg_accessors.h"
#include "runtime/core/object_data.h"
#include "runtime/vm/vm_aux.h"

namespace {

vlErrorCode FindAsyncDrawArg(vlVmState *state, int32_t index, vlAsyncDraw **out) {
    const vlObjectRef ref = GetArgObjectRef(state, index);
    vlObjectHeader *found = nullptr;
    const vlErrorCode e = FindObjectOrError(OBJ_ASYNCDRAW, &ref, ERR_FINDASYNCDRAW, &found);
    *out = reinterpret_cast<vlAsyncDraw *>(found);
    return e;
}

intptr_t Ask(vlAsyncDraw *job, int32_t code, void *pointer, intptr_t extra) {
    return job->message ? job->message(code, pointer, job->userData, extra) : -1;
}

// Unlinks the job, lets its owner release its data with the flag, and frees
// the record with its named data.
void ReleaseJob(vlVmState *state, vlAsyncDraw *job, int32_t flag) {
    UnlinkAsyncDraw(job);
    if (job->free) job->free(job->userData, flag);
    FreeObjectDataList(state, &job->header.objectData);
    FreeMemory(job);
}

// The finish callback brings the job to its end state; then it is released
// as finished.
void FinishJob(vlVmState *state, vlAsyncDraw *job, int32_t flag) {
    if (job->finish) {
        job->finish(job->userData, flag);
        job->done = 1;
    }
    ReleaseJob(state, job, job->done);
}

// The layer the job draws into joins the display's dirty rectangles.
void MarkJobLayer(vlAsyncDraw *job, vlDisplay *d) {
    void *layer = nullptr;
    Ask(job, ADM_GETLAYER, &layer, reinterpret_cast<intptr_t>(d));
    if (layer) AddLayerDirtyRect(d, layer);
}

// One step; on a background-picture output the step is bracketed and the
// job's layer marked dirty afterwards.
vlErrorCode StepJob(vlAsyncDraw *job, vlDisplay *d) {
    const bool picture = d && d->outputKind == OUTPUT_BGPIC;
    if (picture) Ask(job, ADM_STEPBRACKET, reinterpret_cast<void *>(intptr_t(1)), reinterpret_cast<intptr_t>(d));
    const int32_t status = job->step ? job->step(job->userData, &job->done) : 0;
    if (picture) {
        Ask(job, ADM_STEPBRACKET, nullptr, reinterpret_cast<intptr_t>(d));
        if (!status) MarkJobLayer(job, d);
    }
    return status;
}

}  // namespace

vlErrorCode OutputSelectionError(const vlDisplay *d) {
    switch (d->outputKind) {
    case OUTPUT_BRUSH:
        if (d->doubleBuffer) return ERR_ENDDOUBLEBUFFER;
        if (gCurrentOutputTarget && gCurrentOutputTarget->targetType == OBJ_ANIM) return ERR_SELECTANIM;
        return ERR_SELECTBRUSH;
    case OUTPUT_MASK: return ERR_SELECTMASK;
    case OUTPUT_ALPHACHANNEL: return ERR_SELECTALPHACHANNEL;
    default: return 0;
    }
}

int32_t CmdAsyncDrawFrame(vlVmState *state) {
    CheckArgCount(state, 1, 2);
    vlDisplay *d = gCurrentDisplay;
    // 1.
    vlErrorCode e = d ? OutputSelectionError(d) : 0;
    if (e) return e;
    // 2.
    vlAsyncDraw *job = nullptr;
    if ((e = FindAsyncDrawArg(state, 1, &job))) return e;
    if (job->display != d) return ERR_ADFWRONGDISP;
    int32_t finished = 0;
    if (VmGetTop(state) >= 2 && VmType(state, 2) != VM_TNIL) {
        // 3.
        if (!d || !d->layersOn) return ERR_NOLAYERS;
        const double wanted = GetArgNumber(state, 2);
        int32_t frame = wanted < 1 ? 0 : wanted > INT32_MAX ? INT32_MAX : static_cast<int32_t>(wanted);
        const intptr_t current = Ask(job, ADM_CURRENTFRAME, nullptr, reinterpret_cast<intptr_t>(d));
        const intptr_t count = Ask(job, ADM_FRAMECOUNT, nullptr, 0);
        if ((frame > count || frame == 0) && job->done) {
            FinishJob(state, job, 1);
            finished = 1;
        } else if (frame > count) {
            return ERR_ANIMFRAME;
        } else if (frame == current) {
            finished = 0;
        } else if (frame == current + 1 || frame == 0) {
            if ((e = StepJob(job, d))) return e;
        } else {
            // The owner seeks to seek[0] and may leave a word for its
            // refresh in seek[1].
            int32_t seek[2] = {frame, 0};
            const intptr_t answer = Ask(job, ADM_SEEK, seek, frame);
            if (answer) return static_cast<int32_t>(answer);
            if (d->outputKind == OUTPUT_BGPIC) MarkJobLayer(job, d);
            else Ask(job, ADM_REFRESH, nullptr, seek[1]);
            finished = frame == count;
            job->done = finished;
        }
    } else if (job->done) {
        // 4. and 5.
        FinishJob(state, job, 1);
        finished = 1;
    } else if ((e = StepJob(job, d))) {
        return e;
    }
    // 6.
    VmPushNumber(state, finished);
    return 1;
}

int32_t CmdFinishAsyncDraw(vlVmState *state) {
    CheckArgCount(state, 1, 1);
    vlAsyncDraw *job = nullptr;
    if (vlErrorCode e = FindAsyncDrawArg(state, 1, &job)) return e;
    FinishJob(state, job, job->done);
    return 0;
}

int32_t CmdCancelAsyncDraw(vlVmState *state) {
    CheckArgCount(state, 1, 1);
    vlAsyncDraw *job = nullptr;
    if (vlErrorCode e = FindAsyncDrawArg(state, 1, &job)) return e;
    ReleaseJob(state, job, 0);
    return 0;
}
