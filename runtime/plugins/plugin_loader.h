// Loading and checking one plug-in file: the dynamic loader, the trust
// check of the file and its folder, InitPlugin with the host's tables, the
// module name, the required host version and the entry points of every
// declared capability. Main thread only.
#pragma once

#include <cstdint>

#include "base/error_codes.h"
#include "runtime/plugins/plugin_interface.h"

// A loaded plug-in.
struct vlPluginHandle {
    uint32_t capabilities;  // copy of info word 1
    vlPluginInfo *info;     // allocated by the host
    void *library;          // the dynamic loader's handle
};

// The info record of the plug-in whose InitPlugin is running; NULL otherwise.
extern vlPluginInfo *gInitializingPlugin;

// Loads and checks the plug-in at `path`: 0 with *capabilities and *handle
// set, or
//   ERR_MEM         the handle or the info record cannot be allocated;
//   ERR_LOADPLUGIN  the file or its folder is not trusted (see
//                   IsTrustedPluginFile), it is no whole shared object of
//                   this machine (IsLoadableElfDescriptor), the loader refuses it
//                   (an unresolved symbol ...),
//                   InitPlugin or ClosePlugin is missing, InitPlugin returns
//                   0, the module name is NULL or differs from the file's
//                   name, or an entry point of a declared capability is
//                   missing; the error argument is the file part of `path`;
//   ERR_NEWVLPLUGIN the plug-in needs a newer host ("%d.%d" as argument);
//   ERR_PLUGINTYPE  no capability bit is set (the capabilities in hex).
// Once InitPlugin has run, a failure first removes the object types, event
// types and file types the plug-in registered, then calls its ClosePlugin
// and unloads it.
vlErrorCode LoadPlugin(const char *path, uint32_t *capabilities, vlPluginHandle **handle);

// ClosePlugin, the unloading, and the release of the info record with the
// plug-in's file types and saver format tables and of the handle. NULL does
// nothing.
void UnloadPlugin(vlPluginHandle *handle);

// The plug-in's info record.
vlPluginInfo *GetPluginInfo(const vlPluginHandle *handle);

// A bound entry point of the info record as the function type it has.
template <typename Function>
Function PluginEntry(vlPluginFunction entry)
{
    return reinterpret_cast<Function>(entry);
}

// 1 when `resolved` (an absolute path without links) is a regular file that
// may be loaded: it and its folder are owned by the user running the player
// or by root, and neither is writable by others.
int32_t IsTrustedPluginFile(const char *resolved);

// Notes an object type or event type that the plug-in whose InitPlugin is
// running registered, so that a failing load removes it again. Nothing
// outside InitPlugin.
void NotePluginObjectType(int32_t typeId);
void NotePluginEventType(int32_t eventId);
