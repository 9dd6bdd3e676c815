// The imaging layer's image-plugin hooks over the plug-in list: each call
// of a loader's entry point gets a record of the interface's layout, copied
// from and to the imaging layer's image-info record (same 48 bytes).
#include "runtime/plugins/plugin_image_loaders.h"

#include <cstddef>
#include <cstring>

#include "imaging/raw_image.h"
#include "runtime/plugins/plugin_each.h"

namespace {

// Picture requests from the imaging layer are routed to the image plug-ins. LoadImage searches the
// list and hands back both a picture handle and the plug-in that made it; the caller passes that
// pair to GetImage and TransformImage, and finally to FreeImage. IsImage only identifies a file
// and leaves nothing to release. Records cross the boundary as raw byte copies, which is why the
// layouts are asserted first.
static_assert(sizeof(vlPluginImageInfo) == sizeof(vlImageInfo), "the image-info records agree");
static_assert(offsetof(vlPluginImageInfo, smooth) == offsetof(vlImageInfo, smooth),
              "the image-info records agree");
static_assert(offsetof(vlPluginImageInfo, originalWidth) == offsetof(vlImageInfo, originalWidth),
              "the image-info records agree");
static_assert(sizeof(vlPluginImageTransform) == sizeof(vlImageTransform),
              "the transform records agree");

vlPluginImageInfo ToPlugin(const vlImageInfo *info) {
    vlPluginImageInfo out;
    // A plain byte copy is valid only while both structs keep the same field order, so change them
    // together.
    std::memcpy(&out, info, sizeof out);
    return out;
}

void FromPlugin(const vlPluginImageInfo &in, vlImageInfo *info) { std::memcpy(info, &in, sizeof in); }

void *LoadImage(const char *fileName, vlImageInfo *info, vlPluginInfo **plugin) {
    void *handle = nullptr;
    *plugin = nullptr;
    ForEachPlugin(PLUGINCAPS_IMAGE, [&](vlPluginInfo *loader) {
        if (loader->LoadImage == nullptr) return false;
        // Each loader gets a fresh copy of the caller's record, so whatever a declining loader
        // wrote into it is dropped and the next one starts from the original wanted size.
        vlPluginImageInfo record = ToPlugin(info);
        handle = PluginEntry<vlPluginLoadImageFunction>(loader->LoadImage)(fileName, &record);
        if (handle == nullptr) return false;
        FromPlugin(record, info);
        *plugin = loader;
        // True ends the search at the first loader that returned a handle; false moves on to the
        // next.
        return true;
    });
    return handle;
}

int32_t IsImage(const char *fileName, vlImageInfo *info) {
    int32_t known = 0;
    ForEachPlugin(PLUGINCAPS_IMAGE, [&](vlPluginInfo *loader) {
        if (loader->IsImage == nullptr) return false;
        // Starts from zeros, not from the caller's record, so a match overwrites all of info,
        // including the wanted size; without a match info is unchanged.
        vlPluginImageInfo record = {};
        if (!PluginEntry<vlPluginIsImageFunction>(loader->IsImage)(fileName, &record)) return false;
        FromPlugin(record, info);
        known = 1;
        return true;
    });
    return known;
}

uint32_t *GetImage(vlPluginInfo *plugin, void *handle, vlImageInfo *info) {
    // The plug-in pointer was kept by the caller since LoadImage, so it is checked again before
    // its entry point is used.
    if (!PluginIsCallable(plugin) || plugin->GetImage == nullptr) return nullptr;
    vlPluginImageInfo record = ToPlugin(info);
    uint32_t *pixels = PluginEntry<vlPluginGetImageFunction>(plugin->GetImage)(handle, &record);
    // Copied back even when pixels is NULL, so the caller must test the result before relying on
    // info.
    FromPlugin(record, info);
    return pixels;
}

void FreeImage(vlPluginInfo *plugin, void *handle) {
    if (PluginIsCallable(plugin) && plugin->FreeImage != nullptr)
        PluginEntry<vlPluginFreeImageFunction>(plugin->FreeImage)(handle);
}

int32_t TransformImage(vlPluginInfo *plugin, void *handle, const vlImageTransform *transform,
                       int32_t width, int32_t height) {
    // Answers 0, the same as a failed transform, when the plug-in can't be called or has no such
    // entry point.
    if (!PluginIsCallable(plugin) || plugin->TransformImage == nullptr) return 0;
    vlPluginImageTransform record;
    std::memcpy(&record, transform, sizeof record);
    return PluginEntry<vlPluginTransformImageFunction>(plugin->TransformImage)(handle, &record, width,
                                                                              height);
}

}  // namespace

void InstallImageLoaderHooks() {
    vlImagePluginHooks hooks = {};
    hooks.loadImage = LoadImage;
    hooks.isImage = IsImage;
    hooks.getImage = GetImage;
    hooks.freeImage = FreeImage;
    hooks.transformImage = TransformImage;
    SetImagePluginHooks(&hooks);
}

void RemoveImageLoaderHooks() { SetImagePluginHooks(nullptr); }
