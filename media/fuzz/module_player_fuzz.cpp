// The module player over any image: built, then two seconds rendered in
// blocks of sizes from the input, with song positions set between blocks.
#include <vector>

#include "media/sound/module_player.h"
#include "media/sound/sample_data.h"
#include "platform/linux/memory.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 2 || size > (1 << 20)) return 0;
    const uint8_t steer = data[0];
    const uint8_t *image = data + 1;
    const int32_t bytes = static_cast<int32_t>(size - 1);
    int32_t need = InitModulePlayer(nullptr, image, bytes, 48000);
    if (need <= 0) return 0;
    vlModulePlayer *state = static_cast<vlModulePlayer *>(AllocMemory(need, 1));
    if (!state) return 0;
    InitModulePlayer(state, image, bytes, 48000);
    std::vector<int16_t> out(2 * 24000);
    for (int32_t block = 0; block < 4; block++) {
        RenderModuleFrames(state, (steer >> block) & 1 ? out.data() : nullptr, 24000);
        if ((steer >> (4 + block)) & 1) ModulePosition(MUSIC_MODULE, state, 0, steer * (block + 1));
    }
    FreeMemory(state);
    return 0;
}
