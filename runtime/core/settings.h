// The run's settings from the command line and the ".ini" file.
//
// vlRunSettings is the record the start-up allocates zero-filled and keeps
// for the whole run (registry key "clargs"). vlDisplaySettings holds the
// display settings that the options give; the applet record carries one
// (its fields, in this order, are the applet record's display fields).
// vlStartupOptions keeps the option values that only the start-up and the
// shutdown use. Main thread only.
#pragma once

#include <cstdint>

// An option or configuration key that the option table does not know.
struct vlUserArgument {
    vlUserArgument *next;
    char *name;   // allocated
    char *value;  // allocated, NULL when none was given
};

struct vlRunSettings {
    int32_t isApplet;               // 1 once the file was recognised as an applet
    char scriptPath[1024];          // the applet file (made absolute by the loader)
    char programPath[1024];         // the program's resolved path
    char compilerOutput[1024];      // COMPILE, made absolute (only to refuse compiling)
    char videoRecorderFile[1024];   // no option sets it
    char scriptAlias[256];          // SCRIPTALIAS
    char scriptArgument[1024];      // the first plain argument as given
    int32_t quiet;                  // QUIET; forced on for an appended applet
    int32_t noSound;                // NOSOUND (run-time tag 3)
    int32_t soundTag4Value;         // run-time tag 4; 30
    int32_t compile;                // COMPILE was given
    int32_t executableTypes;        // EXETYPE bits; 0x200 (LINUX)
    char messageBuffer[2048];       // the final error message
    int32_t compress, overwrite;    // COMPRESS, OVERWRITE (kept only)
    int32_t recorderFrameRate;      // 50; no option sets it
    int32_t recorderQuality;        // 90; no option sets it
    vlUserArgument *userArguments;  // in order of appearance
    int32_t lockSettings;           // LOCKSETTINGS (kept only)
};

// Backfill types.
enum : int32_t {
    BACKFILL_NONE = 0,
    BACKFILL_COLOR = 1,
    BACKFILL_GRADIENT = 2,
    BACKFILL_TEXTURE = 3,
    BACKFILL_PICTURE = 4
};

struct vlBackfillSettings {
    int32_t type;              // BACKFILL_...
    int32_t startColor;        // -1 not set
    int32_t endColor;          // -1 not set
    int32_t pictureX;          // -100000 centred
    int32_t pictureY;          // -100000 centred
    int32_t brushId;
    int32_t scalePicture;
    int32_t transparentColor;  // -1 none
    char brushFile[1028];
};

// Display flags that options set.
enum : uint32_t {
    DISPFLAG_BORDERLESS = 0x1,
    DISPFLAG_SIZEABLE = 0x2,
    DISPFLAG_FIXED = 0x4,
    DISPFLAG_NOMODESWITCH = 0x8,
    DISPFLAG_HIDEPOINTER = 0x10,
    DISPFLAG_NOHIDE = 0x20,
    DISPFLAG_AUTOSCALE = 0x40,
    DISPFLAG_SMOOTHSCALE = 0x80,
    DISPFLAG_LAYERSCALE = 0x100,
    DISPFLAG_KEEPPROPORTIONS = 0x8000,
    DISPFLAG_FITSCALE = 0x10000
};

// Display modes that options set.
enum : int32_t {
    DISPMODE_NOTSET = 0,
    DISPMODE_WINDOW = 1,
    DISPMODE_FULLSCREEN = 2,
    DISPMODE_OWNSCREEN = 5,
    DISPMODE_FAKEFULLSCREEN = 6
};

struct vlDisplaySettings {
    uint32_t displayFlags;
    int32_t screenWidth, screenHeight, depth;  // -1 not set
    int32_t scaleWidth, scaleHeight;           // 0 not set, negative: percent
    vlBackfillSettings backfill;
    int32_t displayMode;                       // DISPMODE_...
    int32_t hideTitleBar;                      // -1 not set, else 0 or 1
};

// The seven icon sizes of the ICON options, in option order.
constexpr int32_t VL_ICON_COUNT = 7;

struct vlStartupOptions {
    char *exportCommands;   // EXPORTCOMMANDS (PRIVATE1), allocated or NULL
    char *exportConstants;  // EXPORTCONSTANTS (PRIVATE2)
    char *exportPlugins;    // EXPORTPLUGINS
    char *skipPlugins;      // SKIPPLUGINS: names ended by a zero each, then an extra zero
    char *iconPaths[VL_ICON_COUNT];  // 1024-byte buffers, NULL when not given
    char private3[256];     // PRIVATE3: kept, nothing reads it
    char audioDevice[256];  // AUDIODEV; "default"
    int32_t debugDevice;    // DEBUGDEVICE given: the final report goes to the log
    int32_t appendedApplet; // an applet is appended to the program
    uint32_t linkOffset;    // where the appended applet starts in the program file
};

extern vlStartupOptions gStartupOptions;

// The defaults that the start-up sets before reading any option.
void SetDisplaySettingDefaults(vlDisplaySettings *display);
void SetRunSettingDefaults(vlRunSettings *settings);
// Clears gStartupOptions (freeing its strings) and sets its defaults.
void ResetStartupOptions();
// Frees the strings of gStartupOptions (export, skip and icon buffers).
void FreeStartupOptions();

// Appends a user argument with copies of name and value (value may be NULL);
// returns it, or NULL when out of memory.
vlUserArgument *AppendUserArgument(vlRunSettings *settings, const char *name, const char *value);
// Replaces the value of a user argument with a copy; 0 or ERR_MEM.
int32_t SetUserArgumentValue(vlUserArgument *argument, const char *value);
// Frees the user-argument list.
void FreeUserArguments(vlRunSettings *settings);
