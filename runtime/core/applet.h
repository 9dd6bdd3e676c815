// Applets: the compiled form of a script, read from their own file, from a
// packed ("VLZ") file, or from behind the program's own executable.
//
// File layout: a 4-byte magic ("VLA\0", or "VLZ\0" and 4 further bytes and
// a zlib stream that inflates to a complete "VLA\0" applet), then sections,
// each a one-byte tag and its fields, all integers big-endian. Loading ends
// after the code section (tag 1); nothing after it is read.
//
// The loader reads every field through a bounds-checked stream: a damaged
// applet gives ERR_NOAPPLET, ERR_APPLETVERSION, ERR_UNEXPECTEDEOF (the data
// ends inside a section, or a count promises more than the data holds),
// ERR_UNKNOWNSEC (an unknown tag, or a field beyond the limits of the
// record: a string longer than its buffer, more than 64 regions or gradient
// stops) or ERR_MEM. Main thread only.
#pragma once

#include <cstdint>

#include "base/error_codes.h"
#include "runtime/core/linked_files.h"
#include "runtime/core/preload.h"
#include "runtime/core/settings.h"

struct vlVmState;
struct vlByteStream;

// One range of code lines that belongs to one source file.
struct vlLineMapEntry {
    vlLineMapEntry *next;
    int32_t firstLine, lastLine;  // lines of the compiled code
    int32_t lineOffset;           // code line L is file line L - first + offset + 1
    char fileName[1024];          // shown in messages
    char chunkName[1024];         // compared with the running chunk's source name
};

constexpr int32_t VL_APPLET_INFO_COUNT = 5;
constexpr int32_t VL_APPLET_INFO_SIZE = 256;

// The loaded applet (one per run, registry key "applet").
struct vlAppletRecord {
    uint8_t *code;                 // the compiled code (allocated), NULL when empty
    int32_t codeSize;
    char info[VL_APPLET_INFO_COUNT][VL_APPLET_INFO_SIZE];  // information strings 1 to 5
    vlPreloadEntry *preloadList;   // in file order
    vlLineMapEntry *lineMap;       // in file order
    vlLinkedFile *linkedFiles;     // in file order
    int32_t settingsLocked;        // 1 after section 29
    int32_t desktopFlag;           // display 1 takes the screen's size
    vlDisplaySettings display;     // display flags, sizes, backfill, mode, title bar
};

// The applet magics.
extern const uint8_t kAppletMagic[4];  // "VLA\0"
extern const uint8_t kPackedMagic[4];  // "VLZ\0"

// Newest applet version this player runs.
constexpr int32_t VL_PLAYER_MAJOR = 5;
constexpr int32_t VL_PLAYER_MINOR = 3;

// Where the values of sections 9 (labels) and 31 (user constants) go. The
// loader's own sink stores them in the virtual machine (registry table
// "labels", RegisterConstants into "userconstants"); tests and tools pass
// their own.
struct vlAppletSink {
    void *context;
    // Section 9 starts: the label table is made anew.
    void (*beginLabels)(void *context);
    void (*label)(void *context, const char *name, uint32_t value);
    // Section 31: `text` is NULL for a number constant.
    void (*constant)(void *context, const char *name, const char *text, double number);
};
// The sink that stores into the state's registry.
vlAppletSink MakeVmAppletSink(vlVmState *state);

// Reads sections from the stream's position (just after the magic) into the
// record until the code section has been read. Positions in the stream are
// relative to the applet's start (the link offset). `appletPath` becomes
// the line map's chunk name and the applet path of linked files and preload
// entries. 0 or an error code; a partly filled record stays for
// FreeAppletContents.
vlErrorCode ReadAppletSections(vlByteStream *stream, vlAppletRecord *record, const char *appletPath,
                               const vlAppletSink *sink);

// Checks the "VLA\0" magic and reads the sections of an applet held in
// memory. ERR_NOAPPLET (the error argument is `appletPath`'s file part)
// when the data is 4 bytes or less or the magic is not the applet magic.
vlErrorCode ReadAppletMemory(const void *data, uint64_t size, vlAppletRecord *record,
                             const char *appletPath, const vlAppletSink *sink);

// Loads the applet named by the run settings' script path, at the link
// offset of gStartupOptions (0 for an applet file): makes the path
// absolute, changes the current directory to the applet's directory,
// unpacks a packed applet into a private temporary file (which becomes the
// script path; the link offset becomes 0; the file is deleted at shutdown),
// reads the sections, and sets the is-applet flag. ERR_FILEEXIST (nothing
// of that name) and ERR_READFILE (a directory, or a file that cannot be
// read), both with the path; ERR_NOAPPLET (with the file part),
// ERR_APPLETVERSION (with "major.minor"), ERR_UNEXPECTEDEOF,
// ERR_UNKNOWNSEC, ERR_MEM and the unpacking's errors.
vlErrorCode LoadApplet(vlVmState *state, vlRunSettings *settings, vlAppletRecord *record);

// Frees the code, the preload list, the line map and the linked files, and
// leaves the record's pointers empty.
void FreeAppletContents(vlAppletRecord *record);
// FreeAppletContents and the record itself (from AllocMemory). NULL does nothing.
void FreeAppletRecord(vlAppletRecord *record);
