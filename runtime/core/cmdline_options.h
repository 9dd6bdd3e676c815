// The option table: the 58 options that the command line and the ".ini"
// file know, each with its argument slot. PRIVATE1 and PRIVATE2 share the
// slots of EXPORTCOMMANDS and EXPORTCONSTANTS (they are aliases).
#pragma once

#include <cstdint>

// Argument slots, one per option (the aliases excepted).
enum vlOptionSlot : int32_t {
    OPT_WINDOW, OPT_BORDERLESS, OPT_SIZEABLE, OPT_FIXED, OPT_NOHIDE,
    OPT_FULLSCREEN, OPT_FAKEFULLSCREEN, OPT_OWNSCREEN,
    OPT_SCRWIDTH, OPT_SCRHEIGHT, OPT_DEPTH, OPT_HIDEPOINTER, OPT_NOMODESWITCH,
    OPT_BACKFILL, OPT_STARTCOLOR, OPT_ENDCOLOR, OPT_BRUSHFILE, OPT_BRUSH,
    OPT_SCALEPICTURE, OPT_PICXPOS, OPT_PICYPOS, OPT_PICTRANS, OPT_HIDETITLEBAR,
    OPT_COMPILE, OPT_EXETYPE, OPT_COMPRESS, OPT_OVERWRITE, OPT_LOCKSETTINGS,
    OPT_LINKFILES, OPT_LINKFONTS,
    OPT_ICON16X16, OPT_ICON24X24, OPT_ICON32X32, OPT_ICON48X48, OPT_ICON128X128,
    OPT_ICON256X256, OPT_ICON512X512,
    OPT_AUTOSCALE, OPT_LAYERSCALE, OPT_SCALEWIDTH, OPT_SCALEHEIGHT, OPT_SMOOTHSCALE,
    OPT_KEEPPROPORTIONS, OPT_FITSCALE,
    OPT_EXPORTCOMMANDS, OPT_EXPORTCONSTANTS, OPT_EXPORTPLUGINS,
    OPT_QUIET, OPT_NOSOUND, OPT_SKIPPLUGINS, OPT_XSERVER, OPT_AUDIODEV,
    OPT_DEBUGDEVICE, OPT_SOFTTIMER, OPT_PRIVATE3, OPT_SCRIPTALIAS,
    OPT_SLOTS_USED
};

// Number of argument slots (some are spare).
constexpr int32_t VL_OPTION_SLOTS = 72;
static_assert(OPT_SLOTS_USED <= VL_OPTION_SLOTS, "too many option slots");

struct vlOptionInfo {
    const char *name;         // upper case; matched without regard to case
    int32_t slot;             // vlOptionSlot
    int32_t takesValue;       // 0: a flag, 1: takes a value
    const char *placeholder;  // value placeholder of the usage text, "" for flags
    const char *choices;      // value choices of the usage text, "" when free
};

// The table, ended by a row whose name is NULL.
extern const vlOptionInfo gOptionTable[];
// Number of options in the table (58).
extern const int32_t gOptionCount;

// The option with that name (case ignored), NULL when the table has none.
const vlOptionInfo *FindOption(const char *name);
