// The eight playback channels and the records they play: samples, music
// streams with their double buffer, Protracker module players and video
// soundtracks.
//
// These are the sound library's records. They live here, below the audio
// output thread that plays them, so that the platform's output code and the
// sound library above it share one definition; the sound library adds its
// own fields to these records (never a second record of the same thing).
//
// Locking: gChannelMutex (audio_output.h) guards every channel record
// between the main thread and the output thread, except the volume, which
// the main thread stores without the lock into an atomic word.
#pragma once

#include <sys/time.h>
#include <time.h>

#include <atomic>
#include <cstdint>

struct vlMutex;

enum : int32_t {
    VL_SOUND_CHANNELS = 8,
    // The module player renders 16-bit signed stereo at this rate; its ring
    // holds one second.
    VL_MODULE_RATE = 48000,
    VL_MODULE_RING_FRAMES = 48000,
};

// Channel states.
enum : int32_t {
    CHANNEL_FREE = 0,
    CHANNEL_CLAIMED = 1,
    CHANNEL_SAMPLE = 2,
    CHANNEL_MODULE = 3,
    CHANNEL_MUSIC = 4,
    CHANNEL_VIDEO = 5,
};

// PCM codes: the frame layouts of samples and streams.
enum : int32_t {
    PCM_MONO_U8 = 0,
    PCM_STEREO_U8 = 1,
    PCM_MONO_S8 = 2,
    PCM_STEREO_S8 = 3,
    PCM_MONO_S16 = 4,
    PCM_STEREO_S16 = 5,
};

// Format flags.
enum : int32_t {
    PCM_FLAG_BIGENDIAN = 1,
    PCM_FLAG_SIGNED = 2,
};

// Media event kinds (PostMediaEvent).
enum : int32_t {
    MEDIA_SAMPLE_END = 5,
    MEDIA_SAMPLE_LOOP = 6,
    MEDIA_MUSIC_END = 7,
    MEDIA_VIDEO_END = 8,
};

// What a PCM is opened with: bits per sample (8 or 16), bytes per frame,
// channels (1 or 2), flags (PCM_FLAG_...).
struct vlPcmFormat {
    int32_t bits;
    int32_t bytesPerFrame;
    int32_t channels;
    int32_t flags;
};

// The sample data of a playing sample.
struct vlSampleData {
    uint8_t *frames;
    int32_t bytesPerFrame;
    int32_t flags;       // PCM_FLAG_...
    int64_t frameCount;
    int32_t pcmCode;     // PCM_...
    vlPcmFormat format;  // what OpenChannelOutput hands to ALSA
    int32_t rate;        // frames per second
};

// A music stream's double buffer: two halves of `halfFrames` frames each,
// one after the other from `start`. The decoder thread refills the half
// that was just played and stores its frame count in `nextHalfFrames` and,
// when the source ran out, the end state (0 playing, 1 the last half is
// queued, 2 ended); the output thread reads them. `refillsPending` counts
// the refills asked for and not yet finished: the output does not move on
// to a half while it is being filled.
struct vlStreamBuffer {
    uint8_t *start;
    int32_t halfFrames;
    std::atomic<int32_t> nextHalfFrames;
    std::atomic<int32_t> endState;
    std::atomic<int32_t> refillsPending;
};

// A music stream as the output thread sees it.
struct vlMusicStream {
    int32_t pcmCode;
    int32_t flags;
    int32_t bytesPerFrame;
    // Set by the output thread when a loop restarts or the stream ends.
    timeval timeStamp;
    vlStreamBuffer buffer;
};

// A module player's state begins with its module image; the module player
// (InitModulePlayer) says how many bytes the whole state takes.
struct vlModulePlayer {
    const uint8_t *moduleImage;
    int32_t moduleSize;
};

// The sound of a playing video: the bytes that its audio decoder queued
// (under `mutex`), its channel count and frame size, and the channel it
// plays on.
struct vlVideoSoundtrack {
    vlMutex *mutex;
    uint8_t *data;
    int32_t bytesQueued;
    int32_t channels;       // 2 stereo
    int32_t bytesPerFrame;
    int32_t channel;        // index into gSoundChannels, -1 none
};

// Who a channel plays for: the object's identifier and handle.
struct vlSoundOwner {
    int32_t id;
    void *handle;
};

struct vlSoundChannel {
    vlSampleData *sample;
    vlMusicStream *stream;
    vlModulePlayer *module;   // the master state the sound library reads
    int32_t state;            // CHANNEL_...
    vlSoundOwner owner;
    int32_t loopCount;        // loops to play
    int32_t currentLoop;      // from 1
    int64_t lastLoopFrames;
    int32_t lastLoopMs;
    int32_t loopMs;
    int64_t framesWritten;    // of the current loop, half or ring position
    std::atomic<int32_t> volume;  // 0-64; stored by the main thread unlocked
    int32_t loopStartPending;
    timeval loopStart;
    int32_t done;
    void *pcm;                // snd_pcm_t
    uint8_t *currentHalf;     // streams: the half being played
    int32_t halfFrames;       // and its frame count
    timer_t loopTimer;
    vlModulePlayer *moduleCopy;   // renders ahead into the ring
    int64_t moduleFramesRendered; // by the master state
    int64_t hwBufferFrames;
    timeval doneTime;         // of the last write
    uint8_t *moduleRing;
    int32_t moduleRingBytes;
    vlVideoSoundtrack *video;
    // The output's own bookkeeping. The loop timer's signal carries a token
    // of the channel's index and `loopTimerGeneration` (unique over the
    // run), so that a signal that arrives after the timer was deleted (and
    // the channel perhaps reused) is recognised and ignored.
    int32_t loopTimerArmed;
    uint32_t loopTimerGeneration;
    // The loop whose start the armed timer announces (fixed when armed).
    int32_t loopTimerLoop;
    // Frames per second the channel's PCM plays a sample at (its pitch);
    // 0: the sample's own rate.
    int32_t playRate;
    // A refill request the stream decoder refused; asked again each round.
    int32_t decodePending;
    // When the output's first write was taken (monotonic microseconds, 0
    // before): the start of playing where the device keeps no trigger
    // time stamp of its own.
    int64_t playStartUs;
};

extern vlSoundChannel gSoundChannels[VL_SOUND_CHANNELS];

// Non-zero while the script handles that event (the sound library sets
// them); the output thread posts the event only then.
extern std::atomic<int32_t> gOnSampleLoopHandler;
extern std::atomic<int32_t> gOnSampleEndHandler;
extern std::atomic<int32_t> gOnMusicEndHandler;

// Sets every field of the channel to zero (state CHANNEL_FREE).
void ClearSoundChannel(vlSoundChannel *channel);

// Bytes per frame of PCM codes 0-5 (1, 2, 1, 2, 2, 4); 0 for any other.
int32_t GetPcmFrameSize(int32_t pcmCode);
