// What the plug-in host asks of the layers above it: the event library's
// plug-in event types and the picture readers. The player fills
// gPluginHooks before the plug-ins load (player/player_libraries.cpp); a
// member keeps the name of the function it stands for. Left NULL (the
// library not built): no event type is registered (HostRegisterEventType
// answers 0), posts are dropped, there is nothing to remove, and no file is
// a picture (HostGetPictureInfo 0, HostLoadPicture NULL).
//
// The other services of the host tables that belong to higher layers
// (pictures, brushes, satellite displays, samples, fonts) are slots of the
// tables themselves (plugin_tables.h): the library that serves one sets it
// when the player installs its libraries.
#pragma once

#include <cstdint>

#include "base/error_codes.h"

#include "runtime/plugins/plugin_interface.h"

struct vlPluginHooks {
    // A new event type of a plug-in: its id (23 upwards), 0 when the name is
    // refused, ERR_MEM when out of memory.
    int32_t (*RegisterPluginEventType)(const char *name, vlPluginEventCallback callback, int32_t foreign);
    // Posts an event of a plug-in type with the plug-in's data; any thread.
    void (*PostPluginEvent)(int32_t type, void *data);
    // Removes the type with that id again (a plug-in whose load failed after
    // it registered the type); its callback lies in the plug-in.
    void (*RemovePluginEventType)(int32_t id);
    // Reads a picture file into 0xAARRGGBB pixels (AllocMemory; NULL pixels:
    // the size only): 0 or an error code.
    vlErrorCode (*LoadPictureFile)(const char *path, int32_t *sharedPalette, int32_t pen, int32_t keyColour,
                                   uint32_t **pixels, uint32_t **palette, int32_t *transparentColour,
                                   int32_t *width, int32_t *height, int32_t *hasAlpha);
};
extern vlPluginHooks gPluginHooks;
