#include "player/player_libraries.h"

#include <cstdint>

#include "display/bgpic/bgpic_record.h"
#include "display/display_library.h"
#include "display/display_list.h"
#include "display/display_hooks.h"
#include "imaging/draw_state.h"
#include "libs/dos/commands/dos_library.h"
#include "libs/dos/dos_paths.h"
#include "libs/event/event_dispatch.h"
#include "libs/event/event_intervals.h"
#include "libs/event/event_library.h"
#include "libs/event/event_queue.h"
#include "libs/event/plugin_event_types.h"
#include "libs/math/commands/math_library.h"
#include "libs/memblock/commands/memblock_library.h"
#include "libs/network/network_library.h"
#include "libs/network/network_objects.h"
#include "libs/string/commands/string_library.h"
#include "libs/system/commands/system_library.h"
#include "media/formats/picture_file.h"
#include "platform/linux/event_hooks.h"
#include "runtime/plugins/plugin_hooks.h"
#include "runtime/plugins/plugin_manager.h"
#include "runtime/plugins/plugin_tables.h"
#include "runtime/core/startup_hooks.h"
#include "text/font_ops.h"
#include "text/text_library.h"

namespace {

// The command libraries in registration order: string, math, graphics, draw,
// moveobject, dos, event, system, layers, text, anim, display, sound, brush,
// bgpic, transitionfx, sprite, memblock, vectorgraphics, network, video. Each
// library joins its place in this list when it is built.
const vlLibraryStart kCommandLibraries[] = {
    {"string", RegisterStringLibrary},
    {"math", RegisterMathLibrary},
    {"dos", RegisterDosLibrary},
    {"event", RegisterEventLibrary},
    {"system", RegisterSystemLibrary},
    {"text", RegisterTextLibrary},
    {"display", RegisterDisplayLibrary},
    {"memblock", RegisterMemblockLibrary},
    {"network", RegisterNetworkLibrary},
};

// The tag hooks of the libraries, graphics first, then sound.
const vlTagSetter kTagSetters[] = {SetBlitModeTag};
const vlTagGetter kTagGetters[] = {GetBlitModeTag};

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
    hooks.FreeAllBGPics = FreeAllBGPics;
    hooks.FreeNetworkObjects = FreeNetworkObjects;
    hooks.FreeSystemLibrary = FreeSystemLibrary;
    hooks.FreeTextLibrary = FreeTextLibrary;
    // The display library's first window turns pending colour font glyphs into pictures.
    gDisplayHooks.ConvertPendingFontBitmaps = [](vlVmState *) { return ConvertPendingFontBitmaps(); };
    InstallPluginFontTables();
    hooks.FreeDosObjects = FreeDosObjects;
    hooks.FreeMemBlocks = FreeMemBlocks;
    hooks.FreeEventLibrary = FreeEventLibrary;
    gEventHooks.ServiceEvents = ServiceEvents;
    gEventHooks.WaitForEvent = WaitForEvent;
    gEventHooks.AddInterval = AddInterval;
    gEventHooks.RemoveInterval = RemoveInterval;
    gEventHooks.PostEvent = PostEvent;
    // The picture readers serve the imaging engine's raw-image loader.
    InstallPictureFileHooks();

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
}
