/*
 * Keeps the program's videos as records in one linked list and turns script commands into calls on
 * their playback handles. A command finds its record, checks the state, changes the record and, if
 * the video is active, passes the change on. The state is atomic because commands and the player's
 * report, SetVideoStateByPlayer, both write it. The display code reaches active videos through
 * hooks. RegisterVideoLibrary has to run first, as it makes the list's mutex; FreeAllVideos ends
 * the library's use.
 */
#include "media/video/video_library.h"

#include <cstring>

#include "base/run_globals.h"
#include "display/bgpic/bgpic_record.h"
#include "display/brush/brush_record.h"
#include "display/display_hooks.h"
#include "display/display_library.h"
#include "display/display_list.h"
#include "display/display_record.h"
#include "display/graphics/get_attribute.h"
#include "display/graphics/graphics_helpers.h"
#include "imaging/bitmap.h"
#include "imaging/positions.h"
#include "libs/library_objects.h"
#include "libs/library_registration.h"
#include "platform/linux/file_handle.h"
#include "platform/linux/memory.h"
#include "platform/linux/mutex.h"
#include "runtime/core/arg_accessors.h"
#include "runtime/core/errors.h"
#include "runtime/core/messages.h"
#include "runtime/core/object_data.h"
#include "runtime/core/object_registry.h"
#include "runtime/core/runtime_tags.h"
#include "runtime/vm/vm_api.h"
#include "runtime/vm/vm_aux.h"

// Head of the list. OpenVideo links and UnlinkVideo unlinks under gVideoListMutex, because
// SetVideoStateByPlayer may be walking the list on another thread.
vlObjectHeader *gVideoList = nullptr;

namespace {

// Null before RegisterVideoLibrary and after FreeAllVideos; SetVideoStateByPlayer takes null as
// the sign that there is no list to search.
vlMutex *gVideoListMutex = nullptr;

// Paused and finished videos count as active too: they keep their display until StopVideo takes it
// away.
bool Active(const vlVideo *v) { return v->state.load() != VIDEO_STOPPED; }

// The cast needs the header to stay the first member of vlVideo.
vlVideo *NextVideo(vlObjectHeader *h) { return reinterpret_cast<vlVideo *>(h); }

// The argument may name the video by id or by handle; the lookup itself is FindVideo's.
vlErrorCode FindArgVideo(vlVmState *state, int32_t index, vlVideo **out) {
    const vlObjectRef ref = GetArgObjectRef(state, index);
    return FindVideo(&ref, out);
}

// A display counts as scaled when one of the two scaling modes is on and the target size is
// positive; otherwise its factors are not used.
bool Scaled(const vlDisplay *d) { return (d->autoScale || d->layerScale) && d->scaleWidth > 0 && d->scaleHeight > 0; }

// The shown position and size under the display's scaling.
void ComputeShown(vlVideo *v, const vlDisplay *d) {
    // Script coordinates stay untouched in x, y, width and height, so a later change of scaling
    // starts from exact values. The products are cut off towards zero: x 25 at a factor of 1.5 is
    // shown at 37.
    if (d && Scaled(d)) {
        v->shownX = int32_t(v->x * d->scaleX);
        v->shownY = int32_t(v->y * d->scaleY);
        v->shownWidth = int32_t(v->width * d->scaleX);
        v->shownHeight = int32_t(v->height * d->scaleY);
    } else {
        v->shownX = v->x;
        v->shownY = v->y;
        v->shownWidth = v->width;
        v->shownHeight = v->height;
    }
    // A strong reduction can cut a size to 0, for example 3 x 0.25; at least one pixel is kept for
    // the scaler.
    if (v->shownWidth < 1) v->shownWidth = 1;
    if (v->shownHeight < 1) v->shownHeight = 1;
}

// On a scaled display its own smoothing choice replaces the one given to SetVideoSize.
int32_t SmoothFor(const vlVideo *v, const vlDisplay *d) { return d && Scaled(d) ? d->smoothScale : v->smooth; }

void Redraw(vlVmState *state, vlDisplay *d, int32_t flags) {
    if (d && d->window) RefreshDisplay(state, d, flags);
}

// Any active state back to stopped; the display is redrawn without it.
void StopVideo(vlVmState *state, vlVideo *v) {
    if (!Active(v)) return;
    // The display is remembered here because the record lets go of it before the redraw. Playback
    // ends first, then the state changes, so the redraw no longer finds this video among the
    // active ones.
    vlDisplay *d = v->display;
    StopVideoPlayback(&v->handle);
    v->state.store(VIDEO_STOPPED);
    v->display = nullptr;
    if (v->drawnByProgram) Redraw(state, d, 0);
}

// Frees the record and what it owns but does not unlink it, so the callers here run UnlinkVideo
// first. The StopVideo call does nothing if the video is already stopped.
void ReleaseVideo(vlVmState *state, vlObjectHeader *object) {
    vlVideo *v = reinterpret_cast<vlVideo *>(object);
    StopVideo(state, v);
    FreeVideoHandle(&v->handle);
    FreeObjectDataList(state, &v->header.objectData);
    FreeMemory(v);
}

// Unlinked under the list's mutex (the refresh threads walk it).
void UnlinkVideo(vlVideo *v) {
    LockMutex(gVideoListMutex);
    UnlinkObject(&gVideoList, &v->header);
    UnlockMutex(gVideoListMutex);
}

void GeometryChanged(vlVmState *state, vlVideo *v) {
    // A stopped video just keeps the new values; PlayVideo works out the shown rectangle when it
    // starts.
    if (!Active(v)) return;
    ComputeShown(v, v->display);
    SetVideoGeometry(&v->handle, v->display, v->shownX, v->shownY, v->shownWidth, v->shownHeight,
                     SmoothFor(v, v->display));
    if (v->drawnByProgram) Redraw(state, v->display, 0);
}

// ---- Commands ------------------------------------------------------------------

int32_t CmdOpenVideo(vlVmState *state) {
    CheckArgCount(state, 2, 2);
    int32_t isNil = 0;
    const int32_t id = GetArgNumberOrNil(state, 1, &isNil);
    const char *file = GetArgFileName(state, 2, 0, nullptr);
    if (!isNil) {
        const vlObjectRef ref{id, nullptr};
        vlVideo *old = nullptr;
        // An id in use is given up first: the old video is stopped, unlinked and freed. It is gone
        // even if opening the new file fails below.
        if (FindVideo(&ref, &old) == 0) {
            StopVideo(state, old);
            UnlinkVideo(old);
            ReleaseVideo(state, &old->header);
        }
    }
    StatusMessage(CatalogText(MSG_LOADINGVIDEO), file, 1);
    // Opened and closed again just to tell a file that cannot be read, which is reported with its
    // name, from one that OpenVideoHandle does not accept.
    vlFileHandle *probe = OpenFileHandle(file, FILEMODE_READ);
    if (probe == nullptr) {
        // From the loading message on, every way out has to close it with StatusFailed or
        // StatusDone.
        StatusFailed();
        SetErrorArgString(file);
        return ERR_READFILE;
    }
    CloseFileHandle(probe);
    vlVideoHandle handle{};
    int32_t width = 0, height = 0, duration = 0, canSeek = 0;
    vlErrorCode e = OpenVideoHandle(file, &handle, &width, &height, &duration, &canSeek);
    if (e != 0) {
        StatusFailed();
        return e;
    }
    // The lock covers the filling as well as the linking, so that a thread searching the list by
    // player does not meet a half-filled record.
    LockMutex(gVideoListMutex);
    auto *v = static_cast<vlVideo *>(NewLibraryObject(&gVideoList, sizeof(vlVideo), OBJ_VIDEO, id, isNil));
    if (v) {
        v->handle = handle;
        v->nativeWidth = v->width = width;
        v->nativeHeight = v->height = height;
        v->duration = duration;
        v->canSeek = canSeek;
        // Full volume; the scale runs from 0 to 64, as in SetVideoVolume.
        v->volume = 64;
        v->drawnByProgram = handle.driver == VIDEODRIVER_PLAYER;
    }
    UnlockMutex(gVideoListMutex);
    if (v == nullptr) {
        // No record took the handle over, so it is freed here. After a successful open it belongs
        // to the record, and ReleaseVideo frees it.
        FreeVideoHandle(&handle);
        StatusFailed();
        return ERR_MEM;
    }
    StatusDone();
    return ReturnNewObject(state, v, isNil);
}

int32_t CmdCloseVideo(vlVmState *state) {
    CheckArgCount(state, 1, 1);
    vlVideo *v = nullptr;
    if (vlErrorCode e = FindArgVideo(state, 1, &v)) return e;
    // The order matters: playback has to end and the record has to leave the list before its
    // memory goes, or a walk of the list could reach freed memory.
    StopVideo(state, v);
    UnlinkVideo(v);
    ReleaseVideo(state, &v->header);
    return 0;
}

// Why the current display cannot show a video now, or 0.
vlErrorCode CheckVideoOutput(const vlDisplay *d) {
    if (d) {
        // Output directed to a brush, a mask or an alpha channel gets its own error, and an
        // animation is told apart from a brush by the type of the current target.
        switch (d->outputKind) {
        case OUTPUT_BRUSH:
            return gCurrentOutputTarget && gCurrentOutputTarget->targetType == OBJ_ANIM ? ERR_SELECTANIM
                                                                                       : ERR_SELECTBRUSH;
        case OUTPUT_MASK: return ERR_SELECTMASK;
        case OUTPUT_ALPHACHANNEL: return ERR_SELECTALPHACHANNEL;
        default: break;
        }
    }
    // A closed display still passes if it has satellites.
    if (d == nullptr || (d->windowState == DISPSTATE_CLOSED && d->satellites == nullptr)) return ERR_WRONGUSAGE;
    const vlBGPic *p = d->bgpic;
    // A background picture shown with a mask or an alpha channel rules video out.
    if (p && (p->shownMask || p->shownAlpha)) return ERR_VIDEOTRANS;
    return 0;
}

int32_t CmdPlayVideo(vlVmState *state) {
    CheckArgCount(state, 1, 3);
    vlVideo *v = nullptr;
    if (vlErrorCode e = FindArgVideo(state, 1, &v)) return e;
    vlDisplay *d = gCurrentDisplay;
    if (vlErrorCode e = CheckVideoOutput(d)) return e;
    // Read once, so that the three tests below judge the same value even if the player changes the
    // state meanwhile.
    const int32_t current = v->state.load();
    if (current == VIDEO_PLAYING) return ERR_VIDPLAYING;
    if (current == VIDEO_PAUSED) return ERR_VIDPAUSED;
    // A finished video still holds its playback and display, so it is stopped completely before it
    // starts again.
    if (current == VIDEO_FINISHED) StopVideo(state, v);
    // A missing or nil coordinate keeps the position set earlier. The unscaled video and display
    // sizes are used, as scaling follows in ComputeShown.
    if (VmGetTop(state) >= 2 && VmType(state, 2) != VM_TNIL) v->x = ResolveX(GetArgInteger(state, 2), v->width, d->width, 0);
    if (VmGetTop(state) >= 3 && VmType(state, 3) != VM_TNIL)
        v->y = ResolveY(GetArgInteger(state, 3), v->height, d->height, 0);
    ComputeShown(v, d);
    // Display and state are set before playback starts: SetVideoStateByPlayer leaves stopped
    // videos alone, so an early report of the end would otherwise be lost. A failed start takes
    // both back.
    v->display = d;
    v->state.store(VIDEO_PLAYING);
    const vlSoundOwner owner{v->header.id, v->header.handle};
    const vlErrorCode e = StartVideoPlayback(&v->handle, v, &owner, d, v->shownX, v->shownY, v->shownWidth,
                                             v->shownHeight, v->volume, SmoothFor(v, d));
    if (e != 0) {
        v->state.store(VIDEO_STOPPED);
        v->display = nullptr;
    }
    return e;
}

int32_t CmdStopVideo(vlVmState *state) {
    CheckArgCount(state, 1, 1);
    vlVideo *v = nullptr;
    if (vlErrorCode e = FindArgVideo(state, 1, &v)) return e;
    // Stopping a stopped video is no error, as StopVideo then returns at once.
    StopVideo(state, v);
    return 0;
}

// PauseVideo and ResumeVideo: a video in state `from` (else `wrongState`)
// goes to `to`. The refresh thread may have marked it finished meanwhile:
// that stays.
int32_t SwitchPause(vlVmState *state, int32_t from, int32_t to, vlErrorCode wrongState,
                    void (*apply)(vlVideoHandle *)) {
    CheckArgCount(state, 1, 1);
    vlVideo *v = nullptr;
    if (vlErrorCode e = FindArgVideo(state, 1, &v)) return e;
    if (v->state.load() != from) return wrongState;
    apply(&v->handle);
    // If the exchange fails, it overwrites from with the state found; that is this function's own
    // copy and is not read again.
    v->state.compare_exchange_strong(from, to);
    return 0;
}

int32_t CmdPauseVideo(vlVmState *state) {
    return SwitchPause(state, VIDEO_PLAYING, VIDEO_PAUSED, ERR_VIDNOTPLAYING, PauseVideoPlayback);
}

int32_t CmdResumeVideo(vlVmState *state) {
    return SwitchPause(state, VIDEO_PAUSED, VIDEO_PLAYING, ERR_VIDNOTPAUSED, ResumeVideoPlayback);
}

int32_t CmdSeekVideo(vlVmState *state) {
    CheckArgCount(state, 2, 2);
    vlVideo *v = nullptr;
    if (vlErrorCode e = FindArgVideo(state, 1, &v)) return e;
    const int32_t position = GetArgInteger(state, 2);
    if (!v->canSeek) return ERR_SEEKFORMAT;
    // Valid positions run from 0 to duration - 1. As unsigned numbers negative positions become
    // huge and fail the same comparison. With a duration of 0 the limit itself would wrap to the
    // largest value and let everything through, hence the second test.
    if (uint32_t(position) > uint32_t(v->duration - 1) || v->duration < 1) return ERR_SEEKRANGE;
    SeekVideoPlayback(&v->handle, position);
    return 0;
}

int32_t CmdIsVideo(vlVmState *state) {
    CheckArgCount(state, 1, 1);
    const char *file = GetArgFileName(state, 1, 0, nullptr);
    VmPushNumber(state, ProbeVideoFile(file) ? 1 : 0);
    return 1;
}

// A size argument: a number, or a percentage of the native size.
int32_t SizeArg(vlVmState *state, int32_t index, int32_t native) {
    int32_t percent = 0;
    const double value = GetArgNumberOrPercent(state, index, native, 1, &percent);
    return int32_t(value);
}

int32_t CmdSetVideoSize(vlVmState *state) {
    CheckArgCount(state, 3, 4);
    vlVideo *v = nullptr;
    if (vlErrorCode e = FindArgVideo(state, 1, &v)) return e;
    int32_t width = SizeArg(state, 2, v->nativeWidth);
    int32_t height = SizeArg(state, 3, v->nativeHeight);
    // May change both sizes in place, so the test for sizes below 1 has to come after it.
    if (vlErrorCode e = ResolveKeepAspect(v->nativeWidth, v->nativeHeight, &width, &height)) return e;
    if (width < 1 || height < 1) return ERR_BADDIMENSIONS;
    v->width = width;
    v->height = height;
    // Leaving the argument out switches smoothing off, even if an earlier call had switched it on.
    v->smooth = GetArgIntegerOpt(state, 4, 0) != 0;
    GeometryChanged(state, v);
    return 0;
}

int32_t CmdSetVideoPosition(vlVmState *state) {
    CheckArgCount(state, 3, 3);
    vlVideo *v = nullptr;
    if (vlErrorCode e = FindArgVideo(state, 1, &v)) return e;
    // An active video is placed on the display it plays on, a stopped one on the current display.
    // Without either, the sizes passed on are 0.
    const vlDisplay *d = v->display ? v->display : gCurrentDisplay;
    const int32_t dw = d ? d->width : 0, dh = d ? d->height : 0;
    v->x = ResolveX(GetArgInteger(state, 2), v->width, dw, 0);
    v->y = ResolveY(GetArgInteger(state, 3), v->height, dh, 0);
    GeometryChanged(state, v);
    return 0;
}

int32_t CmdSetVideoVolume(vlVmState *state) {
    CheckArgCount(state, 2, 2);
    vlVideo *v = nullptr;
    if (vlErrorCode e = FindArgVideo(state, 1, &v)) return e;
    int32_t percent = 0;
    const double value = GetArgNumberOrPercent(state, 2, 64, 1, &percent);
    // A percentage refers to 64, so 50% gives 32; values outside 0 to 64 are clamped.
    v->volume = value < 0 ? 0 : value > 64 ? 64 : int32_t(value);
    // For a stopped video the level is just stored, and PlayVideo hands it over at the start.
    if (Active(v)) SetVideoVolumeLevel(&v->handle, v->volume);
    return 0;
}

int32_t CmdGetVideoFrame(vlVmState *state) {
    CheckArgCount(state, 3, 5);
    int32_t isNil = 0;
    const int32_t brushId = GetArgNumberOrNil(state, 1, &isNil);
    const int32_t position = GetArgInteger(state, 2);
    vlVideo *v = nullptr;
    if (vlErrorCode e = FindArgVideo(state, 3, &v)) return e;
    const int32_t mode = GetArgIntegerOpt(state, 4, 0);
    const int32_t skip = GetArgIntegerOpt(state, 5, 15);
    if (v->state.load() != VIDEO_STOPPED) return ERR_FGRABVIDSTATE;
    // Mode 0 takes a frame number counted from 1, mode 1 a position within the duration, counted
    // from 0. Only the second needs a source that can seek.
    if (mode == 0) {
        if (position < 1) return ERR_VIDEOFRAME;
    } else if (mode == 1) {
        if (!v->canSeek) return ERR_SEEKFORMAT;
        if (position < 0 || position >= v->duration) return ERR_SEEKRANGE;
    } else {
        return ERR_WRONGUSAGE;
    }
    // Frames can be taken from videos with a player alone; other handles have none.
    if (v->handle.player == nullptr) return ERR_VIDEOFRAME;
    vlObjectRef ref{brushId, nullptr};
    // The old brush goes only after the argument checks, so a wrong call leaves it alone. A
    // failure from here on leaves the id without a brush.
    if (!isNil) FreeBrushById(state, &ref, 0);
    uint32_t *pixels = nullptr;
    int32_t width = 0, height = 0;
    // Frame numbers become zero-based here: frame 1 is passed as 0. A negative skip counts as 0.
    vlErrorCode e = GrabVideoFrame(&v->handle, mode == 0 ? position - 1 : position, mode, skip < 0 ? 0 : skip,
                                   &pixels, &width, &height);
    if (e != 0) return e;
    vlBitMap *bitmap = nullptr;
    if (BitMapFromARGB(pixels, -1, width, height, width, nullptr, &bitmap, nullptr) != 0) return ERR_MEM;
    int32_t automatic = 0;
    if (isNil) {
        // The local variable merely makes the handle non-null. AddBrush gets ref by address, and
        // the handle found in it afterwards is what the script receives.
        ref = vlObjectRef{0, &automatic};  // a handle asks for an automatic id
    }
    vlBrush *brush = nullptr;
    e = AddBrush(&ref, BRUSHKIND_BITMAP, width, height, width, 0, nullptr, bitmap, MASKCOLOR_NONE, nullptr, nullptr,
                 &brush);
    if (e != 0) {
        // The bitmap is still ours when AddBrush fails; on success it stays with the brush.
        FreeBitMap(bitmap);
        return e;
    }
    if (!isNil) return 0;
    VmPushLightUserdata(state, ref.handle);
    return 1;
}

int32_t CmdIsVideoPlaying(vlVmState *state) {
    CheckArgCount(state, 1, 1);
    vlVideo *v = nullptr;
    if (vlErrorCode e = FindArgVideo(state, 1, &v)) return e;
    VmPushNumber(state, v->state.load() == VIDEO_PLAYING ? 1 : 0);
    return 1;
}

int32_t CmdForceVideoDriver(vlVmState *state) {
    CheckArgCount(state, 1, 1);
    // Videos already open keep the driver recorded in their handle.
    gVideoDriverPreference = GetArgInteger(state, 1);
    return 0;
}

int32_t CmdDumpVideo(vlVmState *state) {
    CheckArgCount(state, 1, 5);
    vlVideo *v = nullptr;
    if (vlErrorCode e = FindArgVideo(state, 1, &v)) return e;
    static const char *const kExtensions[] = {"bmp", "png", "jpg", "gif", "iff"};
    const int32_t format = GetArgIntegerOpt(state, 5, 0);
    // The range test also protects the index into kExtensions below; the table and the limit of 4
    // have to change together.
    if (v->state.load() != VIDEO_STOPPED || format < 0 || format > 4) return ERR_WRONGUSAGE;
    vlDisplay *d = gCurrentDisplay;
    const int32_t dw = d ? d->width : 0, dh = d ? d->height : 0;
    const int32_t x = ResolveX(GetArgIntegerOpt(state, 2, 0), v->width, dw, 0);
    const int32_t y = ResolveY(GetArgIntegerOpt(state, 3, 0), v->height, dh, 0);
    const char *base = nullptr;
    // Without a name, base stays null and is passed on like that.
    if (VmGetTop(state) >= 4 && VmType(state, 4) != VM_TNIL) base = GetArgFileName(state, 4, 0, nullptr);
    if (v->handle.player == nullptr) return ERR_VIDEOFRAME;
    // A display without a window is passed as null, although its size was used for the position
    // above.
    return DumpVideoFrames(state, &v->handle, d && d->window ? d : nullptr, x, y, base, format, kExtensions[format]);
}

// The commands in the order of the library's command table.
const vlVmCommand kVideoCommands[] = {
    {"OpenVideo", CmdOpenVideo},
    {"CloseVideo", CmdCloseVideo},
    {"PlayVideo", CmdPlayVideo},
    {"StopVideo", CmdStopVideo},
    {"PauseVideo", CmdPauseVideo},
    {"ResumeVideo", CmdResumeVideo},
    {"SeekVideo", CmdSeekVideo},
    {"IsVideo", CmdIsVideo},
    {"SetVideoSize", CmdSetVideoSize},
    {"SetVideoPosition", CmdSetVideoPosition},
    {"SetVideoVolume", CmdSetVideoVolume},
    {"GetVideoFrame", CmdGetVideoFrame},
    {"IsVideoPlaying", CmdIsVideoPlaying},
    {"ForceVideoDriver", CmdForceVideoDriver},
    {"DumpVideo", CmdDumpVideo},
    {nullptr, nullptr},
};
// Counts the closing null row too, so the table of entries has one row more than there are
// commands.
constexpr int32_t kVideoCommandCount = sizeof kVideoCommands / sizeof kVideoCommands[0];
vlCommandEntry gVideoLibraryRows[kVideoCommandCount];

// ---- The display library's hooks ----------------------------------------------

int32_t VideoOnDisplay(vlDisplay *display, void **video) {
    // Reports the first active video in list order; video may be null if the caller just wants the
    // yes or no.
    for (vlObjectHeader *h = gVideoList; h; h = h->next) {
        vlVideo *v = NextVideo(h);
        if (Active(v) && v->display == display) {
            if (video) *video = v;
            return 1;
        }
    }
    return 0;
}

void StopVideosOfDisplay(vlVmState *state, vlDisplay *display) {
    // StopVideo leaves the record in the list, so going on to h->next afterwards is valid.
    for (vlObjectHeader *h = gVideoList; h; h = h->next) {
        vlVideo *v = NextVideo(h);
        if (Active(v) && v->display == display) StopVideo(state, v);
    }
}

void ResizeVideosOfDisplay(vlVmState *state, vlDisplay *display, int32_t flags) {
    bool redraw = false;
    for (vlObjectHeader *h = gVideoList; h; h = h->next) {
        vlVideo *v = NextVideo(h);
        if (!Active(v) || v->display != display) continue;
        ComputeShown(v, display);
        SetVideoGeometry(&v->handle, display, v->shownX, v->shownY, v->shownWidth, v->shownHeight,
                         SmoothFor(v, display));
        // The redraw is put off until every video has its new rectangle, so that several videos
        // cost one redraw, and none is done if no video here is drawn by the program.
        redraw = redraw || v->drawnByProgram;
    }
    if (redraw) Redraw(state, display, flags | 2);
}

void PresentVideosOfDisplay(vlVmState *, vlDisplay *display) {
    for (vlObjectHeader *h = gVideoList; h; h = h->next) {
        vlVideo *v = NextVideo(h);
        if (Active(v) && v->display == display) RepresentVideoFrame(&v->handle);
    }
}

int32_t VideoRectsOfDisplay(const vlDisplay *display, vlVideoRect *out, int32_t capacity) {
    int32_t n = 0;
    // Stops at capacity; further videos are left out without notice, and the return value is the
    // number of entries written.
    for (vlObjectHeader *h = gVideoList; h && n < capacity; h = h->next) {
        vlVideo *v = NextVideo(h);
        if (!Active(v) || v->display != display) continue;
        // Shown positions do not include the letterbox borders, so they are added here: shownX 10
        // with a left border of 40 gives 50.
        out[n++] = vlVideoRect{v->shownX + display->letterboxLeft, v->shownY + display->letterboxTop, v->shownWidth,
                               v->shownHeight};
    }
    return n;
}

// GetAttribute of a video: a number in *value, or the format's name in *text.
int32_t VideoAttribute(vlVmState *, const vlObjectRef *ref, int32_t attribute, int32_t *value, const char **text) {
    vlVideo *v = nullptr;
    if (vlErrorCode e = FindVideo(ref, &v)) return e;
    *text = nullptr;
    // Width and height are those of the source, not the ones from SetVideoSize. Of the attributes
    // here, the format alone answers through *text and leaves *value untouched.
    switch (attribute) {
    case ATTRWIDTH: *value = v->nativeWidth; return 0;
    case ATTRHEIGHT: *value = v->nativeHeight; return 0;
    case ATTRNUMFRAMES: *value = GetVideoNumFrames(&v->handle); return 0;
    case ATTRDURATION: *value = v->duration; return 0;
    case ATTRPOSITION: *value = GetVideoPosition(&v->handle); return 0;
    case ATTRFORMAT: *text = GetVideoFormatName(&v->handle); return 0;
    case ATTRCANSEEK: *value = v->canSeek; return 0;
    case ATTRDRIVER: *value = v->handle.driver; return 0;
    default: return ERR_UNKNOWNATTR;
    }
}

}  // namespace

vlErrorCode FindVideo(const vlObjectRef *ref, vlVideo **out) {
    vlObjectHeader *object = nullptr;
    // *out is written on failure too, so callers have to look at the error before using it.
    const vlErrorCode e = FindObjectOrError(OBJ_VIDEO, ref, ERR_FINDVIDEO, &object);
    *out = reinterpret_cast<vlVideo *>(object);
    return e;
}

int32_t IsPointInVideo(vlDisplay *display, int32_t x, int32_t y) {
    for (vlObjectHeader *h = gVideoList; h; h = h->next) {
        const vlVideo *v = NextVideo(h);
        // The right and bottom edges lie outside: a video at x 10 with width 100 covers 10 to 109.
        // The point is compared without letterbox borders, so it has to be given relative to the
        // picture area.
        if (Active(v) && v->display == display && x >= v->shownX && y >= v->shownY &&
            x < v->shownX + v->shownWidth && y < v->shownY + v->shownHeight)
            return 1;
    }
    return 0;
}

void SetVideoStateByPlayer(vlVideoPlayer *player, int32_t state) {
    if (gVideoListMutex == nullptr) return;
    LockMutex(gVideoListMutex);
    for (vlObjectHeader *h = gVideoList; h; h = h->next) {
        vlVideo *v = NextVideo(h);
        if (v->handle.player != player) continue;
        // Only an active video changes (a stop of the main thread wins).
        int32_t current = v->state.load();
        // A failed exchange reloads current, so the loop tries again with the fresh value and ends
        // as soon as the video is stopped. The weak form may also fail without a change, which the
        // loop absorbs.
        while (current != VIDEO_STOPPED && !v->state.compare_exchange_weak(current, state)) {
        }
    }
    UnlockMutex(gVideoListMutex);
}

int32_t RegisterVideoLibrary(vlVmState *state) {
    // Made before the commands and hooks are in place, since they may lock it; a repeated
    // registration keeps the existing mutex.
    if (gVideoListMutex == nullptr) gVideoListMutex = NewMutex();
    if (gVideoListMutex == nullptr) return ERR_SEMAPHORE;
    vlErrorCode e = RegisterLibraryCommands(state, "video", kVideoCommands, gVideoLibraryRows);
    if (e != 0) return e;
    // The hooks are set only after the commands were registered without error, so a failure there
    // leaves them as they were.
    gVideoPlayerHooks.SetVideoStateByPlayer = SetVideoStateByPlayer;
    gDisplayHooks.IsVideoOnDisplay = VideoOnDisplay;
    gDisplayHooks.StopDisplayVideos = StopVideosOfDisplay;
    gDisplayHooks.ResizeDisplayVideos = ResizeVideosOfDisplay;
    gDisplayHooks.PresentDisplayVideoFrames = PresentVideosOfDisplay;
    gDisplayHooks.DisplayVideoRects = VideoRectsOfDisplay;
    gDisplayHooks.GetVideoAttribute = VideoAttribute;
    return RegisterObjectList(&gVideoList);
}

void StopAllVideos(vlVmState *state) {
    // The records stay in the list with their handles open and can be played again.
    for (vlObjectHeader *h = gVideoList; h; h = h->next) StopVideo(state, NextVideo(h));
}

void FreeAllVideos(vlVmState *state) {
    StopAllVideos(state);
    // UnlinkVideo moves the head on, which is what ends the loop.
    while (gVideoList) {
        vlVideo *v = NextVideo(gVideoList);
        UnlinkVideo(v);
        ReleaseVideo(state, &v->header);
    }
    // The mutex goes last because UnlinkVideo locks it for each record. Clearing the pointer turns
    // later reports from SetVideoStateByPlayer into no-ops.
    FreeMutex(gVideoListMutex);
    gVideoListMutex = nullptr;
}
