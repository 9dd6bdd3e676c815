// A script's own catalog of translated texts.
#include "libs/system/commands/system_catalogs.h"

#include "platform/linux/catalog.h"
#include "runtime/core/arg_accessors.h"
#include "runtime/vm/vm_aux.h"

vlCatalog *gScriptCatalog = nullptr;

void CloseScriptCatalog() {
    UnloadCatalog(gScriptCatalog);
    gScriptCatalog = nullptr;
}

int32_t CmdOpenCatalog(vlVmState *state) {
    CheckArgCount(state, 1, 2);
    const char *name = GetArgString(state, 1, nullptr);
    const int32_t version = GetArgIntegerOpt(state, 2, 0);
    CloseScriptCatalog();
    // No catalog for the user's language leaves none open: the texts then
    // come from the script's defaults.
    gScriptCatalog = LoadCatalog(name, version);
    return 0;
}

int32_t CmdCloseCatalog(vlVmState *state) {
    CheckArgCount(state, 0, 0);
    CloseScriptCatalog();
    return 0;
}

int32_t CmdGetCatalogString(vlVmState *state) {
    CheckArgCount(state, 2, 2);
    const int32_t id = GetArgInteger(state, 1);
    const char *defaultText = GetArgString(state, 2, nullptr);
    VmPushString(state, LookupCatalogString(gScriptCatalog, id, defaultText));
    return 1;
}
