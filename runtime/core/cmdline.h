// The command line and the configuration file (".ini" named after the
// script) into the run settings, and the start-up that brings the runtime
// up to the point where an applet can be loaded.
//
// Both sources fill the same argument slots; the file is read after the
// command line, so its settings replace those of the same option. Options
// that write files (EXPORTCOMMANDS, EXPORTCONSTANTS, EXPORTPLUGINS and their
// aliases) are honoured from the command line only. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/error_codes.h"
#include "runtime/core/cmdline_options.h"
#include "runtime/core/settings.h"

struct vlVmState;
struct vlLinkedFile;

// The argument slots: a flag option is on when `set` is 1; a value option
// has a value when `value` is not NULL (allocated copies).
struct vlOptionValues {
    int32_t set[VL_OPTION_SLOTS];
    char *value[VL_OPTION_SLOTS];
};
void ClearOptionValues(vlOptionValues *values);
void FreeOptionValues(vlOptionValues *values);

// Size of the joined command line, terminator included.
constexpr size_t VL_COMMAND_LINE_SIZE = 4096;

// Joins the process arguments from the second on into one line: an argument
// that begins with "-" is copied as it is; any other is put in double quotes
// with every '"' and '\' inside escaped by a backslash, so that arguments
// with blanks or quotes stay whole. Arguments are separated by one blank.
// ERR_ARGS when the line does not fit in `size` bytes.
vlErrorCode JoinArguments(int argc, char **argv, char *line, size_t size);

// Reads a joined line into the slots, the script name (a 1024-byte buffer;
// *hasScriptName is set to 1 when one was given) and the user arguments.
// ERR_ARGS for a value option without value, a second script name, an
// unclosed quote or a script name that does not fit; ERR_MEM.
vlErrorCode TokenizeCommandLine(const char *line, vlOptionValues *values, vlRunSettings *settings,
                                char *scriptName, int32_t *hasScriptName);

// Reads a configuration file's text into the same slots and user-argument
// list: "key = value" lines, "#" and "[" lines skipped. ERR_INISYNTAX; ERR_MEM.
vlErrorCode ParseConfigurationText(const char *text, size_t length, vlOptionValues *values,
                                   vlRunSettings *settings);

// EXETYPE words joined by "+" (case ignored) into their bits; ERR_EXETYPE for
// an unknown or empty word or an empty value.
vlErrorCode ParseExecutableTypes(const char *text, int32_t *bits);

// Checks the collected options for conflicts and stores them into the run
// settings, the display settings and gStartupOptions. `linkedFiles` is the
// applet record's linked-file list (LINKFILES and LINKFONTS with COMPILE),
// may be NULL. ERR_ARGS, ERR_BACKFILL, ERR_EXETYPE, ERR_VALUEEXPECTED,
// ERR_SYNTAXERROR, ERR_READFILE, ERR_LFSYNTAX, ERR_MEM.
vlErrorCode ApplyOptions(vlOptionValues *values, vlRunSettings *settings, vlDisplaySettings *display,
                         vlLinkedFile **linkedFiles);

// Reads a link-file database (one file name a line, optionally quoted) and
// appends the names not yet in the list; fonts are stored as "::font:name"
// without a trailing ".font". ERR_READFILE (the name as argument),
// ERR_LFSYNTAX, ERR_MEM.
vlErrorCode ReadLinkFileDatabase(vlLinkedFile **linkedFiles, const char *fileName, int32_t fonts);

// The ".ini" name that belongs to a script path: the file part cut at its
// last "." and ".ini" appended. 0, or ERR_ARGS when it does not fit.
vlErrorCode ConfigurationFileName(const char *scriptPath, char *buffer, size_t size);

// The option half of the start-up: clears the slots, copies the program
// path, reads the command line and the ".ini" file, applies the options,
// forces quiet for an appended applet (gStartupOptions.appendedApplet) and
// sets run-time tag 2. ERR_USERABORT when there is nothing to run.
vlErrorCode ReadStartupOptions(vlRunSettings *settings, vlDisplaySettings *display,
                               vlLinkedFile **linkedFiles, int argc, char **argv);

// Reads the link marker (45 bytes): unless bytes 32 to 35 hold the
// big-endian value 0xDEADC0DE, they are the offset of an applet appended to
// the program (gStartupOptions.appendedApplet and .linkOffset).
void ReadLinkMarker(const uint8_t *linkMarker);

// Registers the command libraries of gStartupHooks (startup_hooks.h) in
// their order, each with the stack emptied before and after; 0 or the first
// library's error.
vlErrorCode RegisterCommandLibraries(vlVmState *state);

// The start-up up to the applet: catalog, CRC table, defaults, link marker,
// options, banner, runtime support, the run records (also in the state's
// registry, with "inclevels" and the global "_g"), tags 3 and 4. The
// platform start and the registration of the command libraries and their
// tag hooks are the steps of their own subsystems and are not made here.
vlErrorCode ConfigureStartup(vlVmState *state, vlRunSettings *settings, vlDisplaySettings *display,
                             vlLinkedFile **linkedFiles, const uint8_t *linkMarker, int argc,
                             char **argv);
