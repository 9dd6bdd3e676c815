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

// The first loaded, callable plug-in with the capability whose format table
// (table(info): its saver formats, NULL when it cannot save) names the
// format id, with that row and its index; NULL when none does.
template <typename Table>
vlPluginInfo *FindPluginFormat(uint32_t capability, int32_t format, Table table,
                               const vlPluginSaverFormat **row = nullptr, int32_t *index = nullptr) {
    vlPluginInfo *found = nullptr;
    ForEachPlugin(capability, [&](vlPluginInfo *info) {
        const vlPluginSaverFormat *rows = table(info);
        for (int32_t i = 0; rows != nullptr && rows[i].formatId != 0; i++)
            if (static_cast<int32_t>(rows[i].formatId) == format) {
                found = info;
                if (row != nullptr) *row = &rows[i];
                if (index != nullptr) *index = i;
                return true;
            }
        return false;
    });
    return found;
}
