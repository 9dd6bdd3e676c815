// Seams of the display library, the graphics library and the layer engine.
// The displays, layers and image objects subsystem defines these once it is
// built; until then no display, brush, background picture, sprite or layer
// can exist, so there is nothing to free and no first display to open.
#include "runtime/core/startup_seams.h"

void FreeAllDisplays(vlVmState *) {}
int32_t FreeGraphicsLibrary(vlVmState *) { return 0; }
void FreeAllBrushes(vlVmState *) {}
void FreeAllBGPics(vlVmState *) {}
void FreeAllSprites(vlVmState *) {}
void FreeLayersLibrary() {}
void FreePictureCache() {}

vlErrorCode OpenFirstDisplay(vlVmState *, vlAppletRecord *, vlRunSettings *) {
    // Filled by the display library: the full-screen question, the displays
    // of the preload list and the first window. Without it the applet runs
    // with its output on the console.
    return 0;
}
