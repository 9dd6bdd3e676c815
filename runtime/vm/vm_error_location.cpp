// Where an error happened, from the machine's call stack, and the handling
// of a code that a command returned.
#include "runtime/vm/vm_error_location.h"

#include <cstring>

#include "base/run_globals.h"
#include "runtime/vm/vm_debug.h"
#include "runtime/vm/vm_error.h"

namespace {

// Null until SetCommandNameLookup runs; ApplyErrorLevel tests it before calling, so a native
// command then reads "?".
vlCommandNameLookup sCommandNameLookup = nullptr;

// Copies at most size - 1 characters and terminates.
void CopyBounded(char *buffer, size_t size, const char *text) {
    // With size 0, size - 1 would wrap round to the largest size_t and the bound below would no
    // longer limit the copy.
    if (size == 0) return;
    size_t n = text ? std::strlen(text) : 0;
    if (n > size - 1) n = size - 1;
    if (n) std::memcpy(buffer, text, n);
    buffer[n] = 0;
}

// Steps 1 and 2 of the location rules for one level of the call stack.
void ApplyErrorLevel(const vlErrorLevel &level, bool *sourceTaken) {
    // A null source becomes "", which passes the test below: an empty name is then stored and
    // outer levels no longer get a turn.
    const char *source = level.source ? level.source : "";
    if (!*sourceTaken && source[0] != '=' && source[0] != '?') {
        CopyBounded(gCurrentSourceName, 1024, source);
        *sourceTaken = true;
    }
    // "----" marks the name as still open. The first level that yields a name replaces it, so the
    // innermost one wins and outer levels leave it alone.
    if (std::strcmp(gCurrentCommandName, "----") != 0) return;
    const char *kind = level.nameWhat ? level.nameWhat : "";
    const char *what = level.what ? level.what : "";
    const char *name = nullptr;
    if (kind[0] == 'f' || kind[0] == 'g' || kind[0] == 'l' || kind[0] == 'm') {
        if (std::strcmp(what, "Vallorium") == 0) {
            name = level.name ? level.name : "anonymous";
        } else if (std::strcmp(what, "C") == 0) {
            const char *registered = level.name && sCommandNameLookup ? sCommandNameLookup(level.name) : nullptr;
            name = registered ? registered : "?";
        }
    } else if (kind[0] == 0 && std::strcmp(what, "Vallorium") == 0) {
        name = "<<unnamed>>";
    }
    if (name) CopyBounded(gCurrentCommandName, sizeof(gCurrentCommandName), name);
}

}  // namespace

void SetCommandNameLookup(vlCommandNameLookup lookup) { sCommandNameLookup = lookup; }

void RecordErrorLocation(const vlErrorLevel *levels, int32_t count) {
    bool sourceTaken = false;
    for (int32_t i = 0; i < count; i++) ApplyErrorLevel(levels[i], &sourceTaken);
    if (gCurrentLine == -1 && count > 1) gCurrentLine = levels[1].currentLine;
}

void CaptureErrorLocation(vlVmState *state) {
    if (!state) return;
    bool sourceTaken = false;
    vlVmActivation activation;
    for (int32_t level = 0; VmGetStack(state, level, &activation); level++) {
        // Cleared on each pass, so that a field VmGetInfo leaves unset reads as null and not as
        // the previous level's pointer.
        activation.source = activation.nameWhat = activation.name = activation.what = nullptr;
        VmGetInfo(state, "Sn", &activation);
        vlErrorLevel info = {activation.source, activation.nameWhat, activation.name, activation.what, -1};
        ApplyErrorLevel(info, &sourceTaken);
        if (sourceTaken && std::strcmp(gCurrentCommandName, "----") != 0) break;
    }
    // RaiseError sets -1 when a native is running; the line then comes from level 1, its caller.
    if (gCurrentLine == -1 && VmGetStack(state, 1, &activation)) {
        activation.currentLine = -1;
        VmGetInfo(state, "l", &activation);
        gCurrentLine = activation.currentLine;
    }
}

int32_t RaiseCommandError(vlVmState *state, vlErrorCode code) {
    gLastErrorCode = code;
    if (gCallbackDepth != 0) {
        if (!gExitOnErrorFlag) return 0;
        CaptureErrorLocation(state);
    } else {
        if (!gExitOnErrorFlag) {
            // Both markers are put back because the location is only filled in while they stand;
            // otherwise the next error would keep this one's name and line.
            CopyBounded(gCurrentCommandName, sizeof(gCurrentCommandName), "----");
            gCurrentLine = -1;
            return 0;
        }
        CaptureErrorLocation(state);
        // Set only outside callbacks; VmExecute tests this flag before each instruction it
        // dispatches and returns null once it is set.
        gStopFlag = 1;
    }
    // Unwind to the innermost protected call: the code that called the
    // callback, or the protected call of the main code.
    VmThrow(state, code);
}
