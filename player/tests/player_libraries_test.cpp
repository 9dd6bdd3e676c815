// The player's registration list as the start-up uses it: the built command
// libraries in their fixed order, the graphics library's tag hooks and the
// libraries' shutdown hooks.
#include <gtest/gtest.h>

#include <string>

#include "libs/dos/commands/dos_library.h"
#include "libs/dos/dos_paths.h"
#include "libs/event/event_dispatch.h"
#include "libs/event/event_intervals.h"
#include "libs/event/event_library.h"
#include "libs/event/plugin_event_types.h"
#include "libs/memblock/commands/memblock_library.h"
#include "libs/network/network_objects.h"
#include "libs/system/commands/system_clipboard.h"
#include "libs/system/commands/system_library.h"
#include "media/anim/anim_record.h"
#include "display/brush/brush_library.h"
#include "display/brush/brush_record.h"
#include "display/graphics/picture_cache.h"
#include "display/render/shared_objects.h"
#include "media/formats/picture_file.h"
#include "platform/linux/event_hooks.h"
#include "display/bgpic/bgpic_record.h"
#include "display/display_library.h"
#include "display/display_list.h"
#include "display/display_plugin_slots.h"
#include "display/graphics/graphics_library.h"
#include "draw/draw_style.h"
#include "draw/vector/path_record.h"
#include "player/player_libraries.h"
#include "runtime/core/cmdline.h"
#include "runtime/core/runtime_tags.h"
#include "runtime/core/startup_hooks.h"
#include "runtime/plugins/plugin_hooks.h"
#include "runtime/plugins/plugin_manager.h"
#include "runtime/plugins/plugin_tables.h"
#include "runtime/vm/vm_api.h"
#include "runtime/vm/vm_state.h"
#include "text/text_library.h"
#include "media/soundlib/sound_library.h"
#include "media/video/video_library.h"

// Installs the player's libraries, registers them in a fresh virtual machine and checks that the
// shared hook tables point at the expected functions. The order matters: the hooks are filled
// first, registration reads them, and the cleanup hooks are called while the machine is still
// open. The hook tables are global, so a library that stops filling its slot shows up here as a
// failed pointer comparison. Some cleanup hooks are also run, which shows that they cope with
// libraries whose objects were hardly used.
TEST(PlayerLibraries, RegisterInTheirFixedOrderWithTheirHooks) {
    InstallPlayerLibraries();
    // Registration needs an open machine, and nothing below can work without one, so both steps
    // are asserted and not merely expected.
    vlVmState *state = VmOpen();
    ASSERT_NE(state, nullptr);
    ASSERT_EQ(RegisterCommandLibraries(state), 0);
    // Registering the libraries must leave the machine's stack as it was, with nothing left on it.
    EXPECT_EQ(VmGetTop(state), 0);
    std::string order;
    // Walks the linked list of registered libraries from its head. A space follows each name,
    // which is why the expected text ends in one.
    for (const vlLibraryEntry *lib = FirstRegisteredLibrary(); lib; lib = lib->next) order += std::string(lib->name) + " ";
    // The whole list is compared as one text, so a library that is added, dropped or moved fails
    // here and needs this line changed with it.
    EXPECT_EQ(order, "string math graphics draw moveobject dos event system layers text anim display sound brush bgpic transitionfx sprite memblock vectorgraphics network video ");
    // The search takes the lower-case name and returns the spelling the library registered, so a
    // match also proves that the spelling was kept.
    EXPECT_STREQ(FindRegisteredCommandName("leftstr"), "LeftStr");
    EXPECT_STREQ(FindRegisteredCommandName("sqrt"), "Sqrt");
    EXPECT_STREQ(FindRegisteredCommandName("setfillstyle"), "SetFillStyle");
    EXPECT_STREQ(FindRegisteredCommandName("debugprint"), "DebugPrint");
    EXPECT_STREQ(FindRegisteredCommandName("openfile"), "OpenFile");
    EXPECT_STREQ(FindRegisteredCommandName("loadbrush"), "LoadBrush");
    EXPECT_STREQ(FindRegisteredCommandName("waitevent"), "WaitEvent");
    // Mixed case in the name is accepted as well, so the search does not depend on lower-case
    // input.
    EXPECT_STREQ(FindRegisteredCommandName("pokE"), "Poke");
    EXPECT_STREQ(FindRegisteredCommandName("loadanim"), "LoadAnim");
    EXPECT_STREQ(FindRegisteredCommandName("downloadfile"), "DownloadFile");
    EXPECT_STREQ(FindRegisteredCommandName("setfontstyle"), "SetFontStyle");
    EXPECT_STREQ(FindRegisteredCommandName("displaysprite"), "DisplaySprite");
    EXPECT_STREQ(FindRegisteredCommandName("playsample"), "PlaySample");
    EXPECT_STREQ(FindRegisteredCommandName("loadmodule"), "LoadModule");
    // Comparing addresses proves that the slot holds this very function, without having to run it.
    EXPECT_EQ(gStartupHooks.StopAllSound, &StopAllSound);
    EXPECT_EQ(gStartupHooks.FreeAllSoundObjects, &FreeAllSoundObjects);
    EXPECT_STREQ(FindRegisteredCommandName("playvideo"), "PlayVideo");
    EXPECT_EQ(gStartupHooks.StopAllVideos, &StopAllVideos);
    EXPECT_EQ(gStartupHooks.FreeAllVideos, &FreeAllVideos);

    // The graphics library's tag hooks serve tags 5 and 7.
    for (int32_t i = 0; i < gStartupHooks.tagSetterCount; i++) ASSERT_EQ(AddTagSetter(gStartupHooks.tagSetters[i]), 0);
    // The handlers listed in the hook table are added here one by one, before the tag calls below
    // make use of them.
    for (int32_t i = 0; i < gStartupHooks.tagGetterCount; i++) ASSERT_EQ(AddTagGetter(gStartupHooks.tagGetters[i]), 0);
    // Starts at a value other than 77, so the check below passes only if the getter really wrote
    // to it.
    int32_t alpha = 0;
    // The tag list has a variable length and must finish with VL_TAG_END. The result of 1 matches
    // the single tag given.
    EXPECT_EQ(SetRuntimeTags(state, VL_TAG_ALPHAINTENSITY, 77, VL_TAG_END), 1);
    EXPECT_EQ(GetRuntimeTags(state, VL_TAG_ALPHAINTENSITY, &alpha, VL_TAG_END), 1);
    EXPECT_EQ(alpha, 77);
    // Leaves the intensity at 128, so the test value of 77 does not stay behind in the runtime's
    // settings.
    SetRuntimeTag(state, VL_TAG_ALPHAINTENSITY, 128);

    // The event library answers the platform's waits and the pump's posts.
    EXPECT_EQ(gEventHooks.ServiceEvents, &ServiceEvents);
    EXPECT_EQ(gEventHooks.WaitForEvent, &WaitForEvent);
    EXPECT_EQ(gEventHooks.AddInterval, &AddInterval);
    EXPECT_EQ(gEventHooks.RemoveInterval, &RemoveInterval);
    EXPECT_EQ(gEventHooks.PostEvent, &PostEvent);

    // The network, system, dos, memblock and event libraries free their
    // objects at shutdown.
    EXPECT_EQ(gStartupHooks.FreeNetworkObjects, &FreeNetworkObjects);
    EXPECT_EQ(gStartupHooks.FreeSystemLibrary, &FreeSystemLibrary);
    // The plug-in manager joins the start-up, the preload pass and the shutdown.
    EXPECT_EQ(gStartupHooks.ScanPlugins, &ScanPlugins);
    EXPECT_EQ(gStartupHooks.SetupLoadedPlugins, &SetupLoadedPlugins);
    EXPECT_EQ(gStartupHooks.RequirePlugin, &RequirePlugin);
    EXPECT_EQ(gStartupHooks.FreePluginLibraries, &FreePluginLibraries);
    EXPECT_EQ(gStartupHooks.WritePluginList, &WritePluginList);
    EXPECT_EQ(gStartupHooks.FreePlugins, &FreePlugins);
    // The plug-in manager has a separate table for what it needs from the libraries: event types
    // and the reading of picture files.
    EXPECT_EQ(gPluginHooks.RegisterPluginEventType, &RegisterPluginEventType);
    EXPECT_EQ(gPluginHooks.RemovePluginEventType, &RemovePluginEventType);
    EXPECT_EQ(gPluginHooks.LoadPictureFile, &LoadPictureFile);
    // This table and the graphics and system ones below hold functions offered to plug-ins, so an
    // empty slot would surface only when a plug-in called it.
    EXPECT_EQ(gPluginDosTable.GetCurrentDirPath, &GetCurrentDirPath);
    // The display library opens the first display, serves the satellites of
    // plug-ins and frees its displays; the graphics and bgpic libraries free
    // theirs.
    EXPECT_EQ(gStartupHooks.OpenFirstDisplay, &OpenFirstDisplay);
    EXPECT_EQ(gStartupHooks.FreeAllDisplays, &FreeAllDisplays);
    EXPECT_EQ(gStartupHooks.FreeGraphicsLibrary, &FreeGraphicsLibrary);
    EXPECT_EQ(gStartupHooks.FreeDrawBuffers, &FreeDrawBuffers);
    EXPECT_EQ(gStartupHooks.FreeVectorGraphics, &FreeVectorGraphics);
    EXPECT_EQ(gStartupHooks.FreeAllBGPics, &FreeAllBGPics);
    EXPECT_EQ(gPluginGraphicsTable.HostAttachSatellite, &HostAttachSatellite);
    // The slot and the function have different names here, unlike the other pairs compared in this
    // test.
    EXPECT_EQ(gPluginSystemTable.PostSatelliteInput, &HostPostSatelliteInput);
    // The hook takes the machine's state, so it has to run before VmClose. The same holds for the
    // other cleanup calls down to the text library.
    gStartupHooks.FreeSystemLibrary(state);
    EXPECT_EQ(gStartupHooks.FreeDosObjects, &FreeDosObjects);
    gStartupHooks.FreeDosObjects(state);
    // The brush library frees its brushes, the graphics library its cache,
    // and the clipboard and collector commands reach the brushes.
    EXPECT_EQ(gStartupHooks.FreeAllBrushes, &FreeAllBrushes);
    EXPECT_EQ(gStartupHooks.FreePictureCache, &FreePictureCache);
    // The system library reaches brushes through this table, so it needs no direct link to the
    // brush code.
    EXPECT_EQ(gSystemObjectHooks.PushClipboardBrush, &PushClipboardBrush);
    EXPECT_EQ(gSystemObjectHooks.PurgeReleasedObjects, &PurgeReleasedObjects);
    EXPECT_EQ(gStartupHooks.FreeMemBlocks, &FreeMemBlocks);
    gStartupHooks.FreeMemBlocks(state);
    EXPECT_EQ(gStartupHooks.FreeEventLibrary, &FreeEventLibrary);
    gStartupHooks.FreeEventLibrary(state);
    EXPECT_EQ(gStartupHooks.FreeAllAnims, &FreeAllAnims);
    gStartupHooks.FreeAllAnims(state);
    EXPECT_EQ(gStartupHooks.FreeTextLibrary, &FreeTextLibrary);
    gStartupHooks.FreeTextLibrary(state);
    // The machine is closed once the last cleanup hook has returned, since those hooks were given
    // its state.
    VmClose(state);
    // Runtime support is released last, after the machine that was using it has gone.
    FreeRuntimeSupport();
}
