// The process entry: what must be known before the portable main runs.
#include "runtime/core/process_entry.h"

#include <limits.h>
#include <stdlib.h>
#include <strings.h>

#include <cstring>

#include "platform/linux/environment.h"
#include "platform/linux/requester.h"
#include "platform/linux/x_backend.h"
#include "runtime/core/startup.h"

void ScanXServerOption(int argc, char **argv, char *name, int size) {
    if (size <= 0) return;
    memset(name, 0, static_cast<size_t>(size));
    for (int i = 1; i + 1 < argc; i++) {
        if (strcasecmp(argv[i], "-xserver") != 0) continue;
        strncpy(name, argv[i + 1], static_cast<size_t>(size) - 1);
        name[size - 1] = '\0';
    }
}

int ProcessEntry(int argc, char **argv) {
    ScanXServerOption(argc, argv, gXServerName, sizeof gXServerName);
    gGtkArgc = &argc;
    gGtkArgv = &argv;
    // The executable itself, not argv[0] read against the current folder:
    // the plug-ins and an appended applet are looked for beside it.
    char executable[PATH_MAX];
    if (realpath("/proc/self/exe", executable) != nullptr)
        SetProgramPath(executable);
    else
        SetProgramPath(argc > 0 && argv[0] ? argv[0] : "");
    int result = PortableMain(argc, argv);
    gGtkArgc = nullptr;
    gGtkArgv = nullptr;
    return result;
}
