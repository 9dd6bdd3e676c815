// The requester operations: with GTK bound each one fills the request
// record and hands it to the requester thread; otherwise each runs its
// console dialogue on standard input and output.
#include "platform/linux/requester.h"

#include <cstring>
#include <ctime>

#include "base/run_globals.h"
#include "platform/linux/event_hooks.h"
#include "platform/linux/memory.h"
#include "platform/linux/optional_libs.h"
#include "platform/linux/x11_platform.h"

vlRequesterRequest gRequest;
unsigned long gRequesterParent = 0;
vlRequesterHooks gRequesterHooks;
int32_t gGtkAvailable = 0;
int *gGtkArgc = nullptr;
char ***gGtkArgv = nullptr;

namespace {

void Sleep20ms() {
    timespec t{0, 20 * 1000 * 1000};
    // An interrupted nanosleep writes the remaining time back into `t`, so the loop sleeps just
    // the rest.
    while (nanosleep(&t, &t) != 0) {
    }
}

// Clears the record's fields before a new request is filled in.
void ClearRequest() {
    // `type` is left out on purpose of the hand-over: only the store in WaitForRequester may pass
    // the record to the other thread.
    gRequest.result = 0;
    gRequest.title = gRequest.text = gRequest.buttons = nullptr;
    gRequest.kind = gRequest.icon = 0;
    gRequest.initialDir = gRequest.initialFile = gRequest.pattern = nullptr;
    gRequest.saveMode = gRequest.multiSelect = 0;
    // Dropped without being freed: the file and path requesters have by then passed these blocks
    // to their callers or released them.
    gRequest.outDir = gRequest.outFiles = nullptr;
    gRequest.outCount = 0;
    gRequest.defaultText = nullptr;
    gRequest.buffer = nullptr;
    gRequest.maxLength = gRequest.hidden = 0;
    // 0 is a valid colour and, further down, a valid list index, so -1 stands for none.
    gRequest.colorIn = gRequest.colorOut = -1;
    gRequest.entries = nullptr;
    gRequest.initialIndex = gRequest.chosenIndex = -1;
    gRequest.fontName = nullptr;
    gRequest.fontSize = 0;
    gRequest.fontResult = nullptr;
}

}  // namespace

void WaitForRequester(int32_t type) {
    // The dialogs are made transient for the active display's window; a
    // full-screen grab would keep them from input.
    int32_t grabbed = 0;
    // Without the hook `grabbed` stays 0, so neither the release nor the restore below runs.
    gRequesterParent = gRequesterHooks.FindRequesterParent ? gRequesterHooks.FindRequesterParent(&grabbed) : 0;
    if (grabbed && gRequesterParent && gRequesterHooks.ReleaseRequesterGrabs)
        gRequesterHooks.ReleaseRequesterGrabs(gRequesterParent);
    // Every field is written: this store hands the request over.
    gRequest.type.store(type, std::memory_order_release);
    // The acquire load pairs with the requester thread's clearing of `type`: once the loop ends,
    // the result and outputs it wrote before are visible here.
    while (gRequest.type.load(std::memory_order_acquire) == type) {
        if (gRunningState) {
            // Keep the script's windows alive: their events are queued.
            int32_t error = 0;
            ServiceEventsHook(gRunningState, nullptr, &error);
        } else {
            // No script reads them (the start-up question): dropped.
            DropXEvents();
        }
        // Limits the polling rate; an answer is noticed up to about 20 ms late, plus the time
        // taken to service events.
        Sleep20ms();
    }
    // Tests the same condition as the release, so grabs are taken again only for a window that
    // held them.
    if (grabbed && gRequesterParent && gRequesterHooks.RestoreRequesterGrabs)
        gRequesterHooks.RestoreRequesterGrabs(gRequesterParent);
}

const char *EffectivePattern(const char *pattern) {
    // "*.txt" counts as all files because of its first character, whereas "#?.txt" is kept, since
    // "#?" must match the whole pattern.
    if (!pattern || !pattern[0] || pattern[0] == '*' || strcmp(pattern, "#?") == 0) return nullptr;
    return pattern;
}

int32_t ShowMessageBox(const char *title, const char *text, const char *buttons, int32_t icon) {
    if (!gGtkAvailable) return ConsoleMessageBox(stdin, stdout, text, buttons);
    ClearRequest();
    // The record borrows the caller's strings without copying them. That holds because this
    // function does not return before the requester thread is done with the request.
    gRequest.title = title;
    gRequest.text = text;
    gRequest.buttons = buttons;
    gRequest.kind = buttons ? MSGBOX_KIND_BUTTONS : MSGBOX_KIND_OK;
    gRequest.icon = icon;
    WaitForRequester(REQUEST_MESSAGEBOX);
    // A failure (-1) becomes 0, so callers cannot tell it from a cancelled box. The console form
    // likewise gives 0 for the last button and for the end of input.
    return gRequest.result > 0 ? gRequest.result : 0;
}

int32_t RequestSystemChoice(const char *title, const char *text, const char *buttons, int32_t icon,
                            int32_t *out) {
    *out = ShowMessageBox(title, text, buttons, icon);
    // The return value is the error code, which is 0 here; the button goes through `out`.
    return 0;
}

int32_t RunFileRequester(const char *title, const char *pattern, int32_t mode, const char *initialDir,
                         const char *initialFile, vlFileRequestResult *result) {
    if (!gGtkAvailable) return ConsoleFileRequester(stdin, stdout, title, mode, result);
    ClearRequest();
    gRequest.title = title;
    gRequest.pattern = EffectivePattern(pattern);
    // FILEREQ_OPEN sets neither flag, which leaves a dialog for one existing file.
    gRequest.saveMode = mode == FILEREQ_SAVE;
    gRequest.multiSelect = mode == FILEREQ_MULTI;
    gRequest.initialDir = initialDir;
    gRequest.initialFile = initialFile;
    WaitForRequester(REQUEST_FILE);
    // Ownership of both blocks moves to the caller; the next ClearRequest merely forgets the
    // pointers.
    result->directory = gRequest.outDir;
    result->files = gRequest.outFiles;
    result->count = gRequest.outCount;
    result->ok = gRequest.result == 1;
    return gRequest.result;
}

vlErrorCode RequestFile(const char *title, const char *pattern, int32_t mode, const char *initialDir,
                        const char *initialFile, vlFileRequestResult *result) {
    // Cancelling is no error here: the code is 0 and the caller must look at result->ok.
    return RunFileRequester(title, pattern, mode, initialDir, initialFile, result) < 0 ? ERR_MEM : 0;
}

int32_t RunPathRequester(const char *title, int32_t mode, const char *initialDir, char **outPath) {
    if (!gGtkAvailable) return ConsolePathRequester(stdin, stdout, title, mode, outPath);
    ClearRequest();
    gRequest.title = title;
    gRequest.saveMode = mode == FILEREQ_SAVE;
    gRequest.initialDir = initialDir;
    WaitForRequester(REQUEST_PATH);
    *outPath = gRequest.result == 1 ? gRequest.outDir : nullptr;
    // A directory left behind by a request that was not accepted has no owner, so it is freed
    // here. After a cancelled request it can still be the nullptr set by ClearRequest.
    if (gRequest.result != 1) FreeMemory(gRequest.outDir);
    return gRequest.result;
}

vlErrorCode RequestPath(const char *title, int32_t mode, const char *initialDir, char **outPath) {
    // A cancelled request also returns 0; *outPath is then nullptr.
    return RunPathRequester(title, mode, initialDir, outPath) < 0 ? ERR_MEM : 0;
}

int32_t RunStringRequester(const char *title, const char *text, const char *defaultText, char *buffer,
                           int32_t kind, int32_t maxLength, int32_t hidden) {
    // The console form takes no title, default text or hidden flag, so a hidden entry has no
    // effect there.
    if (!gGtkAvailable) return ConsoleStringRequester(stdin, stdout, text, buffer, kind, maxLength);
    ClearRequest();
    gRequest.title = title;
    gRequest.text = text;
    gRequest.defaultText = defaultText;
    // The requester thread works on the caller's own buffer, so the buffer needs the full size
    // stated in the header.
    gRequest.buffer = buffer;
    gRequest.kind = kind;
    gRequest.maxLength = maxLength;
    gRequest.hidden = hidden;
    WaitForRequester(REQUEST_STRING);
    return gRequest.result;
}

vlErrorCode RequestString(const char *title, const char *text, const char *defaultText, char *buffer,
                          int32_t kind, int32_t maxLength, int32_t hidden) {
    int32_t r = RunStringRequester(title, text, defaultText, buffer, kind, maxLength, hidden);
    // Unlike the file and path requesters, cancelling is an error here: 1 becomes 0, 0 becomes
    // ERR_USERABORT and a negative result becomes ERR_MEM.
    if (r < 0) return ERR_MEM;
    if (r == 0) return ERR_USERABORT;
    return 0;
}

int32_t RequestListChoice(const char *title, const char *text, const char *entries, int32_t initialIndex,
                          int32_t *outIndex) {
    if (!gGtkAvailable) {
        *outIndex = ConsoleListChoice(stdin, stdout, text, entries);
        return 0;
    }
    ClearRequest();
    gRequest.title = title;
    gRequest.text = text;
    gRequest.entries = entries;
    // The index counts from 0, as does the answer; the console form turns its choices 1 to n into
    // 0 to n - 1 to match.
    gRequest.initialIndex = initialIndex;
    WaitForRequester(REQUEST_LIST);
    *outIndex = gRequest.result == 1 ? gRequest.chosenIndex : -1;
    return 0;
}

int32_t RequestFont(const char *title, const char *initialFamily, int32_t initialSize,
                    vlFontRequestResult *result) {
    // The font dialog's answer is read through Pango: without it the
    // console asks.
    if (!gGtkAvailable || !IsLibraryComplete(VL_LIB_PANGO)) {
        ConsoleFontRequester(stdin, stdout, result);
        return 0;
    }
    ClearRequest();
    // An empty name is how the caller learns that no font was chosen, as the return value is 0
    // either way.
    result->name[0] = '\0';
    gRequest.title = title;
    gRequest.fontName = initialFamily ? initialFamily : "";
    gRequest.fontSize = initialSize;
    gRequest.fontResult = result;
    WaitForRequester(REQUEST_FONT);
    // The requester thread has a pointer to `result` itself, so the name is emptied again in case
    // a request that was not accepted wrote to it.
    if (gRequest.result != 1) result->name[0] = '\0';
    return 0;
}

int32_t RequestColor(const char *title, int32_t initialColor, int32_t *outColor) {
    if (!gGtkAvailable) {
        *outColor = ConsoleColorRequester(stdin, stdout);
        return 0;
    }
    ClearRequest();
    gRequest.title = title;
    gRequest.colorIn = initialColor;
    WaitForRequester(REQUEST_COLOR);
    // Stored only for an accepted dialog; otherwise *outColor keeps the value the caller put
    // there.
    if (gRequest.result == 1) *outColor = gRequest.colorOut;
    return 0;
}
