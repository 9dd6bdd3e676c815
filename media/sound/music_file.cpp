/*
 * Tells a Protracker module from a stream by the file's tag, opens either one as an untyped
 * pointer paired with its kind, and answers questions about it. The kind decides what the pointer
 * is cast to, so the two must travel together from OpenMusicFile through SeekMusicStream and
 * StreamQuery to FreeMusic. A module is read whole into memory and the image stays with its
 * player; a file without the tag is left to the audio stream code.
 */
#include "media/sound/music_file.h"

#include <cstdio>
#include <cstring>

#include "base/run_globals.h"
#include "media/sound/audio_stream.h"
#include "media/sound/sample_data.h"
#include "platform/linux/audio_hooks.h"
#include "platform/linux/file_handle.h"
#include "platform/linux/memory.h"

namespace {

// True when the file has "M.K." at offset 1080; -1 when it does not open.
int32_t IsModuleFile(const char *name, int64_t *size) {
    vlFileHandle *f = OpenFileHandle(name, FILEMODE_READ);
    if (!f) return -1;
    *size = f->size;
    uint8_t tag[4] = {};
    // The tag ends at byte 1084, so a shorter file is ruled out before the seek. A failed seek or
    // short read counts as no module, and the file then goes on to the stream reader.
    bool module = f->size >= 1084 && SeekFile(f, 1080, SEEKMODE_START) >= 0 && ReadFileData(f, tag, 4) == 4 &&
                  memcmp(tag, "M.K.", 4) == 0;
    CloseFileHandle(f);
    return module ? 1 : 0;
}

vlErrorCode OpenModule(const char *name, int64_t size, void **music) {
    // The allocator and the player take 32-bit sizes, so the size is bounded before the casts
    // below.
    if (size > INT32_MAX) return ERR_MEM;
    uint8_t *image = static_cast<uint8_t *>(AllocMemory(static_cast<int32_t>(size), 0));
    if (!image) return ERR_MEM;
    vlFileHandle *f = OpenFileHandle(name, FILEMODE_READ);
    if (!f) {
        FreeMemory(image);
        return ERR_READFILE;
    }
    uint32_t got = ReadFileData(f, image, static_cast<uint32_t>(size));
    CloseFileHandle(f);
    if (got != size) {
        FreeMemory(image);
        return ERR_READ;
    }
    // The player is set up in two passes: with a null state the hook only reports the bytes
    // needed, and the second call builds the state in a block of that size.
    int32_t bytes = InitModulePlayerHook(nullptr, image, static_cast<int32_t>(size), VL_MODULE_RATE);
    if (bytes < static_cast<int32_t>(sizeof(vlModulePlayer))) {
        FreeMemory(image);
        return ERR_NOTPROTRACKER;
    }
    vlModulePlayer *player = static_cast<vlModulePlayer *>(AllocMemory(bytes, 1));
    if (!player) {
        FreeMemory(image);
        return ERR_MEM;
    }
    InitModulePlayerHook(player, image, static_cast<int32_t>(size), VL_MODULE_RATE);
    // From here the player owns the image, and FreeMusic releases both.
    player->moduleImage = image;
    player->moduleSize = static_cast<int32_t>(size);
    *music = player;
    return 0;
}

}  // namespace

vlErrorCode OpenMusicFile(const char *name, int32_t subsong, int32_t *kind, void **music, int32_t *seekable,
                          int32_t *subsongs) {
    SetErrorArgString(name);
    int64_t size = 0;
    int32_t module = IsModuleFile(name, &size);
    if (module < 0) return ERR_READFILE;
    if (module) {
        vlErrorCode e = OpenModule(name, size, music);
        if (e) return e;
        *kind = MUSIC_MODULE;
        *seekable = 0;
        *subsongs = 1;
        return 0;
    }
    vlAudioStream *s = nullptr;
    vlErrorCode e = OpenAudioStream(name, subsong, 1, &s);
    if (e) return e == ERR_OPENSOUND ? ERR_UNKNOWNMUSFMT : e;
    *kind = MUSIC_STREAM;
    *music = s;
    *seekable = s->seekable;
    *subsongs = s->subsongs;
    return 0;
}

bool IsMusicFile(const char *name, const char **formatName) {
    int64_t size = 0;
    if (IsModuleFile(name, &size) == 1) {
        *formatName = "Protracker";
        return true;
    }
    vlAudioStream *s = nullptr;
    if (OpenAudioStream(name, 0, 1, &s) == 0) {
        // A plug-in's name may belong to the stream it closes: kept in a
        // buffer of our own (main thread only).
        static char kept[128];
        const char *n = StreamFormatName(s);
        // A longer name is cut to 127 characters, and the next call that finds a stream overwrites
        // the text.
        snprintf(kept, sizeof kept, "%s", n ? n : "Unknown");
        *formatName = kept;
        CloseAudioStream(s);
        return true;
    }
    *formatName = "Unknown";
    return false;
}

void FreeMusic(int32_t kind, void *music) {
    if (!music) return;
    if (kind == MUSIC_STREAM) {
        CloseAudioStream(static_cast<vlAudioStream *>(music));
    } else if (kind == MUSIC_MODULE) {
        vlModulePlayer *player = static_cast<vlModulePlayer *>(music);
        // The image pointer is read out of the player, so the image has to go first.
        FreeMemory(const_cast<uint8_t *>(player->moduleImage));
        FreeMemory(player);
    }
}

vlErrorCode SeekMusicStream(int32_t kind, void *music, int64_t ms) {
    if (kind != MUSIC_STREAM || !music || ms < 0) return 0;
    vlAudioStream *s = static_cast<vlAudioStream *>(music);
    // Milliseconds become frames: at a rate of 44100, 1500 ms gives 66150.
    SeekAudioStream(s, static_cast<int64_t>(static_cast<uint64_t>(s->rate) * static_cast<uint64_t>(ms) / 1000));
    return 0;
}

intptr_t StreamQuery(int32_t what, int32_t kind, void *music) {
    if (kind == MUSIC_MODULE) {
        switch (what) {
        case MUSICQUERY_FORMATNAME: return reinterpret_cast<intptr_t>("Protracker");
        case MUSICQUERY_PCMCODE: return PCM_STEREO_S16;
        case MUSICQUERY_RATE: return VL_MODULE_RATE;
        default: return -1;
        }
    }
    if (kind != MUSIC_STREAM || !music) return -1;
    vlAudioStream *s = static_cast<vlAudioStream *>(music);
    switch (what) {
    case MUSICQUERY_DURATION: return StreamDurationMs(s);
    case MUSICQUERY_POSITION: return StreamPositionMs(s);
    case MUSICQUERY_FORMATNAME: return reinterpret_cast<intptr_t>(StreamFormatName(s));
    case MUSICQUERY_PCMCODE: return PcmCodeOf(&s->format);
    case MUSICQUERY_RATE: return s->rate;
    case MUSICQUERY_BITRATE:
        if (s->bitRate) return s->bitRate;
        // Without a stated bit rate it is worked out from the PCM layout, dividing before
        // multiplying: 4 bytes at 44100 give 176400 / 1024 = 172, times 8 = 1376.
        if (s->dataBytes > 0 && s->format.bytesPerFrame > 0 && s->format.bits > 0)
            return static_cast<intptr_t>(s->format.bytesPerFrame) * s->rate / 1024 * 8;
        return 0;
    case MUSICQUERY_USERFED: return s->readerType == STREAM_USERFED ? reinterpret_cast<intptr_t>(s) : 0;
    default: return 0;
    }
}
