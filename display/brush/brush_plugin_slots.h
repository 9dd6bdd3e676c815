// The brush services of the plug-in interface's graphics table: a brush
// locked for direct access to its planes, read as 0xAARRGGBB words, and
// made from a plug-in's pixels or callbacks. The player sets the table's
// slots to these when it installs the libraries. Main thread only.
#pragma once

#include <cstdint>

#include "runtime/plugins/plugin_interface.h"

// The brush's planes and their layout in the lock record, and a lock handle
// (a host record) that keeps the brush locked against freeing and changes
// until HostUnlockBrush; 0 when the brush does not exist (or is a vector or
// hardware brush) or cannot be locked.
vlPluginWord HostLockBrush(const vlPluginObjectRef *brush, vlPluginWord unused, vlBrushLockInfo *out);
// Ends a lock of HostLockBrush (0: nothing) and frees its handle.
void HostUnlockBrush(vlPluginWord lock);
// A new array of the brush's pixels with their alpha from its mask or alpha
// channel; tags 1 and 2 receive width and height, tag 3 1 when the brush has
// neither mask nor alpha channel. NULL when there is no such brush or no
// memory.
uint32_t *HostGetBrushARGB(const vlPluginObjectRef *brush, const vlPluginTag *tags);
void HostFreeARGB(uint32_t *pixels);
// A new brush of width x height from the source record (pixels, a
// transparent colour, alpha from the pixels, render callbacks); an id
// frees the brush of that id first. 0 or an error code.
int32_t HostCreateBrush(vlVmState *state, vlPluginObjectRef *brush, int32_t width, int32_t height,
                        const vlPluginBrushSource *source);
