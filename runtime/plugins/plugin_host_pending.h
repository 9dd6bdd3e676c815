// The answers of the host-table slots whose command library is not built
// yet (see plugin_host_pending.cpp): each is the failure of its service.
#pragma once

#include "runtime/plugins/plugin_interface.h"

vlPluginWord NoBrushLock(const vlPluginObjectRef *brush, vlPluginWord unused, vlBrushLockInfo *out);
void NoBrushToUnlock(vlPluginWord lock);
uint32_t *NoBrushPixels(const vlPluginObjectRef *brush, const vlPluginTag *tags);
void NoBrushPixelsToFree(uint32_t *pixels);
int32_t NoBrushCreated(vlVmState *state, vlPluginObjectRef *brush, int32_t width, int32_t height,
                       const vlPluginBrushSource *source);
void *NoSatellite(int32_t display, vlPluginFunction callback, void *userData, const vlPluginTag *tags);
// Its signature fits both DetachSatellite and RefreshSatelliteDisplay, neither of which has a
// result to report.
void NoSatelliteToChange(void *node);
int32_t NoSatelliteToResize(void *node, int32_t width, int32_t height);
int32_t NoSatelliteInput(void *node, int32_t kind, const int32_t *data);
void *NoSampleData(const vlPluginObjectRef *sample, int32_t direct, vlPluginWord unused, vlPluginSampleData *out);
void NoSampleDataToFree(void *handle);
const char *NoFontFile(const char *family, const char *style1, const char *style2, int32_t flag,
                       int32_t *faceIndex);
void NoCurrentDirPath(char *buffer, int32_t size);
