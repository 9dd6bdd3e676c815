// The video player: one open video played on a display by four threads.
// A demultiplexing thread pulls packets from the source into a picture list
// and a sound list; a video thread decodes pictures into a two-frame ring
// and gives each its show time; a refresh thread presents each frame when
// it is due (queued on the display, put into the window by the main
// thread's event pump); an audio thread feeds the decoded sound to a sound
// channel. With sound, the sound clock paces the pictures.
//
// The operations below run on the main thread; the records' fields that
// the threads share are atomics or guarded by the mutex named beside them.
#pragma once

#include <atomic>
#include <cstdint>

#include "base/error_codes.h"
#include "media/video/video_frames.h"
#include "media/video/video_open.h"
#include "platform/linux/sound_channel.h"

struct vlDisplay;
struct vlVmState;
struct vlMutex;
struct vlSignal;
struct vlThread;
struct vlVideoPlayer;

// Which driver plays a video.
constexpr int32_t VIDEODRIVER_NATIVE = 0;
constexpr int32_t VIDEODRIVER_PLAYER = 1;

struct vlVideoHandle {
    int32_t driver;  // VIDEODRIVER_...
    vlVideoPlayer *player;
};

// -1 until ForceVideoDriver: non-zero tries this player first (1: only
// it), 0 the native driver only.
extern int32_t gVideoDriverPreference;

// A queued packet; `packet` NULL is a flush marker.
struct vlVideoPacketNode {
    vlVideoPacketNode *next;
    void *packet;
    int32_t size;
    double time;
};

struct vlVideoPacketList {
    vlVideoPacketNode *head, *tail;  // under mutex
    int64_t bytes;                   // under mutex
    vlMutex *mutex;
    vlSignal *signal;
    std::atomic<int32_t> ended;  // the source is exhausted and nothing more comes
};

struct vlVideoSlot {
    uint32_t *pixels;  // (width + 64) x height words, bytes X, R, G, B
    int32_t rowLength;
    double showTime;   // monotonic seconds
    double mediaTime;
    int32_t frameNumber;
};

// The hand-over buffer between the video's audio thread and the audio
// output thread (whose side is the channel's vlVideoSoundtrack).
struct vlVideoAudioBuffer {
    int32_t started;  // the first chunk is in
    std::atomic<int32_t> stopped;
    vlThread *thread;
    vlVideoSoundtrack track;  // track.mutex guards track.data and track.bytesQueued
    int32_t capacity;         // two chunks
    vlVideoPlayer *video;
};

// Player states (`state`).
enum : int32_t {
    VIDEOSTATE_STEADY = 0,
    VIDEOSTATE_SEEKING = 1,
    VIDEOSTATE_RESTARTED = 2,
    VIDEOSTATE_FIRSTFRAME = 3,
};

constexpr int32_t VIDEO_SOUND_BUFFER = 262144;

struct vlVideoPlayer {
    // Source.
    vlOpenedVideo source;
    int32_t nativeWidth, nativeHeight;
    int32_t duration;  // ms
    int32_t channels, rate;
    int32_t seekMode, seekRate;
    int32_t yuv, canSeek, noSound;
    double frameDuration;
    vlVideoConverter converter;  // the video thread's, or the main thread's while stopped or paused
    vlVideoConverter rebuild;    // native 32-bit frames into slots (main thread)
    vlMutex *sourceMutex;        // every call into the source
    vlMutex *slotMutex;          // a slot being written (video thread, SetVideoGeometry, seeks)
    // Output. The shown rectangle is under presentMutex once playing.
    std::atomic<vlDisplay *> display;  // NULL when not playing
    vlSoundOwner owner;                // the script's video, for its end event
    void *video;                       // the script's record (SetVideoStateByPlayer)
    int32_t x, y, width, height;
    int32_t smooth;
    // Packets.
    vlVideoPacketList pictures, sounds;
    // Frame ring, under ringMutex.
    vlVideoSlot slots[2];
    int32_t ready, readPos, writePos;
    int32_t shownSlot;  // the slot presented last, -1 none
    vlMutex *ringMutex;
    vlSignal *ringSignal;
    // Clocks (seconds). Under clockMutex: nextExpected, skipFactor.
    double showClock;
    double lastMediaTime, lastDuration;
    double nextExpected;
    std::atomic<double> screenMediaTime, screenOffset;
    std::atomic<int32_t> currentFrame;
    double lastTimeA, lastTimeB;
    int32_t faultsA, faultsB;
    double skipFactor, skipAccumulator;
    vlMutex *clockMutex;
    int32_t frameCounter;  // pictures decoded since the start (frame numbers)
    // Sound.
    vlVideoAudioBuffer *audio;
    int32_t chunkFrames, bytesPerFrame;
    int32_t volume;
    void *soundPacket;  // being decoded
    uint8_t *soundBuffer;
    int32_t soundBytes, soundTaken;
    std::atomic<double> soundClock;
    std::atomic<int32_t> soundPending;  // decoded bytes not yet taken
    std::atomic<int32_t> soundDrained;  // the sound list ended and everything was decoded
    std::atomic<int32_t> flushState;  // 2 from a flush marker until the next sound decodes (read by seeks)
    // Threads.
    vlThread *demuxThread, *videoThread, *audioThread, *refreshThread;
    vlSignal *refreshSignal, *flushSignal;
    std::atomic<int32_t> refreshLoops;
    std::atomic<int32_t> flushRequest;
    std::atomic<int32_t> presenting;
    vlMutex *presentMutex;
    std::atomic<int32_t> videoBusy;  // the video thread holds a packet
    // Control.
    std::atomic<int32_t> paused;
    int32_t pausedPositionKept, pausedPosition;
    std::atomic<int32_t> seekRequest;
    int64_t seekTarget;
    std::atomic<int32_t> endOfFile;
    std::atomic<int32_t> finished;
    std::atomic<int32_t> finalPosition;
    int32_t stopPosition;
    std::atomic<int32_t> state;
    int32_t startPending;
    int32_t startPosition;
    int32_t grabMoved;  // a frame grab moved the source
    // The frame kept for redraws while paused or finished.
    uint32_t *keptPixels;
    int32_t keptWidth, keptHeight, keptRowLength;
    // The native-size picture ((native width + 64) x native height words):
    // the paused frame after a seek while paused (pausedValid).
    uint32_t *nativePixels;
    int32_t pausedValid;
    // Frame grabs.
    uint32_t *grabBuffer;
    int32_t grabCounter;
    int32_t playMoved;  // played since the last grab
};

// The services the player needs of the libraries above the media layer.
// The video library fills them at registration; NULL does nothing.
struct vlVideoPlayerHooks {
    // The refresh thread marks the script's video finished (under the
    // video list's mutex).
    void (*SetVideoStateByPlayer)(vlVideoPlayer *player, int32_t state);
};
extern vlVideoPlayerHooks gVideoPlayerHooks;

// Opening and closing. OpenVideoHandle: 0 with the handle and the
// source's figures; ERR_READFILE, ERR_LOADVIDEO (both with the path as the
// error argument), ERR_MEM, ERR_SEMAPHORE or ERR_SIGNAL.
vlErrorCode OpenVideoHandle(const char *path, vlVideoHandle *handle, int32_t *width, int32_t *height,
                            int32_t *duration, int32_t *canSeek);
int32_t ProbeVideoFile(const char *path);
// A player over a source opened already (taken over, also on failure):
// 0, ERR_MEM, ERR_SEMAPHORE or ERR_SIGNAL.
vlErrorCode OpenVideoPlayerOn(vlOpenedVideo *source, vlVideoPlayer **out);
void FreeVideoHandle(vlVideoHandle *handle);

// Playback. Start: 0, ERR_SEEKRANGE, ERR_THREAD, ERR_SEMAPHORE, ERR_MEM or
// the sound channel's error; a failed start leaves the player stopped.
vlErrorCode StartVideoPlayback(vlVideoHandle *handle, void *video, const vlSoundOwner *owner, vlDisplay *display,
                               int32_t x, int32_t y, int32_t width, int32_t height, int32_t volume, int32_t smooth);
void StopVideoPlayback(vlVideoHandle *handle);
void PauseVideoPlayback(vlVideoHandle *handle);
void ResumeVideoPlayback(vlVideoHandle *handle);
void SeekVideoPlayback(vlVideoHandle *handle, int32_t position);
void SetVideoVolumeLevel(vlVideoHandle *handle, int32_t volume);
int32_t GetVideoPosition(vlVideoHandle *handle);
int32_t GetVideoNumFrames(vlVideoHandle *handle);
const char *GetVideoFormatName(vlVideoHandle *handle);
// 1 once the refresh thread saw the end of the video.
int32_t IsVideoFinished(vlVideoHandle *handle);

// Frame output (video_output.cpp).
// Puts the slot onto the display: queued for the main thread from the
// refresh thread, else into the window at once. Nothing when nothing is
// visible or memory runs out.
void PresentVideoFrame(vlVideoSlot *slot, vlVideoPlayer *player, int32_t fromRefreshThread);
// Moves or resizes a playing, paused or finished video; the caller redraws.
void SetVideoGeometry(vlVideoHandle *handle, vlDisplay *display, int32_t x, int32_t y, int32_t width,
                      int32_t height, int32_t smooth);
// Presents the last frame again (the display was redrawn).
void RepresentVideoFrame(vlVideoHandle *handle);
// Removes the player's queued frames from the display's list.
void RemovePendingVideoFrames(vlDisplay *display, const vlVideoPlayer *player);
// A frame of a stopped video: mode 0 the frame index (0-based), 1 a time
// in ms; `skip` pictures after a seek. *pixels (0xAARRGGBB words, row
// length = width) stays the player's. 0, ERR_MEM, ERR_SEEKRANGE or
// ERR_VIDEOFRAME.
vlErrorCode GrabVideoFrame(vlVideoHandle *handle, int32_t position, int32_t mode, int32_t skip, uint32_t **pixels,
                           int32_t *width, int32_t *height);
// Every frame of a stopped video onto the display at x, y, and with a base
// name into "<base><n>.<extension>" files and "<base>.wav". `format` is
// the savers' format index. 0, ERR_MEM, ERR_WRITEFILE or the error that
// ended the event service.
vlErrorCode DumpVideoFrames(vlVmState *state, vlVideoHandle *handle, vlDisplay *display, int32_t x, int32_t y,
                            const char *baseName, int32_t format, const char *extension);

// Player internals shared by its files.
double VideoNow();
// The frame-based target of a seek to `position` ms.
int64_t VideoSeekTarget(vlVideoPlayer *p, int32_t position);
// Seeks the source to 0 and flushes both decoders.
void RewindVideoSource(vlVideoPlayer *p);
// Seconds of the video's clock.
double GetVideoClock(vlVideoPlayer *p);
// The decoded picture of a frame as the converter takes it.
vlDecodedPicture PictureOf(void *const planes[3], const int32_t pitches[3]);
// Decodes a picture packet (under the source's mutex): true with the
// picture and the frame's times.
bool DecodePicture(vlVideoPlayer *p, void *packet, vlDecodedPicture *picture, vlVideoFrame *frame);
// Reads packets until one decodes to a picture, freeing sound packets:
// 0 with the picture and its packet (which the caller frees after using
// the picture), or ERR_VIDEOFRAME at the end.
vlErrorCode DecodeNextPicture(vlVideoPlayer *p, vlDecodedPicture *picture, double *time, void **packet);
// Packet lists: frees every node (and its packet); appends one (NULL is a
// flush marker), false when out of memory.
void FreePacketNodes(vlVideoPlayer *p, vlVideoPacketList *list);
// Replaces the list's packets (freed) by a flush marker (`marker`) or
// nothing, in one step; the list is no longer ended.
void ResetPacketList(vlVideoPlayer *p, vlVideoPacketList *list, bool marker);
bool AppendPacketNode(vlVideoPacketList *list, void *packet, int32_t size, double time);
// The time of a decoded picture from its times A and B (-1, negative or
// non-finite: missing): B when present and it went backwards or stood
// still fewer times than A (or A is missing), else A, else 0.
double ChooseFrameTime(vlVideoPlayer *p, double a, double b);
// Sets the threads' signals (after a stop request).
void WakePlayerThreads(vlVideoPlayer *p);
// (width + 64) x height zero-filled words; NULL for bad sizes or no memory.
uint32_t *AllocPictureWords(int32_t width, int32_t height);
// Copies the slot shown last into the kept frame (paused, finished).
void KeepShownFrame(vlVideoPlayer *p);
// A paused or finished video: the source seeks to `target`, the next
// picture is shown at once and becomes the paused frame.
void SeekStoppedPicture(vlVideoPlayer *p, int64_t target, int32_t position);

// The threads (video_threads.cpp).
void *VideoDemuxThread(void *arg);
void *VideoDecodeThread(void *arg);
void *VideoRefreshThread(void *arg);
void *VideoAudioThread(void *arg);
// Fills n bytes of the video's sound (silence while paused or past the
// end): 0, or -1 once the audio thread is asked to stop.
int32_t FillVideoAudio(vlVideoPlayer *p, vlThread *thread, uint8_t *out, int32_t n);

// The video's sound channel (video_sound.cpp).
vlErrorCode OpenVideoAudioChannel(vlVideoPlayer *p);
vlVideoAudioBuffer *NewVideoAudioBuffer(vlVideoPlayer *p, vlThread *thread);
int32_t FeedVideoAudio(vlThread *thread, vlVideoAudioBuffer *buf, vlVideoPlayer *p);
void StopVideoAudio(vlVideoPlayer *p);
void FreeVideoAudioBuffer(vlVideoAudioBuffer *buf);
