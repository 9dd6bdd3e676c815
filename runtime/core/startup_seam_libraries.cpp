// Seams of the shutdown's library frees for command libraries that are not
// built yet (network, memblock, event; draw, vector graphics,
// text; sound, video, anim) and of the scaler's tables. Each library
// defines its own free function once it is built; until then it owns no
// objects, so there is nothing to free.
#include "runtime/core/startup_seams.h"

// Events, system and general command libraries.
void FreeNetworkObjects() {}
void FreeMemBlocks(vlVmState *) {}
void FreeEventLibrary(vlVmState *) {}

// Text and drawing.
void FreeDrawBuffers() {}
void FreeVectorGraphics(vlVmState *) {}
void FreeTextLibrary(vlVmState *) {}

// Media.
void StopAllSound(vlVmState *) {}
void StopAllVideos(vlVmState *) {}
void FreeAllVideos(vlVmState *) {}
void FreeAllAnims(vlVmState *) {}
void FreeAllSoundObjects(vlVmState *) {}

// Imaging engine: the scaler allocates its shared tables on first use.
void FreeScaleTables() {}
