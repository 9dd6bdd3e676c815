#include "platform/linux/sound_channel.h"

#include <cstddef>
#include <cstring>

vlSoundChannel gSoundChannels[VL_SOUND_CHANNELS];
std::atomic<int32_t> gOnSampleLoopHandler{0};
std::atomic<int32_t> gOnSampleEndHandler{0};
std::atomic<int32_t> gOnMusicEndHandler{0};

void ClearSoundChannel(vlSoundChannel *channel) {
    // The volume may be stored by the main thread at any time, so it is
    // cleared as the atomic word it is; every other field is plain data.
    char *bytes = reinterpret_cast<char *>(channel);
    const size_t at = offsetof(vlSoundChannel, volume);
    const size_t after = at + sizeof channel->volume;
    memset(bytes, 0, at);
    memset(bytes + after, 0, sizeof *channel - after);
    channel->volume.store(0, std::memory_order_relaxed);
}

int32_t GetPcmFrameSize(int32_t pcmCode) {
    static const int32_t kSizes[6] = {1, 2, 1, 2, 2, 4};
    return pcmCode >= 0 && pcmCode <= 5 ? kSizes[pcmCode] : 0;
}
