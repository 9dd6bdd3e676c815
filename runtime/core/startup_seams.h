// What the start-up and the shutdown call in subsystems that are not built
// yet. Each function keeps the name its subsystem gives it; its body in one
// of the startup_seam_*.cpp files is empty (or reports that the work cannot
// be done) and says which subsystem fills it. When that subsystem lands,
// its own definition replaces the seam file's (delete the seam's body; the
// declaration here may then move to the subsystem's header).
#pragma once

#include <cstdint>

#include "runtime/core/error_codes.h"

struct vlVmState;
struct vlRunSettings;
struct vlAppletRecord;

// Displays, layers and image objects.
void FreeAllDisplays(vlVmState *state);
int32_t FreeGraphicsLibrary(vlVmState *state);
void FreeAllBrushes(vlVmState *state);
void FreeAllBGPics(vlVmState *state);
void FreeAllSprites(vlVmState *state);
void FreeLayersLibrary();
void FreePictureCache();
vlErrorCode OpenFirstDisplay(vlVmState *state, vlAppletRecord *record, vlRunSettings *settings);

// Events, system and general command libraries.
void FreeNetworkObjects();
void FreeSystemLibrary(vlVmState *state);
void FreeDosObjects(vlVmState *state);
void FreeMemBlocks(vlVmState *state);
void FreeEventLibrary(vlVmState *state);

// Text and drawing.
void FreeDrawBuffers();
void FreeVectorGraphics(vlVmState *state);
void FreeTextLibrary(vlVmState *state);

// Media.
void StopAllSound(vlVmState *state);
void StopAllVideos(vlVmState *state);
void FreeAllVideos(vlVmState *state);
void FreeAllAnims(vlVmState *state);
void FreeAllSoundObjects(vlVmState *state);

// Imaging engine.
void FreeScaleTables();

// Plug-in manager.
int32_t ScanPlugins(const char *programPath, const char *skipList);
// Sets up every loaded plug-in of the list in list order (SetupPlugin for
// each): 0 or the first error.
vlErrorCode SetupLoadedPlugins(vlVmState *state);
// Calls FreeLibrary of every plug-in that offers the library capability.
void FreePluginLibraries(vlVmState *state);
void WritePluginList(const char *fileName);
void FreePlugins();

// Constant export (needs the virtual machine's "constants" registry table).
void ExportConstantNames(vlVmState *state, const char *fileName);
