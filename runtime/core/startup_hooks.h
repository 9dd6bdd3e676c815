// What the start-up and the shutdown ask of the layers above the runtime
// core: the command libraries to register and their tag hooks, the plug-in
// manager, the first display, and each library's share of the shutdown.
// The top layer fills gStartupHooks before the start-up runs (the player's
// list is player/player_libraries.cpp). Every member keeps the name of the
// function it stands for; one left NULL does nothing (its library is not
// built, so it owns nothing to free, finds no plug-in, opens no display).
// Main thread only.
#pragma once

#include <cstdint>

#include "base/error_codes.h"
#include "base/run_tags.h"

struct vlVmState;
struct vlRunSettings;
struct vlAppletRecord;

// A command library of the registration list.
struct vlLibraryStart {
    const char *name;
    int32_t (*start)(vlVmState *state);
};

struct vlStartupHooks {
    // The command libraries in registration order: string, math, graphics,
    // draw, moveobject, dos, event, system, layers, text, anim, display,
    // sound, brush, bgpic, transitionfx, sprite, memblock, vectorgraphics,
    // network, video (each as far as it is built).
    const vlLibraryStart *libraries;
    int32_t libraryCount;
    // The libraries' tag hooks, graphics first, then sound: the setters are
    // added before the getters.
    const vlTagSetter *tagSetters;
    int32_t tagSetterCount;
    const vlTagGetter *tagGetters;
    int32_t tagGetterCount;

    // Plug-in manager: the scan of the program's directory for ".vlp" files,
    // the set-up of every loaded plug-in in list order (0 or the first
    // error), an applet's requirement of a plug-in (0 or its error; NULL:
    // every requirement fails), FreeLibrary of every plug-in that offers the
    // library capability, the listing and the release.
    int32_t (*ScanPlugins)(const char *programPath, const char *skipList);
    vlErrorCode (*SetupLoadedPlugins)(vlVmState *state);
    vlErrorCode (*RequirePlugin)(vlVmState *state, const char *name, int32_t version, int32_t revision);
    void (*FreePluginLibraries)(vlVmState *state);
    void (*WritePluginList)(const char *fileName);
    void (*FreePlugins)();

    // Display library: the full-screen question, the displays of the
    // preload list and the first window (0 or an error); without it the
    // applet runs with its output on the console.
    vlErrorCode (*OpenFirstDisplay)(vlVmState *state, vlAppletRecord *record, vlRunSettings *settings);
    // Display library: the screen's size, which display 1 of a desktop
    // applet takes in the preload list (NULL: the display keeps its size).
    void (*PreloadScreenSize)(int32_t *width, int32_t *height);
    // Graphics library: the pictures cached while the preload list loads.
    void (*FreePictureCache)();

    // The shutdown's frees, in the order the shutdown calls them.
    void (*StopAllSound)(vlVmState *state);
    void (*StopAllVideos)(vlVmState *state);
    void (*FreeAllDisplays)(vlVmState *state);
    void (*FreeNetworkObjects)();
    int32_t (*FreeGraphicsLibrary)(vlVmState *state);
    void (*FreeDrawBuffers)();
    void (*FreeAllBrushes)(vlVmState *state);
    void (*FreeAllBGPics)(vlVmState *state);
    void (*FreeAllVideos)(vlVmState *state);
    void (*FreeVectorGraphics)(vlVmState *state);
    void (*FreeAllSprites)(vlVmState *state);
    void (*FreeSystemLibrary)(vlVmState *state);
    void (*FreeTextLibrary)(vlVmState *state);
    void (*FreeAllAnims)(vlVmState *state);
    void (*FreeLayersLibrary)();
    void (*FreeDosObjects)(vlVmState *state);
    void (*FreeMemBlocks)(vlVmState *state);
    void (*FreeEventLibrary)(vlVmState *state);
    void (*FreeAllSoundObjects)(vlVmState *state);
};
extern vlStartupHooks gStartupHooks;

// Calls the hook with the arguments when it is set; a NULL hook does
// nothing. A hook's result, if any, is dropped.
template <typename Hook, typename... Args>
inline void CallHook(Hook hook, Args... args) {
    if (hook) hook(args...);
}
