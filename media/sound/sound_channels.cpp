/*
 * Assigns the shared playback channels to samples, streams and modules, and stops, adjusts or
 * queries them by the record they play. A sample is claimed first, gets its pass counts and its
 * output device, and waits until StartClaimedChannels sets it going, so several can be prepared
 * and then started together. Streams and modules are claimed with a free state and handed straight
 * to their own start functions; the record pointer alone marks such a channel as taken. The
 * channel table is searched and changed under gChannelMutex, which is released before a device or
 * decoder is started. A failed start gives the channel back.
 */
#include "media/sound/sound_channels.h"

#include <sys/time.h>

#include "media/sound/audio_stream.h"
#include "media/sound/sample_data.h"
#include "media/sound/stream_decoder.h"
#include "platform/linux/audio_hooks.h"
#include "platform/linux/audio_output.h"
#include "platform/linux/audio_round.h"
#include "platform/linux/memory.h"
#include "platform/linux/mutex.h"

vlErrorCode (*gPrimeUserFedStream)(vlAudioStream *stream, const vlObjectRef *owner, int32_t frames) = nullptr;

namespace {

// The channel gets the id and handle by value and keeps no pointer to the reference; no owner
// becomes a zero pair.
vlSoundOwner OwnerOf(const vlObjectRef *ref) { return ref ? vlSoundOwner{ref->id, ref->handle} : vlSoundOwner{0, nullptr}; }

// Fills the passes of a sample channel from the frames, the rate and
// either a time or a count of passes. A time below one pass's millisecond
// counts in frames.
void FillPasses(vlSoundChannel *ch, int64_t frames, int32_t rate, int32_t timeMs, int32_t times) {
    // Frames and rate must be above 0, as both serve as divisors here; PlaySampleOnChannel checks
    // them first. 44100 frames at a rate of 44100 make a pass of 1000 ms.
    ch->loopMs = static_cast<int32_t>(static_cast<double>(frames) * 1000.0 / rate);
    if (timeMs == -1) {
        ch->loopCount = times;
        ch->lastLoopFrames = frames;
        ch->lastLoopMs = ch->loopMs;
        return;
    }
    if (timeMs < 0) timeMs = 0;
    if (ch->loopMs > 0) {
        // The extra pass is the partial last one. With passes of 1000 ms at rate 44100, a time of
        // 2500 ms gives 3 passes, the last one 500 ms or 22050 frames long. An exact multiple such
        // as 2000 ms also gives 3, with a last pass of length 0.
        ch->loopCount = timeMs / ch->loopMs + 1;
        ch->lastLoopMs = timeMs % ch->loopMs;
        ch->lastLoopFrames = static_cast<int64_t>(rate) * ch->lastLoopMs / 1000;
    } else {
        // A pass of 20 frames at 44100 rounds to 0 ms and cannot be a divisor, so the time is
        // turned into frames: 10 ms are 441 frames, hence 23 passes with 1 frame in the last.
        int64_t timeFrames = static_cast<int64_t>(timeMs) * rate / 1000;
        int64_t passes = timeFrames / frames + 1;
        ch->loopCount = passes > INT32_MAX ? INT32_MAX : static_cast<int32_t>(passes);
        ch->lastLoopFrames = timeFrames % frames;
        ch->lastLoopMs = static_cast<int32_t>(ch->lastLoopFrames * 1000 / rate);
    }
}

vlErrorCode StartStream(vlAudioStream *s, const vlObjectRef *owner, int32_t passes, int32_t pass, int32_t volume) {
    // StopMusicOnChannel sets refill when a user-fed stream is stopped without keeping its
    // position. Old queue contents are dropped before new ones are requested, and this happens
    // ahead of the claim, so an error from priming leaves no channel to release.
    if (s->readerType == STREAM_USERFED && s->refill) {
        EmptyMusicQueue(s);
        s->queuedFrames = 0;
        s->refill = 0;
        if (gPrimeUserFedStream) {
            int64_t frames = 2 * s->fillFrames;
            vlErrorCode e = gPrimeUserFedStream(s, owner, static_cast<int32_t>(frames > INT32_MAX ? INT32_MAX : frames));
            if (e) return e;
        }
    }
    // The state stays CHANNEL_FREE until the stream is started, but the stream pointer keeps other
    // claims away.
    int32_t index = ClaimSoundChannel({CHANNEL_FREE, nullptr, s, nullptr, nullptr, owner, volume});
    if (index < 0) return ERR_NOCHANNEL;
    // The claim has released the mutex again, so the pass fields need it a second time. The stream
    // gets its own copy of both values before it starts.
    LockMutex(gChannelMutex);
    gSoundChannels[index].loopCount = passes;
    gSoundChannels[index].currentLoop = pass;
    UnlockMutex(gChannelMutex);
    s->passes = passes;
    s->pass.store(pass);
    vlErrorCode e = StartStreamChannel(s, index);
    if (e) FreeSoundChannel(index);
    return e;
}

vlErrorCode StartModule(vlModulePlayer *player, const vlObjectRef *owner, int32_t volume) {
    int32_t index = ClaimSoundChannel({CHANNEL_FREE, nullptr, nullptr, player, nullptr, owner, volume});
    if (index < 0) return ERR_NOCHANNEL;
    vlErrorCode e = StartModuleChannel(index);
    if (e) FreeSoundChannel(index);
    return e;
}

// A channel between its claim and its start: not free for another claim,
// skipped by the output thread.
bool IsTaken(const vlSoundChannel *ch) {
    return ch->state != CHANNEL_FREE || ch->video || ch->sample || ch->stream || ch->module;
}

}  // namespace

int32_t ClaimSoundChannel(const vlChannelClaim &claim) {
    LockMutex(gChannelMutex);
    int32_t found = -1;
    for (int32_t i = 0; i < VL_SOUND_CHANNELS && found < 0; i++) {
        // Looks at the record pointers as well as the state, since a music or video channel is
        // claimed with a free state.
        if (IsTaken(&gSoundChannels[i])) continue;
        vlSoundChannel *ch = &gSoundChannels[i];
        // Clearing first keeps values of the previous use, such as its pass counts, out of the new
        // claim.
        ClearSoundChannel(ch);
        ch->sample = claim.sample;
        ch->stream = claim.stream;
        ch->module = claim.module;
        ch->video = claim.video;
        ch->owner = OwnerOf(claim.owner);
        // Volumes are held within 0 to 64, so -5 becomes 0 and 100 becomes 64.
        ch->volume.store(claim.volume < 0 ? 0 : claim.volume > 64 ? 64 : claim.volume);
        ch->state = claim.state;
        found = i;
    }
    UnlockMutex(gChannelMutex);
    return found;
}

void FreeSoundChannel(int32_t index) {
    // An index outside the table, such as the -1 of a failed claim, is ignored.
    if (index < 0 || index >= VL_SOUND_CHANNELS) return;
    LockMutex(gChannelMutex);
    ClearSoundChannel(&gSoundChannels[index]);
    UnlockMutex(gChannelMutex);
}

vlErrorCode PlaySampleOnChannel(vlSampleData *data, const vlObjectRef *owner, int32_t, int32_t, int32_t rate,
                                int32_t volume, int32_t, int32_t timeMs, int32_t times) {
    // Nothing to play counts as success and takes no channel. The check also protects the
    // divisions in FillPasses.
    if (!data || data->frameCount <= 0 || rate <= 0) return 0;
    int32_t index = ClaimSoundChannel({CHANNEL_CLAIMED, data, nullptr, nullptr, nullptr, owner, volume});
    if (index < 0) return ERR_NOCHANNEL;
    LockMutex(gChannelMutex);
    vlSoundChannel *ch = &gSoundChannels[index];
    // Passes are counted from 1 here; GetSampleChannelPosition subtracts 1 for its index.
    ch->currentLoop = 1;
    ch->loopStartPending = 1;
    ch->playRate = rate;
    FillPasses(ch, data->frameCount, rate, timeMs, times);
    UnlockMutex(gChannelMutex);
    // The device is opened after the mutex is released. Meanwhile the claimed state and the sample
    // pointer keep the channel reserved.
    vlErrorCode e = OpenChannelOutput(&data->format, index, rate);
    if (e) FreeSoundChannel(index);
    return e;
}

vlErrorCode StartClaimedChannels() {
    LockMutex(gChannelMutex);
    // All states change under one lock, so no other holder of the mutex sees only part of a group
    // started.
    for (vlSoundChannel &ch : gSoundChannels)
        if (ch.state == CHANNEL_CLAIMED) ch.state = CHANNEL_SAMPLE;
    UnlockMutex(gChannelMutex);
    return 0;
}

void ReleaseClaimedChannels() {
    LockMutex(gChannelMutex);
    for (vlSoundChannel &ch : gSoundChannels) {
        if (ch.state != CHANNEL_CLAIMED) continue;
        // The device is closed through the channel record, so this has to come before the record
        // is cleared.
        CloseChannelPcm(&ch);
        ClearSoundChannel(&ch);
    }
    UnlockMutex(gChannelMutex);
}

void StopSampleChannels(vlSampleData *data) {
    LockMutex(gChannelMutex);
    for (vlSoundChannel &ch : gSoundChannels) {
        // With NULL the state decides, so channels that are claimed but not yet started are left
        // alone. With a given sample the pointer decides, and a claimed channel is stopped too.
        bool match = data ? ch.sample == data : ch.state == CHANNEL_SAMPLE;
        if (!match || !ch.sample) continue;
        CloseChannelPcm(&ch);
        ClearSoundChannel(&ch);
    }
    UnlockMutex(gChannelMutex);
}

bool IsSampleDataPlaying(const vlSampleData *data) {
    if (!data) return false;
    LockMutex(gChannelMutex);
    bool found = false;
    // Compares the pointer and not the state, so a sample that is claimed but not yet started also
    // counts as playing.
    for (const vlSoundChannel &ch : gSoundChannels) found |= ch.sample == data;
    UnlockMutex(gChannelMutex);
    return found;
}

void SetSampleChannelVolume(vlSampleData *data, int32_t, int32_t volume, int32_t) {
    LockMutex(gChannelMutex);
    for (int32_t i = 0; i < VL_SOUND_CHANNELS; i++) {
        // Free channels can hold a null sample, so NULL must be ruled out separately. Only the
        // lowest channel of the sample is changed.
        if (gSoundChannels[i].sample != data || !data) continue;
        SetChannelVolume(i, volume);
        break;
    }
    UnlockMutex(gChannelMutex);
}

void GetSampleChannelPosition(vlSampleData *data, int32_t *ms, int32_t *passIndex) {
    LockMutex(gChannelMutex);
    for (const vlSoundChannel &ch : gSoundChannels) {
        if (ch.sample != data || !data) continue;
        // A start time of all zeros means that the pass has no start recorded yet, and the
        // position is then 0.
        bool started = ch.loopStart.tv_sec != 0 || ch.loopStart.tv_usec != 0;
        if (started) {
            timeval now;
            gettimeofday(&now, nullptr);
            *ms = static_cast<int32_t>(MillisecondsBetween(ch.loopStart, now));
        } else {
            *ms = 0;
        }
        *passIndex = ch.currentLoop - 1;
        break;
    }
    UnlockMutex(gChannelMutex);
}

vlErrorCode StartMusicOnChannel(int32_t kind, void *music, const vlObjectRef *owner, int32_t passes, int32_t pass,
                                int32_t volume) {
    if (!music) return 0;
    // The kind alone decides how the untyped pointer is cast, so it must match the record. A
    // module start takes no pass values.
    if (kind == MUSIC_STREAM) return StartStream(static_cast<vlAudioStream *>(music), owner, passes, pass, volume);
    if (kind == MUSIC_MODULE) return StartModule(static_cast<vlModulePlayer *>(music), owner, volume);
    return 0;
}

int32_t FindMusicChannel(int32_t kind, const void *music) {
    LockMutex(gChannelMutex);
    int32_t found = -1;
    // A null music ends the search at once; otherwise it would match a channel without a stream or
    // module.
    for (int32_t i = 0; i < VL_SOUND_CHANNELS && found < 0 && music; i++) {
        const vlSoundChannel &ch = gSoundChannels[i];
        if ((kind == MUSIC_STREAM && ch.stream == music) || (kind == MUSIC_MODULE && ch.module == music)) found = i;
    }
    UnlockMutex(gChannelMutex);
    return found;
}

vlErrorCode StopMusicOnChannel(int32_t kind, void *music, int32_t keepPosition, int32_t *passOut,
                               int64_t *positionOut) {
    if (kind == MUSIC_STREAM) {
        vlAudioStream *s = static_cast<vlAudioStream *>(music);
        // Finds the channel itself, after any stop already under way.
        if (s) StopMusicChannel(s, -1, keepPosition, passOut, positionOut);
        // A pause keeps the queue for resuming. After a full stop the marker makes the next
        // StartStream empty the queue and prime it again.
        if (s && !keepPosition && s->readerType == STREAM_USERFED) {
            s->queuedFrames = 0;
            s->refill = 1;
        }
        return 0;
    }
    if (kind == MUSIC_MODULE) {
        int32_t index = FindMusicChannel(kind, music);
        if (index < 0) return 0;
        StopModuleChannel(index);
        vlModulePlayer *player = static_cast<vlModulePlayer *>(music);
        // A full stop sets the player up again from its own module image, while a pause leaves its
        // state alone. A module that is on no channel has already returned above, and passOut and
        // positionOut are not written for modules.
        if (!keepPosition) InitModulePlayerHook(player, player->moduleImage, player->moduleSize, VL_MODULE_RATE);
    }
    return 0;
}

vlErrorCode SetMusicChannelVolume(int32_t kind, void *music, int32_t volume) {
    if (kind != MUSIC_STREAM && kind != MUSIC_MODULE) return 0;
    int32_t index = FindMusicChannel(kind, music);
    // Music that is on no channel is left as it is, and the call still returns 0.
    if (index >= 0) SetChannelVolume(index, volume);
    return 0;
}
