// Seams of the plug-in manager. It defines these once it is built (the scan
// of the program's directory for ".vlp" files, their set-up, the listing and
// the release); until then no plug-in is loaded: the scan loads nothing,
// the list is empty, and the listing is not written.
#include "runtime/core/startup_seams.h"

int32_t ScanPlugins(const char *, const char *) { return 0; }
vlErrorCode SetupLoadedPlugins(vlVmState *) { return 0; }
void FreePluginLibraries(vlVmState *) {}
void WritePluginList(const char *) {}
void FreePlugins() {}
