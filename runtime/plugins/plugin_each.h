// Walking the loaded plug-ins that declare a capability, for the media
// readers that ask each in turn whether it reads a file. Main thread or a
// media worker (the list does not change while media play).
#pragma once

#include <cstdint>

#include "runtime/plugins/plugin_interface.h"
#include "runtime/plugins/plugin_loader.h"
#include "runtime/plugins/plugin_manager.h"

// Plug-ins of the other calling convention (ABI kind 2) are called
// through a bridge this platform does not have: every call yields 0.
constexpr vlPluginWord kForeignPluginAbi = 2;

inline bool PluginIsCallable(const vlPluginInfo *info) {
    return info != nullptr && info->reserved != kForeignPluginAbi;
}

// visit(info) for the loaded, callable plug-ins with the capability, in
// list order, until it returns true.
template <typename Visit>
void ForEachPlugin(uint32_t capability, Visit visit) {
    for (vlPluginNode *node = gPluginList; node != nullptr; node = node->next) {
        if (node->handle == nullptr || (node->capabilities & capability) == 0) continue;
        vlPluginInfo *info = GetPluginInfo(node->handle);
        if (PluginIsCallable(info) && visit(info)) return;
    }
}
