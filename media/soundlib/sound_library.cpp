/*
 * Ties the sound library to the runtime: it registers commands, constants and object lists, serves
 * the sound tags and shuts everything down. Registration comes first and prepares the audio
 * output. After that, scripts reach the commands through the table, while the runtime sets
 * switches and event handlers through SetSoundTag and reads sample and music attributes through
 * GetSoundTag. At the end StopAllSound silences the output, and FreeAllSoundObjects releases the
 * objects before the audio goes down.
 */
#include "media/soundlib/sound_library.h"

#include "libs/library_objects.h"
#include "libs/library_registration.h"
#include <cmath>

#include "media/sound/media_events.h"
#include "media/sound/music_file.h"
#include "media/sound/sample_data.h"
#include "media/sound/sound_channels.h"
#include "media/soundlib/music_commands.h"
#include "media/soundlib/sample_commands.h"
#include "media/soundlib/sample_object.h"
#include "platform/linux/audio_output.h"
#include "runtime/core/object_registry.h"
#include "runtime/core/runtime_tags.h"
#include "runtime/vm/vm_aux.h"

// Checked at compile time, so a changed hook signature stops the build here.
static_assert(std::is_same<decltype(&SetSoundTag), vlTagSetter>::value, "SetSoundTag is a tag setter hook");
static_assert(std::is_same<decltype(&GetSoundTag), vlTagGetter>::value, "GetSoundTag is a tag getter hook");

namespace {

// The commands in the order of the library's command table; several names
// share a command.
const vlVmCommand kSoundCommands[] = {
    {"FreeSample", CmdFreeSample},
    {"LoadSample", CmdLoadSample},
    {"IsSound", CmdIsSound},
    {"GetPatternPosition", CmdGetPatternPosition},
    {"GetSongPosition", CmdGetSongPosition},
    {"PlaySubsong", CmdPlaySubsong},
    {"WaitPatternPosition", CmdWaitPatternPosition},
    {"WaitSongPosition", CmdWaitSongPosition},
    {"WaitSampleEnd", CmdWaitSampleEnd},
    {"IsSamplePlaying", CmdIsSamplePlaying},
    {"SetVolume", CmdSetVolume},
    {"SetPitch", CmdSetPitch},
    {"SetPanning", CmdSetPanning},
    {"StopSample", CmdStopSample},
    {"PlaySample", CmdPlaySample},
    {"SetMasterVolume", CmdSetMasterVolume},
    {"IsSample", CmdIsSample},
    {"CreateSample", CmdCreateSample},
    {"OpenMusic", CmdOpenMusic},
    {"LoadModule", CmdOpenMusic},
    {"CloseMusic", CmdCloseMusic},
    {"FreeModule", CmdCloseMusic},
    {"PlayMusic", CmdPlayMusic},
    {"PlayModule", CmdPlayMusic},
    {"StopMusic", CmdStopMusic},
    {"StopModule", CmdStopMusic},
    {"PauseMusic", CmdPauseMusic},
    {"PauseModule", CmdPauseMusic},
    {"ResumeMusic", CmdResumeMusic},
    {"ResumeModule", CmdResumeMusic},
    {"SeekMusic", CmdSeekMusic},
    {"SetMusicVolume", CmdSetMusicVolume},
    {"IsMusic", CmdIsMusic},
    {"IsModule", CmdIsMusic},
    {"IsMusicPlaying", CmdIsMusicPlaying},
    {"SaveSample", CmdSaveSample},
    {"GetSampleData", CmdGetSampleData},
    {"CreateMusic", CmdCreateMusic},
    {"FillMusicBuffer", CmdFillMusicBuffer},
    {"MixSample", CmdMixSample},
    {"CopySample", CmdCopySample},
    {"InsertSample", CmdInsertSample},
    {nullptr, nullptr},
};
// Counts the closing null row too, so the registry's rows below have room for it.
constexpr int32_t kSoundCommandCount = sizeof kSoundCommands / sizeof kSoundCommands[0];

// The library registry keeps its own rows; they must live until shutdown.
vlCommandEntry gSoundLibraryRows[kSoundCommandCount];

// The values of MONO8 to STEREO16 are the script formats that ScriptFormatOfCode returns, so the
// two must change together.
const vlLibraryConstant kSoundConstants[] = {
    {"MONO8", nullptr, 0},  {"MONO16", nullptr, 1}, {"STEREO8", nullptr, 2},      {"STEREO16", nullptr, 3},
    {"SAMPLE", nullptr, 2}, {"MUSIC", nullptr, 33}, {"SMPFMT_WAVE", nullptr, 0}, {nullptr, nullptr, 0},
};

// The word of tag 4, handed to the output thread's start (which has no use for it).
int32_t gAudioThreadWord = 0;

}  // namespace

// Stops at the first error without undoing the steps already done; the commands, for instance,
// stay entered when a list cannot be registered.
int32_t RegisterSoundLibrary(vlVmState *state) {
    vlErrorCode e = RegisterLibraryCommands(state, "sound", kSoundCommands, gSoundLibraryRows);
    if (e != 0) return e;
    RegisterLibraryConstants(state, kSoundConstants);
    e = RegisterObjectList(&gSampleList);
    if (e == 0) e = RegisterObjectList(&gMusicList);
    if (e != 0) return e;
    // The hook is in place before InitAudio prepares the output.
    gPrimeUserFedStream = PrimeUserFedMusic;
    return InitAudio();
}

int32_t SetSoundTag(vlVmState *, int32_t tag, int32_t value) {
    switch (tag) {
    // Any nonzero value counts as on. Value 0 also clears the mark of a failed start, so the next
    // SoundReady may try again.
    case 3: gNoSound = value != 0; return 1;
    case 4: gAudioThreadWord = value; return 1;
    case 13: SetMediaEventHandler("onsampleloop", value); return 1;
    case 14: SetMediaEventHandler("onsampleend", value); return 1;
    case 19: SetMediaEventHandler("onmusicend", value); return 1;
    case 24: SetMediaEventHandler("onvideoend", value); return 1;
    default: return 0;
    }
}

namespace {

// The object of a getter tag: the id and the handle in the buffer's two
// pointer-sized words (the caller passes them as the int32 out pointer).
vlObjectRef RefInWords(const intptr_t *words) {
    return vlObjectRef{static_cast<int32_t>(words[0]), reinterpret_cast<void *>(words[1])};
}

// Writes the answer over the words that carried the reference. Most tags fill the first word only;
// tag 17 fills both.
bool SampleTag(const vlSample *s, int32_t tag, intptr_t *words) {
    const vlSampleData *d = s->data;
    switch (tag) {
    case 8: words[0] = ScriptFormatOfCode(d->pcmCode); return true;
    // Milliseconds, rounded to the nearest: 8 frames at 8000 per second give 1. The rate is the
    // sample object's pitch, not the one stored with the frames, so the duration follows the
    // pitch.
    case 9: words[0] = std::llround(static_cast<double>(d->frameCount) / s->rate * 1000.0); return true;
    case 10: words[0] = s->rate; return true;
    case 17: {
        // Not playing (or no output yet): -1 and -1.
        int32_t ms = -1, pass = -1;
        // Asked only once the output has started; before that both values keep their -1.
        if (gAudioStarted.load() != 0) GetSampleChannelPosition(s->data, &ms, &pass);
        words[0] = ms;
        words[1] = pass;
        return true;
    }
    case 25: words[0] = static_cast<intptr_t>(d->frameCount); return true;
    default: return false;
    }
}

// Most answers come from StreamQuery, given the music's kind and its stream; the last three tags
// read fields of the music record itself.
bool MusicTag(const vlMusic *m, int32_t tag, intptr_t *words) {
    switch (tag) {
    case 15: words[0] = StreamQuery(MUSICQUERY_DURATION, m->kind, m->music); return true;
    case 16: words[0] = StreamQuery(MUSICQUERY_POSITION, m->kind, m->music); return true;
    // The format name goes into the second word, where the handle came in, unlike the numbers,
    // which go into the first.
    case 18: words[1] = StreamQuery(MUSICQUERY_FORMATNAME, m->kind, m->music); return true;
    case 20: words[0] = StreamQuery(MUSICQUERY_BITRATE, m->kind, m->music); return true;
    case 21: words[0] = StreamQuery(MUSICQUERY_RATE, m->kind, m->music); return true;
    case 22:
        // The stream answers with a PCM code, which scripts do not know, so it is turned into a
        // script format: code 4 becomes 1, MONO16.
        words[0] = ScriptFormatOfCode(static_cast<int32_t>(StreamQuery(MUSICQUERY_PCMCODE, m->kind, m->music)));
        return true;
    case 26: words[0] = m->seekable; return true;
    case 27: words[0] = m->subsongs; return true;
    case 28: words[0] = m->currentSubsong; return true;
    default: return false;
    }
}

}  // namespace

// Sample tags 8, 9, 10, 17 and 25 and music tags 15, 16, 18, 20, 21, 22,
// 26, 27 and 28; an object that is not found is not served.
int32_t GetSoundTag(vlVmState *, int32_t tag, int32_t *value) {
    const bool sample = tag == 8 || tag == 9 || tag == 10 || tag == 17 || tag == 25;
    const bool music = tag == 15 || tag == 16 || tag == 18 || (tag >= 20 && tag <= 22) || (tag >= 26 && tag <= 28);
    // Foreign tags leave before the buffer is read as two words, since only the tags above are
    // known to pass a reference in it.
    if (!sample && !music) return 0;
    auto *words = reinterpret_cast<intptr_t *>(value);
    // Copied out before the lookup, because the answer later overwrites the same two words.
    const vlObjectRef ref = RefInWords(words);
    if (sample) {
        vlSample *s = nullptr;
        // A failed lookup returns 0 and leaves the buffer as it was, so the caller must check the
        // result before using the words.
        return FindSample(&ref, &s) == 0 && SampleTag(s, tag, words) ? 1 : 0;
    }
    vlMusic *m = nullptr;
    return FindMusic(&ref, &m) == 0 && MusicTag(m, tag, words) ? 1 : 0;
}

void StopAllSound(vlVmState *state) {
    // Without a started output nothing can be playing, so there is nothing to stop.
    if (gAudioStarted.load() == 0) return;
    StopCurrentMusicAtExit(state);
    // A null data pointer selects every sample channel instead of those of one sample.
    StopSampleChannels(nullptr);
}

void FreeAllSoundObjects(vlVmState *state) {
    // Runs while the audio is still up, because ReleaseSample stops a sample's channels before
    // freeing its frames; ShutdownAudio therefore has to come last.
    FreeLibraryObjects(state, &gSampleList, ReleaseSample);
    FreeAllMusics(state);
    ShutdownAudio();
}
