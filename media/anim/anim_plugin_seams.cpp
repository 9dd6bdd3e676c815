// Anim-reader and anim-saver plug-ins until the plug-in manager's list is
// built: there is no plug-in, so none opens a file and none offers a
// format. The plug-in manager's list replaces
// these bodies with walks over its plug-ins.
#include "media/anim/anim_plugins.h"

int32_t OpenPluginAnim(const char *, void **plugin, void **handle, int32_t *, int32_t *,
                       int32_t *, int32_t *) {
    *plugin = nullptr;
    *handle = nullptr;
    return 0;
}

uint32_t *LoadPluginAnimFrame(void *, void *, int32_t, int32_t) { return nullptr; }

void FreePluginAnimFrame(void *, uint32_t *) {}

int32_t GetPluginAnimFrameDelay(void *, void *, int32_t) { return 0; }

void ClosePluginAnim(void *, void *) {}

vlErrorCode BeginPluginAnimStream(int32_t, const char *, int32_t, int32_t, int32_t, int32_t,
                                  int32_t, void **handle, void **plugin, int32_t *paletteFrames,
                                  int32_t *formatIndex) {
    *handle = nullptr;
    *plugin = nullptr;
    *paletteFrames = 0;
    *formatIndex = 0;
    return ERR_UNKNOWNANMOUT;
}

vlErrorCode WritePluginAnimFrame(void *, void *, const vlBitMap *, const vlMask *,
                                 const vlAlphaChannel *, int32_t, int32_t, int32_t,
                                 const uint32_t *, int32_t, int32_t, const uint8_t *, int32_t,
                                 int32_t) {
    return ERR_SAVEANIM;
}

void FinishPluginAnimStream(void *, void *) {}
