// The host functions of the VM table that adapt the argument accessors to
// the plug-ins' pointer-sized records.
#include "runtime/core/arg_accessors.h"
#include "runtime/plugins/plugin_tables.h"

void *HostGetArgObjectRef(vlVmState *state, int32_t index, vlPluginObjectRef *out)
{
    const vlObjectRef ref = GetArgObjectRef(state, index);
    out->id = ref.id;
    out->handle = ref.handle;
    return ref.handle;
}

const char *HostGetArgFileName(vlVmState *state, int32_t index)
{
    return GetArgFileName(state, index, 0, nullptr);
}

vlPluginWord HostGetArgNumberOrNil(vlVmState *state, int32_t index, vlPluginNumberOrNil *out)
{
    int32_t isNil = 0;
    const int32_t value = GetArgNumberOrNil(state, index, &isNil);
    out->value = static_cast<vlPluginWord>(static_cast<intptr_t>(value));
    out->isNil = static_cast<vlPluginWord>(isNil);
    return out->isNil;
}
