// The four threads of a playing video and the sound decoder the audio
// thread calls.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "media/sound/media_events.h"
#include "media/video/video_player.h"
#include "platform/linux/memory.h"
#include "platform/linux/mutex.h"
#include "platform/linux/thread.h"
#include "platform/linux/thread_signal.h"
#include "platform/linux/wakeup.h"

namespace {

// Queue limits of the demultiplexer.
constexpr int64_t kMaxSoundBytes = 81920;
// The demultiplexer compares the queued totals with these limits before it reads, so a queue at
// exactly 1310720 bytes still takes one more packet of any size. The limits throttle reading; they
// are not hard caps on memory.
constexpr int64_t kMaxPictureBytes = 1310720;

vlVideoPlayer *PlayerOf(vlThread *self) { return static_cast<vlVideoPlayer *>(GetThreadUserData(self)); }

void *EndThread(vlThread *self) {
    WaitForThreadExit(self);
    return ReportThreadResult(self, 0);
}

// Takes the first node, waiting up to 20 ms: the node, or NULL (nothing
// came, or *stop when the thread was asked to stop).
// `busy` (when given) is set under the list's mutex as a node is taken.
vlVideoPacketNode *TakePacketNode(vlVideoPacketList *list, vlThread *self, bool *stop, bool *ended,
                                  std::atomic<int32_t> *busy = nullptr) {
    LockMutex(list->mutex);
    vlVideoPacketNode *node = list->head;
    if (node == nullptr) {
        // The end flag is looked at only once the list is empty, so packets queued before the end
        // are still handed out. A caller that passes no `ended` pointer waits here even after the
        // end.
        if (ended && list->ended.load()) {
            *ended = true;
        } else if (WaitSignalTimed(list->signal, list->mutex, self, 20) == SIGNALWAIT_STOP) {
            *stop = true;
        }
        // A packet may have arrived during the wait, so the head is read again. This also happens
        // after a stop, so a caller can get a node together with *stop and must then free it.
        node = list->head;
    }
    if (node) {
        // The flag goes up before the mutex is released. VideoRefreshThread tests the list first
        // and the flag second, so it cannot find both an empty list and an idle decoder while a
        // packet is in hand.
        if (busy) busy->store(1);
        list->head = node->next;
        // AppendPacketNode decides by the tail whether the list is empty; a stale tail would link
        // new nodes behind a freed one.
        if (list->head == nullptr) list->tail = nullptr;
        list->bytes -= node->size;
    }
    UnlockMutex(list->mutex);
    return node;
}

// A list without a mutex counts as empty, so it does not hold back the end test in
// VideoRefreshThread.
bool ListEmpty(vlVideoPacketList *list) {
    if (list->mutex == nullptr) return true;
    LockMutex(list->mutex);
    const bool empty = list->head == nullptr;
    UnlockMutex(list->mutex);
    return empty;
}

// Wakes the list's consumer. With `ended` false the end flag stays as it is; ResetPacketList is
// what clears it. TakePacketNode holds the mutex from its test to its wait, so a flag set here
// under the same mutex cannot slip in between.
void SignalList(vlVideoPacketList *list, bool ended) {
    LockMutex(list->mutex);
    if (ended) list->ended.store(1);
    SetSignal(list->signal);
    UnlockMutex(list->mutex);
}

}  // namespace

// Picks one of a frame's two times by counting how often each failed to increase. With a = 5, 4
// and b = 5, 6 the first call returns 5 from a, since ties favour a; the second counts a fault for
// a and returns 6 from b. When both are missing the result is 0, which VideoDecodeThread replaces
// with the expected time.
double ChooseFrameTime(vlVideoPlayer *p, double a, double b) {
    // Negative and non-finite times count as missing.
    if (!std::isfinite(a) || a < 0) a = -1;
    if (!std::isfinite(b) || b < 0) b = -1;
    if (a >= 0) {
        // A repeated time is a fault too, not just a step back. The counts last across a seek,
        // while RestartPictures resets the last times to -1 so that the jump itself is not
        // counted.
        if (p->lastTimeA >= 0 && a <= p->lastTimeA) p->faultsA++;
        p->lastTimeA = a;
    }
    if (b >= 0) {
        if (p->lastTimeB >= 0 && b <= p->lastTimeB) p->faultsB++;
        p->lastTimeB = b;
    }
    if (b >= 0 && (p->faultsB < p->faultsA || a < 0)) return b;
    return a >= 0 ? a : 0;
}

namespace {

// Samples take two bytes: stereo at 48000 Hz is 192000 bytes a second, so 19200 bytes last 0.1 s.
double SoundSecondsPerByte(const vlVideoPlayer *p) { return 1.0 / (double(p->channels) * p->rate * 2); }

// The flush marker reached the video thread: the decoder starts over and
// the clocks restart once the ring has been shown.
void RestartPictures(vlVideoPlayer *p, vlThread *self) {
    // The demultiplexer and audio threads call into the same source handle, so the flush needs the
    // source mutex like their calls.
    LockMutex(p->sourceMutex);
    p->source.ops.FlushVideo(p->source.source.handle);
    UnlockMutex(p->sourceMutex);
    LockMutex(p->ringMutex);
    while (p->ready > 0 && !IsThreadStopRequested(self)) WaitSignalTimed(p->ringSignal, p->ringMutex, self, 10);
    UnlockMutex(p->ringMutex);
    p->lastTimeA = p->lastTimeB = -1;
    // This makes the next duration in QueuePicture far larger than 10 s, so it falls back to
    // lastDuration instead of measuring across the seek.
    p->lastMediaTime = -10000;
    LockMutex(p->clockMutex);
    // Show times are sums of durations on this clock. Starting it at the present keeps the first
    // new picture from inheriting the old schedule.
    p->showClock = VideoNow();
    p->skipFactor = 1;
    p->skipAccumulator = 0;
    UnlockMutex(p->clockMutex);
    p->state.store(VIDEOSTATE_RESTARTED);
}

// One decoded picture into the ring: waits for a free slot, converts
// the picture into it and gives it its show time. False when the thread
// was asked to stop.
bool QueuePicture(vlVideoPlayer *p, vlThread *self, const vlDecodedPicture *picture, double time,
                  int32_t frameNumber) {
    LockMutex(p->ringMutex);
    bool slowed = false;
    // The ring has two slots, and a slot counts as ready until the refresh thread is done with it,
    // so fewer than two ready means writePos is free.
    while (p->ready >= 2) {
        if (!slowed && !p->presenting.load()) {
            LockMutex(p->clockMutex);
            // A full ring while nothing is being presented means decoding is ahead, so fewer
            // pictures need dropping. This happens at most once per picture: 1.2 becomes 1.14, and
            // the factor does not go below 0.95.
            p->skipFactor = std::max(p->skipFactor * 0.95, 0.95);
            UnlockMutex(p->clockMutex);
            slowed = true;
        }
        if (WaitSignalTimed(p->ringSignal, p->ringMutex, self, 20) == SIGNALWAIT_STOP) {
            UnlockMutex(p->ringMutex);
            return false;
        }
    }
    UnlockMutex(p->ringMutex);
    // The slot mutex comes before the ring mutex, which is why the ring mutex was released first.
    // The slot mutex stays held until the picture is queued; the ring mutex is not held during the
    // slow conversion, so the refresh thread can go on.
    LockMutex(p->slotMutex);
    LockMutex(p->ringMutex);
    vlVideoSlot *slot = &p->slots[p->writePos];
    UnlockMutex(p->ringMutex);
    if (slot->pixels == nullptr) {
        // Its allocation failed at the last resize: nothing is shown.
        UnlockMutex(p->slotMutex);
        // True although the picture is lost, because false would end the decoding thread.
        return true;
    }
    ConvertVideoFrame(&p->converter, picture, slot->pixels, slot->rowLength, p->width, p->height, p->smooth);
    // 9.
    double duration = time - p->lastMediaTime;
    // Times that stand still, run backwards or jump by 10 s or more give no usable duration, so
    // the last good one is repeated.
    if (duration <= 0 || duration >= 10)
        duration = p->lastDuration;
    else
        p->lastDuration = duration;
    p->lastMediaTime = time;
    // 10. The sound clock decides: late pictures are shown at once,
    // early ones wait a frame longer.
    if (!p->noSound) {
        // While paused, the present time plus the offset would keep growing, so the time of the
        // picture on screen is used instead.
        const double v = p->paused.load() ? p->screenMediaTime.load() : VideoNow() + p->screenOffset.load();
        // soundClock is the media time at the end of the decoded sound, so the part not yet handed
        // out is subtracted. With 5.0 s and 38400 bytes pending in 48000 Hz stereo the result is
        // 4.8 s.
        const double a = p->soundClock.load() - p->soundPending.load() * SoundSecondsPerByte(p);
        const double limit = std::max(duration, 0.01);
        // Clocks 10 s or more apart are taken as unrelated and left uncorrected. Otherwise, with a
        // duration of 0.04 s, a picture 0.05 s behind the sound gets 0, one 0.05 s ahead gets
        // 0.08, and one 0.03 s off keeps 0.04.
        if (std::fabs(v - a) < 10) {
            if (v - a <= -limit)
                duration = 0;
            else if (v - a >= limit)
                duration *= 2;
        }
    }
    // 11.
    LockMutex(p->clockMutex);
    // The clock accumulates, so a correction to one picture shifts those after it as well.
    p->showClock += duration;
    slot->showTime = p->showClock;
    UnlockMutex(p->clockMutex);
    slot->mediaTime = time;
    slot->frameNumber = frameNumber;
    LockMutex(p->ringMutex);
    // The slot is counted only after its pixels and times are filled in, since the refresh thread
    // reads it as soon as `ready` is above 0.
    p->ready++;
    p->writePos ^= 1;
    SetSignal(p->refreshSignal);
    UnlockMutex(p->ringMutex);
    // The state moves on only from RESTARTED; with any other state the exchange fails and changes
    // nothing.
    int32_t restarted = VIDEOSTATE_RESTARTED;
    p->state.compare_exchange_strong(restarted, VIDEOSTATE_FIRSTFRAME);
    UnlockMutex(p->slotMutex);
    return true;
}

// The end of the video: the event, the final position, the state.
void FinishVideo(vlVideoPlayer *p) {
    // Must be called without the present and ring mutexes, as keeping the frame takes the slot
    // mutex, which comes before both.
    KeepShownFrame(p);
    // Stored before `finished`, so a thread that sees the flag also finds the final position, in
    // milliseconds: 12.345 s gives 12345.
    p->finalPosition.store(std::max(0, int32_t(GetVideoClock(p) * 1000.0)));
    p->finished.store(1);
    if (gOnVideoEndHandler.load() != 0) {
        PostMediaEvent(MEDIA_VIDEO_END, &p->owner, 0, 0, 0);
        WakeMainThread();
    }
    if (gVideoPlayerHooks.SetVideoStateByPlayer) gVideoPlayerHooks.SetVideoStateByPlayer(p, 4);
}

}  // namespace

void ResetPacketList(vlVideoPlayer *p, vlVideoPacketList *list, bool marker) {
    vlVideoPacketNode *fresh = nullptr;
    // A marker is a node without a packet; it tells the consumer to flush its decoder. It is
    // allocated before the mutex is taken, and if that fails the list is just emptied.
    if (marker) fresh = static_cast<vlVideoPacketNode *>(AllocMemory(sizeof(vlVideoPacketNode), 1));
    if (fresh) fresh->time = -1;
    // One step under the mutex: the refresh thread never sees the list
    // empty between the old packets and the marker.
    LockMutex(list->mutex);
    vlVideoPacketNode *node = list->head;
    list->head = list->tail = fresh;
    list->bytes = 0;
    list->ended.store(0);
    if (fresh) SetSignal(list->signal);
    UnlockMutex(list->mutex);
    // The old chain is unlinked by now and belongs to this call alone, so the packets are freed
    // without holding up the other threads.
    while (node) {
        vlVideoPacketNode *next = node->next;
        if (node->packet) p->source.ops.FreePacket(node->packet);
        FreeMemory(node);
        node = next;
    }
}

void FreePacketNodes(vlVideoPlayer *p, vlVideoPacketList *list) { ResetPacketList(p, list, false); }

// On success the list owns the packet. On false it still belongs to the caller, which must free
// it.
bool AppendPacketNode(vlVideoPacketList *list, void *packet, int32_t size, double time) {
    auto *node = static_cast<vlVideoPacketNode *>(AllocMemory(sizeof(vlVideoPacketNode), 1));
    if (node == nullptr) return false;
    node->packet = packet;
    // TakePacketNode later subtracts this stored size, so the byte total stays balanced and a
    // negative size cannot lower it.
    node->size = size < 0 ? 0 : size;
    node->time = time;
    LockMutex(list->mutex);
    if (list->tail)
        list->tail->next = node;
    else
        list->head = node;
    list->tail = node;
    list->bytes += node->size;
    SetSignal(list->signal);
    UnlockMutex(list->mutex);
    return true;
}

void *VideoDemuxThread(void *arg) {
    vlThread *self = GetThreadStartArg(arg, nullptr);
    vlVideoPlayer *p = PlayerOf(self);
    ReportThreadStarted(self);
    void *handle = p->source.source.handle;
    while (!IsThreadStopRequested(self)) {
        // 1.
        if (p->seekRequest.load() && !p->paused.load()) {
            // A request made while paused stays pending and is carried out once playback resumes.
            LockMutex(p->clockMutex);
            const int64_t target = p->seekTarget;
            UnlockMutex(p->clockMutex);
            LockMutex(p->sourceMutex);
            p->source.ops.SeekVideo(handle, target, p->seekMode, 0);
            UnlockMutex(p->sourceMutex);
            // Reading can go on after a seek even if the end had been reached; this and the list
            // resets undo the end state.
            p->endOfFile.store(0);
            if (!p->noSound) ResetPacketList(p, &p->sounds, true);
            // This thread is the one that appends packets, so the marker sits ahead of every
            // packet read from the new position and the decoder is flushed before it sees them.
            ResetPacketList(p, &p->pictures, true);
            p->seekRequest.store(0);
            continue;
        }
        // 2.
        LockMutex(p->sounds.mutex);
        const int64_t soundBytes = p->sounds.bytes;
        UnlockMutex(p->sounds.mutex);
        LockMutex(p->pictures.mutex);
        const int64_t pictureBytes = p->pictures.bytes;
        UnlockMutex(p->pictures.mutex);
        const bool exhausted = p->endOfFile.load() != 0;
        // One full queue stops reading for both, because the source hands out sound and pictures
        // in a single sequence: 90000 queued sound bytes pause it even with no pictures waiting.
        // At the end of the file the thread stays in this branch, ready for a later seek.
        if (soundBytes > kMaxSoundBytes || pictureBytes > kMaxPictureBytes || exhausted) {
            SignalList(&p->sounds, exhausted);
            SignalList(&p->pictures, exhausted);
            SleepMilliseconds(10);
            continue;
        }
        // 3.
        vlVideoPacket packet{};
        LockMutex(p->sourceMutex);
        const int32_t r = p->source.ops.NextPacket(handle, &packet);
        UnlockMutex(p->sourceMutex);
        if (r == VIDEOPACKET_END) {
            p->endOfFile.store(1);
            continue;
        }
        // Lack of memory or an empty result is taken as temporary and tried again after a short
        // sleep.
        if (r < 0 || packet.packet == nullptr) {
            SleepMilliseconds(1);
            continue;
        }
        bool queued = false;
        if (packet.audio) {
            if (!p->noSound) queued = AppendPacketNode(&p->sounds, packet.packet, packet.size, packet.time);
        } else {
            queued = AppendPacketNode(&p->pictures, packet.packet, packet.size, packet.time);
        }
        // A packet that found no queue, because sound is off or its node could not be allocated,
        // is still owned here.
        if (!queued) p->source.ops.FreePacket(packet.packet);
    }
    return EndThread(self);
}

void *VideoDecodeThread(void *arg) {
    vlThread *self = GetThreadStartArg(arg, nullptr);
    vlVideoPlayer *p = PlayerOf(self);
    ReportThreadStarted(self);
    while (!IsThreadStopRequested(self)) {
        // 1.
        if (p->paused.load()) {
            SleepMilliseconds(10);
            continue;
        }
        // 2.
        bool stop = false;
        // No end pointer is given: the refresh thread decides when the video is over. Once a node
        // is returned videoBusy is set, and every path below has to clear it, or the video would
        // never finish.
        vlVideoPacketNode *node = TakePacketNode(&p->pictures, self, &stop, nullptr, &p->videoBusy);
        if (node == nullptr) {
            if (stop) break;
            continue;
        }
        void *packet = node->packet;
        FreeMemory(node);
        // 3.
        if (packet == nullptr) {
            RestartPictures(p, self);
            p->videoBusy.store(0);
            continue;
        }
        // 4.
        vlDecodedPicture picture{};
        vlVideoFrame frame{};
        if (!DecodePicture(p, packet, &picture, &frame)) {
            p->source.ops.FreePacket(packet);
            p->videoBusy.store(0);
            continue;
        }
        double time = ChooseFrameTime(p, frame.timeA, frame.timeB);
        // 5. The skip factor drops pictures evenly while the machine is slow.
        LockMutex(p->clockMutex);
        // Each picture adds 1 and a shown one takes the factor away. With a factor of 1.5 starting
        // from 0, the sums 1, 2 and 1.5 mean drop, show, show, leaving 0 again: two of three are
        // shown.
        p->skipAccumulator += 1;
        bool show = p->skipAccumulator >= p->skipFactor;
        // Taking away at least 1 keeps a factor below 1 from building up credit that would delay
        // later dropping.
        if (show) p->skipAccumulator -= std::max(p->skipFactor, 1.0);
        // 6. A source without a nominal frame duration is paced by the
        // measured one.
        if (show) {
            const double d = p->frameDuration > 0 ? p->frameDuration : p->lastDuration;
            // 0 is how ChooseFrameTime reports a missing time, so the prediction from the last
            // shown picture steps in.
            if (time == 0) time = p->nextExpected;
            // Each repeat adds half a duration: with 0.04 s and one repeat the next picture is
            // expected 0.06 s later.
            p->nextExpected = time + d + d / 2 * std::max(frame.repeat, 0);
        }
        UnlockMutex(p->clockMutex);
        if (show) {
            const bool running = QueuePicture(p, self, &picture, time, frame.frameNumber);
            p->source.ops.FreePacket(packet);
            // Cleared after QueuePicture has counted the picture. The refresh thread tests with
            // the ring mutex held, so it finds either a busy decoder or a ready picture and does
            // not end the video early.
            p->videoBusy.store(0);
            if (!running) break;
        } else {
            p->source.ops.FreePacket(packet);
            p->videoBusy.store(0);
        }
    }
    return EndThread(self);
}

void *VideoRefreshThread(void *arg) {
    vlThread *self = GetThreadStartArg(arg, nullptr);
    vlVideoPlayer *p = PlayerOf(self);
    ReportThreadStarted(self);
    double lastShown = VideoNow();
    bool finish = false;
    while (!IsThreadStopRequested(self)) {
        int64_t waitMs = 1;
        // The order is present mutex, ring mutex, clock mutex; QueuePicture also takes the clock
        // mutex inside the ring mutex.
        LockMutex(p->presentMutex);
        LockMutex(p->ringMutex);
        if (p->ready > 0) {
            vlVideoSlot *slot = &p->slots[p->readPos];
            const double now = VideoNow();
            if (slot->showTime <= now) {
                // 1.
                p->screenMediaTime.store(slot->mediaTime);
                // Media time is the present plus this offset: a picture for 12.0 s shown at 100.0
                // gives -88, so at 100.5 the video stands at 12.5.
                p->screenOffset.store(slot->mediaTime - now);
                p->currentFrame.store(slot->frameNumber);
                int32_t first = VIDEOSTATE_FIRSTFRAME;
                p->state.compare_exchange_strong(first, VIDEOSTATE_STEADY);
                LockMutex(p->clockMutex);
                // The deadline is when the next picture is due. With one picture ready, the
                // expected media time is moved onto the show clock: 5.04 expected, 5.00 shown at
                // 100.00 gives 100.04.
                const double deadline = p->ready == 2 ? p->slots[p->readPos ^ 1].showTime
                                                      : p->nextExpected + slot->showTime - slot->mediaTime;
                bool drop = false;
                if (deadline < now) {
                    // Being late raises the skip factor by 5 percent, so the decoding thread drops
                    // more before converting. This picture is dropped too if another is waiting or
                    // it is over half a second late, but not once a second has passed since the
                    // last one shown.
                    p->skipFactor *= 1.05;
                    drop = (p->ready == 2 || now > deadline + 0.5) && now - lastShown < 1.0;
                }
                UnlockMutex(p->clockMutex);
                const int32_t index = p->readPos;
                UnlockMutex(p->ringMutex);
                if (!drop) {
                    // Presenting runs without the ring mutex, so decoding can go on. The slot
                    // stays counted in `ready` and is not overwritten, and this flag keeps
                    // QueuePicture from reading a full ring as a sign of spare speed.
                    p->presenting.store(1);
                    PresentVideoFrame(slot, p, 1);
                    p->presenting.store(0);
                    p->shownSlot = index;
                    lastShown = VideoNow();
                }
                LockMutex(p->ringMutex);
                p->readPos ^= 1;
                p->ready--;
                SetSignal(p->ringSignal);
                // The next picture may already be due, so the loop looks again without waiting.
                waitMs = 0;
            } else {
                // 2.
                waitMs = int64_t((slot->showTime - now) * 1000.0);
            }
        } else if (!p->finished.load() && p->endOfFile.load() && ListEmpty(&p->pictures) && ListEmpty(&p->sounds) &&
                   !p->videoBusy.load()) {
            // 3. (after the locks go: keeping the last frame takes the
            // slot mutex, which comes before the present mutex)
            finish = true;
        } else if (p->finished.load()) {
            waitMs = 10;
        }
        UnlockMutex(p->presentMutex);
        // FinishVideo needs the present and ring mutexes released; the ring mutex is taken again
        // because the wait below uses it. While `finished` stays set the end branch is not entered
        // again.
        if (finish) {
            finish = false;
            UnlockMutex(p->ringMutex);
            FinishVideo(p);
            LockMutex(p->ringMutex);
        }
        // 4.
        if (waitMs > 0 && WaitSignalTimed(p->refreshSignal, p->ringMutex, self, waitMs) == SIGNALWAIT_STOP) {
            UnlockMutex(p->ringMutex);
            break;
        }
        UnlockMutex(p->ringMutex);
        // Counts the first ten passes of the loop and then stays at 10.
        if (p->refreshLoops.load() < 10) p->refreshLoops.fetch_add(1);
    }
    return EndThread(self);
}

// Fills `out` with exactly n bytes, silence included, and returns 0; -1 means the thread is to
// stop and `out` may be incomplete. Decoded sound left over stays in soundBuffer for the next
// call.
int32_t FillVideoAudio(vlVideoPlayer *p, vlThread *thread, uint8_t *out, int32_t n) {
    void *handle = p->source.source.handle;
    int32_t delivered = 0;
    while (delivered < n) {
        if (p->soundTaken >= p->soundBytes) {
            // 1.
            if (p->paused.load()) break;
            // A packet the decoder has not used up is kept here across rounds and calls, so a new
            // one is taken only when it is gone.
            if (p->soundPacket == nullptr) {
                bool stop = false, ended = false;
                vlVideoPacketNode *node = TakePacketNode(&p->sounds, thread, &stop, &ended);
                if (stop || IsThreadStopRequested(thread)) {
                    if (node) {
                        if (node->packet) p->source.ops.FreePacket(node->packet);
                        FreeMemory(node);
                    }
                    return -1;
                }
                if (node == nullptr) {
                    if (ended) {
                        // VideoAudioThread waits for this before it stops the channel. A later
                        // packet or marker clears it again.
                        p->soundDrained.store(1);
                        break;
                    }
                    continue;
                }
                p->soundDrained.store(0);
                void *packet = node->packet;
                const double time = node->time;
                FreeMemory(node);
                if (packet == nullptr) {
                    LockMutex(p->sourceMutex);
                    p->source.ops.FlushAudio(handle);
                    UnlockMutex(p->sourceMutex);
                    // Stays at 2 until the next decoded frame sets it back to 0.
                    p->flushState.store(2);
                    continue;
                }
                // -1 stands for a packet without a time; the clock then runs on by the bytes
                // decoded.
                if (time != -1) p->soundClock.store(time);
                p->soundPacket = packet;
            }
            // 2.
            vlAudioFrame frame{};
            frame.buffer = reinterpret_cast<int16_t *>(p->soundBuffer);
            frame.capacity = VIDEO_SOUND_BUFFER;
            LockMutex(p->sourceMutex);
            p->source.ops.DecodeAudioFrame(handle, p->soundPacket, &frame);
            UnlockMutex(p->sourceMutex);
            const int32_t produced = frame.produced < 0 ? 0 : std::min(frame.produced, VIDEO_SOUND_BUFFER);
            // A decoder that neither consumes the packet nor produces
            // anything would be asked forever: the packet goes.
            if (frame.consumed || produced == 0) {
                p->source.ops.FreePacket(p->soundPacket);
                p->soundPacket = nullptr;
            }
            p->soundBytes = produced;
            p->soundTaken = 0;
            // The clock moves to the end of the new sound at once, and soundPending holds what is
            // not yet delivered; QueuePicture combines the two.
            p->soundClock.store(p->soundClock.load() + produced * SoundSecondsPerByte(p));
            p->soundPending.store(produced);
            p->flushState.store(0);
            continue;
        }
        // 3.
        const int32_t take = std::min(n - delivered, p->soundBytes - p->soundTaken);
        memcpy(out + delivered, p->soundBuffer + p->soundTaken, size_t(take));
        p->soundTaken += take;
        p->soundPending.store(p->soundBytes - p->soundTaken);
        delivered += take;
    }
    if (delivered < n) memset(out + delivered, 0, size_t(n - delivered));
    return 0;
}

void *VideoAudioThread(void *arg) {
    vlThread *self = GetThreadStartArg(arg, nullptr);
    vlVideoPlayer *p = PlayerOf(self);
    PrepareAudioThread();
    ReportThreadStarted(self);
    vlVideoAudioBuffer *buf = p->audio;
    buf->thread = self;
    while (!IsThreadStopRequested(self)) {
        // The video has ended and its last sound was decoded: the channel
        // stops once the output took what is queued (within two seconds).
        if (p->finished.load() && p->soundDrained.load() && !buf->stopped.load()) {
            // The output may never empty its queue, so the wait is bounded at 2000 sleeps of 1 ms.
            for (int32_t i = 0; i < 2000 && !IsThreadStopRequested(self); i++) {
                LockMutex(buf->track.mutex);
                const int32_t queued = buf->track.bytesQueued;
                UnlockMutex(buf->track.mutex);
                if (queued == 0) break;
                SleepMilliseconds(1);
            }
            StopVideoAudio(p);
        }
        // A stopped channel leaves the thread idling rather than ended, so feeding resumes when
        // the flag is cleared.
        if (buf->stopped.load()) {
            SleepMilliseconds(10);
            continue;
        }
        if (FeedVideoAudio(self, buf, p) < 0) break;
    }
    return EndThread(self);
}
