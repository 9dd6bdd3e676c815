// The ske reader on a memory stream, then every accepted file played: its
// textures made up in memory, a few updates with the fuzzer's time steps
// (a fade to its second animation among them) and each pose drawn into a
// 64x64 brush. Input: u8 n (0-7 steps), n f32 steps, the ske file. The
// host allocator is capped at 64 MiB; every block must be back at the end.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "plugins/kavro/kavro_host.h"
#include "plugins/kavro/tavlin_cache.h"
#include "plugins/kavro/tavlin_instance.h"
#include "plugins/kavro/tavlin_render.h"
#include "plugins/kavro/tests/support/memory_stream.h"
#include "plugins/kavro/tests/support/test_host.h"

namespace {

// An 8x8 texture whose texels run through opaque, clear and half alpha.
TavlinImage *MadeUpTexture(const char *, uint32_t key, void *)
{
    TavlinImage *image = static_cast<TavlinImage *>(KavroMalloc(sizeof(TavlinImage)));
    uint32_t *pixels = static_cast<uint32_t *>(KavroMalloc(8 * 8 * 4));
    if (image == nullptr || pixels == nullptr) {
        KavroFree(image);
        KavroFree(pixels);
        return nullptr;
    }
    const uint32_t alphas[4] = {0xFF000000u, 0, 0x80000000u, 0x01000000u};
    for (uint32_t i = 0; i < 64; i++)
        pixels[i] = alphas[(i + key) % 4] | (i * 0x030507u);
    image->picture = pixels;
    image->pixels = pixels;
    image->width = image->height = 8;
    image->hasAlpha = 1;
    return image;
}

void FreeMadeUpTexture(TavlinImage *image, void *)
{
    KavroFree(image->pixels);
    KavroFree(image);
}

const TextureCallbacks kMadeUp = {MadeUpTexture, FreeMadeUpTexture, nullptr};

vlPluginBase gBase;
vlCRuntimeTable gRuntime;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static bool installed = false;
    if (!installed) {
        gRuntime = kavrotest::MakeCRuntime(nullptr);
        kavrotest::InstallHost(&gBase, &gRuntime, nullptr);
        installed = true;
    }
    kavrotest::HostState &host = kavrotest::Host();
    host = kavrotest::HostState();
    host.keepLog = false;
    host.capBytes = int64_t(64) << 20;
    if (size < 1)
        return 0;
    const uint32_t steps = data[0] & 7;
    if (size < 1 + 4 * size_t(steps))
        return 0;
    float step[8];
    memcpy(step, data + 1, 4 * size_t(steps));
    const size_t skip = 1 + 4 * size_t(steps);

    kavrotest::MemoryFile file = {data + skip, int64_t(size - skip), 0};
    TavlinStream stream = kavrotest::MemoryStream(&file);
    ResetCache();
    Tavlin *t = LoadTavlinEntry(&stream, "fuzz/walker.ske", &gCacheFirst, &kMadeUp);
    if (t != nullptr) {
        static uint32_t pixels[64 * 64];
        static uint8_t alpha[64 * 64];
        const int32_t formats[3] = {kFormatARGB32, kFormatBGRA32, kFormatRGBA32};
        const RenderTarget target = {pixels, alpha, 64, 64, 64, 64, formats[data[0] % 3]};
        TavlinInstance inst;
        ResetInstance(&inst);
        BindInstance(&inst, t);
        for (uint32_t i = 0; i < steps; i++) {
            UpdateInstance(&inst, step[i]);
            RenderInstance(&inst, &target, 32, 32);
            if (i == 0 && t->animCount > 1)
                ChangeAnimByName(&inst, t->anims[1].name, step[i] * 2);
            if (i == 1)
                SetKeyPosition(&inst, step[i]);
        }
        FreeInstance(&inst, &kMadeUp);
    }
    ReleaseAllCached(&kMadeUp);
    if (host.liveBlocks != 0)
        abort();
    return 0;
}
