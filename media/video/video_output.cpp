// A video's pictures into pixels somewhere: presenting a ring slot on the
// display, rebuilding the picture after a move or resize, seeks while
// paused, single frames for brushes and whole videos dumped to files.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "base/run_globals.h"
#include "display/display_record.h"
#include "display/graphics/image_savers.h"
#include "display/x11/x11_window.h"
#include "imaging/bitmap.h"
#include "imaging/pixel_format.h"
#include "libs/event/event_dispatch.h"
#include "media/video/video_player.h"
#include "platform/linux/file_handle.h"
#include "platform/linux/memory.h"
#include "platform/linux/mutex.h"
#include "platform/linux/thread_signal.h"
#include "platform/linux/wakeup.h"

namespace {

// The size of the display's window in the coordinates videos are shown in.
void DisplayArea(const vlDisplay *d, int32_t *width, int32_t *height) {
    // The scaled size counts only when both dimensions are positive; with a scale width of 0 the
    // display's own size is returned.
    const bool scaled = (d->autoScale || d->layerScale) && d->scaleWidth > 0 && d->scaleHeight > 0;
    *width = scaled ? d->scaleWidth : d->width;
    *height = scaled ? d->scaleHeight : d->height;
}

// Slot words (X, R, G, B bytes) into the bitmap's pixel format.
void FillBitMapRows(vlBitMap *bitmap, const uint32_t *pixels, int32_t rowLength) {
    vlBitMapLock lock{};
    if (!LockBitMap(bitmap, &lock)) return;
    const int32_t format = lock.pixelFormat >= PIXFMT_ARGB32 ? lock.pixelFormat : PIXFMT_ARGB32;
    for (int32_t row = 0; row < lock.height; row++)
        ConvertSlotPixels(pixels + int64_t(row) * rowLength, lock.pixels + int64_t(row) * lock.pixelsPerRow,
                          lock.width, format);
    UnlockBitMap(&lock);
}

// Copies a width x height picture between buffers of the given row lengths.
void CopyRows(uint32_t *to, int32_t toRow, const uint32_t *from, int32_t fromRow, int32_t width, int32_t height) {
    for (int32_t row = 0; row < height; row++)
        memcpy(to + int64_t(row) * toRow, from + int64_t(row) * fromRow, size_t(width) * 4);
}

// A native-size picture of `p->nativePixels` into a slot of the shown size.
void RebuildSlot(vlVideoPlayer *p, vlVideoSlot *slot, const uint32_t *from, int32_t fromRow, int32_t fromWidth,
                 int32_t fromHeight) {
    if (fromWidth == p->width && fromHeight == p->height) {
        CopyRows(slot->pixels, slot->rowLength, from, fromRow, fromWidth, fromHeight);
        return;
    }
    // The conversion runs on a copy of p->rebuild because the picture may be a kept one, whose
    // size differs from the native size set there. The source is given as a single plane of 4-byte
    // words: a row length of 704 words becomes a pitch of 2816 bytes.
    vlVideoConverter c = p->rebuild;
    c.nativeWidth = fromWidth;
    c.nativeHeight = fromHeight;
    void *planes[3] = {const_cast<uint32_t *>(from), nullptr, nullptr};
    const int32_t pitches[3] = {fromRow * 4, 0, 0};
    const vlDecodedPicture picture = PictureOf(planes, pitches);
    ConvertVideoFrame(&c, &picture, slot->pixels, slot->rowLength, p->width, p->height, p->smooth);
    // The conversion works with the copy's tables, so their pointers and capacities go back to the
    // player, which frees them with its record. The two sizes changed above stay in the copy.
    p->rebuild.xCapacity = c.xCapacity;
    p->rebuild.yCapacity = c.yCapacity;
    p->rebuild.colFractions = c.colFractions;
    p->rebuild.colSteps = c.colSteps;
    p->rebuild.rowFractions = c.rowFractions;
    p->rebuild.rowSteps = c.rowSteps;
}

// The decoded picture at native size into p->nativePixels.
void KeepNativePicture(vlVideoPlayer *p, const vlDecodedPicture *picture) {
    ConvertVideoFrame(&p->converter, picture, p->nativePixels, p->nativeWidth + 64, p->nativeWidth,
                      p->nativeHeight, 0);
}

}  // namespace

// Takes the display's mutex itself, so it must be called without it. Frames of other players on
// the same display stay queued in their order.
void RemovePendingVideoFrames(vlDisplay *display, const vlVideoPlayer *player) {
    if (display == nullptr || display->mutex == nullptr) return;
    LockMutex(display->mutex);
    vlPendingVideoFrame **link = &display->pendingBlits;
    while (*link) {
        vlPendingVideoFrame *frame = *link;
        // `link` is the address of the pointer that leads to the current frame, so the first entry
        // is unlinked like the others. It moves on just when the frame stays, since after a
        // removal it already leads to the next one.
        if (frame->owner == player) {
            *link = frame->next;
            if (frame->bitmap) FreeBitMap(frame->bitmap);
            FreeMemory(frame);
        } else {
            link = &frame->next;
        }
    }
    UnlockMutex(display->mutex);
}

// The callers here hold presentMutex, which keeps the slot and the geometry from changing during
// the copy. The picture is clipped to the display, copied into a bitmap of its own, and then drawn
// at once or queued for the main thread.
void PresentVideoFrame(vlVideoSlot *slot, vlVideoPlayer *player, int32_t fromRefreshThread) {
    vlDisplay *d = player->display.load();
    if (d == nullptr || slot == nullptr || slot->pixels == nullptr) return;
    // 1.
    int32_t x = player->x, y = player->y, w = player->width, h = player->height, sx = 0, sy = 0;
    // A negative position moves the start inside the picture: x = -10 with w = 320 gives sx = 10,
    // w = 310 and x = 0. On an area 300 wide, w then becomes min(310, 300 - 0) = 300.
    if (x < 0) {
        sx = -x;
        w += x;
        x = 0;
    }
    if (y < 0) {
        sy = -y;
        h += y;
        y = 0;
    }
    int32_t areaWidth = 0, areaHeight = 0;
    DisplayArea(d, &areaWidth, &areaHeight);
    w = std::min(w, areaWidth - x);
    h = std::min(h, areaHeight - y);
    // 2.
    if (w <= 0 || h <= 0) return;
    // The bitmap is as large as the visible part and, being a copy, doesn't depend on the slot,
    // which can be overwritten before the main thread draws.
    vlBitMap *bitmap = AllocBitMap(w, h);
    if (bitmap == nullptr) return;
    FillBitMapRows(bitmap, slot->pixels + int64_t(sy) * slot->rowLength + sx, slot->rowLength);
    if (!fromRefreshThread) {
        // 4.
        PutBitMapToWindow(bitmap, 0, 0, d, x, y, w, h, 0, 0, 0x20);
        FreeBitMap(bitmap);
        return;
    }
    // 3.
    auto *frame = static_cast<vlPendingVideoFrame *>(AllocMemory(sizeof(vlPendingVideoFrame), 1));
    if (frame == nullptr || d->mutex == nullptr) {
        FreeMemory(frame);
        FreeBitMap(bitmap);
        return;
    }
    *frame = vlPendingVideoFrame{nullptr, player, bitmap, x, y, w, h};
    // A newer frame replaces the player's queued one, so a slow main thread doesn't collect a
    // backlog. The call comes before the lock below because it takes the same mutex.
    RemovePendingVideoFrames(d, player);
    LockMutex(d->mutex);
    vlPendingVideoFrame **link = &d->pendingBlits;
    while (*link) link = &(*link)->next;
    *link = frame;
    UnlockMutex(d->mutex);
    WakeMainThread();
}

// Copies the picture on screen into keptPixels, from which a resize redraws it when there is no
// valid native picture. It takes slotMutex before presentMutex, as SeekStoppedPicture and
// SetVideoGeometry do, and callers must hold neither.
void KeepShownFrame(vlVideoPlayer *p) {
    LockMutex(p->slotMutex);
    LockMutex(p->presentMutex);
    const int32_t index = p->shownSlot;
    if (index >= 0 && p->slots[index].pixels) {
        const vlVideoSlot &slot = p->slots[index];
        if (p->keptPixels == nullptr || p->keptWidth != p->width || p->keptHeight != p->height) {
            FreeMemory(p->keptPixels);
            p->keptPixels = AllocPictureWords(p->width, p->height);
        }
        if (p->keptPixels) {
            p->keptWidth = p->width;
            p->keptHeight = p->height;
            p->keptRowLength = p->width + 64;
            CopyRows(p->keptPixels, p->keptRowLength, slot.pixels, slot.rowLength, p->width, p->height);
        }
    }
    UnlockMutex(p->presentMutex);
    UnlockMutex(p->slotMutex);
}

// slotMutex is held for the whole exchange of the picture. sourceMutex is released before
// DecodeNextPicture, which locks it itself.
void SeekStoppedPicture(vlVideoPlayer *p, int64_t target, int32_t position) {
    LockMutex(p->slotMutex);
    LockMutex(p->sourceMutex);
    p->source.ops.SeekVideo(p->source.source.handle, target, p->seekMode, 0);
    p->source.ops.FlushVideo(p->source.source.handle);
    p->source.ops.FlushAudio(p->source.source.handle);
    UnlockMutex(p->sourceMutex);
    if (p->paused.load()) {
        // The queued packets are of the old position: playback resumes
        // after the frame shown here, its clocks restarted.
        p->endOfFile.store(0);
        if (!p->noSound) ResetPacketList(p, &p->sounds, true);
        ResetPacketList(p, &p->pictures, true);
    }
    vlDecodedPicture picture{};
    void *packet = nullptr;
    double time = position / 1000.0;
    if (DecodeNextPicture(p, &picture, &time, &packet) == 0) {
        // The native picture is copied before the packet is freed, because the decoded planes may
        // depend on it. With pausedValid set, a later resize of a paused video scales from this
        // copy.
        KeepNativePicture(p, &picture);
        p->source.ops.FreePacket(packet);
        p->pausedValid = 1;
        LockMutex(p->presentMutex);
        if (p->shownSlot < 0) p->shownSlot = 0;
        vlVideoSlot *slot = &p->slots[p->shownSlot];
        // After a resize that ran out of memory the slots are gone and
        // nothing is shown until the next resize.
        if (slot->pixels) {
            RebuildSlot(p, slot, p->nativePixels, p->nativeWidth + 64, p->nativeWidth, p->nativeHeight);
            PresentVideoFrame(slot, p, 0);
        }
        UnlockMutex(p->presentMutex);
        p->screenMediaTime.store(time);
    }
    // The reported position is the one asked for, not the decoded frame's time: after a seek to
    // 2500 a paused video reports 2500 even when its frame lies at 2480.
    p->pausedPosition = position;
    p->pausedPositionKept = 1;
    if (p->finished.load()) p->finalPosition.store(position);
    UnlockMutex(p->slotMutex);
    // KeepShownFrame locks slotMutex itself, so it has to wait for the unlock above.
    if (p->finished.load()) KeepShownFrame(p);
}

// A change of position alone stores x and y; a change of size discards the ring's contents and
// allocates all slots anew. The locks are taken in the order slotMutex, presentMutex, ringMutex.
void SetVideoGeometry(vlVideoHandle *handle, vlDisplay *display, int32_t x, int32_t y, int32_t width,
                      int32_t height, int32_t smooth) {
    vlVideoPlayer *p = handle->player;
    if (p == nullptr || p->display.load() == nullptr) return;
    (void)display;
    width = std::max(width, 1);
    height = std::max(height, 1);
    // 1.
    if (width == p->width && height == p->height) {
        LockMutex(p->presentMutex);
        p->x = x;
        p->y = y;
        UnlockMutex(p->presentMutex);
        return;
    }
    // A standing picture has no following frame to replace it, so it is saved before the slots go
    // and redrawn in step 4. An existing copy isn't replaced, so repeated resizes scale from that
    // copy instead of from results already scaled.
    const bool playing = !p->paused.load() && !p->finished.load();
    // 2. The video thread writes no slot meanwhile and the refresh thread
    // presents none; the ring starts empty at the new size.
    if (!playing && p->keptPixels == nullptr) KeepShownFrame(p);
    LockMutex(p->slotMutex);
    LockMutex(p->presentMutex);
    LockMutex(p->ringMutex);
    // The frames in the ring have the old size, so they are dropped, and the signal wakes a thread
    // waiting on the ring.
    p->ready = p->readPos = p->writePos = 0;
    SetSignal(p->ringSignal);
    UnlockMutex(p->ringMutex);
    // 3.
    p->x = x;
    p->y = y;
    p->width = width;
    p->height = height;
    p->smooth = smooth;
    bool allocated = true;
    for (vlVideoSlot &slot : p->slots) {
        FreeMemory(slot.pixels);
        slot.pixels = AllocPictureWords(width, height);
        slot.rowLength = width + 64;
        allocated = allocated && slot.pixels != nullptr;
    }
    // 4.
    if (allocated && !playing) {
        // The native picture of a seek while paused is preferred as the source; otherwise the kept
        // picture is scaled, for example from 320 x 240 to 640 x 480.
        if (p->shownSlot < 0) p->shownSlot = 0;
        vlVideoSlot *slot = &p->slots[p->shownSlot];
        if (p->paused.load() && p->pausedValid)
            RebuildSlot(p, slot, p->nativePixels, p->nativeWidth + 64, p->nativeWidth, p->nativeHeight);
        else if (p->keptPixels)
            RebuildSlot(p, slot, p->keptPixels, p->keptRowLength, p->keptWidth, p->keptHeight);
    } else if (!allocated) {
        // No memory: nothing is shown until the next resize.
        for (vlVideoSlot &slot : p->slots) {
            FreeMemory(slot.pixels);
            slot.pixels = nullptr;
        }
        // With -1, KeepShownFrame and RepresentVideoFrame leave the slots alone, whose pixels are
        // now null.
        p->shownSlot = -1;
    }
    UnlockMutex(p->presentMutex);
    UnlockMutex(p->slotMutex);
    // 5.
    RemovePendingVideoFrames(p->display.load(), p);
}

void RepresentVideoFrame(vlVideoHandle *handle) {
    vlVideoPlayer *p = handle->player;
    if (p == nullptr || p->display.load() == nullptr) return;
    if (!p->paused.load() && !p->finished.load()) return;  // the next frame comes soon
    LockMutex(p->presentMutex);
    if (p->shownSlot >= 0) PresentVideoFrame(&p->slots[p->shownSlot], p, 0);
    UnlockMutex(p->presentMutex);
}

// Hands out the player's own buffer, not a copy: a later grab overwrites it, and it is freed with
// the player. The video must be stopped, since a grab moves the source that the playback threads
// read.
vlErrorCode GrabVideoFrame(vlVideoHandle *handle, int32_t position, int32_t mode, int32_t skip, uint32_t **pixels,
                           int32_t *width, int32_t *height) {
    vlVideoPlayer *p = handle->player;
    if (p == nullptr || p->display.load() != nullptr) return ERR_FGRABVIDSTATE;
    // 1.
    if (p->playMoved || (mode == 0 && position < p->grabCounter - 1)) {
        // grabCounter is the index of the next picture to decode. After a grab of frame 4 it is 5:
        // asking for 4 again returns the buffer as it is, 7 decodes 5, 6 and 7, and 2 (below 5 -
        // 1) has to start over. Playback moves the source without changing the counter, hence the
        // test of playMoved.
        RewindVideoSource(p);
        p->grabCounter = 0;
        p->playMoved = 0;
    }
    // 2.
    if (p->grabBuffer == nullptr) {
        p->grabBuffer = AllocPictureWords(p->nativeWidth, p->nativeHeight);
        if (p->grabBuffer == nullptr) return ERR_MEM;
    }
    *pixels = p->grabBuffer;
    *width = p->nativeWidth;
    *height = p->nativeHeight;
    int32_t wanted = position;
    if (mode == 0) {
        // 3.
        if (position == p->grabCounter - 1) return 0;
    } else {
        // 4.
        RewindVideoSource(p);
        // A stopped video has no frame on screen, so the target is counted from the start, where
        // the rewind has put the source. In a seek mode other than 0, 2000 ms at a seek rate of 25
        // gives 50.
        const int64_t target = VideoSeekTarget(p, position);
        LockMutex(p->sourceMutex);
        const int32_t r = p->source.ops.SeekVideo(p->source.source.handle, target, p->seekMode, 0);
        UnlockMutex(p->sourceMutex);
        p->grabCounter = 0;
        p->grabMoved = 1;
        if (r != 0) return ERR_SEEKRANGE;
        // The counter now runs from the seek point: with a target other than 0 and skip = 3, the
        // fourth picture decoded is returned.
        wanted = target != 0 ? skip : 1;
    }
    // 5.
    for (;;) {
        vlDecodedPicture picture{};
        void *packet = nullptr;
        const vlErrorCode e = DecodeNextPicture(p, &picture, nullptr, &packet);
        // Set before the error test, because packets have been read even when no picture came out,
        // and the next playback must rewind.
        p->grabMoved = 1;
        if (e != 0) return e;
        const int32_t index = p->grabCounter++;
        if (index == wanted) {
            KeepNativePicture(p, &picture);
            p->source.ops.FreePacket(packet);
            for (int32_t row = 0; row < p->nativeHeight; row++)
                ConvertSlotPixels(p->nativePixels + int64_t(row) * (p->nativeWidth + 64),
                                  p->grabBuffer + int64_t(row) * p->nativeWidth, p->nativeWidth, PIXFMT_ARGB32);
            if (mode != 0) p->grabCounter = -1;  // a grab by time names no frame index
            return 0;
        }
        p->source.ops.FreePacket(packet);
    }
}

namespace {

// A frame's file name from the base name ("<base><n>.<extension>"), or
// without an extension the WAVE file's ("<base>.wav"): false (the base
// name as the error argument) when it does not fit.
bool FitName(char *out, size_t size, const char *base, int32_t number, const char *extension) {
    // snprintf returns the length the full name needs, so a value of `size` or more means it was
    // cut. Base "shot", number 12 and extension "png" give "shot12.png".
    const int n = extension ? snprintf(out, size, "%s%d.%s", base, number, extension) : snprintf(out, size, "%s.wav", base);
    if (n >= 0 && size_t(n) < size) return true;
    SetErrorArgString(base);
    return false;
}

// Writes the low byte first whatever the machine's byte order: 44100 (0xAC44) goes out as 44 AC 00
// 00.
bool PutLe32(vlFileHandle *f, uint32_t v) {
    const uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
    return WriteFileData(f, b, 4) == 4;
}
bool PutLe16(vlFileHandle *f, uint32_t v) {
    const uint8_t b[2] = {uint8_t(v), uint8_t(v >> 8)};
    return WriteFileData(f, b, 2) == 2;
}

// Writes 44 bytes with the two size fields, at offsets 4 and 40, still 0; FinishWave fills them
// in. More than two channels are declared as two. Stereo at 44100 gives 4 bytes per frame and
// 176400 bytes per second.
bool WriteWaveHeader(vlFileHandle *f, int32_t channels, int32_t rate) {
    const int32_t frameBytes = channels >= 2 ? 4 : 2;
    return WriteFileData(f, "RIFF", 4) == 4 && PutLe32(f, 0) && WriteFileData(f, "WAVEfmt ", 8) == 8 &&
           PutLe32(f, 16) && PutLe16(f, 1) && PutLe16(f, channels >= 2 ? 2 : 1) && PutLe32(f, rate) &&
           PutLe32(f, uint32_t(rate) * frameBytes) && PutLe16(f, frameBytes) && PutLe16(f, 16) &&
           WriteFileData(f, "data", 4) == 4 && PutLe32(f, 0);
}

// Pads the data to a multiple of 4 and fills in the two sizes.
bool FinishWave(vlFileHandle *f, int64_t dataBytes) {
    bool ok = true;
    // 10 data bytes get 2 zero bytes. The size at offset 4 is then 12 + 36 = 48, while the data
    // size stays 10, the count without the padding.
    for (int64_t padded = dataBytes; padded % 4 != 0; padded++) ok = ok && PutFileChar(f, 0) != -1;
    const int64_t padded = (dataBytes + 3) / 4 * 4;
    ok = ok && SeekFile(f, 4, 1) >= 0 && PutLe32(f, uint32_t(padded + 36));
    ok = ok && SeekFile(f, 40, 1) >= 0 && PutLe32(f, uint32_t(dataBytes));
    return ok;
}

}  // namespace

// Decodes the stopped video from its start, drawing the pictures when a display is given and
// saving them when there is a base name, with the sound in one WAVE file beside them. Packets are
// read without sourceMutex, as no playback thread shares the source now.
vlErrorCode DumpVideoFrames(vlVmState *state, vlVideoHandle *handle, vlDisplay *display, int32_t x, int32_t y,
                            const char *baseName, int32_t format, const char *extension) {
    vlVideoPlayer *p = handle->player;
    if (p == nullptr || p->display.load() != nullptr) return ERR_FGRABVIDSTATE;
    // 1.
    const int32_t w = p->nativeWidth, h = p->nativeHeight;
    vlBitMap *bitmap = AllocBitMap(w, h);
    if (bitmap == nullptr) return ERR_MEM;
    // The clipping is that of PresentVideoFrame, but the bitmap keeps its full size because it is
    // also saved whole; just the drawing uses the cut rectangle.
    int32_t sx = 0, sy = 0, dx = x, dy = y, vw = w, vh = h;
    if (display) {
        int32_t areaWidth = 0, areaHeight = 0;
        DisplayArea(display, &areaWidth, &areaHeight);
        if (dx < 0) sx = -dx, vw += dx, dx = 0;
        if (dy < 0) sy = -dy, vh += dy, dy = 0;
        vw = std::min(vw, areaWidth - dx);
        vh = std::min(vh, areaHeight - dy);
    }
    RewindVideoSource(p);
    // The dump moves the source, so the next grab has to rewind before it counts.
    p->playMoved = 1;
    // 2.
    vlFileHandle *wave = nullptr;
    uint8_t *sound = nullptr;
    char waveName[1100] = "";
    if (baseName && !p->noSound) {
        if (!FitName(waveName, sizeof waveName, baseName, 0, nullptr)) {
            FreeBitMap(bitmap);
            return ERR_WRITEFILE;
        }
        const char *name = waveName;
        wave = OpenFileHandle(name, FILEMODE_WRITE);
        sound = static_cast<uint8_t *>(AllocMemory(VIDEO_SOUND_BUFFER, 0));
        if (wave == nullptr || sound == nullptr || !WriteWaveHeader(wave, p->channels, p->rate)) {
            if (wave) CloseFileHandle(wave);
            FreeMemory(sound);
            FreeBitMap(bitmap);
            SetErrorArgString(name);
            // Out of memory, or the file could not be opened or written.
            return wave && sound == nullptr ? ERR_MEM : ERR_WRITEFILE;
        }
    }
    // 3.
    void *source = p->source.source.handle;
    int64_t soundBytes = 0;
    int32_t counter = 0;
    vlErrorCode result = 0;
    for (;;) {
        vlVideoPacket packet{};
        const int32_t r = p->source.ops.NextPacket(source, &packet);
        if (r == VIDEOPACKET_END) break;
        if (r < 0 || packet.packet == nullptr) continue;
        if (packet.audio) {
            if (wave) {
                // One packet can give more sound than the buffer holds, so it is decoded again
                // until the decoder reports it consumed or produces nothing. The bound ends the
                // loop for a decoder that does neither.
                for (int32_t rounds = 0; rounds < 4096; rounds++) {
                    vlAudioFrame frame{reinterpret_cast<int16_t *>(sound), VIDEO_SOUND_BUFFER, 0, 0};
                    p->source.ops.DecodeAudioFrame(source, packet.packet, &frame);
                    const int32_t produced = std::min(std::max(frame.produced, 0), VIDEO_SOUND_BUFFER);
                    if (produced > 0 && WriteFileData(wave, sound, uint32_t(produced)) != uint32_t(produced)) {
                        SetErrorArgString(waveName);
                        result = ERR_WRITEFILE;
                        // This leaves just the decoding loop; the packet is still freed below
                        // before the result ends the dump.
                        break;
                    }
                    soundBytes += produced;
                    if (frame.consumed || produced == 0) break;
                }
            }
        } else {
            vlDecodedPicture picture{};
            vlVideoFrame frame{};
            if (DecodePicture(p, packet.packet, &picture, &frame)) {
                KeepNativePicture(p, &picture);
                FillBitMapRows(bitmap, p->nativePixels, w + 64);
                if (display && vw > 0 && vh > 0) PutBitMapToWindow(bitmap, sx, sy, display, dx, dy, vw, vh, 0, 0, 0x20);
                if (baseName) {
                    char name[1100];
                    // A frame that cannot be written ends the dump.
                    if (!FitName(name, sizeof name, baseName, counter, extension ? extension : ""))
                        result = ERR_WRITEFILE;
                    else
                        result = SaveBitMapImage(format, bitmap, w, h, name, nullptr, -1, nullptr, 90, 256, 0);
                }
                // Counts decoded pictures, so a packet that gives none leaves no gap in the file
                // numbers.
                counter++;
            }
        }
        p->source.ops.FreePacket(packet.packet);
        if (result != 0) break;
        int32_t status = 0;
        // Events are served after each packet so that a long dump can be interrupted; a non-zero
        // return ends it with `status` as the result.
        if (state && ServiceEvents(state, nullptr, &status) != 0) {
            result = status;
            break;
        }
    }
    // 4.
    FreeBitMap(bitmap);
    FreeMemory(sound);
    if (wave) {
        // The sizes are filled in after an error too, for the sound written until then. Closing
        // stands first in the test below, so it isn't skipped when FinishWave failed, and an
        // earlier error isn't replaced.
        const bool ok = FinishWave(wave, soundBytes);
        if ((!CloseFileHandle(wave) || !ok) && result == 0) {
            SetErrorArgString(waveName);
            result = ERR_WRITEFILE;
        }
    }
    return result;
}
