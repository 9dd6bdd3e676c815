// A video's sound channel: the hand-over buffer that the video's audio
// thread fills chunk by chunk and the audio output thread drains
// (its vlVideoSoundtrack side).
#include <cstring>
#include <new>

#include "media/video/video_player.h"
#include "platform/linux/audio_output.h"
#include "platform/linux/memory.h"
#include "platform/linux/mutex.h"
#include "platform/linux/thread.h"
#include "platform/linux/wakeup.h"

namespace {

// The buffer is allocated first, then a channel is claimed for it, and the audio thread's repeated
// feed calls top up its queue, with the first chunk switching the channel to video output. The
// buffer and the channel table have separate mutexes, which are held one after the other and not
// nested. Stopping leaves the memory in place, and freeing detaches the channel before releasing
// anything.
int32_t ChunkBytes(const vlVideoPlayer *p) { return p->chunkFrames * p->bytesPerFrame; }

}  // namespace

// Needs p->audio to be set already. The slot is claimed under the channel mutex, but the output is
// opened after the mutex is released.
vlErrorCode OpenVideoAudioChannel(vlVideoPlayer *p) {
    vlVideoAudioBuffer *buf = p->audio;
    if (buf == nullptr) return ERR_MEM;
    LockMutex(gChannelMutex);
    int32_t channel = -1;
    for (int32_t i = 0; i < VL_SOUND_CHANNELS && channel < 0; i++) {
        const vlSoundChannel &ch = gSoundChannels[i];
        // The video pointer is tested too because a claim below sets it at once, while
        // CHANNEL_VIDEO comes only with the first chunk.
        if (ch.state == CHANNEL_FREE && ch.pcm == nullptr && ch.video == nullptr) channel = i;
    }
    if (channel < 0) {
        UnlockMutex(gChannelMutex);
        return ERR_NOCHANNEL;
    }
    vlSoundChannel *ch = &gSoundChannels[channel];
    ClearSoundChannel(ch);
    ch->video = &buf->track;
    ch->volume.store(p->volume);
    buf->track.channel = channel;
    UnlockMutex(gChannelMutex);
    const vlPcmFormat format{16, p->bytesPerFrame, p->channels >= 2 ? 2 : 1, PCM_FLAG_SIGNED};
    const vlErrorCode e = OpenChannelOutputOn("default", &format, channel, p->rate);
    // Gives the claimed slot back and resets the index to -1, so later stop and free calls leave
    // that channel alone. Errors other than ERR_MEM become ERR_OPENAUDIO.
    if (e != 0) {
        LockMutex(gChannelMutex);
        ClearSoundChannel(ch);
        UnlockMutex(gChannelMutex);
        buf->track.channel = -1;
        return e == ERR_MEM ? ERR_MEM : ERR_OPENAUDIO;
    }
    return 0;
}

vlVideoAudioBuffer *NewVideoAudioBuffer(vlVideoPlayer *p, vlThread *thread) {
    const int32_t chunk = ChunkBytes(p);
    // Two chunks must fit into the buffer, so one may take at most 131072 bytes. 1024 frames of 4
    // bytes give a chunk of 4096 and a capacity of 8192.
    if (chunk <= 0 || chunk > VIDEO_SOUND_BUFFER / 2) return nullptr;
    void *memory = AllocMemory(sizeof(vlVideoAudioBuffer), 1);
    if (memory == nullptr) return nullptr;
    // Constructed in place because the record holds an atomic; FreeVideoAudioBuffer runs the
    // matching destructor by hand.
    auto *buf = new (memory) vlVideoAudioBuffer();
    buf->track.mutex = NewMutex();
    buf->track.data = static_cast<uint8_t *>(AllocMemory(VIDEO_SOUND_BUFFER, 1));
    if (buf->track.mutex == nullptr || buf->track.data == nullptr) {
        FreeMutex(buf->track.mutex);
        FreeMemory(buf->track.data);
        FreeMemory(buf);
        return nullptr;
    }
    buf->track.channels = p->channels >= 2 ? 2 : 1;
    buf->track.bytesPerFrame = p->bytesPerFrame;
    buf->track.channel = -1;
    buf->capacity = 2 * chunk;
    buf->thread = thread;
    buf->video = p;
    return buf;
}

// Does one step per call: the first chunk, or at most one refill. Returns -1 once the thread is
// asked to stop, otherwise the result of the fill.
int32_t FeedVideoAudio(vlThread *thread, vlVideoAudioBuffer *buf, vlVideoPlayer *p) {
    const int32_t chunk = ChunkBytes(p);
    int32_t result = 0;
    if (!buf->started) {
        // 1.
        uint8_t *staging = buf->track.data + buf->capacity;  // the free half
        result = FillVideoAudio(p, thread, staging, chunk);
        if (result == 0) {
            LockMutex(buf->track.mutex);
            memcpy(buf->track.data, staging, size_t(chunk));
            buf->track.bytesQueued = chunk;
            UnlockMutex(buf->track.mutex);
            LockMutex(gChannelMutex);
            // Set only after the first chunk is queued, so the channel does not enter this state
            // with an empty buffer.
            if (buf->track.channel >= 0) gSoundChannels[buf->track.channel].state = CHANNEL_VIDEO;
            UnlockMutex(gChannelMutex);
            // Reached only on success, so a failed first fill is tried again on the next call.
            buf->started = 1;
        }
    } else {
        LockMutex(buf->track.mutex);
        const int32_t filled = buf->track.bytesQueued;
        UnlockMutex(buf->track.mutex);
        // Refills when one chunk or less is left: with 4096-byte chunks, at 4096 queued bytes or
        // fewer.
        if (!buf->stopped.load() && filled <= buf->capacity / 2) {
            // 2. Decoded outside the lock (the decoder may wait for
            // packets), appended under it.
            uint8_t staging[8192];
            uint8_t *into = chunk <= int32_t(sizeof staging) ? staging : nullptr;
            if (into == nullptr) into = static_cast<uint8_t *>(AllocMemory(chunk, 0));
            if (into == nullptr) return IsThreadStopRequested(thread) ? -1 : 0;
            result = FillVideoAudio(p, thread, into, chunk);
            if (result == 0) {
                LockMutex(buf->track.mutex);
                // Measured again under the lock, since the queue may have drained during decoding.
                const int32_t room = VIDEO_SOUND_BUFFER - buf->track.bytesQueued;
                const int32_t n = chunk < room ? chunk : room;
                memcpy(buf->track.data + buf->track.bytesQueued, into, size_t(n));
                buf->track.bytesQueued += n;
                UnlockMutex(buf->track.mutex);
            }
            if (into != staging) FreeMemory(into);
            if (result != 0) return IsThreadStopRequested(thread) ? -1 : result;
        }
        // 3.
        SleepMilliseconds(1);
    }
    if (IsThreadStopRequested(thread)) return -1;
    return result;
}

// A repeated call does nothing.
void StopVideoAudio(vlVideoPlayer *p) {
    vlVideoAudioBuffer *buf = p->audio;
    if (buf == nullptr || buf->stopped.load()) return;
    if (buf->track.channel >= 0) StopChannel(buf->track.channel);
    buf->stopped.store(1);
}

void FreeVideoAudioBuffer(vlVideoAudioBuffer *buf) {
    if (buf == nullptr) return;
    if (!buf->stopped.load() && buf->track.channel >= 0) StopChannel(buf->track.channel);
    buf->stopped.store(1);
    // The channel must drop its pointer to the track before the track's mutex and data are freed.
    if (buf->track.channel >= 0) {
        LockMutex(gChannelMutex);
        ClearSoundChannel(&gSoundChannels[buf->track.channel]);
        UnlockMutex(gChannelMutex);
    }
    FreeMutex(buf->track.mutex);
    FreeMemory(buf->track.data);
    buf->~vlVideoAudioBuffer();
    FreeMemory(buf);
}
