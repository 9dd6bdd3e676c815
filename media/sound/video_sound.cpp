/*
 * Carries a video's sound from its decoder to an output channel through a buffer that holds two
 * chunks. The buffer is made first, then a channel is claimed and its device opened, and the
 * feeding step is repeated on the video's audio thread. The first chunk goes straight into the
 * shared data and switches the channel on; later ones are decoded into scratch memory and appended
 * under the buffer's mutex. Stopping marks the buffer so that nothing more is queued, and freeing
 * stops first if that has not happened.
 */
#include "media/sound/video_sound.h"

#include <cstring>
#include <new>

#include "media/sound/sound_channels.h"
#include "platform/linux/audio_output.h"
#include "platform/linux/wakeup.h"
#include "platform/linux/memory.h"
#include "platform/linux/mutex.h"
#include "platform/linux/thread.h"

vlVideoAudioBuffer *NewVideoAudioBuffer(vlVideoSound *video, vlThread *thread) {
    // Multiplied in 64 bits, so that the range check sees the true product: 1024 frames of 4 bytes
    // give a chunk of 4096 and a capacity of 8192.
    int64_t chunk = static_cast<int64_t>(video->framesPerDecode) * video->bytesPerFrame;
    if (chunk <= 0 || chunk > VL_VIDEO_AUDIO_MAX_CHUNK) return nullptr;
    void *memory = AllocMemory(sizeof(vlVideoAudioBuffer), 1);
    if (!memory) return nullptr;
    vlVideoAudioBuffer *b = new (memory) vlVideoAudioBuffer();
    b->mutex = NewMutex();
    if (!b->mutex) {
        FreeMemory(b);
        return nullptr;
    }
    b->data = b->bytes;
    b->channels = video->channels;
    b->bytesPerFrame = video->bytesPerFrame;
    b->channel = -1;
    b->chunkBytes = static_cast<int32_t>(chunk);
    b->capacity = static_cast<int32_t>(2 * chunk);
    b->thread = thread;
    b->video = video;
    video->buffer = b;
    video->channelIndex = -1;
    return b;
}

vlErrorCode OpenVideoAudioChannel(vlVideoSound *video) {
    vlVideoAudioBuffer *b = video->buffer;
    if (!b) return ERR_OPENAUDIO;
    // The channel is taken from now on, though its state stays 0.
    int32_t index = ClaimSoundChannel({CHANNEL_FREE, nullptr, nullptr, nullptr, b, nullptr, video->volume});
    if (index < 0) return ERR_NOCHANNEL;
    vlSoundChannel *ch = &gSoundChannels[index];
    const vlPcmFormat format = {16, video->bytesPerFrame, video->channels, PCM_FLAG_SIGNED};
    vlErrorCode e = OpenChannelOutputOn("default", &format, index, video->rate);
    if (e) {
        FreeSoundChannel(index);
        return e;
    }
    video->channelIndex = index;
    video->channel = ch;
    b->channel = index;
    return 0;
}

int32_t FeedVideoAudio(vlThread *thread, vlVideoAudioBuffer *b, vlVideoSound *video) {
    int32_t result = 0;
    if (!b->started) {
        b->bytesQueued = 0;
        result = video->FillVideoAudio(video, b->data);
        LockMutex(b->mutex);
        b->bytesQueued += b->chunkBytes;
        UnlockMutex(b->mutex);
        if (video->channel) {
            LockMutex(gChannelMutex);
            video->channel->state = CHANNEL_VIDEO;
            UnlockMutex(gChannelMutex);
        }
        b->started = 1;
    } else {
        LockMutex(b->mutex);
        // Half the capacity is one chunk, so the next one fits: with chunks of 4096 bytes, 4096
        // queued leaves room and 4097 does not.
        bool room = !b->stopped && b->bytesQueued <= b->capacity / 2;
        UnlockMutex(b->mutex);
        if (room) {
            // Decoded outside the lock, so that the output never waits for
            // a decoder that waits for its packets.
            result = video->FillVideoAudio(video, b->scratch);
            if (result) return thread && IsThreadStopRequested(thread) ? -1 : result;
            LockMutex(b->mutex);
            // The end of the queue is read again under the lock, as it may have moved during
            // decoding.
            memcpy(b->data + b->bytesQueued, b->scratch, static_cast<size_t>(b->chunkBytes));
            b->bytesQueued += b->chunkBytes;
            UnlockMutex(b->mutex);
        }
        SleepMilliseconds(1);
    }
    if (thread && IsThreadStopRequested(thread)) return -1;
    return result;
}

void StopVideoAudio(vlVideoSound *video) {
    vlVideoAudioBuffer *b = video->buffer;
    if (video->channel) StopChannelOutput(video->channel);
    if (b) {
        LockMutex(b->mutex);
        b->stopped = 1;
        UnlockMutex(b->mutex);
    }
}

void FreeVideoAudioBuffer(vlVideoAudioBuffer *b) {
    if (!b) return;
    vlVideoSound *video = b->video;
    if (!b->stopped && video) StopVideoAudio(video);
    // The channel record must let go of the buffer before its mutex and memory are freed, or the
    // output thread could still reach them.
    if (video && video->channel) {
        LockMutex(gChannelMutex);
        ClearSoundChannel(video->channel);
        UnlockMutex(gChannelMutex);
        video->channel = nullptr;
        video->channelIndex = -1;
    }
    if (video) video->buffer = nullptr;
    FreeMutex(b->mutex);
    // The buffer was built by placement new in AllocMemory's block, so it is destroyed and freed
    // in two steps.
    b->~vlVideoAudioBuffer();
    FreeMemory(b);
}
