#include "platform/linux/sound_channel.h"

#include <new>

vlSoundChannel gSoundChannels[VL_SOUND_CHANNELS];
std::atomic<int32_t> gOnSampleLoopHandler{0};
std::atomic<int32_t> gOnSampleEndHandler{0};
std::atomic<int32_t> gOnMusicEndHandler{0};

void ClearSoundChannel(vlSoundChannel *channel) {
    // Value-initialisation zeroes every field, the atomic volume included.
    channel->~vlSoundChannel();
    new (channel) vlSoundChannel();
}

int32_t GetPcmFrameSize(int32_t pcmCode) {
    static const int32_t kSizes[6] = {1, 2, 1, 2, 2, 4};
    return pcmCode >= 0 && pcmCode <= 5 ? kSizes[pcmCode] : 0;
}
