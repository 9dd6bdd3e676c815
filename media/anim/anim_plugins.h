// Plug-ins as anim readers (capability 0x08) and anim savers (capability
// 0x100): the plug-in list is walked in its order, each plug-in's entry
// points called through its info record. `plugin` is the plug-in's info
// record, `handle` what its OpenAnim or BeginAnimStream returned. Main
// thread.
#pragma once

#include <cstdint>

#include "base/error_codes.h"

struct vlBitMap;
struct vlMask;
struct vlAlphaChannel;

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

// The first anim-saver plug-in in list order whose format table holds the
// format opens the file: 0 with its handle, the plug-in, whether frames go
// to it as 8-bit palette indices, and the format's place in its table;
// ERR_UNKNOWNANMOUT (no plug-in offers the format), ERR_SAVERALPHA (alpha
// asked of a format that cannot store it) or ERR_SAVEANIM (the plug-in
// refused).
vlErrorCode BeginPluginAnimStream(int32_t format, const char *fileName, int32_t width,
                                  int32_t height, int32_t quality, int32_t fps, int32_t useAlpha,
                                  void **handle, void **plugin, int32_t *paletteFrames,
                                  int32_t *formatIndex);
// Hands one frame to the plug-in: palette indices with their palette, or
// the picture as ARGB words; 0, ERR_MEM or ERR_SAVEANIM.
vlErrorCode WritePluginAnimFrame(void *handle, void *plugin, const vlBitMap *bitmap,
                                 const vlMask *mask, const vlAlphaChannel *alpha, int32_t width,
                                 int32_t height, int32_t delay, const uint32_t *palette,
                                 int32_t colourCount, int32_t transparentColour,
                                 const uint8_t *indices, int32_t useAlpha, int32_t formatIndex);
void FinishPluginAnimStream(void *handle, void *plugin);
