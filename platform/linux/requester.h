// System requesters: message boxes, file, path, string, list, font and
// colour requesters.
//
// With GTK bound (gGtkAvailable) a request is filled into the one request
// record and handed to the requester thread, while the main thread waits
// and keeps the windows alive. Without GTK every requester is a dialogue on
// standard input and output. In every console dialogue the end of standard
// input counts as Cancel, so no prompt waits for an answer that cannot come.
// Main thread only (the request record is shared with the requester thread
// through its atomic `type`).
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>

#include "base/error_codes.h"

// Request types (vlRequesterRequest::type).
enum : int32_t {
    REQUEST_IDLE = 0,
    REQUEST_MESSAGEBOX = 1,
    REQUEST_FILE = 2,
    REQUEST_PATH = 3,
    REQUEST_STRING = 4,
    REQUEST_LIST = 5,
    REQUEST_FONT = 6,
    REQUEST_COLOR = 7
};

// Message box kinds and icons.
enum : int32_t {
    MSGBOX_KIND_OK = 3,       // one OK button
    MSGBOX_KIND_BUTTONS = 4,  // the labels of `buttons`
    MSGBOX_ICON_NONE = 0,
    MSGBOX_ICON_INFO = 1,
    MSGBOX_ICON_ERROR = 2,
    MSGBOX_ICON_WARNING = 3,
    MSGBOX_ICON_QUESTION = 4
};

// File requester modes.
enum : int32_t {
    FILEREQ_OPEN = 0,
    FILEREQ_MULTI = 1,
    FILEREQ_SAVE = 2
};

struct vlFontRequestResult {
    char name[256];
    int32_t size;
    int32_t weight;   // 0 thin ... 80 regular, 200 bold ... 215 extra-black
    int32_t slant;    // 0 roman, 100 italic, 110 oblique
    int32_t reserved1, reserved2;
    int32_t bold;     // 1 for weights 180, 200 and 205
    int32_t italic;   // 1 for slants 100 and 110
    int32_t reserved3;
};

struct vlFileRequestResult {
    char *directory;  // allocated (AllocMemory)
    char *files;      // allocated: each name 0-terminated, one after the other
    int32_t count;
    int32_t ok;       // 1 when chosen
};

// The one request shared by the main thread and the requester thread. The
// main thread writes every field and then `type` (which hands the request
// over); the requester thread writes its outputs and `result` and then
// clears `type`. The atomic `type` orders those writes for both sides.
struct vlRequesterRequest {
    std::atomic<int32_t> type;
    int32_t result;  // 1 ok, 0 cancelled, -1 failure; message box: the button
    const char *title;
    const char *text;
    const char *buttons;
    int32_t kind;
    int32_t icon;
    const char *initialDir;
    const char *initialFile;
    const char *pattern;
    int32_t saveMode;
    int32_t multiSelect;
    char *outDir;
    char *outFiles;
    int32_t outCount;
    const char *defaultText;
    char *buffer;
    int32_t maxLength;
    int32_t hidden;
    int32_t colorIn;
    int32_t colorOut;
    const char *entries;
    int32_t initialIndex;
    int32_t chosenIndex;
    const char *fontName;
    int32_t fontSize;
    vlFontRequestResult *fontResult;
};

extern vlRequesterRequest gRequest;
// The window the requester thread's dialogs are transient for (0: none).
extern unsigned long gRequesterParent;

// What the requesters ask of the libraries above the platform, which fill
// the record at start-up. A member left NULL does the least that is true
// without its owner: no display is active (the dialogs stay above no
// window and no grab is released), and the built-in English texts are
// used.
struct vlRequesterHooks {
    // The window of the first display whose active flag is set, 0 when
    // none; *grabbed is set when that window holds the full-screen grab.
    unsigned long (*FindRequesterParent)(int32_t *grabbed);
    // Releases, and later takes again exactly as when the window opened,
    // the pointer and keyboard grabs of that window.
    void (*ReleaseRequesterGrabs)(unsigned long window);
    void (*RestoreRequesterGrabs)(unsigned long window);
    // The catalog's text of an id (517 "All", 518 "Filter"), NULL when it
    // has none.
    const char *(*CatalogText)(int32_t id);
};
extern vlRequesterHooks gRequesterHooks;
// 1 once GTK 2, GLib and GObject are bound and the requester thread runs;
// the binding of optional libraries sets it. 0: console dialogues.
extern int32_t gGtkAvailable;
// The process's argument count and vector, kept by the process entry for
// the GTK start-up (gtk_init_check); NULL outside the process entry.
extern int *gGtkArgc;
extern char ***gGtkArgv;

// Hands the filled request to the requester thread and waits until it is
// done, keeping the windows alive meanwhile (20 ms polls).
void WaitForRequester(int32_t type);

// A pattern that is empty, begins with "*" or is "#?" means all files: NULL.
const char *EffectivePattern(const char *pattern);

// The operations. Console forms read standard input and write standard
// output.
int32_t ShowMessageBox(const char *title, const char *text, const char *buttons, int32_t icon);
int32_t RequestSystemChoice(const char *title, const char *text, const char *buttons, int32_t icon,
                            int32_t *out);
int32_t RunFileRequester(const char *title, const char *pattern, int32_t mode, const char *initialDir,
                         const char *initialFile, vlFileRequestResult *result);
vlErrorCode RequestFile(const char *title, const char *pattern, int32_t mode, const char *initialDir,
                        const char *initialFile, vlFileRequestResult *result);
int32_t RunPathRequester(const char *title, int32_t mode, const char *initialDir, char **outPath);
vlErrorCode RequestPath(const char *title, int32_t mode, const char *initialDir, char **outPath);
// `buffer` holds at least maxLength + 1 bytes (1025 when maxLength is 0);
// at most 1024 bytes and a NUL are stored.
int32_t RunStringRequester(const char *title, const char *text, const char *defaultText, char *buffer,
                           int32_t kind, int32_t maxLength, int32_t hidden);
vlErrorCode RequestString(const char *title, const char *text, const char *defaultText, char *buffer,
                          int32_t kind, int32_t maxLength, int32_t hidden);
int32_t RequestListChoice(const char *title, const char *text, const char *entries, int32_t initialIndex,
                          int32_t *outIndex);
int32_t RequestFont(const char *title, const char *initialFamily, int32_t initialSize,
                    vlFontRequestResult *result);
int32_t RequestColor(const char *title, int32_t initialColor, int32_t *outColor);

// The console dialogues over any pair of streams (the operations above pass
// stdin and stdout). Results as the operations'.
int32_t ConsoleMessageBox(FILE *in, FILE *out, const char *text, const char *buttons);
int32_t ConsoleFileRequester(FILE *in, FILE *out, const char *title, int32_t mode,
                             vlFileRequestResult *result);
int32_t ConsolePathRequester(FILE *in, FILE *out, const char *title, int32_t mode, char **outPath);
int32_t ConsoleStringRequester(FILE *in, FILE *out, const char *text, char *buffer, int32_t kind,
                               int32_t maxLength);
int32_t ConsoleListChoice(FILE *in, FILE *out, const char *text, const char *entries);
void ConsoleFontRequester(FILE *in, FILE *out, vlFontRequestResult *result);
int32_t ConsoleColorRequester(FILE *in, FILE *out);

// Asks for a path until an acceptable one is given: 1 with the path in
// `buffer` (1024 bytes), 0 for an empty answer or the end of input.
int32_t AskConsolePath(FILE *in, FILE *out, const char *title, int32_t mode, char *buffer,
                       int32_t wantDirectory);
