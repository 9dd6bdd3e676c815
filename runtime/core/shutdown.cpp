// ShutdownAndReport: frees everything of the run in its fixed order and
// reports the final error, in a requester or on the log output.
#include <cstdio>
#include <cstring>

#include "base/run_globals.h"
#include "imaging/kernels/row_bands.h"
#include "imaging/kernels/scale.h"
#include "platform/linux/catalog.h"
#include "platform/linux/log.h"
#include "platform/linux/memory.h"
#include "platform/linux/requester.h"
#include "platform/linux/x_backend.h"
#include "runtime/core/applet.h"
#include "runtime/core/applet_temp_files.h"
#include "runtime/core/errors.h"
#include "runtime/core/linked_files.h"
#include "runtime/core/messages.h"
#include "runtime/core/runtime_tags.h"
#include "runtime/core/settings.h"
#include "runtime/core/startup.h"
#include "runtime/core/startup_hooks.h"
#include "runtime/vm/vm_state.h"

namespace {

// Every library's objects, in the fixed order.
void FreeLibraryObjects(vlVmState *state) {
    // Playback stops before anything is freed; the video and sound objects themselves follow
    // further down, sound last.
    CallHook(gStartupHooks.StopAllSound, state);
    CallHook(gStartupHooks.StopAllVideos, state);
    CallHook(gStartupHooks.FreeAllDisplays, state);
    CallHook(gStartupHooks.FreeNetworkObjects);
    CallHook(gStartupHooks.FreeGraphicsLibrary, state);
    CallHook(gStartupHooks.FreeDrawBuffers);
    CallHook(gStartupHooks.FreeAllBrushes, state);
    CallHook(gStartupHooks.FreeAllBGPics, state);
    CallHook(gStartupHooks.FreeAllVideos, state);
    CallHook(gStartupHooks.FreeVectorGraphics, state);
    CallHook(gStartupHooks.FreeAllSprites, state);
    CallHook(gStartupHooks.FreeSystemLibrary, state);
    CallHook(gStartupHooks.FreeTextLibrary, state);
    CallHook(gStartupHooks.FreeAllAnims, state);
    CallHook(gStartupHooks.FreeLayersLibrary);
    CallHook(gStartupHooks.FreeDosObjects, state);
    CallHook(gStartupHooks.FreeMemBlocks, state);
    CallHook(gStartupHooks.FreeEventLibrary, state);
    CallHook(gStartupHooks.FreeAllSoundObjects, state);
}

// The final report of a code above 0 other than a user abort.
void ReportError(vlErrorCode code, vlVmState *state, vlRunSettings *settings) {
    const char *file = nullptr;
    int32_t line = 0;
    // The text is built inside the settings record, so that record must outlive the report.
    char *message = ErrorMessageWithLocation(state, code, settings->messageBuffer, sizeof settings->messageBuffer,
                                             &file, &line);
    // Without the debug device the error goes to a requester; plain is 0, so the location can be
    // added there.
    if (!gStartupOptions.debugDevice) {
        ShowErrorRequester(state, message, 0, MSGBOX_ICON_ERROR);
        return;
    }
    // This platform can always write to the log without ending an open
    // status line first, so no "failed" precedes the report.
    if (file)
        LogPrintf("%s:%d: %s\n", file, line, message);
    else
        LogPrintf("%s: %s\n", CatalogText(MSG_ERROR), message);
}

}  // namespace

void FormatErrorRequesterText(vlVmState *state, const char *message, int32_t plain, char *buffer,
                              size_t size) {
    if (plain || !gLineInfoValid) {
        snprintf(buffer, size, "%s", message);
        return;
    }
    // Only the file and line are wanted from this call; the text it writes is thrown away, hence
    // the tiny buffer.
    char scratch[8];
    const char *file = nullptr;
    int32_t line = 0;
    ErrorMessageWithLocation(state, ERR_USERABORT, scratch, sizeof scratch, &file, &line);
    const char *filePart = GetFilePart(file ? file : "---");
    if (strcmp(gCurrentCommandName, "----") == 0)
        snprintf(buffer, size, "%s\n%s: %s (%s: %d)", message, CatalogText(MSG_FILE), filePart,
                 CatalogText(MSG_CURRENTLINE), line);
    else
        snprintf(buffer, size, "%s\n%s: %s (%s: %d - %s: %s)", message, CatalogText(MSG_FILE), filePart,
                 CatalogText(MSG_CURRENTLINE), line, CatalogText(MSG_INFUNCTION), gCurrentCommandName);
}

void ShowErrorRequester(vlVmState *state, const char *message, int32_t plain, int32_t kind) {
    // A message too long for this buffer is cut off by snprintf, with the location at its end lost
    // first.
    char text[4096];
    FormatErrorRequesterText(state, message, plain, text, sizeof text);
    ShowMessageBox("ValloriumPlayer", text, nullptr, kind);
}

// Works from the library objects down to the platform layer. Each step may use only what later
// steps free, so moving one means checking what it still reads.
int32_t ShutdownAndReport(vlErrorCode code, vlVmState *state, vlRunSettings *settings,
                          vlAppletRecord *record) {
    // The icon path buffers of the ICON options.
    for (char *&icon : gStartupOptions.iconPaths) {
        // FreeStartupOptions walks the same array again below, so each pointer has to be cleared
        // here.
        FreeMemory(icon);
        icon = nullptr;
    }
    // Tags are set while the setter hooks are still registered; FreeRuntimeSupport drops those
    // hooks further down.
    SetRuntimeTag(state, VL_TAG_PRELOADACTIVE, 0);
    SetRuntimeTag(state, VL_TAG_QUIET, settings ? settings->quiet : 0);
    CloseStartupOutput();
    FreeLibraryObjects(state);
    if (settings) FreeUserArguments(settings);
    // The export and skip strings.
    FreeStartupOptions();
    // Reporting needs the virtual machine, the message buffer in settings and the catalog, so it
    // precedes the release of all three. Zero, negative codes and a user abort end silently.
    if (code > 0 && code != ERR_USERABORT && settings) ReportError(code, state, settings);
    FreeRuntimeSupport();
    FreeAppletRecord(record);
    // The applet record is gone, but settings stays available until it is freed below.
    SetRunRecords(nullptr, settings);
    // Takes the state, so it has to run before VmClose; FreePlugins follows once the machine is
    // closed.
    CallHook(gStartupHooks.FreePluginLibraries, state);
    if (state) VmClose(state);
    // Clears the global so that it does not keep pointing at the closed state.
    if (gMainState == state) gMainState = nullptr;
    CallHook(gStartupHooks.FreePlugins);
    DeleteTemporaryFiles();
    FreeScaleTables();
    // The imaging kernels' helper threads.
    StopKernelThreads();
    FreeMemory(settings);
    // Drops the last record pointer, which would otherwise refer to freed memory.
    SetRunRecords(nullptr, nullptr);
    // The catalog goes late because the error report takes its texts from it.
    if (gMessageCatalog) {
        UnloadCatalog(gMessageCatalog);
        gMessageCatalog = nullptr;
    }
    ShutdownPlatform();
    return 0;
}
