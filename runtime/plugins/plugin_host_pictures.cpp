// The picture slots of the graphics table, over the picture readers'
// LoadPictureFile (gPluginHooks); without it no file is a picture.
#include <cstdint>

#include "platform/linux/memory.h"
#include "runtime/plugins/plugin_hooks.h"
#include "runtime/plugins/plugin_tables.h"

int32_t HostGetPictureInfo(const char *name, int32_t *width, int32_t *height, int32_t *alpha)
{
    int32_t w = 0, h = 0, a = 0;
    if (gPluginHooks.LoadPictureFile == nullptr || name == nullptr ||
        gPluginHooks.LoadPictureFile(name, nullptr, -1, 0, nullptr, nullptr, nullptr, &w, &h, &a) != 0)
        return 0;
    if (width != nullptr)
        *width = w;
    if (height != nullptr)
        *height = h;
    if (alpha != nullptr)
        *alpha = a;
    return 1;
}

void *HostLoadPicture(const char *name, vlPluginWord, int32_t *width, int32_t *height, int32_t *alpha)
{
    uint32_t *pixels = nullptr;
    int32_t w = 0, h = 0, a = 0;
    if (gPluginHooks.LoadPictureFile == nullptr || name == nullptr ||
        gPluginHooks.LoadPictureFile(name, nullptr, -1, 0, &pixels, nullptr, nullptr, &w, &h, &a) != 0)
        return nullptr;
    // 0xAARRGGBB becomes the bytes red, green, blue, alpha in memory; a
    // picture without alpha is opaque.
    const uint64_t count = uint64_t(w > 0 ? w : 0) * uint64_t(h > 0 ? h : 0);
    const uint32_t opaque = a ? 0u : 0xFF000000u;
    for (uint64_t i = 0; i < count; i++) {
        const uint32_t p = pixels[i];
        pixels[i] = (p & 0xFF000000u) | opaque | (__builtin_bswap32(p) >> 8);
    }
    if (width != nullptr)
        *width = w;
    if (height != nullptr)
        *height = h;
    if (alpha != nullptr)
        *alpha = a;
    return pixels;
}

void *HostGetPictureData(void *picture)
{
    return picture;
}

void HostFreePicture(void *picture)
{
    FreeMemory(picture);
}
