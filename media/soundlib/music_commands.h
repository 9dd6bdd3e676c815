// Musics of the sound library: the record over a stream or a module, its
// list, and the music commands (module aliases included). One music plays
// at a time. Main thread only.
#pragma once

#include <cstdint>

#include "base/error_codes.h"
#include "base/object_header.h"

struct vlVmState;

struct vlMusic {
    vlObjectHeader header;  // type 33 (MUSIC)
    char *fileName;
    void *music;            // vlAudioStream (kind 1) or vlModulePlayer (kind 2)
    int32_t kind;
    int32_t volume;         // 0..64
    int32_t paused;         // 1 after a pause
    int32_t times;          // passes to play, 0 endless
    int32_t resumePass;     // pass to continue with
    int64_t resumeFrame;    // the position a pause kept
    int32_t seekable;
    int32_t subsongs;
    int32_t currentSubsong;
    int32_t userFed;        // 1 for a music that the script feeds (CreateMusic)
};

extern vlObjectHeader *gMusicList;

// 0 with *out, ERR_FINDARRAY for a handle, ERR_FINDMUSIC with the id.
vlErrorCode FindMusic(const vlObjectRef *ref, vlMusic **out);
// Runs the script's FillMusicBuffer handler at once for a script-fed
// stream that starts again after a stop (the sound core's prime hook).
struct vlAudioStream;
vlErrorCode PrimeUserFedMusic(vlAudioStream *stream, const vlObjectRef *owner, int32_t frames);

// Stops the current music (once audio started) and frees every music.
void StopCurrentMusicAtExit(vlVmState *state);
void FreeAllMusics(vlVmState *state);

int32_t CmdOpenMusic(vlVmState *state);
int32_t CmdCloseMusic(vlVmState *state);
int32_t CmdPlayMusic(vlVmState *state);
int32_t CmdStopMusic(vlVmState *state);
int32_t CmdPauseMusic(vlVmState *state);
int32_t CmdResumeMusic(vlVmState *state);
int32_t CmdSeekMusic(vlVmState *state);
int32_t CmdSetMusicVolume(vlVmState *state);
int32_t CmdIsMusic(vlVmState *state);
int32_t CmdIsMusicPlaying(vlVmState *state);
int32_t CmdPlaySubsong(vlVmState *state);
int32_t CmdGetSongPosition(vlVmState *state);
int32_t CmdGetPatternPosition(vlVmState *state);
int32_t CmdWaitSongPosition(vlVmState *state);
int32_t CmdWaitPatternPosition(vlVmState *state);
int32_t CmdCreateMusic(vlVmState *state);
// FillMusicBuffer (music_fill_commands.cpp).
int32_t CmdFillMusicBuffer(vlVmState *state);
