/*
 * Holds the fixed table of option names and the lookup that turns a name into its row. A caller
 * takes from the row the slot to fill and whether a value must follow, so a new option needs a
 * slot in the enum and a row here. Nothing is written after initialization.
 */
#include "runtime/core/cmdline_options.h"

#include "base/latin1.h"

// The slot is stored in each row because row position and slot number differ once the aliases
// appear: SCRIPTALIAS is at index 57 but has slot 55. Never index this table by slot. An alias
// repeats the slot of its main option, so a value given under either name lands in the same place.
// The header's extern declaration gives this const array external linkage; without it the array
// would be local to this source.
const vlOptionInfo gOptionTable[] = {
    {"WINDOW", OPT_WINDOW, 0, "", ""},
    {"BORDERLESS", OPT_BORDERLESS, 0, "", ""},
    {"SIZEABLE", OPT_SIZEABLE, 0, "", ""},
    {"FIXED", OPT_FIXED, 0, "", ""},
    {"NOHIDE", OPT_NOHIDE, 0, "", ""},
    {"FULLSCREEN", OPT_FULLSCREEN, 0, "", ""},
    {"FAKEFULLSCREEN", OPT_FAKEFULLSCREEN, 0, "", ""},
    {"OWNSCREEN", OPT_OWNSCREEN, 0, "", ""},
    {"SCRWIDTH", OPT_SCRWIDTH, 1, "<width>", ""},
    {"SCRHEIGHT", OPT_SCRHEIGHT, 1, "<height>", ""},
    {"DEPTH", OPT_DEPTH, 1, "<depth>", ""},
    {"HIDEPOINTER", OPT_HIDEPOINTER, 0, "", ""},
    {"NOMODESWITCH", OPT_NOMODESWITCH, 0, "", ""},
    {"BACKFILL", OPT_BACKFILL, 1, "<mode>", "color|gradient|texture|picture"},
    {"STARTCOLOR", OPT_STARTCOLOR, 1, "<color>", ""},
    {"ENDCOLOR", OPT_ENDCOLOR, 1, "<color>", ""},
    {"BRUSHFILE", OPT_BRUSHFILE, 1, "<file>", ""},
    {"BRUSH", OPT_BRUSH, 1, "<id>", ""},
    {"SCALEPICTURE", OPT_SCALEPICTURE, 0, "", ""},
    {"PICXPOS", OPT_PICXPOS, 1, "<x>", ""},
    {"PICYPOS", OPT_PICYPOS, 1, "<y>", ""},
    {"PICTRANS", OPT_PICTRANS, 1, "<color>", ""},
    {"HIDETITLEBAR", OPT_HIDETITLEBAR, 0, "", ""},
    {"COMPILE", OPT_COMPILE, 1, "<file>", ""},
    {"EXETYPE", OPT_EXETYPE, 1, "<types>", ""},
    {"COMPRESS", OPT_COMPRESS, 0, "", ""},
    {"OVERWRITE", OPT_OVERWRITE, 0, "", ""},
    {"LOCKSETTINGS", OPT_LOCKSETTINGS, 0, "", ""},
    {"LINKFILES", OPT_LINKFILES, 1, "<file>", ""},
    {"LINKFONTS", OPT_LINKFONTS, 1, "<file>", ""},
    {"ICON16X16", OPT_ICON16X16, 1, "<file>", ""},
    {"ICON24X24", OPT_ICON24X24, 1, "<file>", ""},
    {"ICON32X32", OPT_ICON32X32, 1, "<file>", ""},
    {"ICON48X48", OPT_ICON48X48, 1, "<file>", ""},
    {"ICON128X128", OPT_ICON128X128, 1, "<file>", ""},
    {"ICON256X256", OPT_ICON256X256, 1, "<file>", ""},
    {"ICON512X512", OPT_ICON512X512, 1, "<file>", ""},
    {"AUTOSCALE", OPT_AUTOSCALE, 0, "", ""},
    {"LAYERSCALE", OPT_LAYERSCALE, 0, "", ""},
    {"SCALEWIDTH", OPT_SCALEWIDTH, 1, "<width>", ""},
    {"SCALEHEIGHT", OPT_SCALEHEIGHT, 1, "<height>", ""},
    {"SMOOTHSCALE", OPT_SMOOTHSCALE, 0, "", ""},
    {"KEEPPROPORTIONS", OPT_KEEPPROPORTIONS, 0, "", ""},
    {"FITSCALE", OPT_FITSCALE, 0, "", ""},
    {"EXPORTCOMMANDS", OPT_EXPORTCOMMANDS, 1, "<file>", ""},
    {"EXPORTCONSTANTS", OPT_EXPORTCONSTANTS, 1, "<file>", ""},
    {"EXPORTPLUGINS", OPT_EXPORTPLUGINS, 1, "<file>", ""},
    {"QUIET", OPT_QUIET, 0, "", ""},
    {"NOSOUND", OPT_NOSOUND, 0, "", ""},
    {"SKIPPLUGINS", OPT_SKIPPLUGINS, 1, "<names>", ""},
    {"XSERVER", OPT_XSERVER, 1, "<name>", ""},
    {"AUDIODEV", OPT_AUDIODEV, 1, "<name>", ""},
    {"DEBUGDEVICE", OPT_DEBUGDEVICE, 1, "<name>", ""},
    {"SOFTTIMER", OPT_SOFTTIMER, 0, "", ""},
    {"PRIVATE1", OPT_EXPORTCOMMANDS, 1, "<file>", ""},
    {"PRIVATE2", OPT_EXPORTCONSTANTS, 1, "<file>", ""},
    {"PRIVATE3", OPT_PRIVATE3, 1, "<text>", ""},
    {"SCRIPTALIAS", OPT_SCRIPTALIAS, 1, "<name>", ""},
    {nullptr, 0, 0, nullptr, nullptr},
};

// The terminating row is subtracted: 59 rows give 58. The sum follows the table by itself when
// rows are added.
const int32_t gOptionCount = int32_t(sizeof(gOptionTable) / sizeof(gOptionTable[0])) - 1;

// Scans linearly and returns the first match, a pointer into the static table that must not be
// freed. For an alias the row is its own: "private1" gives the row named PRIVATE1, with the slot
// OPT_EXPORTCOMMANDS. Names are stored without a leading "-", so a caller strips it first.
const vlOptionInfo *FindOption(const char *name) {
    if (!name) return nullptr;
    for (const vlOptionInfo *o = gOptionTable; o->name; o++)
        if (CompareNoCase(o->name, name) == 0) return o;
    return nullptr;
}
