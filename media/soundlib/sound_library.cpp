#include "media/soundlib/sound_library.h"

#include "libs/library_objects.h"
#include "libs/library_registration.h"
#include "media/sound/media_events.h"
#include "media/sound/sound_channels.h"
#include "media/soundlib/music_commands.h"
#include "media/soundlib/sample_commands.h"
#include "media/soundlib/sample_object.h"
#include "platform/linux/audio_output.h"
#include "runtime/core/object_registry.h"
#include "runtime/core/runtime_tags.h"
#include "runtime/vm/vm_aux.h"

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
constexpr int32_t kSoundCommandCount = sizeof kSoundCommands / sizeof kSoundCommands[0];

// The library registry keeps its own rows; they must live until shutdown.
vlCommandEntry gSoundLibraryRows[kSoundCommandCount];

const vlLibraryConstant kSoundConstants[] = {
    {"MONO8", nullptr, 0},  {"MONO16", nullptr, 1}, {"STEREO8", nullptr, 2},      {"STEREO16", nullptr, 3},
    {"SAMPLE", nullptr, 2}, {"MUSIC", nullptr, 33}, {"SMPFMT_WAVE", nullptr, 0}, {nullptr, nullptr, 0},
};

// The word of tag 4, handed to the output thread's start (which has no use for it).
int32_t gAudioThreadWord = 0;

}  // namespace

int32_t RegisterSoundLibrary(vlVmState *state) {
    vlErrorCode e = RegisterLibraryCommands(state, "sound", kSoundCommands, gSoundLibraryRows);
    if (e != 0) return e;
    RegisterLibraryConstants(state, kSoundConstants);
    e = RegisterObjectList(&gSampleList);
    if (e == 0) e = RegisterObjectList(&gMusicList);
    if (e != 0) return e;
    gPrimeUserFedStream = PrimeUserFedMusic;
    return InitAudio();
}

int32_t SetSoundTag(vlVmState *, int32_t tag, int32_t value) {
    switch (tag) {
    case 3: gNoSound = value != 0; return 1;
    case 4: gAudioThreadWord = value; return 1;
    case 13: SetMediaEventHandler("onsampleloop", value); return 1;
    case 14: SetMediaEventHandler("onsampleend", value); return 1;
    case 19: SetMediaEventHandler("onmusicend", value); return 1;
    case 24: SetMediaEventHandler("onvideoend", value); return 1;
    default: return 0;
    }
}

// The object tags (a sample's or a music's format, duration, rate ...) need
// an object reference in and out, which this hook's single word cannot
// carry: none is served here yet.
int32_t GetSoundTag(vlVmState *, int32_t, int32_t *) { return 0; }

void StopAllSound(vlVmState *state) {
    if (gAudioStarted.load() == 0) return;
    StopCurrentMusicAtExit(state);
    StopSampleChannels(nullptr);
}

void FreeAllSoundObjects(vlVmState *state) {
    FreeLibraryObjects(state, &gSampleList, ReleaseSample);
    FreeAllMusics(state);
    ShutdownAudio();
}
