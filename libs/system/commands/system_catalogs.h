// The system library's script catalog: OpenCatalog, CloseCatalog and
// GetCatalogString. Main thread only.
#pragma once

#include <cstdint>

struct vlVmState;
struct vlCatalog;

// The catalog that OpenCatalog loaded; NULL when none.
extern vlCatalog *gScriptCatalog;

// Unloads the script catalog and forgets it (CloseCatalog, shutdown).
void CloseScriptCatalog();

int32_t CmdOpenCatalog(vlVmState *state);
int32_t CmdCloseCatalog(vlVmState *state);
int32_t CmdGetCatalogString(vlVmState *state);
