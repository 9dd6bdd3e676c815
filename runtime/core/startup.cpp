// PortableMain: the player's start-up in its fixed order, the run of the
// applet's main code, and the hand-over of every outcome to the shutdown.
#include <cstdio>

#include "platform/linux/memory.h"
#include "runtime/core/applet.h"
#include "runtime/core/applet_link_marker.h"
#include "runtime/core/cmdline.h"
#include "runtime/core/errors.h"
#include "runtime/core/messages.h"
#include "runtime/core/preload_pass.h"
#include "runtime/core/runtime_tags.h"
#include "runtime/core/settings.h"
#include "runtime/core/startup.h"
#include "runtime/core/startup_hooks.h"
#include "runtime/vm/vm_state.h"


namespace {

// The set-up of the loaded plug-ins: 0 when there is no plug-in manager.
vlErrorCode SetupPlugins(vlVmState *state) {
    return gStartupHooks.SetupLoadedPlugins ? gStartupHooks.SetupLoadedPlugins(state) : 0;
}

bool ExportRequested() {
    return gStartupOptions.exportCommands || gStartupOptions.exportConstants || gStartupOptions.exportPlugins;
}

// Export mode: the lists are written in this order, each only when its
// option was given; the command and constant lists hold the built-in names
// only, as no plug-in is loaded before them.
vlErrorCode RunExports(vlVmState *state, vlRunSettings *settings) {
    if (gStartupOptions.exportCommands) ExportCommandNames(gStartupOptions.exportCommands);
    if (gStartupOptions.exportConstants) ExportConstantNames(state, gStartupOptions.exportConstants);
    if (gStartupOptions.exportPlugins) {
        CallHook(gStartupHooks.ScanPlugins, settings->programPath, gStartupOptions.skipPlugins);
        if (vlErrorCode e = SetupPlugins(state)) return e;
        CallHook(gStartupHooks.WritePluginList, gStartupOptions.exportPlugins);
    }
    return 0;
}

// Steps 6 to 17 of the start-up, after the options and libraries are in
// place: 0 when the main code returned normally, else the first error.
vlErrorCode StartAndRun(vlVmState *state, vlRunSettings *settings, vlAppletRecord *record) {
    // Plug-ins of the program's directory.
    CallHook(gStartupHooks.ScanPlugins, settings->programPath, gStartupOptions.skipPlugins);
    if (vlErrorCode e = SetupPlugins(state)) return e;
    if (vlErrorCode e = LoadApplet(state, settings, record)) return e;
    // The code section, with line numbers valid while it loads.
    StatusMessage(CatalogText(MSG_COMPILINGSCRIPT), nullptr, 1);
    SetRuntimeTag(state, VL_TAG_LINEINFOVALID, 1);
    vlErrorCode e = LoadAppletCode(state, record);
    SetRuntimeTag(state, VL_TAG_LINEINFOVALID, 0);
    if (e) return e;
    InstallLineHook(state);
    StatusDone();
    if (settings->compile) return ERR_PLAYERCOMP;
    StatusMessage(CatalogText(MSG_LOADINGAPPLET), settings->scriptPath, 1);
    vlPreloadCaller caller = MakeVmPreloadCaller(state);
    if (gStartupHooks.PreloadScreenSize)
        caller.screenSize = [](void *, int32_t *width, int32_t *height) { gStartupHooks.PreloadScreenSize(width, height); };
    if ((e = RunPreloadList(state, record, settings, &caller))) return e;
    FreePreloadList(&record->preloadList);
    CallHook(gStartupHooks.FreePictureCache);
    StatusDone();
    if (gStartupHooks.OpenFirstDisplay && (e = gStartupHooks.OpenFirstDisplay(state, record, settings)))
        return e;
    SetRuntimeTag(state, VL_TAG_LINEINFOVALID, 1);
    return RunMainChunk(state);
}

}  // namespace

int PortableMain(int argc, char **argv) {
    uint8_t linkMarker[VL_LINK_MARKER_SIZE];
    CopyLinkMarker(linkMarker);
    vlRunSettings *settings = static_cast<vlRunSettings *>(AllocMemory(sizeof(vlRunSettings), 1));
    vlAppletRecord *record = static_cast<vlAppletRecord *>(AllocMemory(sizeof(vlAppletRecord), 1));
    if (!settings || !record) {
        FreeMemory(settings);
        FreeMemory(record);
        puts("Not enough memory.");
        return 0;
    }
    vlVmState *state = VmOpen();
    if (!state) {
        puts("Not enough memory.");
        FreeMemory(settings);
        FreeMemory(record);
        return 0;
    }
    gMainState = state;
    // The run's records, for every reader that asks with a NULL state.
    SetRunRecords(record, settings);
    vlErrorCode e = ConfigureStartup(state, settings, &record->display, &record->linkedFiles, linkMarker,
                                     argc, argv);
    if (!e) e = ExportRequested() ? RunExports(state, settings) : StartAndRun(state, settings, record);
    ShutdownAndReport(e, state, settings, record);
    return 0;
}
