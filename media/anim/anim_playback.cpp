// The playback engine: one record per playback, made when it starts. On a
// display with layers the playback changes the frame of the anim layer it
// added; without layers it draws each frame straight into the display,
// putting masked frames over a copy of the background captured when it
// started so that they leave no trails. A synchronous playback runs its
// loop here; an asynchronous one belongs to its async draw job, whose
// steps come from the graphics library's async draw commands.
#include "media/anim/anim_playback.h"

#include <climits>
#include <cmath>

#include "display/bgpic/bgpic_record.h"
#include "display/display_list.h"
#include "display/display_record.h"
#include "display/display_seams.h"
#include "display/graphics/blit_core.h"
#include "display/graphics/draw_tags.h"
#include "display/graphics/graphics_library.h"
#include "display/layers/layer_engine.h"
#include "display/layers/layer_record.h"
#include "display/render/display_object.h"
#include "display/render/draw_tags.h"
#include "display/render/output_target.h"
#include "display/render/transform_picture.h"
#include "imaging/async_draw.h"
#include "imaging/bitmap.h"
#include "imaging/blit.h"
#include "imaging/clip.h"
#include "imaging/positions.h"
#include "libs/event/event_dispatch.h"
#include "media/anim/anim_links.h"
#include "media/anim/anim_load.h"
#include "media/anim/anim_record.h"
#include "platform/linux/delay.h"
#include "platform/linux/memory.h"
#include "platform/linux/time_locale.h"
#include "runtime/core/arg_accessors.h"
#include "runtime/vm/vm_api.h"
#include "runtime/vm/vm_aux.h"

namespace {

// The speed constants.
enum : int32_t { NORMALSPEED = -1, FASTSPEED = -2, SLOWSPEED = -3, DEFAULTSPEED = -4 };

// Milliseconds since the stamp (0 when the clock went back).
int64_t MillisecondsSince(const vlTimeval &stamp) {
    vlTimeval now;
    GetTimeval(&now);
    // Both differences are taken in 64 bits, so a smaller microsecond part in the later time
    // simply borrows from the seconds. From 4 s 900000 to 5 s 100000 gives 1000000 - 800000 =
    // 200000, which is 200 ms.
    const int64_t us = (int64_t(now.seconds) - stamp.seconds) * 1000000 + (int64_t(now.microseconds) - stamp.microseconds);
    return us > 0 ? us / 1000 : 0;
}

// Splits the time into whole seconds and microseconds: 1234 ms becomes 1 s and 234000. A negative
// `ms` would turn into a huge unsigned step, so callers clamp it to 0 first.
void AddMilliseconds(vlTimeval *stamp, int32_t ms) {
    const vlTimeval step = {uint32_t(ms / 1000), uint32_t(ms % 1000) * 1000};
    AddTimeval(stamp, &step);
}

// The pointers are cleared so that this can run again on the same record: before each new capture
// and once more on release.
void FreeBackground(vlAnimPlayback *p) {
    if (p->work) FreeBitMap(p->work);
    if (p->saved) FreeBitMap(p->saved);
    p->work = p->saved = nullptr;
}

bool LayersOn() { return gCurrentDisplay && gCurrentDisplay->layersOn; }

// The errors of drawing while something other than the display is the
// output, or while the window's refresh is held.
vlErrorCode SelectionRefusal(const vlDisplay *d) {
    // A selected BGPic has its own error code, so it is tested ahead of the general output check.
    // The held refresh comes last and matters only when the display itself is the output.
    if (d->outputKind == OUTPUT_BGPIC) return ERR_SELECTBG;
    if (const vlErrorCode e = OutputSelectionError(d)) return e;
    return d->refreshHeld ? ERR_BEGINREFRESH : 0;
}

// The last layer of the current output's list.
vlLayer *LastOutputLayer() { return gCurrentOutputTarget ? LastLayer(&gCurrentOutputTarget->layers) : nullptr; }

void ReleasePictures(vlBitMap *bitmap, vlMask *mask, vlAlphaChannel *alpha) {
    if (bitmap) FreeBitMap(bitmap);
    FreeMask(mask);
    FreeAlphaChannel(alpha);
}

// Draws the current frame without layers.
vlErrorCode DrawFrame(vlAnimPlayback *p) {
    vlAnim *a = p->anim;
    vlBitMap *bitmap = nullptr;
    vlMask *mask = nullptr;
    vlAlphaChannel *alpha = nullptr;
    // The record counts frames from 1, while the anim's frame functions count from 0.
    vlErrorCode error = GetAnimFrameBitmaps(a, p->frame - 1, 0, 1, &bitmap, &mask, &alpha);
    if (error != 0) return error;
    // `own` says whether the pictures must be freed here. Those of a disk-based anim are released
    // after drawing; those of an anim in memory stay with the anim and must not be freed.
    bool own = a->diskBased != 0;
    int32_t pictureWidth = a->diskBased ? a->frameWidth : a->width;
    int32_t pictureHeight = a->diskBased ? a->frameHeight : a->height;
    if (p->transformed) {
        vlBitMap *tb = nullptr;
        vlMask *tm = nullptr;
        vlAlphaChannel *ta = nullptr;
        int32_t tx = 0, ty = 0;
        error = TransformPicture(p->state, PICTURE_BITMAP, nullptr, bitmap, mask, alpha, 0, 0, 0, 0, pictureWidth,
                                 pictureHeight, p->transform.anchorX, p->transform.anchorY, p->transform.matrix,
                                 p->transform.smoothScale, &tb, &tm, &ta, &tx, &ty, &pictureWidth, &pictureHeight);
        // The source pictures are finished with whether or not the transformation worked, so they
        // go before the error test. From here on the pictures are the transformed copies, which
        // are freed for either kind of anim.
        if (own) ReleasePictures(bitmap, mask, alpha);
        if (error != 0) return error;
        bitmap = tb;
        mask = tm;
        alpha = ta;
        own = true;
    }
    int32_t outWidth = 0, outHeight = 0;
    OutputTargetSize(&outWidth, &outHeight);
    const vlClipRegion *clip = gCurrentOutputTarget ? gCurrentOutputTarget->clipRegion : nullptr;
    // A frame without mask or alpha covers the one before it completely, so it goes straight to
    // the output and needs no background.
    if (!mask && !alpha) {
        SafeBlt(p->state, bitmap, 0, 0, nullptr, p->resolvedX, p->resolvedY, p->drawnWidth, p->drawnHeight,
                pictureWidth, pictureHeight, outWidth, outHeight, SAFEBLT_CANVAS, nullptr, nullptr, clip);
    } else if (p->work && p->saved) {
        // The saved background first wipes the previous frame from the work bitmap, then the
        // masked frame goes over it, and only the finished result reaches the output. `clipX` and
        // `clipY` skip the part of the picture cut off at the left and top, since the work bitmap
        // holds just the visible rectangle.
        BltBitMap(p->saved, 0, 0, p->work, 0, 0, p->width, p->height, 0);
        SafeBlt(p->state, bitmap, p->clipX, p->clipY, p->work, 0, 0, p->width, p->height, pictureWidth,
                pictureHeight, p->width, p->height, SAFEBLT_NOCLIP | SAFEBLT_NOSPRITES, mask, alpha, nullptr);
        SafeBlt(p->state, p->work, 0, 0, nullptr, p->x, p->y, p->width, p->height, p->width, p->height, outWidth,
                outHeight, SAFEBLT_CANVAS, nullptr, nullptr, clip);
    }
    if (own) ReleasePictures(bitmap, mask, alpha);
    return 0;
}

// Ends a record at any stage after its creation. The lock pointer is set only once the anim has
// been locked, so the count drops only if it was raised.
void Release(vlAnimPlayback *p) {
    if (p->lock) --*p->lock;
    FreeBackground(p);
    FreeMemory(p);
}

}  // namespace

// Turns a speed into milliseconds per frame, with plain speeds counting in units of 20 ms: 5 gives
// 100. DEFAULTSPEED is passed through as a marker, and PlayAnimStep then asks the anim for each
// frame's own delay. Other negative values mean no wait.
int32_t AnimFrameTime(int32_t speed) {
    switch (speed) {
    case NORMALSPEED: return 60;
    case FASTSPEED: return 0;
    case SLOWSPEED: return 160;
    case DEFAULTSPEED: return DEFAULTSPEED;
    default: break;
    }
    if (speed < 0) return 0;
    // The limit is tested before multiplying: 107374182 still fits, one more gives INT32_MAX.
    return speed > INT32_MAX / 20 ? INT32_MAX : speed * 20;
}

// Crops the rectangle to the output and saves what lies under it. At x = -10 and width 50 the
// result is x = 0, width 40 and clipX = 10. Callers pass the uncropped position and size, which
// stay in resolvedX, resolvedY, drawnWidth and drawnHeight, so a repeated capture does not crop
// twice.
vlErrorCode CaptureAnimBackground(vlAnimPlayback *p, int32_t x, int32_t y, int32_t width, int32_t height) {
    FreeBackground(p);
    p->clipX = p->clipY = 0;
    if (x < 0) {
        width = int32_t(int64_t(width) + x > INT32_MIN ? int64_t(width) + x : INT32_MIN);
        // Negating INT32_MIN would overflow, so that one value is replaced by the largest offset.
        p->clipX = x == INT32_MIN ? INT32_MAX : -x;
        x = 0;
    }
    if (y < 0) {
        height = int32_t(int64_t(height) + y > INT32_MIN ? int64_t(height) + y : INT32_MIN);
        p->clipY = y == INT32_MIN ? INT32_MAX : -y;
        y = 0;
    }
    int32_t outWidth = 0, outHeight = 0;
    OutputTargetSize(&outWidth, &outHeight);
    // A rectangle wholly right of or below the output has nothing to show.
    if (int64_t(x) + width > outWidth) width = outWidth - x;
    if (int64_t(y) + height > outHeight) height = outHeight - y;
    p->x = x;
    p->y = y;
    p->width = width;
    p->height = height;
    // With no visible part left the capture fails before anything is allocated, and a playback
    // without layers then ends with this error.
    if (width <= 0 || height <= 0) return ERR_WRONGUSAGE;
    p->work = AllocBitMap(width, height);
    p->saved = AllocBitMap(width, height);
    if (!p->work || !p->saved) {
        FreeBackground(p);
        return ERR_MEM;
    }
    const vlDisplay *d = gCurrentDisplay;
    // Only `saved` is filled; DrawFrame copies it into `work` before each masked frame.
    if (d && d->canvas) BltBitMap(d->canvas, x, y, p->saved, 0, 0, width, height, 0);
    return 0;
}

// Shows one frame and moves on to the next, for both the synchronous loop and the async job.
// `done` is set once the last frame of the last round has been shown; the frame number is then
// past the end, so no further step may follow.
int32_t PlayAnimStep(void *playback, int32_t *done) {
    vlAnimPlayback *p = static_cast<vlAnimPlayback *>(playback);
    *done = 0;
    if (p->async) {
        vlTimeval now;
        GetTimeval(&now);
        // For an async playback the stamp is the time the next frame is due. A step that comes too
        // early returns at once without drawing, so the job may be polled at any rate.
        if (CompareTimeval(&now, &p->stamp) <= 0) return 0;
        p->stamp = now;
    }
    vlErrorCode error = 0;
    if (LayersOn()) {
        // The step draws the layer again as a new record in its place.
        const int32_t index = p->layer ? GetLayerIndex(p->layer) : -1;
        // The position has to be read before drawing, because the old record is replaced and its
        // pointer is no longer good afterwards. A layer that can't be found any more ends the
        // playback with an error.
        if (index < 0) return ERR_WRONGUSAGE;
        error = SetLayerXYFrame(p->state, p->layer, 100000, 100000, p->frame, 0);
        if (error == 0) p->layer = GetLayerByIndex(gCurrentOutputTarget, index);
    } else {
        error = DrawFrame(p);
    }
    if (error != 0) return error;
    // The delay is that of the frame just drawn, so it must be read before the frame number goes
    // up.
    const int32_t frameTime = p->frameTime == DEFAULTSPEED ? ReadAnimFrameDelay(p->anim, p->frame - 1) : p->frameTime;
    if (p->async) {
        // The time is added to now, not to the old due time, so a late step shifts the later ones
        // instead of making them hurry. With 100 ms per frame, a step run at 1130 makes the next
        // one due at 1230.
        AddMilliseconds(&p->stamp, frameTime > 0 ? frameTime : 0);
    } else if (frameTime > 0) {
        // The time already spent since the last stamp counts towards the frame time: with 100 ms
        // per frame and 30 ms used, 70 remain. If more was used there is no wait, and the new
        // stamp drops the delay.
        const int64_t wait = frameTime - MillisecondsSince(p->stamp);
        if (wait > 0 && (error = DelayWithEvents(p->state, int32_t(wait))) != 0) return error;
        GetTimeval(&p->stamp);
    }
    // Three frames played twice make six steps, the sixth setting `done`. The round counter starts
    // at 1 and goes up, so a `times` of 0 is not reached and the anim repeats.
    if (++p->frame > p->anim->frameCount) {
        if (p->loop == p->times) {
            *done = 1;
        } else {
            p->frame = 1;
            p->loop++;
        }
    }
    return 0;
}

void FreeAnimPlayback(void *playback, int32_t) { Release(static_cast<vlAnimPlayback *>(playback)); }

intptr_t AnimPlaybackMessage(int32_t code, void *pointer, void *playback, intptr_t) {
    vlAnimPlayback *p = static_cast<vlAnimPlayback *>(playback);
    // Messages about other layers are ignored; only the replacement of the layer held here moves
    // the pointer.
    if (code == ADM_LAYERREPLACED && pointer == p->layer) {
        p->layer = PreviousLayer(p->layer);
    } else if (code == ADM_GETLAYER && pointer) {
        *static_cast<vlLayer **>(pointer) = p->layer;
    }
    return 0;
}

// Checks the output, finds and locks the anim, prepares a layer or a background, then either plays
// to the end or hands the record to an async job. Returns an error code, 0, or 1 when the job was
// pushed. Every exit frees the record except a successful async start, after which the job owns
// it.
int32_t PlayAnimEngine(vlVmState *state, const vlObjectRef *ref, int32_t positional, int32_t speedIndex,
                       int32_t timesIndex) {
    // 1, 2.
    const int32_t x = GetArgIntegerOpt(state, 2, 0);
    const int32_t y = GetArgIntegerOpt(state, 3, 0);
    int32_t speed = 0, times = 1, async = 0;
    // The table form needs exactly four arguments with a table as the fourth. Only it can set
    // `async`, so a positional call is always synchronous, which CmdPlayAnimDisk depends on.
    if (positional || VmGetTop(state) != 4 || VmType(state, 4) != VM_TTABLE) {
        speed = GetArgIntegerOpt(state, speedIndex, 0);
        times = GetArgIntegerOpt(state, timesIndex, 1);
    } else {
        GetTableFieldNumber(state, 4, "speed", &speed, nullptr);
        GetTableFieldNumber(state, 4, "times", &times, nullptr);
        GetTableFieldNumber(state, 4, "async", &async, nullptr);
    }
    vlDisplay *d = gCurrentDisplay;
    if (!d) return ERR_WRONGUSAGE;
    // 3, 4.
    vlAnimPlayback *p = static_cast<vlAnimPlayback *>(AllocMemory(sizeof(vlAnimPlayback), 1));
    if (!p) return ERR_MEM;
    p->state = state;
    p->times = times;
    p->async = async;
    vlErrorCode error = SelectionRefusal(d);
    // 5.
    if (error == 0) error = FindAnim(state, ref, &p->anim, 0);
    if (error == 0)
        error = ParseDrawTags(state, 4, p->anim->frameWidth, p->anim->frameHeight, p->anim->width, p->anim->height, 0,
                              &p->transform, nullptr, DRAWTAGS_DEFAULTS);
    if (error != 0) {
        // The anim is not locked yet and there is no background, so freeing the memory is enough.
        // Later failures must go through Release.
        FreeMemory(p);
        return error;
    }
    // 6.
    vlAnim *a = p->anim;
    p->ref = *ref;
    p->lock = &a->lockCount;
    // The lock count stays raised for as long as the record exists, also while an async job owns
    // it.
    ++*p->lock;
    p->frameTime = AnimFrameTime(speed);
    p->width = p->drawnWidth = a->width;
    p->height = p->drawnHeight = a->height;
    p->resolvedX = ResolveX(x, a->width, 0, p->transform.anchorX);
    p->resolvedY = ResolveY(y, a->height, 0, p->transform.anchorY);
    p->frame = p->loop = 1;
    // 7.
    if (LayersOn()) {
        vlDisplayObjectRequest r{};
        r.state = state;
        r.type = OBJ_ANIM;
        r.ref = ref;
        r.x = p->resolvedX;
        r.y = p->resolvedY;
        r.transform = &p->transform;
        error = DisplayObject(r);
        if (error == 0 && gCurrentOutputTarget) {
            p->layerIndex = CountLayers(gCurrentOutputTarget);
            // The anim was just added as the last layer, so this must follow DisplayObject
            // directly, before other layers can be added.
            p->layer = LastOutputLayer();
        }
    } else {
        // Without layers the drawing needs the top left corner, so the anchor's share of the size
        // is taken off: a width of 101 with anchor 0.5 moves x = 200 to 150. With layers the
        // anchor goes to DisplayObject inside the transform instead.
        p->resolvedX -= int32_t(std::trunc(a->width * p->transform.anchorX));
        p->resolvedY -= int32_t(std::trunc(a->height * p->transform.anchorY));
        if (!IsIdentityMatrix(p->transform.matrix)) {
            // The turned frame's box, with the anchor where it was asked for.
            GetTransformedBounds(p->resolvedX, p->resolvedY, a->width, a->height, p->transform.anchorX,
                                 p->transform.anchorY, p->transform.matrix, &p->resolvedX, &p->resolvedY, nullptr,
                                 nullptr);
            // The background must cover the transformed frame, not the original one: a 100 by 40
            // frame turned by 90 degrees needs 40 by 100.
            GetDrawTransformSize(p->transform.matrix, a->width, a->height, &p->drawnWidth, &p->drawnHeight);
            p->transformed = 1;
        }
        error = CaptureAnimBackground(p, p->resolvedX, p->resolvedY, p->drawnWidth, p->drawnHeight);
    }
    if (error != 0) {
        Release(p);
        return error;
    }
    // 8.
    GetTimeval(&p->stamp);
    // 9.
    if (async) {
        vlAsyncDraw *job = nullptr;
        error = CreateAsyncDraw(ADF_ANIM, PlayAnimStep, nullptr, nullptr, FreeAnimPlayback, AnimPlaybackMessage, p,
                                &job);
        if (error != 0) {
            // The job takes over the record only when it was created, so on failure it is still
            // freed here.
            Release(p);
            return error;
        }
        VmPushLightUserdata(state, job);
        return 1;
    }
    // 10.
    int32_t outWidth = 0, outHeight = 0;
    OutputTargetSize(&outWidth, &outHeight);
    for (;;) {
        int32_t status = 0;
        // Events are handled before each frame, and a stop asked for here ends the loop with its
        // status as the result.
        if (ServiceEvents(state, nullptr, &status)) {
            error = status;
            break;
        }
        int32_t nowWidth = 0, nowHeight = 0;
        OutputTargetSize(&nowWidth, &nowHeight);
        // The saved rectangle was cropped to the old output size, so a resized display needs a new
        // capture. Layers don't use the saved background, and an auto-scaled display keeps the one
        // it has.
        if ((nowWidth != outWidth || nowHeight != outHeight) && gCurrentDisplay && !gCurrentDisplay->autoScale &&
            !LayersOn()) {
            outWidth = nowWidth;
            outHeight = nowHeight;
            if ((error = CaptureAnimBackground(p, p->resolvedX, p->resolvedY, p->drawnWidth, p->drawnHeight)) != 0)
                break;
        }
        int32_t done = 0;
        if ((error = PlayAnimStep(p, &done)) != 0) break;
        WaitDisplayFrame(state);
        // Tested after the wait, so the last frame gets its display frame like the others.
        if (done) break;
    }
    Release(p);
    return error;
}

int32_t CmdPlayAnim(vlVmState *state) {
    CheckArgCount(state, 1, 5);
    const vlObjectRef ref = GetArgObjectRef(state, 1);
    vlAnim *a = nullptr;
    // The engine refuses to play while something other than the display is selected, so an anim
    // that is itself the selected output is deselected first. A failed lookup is passed over here
    // because the engine looks the anim up again and returns the error.
    if (FindAnim(state, &ref, &a, 0) == 0 && IsAnimSelectedOutput(a)) {
        const vlErrorCode error = RestoreOutputTarget(state, gCurrentDisplay, 0);
        if (error != 0) return error;
    }
    return PlayAnimEngine(state, &ref, 0, 4, 5);
}

int32_t CmdPlayAnimDisk(vlVmState *state) {
    CheckArgCount(state, 1, 7);
    const int32_t top = VmGetTop(state);
    vlObjectRef made = {0, nullptr};
    vlErrorCode error = LoadAnimOrSprite(state, ANIMTARGET_ANIMDISK, &made);
    // Loading may have pushed a handle, and the engine checks and reads the arguments by position,
    // so the stack goes back to its original height. A result of 1 only reports that handle and
    // counts as success.
    VmSetTop(state, top);
    if (error != 0 && error != 1) return error;
    error = PlayAnimEngine(state, &made, 1, 5, 7);
    // The temporary anim can go at once because the playback has ended and given up its lock by
    // now. The playback's own result is what the command returns.
    FreeAnimById(state, &made, 0);
    return error;
}
