// Audio streams: frames read from a sample file (IFF 8SVX, IFF 16SV, RIFF
// WAVE), from a sound-stream plug-in, or from buffers the script hands over
// (user-fed). The same streams load whole files into samples and feed the
// music channel's double buffer (stream_decoder.h).
//
// The record extends vlMusicStream, the part that the audio output thread
// reads (its double buffer, its time stamp, its frame layout).
#pragma once

#include <pthread.h>
#include <sys/time.h>

#include <atomic>
#include <cstdint>

#include "base/error_codes.h"
#include "base/object_header.h"
#include "platform/linux/sound_channel.h"

struct vlFileHandle;
struct vlMutex;
struct vlVmState;
struct vlPluginNode;

enum : int32_t {
    STREAM_8SVX = 1,
    STREAM_16SV = 2,
    STREAM_WAVE = 3,
    STREAM_NATIVE = 4,
    STREAM_PLUGIN = 5,
    STREAM_USERFED = 6,
};

// A buffer of a user-fed stream; its frames follow the node in the same
// allocation. `data` NULL marks the end of the music.
struct vlMusicBufferNode {
    vlMusicBufferNode *next;
    vlMusicBufferNode *prev;
    uint8_t *data;
    int64_t bytes;
    int64_t consumed;  // frames already read
    int64_t count;     // frames
    int32_t usedUp;
};

struct vlAudioStream : vlMusicStream {
    void *reader;              // vlFileHandle of a file reader; a plug-in's handle
    vlPcmFormat format;        // bits, bytes per frame, channels, flags
    int32_t rate;
    int32_t compression;       // IFF: always 0 once open
    int64_t dataBytes;         // -1 when not known
    int64_t frames;            // -1 for a user-fed stream
    int64_t endFrame;
    int64_t framesRead;        // the read position
    int64_t dataOffset;        // file offset of the first frame
    int64_t planeFrames;       // IFF stereo: frames of one plane as the header says
    int32_t decodeFrameBytes;
    int32_t frameDivisor;      // 1
    int64_t lastReadBytes;
    int64_t lastReadFrames;
    int32_t readerType;        // STREAM_...
    int32_t formatCode;        // PCM code or -1
    int32_t bitRate;           // kbit/s of a plug-in, else 0
    uint8_t *planeBuffer;      // IFF stereo: one plane's block
    int64_t planeBufferBytes;
    timeval positionTime;      // play position at the start of playing
    int64_t playedMs;          // summed over the stops that kept the position
    int32_t seekable;
    int32_t subsongs;
    vlPluginNode *plugin;
    // User-fed streams.
    vlVmState *vm;
    vlMutex *queueLock;
    vlMusicBufferNode *queueHead;
    vlMusicBufferNode *queueTail;
    int64_t fillFrames;        // frames the queue should hold: one second
    int64_t queuedFrames;      // frames appended so far
    int32_t refill;            // 1 after a stop: the next start primes the queue
    // On a channel (stream_decoder.cpp): the passes to play and the pass
    // being decoded, and whether the whole stream sat in the first half.
    int32_t passes;
    std::atomic<int32_t> pass;
    int32_t wholeStreamBuffered;
};

// Opens a stream on the file: plug-ins first, then the three readers.
// ERR_READFILE (the file does not open), ERR_MEM, ERR_OPENSOUND2 (nothing
// recognises it); the file name is the error argument.
vlErrorCode OpenAudioStream(const char *name, int32_t subsong, int32_t forMusic, vlAudioStream **out);
// A stream that the script feeds (FillMusicBuffer): PCM code 5, 4, 3 or
// (any other) mono 8-bit; 8-bit data is unsigned. ERR_SEMAPHORE, ERR_MEM.
vlErrorCode NewUserFedStream(vlVmState *vm, int32_t rate, int32_t formatCode, vlAudioStream **out);
// Appends `frames` frames (copied) to a user-fed stream's queue; `pcm`
// NULL appends the end marker. ERR_MEM.
vlErrorCode AppendMusicBuffer(vlAudioStream *stream, const void *pcm, int64_t frames);
// Frees every queued buffer of a user-fed stream.
void EmptyMusicQueue(vlAudioStream *stream);
// Stops the stream first when it plays (or waits for its stop).
void CloseAudioStream(vlAudioStream *stream);

// Reads up to `frames` frames at the read position; the frames read.
// `ended` (may be NULL) becomes 1 when the source ran out.
int64_t ReadStream(vlAudioStream *stream, void *buffer, int64_t frames, int32_t *ended);
// Moves the read position (file readers and plug-ins) and sets the play
// position to that frame.
void SeekAudioStream(vlAudioStream *stream, int64_t frame);
// Moves the read position to the first frame and nothing else (the
// decoder's rewind of a looping stream).
void RewindStream(vlAudioStream *stream);
// "IFF 8SVX", "IFF 16SV", "RIFF WAVE", the plug-in's name, "Custom stream".
const char *StreamFormatName(vlAudioStream *stream);

// The whole file into a new sample: ERR_STREAMASSAMPLE, ERR_8OR16BITONLY,
// ERR_MEM or OpenAudioStream's errors.
vlErrorCode LoadSampleData(const char *name, vlSampleData **out, int64_t *dataBytes, int32_t *rate,
                           int32_t *formatCode);
bool IsSampleFile(const char *name);

// Duration of a stream in ms: frames x 1000 / rate; 0 when unknown.
int64_t StreamDurationMs(const vlAudioStream *stream);
// Play position in ms (see stream_decoder.cpp for the time stamps).
int64_t StreamPositionMs(vlAudioStream *stream);
// Milliseconds between two time values.
int64_t MillisecondsBetween(const timeval &from, const timeval &to);
