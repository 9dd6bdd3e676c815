// Musics: a file opened as a Protracker module (kind 2, "M.K." at offset
// 1080) or as a stream (kind 1), what is asked of them, and their release.
#pragma once

#include <cstdint>

#include "base/error_codes.h"

// ERR_READFILE, ERR_MEM, ERR_READ, ERR_NOTPROTRACKER (a module image too
// short for its patterns), or the stream's errors (ERR_OPENSOUND reported as
// ERR_UNKNOWNMUSFMT).
vlErrorCode OpenMusicFile(const char *name, int32_t subsong, int32_t *kind, void **music, int32_t *seekable,
                          int32_t *subsongs);
// True with the format's name ("Protracker", a stream's name); false and
// "Unknown".
bool IsMusicFile(const char *name, const char **formatName);
void FreeMusic(int32_t kind, void *music);
// Moves a stream (not playing) to `ms`.
vlErrorCode SeekMusicStream(int32_t kind, void *music, int64_t ms);

enum : int32_t {
    MUSICQUERY_DURATION = 0,
    MUSICQUERY_POSITION = 1,
    MUSICQUERY_FORMATNAME = 2,
    MUSICQUERY_PCMCODE = 3,
    MUSICQUERY_RATE = 4,
    MUSICQUERY_BITRATE = 5,
    MUSICQUERY_USERFED = 6,
};
// Kind 1: duration and position in ms, the format name (a pointer), PCM
// code, rate, kbit/s, the stream record of a user-fed stream (a pointer).
// Kind 2: "Protracker", PCM code 5, rate 48000, else -1. Other kinds -1.
intptr_t StreamQuery(int32_t what, int32_t kind, void *music);
