// What CopyFile and DeleteFile share: their arguments as one walk record,
// the script callback and its answer, the entries of a directory examined
// without following links, and entering a directory as the current one
// only when it is the directory that was examined. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <dirent.h>
#include <sys/stat.h>

#include "base/error_codes.h"

struct vlVmState;

// Longest path CopyFile and DeleteFile take, and longest full path (also
// of the destination as it grows during a copy).
constexpr size_t VL_WALK_PATH_MAX = 1023;
constexpr size_t VL_WALK_FULL_PATH_MAX = 1024;
// Deepest directory a walk enters.
constexpr int32_t VL_WALK_DEPTH_MAX = 256;

// The callback actions (the dos constants of these names).
enum : int32_t { DELETEFILE_STATUS = 0, DELETEFILE_UNPROTECT = 1 };
enum : int32_t { COPYFILE_STATUS = 0, COPYFILE_OVERWRITE = 1, COPYFILE_UNPROTECT = 2 };

struct vlWalk {
    vlVmState *state;
    int32_t callback;       // stack index of the callback, 0 when none
    int32_t userdata;       // stack index of the userdata argument, 0 when none
    const char *patterns;   // the pattern list, NULL when none
    size_t patternLength;
    int32_t filter;         // directories only walked when they match the list
    int32_t depth;
    // CopyFile: the destination as it grows, and the directories on the
    // walk's path (and the destination), which are never entered again.
    char destination[VL_WALK_FULL_PATH_MAX + 1];
    size_t destinationLength;
    dev_t pathDevices[VL_WALK_DEPTH_MAX + 2];
    ino_t pathInodes[VL_WALK_DEPTH_MAX + 2];
    int32_t pathCount;
};

// Reads the callback (argument `index`, a function unless Nil), the
// userdata (present when one more argument follows) and the pattern list
// and filter (the two arguments after it) into the walk. Raises argument
// errors; ERR_NAMETOOLONG for a pattern list beyond its limit.
vlErrorCode ReadWalkArguments(vlVmState *state, int32_t index, vlWalk *walk);

// One field of a callback message.
struct vlWalkField {
    const char *name;
    const char *text;  // a string field, or NULL for a number
    double number;
};

// Sends the message (the fields in order, then "userdata") and reads the
// answer as a number (Nil reads 0; with `needNumber` anything but a number
// is ERR_NUMCALLBACK). ERR_USERABORT when the script's stop flag is set
// afterwards; the call's own error.
vlErrorCode AskCallback(vlWalk *walk, const vlWalkField *fields, int32_t count, int32_t needNumber, double *answer);

// Whether the entry of that name (a file step) passes the pattern list:
// always without one.
bool FilePasses(const vlWalk *walk, const char *name);
// Whether a subdirectory of that name is walked.
bool DirectoryPasses(const vlWalk *walk, const char *name);

// The absolute path of `name` (a name in the current directory, or a path)
// without following a link at its end: 0, ERR_LOCK2 when its directory
// cannot be found, ERR_NAMETOOLONG beyond VL_WALK_FULL_PATH_MAX.
vlErrorCode WalkFullPath(const char *name, char *out);

// Makes `name` the current directory when it is still the directory that
// `expected` describes: 0 with *previous (the old current directory, for
// LeaveDirectory); ERR_DIRLOCK (the name as the error argument) when the
// change fails or another directory took its place; ERR_STACK beyond the
// depth limit.
vlErrorCode EnterDirectory(vlWalk *walk, const char *name, const struct stat *expected, char **previous);
// Returns to the directory EnterDirectory left.
void LeaveDirectory(vlWalk *walk, char *previous);

// The entries of the current directory, "." and ".." left out, each with
// its status as lstat gives it.
struct vlWalkScan {
    DIR *directory;
};
bool OpenWalkScan(vlWalkScan *scan);
// The next entry: its name (valid until the next call) and status; false
// at the end. Entries that vanish meanwhile are passed over.
bool NextWalkEntry(vlWalkScan *scan, const char **name, struct stat *status);
void CloseWalkScan(vlWalkScan *scan);
