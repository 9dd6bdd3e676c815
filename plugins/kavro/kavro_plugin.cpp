/*
 * Gives the player its entry points, either as exported symbols or through the table that
 * LookupPluginEntry searches. InitPlugin stores the host that the rest of the plug-in calls
 * through, so it has to come before any script command. ClosePlugin then takes down the slots and
 * the cache.
 */
#include "plugins/kavro/kavro_plugin.h"

#include <cstring>

#include "plugins/kavro/kavro_commands.h"
#include "plugins/kavro/kavro_host.h"
#include "plugins/kavro/kavro_state.h"
#include "plugins/kavro/tavlin_cache.h"

namespace {

// For the system's version tools; nothing reads it.
__attribute__((used)) const char kVersionString[] = "$VER: ValloriumKavro.vlp 1.0 (04.06.13) [MorphOS]";

const vlPluginConstant kConstants[1] = {{nullptr, 0}};

template <typename F>
vlPluginFunction Entry(F function)
{
    // The cast only gives all entries one type for the table; a caller must cast back to the real
    // signature before calling.
    return reinterpret_cast<vlPluginFunction>(function);
}

}  // namespace

extern "C" {

const vlPluginHeader gKavroPluginHeader = {
    {'V', 'A', 'L', 'O', 'R', 'I', 'U', 'M'},
    1,
    LookupPluginEntry,
    {
        {"InitPlugin", Entry(InitPlugin)},
        {"ClosePlugin", Entry(ClosePlugin)},
        {"GetBaseTable", Entry(GetBaseTable)},
        {"GetCommands", Entry(GetCommands)},
        {"GetConstants", Entry(GetConstants)},
        {"InitLibrary", Entry(InitLibrary)},
        {"FreeLibrary", Entry(FreeLibrary)},
        {nullptr, nullptr},
    },
};

KAVRO_EXPORT vlPluginFunction LookupPluginEntry(const char *name)
{
    if (name == nullptr)
        return nullptr;
    // The null name ends the search, so the terminator must stay last.
    for (const vlPluginHeaderEntry *e = gKavroPluginHeader.entries; e->name != nullptr; e++) {
        if (strcmp(e->name, name) == 0)
            return e->function;
    }
    return nullptr;
}

KAVRO_EXPORT int32_t InitPlugin(vlPluginFields *info, const vlPluginBase *host, const char *)
{
    // Each pointer may be null on its own: a call with info alone reports the plug-in's details
    // and leaves gHost and the cache untouched.
    if (info != nullptr) {
        info->capabilities = PLUGINCAPS_LIBRARY;
        info->version = 1;
        info->revision = 0;
        info->requiredVersion = 5;
        info->requiredRevision = 0;
        info->name = "Kavro Tavlin";
        info->moduleName = "ValloriumKavro";
        info->author = "The Vallorium player developers";
        info->description = "Enables Vallorium to use Kavro ske animations";
        info->copyright = "Copyright (C) The Vallorium player developers";
        info->url = "https://vallorium.invalid/kavro";
        info->date = "04.06.13";
        info->settings = nullptr;
        info->helpfile = nullptr;
    }
    if (host != nullptr) {
        gHost = host;
        ResetCache();
    }
    return 1;
}

KAVRO_EXPORT void ClosePlugin(void)
{
    // Without a stored host nothing can have been allocated, and the calls below would have no
    // table to go through.
    if (gHost == nullptr)
        return;
    // Instances go first, because ReleaseAllCached frees every record and picture whatever its
    // reference count.
    FreeSlots();
    ReleaseAllCached(&kHostTextures);
}

KAVRO_EXPORT const char *GetBaseTable(void)
{
    return "vudezado";
}

KAVRO_EXPORT const vlPluginCommand *GetCommands(void)
{
    return kKavroCommands;
}

KAVRO_EXPORT const vlPluginConstant *GetConstants(void)
{
    return kConstants;
}

KAVRO_EXPORT int32_t InitLibrary(struct vlVmState *)
{
    return 0;
}

KAVRO_EXPORT void FreeLibrary(struct vlVmState *)
{
}

}  // extern "C"
