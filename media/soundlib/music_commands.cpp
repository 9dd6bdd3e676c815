/*
 * Implements the script commands that open, create, play, pause, seek and close musics, which live
 * as objects in one list. At most one music is current: starting one stops the previous, and
 * pausing moves it from the playing pointer to the paused one, with its pass and frame kept for
 * resuming. The sound core knows a music by its kind and stream pointer, which the commands take
 * from the object. While a FillMusicBuffer handler runs, starting and stopping are refused, and so
 * is closing a music that the handler's caller still uses.
 */
#include "media/soundlib/music_commands.h"

#include <cstring>

#include "base/run_globals.h"
#include "libs/event/event_handlers.h"
#include "libs/event/event_media.h"
#include "libs/event/event_message.h"
#include "libs/library_objects.h"
#include "media/sound/audio_stream.h"
#include "media/sound/music_file.h"
#include "media/sound/music_fill.h"
#include "media/sound/sample_data.h"
#include "media/sound/module_player.h"
#include "media/sound/sound_channels.h"
#include "media/soundlib/sample_object.h"
#include "platform/linux/audio_output.h"
#include "platform/linux/event_hooks.h"
#include "platform/linux/memory.h"
#include "platform/linux/ticker.h"
#include "platform/linux/wakeup.h"
#include "runtime/core/arg_accessors.h"
#include "runtime/core/errors.h"
#include "runtime/core/messages.h"
#include "runtime/core/object_data.h"
#include "runtime/core/object_registry.h"
#include "runtime/vm/vm_api.h"
#include "runtime/vm/vm_aux.h"
#include "runtime/vm/vm_value.h"

vlObjectHeader *gMusicList = nullptr;

vlErrorCode FindMusic(const vlObjectRef *ref, vlMusic **out) {
    vlObjectHeader *object = nullptr;
    // The cast below needs vlMusic to begin with its header; ReleaseMusic relies on the same
    // layout.
    const vlErrorCode e = FindObjectOrError(OBJ_MUSIC, ref, ERR_FINDMUSIC, &object);
    *out = reinterpret_cast<vlMusic *>(object);
    return e;
}

namespace {

// Changed through SetPlayingMusic, so that gCurrentMusic follows. It can outlast the sound: a
// stream that ran out stays here until it is stopped or released.
vlMusic *gPlayingMusic = nullptr;
// The music that ResumeMusic takes when none is named. Starting or fully stopping a music clears
// this pointer, but another music's own paused flag stays set, so that one can still be resumed by
// name.
vlMusic *gPausedMusic = nullptr;
// The script-fed stream whose FillMusicBuffer handler runs at its creation
// or at its start: the handler must not free it under its caller.
vlAudioStream *gPrimingStream = nullptr;

// The PCM codes of the script formats MONO8, MONO16, STEREO8, STEREO16.
constexpr int32_t kCodeOfFormat[4] = {PCM_MONO_S8, PCM_MONO_S16, PCM_STEREO_S8, PCM_STEREO_S16};

// A music that a running FillMusicBuffer handler must not free: the
// playing one and the one being primed.
bool BusyInCallback(const vlMusic *m) {
    // Without the null test, a music that has no stream would match gPrimingStream whenever
    // nothing is being primed.
    return gSoundCallbackActive && (m == gPlayingMusic || (m->music != nullptr && m->music == gPrimingStream));
}

// The playing music, also as the sound core's record (what the fill
// requests of script-fed musics look at).
void SetPlayingMusic(vlMusic *m) {
    gPlayingMusic = m;
    gCurrentMusic = m ? vlCurrentMusic{m->kind, m->music, vlObjectRef{m->header.id, m->header.handle}}
                      : vlCurrentMusic{};
}

vlErrorCode FindArgMusic(vlVmState *state, int32_t index, vlMusic **out) {
    const vlObjectRef ref = GetArgObjectRef(state, index);
    return FindMusic(&ref, out);
}

vlObjectRef RefOf(const vlMusic *m) { return vlObjectRef{m->header.id, m->header.handle}; }

// Settles the playing and paused state even when the sound core returns an error, which is passed
// on at the end. The pass and frame begin as 1 and 0, the values of a fresh start, in case the
// stop reports neither.
vlErrorCode StopCurrentMusic(vlVmState *state, vlMusic *m, int32_t keepPosition) {
    if (gSoundCallbackActive) return ERR_NOCALLBACK;
    int32_t pass = 1;
    int64_t frame = 0;
    const vlErrorCode e = StopMusicOnChannel(m->kind, m->music, keepPosition, &pass, &frame);
    if (keepPosition) {
        m->resumePass = pass;
        m->resumeFrame = frame;
        gPausedMusic = m;
    } else {
        m->resumePass = 1;
        m->resumeFrame = 0;
        gPausedMusic = nullptr;
    }
    if (gPlayingMusic == m) SetPlayingMusic(nullptr);
    m->paused = keepPosition;
    if (m->userFed) DisableTicker(state, TICKER_USER_MUSIC);
    return e;
}

vlErrorCode StartMusic(vlVmState *state, vlMusic *m) {
    if (gSoundCallbackActive) return ERR_NOCALLBACK;
    // This covers m itself as well: playing the music that already plays resets its resume point,
    // so it begins again at pass 1.
    if (gPlayingMusic != nullptr) {
        const vlErrorCode e = StopCurrentMusic(state, gPlayingMusic, 0);
        if (e != 0) return e;
    }
    const vlObjectRef ref = RefOf(m);
    const vlErrorCode e = StartMusicOnChannel(m->kind, m->music, &ref, m->times, m->resumePass, m->volume);
    // The previous music is already stopped by now, so a failed start leaves no music playing.
    if (e != 0) return e;
    SetPlayingMusic(m);
    gPausedMusic = nullptr;
    m->paused = 0;
    // The shared event tick lets the event loop notice the fill requests.
    if (m->userFed) EnableTicker(state, TICKER_USER_MUSIC);
    return 0;
}

vlErrorCode PlayMusicWithArgs(vlVmState *state, vlMusic *m, int32_t argIndex) {
    // The repeat count falls back to 1 on each call, while the volume stays as it was unless the
    // table names one. A table with times = 3 and a plain 3 both ask for three passes; nil or no
    // argument asks for one.
    m->times = 1;
    if (VmGetTop(state) >= argIndex) {
        if (VmType(state, argIndex) == VM_TTABLE) {
            int32_t v = 0;
            if (GetTableFieldNumber(state, argIndex, "volume", &v, nullptr)) m->volume = ClampVolume(v);
            if (GetTableFieldNumber(state, argIndex, "times", &v, nullptr)) m->times = v;
        } else if (VmType(state, argIndex) != VM_TNIL) {
            m->times = GetArgInteger(state, argIndex);
        }
    }
    return StartMusic(state, m);
}

// A playing music stops first; the current and paused music no longer name it.
void ReleaseMusic(vlVmState *state, vlObjectHeader *object) {
    auto *m = reinterpret_cast<vlMusic *>(object);
    // The channel decides here, not gPlayingMusic: the stream has to leave it before FreeMusic, as
    // the output thread reaches the stream through it. The stop goes directly to the sound core
    // because StopCurrentMusic refuses while a fill handler runs, when another music may still be
    // closed.
    if (gAudioStarted.load() != 0 && FindMusicChannel(m->kind, m->music) >= 0) {
        int32_t pass = 0;
        int64_t frame = 0;
        StopMusicOnChannel(m->kind, m->music, 0, &pass, &frame);
    }
    if (gPlayingMusic == m) {
        SetPlayingMusic(nullptr);
        if (m->userFed) DisableTicker(state, TICKER_USER_MUSIC);
    }
    if (gPausedMusic == m) gPausedMusic = nullptr;
    FreeMusic(m->kind, m->music);
    FreeObjectDataList(state, &m->header.objectData);
    FreeMemory(m->fileName);
    FreeMemory(m);
}

// The music the optional argument names, else `fallback` (none: 1055).
vlErrorCode MusicOrDefault(vlVmState *state, int32_t index, vlMusic *fallback, vlMusic **out) {
    if (VmGetTop(state) < index || VmType(state, index) == VM_TNIL) {
        *out = fallback;
        return fallback ? 0 : ERR_WRONGUSAGE;
    }
    return FindArgMusic(state, index, out);
}

// StopMusic and PauseMusic: the named music must be the current one.
int32_t StopOrPause(vlVmState *state, int32_t keepPosition) {
    CheckArgCount(state, 0, 1);
    if (!SoundReady()) return 0;
    vlMusic *m = nullptr;
    vlErrorCode e = MusicOrDefault(state, 1, gPlayingMusic, &m);
    if (e != 0) return e;
    if (m != gPlayingMusic) {
        // A music known by its handle has no number to show, so its error goes without one;
        // otherwise the id is set for the message.
        if (m->header.handle != nullptr) return ERR_MUSNOTPLYNG2;
        SetErrorArgNumber(m->header.id);
        return ERR_MUSNOTPLYNG;
    }
    return StopCurrentMusic(state, m, keepPosition);
}

int32_t PushPosition(vlVmState *state, int32_t op) {
    CheckArgCount(state, 0, 0);
    // Stays -1 without sound, without a current music, or when that music is not a module (kind
    // 2). The callers' op selects the counter: 2 for the song position, 1 for the pattern
    // position.
    int32_t v = -1;
    if (!gNoSound && gPlayingMusic != nullptr && gPlayingMusic->kind == 2)
        v = ModulePosition(2, static_cast<vlModulePlayer *>(gPlayingMusic->music), op, 0);
    VmPushNumber(state, v);
    return 1;
}

// Until the position reaches `target`, the music ends or the events ask to stop.
int32_t WaitPosition(vlVmState *state, int32_t op) {
    CheckArgCount(state, 1, 1);
    const int32_t target = GetArgInteger(state, 1);
    if (gNoSound) return 0;
    for (;;) {
        // Read anew on each turn, because the events serviced below could stop or close the music
        // and leave a kept pointer dangling.
        vlMusic *m = gPlayingMusic;
        if (m == nullptr || m->kind != 2) return 0;
        const int32_t at = ModulePosition(2, static_cast<vlModulePlayer *>(m->music), op, 0);
        // Passing the target counts as reaching it, since the position can move on between two
        // polls: a wait for 8 ends at 9. A negative position ends the wait too.
        if (at < 0 || at >= target) return 0;
        int32_t error = 0;
        // A request to stop that carries no error returns 0, so the command then ends normally.
        if (ServiceEventsHook(state, nullptr, &error) != 0 || error != 0) return error;
        SleepMilliseconds(10);
    }
}

}  // namespace

void StopCurrentMusicAtExit(vlVmState *state) {
    if (gAudioStarted.load() == 0 || gPlayingMusic == nullptr) return;
    StopCurrentMusic(state, gPlayingMusic, 0);
}

void FreeAllMusics(vlVmState *state) { FreeLibraryObjects(state, &gMusicList, ReleaseMusic); }

int32_t CmdOpenMusic(vlVmState *state) {
    CheckArgCount(state, 2, 2);
    int32_t isNil = 0;
    const int32_t id = GetArgNumberOrNil(state, 1, &isNil);
    const char *file = GetArgFileName(state, 2, 0, nullptr);
    if (!isNil) {
        vlMusic *old = nullptr;
        const vlObjectRef ref{id, nullptr};
        // Tested before the file is opened, because the old music with this id is released further
        // down and the running handler's caller may still need its stream.
        if (FindMusic(&ref, &old) == 0 && BusyInCallback(old)) return ERR_NOCALLBACK;
    }
    StatusMessage(CatalogText(MSG_OPENINGMUSIC), file, 1);
    int32_t kind = 0, seekable = 0, subsongs = 1;
    void *music = nullptr;
    vlErrorCode e = OpenMusicFile(file, 0, &kind, &music, &seekable, &subsongs);
    if (e != 0) {
        StatusFailed();
        return e;
    }
    StatusDone();
    const size_t length = strlen(file);
    // The name is kept because PlaySubsong opens the file again for another subsong.
    char *name = static_cast<char *>(AllocMemory(static_cast<int32_t>(length + 1), 0));
    if (name == nullptr) {
        FreeMusic(kind, music);
        return ERR_MEM;
    }
    memcpy(name, file, length + 1);
    // The old music goes only once the new file is open and its name copied, so a failure up to
    // here leaves it as it was.
    if (!isNil) FreeObjectById(state, &gMusicList, OBJ_MUSIC, id, ReleaseMusic);
    auto *m = static_cast<vlMusic *>(NewLibraryObject(&gMusicList, sizeof(vlMusic), OBJ_MUSIC, id, isNil));
    if (m == nullptr) {
        FreeMemory(name);
        FreeMusic(kind, music);
        return ERR_MEM;
    }
    m->fileName = name;
    m->music = music;
    m->kind = kind;
    m->seekable = seekable;
    // A count below 1 becomes 1, so that PlaySubsong accepts subsong 1.
    m->subsongs = subsongs > 0 ? subsongs : 1;
    m->volume = 64;
    m->resumePass = 1;
    m->currentSubsong = 1;
    return ReturnNewObject(state, m, isNil);
}

int32_t CmdCloseMusic(vlVmState *state) {
    CheckArgCount(state, 1, 1);
    vlMusic *m = nullptr;
    const vlErrorCode e = FindArgMusic(state, 1, &m);
    if (e != 0) return e;
    if (BusyInCallback(m)) return ERR_NOCALLBACK;
    // Unlinked first, because ReleaseMusic frees the object without taking it off the list.
    UnlinkObject(&gMusicList, &m->header);
    ReleaseMusic(state, &m->header);
    return 0;
}

int32_t CmdPlayMusic(vlVmState *state) {
    CheckArgCount(state, 1, 2);
    vlMusic *m = nullptr;
    const vlErrorCode e = FindArgMusic(state, 1, &m);
    if (e != 0) return e;
    // The lookup comes first, so an unknown music is an error even where there is no sound.
    if (!SoundReady()) return 0;
    return PlayMusicWithArgs(state, m, 2);
}

int32_t CmdStopMusic(vlVmState *state) { return StopOrPause(state, 0); }
int32_t CmdPauseMusic(vlVmState *state) { return StopOrPause(state, 1); }

int32_t CmdResumeMusic(vlVmState *state) {
    CheckArgCount(state, 0, 1);
    if (!SoundReady()) return 0;
    vlMusic *m = nullptr;
    const vlErrorCode e = MusicOrDefault(state, 1, gPausedMusic, &m);
    if (e != 0) return e;
    if (!m->paused) return ERR_MUSNOTPAUSED;
    return StartMusic(state, m);
}

int32_t CmdSeekMusic(vlVmState *state) {
    CheckArgCount(state, 2, 2);
    vlMusic *m = nullptr;
    vlErrorCode e = FindArgMusic(state, 1, &m);
    if (e != 0) return e;
    const double ms = GetArgNumber(state, 2);
    if (!m->seekable) return ERR_SEEKFORMAT;
    const intptr_t duration = StreamQuery(MUSICQUERY_DURATION, m->kind, m->music);
    // Written as a negated range so that NaN is refused as well. With a duration of 5000 ms, 0 and
    // 4999 pass and 5000 does not.
    if (!(ms >= 0 && ms < static_cast<double>(duration))) return ERR_SEEKRANGE;
    if (gNoSound) return 0;
    const bool playing = m == gPlayingMusic && gAudioStarted.load() != 0;
    if (playing) {
        // Keeping the position stores the current pass in resumePass, which StartMusic hands on,
        // so a seek during the second pass does not begin the count again. The seek then replaces
        // the place within the pass.
        e = StopCurrentMusic(state, m, 1);
        if (e != 0) return e;
    }
    e = SeekMusicStream(m->kind, m->music, static_cast<int64_t>(ms));
    // If the seek fails, a music that was playing stays paused and ResumeMusic can take it up
    // again.
    if (e != 0 || !playing) return e;
    return StartMusic(state, m);
}

int32_t CmdSetMusicVolume(vlVmState *state) {
    CheckArgCount(state, 2, 2);
    vlMusic *m = nullptr;
    const vlErrorCode e = FindArgMusic(state, 1, &m);
    if (e != 0) return e;
    int32_t percent = 0;
    // Stored before the sound tests, so a volume set while the music is silent applies at its next
    // start.
    m->volume = ClampVolume(GetArgNumberOrPercent(state, 2, 64, 0, &percent));
    if (gNoSound || gAudioStarted.load() == 0) return 0;
    SetMusicChannelVolume(m->kind, m->music, m->volume);
    return 0;
}

int32_t CmdIsMusic(vlVmState *state) {
    CheckArgCount(state, 1, 1);
    const char *format = "Unknown";
    const bool is = IsMusicFile(GetArgFileName(state, 1, 0, nullptr), &format);
    VmPushNumber(state, is ? 1 : 0);
    VmPushString(state, format);
    return 2;
}

int32_t CmdIsMusicPlaying(vlVmState *state) {
    CheckArgCount(state, 1, 1);
    vlMusic *m = nullptr;
    const vlErrorCode e = FindArgMusic(state, 1, &m);
    if (e != 0) return e;
    // The current music whose channel ended (a stream that ran out) no longer plays.
    const bool playing = !gNoSound && m == gPlayingMusic && gAudioStarted.load() != 0 &&
                         FindMusicChannel(m->kind, m->music) >= 0;
    VmPushNumber(state, playing ? 1 : 0);
    return 1;
}

int32_t CmdPlaySubsong(vlVmState *state) {
    CheckArgCount(state, 1, 3);
    const int32_t number = GetArgInteger(state, 1);
    vlMusic *m = nullptr;
    vlErrorCode e = MusicOrDefault(state, 2, gPlayingMusic, &m);
    if (e != 0) return e;
    if (number < 1) return ERR_WRONGUSAGE;
    if (!SoundReady()) return 0;
    // A module moves to the subsong inside its player, with no upper check here; a stream has to
    // be opened anew.
    if (m->kind == 2) {
        ModulePosition(2, static_cast<vlModulePlayer *>(m->music), 0, number);
    } else {
        if (number > m->subsongs) return ERR_WRONGUSAGE;
        // A script-fed music has no file to open again, but it does not get past this test: its
        // one subsong is already the current one.
        if (number != m->currentSubsong) {
            int32_t kind = 0, seekable = 0, subsongs = 1;
            void *music = nullptr;
            // Scripts count subsongs from 1 and the opener from 0, so subsong 3 is opened as 2.
            // The old stream is kept until the new one has passed the checks below, so an error
            // there leaves the music usable.
            e = OpenMusicFile(m->fileName, number - 1, &kind, &music, &seekable, &subsongs);
            if (e != 0) return e;
            if (kind != m->kind) {
                FreeMusic(kind, music);
                return ERR_MIXMUSMOD;
            }
            if (m == gPlayingMusic) {
                // Stopping also clears gCurrentMusic, which holds a copy of the old stream pointer
                // that would dangle after the swap.
                e = StopCurrentMusic(state, m, 0);
                if (e != 0) {
                    FreeMusic(kind, music);
                    return e;
                }
            }
            if (gPausedMusic == m) gPausedMusic = nullptr;
            FreeMusic(m->kind, m->music);
            m->music = music;
            m->seekable = seekable;
            m->resumePass = 1;
            m->resumeFrame = 0;
            m->paused = 0;
            m->currentSubsong = number;
        }
    }
    // No music is current when none was playing or when the swap above stopped this one. Otherwise
    // the current music plays on, be it another music or a module that just jumped, and the play
    // options are not read.
    if (gPlayingMusic == nullptr) return PlayMusicWithArgs(state, m, 3);
    return 0;
}

int32_t CmdGetSongPosition(vlVmState *state) { return PushPosition(state, 2); }
int32_t CmdGetPatternPosition(vlVmState *state) { return PushPosition(state, 1); }
int32_t CmdWaitSongPosition(vlVmState *state) { return WaitPosition(state, 2); }
int32_t CmdWaitPatternPosition(vlVmState *state) { return WaitPosition(state, 1); }

// The handler runs in direct mode: its results are dropped. The stream may
// not be closed by it (BusyInCallback).
vlErrorCode PrimeUserFedMusic(vlAudioStream *stream, const vlObjectRef *owner, int32_t frames) {
    // Saved and put back rather than cleared, so that a nested priming returns the guard to the
    // outer stream.
    vlAudioStream *outer = gPrimingStream;
    gPrimingStream = stream;
    const vlErrorCode e = CallFillMusicBuffer(stream->vm, nullptr, owner, frames, 0, 1);
    gPrimingStream = outer;
    return e;
}

int32_t CmdCreateMusic(vlVmState *state) {
    CheckArgCount(state, 3, 3);
    int32_t isNil = 0;
    const int32_t id = GetArgNumberOrNil(state, 1, &isNil);
    const int32_t rate = GetArgInteger(state, 2);
    const int32_t format = GetArgInteger(state, 3);
    if (gSoundCallbackActive) return ERR_NOCALLBACK;
    if (!HandlerInstalled(gGlobalEventHandlers[GH_FILLMUSICBUFFER])) return ERR_NOFMBHANDLER;
    // Also guards the index into kCodeOfFormat, where format 2 selects PCM_STEREO_S8.
    if (format < 0 || format > 3) return ERR_WRONGUSAGE;
    if (rate < 256) return ERR_LOWFREQ;
    vlAudioStream *stream = nullptr;
    vlErrorCode e = NewUserFedStream(state, rate, kCodeOfFormat[format], &stream);
    if (e != 0) return e;
    if (!isNil) FreeObjectById(state, &gMusicList, OBJ_MUSIC, id, ReleaseMusic);
    auto *m = static_cast<vlMusic *>(NewLibraryObject(&gMusicList, sizeof(vlMusic), OBJ_MUSIC, id, isNil));
    if (m == nullptr) {
        CloseAudioStream(stream);
        return ERR_MEM;
    }
    m->music = stream;
    m->kind = MUSIC_STREAM;
    m->volume = 64;
    m->resumePass = 1;
    m->subsongs = 1;
    m->currentSubsong = 1;
    // The record is complete before the handler is called below, since the handler can look the
    // music up by its reference.
    m->userFed = 1;
    // Two seconds at once; without sound output nothing would read them.
    if (SoundReady()) {
        const vlObjectRef ref = RefOf(m);
        // The cap avoids overflow in the doubling: a rate of 44100 asks for 88200 frames, and one
        // above half of INT32_MAX asks for INT32_MAX.
        e = PrimeUserFedMusic(stream, &ref, rate > INT32_MAX / 2 ? INT32_MAX : 2 * rate);
        if (e != 0) {
            // The music is already in the list when priming fails, so it is undone as CloseMusic
            // does it, which also closes the stream.
            UnlinkObject(&gMusicList, &m->header);
            ReleaseMusic(state, &m->header);
            return e;
        }
    }
    return ReturnNewObject(state, m, isNil);
}
