// The run records of the applet tests: default run and display settings,
// no link offset (an applet file, not one appended to a program), and
// quiet so that no banner or status line reaches the test output.
#pragma once

#include <cstring>

#include "base/run_globals.h"
#include "runtime/core/applet.h"
#include "runtime/core/settings.h"

inline void ResetRunRecords(vlRunSettings *settings, vlAppletRecord *record)
{
    std::memset(settings, 0, sizeof *settings);
    SetRunSettingDefaults(settings);
    std::memset(record, 0, sizeof *record);
    SetDisplaySettingDefaults(&record->display);
    gStartupOptions.linkOffset = 0;
    gQuietFlag = 1;
}
