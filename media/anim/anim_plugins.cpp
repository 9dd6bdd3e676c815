/*
 * Opening a file or starting a stream chooses a plug-in; later calls take its info record and
 * handle back and check that the plug-in can still be called before they enter it. Reading goes
 * from the open call through frame and delay requests to the close. Saving goes from the begin
 * call, which settles between palette and ARGB frames, through one write per frame to the finish.
 * No state is kept here between calls, so the caller must hold on to the record, the handle and,
 * for saving, the format index.
 */
#include "media/anim/anim_plugins.h"

#include <cstring>

#include "imaging/bitmap.h"
#include "platform/linux/memory.h"
#include "runtime/plugins/plugin_each.h"
#include "runtime/plugins/plugin_interface.h"
#include "runtime/plugins/plugin_loader.h"
#include "runtime/plugins/plugin_manager.h"

namespace {

vlPluginInfo *Info(void *plugin) { return static_cast<vlPluginInfo *>(plugin); }

// Guards the calls made through a stored plug-in pointer. When it fails, a load gives NULL, a
// delay 0 and a write ERR_SAVEANIM, while the frame, close and finish calls do nothing.
bool Callable(const vlPluginInfo *info) { return PluginIsCallable(info); }

// The ARGB words of a picture: alpha from the alpha channel, or 255 where
// the mask shows the pixel and 0 where it hides it, else 255.
uint32_t *PictureToArgb(const vlBitMap *bitmap, const vlMask *mask, const vlAlphaChannel *alpha,
                        int32_t width, int32_t height) {
    // The array comes from BitMapToARGB and passes to the caller, who releases it with FreeMemory.
    uint32_t *argb = BitMapToARGB(bitmap, width, height);
    if (argb == nullptr) return nullptr;
    for (int32_t y = 0; y < height; y++) {
        uint32_t *row = argb + int64_t(y) * width;
        for (int32_t x = 0; x < width; x++) {
            uint32_t a = 255;
            // The alpha channel wins over the mask when both are given. Mask bits run from the
            // high bit down: pixel x = 10 lies in byte 1 and is shifted right by 7 - 2 = 5.
            if (alpha != nullptr)
                a = alpha->data[int64_t(y) * alpha->bytesPerRow + x];
            else if (mask != nullptr)
                a = (mask->data[int64_t(y) * mask->bytesPerRow + x / 8] >> (7 - x % 8)) & 1 ? 255 : 0;
            // Whatever BitMapToARGB left in the top byte is dropped, so the alpha depends on the
            // channel or mask alone.
            row[x] = (row[x] & 0xFFFFFF) | a << 24;
        }
    }
    return argb;
}

}  // namespace

// When no plug-in takes the file, only plugin and handle are written; the sizes, the frame count
// and hasAlpha keep the caller's values.
int32_t OpenPluginAnim(const char *fileName, void **plugin, void **handle, int32_t *width,
                       int32_t *height, int32_t *frameCount, int32_t *hasAlpha) {
    *plugin = nullptr;
    *handle = nullptr;
    ForEachPlugin(PLUGINCAPS_ANIM, [&](vlPluginInfo *info) {
        // The block is cleared first: a plug-in that fills only some words
        // leaves no stale sizes behind.
        int32_t block[16] = {};
        void *h = PluginEntry<vlPluginOpenAnimFunction>(info->OpenAnim)(fileName, block);
        // NULL means that this plug-in declines the file, and the walk goes on to the next one.
        // The outputs are written only after a handle exists, so a refusal leaves no trace in
        // them.
        if (h == nullptr) return false;
        *plugin = info;
        *handle = h;
        *width = block[0];
        *height = block[1];
        *frameCount = block[3];
        *hasAlpha = block[4] != 0;
        return true;
    });
    return *handle != nullptr;
}

uint32_t *LoadPluginAnimFrame(void *plugin, void *handle, int32_t frame, int32_t loadAlpha) {
    if (!Callable(Info(plugin))) return nullptr;
    // Word 4 carries the alpha request to the plug-in; the other words go in as zero and are not
    // read afterwards.
    int32_t block[6] = {};
    block[4] = loadAlpha;
    return PluginEntry<vlPluginLoadFrameFunction>(Info(plugin)->LoadFrame)(handle, frame, block, 0);
}

void FreePluginAnimFrame(void *plugin, uint32_t *pixels) {
    if (Callable(Info(plugin)) && pixels != nullptr)
        PluginEntry<vlPluginFreeFrameFunction>(Info(plugin)->FreeFrame)(pixels);
}

int32_t GetPluginAnimFrameDelay(void *plugin, void *handle, int32_t frame) {
    if (!Callable(Info(plugin))) return 0;
    return PluginEntry<vlPluginGetFrameDelayFunction>(Info(plugin)->GetFrameDelay)(handle, frame);
}

void ClosePluginAnim(void *plugin, void *handle) {
    if (Callable(Info(plugin)) && handle != nullptr)
        PluginEntry<vlPluginCloseAnimFunction>(Info(plugin)->CloseAnim)(handle);
}

vlErrorCode BeginPluginAnimStream(int32_t format, const char *fileName, int32_t width,
                                  int32_t height, int32_t quality, int32_t fps, int32_t useAlpha,
                                  void **handle, void **plugin, int32_t *paletteFrames,
                                  int32_t *formatIndex) {
    *handle = nullptr;
    *plugin = nullptr;
    *paletteFrames = 0;
    *formatIndex = 0;
    const vlPluginSaverFormat *entry = nullptr;
    // The lambda tells the search which format table to look in. It yields both the entry, whose
    // flags are tested below, and the index that each later frame write needs.
    vlPluginInfo *saver = FindPluginFormat(
        PLUGINCAPS_SAVEANIM, format, [](const vlPluginInfo *info) { return info->animFormats; }, &entry,
        formatIndex);
    if (saver == nullptr) return ERR_UNKNOWNANMOUT;
    if (useAlpha && !(entry->flags & VL_ANIMSAVER_FORMAT_ALPHA)) return ERR_SAVERALPHA;
    const bool palette = !(entry->flags & VL_ANIMSAVER_FORMAT_TRUECOLOR);
    // The mode adds 1 for palette frames and 4 for alpha: a truecolour format with alpha gives 4,
    // a palette format without alpha gives 1.
    const int32_t mode = (palette ? 1 : 0) + (useAlpha ? 4 : 0);
    void *h = PluginEntry<vlPluginBeginAnimStreamFunction>(saver->BeginAnimStream)(
        fileName, width, height, mode, quality, fps);
    if (h == nullptr) return ERR_SAVEANIM;
    *handle = h;
    *plugin = saver;
    *paletteFrames = palette;
    return 0;
}

vlErrorCode WritePluginAnimFrame(void *handle, void *plugin, const vlBitMap *bitmap,
                                 const vlMask *mask, const vlAlphaChannel *alpha, int32_t width,
                                 int32_t height, int32_t delay, const uint32_t *palette,
                                 int32_t colourCount, int32_t transparentColour,
                                 const uint8_t *indices, int32_t, int32_t formatIndex) {
    vlPluginInfo *info = Info(plugin);
    if (!Callable(info)) return ERR_SAVEANIM;
    // formatIndex must be the one BeginPluginAnimStream returned together with this plug-in, as it
    // picks the entry whose id and flags go with the frame.
    const vlPluginSaverFormat &format = info->animFormats[formatIndex];
    vlAnimSaverFrame frame;
    // Clearing matters because the flags are only ever ORed in below and the palette fields stay
    // unset for ARGB frames.
    std::memset(&frame, 0, sizeof frame);
    uint32_t *argb = nullptr;
    // The presence of indices decides the layout: a row 320 pixels wide takes 320 bytes as indices
    // and 1280 as ARGB words. The index and palette arrays are passed by address and stay the
    // caller's.
    if (indices != nullptr) {
        frame.pixels = reinterpret_cast<vlPluginWord>(indices);
        frame.palette = reinterpret_cast<vlPluginWord>(palette);
        frame.bytesPerRow = vlPluginWord(width);
        frame.colourCount = vlPluginWord(colourCount);
    } else {
        argb = PictureToArgb(bitmap, mask, alpha, width, height);
        if (argb == nullptr) return ERR_MEM;
        frame.pixels = reinterpret_cast<vlPluginWord>(argb);
        frame.bytesPerRow = vlPluginWord(width) * 4;
    }
    frame.delay = vlPluginWord(delay);
    frame.formatId = format.formatId;
    // The alpha flag needs all three: an alpha channel, a format that stores alpha, and ARGB
    // pixels. A mask alone shows up in the pixels' alpha bytes but does not set it.
    if (alpha != nullptr && (format.flags & VL_ANIMSAVER_FORMAT_ALPHA) && indices == nullptr)
        frame.flags |= 1;
    // The colour is only compared with -1. The index sent is always the last palette entry, so
    // with 256 colours it is 255, and the caller must have put the transparent pixels there.
    if (indices != nullptr && transparentColour != -1) {
        frame.transparentIndex = vlPluginWord(colourCount - 1);
        frame.flags |= 2;
    }
    const int32_t written = PluginEntry<vlPluginWriteAnimFrameFunction>(info->WriteAnimFrame)(handle, &frame);
    // The temporary picture has to outlive the plug-in's write, as the frame holds only its
    // address. For palette frames argb is still NULL.
    FreeMemory(argb);
    // Plug-ins report success as nonzero, the reverse of the error codes used here.
    return written != 0 ? 0 : ERR_SAVEANIM;
}

void FinishPluginAnimStream(void *handle, void *plugin) {
    if (Callable(Info(plugin)) && handle != nullptr)
        PluginEntry<vlPluginFinishAnimStreamFunction>(Info(plugin)->FinishAnimStream)(handle);
}
