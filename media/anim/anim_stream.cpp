/*
 * Writes animations to files through one writer record shared by the whole-anim command and the
 * streams that a script feeds frame by frame. OpenAnimWriter fills the record for the chosen
 * format, WriteAnimWriterFrame quantises a frame first when paletteFrames is set, and
 * CloseAnimWriter ends the file and gives its error. Open streams sit in gAnimStreamlist order
 * until FinishStream unlinks, closes and frees them. The commands own the index buffer and any
 * temporary frame they allocate, and release them on failure too.
 */
#include "media/anim/anim_stream.h"

#include "base/path_strings.h"
#include "imaging/bitmap.h"
#include "imaging/blit.h"
#include "imaging/clip.h"
#include "imaging/ops/quantize.h"
#include "imaging/plane_blits.h"
#include "imaging/plane_ops.h"
#include "imaging/positions.h"
#include "libs/library_objects.h"
#include "media/anim/anim_links.h"
#include "media/anim/anim_plugins.h"
#include "media/anim/anim_record.h"
#include "media/anim/anim_video_seams.h"
#include "media/formats/gif_writer.h"
#include "platform/linux/memory.h"
#include "runtime/core/arg_accessors.h"
#include "runtime/core/errors.h"
#include "runtime/core/object_data.h"
#include "runtime/vm/vm_aux.h"

vlObjectHeader *gAnimStreamList = nullptr;

namespace {

// The cast holds because header is the first member of vlAnimStream, so the list must contain
// nothing but streams.
vlAnimStream *FirstStream() { return reinterpret_cast<vlAnimStream *>(gAnimStreamList); }

// Both id and handle must match. A lookup by number carries a null handle and so cannot hit a
// stream whose handle is set, even if the ids are equal.
vlErrorCode FindStream(const vlObjectRef *ref, vlAnimStream **out) {
    *out = nullptr;
    for (vlAnimStream *s = FirstStream(); s != nullptr;
         s = reinterpret_cast<vlAnimStream *>(s->header.next))
        if (s->header.id == ref->id && s->header.handle == ref->handle) {
            *out = s;
            return 0;
        }
    // Only a reference without a handle has a number worth reporting, so the id is stored for the
    // message in that case alone.
    if (ref->handle != nullptr) return ERR_FINDARRAY;
    SetErrorArgNumber(ref->id);
    return ERR_FINDANIMSTREAM;
}

// Unlinks the stream, closes its writer and frees it: the close's result.
vlErrorCode FinishStream(vlVmState *state, vlAnimStream *s) {
    // The header is needed for unlinking and for its object data, so the memory goes last. The
    // stream is gone even when the close fails, and the saved error is all that remains of it.
    UnlinkObject(&gAnimStreamList, &s->header);
    const vlErrorCode error = CloseAnimWriter(&s->out);
    FreeObjectDataList(state, &s->header.objectData);
    FreeMemory(s);
    return error;
}

// The frame options of WriteAnimFrame and SaveAnim from the table at `table`.
void ReadFrameOptions(vlVmState *state, int32_t table, vlAnimFrameOptions *o) {
    // The delay is not read here, since SaveAnim takes it from the anim for each frame and
    // WriteAnimFrame reads it from its own table.
    GetTableFieldNumber(state, table, "dither", &o->dither, nullptr);
    GetTableFieldNumber(state, table, "colors", &o->colours, nullptr);
    GetTableFieldNumber(state, table, "transparency", &o->transparent, nullptr);
    GetTableFieldNumber(state, table, "optimize", &o->optimise, nullptr);
}

// A missing argument gives false and leaves the caller's defaults in place. One that is present
// goes through CheckArgTable before any field is read.
bool HasTable(vlVmState *state, int32_t index) {
    if (VmGetTop(state) < index) return false;
    CheckArgTable(state, index);
    return true;
}

}  // namespace

vlErrorCode OpenAnimWriter(const char *fileName, int32_t width, int32_t height, int32_t format,
                           int32_t quality, int32_t fps, int32_t useAlpha, vlAnimWriter *out) {
    *out = vlAnimWriter{width, height, format, 0, useAlpha, nullptr, nullptr, 0};
    // The record was reset just above, so an early return leaves null writer and plug-in pointers.
    // Callers do not close a writer whose opening failed.
    switch (format) {
    case ANMFMT_GIF: {
        // The format's sides are 16-bit fields.
        if (width > 0xFFFF || height > 0xFFFF) return ERR_WRONGUSAGE;
        vlGifWriter *gif = nullptr;
        const vlErrorCode error = BeginGifFile(fileName, width, height, &gif);
        out->writer = gif;
        // GIF pictures store palette indices, so every frame has to be quantised before it is
        // written.
        out->paletteFrames = 1;
        return error;
    }
    case ANMFMT_MJPEG: {
        vlAviWriter *avi = nullptr;
        const vlErrorCode error = OpenAviWriter(fileName, fps, width, height, quality, 0,
                                                GetFilePart(fileName), &avi);
        out->writer = avi;
        return error;
    }
    default:
        // Any number other than 0 and 1 is looked for among the plug-ins, which also decide
        // through the output pointers whether frames are quantised.
        return BeginPluginAnimStream(format, fileName, width, height, quality, fps, useAlpha,
                                     &out->writer, &out->plugin, &out->paletteFrames,
                                     &out->formatIndex);
    }
}

vlErrorCode WriteAnimWriterFrame(vlAnimWriter *w, vlBitMap *bitmap, vlMask *mask,
                                 vlAlphaChannel *alpha, const vlAnimFrameOptions &o,
                                 uint8_t *indices) {
    uint32_t palette[256] = {};
    // A copy, because QuantizeImage takes the count by address and the value after the call is
    // what the writers receive.
    int32_t colours = o.colours;
    if (w->paletteFrames) {
        vlBitMapLock lock;
        if (!LockBitMap(bitmap, &lock)) return ERR_LOCKBMAP;
        const int32_t done = QuantizeImage(lock.pixels, lock.pixelFormat, 4, w->width, w->height,
                                           lock.pixelsPerRow, indices, palette, &colours,
                                           o.transparent, o.transparent == -1, o.dither);
        // Unlocked before the result is tested, so a failed quantisation also releases the bitmap.
        UnlockBitMap(&lock);
        if (!done) return ERR_MEM;
    }
    switch (w->format) {
    case ANMFMT_GIF:
        // With a transparent colour the last palette entry is passed as the transparent index: 16
        // colours give 15. Without one the index is -1.
        return WriteGifFrame(static_cast<vlGifWriter *>(w->writer), indices, w->width, w->height,
                             o.delay, palette, colours, o.transparent != -1 ? colours - 1 : -1,
                             o.optimise);
    case ANMFMT_MJPEG:
        // Only the bitmap reaches the AVI writer. Mask, alpha and delay are not passed on, and the
        // timing comes from the fps given at opening.
        return WriteAviFrame(static_cast<vlAviWriter *>(w->writer), bitmap, w->width, w->height);
    default:
        // Plug-ins get the transparent colour as RGB, not as an index. When paletteFrames is 0,
        // indices is null and the palette is all zeros.
        return WritePluginAnimFrame(w->writer, w->plugin, bitmap, mask, alpha, w->width, w->height,
                                    o.delay, palette, colours, o.transparent,
                                    w->paletteFrames ? indices : nullptr, w->useAlpha,
                                    w->formatIndex);
    }
}

// Call it once for each opened writer, also after a failed frame. The plug-in branch yields no
// error, so closing such a format returns 0.
vlErrorCode CloseAnimWriter(vlAnimWriter *w) {
    vlErrorCode error = 0;
    switch (w->format) {
    case ANMFMT_GIF: error = FinishGifFile(static_cast<vlGifWriter *>(w->writer)); break;
    case ANMFMT_MJPEG: error = CloseAviWriter(static_cast<vlAviWriter *>(w->writer)); break;
    default: FinishPluginAnimStream(w->writer, w->plugin); break;
    }
    w->writer = nullptr;
    return error;
}

// FinishStream unlinks the head each time, so reading the head again moves the loop on. Close
// errors are dropped here.
void FinishAllAnimStreams(vlVmState *state) {
    while (gAnimStreamList != nullptr) FinishStream(state, FirstStream());
}

int32_t CmdSaveAnim(vlVmState *state) {
    CheckArgCount(state, 2, 4);
    const vlObjectRef ref = GetArgObjectRef(state, 1);
    const char *file = GetArgString(state, 2, nullptr);
    const int32_t format = GetArgIntegerOpt(state, 3, ANMFMT_GIF);
    vlAnimFrameOptions o;
    int32_t quality = 90, fps = 25, useAlpha = 0;
    if (HasTable(state, 4)) {
        ReadFrameOptions(state, 4, &o);
        GetTableFieldNumber(state, 4, "quality", &quality, nullptr);
        GetTableFieldNumber(state, 4, "fps", &fps, nullptr);
        GetTableFieldNumber(state, 4, "usealpha", &useAlpha, nullptr);
    }
    // A frame carries either an alpha channel or a transparent colour. This and the colour check
    // come before the file is opened, so bad options create nothing.
    if (useAlpha && o.transparent != -1) return ERR_MASKNALPHA;
    if (o.colours < 2 || o.colours > 256) return ERR_WRONGUSAGE;
    vlAnim *a = nullptr;
    vlErrorCode error = FindAnim(state, &ref, &a, 0);
    if (error != 0) return error;
    vlAnimWriter w;
    error = OpenAnimWriter(file, a->width, a->height, format, quality, fps, useAlpha, &w);
    if (error != 0) return error;
    uint8_t *indices = nullptr;
    if (w.paletteFrames) {
        // The product is taken in 64 bits: 50000 x 50000 is 2500000000, which exceeds 0x7FFFFFFF
        // and becomes ERR_MEM instead of wrapping.
        const int64_t bytes = int64_t(a->width) * a->height;
        indices = bytes <= 0x7FFFFFFF ? static_cast<uint8_t *>(AllocMemory(int32_t(bytes), 1)) : nullptr;
        if (indices == nullptr) error = ERR_MEM;
    }
    // A failed buffer allocation is already in error and skips the loop, yet still reaches the
    // close below.
    for (int32_t i = 0; error == 0 && i < a->frameCount; i++) {
        vlBitMap *bitmap = nullptr;
        vlMask *mask = nullptr;
        vlAlphaChannel *alpha = nullptr;
        error = GetAnimFrameBitmaps(a, i, 0, 0, &bitmap, &mask, &alpha);
        if (error != 0) break;
        vlAnimFrameOptions frame = o;
        frame.delay = ReadAnimFrameDelay(a, i);
        error = WriteAnimWriterFrame(&w, bitmap, mask, alpha, frame, indices);
        // Frames of a disk-based anim were made for this call and are freed here, even after a
        // failed write. Otherwise the bitmaps belong to the anim.
        if (a->diskBased) {
            FreeBitMap(bitmap);
            FreeMask(mask);
            FreeAlphaChannel(alpha);
        }
    }
    FreeMemory(indices);
    const vlErrorCode closed = CloseAnimWriter(&w);
    // The first error wins; the close's result counts only when every frame was written.
    return error != 0 ? error : closed;
}

int32_t CmdBeginAnimStream(vlVmState *state) {
    CheckArgCount(state, 4, 6);
    int32_t isNil = 0;
    const int32_t id = GetArgNumberOrNil(state, 1, &isNil);
    size_t length = 0;
    const char *file = GetArgString(state, 2, &length);
    const int32_t width = GetArgInteger(state, 3);
    const int32_t height = GetArgInteger(state, 4);
    const int32_t format = GetArgIntegerOpt(state, 5, ANMFMT_GIF);
    int32_t quality = 90, fps = 25, useAlpha = 0;
    if (HasTable(state, 6)) {
        GetTableFieldNumber(state, 6, "quality", &quality, nullptr);
        GetTableFieldNumber(state, 6, "fps", &fps, nullptr);
        GetTableFieldNumber(state, 6, "usealpha", &useAlpha, nullptr);
    }
    // Tested before an old stream of the same id is touched, so a call with bad arguments leaves
    // that one open.
    if (length == 0 || width <= 0 || height <= 0) return ERR_WRONGUSAGE;
    // Reusing a number finishes the old stream first, so its file is complete before the new one
    // opens, even under the same name. The old close's result is ignored.
    if (!isNil) {
        vlAnimStream *old = nullptr;
        const vlObjectRef ref = {id, nullptr};
        if (FindStream(&ref, &old) == 0) FinishStream(state, old);
    }
    vlAnimWriter w;
    vlErrorCode error = OpenAnimWriter(file, width, height, format, quality, fps, useAlpha, &w);
    if (error != 0) return error;
    vlAnimStream *s = static_cast<vlAnimStream *>(
        NewLibraryObject(&gAnimStreamList, sizeof(vlAnimStream), OBJ_ANIMSTREAM, id, isNil));
    // No stream owns the writer yet, so it has to be closed here or its file would stay open.
    if (s == nullptr) {
        CloseAnimWriter(&w);
        return ERR_MEM;
    }
    // From this copy on the stream owns the writer, and FinishStream is what closes it.
    s->out = w;
    return ReturnNewObject(state, s, isNil);
}

int32_t CmdWriteAnimFrame(vlVmState *state) {
    CheckArgCount(state, 2, 3);
    const vlObjectRef streamRef = GetArgObjectRef(state, 1);
    const vlObjectRef brushRef = GetArgObjectRef(state, 2);
    vlAnimFrameOptions o;
    int32_t x = 0, y = 0;
    if (HasTable(state, 3)) {
        ReadFrameOptions(state, 3, &o);
        GetTableFieldNumber(state, 3, "delay", &o.delay, nullptr);
        GetTableFieldNumber(state, 3, "x", &x, nullptr);
        GetTableFieldNumber(state, 3, "y", &y, nullptr);
    }
    if (o.colours < 2 || o.colours > 256) return ERR_WRONGUSAGE;
    vlAnimStream *s = nullptr;
    vlErrorCode error = FindStream(&streamRef, &s);
    if (error != 0) return error;
    // This check has to wait for the lookup, because useAlpha was fixed when the stream was begun.
    if (s->out.useAlpha && o.transparent != -1) return ERR_MASKNALPHA;
    vlBitMap *bitmap = nullptr;
    vlMask *mask = nullptr;
    vlAlphaChannel *alpha = nullptr;
    int32_t bw = 0, bh = 0;
    error = GetAnimSourceBrush(state, &brushRef, &bitmap, &mask, &alpha, &bw, &bh);
    if (error != 0) return error;
    const int32_t w = s->out.width, h = s->out.height;
    x = ResolveX(x, bw, w, 0.0);
    y = ResolveY(y, bh, h, 0.0);

    // A frame of the stream's size when the brush is placed or sized apart.
    vlBitMap *frame = nullptr;
    vlMask *frameMask = nullptr;
    vlAlphaChannel *frameAlpha = nullptr;
    // A brush of exactly the stream's size at 0,0 goes to the writer directly, without a copy.
    if (x != 0 || y != 0 || bw != w || bh != h) {
        frame = AllocBitMap(w, h);
        if (frame == nullptr) return ERR_MEM;
        // The area around the brush takes the transparent colour, so it is see-through in the
        // result, or black when there is none.
        RectFillBitMap(frame, 0, 0, w, h, o.transparent != -1 ? uint32_t(o.transparent) : 0);
        if (s->out.useAlpha)
            frameAlpha = AllocAlphaChannel(w, h, 1);
        else if (mask != nullptr)
            frameMask = AllocMask(frame, w, h, 1);
        // An alpha stream needs its channel even if the brush has none, while a mask is made only
        // for a masked brush.
        if ((s->out.useAlpha && frameAlpha == nullptr) || (!s->out.useAlpha && mask != nullptr && frameMask == nullptr)) {
            FreeBitMap(frame);
            FreeMask(frameMask);
            FreeAlphaChannel(frameAlpha);
            return ERR_MEM;
        }
        int32_t sx = 0, sy = 0, tx = x, ty = y, cw = bw, ch = bh;
        ClipBltRect(nullptr, &sx, &sy, &tx, &ty, &cw, &ch, bw, bh, w, h, 0);
        // A brush wholly outside the frame copies nothing, and the bare background is still
        // written as a frame.
        if (cw > 0 && ch > 0) {
            BltBitMap(bitmap, sx, sy, frame, tx, ty, cw, ch, 0);
            if (frameAlpha != nullptr && alpha != nullptr)
                BltAlphaToAlpha(alpha, sx, sy, frameAlpha, tx, ty, cw, ch, VL_APLANE_COPY, 0);
            else if (frameMask != nullptr)
                BltMaskToMask(mask, sx, sy, frameMask, tx, ty, cw, ch, MASKVANILLACOPY);
        }
        // The brush's own planes are only borrowed, so the cleanup at the end frees just the
        // frame's.
        bitmap = frame;
        mask = frameMask;
        alpha = frameAlpha;
    }
    uint8_t *indices = nullptr;
    if (s->out.paletteFrames) {
        const int64_t bytes = int64_t(w) * h;
        indices = bytes <= 0x7FFFFFFF ? static_cast<uint8_t *>(AllocMemory(int32_t(bytes), 1)) : nullptr;
        if (indices == nullptr) error = ERR_MEM;
    }
    if (error == 0) error = WriteAnimWriterFrame(&s->out, bitmap, mask, alpha, o, indices);
    FreeMemory(indices);
    if (frame != nullptr) FreeBitMap(frame);
    FreeMask(frameMask);
    FreeAlphaChannel(frameAlpha);
    return error;
}

int32_t CmdFinishAnimStream(vlVmState *state) {
    CheckArgCount(state, 1, 1);
    const vlObjectRef ref = GetArgObjectRef(state, 1);
    vlAnimStream *s = nullptr;
    const vlErrorCode error = FindStream(&ref, &s);
    if (error != 0) return error;
    return FinishStream(state, s);
}
