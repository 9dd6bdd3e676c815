#include "player/player_libraries.h"

#include <cstdint>

#include "display/bgpic/bgpic_library.h"
#include "display/bgpic/bgpic_record.h"
#include "display/brush/brush_library.h"
#include "display/brush/brush_plugin_slots.h"
#include "display/brush/brush_record.h"
#include "display/display_hooks.h"
#include "display/display_library.h"
#include "display/display_list.h"
#include "display/display_hooks.h"
#include "display/display_plugin_slots.h"
#include "display/graphics/graphics_library.h"
#include "display/graphics/image_savers.h"
#include "display/graphics/picture_cache.h"
#include "display/layers/layers_library.h"
#include "display/moveobject/moveobject_library.h"
#include "display/sprite/sprite_library.h"
#include "display/sprite/sprite_record.h"
#include "display/render/shared_objects.h"
#include "draw/draw_library.h"
#include "draw/draw_style.h"
#include "draw/vector/path_record.h"
#include "draw/vector/vector_library.h"
#include "display/x11/x11_clipboard.h"
#include "display/x11/x11_event_pump.h"
#include "imaging/draw_state.h"
#include "libs/dos/commands/dos_library.h"
#include "libs/dos/dos_paths.h"
#include "libs/event/event_buttons.h"
#include "libs/event/event_dispatch.h"
#include "display/x11/x11_window.h"
#include "libs/event/event_intervals.h"
#include "libs/event/event_library.h"
#include "libs/event/event_media.h"
#include "libs/event/event_queue.h"
#include "libs/event/plugin_event_types.h"
#include "libs/math/commands/math_library.h"
#include "libs/memblock/commands/memblock_library.h"
#include "libs/network/network_library.h"
#include "libs/network/network_objects.h"
#include "libs/string/commands/string_library.h"
#include "libs/system/commands/system_clipboard.h"
#include "libs/system/commands/system_library.h"
#include "media/anim/anim_file.h"
#include "media/anim/anim_library.h"
#include "media/anim/anim_load.h"
#include "media/anim/anim_record.h"
#include "media/formats/gif_writer.h"
#include "media/formats/ilbm.h"
#include "media/formats/jpeg_glue.h"
#include "media/formats/picture_file.h"
#include "media/formats/png_glue.h"
#include "media/sound/media_events.h"
#include "media/sound/music_fill.h"
#include "media/sound/sound_hooks.h"
#include "media/soundlib/sample_host.h"
#include "media/soundlib/sound_library.h"
#include "media/video/video_library.h"
#include "platform/linux/event_hooks.h"
#include "runtime/plugins/plugin_hooks.h"
#include "runtime/plugins/plugin_manager.h"
#include "runtime/plugins/plugin_tables.h"
#include "platform/linux/requester.h"
#include "runtime/core/messages.h"
#include "runtime/core/startup_hooks.h"
#include "text/font_ops.h"
#include "text/text_library.h"
#include "text/text_layers.h"
#include "transitions/transitionfx_library.h"

namespace {

// The command libraries in registration order: string, math, graphics, draw,
// moveobject, dos, event, system, layers, text, anim, display, sound, brush,
// bgpic, transitionfx, sprite, memblock, vectorgraphics, network, video (all
// 21 built).
const vlLibraryStart kCommandLibraries[] = {
    {"string", RegisterStringLibrary},
    {"math", RegisterMathLibrary},
    {"graphics", RegisterGraphicsLibrary},
    {"draw", RegisterDrawLibrary},
    {"moveobject", RegisterMoveobjectLibrary},
    {"dos", RegisterDosLibrary},
    {"event", RegisterEventLibrary},
    {"system", RegisterSystemLibrary},
    {"layers", RegisterLayersLibrary},
    {"text", RegisterTextLibrary},
    {"anim", RegisterAnimLibrary},
    {"display", RegisterDisplayLibrary},
    {"sound", RegisterSoundLibrary},
    {"brush", RegisterBrushLibrary},
    {"bgpic", RegisterBgpicLibrary},
    {"transitionfx", RegisterTransitionfxLibrary},
    {"sprite", RegisterSpriteLibrary},
    {"memblock", RegisterMemblockLibrary},
    {"vectorgraphics", RegisterVectorGraphicsLibrary},
    {"network", RegisterNetworkLibrary},
    {"video", RegisterVideoLibrary},
};

// The tag hooks of the libraries, graphics first, then sound.
const vlTagSetter kTagSetters[] = {SetBlitModeTag, SetSoundTag};
const vlTagGetter kTagGetters[] = {GetBlitModeTag, GetSoundTag};

// The picture savers of the graphics library write PNG, JPEG, GIF and IFF
// ILBM files through the media subsystem's writers.
vlErrorCode EncodeJpegForSaver(const uint32_t *pixels, int32_t bytesPerRow, int32_t width, int32_t height,
                               int32_t quality, uint8_t **data, int32_t *size, void **holder) {
    vlJpegJob job{};
    job.pixels = pixels;
    job.bytesPerRow = bytesPerRow;
    job.width = width;
    job.height = height;
    job.quality = quality;
    EncodeJpeg(&job);
    if (job.error != 0) return job.error;
    *data = job.data;
    *size = job.size;
    *holder = job.buffer;
    return 0;
}

void FreeJpegForSaver(void *holder) { FreeJpegBuffer(static_cast<vlJpegBuffer *>(holder)); }

vlErrorCode SaveGifForSaver(const char *path, uint8_t *indices, int32_t width, int32_t height, uint32_t *palette,
                            int32_t colours) {
    vlGifWriter *writer = nullptr;
    vlErrorCode e = BeginGifFile(path, width, height, &writer);
    if (e != 0) return e;
    e = WriteGifFrame(writer, indices, width, height, 0, palette, colours, -1, 0);
    const vlErrorCode finished = FinishGifFile(writer);
    return e != 0 ? e : finished;
}

template <typename T, int32_t N>
constexpr int32_t CountOf(const T (&)[N]) {
    return N;
}

}  // namespace

void InstallPlayerLibraries() {
    vlStartupHooks &hooks = gStartupHooks;
    hooks.libraries = kCommandLibraries;
    hooks.libraryCount = CountOf(kCommandLibraries);
    hooks.tagSetters = kTagSetters;
    hooks.tagSetterCount = CountOf(kTagSetters);
    hooks.tagGetters = kTagGetters;
    hooks.tagGetterCount = CountOf(kTagGetters);

    // Each library's share of the start-up and the shutdown, and the event
    // library's entry points (gEventHooks), as the libraries are built.
    hooks.OpenFirstDisplay = OpenFirstDisplay;
    hooks.PreloadScreenSize = PreloadScreenSize;
    hooks.FreeAllDisplays = FreeAllDisplays;
    hooks.FreeAllBrushes = FreeAllBrushes;
    hooks.FreeGraphicsLibrary = FreeGraphicsLibrary;
    hooks.FreeDrawBuffers = FreeDrawBuffers;
    hooks.FreeVectorGraphics = FreeVectorGraphics;
    hooks.FreeAllBGPics = FreeAllBGPics;
    hooks.FreeLayersLibrary = FreeLayersLibrary;
    hooks.FreePictureCache = FreePictureCache;
    gPictureWriterHooks.SavePngFile = SavePngFile;
    gPictureWriterHooks.EncodeJpeg = EncodeJpegForSaver;
    gPictureWriterHooks.FreeJpegData = FreeJpegForSaver;
    gPictureWriterHooks.SaveGifFile = SaveGifForSaver;
    gPictureWriterHooks.SaveIlbmFile = SaveIlbmFile;
    gPluginGraphicsTable.HostLockBrush = HostLockBrush;
    gPluginGraphicsTable.HostUnlockBrush = HostUnlockBrush;
    gPluginGraphicsTable.HostGetBrushARGB = HostGetBrushARGB;
    gPluginGraphicsTable.HostFreeARGB = HostFreeARGB;
    gPluginGraphicsTable.HostCreateBrush = HostCreateBrush;
    gPluginSoundTable.HostGetSampleData = HostGetSampleData;
    gPluginSoundTable.HostFreeSampleData = HostFreeSampleData;
    gSystemObjectHooks.GetBrushClipboardData = GetBrushClipboardData;
    gSystemObjectHooks.PushClipboardBrush = PushClipboardBrush;
    gSystemObjectHooks.PurgeReleasedObjects = PurgeReleasedObjects;
    gSystemObjectHooks.GetLayerObjectData = GetLayerObjectData;
    gButtonLayerHooks = {FindButtonLayerArg, ButtonLayerVisibleNow, ButtonLayerHitAt, ButtonLayerPositionOf,
                         ButtonLayerNameOf};
    hooks.FreeNetworkObjects = FreeNetworkObjects;
    hooks.FreeSystemLibrary = FreeSystemLibrary;
    hooks.FreeTextLibrary = FreeTextLibrary;
    // The display library's first window turns pending colour font glyphs into pictures.
    gDisplayHooks.ConvertPendingFontBitmaps = [](vlVmState *) { return ConvertPendingFontBitmaps(); };
    InstallTextLayerHooks();
    InstallPluginFontTables();
    hooks.FreeDosObjects = FreeDosObjects;
    hooks.FreeMemBlocks = FreeMemBlocks;
    hooks.FreeEventLibrary = FreeEventLibrary;
    hooks.FreeAllAnims = FreeAllAnims;
    hooks.StopAllSound = StopAllSound;
    hooks.FreeAllSoundObjects = FreeAllSoundObjects;
    hooks.StopAllVideos = StopAllVideos;
    hooks.FreeAllVideos = FreeAllVideos;
    gDisplayHooks.ConvertPreloadedAnims = [](vlVmState *) { return ConvertPreloadedAnims(); };
    // The sprite library's frames come from the anim library's builder.
    hooks.FreeAllSprites = FreeAllSprites;
    gDisplayHooks.LoadAnimOrSprite = LoadAnimOrSprite;
    gDisplayHooks.CreateSpriteFromSource = CreateSpriteFromSource;
    gDisplayHooks.FreeAnimFileFrame = [](void *file, uint32_t *pixels) {
        FreeAnimFileFrame(static_cast<vlAnimFile *>(file), pixels);
    };
    gDisplayHooks.CloseAnimFile = [](void *file) { CloseAnimFile(static_cast<vlAnimFile *>(file)); };
    gEventHooks.ServiceEvents = ServiceEvents;
    gEventHooks.WaitForEvent = WaitForEvent;
    gEventHooks.AddInterval = AddInterval;
    gEventHooks.RemoveInterval = RemoveInterval;
    gEventHooks.PostEvent = PostEvent;
    // The picture readers serve the imaging engine's raw-image loader.
    InstallPictureFileHooks();
    // The sound core serves the audio output thread and the dispatcher.
    InstallSoundCoreHooks();
    gMediaEventHooks.PopMediaEvent = PopMediaEvent;
    gMediaEventHooks.GetMusicFillRequest = GetMusicFillRequest;
    // The X event pump and the clipboard of the displays' windows, which
    // the platform's waits and the system library's clipboard commands
    // reach, and the picture files of images on the clipboard.
    InstallXInput();
    gClipboardPictureHooks.BitMapToARGBArray = BitMapToARGBArray;
    gClipboardPictureHooks.SavePngFile = SavePngFile;
    gClipboardPictureHooks.LoadPictureFile = LoadPictureFile;

    // The plug-in manager, with the event library's plug-in event types and
    // the picture readers behind the host tables; the tables' slots of the
    // libraries not built yet join as those libraries are built.
    hooks.ScanPlugins = ScanPlugins;
    hooks.SetupLoadedPlugins = SetupLoadedPlugins;
    hooks.RequirePlugin = RequirePlugin;
    hooks.FreePluginLibraries = FreePluginLibraries;
    hooks.WritePluginList = WritePluginList;
    hooks.FreePlugins = FreePlugins;
    gPluginHooks.RegisterPluginEventType = RegisterPluginEventType;
    gPluginHooks.PostPluginEvent = PostPluginEvent;
    gPluginHooks.RemovePluginEventType = RemovePluginEventType;
    gPluginHooks.LoadPictureFile = LoadPictureFile;
    gPluginDosTable.GetCurrentDirPath = GetCurrentDirPath;
    gPluginGraphicsTable.HostAttachSatellite = HostAttachSatellite;
    gPluginGraphicsTable.DetachSatellite = HostDetachSatellite;
    gPluginGraphicsTable.RefreshSatelliteDisplay = HostRefreshSatelliteDisplay;
    gPluginGraphicsTable.ResizeSatelliteDisplay = HostResizeSatelliteDisplay;
    gPluginSystemTable.PostSatelliteInput = HostPostSatelliteInput;

    // The requesters' texts come from the catalog; their parent window and
    // the grab that steps aside for them from the display library.
    gRequesterHooks.CatalogText = CatalogText;
    gRequesterHooks.FindRequesterParent = FindRequesterParent;
    gRequesterHooks.ReleaseRequesterGrabs = ReleaseRequesterGrabs;
    gRequesterHooks.RestoreRequesterGrabs = RestoreRequesterGrabs;
}
