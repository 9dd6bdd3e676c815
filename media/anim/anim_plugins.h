// Plug-ins as anim readers (capability 0x08) and anim savers (capability
// 0x100): the plug-in list is walked in its order, each plug-in's entry
// points called through its info record. `plugin` is the plug-in's info
// record, `handle` what its OpenAnim or BeginAnimStream returned. Main
// thread.
#pragma once

#include <cstdint>

#include "base/error_codes.h"

// Asks every anim-reader plug-in in list order to open the file; the first
// handle wins: 1 with the plug-in, the handle and what the plug-in wrote
// into its open block (width, height, frame count, has-alpha), else 0.
int32_t OpenPluginAnim(const char *fileName, void **plugin, void **handle, int32_t *width,
                       int32_t *height, int32_t *frameCount, int32_t *hasAlpha);
// The plug-in's frame as a new pixel array (given back with
// FreePluginAnimFrame), or NULL.
uint32_t *LoadPluginAnimFrame(void *plugin, void *handle, int32_t frame, int32_t loadAlpha);
void FreePluginAnimFrame(void *plugin, uint32_t *pixels);
int32_t GetPluginAnimFrameDelay(void *plugin, void *handle, int32_t frame);
void ClosePluginAnim(void *plugin, void *handle);
