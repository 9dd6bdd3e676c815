// The satellite functions as the plug-in interface's slots give them (the
// graphics table's HostAttachSatellite, DetachSatellite,
// RefreshSatelliteDisplay and ResizeSatelliteDisplay, and the system
// table's PostSatelliteInput). The program's main machine serves the
// refreshes and resizes. Kept apart from the display library's header: the
// plug-in interface's types clash with X's.
#pragma once

#include <cstdint>

#include "runtime/plugins/plugin_interface.h"

void *HostAttachSatellite(int32_t display, vlPluginFunction callback, void *userData, const vlPluginTag *tags);
void HostDetachSatellite(void *node);
void HostRefreshSatelliteDisplay(void *node);
int32_t HostResizeSatelliteDisplay(void *node, int32_t width, int32_t height);
int32_t HostPostSatelliteInput(void *node, int32_t kind, const int32_t *data);
