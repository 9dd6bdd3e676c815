/*
 * Builds a player around an opened source and runs its playback. Starting stores the display,
 * which from then on marks the player as running, resets clocks, packet lists and ring, and starts
 * the demux, video and refresh threads, plus an audio thread when there is sound; stopping ends
 * them, frees what they used and rewinds. Pauses and seeks steer running threads through atomic
 * flags, while a seek in a standing picture decodes the new frame directly. Positions come from
 * the sound clock or, without sound, from the monotonic clock.
 */
#include "media/video/video_player.h"

#include <cstring>
#include <ctime>
#include <new>

#include "base/run_globals.h"
#include "display/display_record.h"
#include "platform/linux/audio_output.h"
#include "platform/linux/wakeup.h"
#include "platform/linux/memory.h"
#include "platform/linux/mutex.h"
#include "platform/linux/thread.h"
#include "platform/linux/thread_signal.h"

// 0 leaves the player out, 1 returns the player's own error when it can't open the file, and with
// other values such a failure becomes ERR_LOADVIDEO.
int32_t gVideoDriverPreference = -1;
vlVideoPlayerHooks gVideoPlayerHooks = {};

namespace {

// No playback thread may be left when this runs. The record was built with placement new in memory
// from AllocMemory, so its destructor is called by hand before that memory is freed.
void FreePlayerRecord(vlVideoPlayer *p) {
    CloseVideoSource(&p->source);
    FreeVideoConverter(&p->converter);
    FreeVideoConverter(&p->rebuild);
    FreeMutex(p->ringMutex);
    FreeMutex(p->clockMutex);
    FreeMutex(p->presentMutex);
    FreeMutex(p->slotMutex);
    FreeMutex(p->sourceMutex);
    FreeMutex(p->pictures.mutex);
    FreeMutex(p->sounds.mutex);
    FreeSignal(p->pictures.signal);
    FreeSignal(p->sounds.signal);
    FreeSignal(p->ringSignal);
    FreeSignal(p->refreshSignal);
    FreeSignal(p->flushSignal);
    FreeMemory(p->grabBuffer);
    FreeMemory(p->keptPixels);
    FreeMemory(p->nativePixels);
    p->~vlVideoPlayer();
    FreeMemory(p);
}

vlErrorCode NewPacketList(vlVideoPacketList *list) {
    if (list->mutex == nullptr) list->mutex = NewMutex();
    if (list->signal == nullptr) list->signal = NewSignal();
    return list->mutex && list->signal ? 0 : ERR_SEMAPHORE;
}

vlErrorCode OpenVideoPlayer(const char *path, vlVideoPlayer **out) {
    *out = nullptr;
    vlOpenedVideo source{};
    const vlErrorCode e = OpenVideoSource(path, &source);
    return e != 0 ? e : OpenVideoPlayerOn(&source, out);
}

}  // namespace

// Takes over the source in every case: on success it lives in the player, on failure it is closed,
// and the caller's record is empty either way.
vlErrorCode OpenVideoPlayerOn(vlOpenedVideo *source, vlVideoPlayer **out) {
    *out = nullptr;
    void *memory = AllocMemory(sizeof(vlVideoPlayer), 1);
    if (memory == nullptr) {
        CloseVideoSource(source);
        return ERR_MEM;
    }
    vlVideoPlayer *p = new (memory) vlVideoPlayer();
    p->source = *source;
    *source = vlOpenedVideo{};
    const vlVideoInfo &info = p->source.info;
    p->nativeWidth = info.width;
    p->nativeHeight = info.height;
    p->duration = info.duration;
    p->channels = info.channels;
    p->rate = info.sampleRate;
    p->noSound = info.channels <= 0 || info.sampleRate <= 0;
    p->seekMode = info.seekMode;
    p->seekRate = info.fps;
    p->yuv = info.pictureKind == 0;
    p->canSeek = (info.flags & VL_VIDEOINFO_CANSEEK) != 0;
    p->frameDuration = info.frameDuration > 0 ? info.frameDuration : 0;
    p->converter = vlVideoConverter{};
    p->converter.nativeWidth = p->nativeWidth;
    p->converter.nativeHeight = p->nativeHeight;
    p->converter.yuv = p->yuv;
    // rebuild reads words that are already RGB, so its yuv flag goes off. Copying the converter
    // before its first use keeps the two from sharing tables, which FreePlayerRecord frees for
    // each.
    p->rebuild = p->converter;
    p->rebuild.yuv = 0;
    p->currentFrame.store(-1);
    p->shownSlot = -1;
    p->ringMutex = NewMutex();
    p->clockMutex = NewMutex();
    p->presentMutex = NewMutex();
    p->slotMutex = NewMutex();
    p->sourceMutex = NewMutex();
    if (!p->ringMutex || !p->clockMutex || !p->presentMutex || !p->slotMutex || !p->sourceMutex) {
        FreePlayerRecord(p);
        return ERR_SEMAPHORE;
    }
    p->flushSignal = NewSignal();
    p->refreshSignal = NewSignal();
    p->ringSignal = NewSignal();
    if (!p->flushSignal || !p->refreshSignal || !p->ringSignal) {
        FreePlayerRecord(p);
        return ERR_SIGNAL;
    }
    // The native-size picture of grabs, pauses and seeks while paused.
    p->nativePixels = AllocPictureWords(p->nativeWidth, p->nativeHeight);
    if (p->nativePixels == nullptr) {
        FreePlayerRecord(p);
        return ERR_MEM;
    }
    *out = p;
    return 0;
}

namespace {

void StopPlayerThread(vlVideoPlayer *p, vlThread **thread) {
    if (*thread == nullptr) return;
    // The request comes before the wake-up; a thread woken first could find nothing to do and wait
    // again.
    RequestThreadStop(*thread);
    // Each wait of the threads is timed and checks the stop request; the
    // signals only make them notice it at once.
    WakePlayerThreads(p);
    FreeThread(*thread);
    *thread = nullptr;
}

void FreeSlots(vlVideoPlayer *p) {
    for (vlVideoSlot &slot : p->slots) {
        FreeMemory(slot.pixels);
        slot = vlVideoSlot{};
    }
}

// Stops whatever runs and rewinds; the display link goes.
void StopPlayer(vlVideoPlayer *p) {
    // The threads go first, since what is freed below may be in use by them.
    StopPlayerThread(p, &p->refreshThread);
    StopPlayerThread(p, &p->demuxThread);
    StopPlayerThread(p, &p->videoThread);
    StopPlayerThread(p, &p->audioThread);
    if (p->audio) {
        FreeVideoAudioBuffer(p->audio);
        p->audio = nullptr;
    }
    if (p->soundPacket) {
        p->source.ops.FreePacket(p->soundPacket);
        p->soundPacket = nullptr;
    }
    FreeMemory(p->soundBuffer);
    p->soundBuffer = nullptr;
    FreeSlots(p);
    FreeMemory(p->keptPixels);
    p->keptPixels = nullptr;
    p->shownSlot = -1;
    vlDisplay *display = p->display.load();
    if (display) RemovePendingVideoFrames(display, p);
    if (p->pictures.mutex) FreePacketNodes(p, &p->pictures);
    if (p->sounds.mutex) FreePacketNodes(p, &p->sounds);
    RewindVideoSource(p);
    // Cleared last: the removal of queued frames above needs the display, and null tells
    // StartVideoPlayback that the player is free again.
    p->display.store(nullptr);
}

}  // namespace

void WakePlayerThreads(vlVideoPlayer *p) {
    vlVideoPacketList *lists[2] = {&p->pictures, &p->sounds};
    for (vlVideoPacketList *list : lists) {
        if (!list->mutex) continue;
        LockMutex(list->mutex);
        SetSignal(list->signal);
        UnlockMutex(list->mutex);
    }
    LockMutex(p->ringMutex);
    SetSignal(p->ringSignal);
    SetSignal(p->refreshSignal);
    UnlockMutex(p->ringMutex);
}

// Each row gets 64 extra words, so the slots use width + 64 as their row length. 1920 x 1080 takes
// 1984 * 1080 * 4 = 8570880 bytes. The size is computed in 64 bits, and one above INT32_MAX
// returns null, as does a width or height below 1.
uint32_t *AllocPictureWords(int32_t width, int32_t height) {
    if (width < 1 || height < 1) return nullptr;
    const int64_t bytes = (int64_t(width) + 64) * height * 4;
    if (bytes > INT32_MAX) return nullptr;
    return static_cast<uint32_t *>(AllocMemory(int32_t(bytes), 1));
}

double VideoNow() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

// Locks sourceMutex itself, so it is called without it. The flushes drop what the decoders still
// hold from the old position.
void RewindVideoSource(vlVideoPlayer *p) {
    LockMutex(p->sourceMutex);
    p->source.ops.SeekVideo(p->source.source.handle, 0, p->seekMode, 0);
    p->source.ops.FlushVideo(p->source.source.handle);
    p->source.ops.FlushAudio(p->source.source.handle);
    UnlockMutex(p->sourceMutex);
}

// With sound, soundClock is ahead by the bytes still pending: at 44100 Hz stereo a second is
// 176400 bytes, so 17640 pending bytes turn 5.0 into 4.9. Without sound the time is now plus
// screenOffset, so an offset of -100 at 103.5 gives 3.5, and a pause holds it at screenMediaTime.
double GetVideoClock(vlVideoPlayer *p) {
    if (!p->noSound)
        return p->soundClock.load() - double(p->soundPending.load()) / (double(p->channels) * p->rate * 2);
    if (p->paused.load()) return p->screenMediaTime.load();
    return VideoNow() + p->screenOffset.load();
}

// Seek mode 0 passes the milliseconds on as they are; other modes get a frame number.
int64_t VideoSeekTarget(vlVideoPlayer *p, int32_t position) {
    if (p->seekMode == 0) return position;
    // The reference is the frame on screen at the current position; before
    // any frame it is the start, and once the source is exhausted the end
    // (the frame count at the duration).
    double frame = 0, ms = 0;
    if (p->endOfFile.load() && p->display.load()) {
        const int32_t frames = p->source.ops.GetVideoFrames(p->source.source.handle);
        frame = frames > 0 ? frames : double(p->duration) / 1000.0 * p->seekRate;
        ms = p->duration;
    } else if (p->currentFrame.load() >= 0 && p->display.load()) {
        frame = p->currentFrame.load();
        ms = GetVideoClock(p) * 1000.0;
    }
    // With frame 100 at 4000 ms and a rate of 25, a seek to 6000 gives 100 + 2 * 25 = 150. A
    // result before the start becomes 0.
    const double target = frame + (double(position) - ms) / 1000.0 * p->seekRate;
    return target < 0 ? 0 : int64_t(target);
}

vlDecodedPicture PictureOf(void *const planes[3], const int32_t pitches[3]) {
    vlDecodedPicture picture{};
    for (int32_t i = 0; i < 3; i++) {
        picture.planes[i] = planes[i];
        picture.pitches[i] = pitches[i];
    }
    return picture;
}

// The frame's planes and pitches point into *picture, so the decoder's results land there and
// *picture must live as long as the frame is used. -1 marks a time the decoder didn't set. A
// decoder may accept a packet without giving a picture, hence the test of the first plane.
bool DecodePicture(vlVideoPlayer *p, void *packet, vlDecodedPicture *picture, vlVideoFrame *frame) {
    *picture = vlDecodedPicture{};
    *frame = vlVideoFrame{};
    frame->planes = picture->planes;
    frame->pitches = picture->pitches;
    frame->timeA = frame->timeB = -1;
    LockMutex(p->sourceMutex);
    const int32_t decoded = p->source.ops.DecodeVideoFrame(p->source.source.handle, packet, frame);
    UnlockMutex(p->sourceMutex);
    return decoded == 0 && picture->planes[0] != nullptr;
}

// On success the caller owns *packetOut and frees it once it has finished with the picture.
// sourceMutex is taken anew for each read and each decoding, so callers must not hold it.
vlErrorCode DecodeNextPicture(vlVideoPlayer *p, vlDecodedPicture *picture, double *time, void **packetOut) {
    void *handle = p->source.source.handle;
    *packetOut = nullptr;
    for (int32_t misses = 0; misses < 1000;) {
        vlVideoPacket packet{};
        LockMutex(p->sourceMutex);
        const int32_t r = p->source.ops.NextPacket(handle, &packet);
        UnlockMutex(p->sourceMutex);
        if (r == VIDEOPACKET_END) return ERR_VIDEOFRAME;
        if (r < 0 || packet.packet == nullptr) {
            // Failed reads are counted over the whole call; sound and undecodable packets aren't,
            // since each of them brings the end of the file nearer.
            misses++;
            continue;
        }
        if (packet.audio) {
            p->source.ops.FreePacket(packet.packet);
            continue;
        }
        vlVideoFrame frame{};
        if (!DecodePicture(p, packet.packet, picture, &frame)) {
            p->source.ops.FreePacket(packet.packet);
            continue;
        }
        *packetOut = packet.packet;
        // timeB is preferred, then timeA, then the packet's own time; a negative value means not
        // set.
        if (time) *time = frame.timeB >= 0 ? frame.timeB : frame.timeA >= 0 ? frame.timeA : packet.time;
        return 0;
    }
    return ERR_VIDEOFRAME;
}

vlErrorCode OpenVideoHandle(const char *path, vlVideoHandle *handle, int32_t *width, int32_t *height,
                            int32_t *duration, int32_t *canSeek) {
    *handle = vlVideoHandle{};
    if (gVideoDriverPreference != 0) {
        vlVideoPlayer *p = nullptr;
        const vlErrorCode e = OpenVideoPlayer(path, &p);
        if (e == 0) {
            *handle = vlVideoHandle{VIDEODRIVER_PLAYER, p};
            *width = p->nativeWidth;
            *height = p->nativeHeight;
            *duration = p->duration;
            *canSeek = p->canSeek;
            return 0;
        }
        if (gVideoDriverPreference == 1) return e;
    }
    // The native driver: this platform has none that plays files.
    SetErrorArgString(path);
    return ERR_LOADVIDEO;
}

// Goes through a full open, so a file counts as a video only if a source really reads it. With a
// driver preference of 0 the answer is 0 for all files.
int32_t ProbeVideoFile(const char *path) {
    vlVideoHandle handle{};
    int32_t w = 0, h = 0, d = 0, s = 0;
    if (OpenVideoHandle(path, &handle, &w, &h, &d, &s) != 0) return 0;
    FreeVideoHandle(&handle);
    return 1;
}

void FreeVideoHandle(vlVideoHandle *handle) {
    if (handle->player) {
        // Afterwards no thread and no queued frame refers to the player, which FreePlayerRecord
        // relies on.
        StopVideoPlayback(handle);
        FreePlayerRecord(handle->player);
    }
    *handle = vlVideoHandle{};
}

// Once the source or the player's playback state has changed, a failure goes through StopPlayer,
// which copes with a half-finished start and clears the display, so that the start can be tried
// again.
vlErrorCode StartVideoPlayback(vlVideoHandle *handle, void *video, const vlSoundOwner *owner, vlDisplay *display,
                               int32_t x, int32_t y, int32_t width, int32_t height, int32_t volume, int32_t smooth) {
    vlVideoPlayer *p = handle->player;
    if (p == nullptr || p->display.load()) return ERR_WRONGUSAGE;
    // 1.
    p->x = x;
    p->y = y;
    p->width = width < 1 ? 1 : width;
    p->height = height < 1 ? 1 : height;
    p->smooth = smooth;
    if (!p->noSound) {
        const vlErrorCode e = StartAudioThread();
        if (e != 0) return e;
    }
    // 2.
    p->screenMediaTime.store(0);
    p->currentFrame.store(-1);
    p->endOfFile.store(0);
    p->finished.store(0);
    if (p->startPending) {
        p->startPending = 0;
        // The display isn't stored yet and currentFrame is -1, so VideoSeekTarget counts from the
        // start, which this rewind reaches. In a seek mode other than 0, 5000 ms at a rate of 25
        // becomes 125. The media time then begins at 5.0 seconds.
        RewindVideoSource(p);
        if (p->canSeek) {
            const int64_t target = VideoSeekTarget(p, p->startPosition);
            LockMutex(p->sourceMutex);
            const int32_t r = p->source.ops.SeekVideo(p->source.source.handle, target, p->seekMode, 0);
            UnlockMutex(p->sourceMutex);
            if (r != 0) {
                StopPlayer(p);
                return ERR_SEEKRANGE;
            }
        }
        p->screenMediaTime.store(p->startPosition / 1000.0);
    } else if (p->grabMoved) {
        RewindVideoSource(p);
    }
    p->grabMoved = 0;
    p->playMoved = 1;
    // 3.
    p->display.store(display);
    p->video = video;
    p->owner = owner ? *owner : vlSoundOwner{};
    vlErrorCode e = 0;
    if (!p->noSound) {
        p->soundBytes = p->soundTaken = 0;
        p->soundPending.store(0);
        // The sound clock begins at the same media time as the picture, so a start at 5000 ms
        // doesn't count from 0.
        p->soundClock.store(p->screenMediaTime.load());
        p->chunkFrames = 1024;
        p->bytesPerFrame = p->channels >= 2 ? 4 : 2;
        p->volume = volume;
        p->flushState.store(0);
        p->soundDrained.store(0);
        p->soundBuffer = static_cast<uint8_t *>(AllocMemory(VIDEO_SOUND_BUFFER, 1));
        p->audio = p->soundBuffer ? NewVideoAudioBuffer(p, nullptr) : nullptr;
        e = p->audio ? OpenVideoAudioChannel(p) : ERR_MEM;
        if (e != 0) {
            StopPlayer(p);
            return e;
        }
    }
    // 4.
    if (NewPacketList(&p->pictures) != 0 || NewPacketList(&p->sounds) != 0) {
        StopPlayer(p);
        return ERR_SEMAPHORE;
    }
    FreePacketNodes(p, &p->pictures);
    FreePacketNodes(p, &p->sounds);
    p->pictures.ended.store(0);
    p->sounds.ended.store(0);
    p->ready = p->readPos = p->writePos = 0;
    p->shownSlot = -1;
    p->lastTimeA = p->lastTimeB = -1;
    p->faultsA = p->faultsB = 0;
    p->lastMediaTime = -10000;
    p->lastDuration = p->frameDuration;
    const double now = VideoNow();
    p->showClock = now;
    p->nextExpected = 0;
    // now + screenOffset has to give the media time: playback from 5.0 at now = 200 stores -195.
    p->screenOffset.store(p->screenMediaTime.load() - now);
    p->skipFactor = 1;
    p->skipAccumulator = 0;
    p->paused.store(0);
    p->pausedPositionKept = 0;
    p->seekRequest.store(0);
    p->state.store(VIDEOSTATE_STEADY);
    p->refreshLoops.store(0);
    p->flushRequest.store(0);
    p->pausedValid = 0;
    // 5.
    for (vlVideoSlot &slot : p->slots) {
        slot = vlVideoSlot{};
        slot.pixels = AllocPictureWords(p->width, p->height);
        slot.rowLength = p->width + 64;
        if (slot.pixels == nullptr) {
            StopPlayer(p);
            return ERR_MEM;
        }
    }
    // 6.
    p->demuxThread = NewThread("Vallorium video decoder", VideoDemuxThread, p, 0, 0, 0);
    if (p->demuxThread && !p->noSound)
        p->audioThread = NewThread("Vallorium audio server", VideoAudioThread, p, 0, 0, 100);
    if (p->demuxThread && (p->noSound || p->audioThread))
        p->videoThread = NewThread("Vallorium video server", VideoDecodeThread, p, 0, 0, 0);
    if (p->videoThread) p->refreshThread = NewThread("Vallorium video refresh", VideoRefreshThread, p, 0, 16384, 0);
    if (p->refreshThread == nullptr) {
        StopPlayer(p);
        return ERR_THREAD;
    }
    return 0;
}

void StopVideoPlayback(vlVideoHandle *handle) {
    vlVideoPlayer *p = handle->player;
    if (p == nullptr || p->display.load() == nullptr) return;
    // Read before StopPlayer, since with the display gone GetVideoPosition returns stopPosition
    // itself.
    p->stopPosition = GetVideoPosition(handle);
    StopPlayer(p);
    p->paused.store(0);
    p->finished.store(0);
}

void PauseVideoPlayback(vlVideoHandle *handle) {
    vlVideoPlayer *p = handle->player;
    if (p == nullptr || p->display.load() == nullptr || p->paused.load()) return;
    p->paused.store(1);
    // The frames in the ring are shown first (each is due within its
    // frame's time); a stuck ring gives up after two seconds.
    for (int32_t i = 0; i < 200; i++) {
        LockMutex(p->ringMutex);
        const int32_t ready = p->ready;
        UnlockMutex(p->ringMutex);
        if (ready == 0) break;
        SleepMilliseconds(10);
    }
    // The position is the frame's that stays on screen.
    p->pausedPosition = GetVideoPosition(handle);
    p->pausedPositionKept = 1;
    // The copy lets SetVideoGeometry redraw the paused frame at another size after it has
    // discarded the slots.
    KeepShownFrame(p);
    RemovePendingVideoFrames(p->display.load(), p);
}

void ResumeVideoPlayback(vlVideoHandle *handle) {
    vlVideoPlayer *p = handle->player;
    if (p == nullptr || p->display.load() == nullptr || !p->paused.load()) return;
    const double now = VideoNow();
    LockMutex(p->clockMutex);
    // Moves the show time on by the length of the pause. Paused at 4.0 with an offset of -100 and
    // resumed at now = 110, it grows by 110 - 100 - 4 = 6. This needs the old offset, which is
    // replaced afterwards by 4 - 110 = -106, so that a video without sound continues at 4.0.
    p->showClock += now + p->screenOffset.load() - p->screenMediaTime.load();
    UnlockMutex(p->clockMutex);
    p->screenOffset.store(p->screenMediaTime.load() - now);
    p->pausedPositionKept = 0;
    p->pausedValid = 0;
    // Cleared last, so that a thread seeing the change finds the new clocks.
    p->paused.store(0);
}

void SeekVideoPlayback(vlVideoHandle *handle, int32_t position) {
    vlVideoPlayer *p = handle->player;
    if (p == nullptr) return;
    if (p->display.load() == nullptr) {
        // A stopped video starts there.
        p->startPending = 1;
        p->startPosition = position;
        // Set as well, so that GetVideoPosition reports the new place before playback starts.
        p->stopPosition = position;
        return;
    }
    const bool playing = !p->paused.load() && !p->finished.load();
    if (playing) {
        // 1. The previous seek or restart settles first (at most two
        // seconds: a source whose pictures stopped decoding never settles).
        for (int32_t i = 0; i < 200 && !p->endOfFile.load(); i++) {
            if (p->state.load() == VIDEOSTATE_STEADY && p->flushState.load() == 0 && p->refreshLoops.load() >= 10 &&
                !p->seekRequest.load())
                break;
            SleepMilliseconds(10);
        }
    }
    // 2.
    const int64_t target = VideoSeekTarget(p, position);
    if (playing) {
        // 3.
        LockMutex(p->clockMutex);
        p->seekTarget = target;
        UnlockMutex(p->clockMutex);
        p->state.store(VIDEOSTATE_SEEKING);
        // The request is raised last, so a thread that sees it finds the target and the state
        // already set.
        p->seekRequest.store(1);
        return;
    }
    // 4. Paused or finished: the new frame is shown at once.
    SeekStoppedPicture(p, target, position);
}

void SetVideoVolumeLevel(vlVideoHandle *handle, int32_t volume) {
    vlVideoPlayer *p = handle->player;
    if (p == nullptr) return;
    p->volume = volume;
    // The audio buffer exists just during playback with sound; at other times the stored value
    // alone changes.
    if (p->audio) SetVideoChannelVolume(&p->audio->track, volume);
}

int32_t GetVideoPosition(vlVideoHandle *handle) {
    vlVideoPlayer *p = handle ? handle->player : nullptr;
    if (p == nullptr) return 0;
    if (p->display.load() == nullptr) return p->stopPosition;
    // Both are tested because PauseVideoPlayback raises `paused` before it has a position to keep.
    // A video that is paused and finished reports the paused position.
    if (p->paused.load() && p->pausedPositionKept) return p->pausedPosition;
    if (p->finished.load()) return p->finalPosition.load();
    const double ms = GetVideoClock(p) * 1000.0;
    // The bounds are tested on the double, because converting a value outside int32_t is
    // undefined. A clock slightly before the start, such as -3.2 ms, gives 0.
    return ms < 0 ? 0 : ms > INT32_MAX ? INT32_MAX : int32_t(ms);
}

int32_t GetVideoNumFrames(vlVideoHandle *handle) {
    vlVideoPlayer *p = handle->player;
    return p ? p->source.ops.GetVideoFrames(p->source.source.handle) : 0;
}

const char *GetVideoFormatName(vlVideoHandle *handle) {
    vlVideoPlayer *p = handle->player;
    // The source may return no name; callers still get a string and need no null test.
    const char *name = p ? p->source.ops.GetVideoFormat(p->source.source.handle) : nullptr;
    return name ? name : "";
}

int32_t IsVideoFinished(vlVideoHandle *handle) {
    return handle->player && handle->player->finished.load() ? 1 : 0;
}
