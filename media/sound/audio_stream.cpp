// Opening, reading, seeking and closing audio streams; user-fed queues;
// whole files loaded into samples.
#include "media/sound/audio_stream.h"

#include <cstring>
#include <new>

#include "base/run_globals.h"
#include "media/sound/sample_data.h"
#include "media/sound/sample_readers.h"
#include "media/sound/stream_decoder.h"
#include "platform/linux/audio_output.h"
#include "platform/linux/file_handle.h"
#include "platform/linux/memory.h"
#include "platform/linux/mutex.h"
#include "runtime/plugins/plugin_manager.h"

namespace {

// Puts one stream interface over three sources: sound plug-ins, built-in sample readers and a
// queue of buffers supplied by the caller. Opening a file tries the plug-ins first, then the
// reader picked from the file's first 64 bytes. The format is then copied into the stream's flat
// fields, so this step must follow the one that sets format. From there on readerType decides
// which branch reading, seeking and closing take. The queue is shared by its appending and reading
// sides under queueLock. Loading a sample runs the whole path: open, one read of all frames,
// close.
void FillFormatFields(vlAudioStream *s) {
    s->bytesPerFrame = s->format.bytesPerFrame;
    s->flags = s->format.flags;
    s->decodeFrameBytes = s->format.bytesPerFrame;
    s->frameDivisor = 1;
    s->formatCode = PcmCodeOf(&s->format);
    s->pcmCode = s->formatCode;
}

const vlPluginInfo *PluginInfoOf(const vlPluginNode *node) {
    return node && node->handle ? node->handle->info : nullptr;
}

// Offers the file to every loaded sound-stream plug-in in load order.
bool OpenPluginStream(const char *name, int32_t subsong, vlAudioStream *s) {
    // The first plug-in that returns a handle wins, so load order decides when several accept the
    // same file.
    for (vlPluginNode *node = gPluginList; node; node = node->next) {
        const vlPluginInfo *info = PluginInfoOf(node);
        if (!info || !(node->capabilities & PLUGINCAPS_SOUND) || !info->OpenStream) continue;
        vlPluginStreamInfo si{};
        si.subsong = subsong;
        void *handle = reinterpret_cast<vlPluginOpenStreamFunction>(info->OpenStream)(name, &si);
        if (!handle) continue;
        s->plugin = node;
        s->reader = handle;
        s->rate = si.rate;
        s->format.channels = si.channels;
        s->format.bits = si.bits;
        // 16-bit stereo gives 2 x 2 = 4 bytes; any bit depth other than 16 counts as one byte per
        // channel.
        s->format.bytesPerFrame = (si.bits == 16 ? 2 : 1) * (si.channels == 2 ? 2 : 1);
        s->format.flags = si.flags & (PCM_FLAG_BIGENDIAN | PCM_FLAG_SIGNED);
        s->frames = s->endFrame = si.frames;
        s->dataBytes = static_cast<int64_t>(si.frames) * s->format.bytesPerFrame;
        s->seekable = (si.flags & 4) ? 1 : 0;
        s->subsongs = si.subsongs;
        s->readerType = STREAM_PLUGIN;
        return true;
    }
    return false;
}

int64_t ReadPluginStream(vlAudioStream *s, void *buffer, int64_t frames, int32_t *ended) {
    const vlPluginInfo *info = PluginInfoOf(s->plugin);
    if (!info || !info->StreamSamples) return 0;
    // The plug-in interface counts in 32 bits, so a larger request is cut to INT32_MAX and comes
    // back short.
    vlPluginStreamRead r{buffer, static_cast<int32_t>(frames > INT32_MAX ? INT32_MAX : frames), 0};
    int32_t got = reinterpret_cast<vlPluginStreamSamplesFunction>(info->StreamSamples)(s->reader, &r);
    // A negative count from the plug-in reads as no frames, and one above r.frames is cut down,
    // because ReadStream adds the result to the stream's position.
    if (got < 0) got = 0;
    if (got > r.frames) got = r.frames;
    if (ended && r.ended) *ended = 1;
    return got;
}

uint8_t SilenceByte(const vlAudioStream *s) {
    // Unsigned 8-bit samples rest at their midpoint, 0x80; the other formats rest at zero, which
    // also lets memset fill 16-bit samples bytewise.
    return s->format.bits == 8 && !(s->format.flags & PCM_FLAG_SIGNED) ? 0x80 : 0;
}

// Copies queued frames under the lock and only marks finished nodes; AppendMusicBuffer unlinks
// them later. With 100 frames queued and 300 asked for, the result is 300, of which 200 are
// silence. If an end marker follows the 100 frames, the result is 100 and *ended is 1.
int64_t ReadUserFed(vlAudioStream *s, uint8_t *out, int64_t frames, int32_t *ended) {
    int32_t bpf = s->format.bytesPerFrame;
    int64_t done = 0;
    LockMutex(s->queueLock);
    vlMusicBufferNode *node = s->queueHead;
    while (done < frames) {
        while (node && node->usedUp) node = node->next;
        if (!node) {
            // The queue ran dry: the rest is silence, and the music goes on.
            memset(out + done * bpf, SilenceByte(s), static_cast<size_t>((frames - done) * bpf));
            done = frames;
            break;
        }
        // The marker is not flagged as used up, so later reads stop here too until the queue is
        // emptied.
        if (!node->data) {
            if (ended) *ended = 1;
            break;
        }
        int64_t n = node->count - node->consumed;
        if (n > frames - done) n = frames - done;
        memcpy(out + done * bpf, node->data + node->consumed * bpf, static_cast<size_t>(n * bpf));
        node->consumed += n;
        done += n;
        if (node->consumed >= node->count) node->usedUp = 1;
    }
    UnlockMutex(s->queueLock);
    return done;
}

}  // namespace

int64_t MillisecondsBetween(const timeval &from, const timeval &to) {
    // The microsecond part may be negative and then borrows from the seconds: from 1.9 s to 3.1 s
    // gives 2000 - 800 = 1200.
    return (static_cast<int64_t>(to.tv_sec) - from.tv_sec) * 1000 + (to.tv_usec - from.tv_usec) / 1000;
}

vlErrorCode OpenAudioStream(const char *name, int32_t subsong, int32_t, vlAudioStream **out) {
    SetErrorArgString(name);
    vlFileHandle *probe = OpenFileHandle(name, FILEMODE_READ);
    if (!probe) return ERR_READFILE;
    // Zeroed so that a file shorter than 64 bytes leaves defined bytes behind its end for the type
    // check.
    uint8_t head[64] = {};
    int64_t got = ReadFileData(probe, head, sizeof head);
    CloseFileHandle(probe);
    vlAudioStream *s = static_cast<vlAudioStream *>(AllocMemory(sizeof(vlAudioStream), 1));
    if (!s) return ERR_MEM;
    // The object is constructed in allocated memory, so each way out that drops it runs the
    // destructor by hand before FreeMemory.
    new (s) vlAudioStream();
    s->seekable = 1;
    bool open = OpenPluginStream(name, subsong, s);
    if (!open) {
        int32_t type = SampleReaderTypeOf(head, got);
        const vlSampleReader *reader = SampleReaderOf(type);
        if (reader && reader->open(name, s)) {
            s->readerType = type;
            open = true;
        }
    }
    // Neither a plug-in nor a built-in reader took the file: the stream is dropped, *out stays
    // unset and the caller gets the result of OpenNativeSample.
    if (!open) {
        s->~vlAudioStream();
        FreeMemory(s);
        return OpenNativeSample(name);
    }
    FillFormatFields(s);
    *out = s;
    return 0;
}

vlErrorCode NewUserFedStream(vlVmState *vm, int32_t rate, int32_t formatCode, vlAudioStream **out) {
    vlAudioStream *s = static_cast<vlAudioStream *>(AllocMemory(sizeof(vlAudioStream), 1));
    if (!s) return ERR_MEM;
    new (s) vlAudioStream();
    s->queueLock = NewMutex();
    if (!s->queueLock) {
        s->~vlAudioStream();
        FreeMemory(s);
        return ERR_SEMAPHORE;
    }
    s->readerType = STREAM_USERFED;
    s->seekable = 0;
    s->rate = rate;
    s->fillFrames = rate;
    // The fields are bits, bytes per frame, channels and flags. Both 8-bit layouts lack the signed
    // flag, so their silence is 0x80; an unknown code falls back to 8-bit mono.
    switch (formatCode) {
    case PCM_STEREO_S16: s->format = {16, 4, 2, PCM_FLAG_SIGNED}; break;
    case PCM_MONO_S16: s->format = {16, 2, 1, PCM_FLAG_SIGNED}; break;
    case PCM_STEREO_S8: s->format = {8, 2, 2, 0}; break;
    default: s->format = {8, 1, 1, 0}; break;
    }
    // -1 marks the length as unknown; StreamDurationMs then reports 0.
    s->frames = s->endFrame = s->dataBytes = -1;
    s->vm = vm;
    FillFormatFields(s);
    *out = s;
    return 0;
}

// Copies the PCM, so the caller may reuse its buffer at once. A null pcm queues an end marker,
// while a non-null pcm with 0 frames queues an empty buffer that the next read passes over.
vlErrorCode AppendMusicBuffer(vlAudioStream *s, const void *pcm, int64_t frames) {
    if (frames < 0) frames = 0;
    int64_t bytes = pcm ? SampleBytes(frames, s->format.bytesPerFrame) : 0;
    // Header and PCM share one allocation with a 32-bit size, so the header's size is taken off
    // the limit first.
    if (bytes < 0 || bytes > INT32_MAX - static_cast<int64_t>(sizeof(vlMusicBufferNode))) return ERR_MEM;
    vlMusicBufferNode *node = static_cast<vlMusicBufferNode *>(
        AllocMemory(static_cast<int32_t>(sizeof(vlMusicBufferNode) + bytes), 1));
    if (!node) return ERR_MEM;
    if (pcm) {
        // The PCM lies directly behind the node, and freeing the node frees both.
        node->data = reinterpret_cast<uint8_t *>(node + 1);
        memcpy(node->data, pcm, static_cast<size_t>(bytes));
        node->count = frames;
        node->bytes = bytes;
    }
    LockMutex(s->queueLock);
    // The nodes the decoder has used up leave the head of the queue (freed
    // once the lock is given back); the end marker is never used up.
    vlMusicBufferNode *spent = nullptr;
    while (s->queueHead && s->queueHead->usedUp) {
        vlMusicBufferNode *head = s->queueHead;
        s->queueHead = head->next;
        head->next = spent;
        spent = head;
    }
    // When every node was spent, the tail still points at one of them; it must be cleared, or the
    // new node would be linked to memory freed below.
    if (s->queueHead)
        s->queueHead->prev = nullptr;
    else
        s->queueTail = nullptr;
    node->prev = s->queueTail;
    if (s->queueTail)
        s->queueTail->next = node;
    else
        s->queueHead = node;
    s->queueTail = node;
    s->queuedFrames += node->count;
    UnlockMutex(s->queueLock);
    while (spent) {
        vlMusicBufferNode *next = spent->next;
        FreeMemory(spent);
        spent = next;
    }
    return 0;
}

// Detaches the whole list under the lock and frees it afterwards. ReadUserFed holds the lock for
// its entire walk, so it cannot be left with a pointer to a freed node. An end marker goes as
// well, so reads after this give silence instead of an end.
void EmptyMusicQueue(vlAudioStream *s) {
    if (!s->queueLock) return;
    LockMutex(s->queueLock);
    vlMusicBufferNode *node = s->queueHead;
    s->queueHead = s->queueTail = nullptr;
    UnlockMutex(s->queueLock);
    while (node) {
        vlMusicBufferNode *next = node->next;
        FreeMemory(node);
        node = next;
    }
}

void CloseAudioStream(vlAudioStream *s) {
    if (!s) return;
    // A stream still on its channel, or being stopped there by the output
    // thread at its end, is stopped (or waited for) first.
    if (gChannelMutex) StopMusicChannel(s, -1, 0, nullptr, nullptr);
    switch (s->readerType) {
    case STREAM_8SVX:
    case STREAM_16SV:
    case STREAM_WAVE: CloseSampleReader(s); break;
    case STREAM_PLUGIN: {
        const vlPluginInfo *info = PluginInfoOf(s->plugin);
        if (info && info->CloseStream) reinterpret_cast<vlPluginCloseStreamFunction>(info->CloseStream)(s->reader);
        break;
    }
    case STREAM_USERFED:
        // The queue goes before its mutex, because EmptyMusicQueue still locks it.
        EmptyMusicQueue(s);
        FreeMutex(s->queueLock);
        break;
    default: break;
    }
    s->~vlAudioStream();
    FreeMemory(s);
}

// Dispatches on readerType and advances framesRead by what was delivered. A request for 0 or fewer
// frames returns early with *ended at 0, so it cannot be used to test for the end.
int64_t ReadStream(vlAudioStream *s, void *buffer, int64_t frames, int32_t *ended) {
    if (ended) *ended = 0;
    if (frames <= 0) {
        s->lastReadBytes = s->lastReadFrames = 0;
        return 0;
    }
    int64_t got = 0;
    uint8_t *out = static_cast<uint8_t *>(buffer);
    if (const vlSampleReader *reader = SampleReaderOf(s->readerType))
        got = reader->read(s, out, frames, ended);
    else if (s->readerType == STREAM_PLUGIN)
        got = ReadPluginStream(s, out, frames, ended);
    else if (s->readerType == STREAM_USERFED)
        got = ReadUserFed(s, out, frames, ended);
    s->framesRead += got;
    s->lastReadFrames = got;
    s->lastReadBytes = got * s->format.bytesPerFrame;
    return got;
}

void RewindStream(vlAudioStream *s) {
    // For the file readers framesRead is itself the read position, while a plug-in keeps its own
    // and must be told to seek. A user-fed stream is left as it is.
    if (SampleReaderOf(s->readerType)) {
        s->framesRead = 0;
    } else if (s->readerType == STREAM_PLUGIN) {
        const vlPluginInfo *info = PluginInfoOf(s->plugin);
        if (info && info->SeekStream) reinterpret_cast<vlPluginSeekStreamFunction>(info->SeekStream)(s->reader, 0);
        s->framesRead = 0;
    }
}

void SeekAudioStream(vlAudioStream *s, int64_t frame) {
    if (frame < 0) frame = 0;
    if (SampleReaderOf(s->readerType)) {
        // A target at or beyond the last frame does not move a file reader.
        if (frame < s->frames) s->framesRead = frame;
    } else if (s->readerType == STREAM_PLUGIN) {
        const vlPluginInfo *info = PluginInfoOf(s->plugin);
        if (info && info->SeekStream)
            reinterpret_cast<vlPluginSeekStreamFunction>(info->SeekStream)(
                s->reader, static_cast<int32_t>(frame > INT32_MAX ? INT32_MAX : frame));
        s->framesRead = frame;
    }
    // Goes through microseconds: frame 72000 at 48000 Hz is 1500000, stored as 1 s and 500000 us.
    // A rate of 0 gives time 0 instead of a division by zero.
    int64_t us = s->rate > 0 ? frame * 1000000 / s->rate : 0;
    s->positionTime.tv_sec = static_cast<time_t>(us / 1000000);
    s->positionTime.tv_usec = static_cast<suseconds_t>(us % 1000000);
    s->timeStamp = timeval{0, 0};
}

// Callers must accept nullptr, for instance from a plug-in that offers no format name.
const char *StreamFormatName(vlAudioStream *s) {
    if (const vlSampleReader *reader = SampleReaderOf(s->readerType)) return reader->name;
    if (s->readerType == STREAM_PLUGIN) {
        const vlPluginInfo *info = PluginInfoOf(s->plugin);
        if (info && info->GetFormatName)
            return reinterpret_cast<vlPluginStreamFormatNameFunction>(info->GetFormatName)(s->reader);
        return nullptr;
    }
    if (s->readerType == STREAM_USERFED) return "Custom stream";
    return nullptr;
}

vlErrorCode LoadSampleData(const char *name, vlSampleData **out, int64_t *dataBytes, int32_t *rate,
                           int32_t *formatCode) {
    vlAudioStream *s = nullptr;
    vlErrorCode e = OpenAudioStream(name, 0, 0, &s);
    if (e) return e;
    int64_t bytes = SampleBytes(s->frames, s->format.bytesPerFrame);
    // An unknown length is refused before the byte count, computed from that same length, is
    // looked at.
    if (s->frames < 0 || s->format.bytesPerFrame <= 0 || s->format.bits <= 0) {
        e = ERR_STREAMASSAMPLE;
    } else if (s->formatCode < 0) {
        e = ERR_8OR16BITONLY;
    } else if (bytes < 0) {
        e = ERR_MEM;
    } else {
        // An empty file keeps a null block; ReadStream returns before touching it when asked for 0
        // frames.
        uint8_t *block = bytes > 0 ? static_cast<uint8_t *>(AllocMemory(static_cast<int32_t>(bytes), 0)) : nullptr;
        if (bytes > 0 && !block) {
            e = ERR_MEM;
        } else {
            int64_t got = ReadStream(s, block, s->frames, nullptr);
            // The file readers deliver every frame (silence past a file's
            // end) unless their plane buffer could not be made; a plug-in
            // that delivered less leaves silence behind its frames.
            if (got < s->frames && SampleReaderOf(s->readerType)) {
                FreeMemory(block);
                CloseAudioStream(s);
                return ERR_MEM;
            }
            // With 600 of 1000 frames delivered at 4 bytes each, 1600 bytes from offset 2400 are
            // filled.
            if (got < s->frames)
                memset(block + got * s->format.bytesPerFrame, SilenceByte(s),
                       static_cast<size_t>(bytes - got * s->format.bytesPerFrame));
            // On success the sample owns the block; on failure it is freed here. The optional
            // outputs are written only on success.
            e = NewSampleData(block, s->frames, s->rate, &s->format, out);
            if (e) {
                FreeMemory(block);
            } else {
                if (dataBytes) *dataBytes = bytes;
                if (rate) *rate = s->rate;
                if (formatCode) *formatCode = s->formatCode;
            }
        }
    }
    CloseAudioStream(s);
    return e;
}

// Really opens the file, plug-ins included, and so also changes the error argument string. A
// stream of unknown length has negative dataBytes and does not count as a sample.
bool IsSampleFile(const char *name) {
    vlAudioStream *s = nullptr;
    if (OpenAudioStream(name, 0, 0, &s)) return false;
    bool known = s->dataBytes >= 0 && s->format.bytesPerFrame > 0 && s->format.bits > 0;
    CloseAudioStream(s);
    return known;
}

int64_t StreamDurationMs(const vlAudioStream *s) {
    if (s->frames < 0 || s->rate <= 0) return 0;
    // Rounds down to whole milliseconds: 66150 frames at 44100 Hz give 1500.
    return s->frames * 1000 / s->rate;
}
