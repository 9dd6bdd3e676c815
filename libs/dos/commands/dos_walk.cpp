/*
 * Supplies the steps from which a directory walk is put together, all sharing one vlWalk record.
 * ReadWalkArguments has to fill that record first, since the pattern tests, the callback and the
 * depth count read from it. Scanning works on the process's current directory: EnterDirectory
 * moves into a subdirectory, the scan functions list ".", and LeaveDirectory moves back with the
 * path EnterDirectory handed out. AskCallback sends a message built by FillMessage to the script
 * and turns the reply into a number or an error.
 */
#include "libs/dos/commands/dos_walk.h"

#include <cstring>
#include <unistd.h>

#include "base/run_globals.h"
#include "libs/dos/commands/dos_callbacks.h"
#include "libs/dos/wildcard_match.h"
#include "platform/linux/memory.h"
#include "platform/linux/path_lock.h"
#include "runtime/core/arg_accessors.h"
#include "runtime/core/errors.h"
#include "runtime/vm/vm_aux.h"

namespace {

struct vlMessage {
    const vlWalk *walk;
    const vlWalkField *fields;
    int32_t count;
};

// Runs from within CallScriptCallback, with the message table on top of the stack. A field with a
// text becomes a string, one without becomes a number.
void FillMessage(vlVmState *state, const void *context) {
    const auto *m = static_cast<const vlMessage *>(context);
    for (int32_t i = 0; i < m->count; i++) {
        const vlWalkField &f = m->fields[i];
        if (f.text != nullptr) SetFieldString(state, f.name, f.text);
        else SetFieldFloat(state, f.name, f.number);
    }
    if (m->walk->userdata != 0) {
        VmPushString(state, "userdata");
        // The userdata is copied from its argument slot, so the command must leave its arguments
        // in place during the walk. Key and value now lie above the table, hence the -3 below.
        VmPushCopy(state, m->walk->userdata);
        VmRawSet(state, -3);
    }
}

}  // namespace

vlErrorCode ReadWalkArguments(vlVmState *state, int32_t index, vlWalk *walk) {
    const int32_t top = VmGetTop(state);
    walk->state = state;
    walk->callback = 0;
    walk->userdata = 0;
    walk->patterns = nullptr;
    walk->patternLength = 0;
    walk->depth = 0;
    walk->destinationLength = 0;
    walk->destination[0] = '\0';
    walk->pathCount = 0;
    if (top >= index && VmType(state, index) != VM_TNIL) {
        CheckArgFunction(state, index);
        walk->callback = index;
    }
    // Presence decides here, not type, so a Nil userdata is still passed on. With `index` 3, the
    // callback is argument 3, the userdata 4, the patterns 5 and the filter 6.
    if (top >= index + 1) walk->userdata = index + 1;
    if (top >= index + 2 && VmType(state, index + 2) != VM_TNIL) {
        // This points at the argument's text and is not a copy, so the argument has to stay on the
        // stack as long as the walk uses it.
        walk->patterns = GetArgString(state, index + 2, &walk->patternLength);
        if (walk->patternLength > VL_PATTERN_LIST_MAX) return ERR_NAMETOOLONG;
    }
    walk->filter = GetArgIntegerOpt(state, index + 3, 1);
    return 0;
}

vlErrorCode AskCallback(vlWalk *walk, const vlWalkField *fields, int32_t count, int32_t needNumber, double *answer) {
    vlVmState *state = walk->state;
    const vlMessage message{walk, fields, count};
    vlErrorCode e = CallScriptCallback(state, walk->callback, 1, FillMessage, &message);
    if (e != 0) return e;
    int32_t error = 0;
    if (needNumber && VmType(state, -1) != VM_TNUMBER) error = ERR_NUMCALLBACK;
    else *answer = GetCallbackNumber(state, -1, &error);
    // Drops the one result on the error path as well, so repeated calls do not fill the stack.
    VmSetTop(state, -2);
    if (error != 0) return error;
    // Tested after the call, so a stop requested while the callback ran ends the walk even when
    // the answer was valid.
    return gStopFlag.load() == 1 ? ERR_USERABORT : 0;
}

bool FilePasses(const vlWalk *walk, const char *name) {
    return walk->patterns == nullptr || MatchPatternItems(walk->patterns, walk->patternLength, name, std::strlen(name));
}

// With a filter of 0 every subdirectory is walked, and the patterns then apply to files alone.
bool DirectoryPasses(const vlWalk *walk, const char *name) {
    return walk->patterns == nullptr || walk->filter == 0 ||
           MatchPatternList(walk->patterns, walk->patternLength, name, std::strlen(name));
}

// Resolves the directory part and appends the last name unchanged, which is why a link at the end
// is not followed. `out` must hold VL_WALK_FULL_PATH_MAX + 1 bytes.
vlErrorCode WalkFullPath(const char *name, char *out) {
    const char *slash = std::strrchr(name, '/');
    char directory[VL_WALK_FULL_PATH_MAX + 1];
    if (slash == nullptr) {
        std::strcpy(directory, ".");
    } else {
        // For a name such as "/etc" the slash itself is the directory, so one character is kept
        // instead of none.
        const size_t length = slash == name ? 1 : static_cast<size_t>(slash - name);
        if (length > VL_WALK_FULL_PATH_MAX) return ERR_NAMETOOLONG;
        std::memcpy(directory, name, length);
        directory[length] = '\0';
    }
    const char *file = slash != nullptr ? slash + 1 : name;
    if (!GetFullPath(directory, out, static_cast<int32_t>(VL_WALK_FULL_PATH_MAX + 1))) return ERR_NAMETOOLONG;
    size_t at = std::strlen(out);
    // A name ending in a slash has no last part; the directory's own path is the result.
    if (file[0] == '\0') return 0;
    const size_t fileLength = std::strlen(file);
    // The root already ends in a slash: "/" and "etc" give "/etc", not "//etc".
    const bool separator = at > 0 && out[at - 1] != '/';
    if (at + (separator ? 1 : 0) + fileLength > VL_WALK_FULL_PATH_MAX) return ERR_NAMETOOLONG;
    if (separator) out[at++] = '/';
    std::memcpy(out + at, file, fileLength + 1);
    return 0;
}

vlErrorCode EnterDirectory(vlWalk *walk, const char *name, const struct stat *expected, char **previous) {
    // Refused before anything changes: at depth 255 a directory can still be entered, at 256 not.
    if (walk->depth >= VL_WALK_DEPTH_MAX) return ERR_STACK;
    SetErrorArgString(name);
    *previous = ChangeCurrentDir(name);
    if (*previous == nullptr) return ERR_DIRLOCK;
    // Between the look at the entry and the change another directory (or a
    // link to one) may have taken its place: nothing is touched there.
    struct stat here;
    // Device and inode together identify a directory. When `expected` comes from lstat, a symbolic
    // link fails this test, because "." is the link's target and has another identity.
    if (stat(".", &here) != 0 || here.st_dev != expected->st_dev || here.st_ino != expected->st_ino) {
        LeaveDirectory(walk, *previous);
        *previous = nullptr;
        return ERR_DIRLOCK;
    }
    walk->depth++;
    return 0;
}

// Takes over `previous` and frees it, along with the path that the change back returns. A null
// `previous` means nothing was entered, so the depth stays as it is.
void LeaveDirectory(vlWalk *walk, char *previous) {
    if (previous == nullptr) return;
    char *again = ChangeCurrentDir(previous);
    FreeMemory(again);
    FreeMemory(previous);
    if (walk->depth > 0) walk->depth--;
}

bool OpenWalkScan(vlWalkScan *scan) {
    scan->directory = opendir(".");
    return scan->directory != nullptr;
}

bool NextWalkEntry(vlWalkScan *scan, const char **name, struct stat *status) {
    for (;;) {
        struct dirent *entry = readdir(scan->directory);
        if (entry == nullptr) return false;
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
        // The name is looked up in the current directory, so a walk that entered a subdirectory
        // must leave it before asking for the next entry.
        if (lstat(entry->d_name, status) != 0) continue;
        *name = entry->d_name;
        return true;
    }
}

void CloseWalkScan(vlWalkScan *scan) {
    if (scan->directory != nullptr) closedir(scan->directory);
    // Clearing the pointer makes a second close harmless, as is a close after a failed open.
    scan->directory = nullptr;
}
