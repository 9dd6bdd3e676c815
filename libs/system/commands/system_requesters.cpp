// The system library's requesters (message box, file, path, string, list,
// font and colour) and DebugPrompt. The platform shows GTK dialogues or,
// without GTK, asks on the console.
#include "libs/system/commands/system_requesters.h"
#include "libs/system/font_style_words.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/error_codes.h"
#include "base/path_strings.h"
#include "libs/event/event_display.h"
#include "platform/linux/log.h"
#include "platform/linux/memory.h"
#include "platform/linux/requester.h"
#include "runtime/core/arg_accessors.h"
#include "runtime/vm/vm_aux.h"

// The full path of the first file chosen in the last successful FileRequest. It starts empty,
// which CmdFileRequest reads as "nothing remembered yet".
char gLastFileRequestPath[VL_REQUEST_PATH_SIZE];
// PathRequest passes this on as it is when the script names no directory, so the first such call
// passes an empty string.
char gLastPathRequestPath[VL_REQUEST_PATH_SIZE];

namespace {

// The most bytes one fgets call takes, line feed included; the buffer has one more for the closing
// zero.
constexpr size_t kDebugPromptMax = 16384;
// Limits both the default text and the maximum a script may ask for; the two local buffers add one
// byte for the closing zero.
constexpr size_t kStringRequestMax = 1024;

// Keeps a chosen path as the next default; a longer one is cut.
void Remember(char *buffer, const char *path) {
    // A null path empties the buffer. The path must not lie inside the buffer itself, because
    // snprintf does not allow overlapping source and target.
    std::snprintf(buffer, VL_REQUEST_PATH_SIZE, "%s", path != nullptr ? path : "");
}

// The directory joined with a name, in full, as a new string on the stack.
void PushJoined(vlVmState *state, const char *directory, const char *name) {
    const size_t dirLength = std::strlen(directory);
    const size_t nameLength = std::strlen(name);
    vlVmBuffer buffer;
    VmBufferInit(state, &buffer);
    VmBufferAddString(&buffer, directory);
    // A separator is added only where one is needed: "/a" and "b" give "/a/b", "/a/" and "b" give
    // the same, and an empty directory leaves "b" alone instead of turning it into "/b".
    if (dirLength > 0 && directory[dirLength - 1] != '/' && directory[dirLength - 1] != '\\')
        VmBufferAddString(&buffer, "/");
    VmBufferAddBytes(&buffer, name, nameLength);
    VmBufferPushResult(&buffer);
}

// Around a requester: the current display knows one is open, and its input
// state is reset afterwards.
void RequesterOpens() { EventSetRequesterOpen(EventCurrentDisplay(), 1); }
// The commands call this straight after the requester returns and before they look at its error,
// so that no early return leaves the display marked as having a requester open.
void RequesterCloses() {
    vlDisplay *display = EventCurrentDisplay();
    EventSetRequesterOpen(display, 0);
    EventResetDisplayInput(display);
}

}  // namespace

// Cuts all line feeds and carriage returns from the end, so "hi\r\n" goes from length 4 to 2. The
// closing zero is written at the new length, so the buffer must have room for *length + 1 bytes.
// With length 0 nothing is read and the line becomes the empty string.
const char *StripDebugLine(char *line, size_t *length) {
    size_t n = *length;
    while (n > 0 && (line[n - 1] == '\n' || line[n - 1] == '\r')) n--;
    line[n] = '\0';
    *length = n;
    return line;
}

int32_t CmdSystemRequest(vlVmState *state) {
    CheckArgCount(state, 3, 4);
    const char *title = GetArgString(state, 1, nullptr);
    const char *text = GetArgString(state, 2, nullptr);
    const char *buttons = GetArgString(state, 3, nullptr);
    const int32_t icon = GetArgIntegerOpt(state, 4, MSGBOX_ICON_NONE);
    int32_t choice = 0;
    RequesterOpens();
    const int32_t e = RequestSystemChoice(title, text, buttons, icon, &choice);
    RequesterCloses();
    // An abort by the user is an answer, not a failure: the script then gets the choice, which is
    // 0 unless the requester set it.
    if (e != 0 && e != ERR_USERABORT) return e;
    VmPushNumber(state, choice);
    return 1;
}

int32_t CmdFileRequest(vlVmState *state) {
    CheckArgCount(state, 2, 5);
    const char *title = GetArgString(state, 1, nullptr);
    const char *pattern = GetArgString(state, 2, nullptr);
    const int32_t mode = GetArgIntegerOpt(state, 3, FILEREQ_OPEN);
    const char *directory = GetArgStringOpt(state, 4, "", nullptr);
    const char *file = GetArgStringOpt(state, 5, "", nullptr);
    if (mode > FILEREQ_SAVE) return ERR_WRONGUSAGE;
    // Without a directory and a file the requester opens where the last one
    // ended.
    char lastDirectory[VL_REQUEST_PATH_SIZE];
    // The remembered path is used only when both arguments are empty. The directory is cut out of
    // a local copy so that the global stays whole, and `file` points into the global, which is not
    // rewritten until the requester has returned.
    if (directory[0] == '\0' && file[0] == '\0' && gLastFileRequestPath[0] != '\0') {
        std::memcpy(lastDirectory, gLastFileRequestPath, sizeof lastDirectory);
        file = GetFilePart(gLastFileRequestPath);
        *FindPathEnd(lastDirectory) = '\0';
        directory = lastDirectory;
    }
    // Zeroed, so that the pointers freed on the error path are null when the requester has not set
    // them.
    vlFileRequestResult result{};
    RequesterOpens();
    const vlErrorCode e = RequestFile(title, pattern, mode, directory, file, &result);
    RequesterCloses();
    if (e != 0) {
        FreeMemory(result.directory);
        FreeMemory(result.files);
        return e;
    }
    // A confirmed requester without any file is treated like a cancelled one.
    const bool chosen = result.ok && result.count > 0 && result.files != nullptr;
    const char *dir = result.directory != nullptr ? result.directory : "";
    if (mode == FILEREQ_MULTI) {
        VmNewTable(state);
        int32_t i = 0;
        // The names lie one after another, each ended by a zero byte: "a\0b\0" with count 2 fills
        // indexes 0 and 1. `chosen` stands in the condition because the pointer may be null
        // otherwise.
        for (const char *name = result.files; chosen && i < result.count; name += std::strlen(name) + 1) {
            PushJoined(state, dir, name);
            VmRawSetIndex(state, -2, i++);
        }
        // An empty string closes the list, at index 2 after two files and at index 0 after a
        // cancel.
        VmPushString(state, "");
        VmRawSetIndex(state, -2, i);
    } else if (chosen) {
        PushJoined(state, dir, result.files);
    } else {
        VmPushString(state, "");
    }
    // With several files only the first is remembered. The joined string is pushed just to be
    // copied and then popped, so the result is on top again.
    if (chosen) {
        PushJoined(state, dir, result.files);
        Remember(gLastFileRequestPath, VmToString(state, -1));
        VmSetTop(state, -2);
    }
    // Freed only here because `dir` and the names point into these blocks.
    FreeMemory(result.directory);
    FreeMemory(result.files);
    return 1;
}

int32_t CmdPathRequest(vlVmState *state) {
    CheckArgCount(state, 1, 3);
    const char *title = GetArgString(state, 1, nullptr);
    const int32_t mode = GetArgIntegerOpt(state, 2, FILEREQ_OPEN);
    const char *directory = GetArgStringOpt(state, 3, "", nullptr);
    if (mode != FILEREQ_OPEN && mode != FILEREQ_SAVE) return ERR_WRONGUSAGE;
    if (directory[0] == '\0') directory = gLastPathRequestPath;
    char *path = nullptr;
    RequesterOpens();
    const vlErrorCode e = RequestPath(title, mode, directory, &path);
    RequesterCloses();
    if (e != 0) {
        FreeMemory(path);
        return e;
    }
    // A cancel without an error gives the script an empty string and leaves the remembered path
    // unchanged.
    VmPushString(state, path != nullptr ? path : "");
    if (path != nullptr) Remember(gLastPathRequestPath, path);
    FreeMemory(path);
    return 1;
}

int32_t CmdStringRequest(vlVmState *state) {
    const int32_t count = VmGetTop(CheckArgCount(state, 2, 6));
    const char *title = GetArgString(state, 1, nullptr);
    const char *text = GetArgString(state, 2, nullptr);
    size_t defaultLength = 0;
    const char *defaultText = GetArgStringOpt(state, 3, "", &defaultLength);
    const int32_t type = GetArgIntegerOpt(state, 4, 0);
    const int32_t maximum = GetArgIntegerOpt(state, 5, 0);
    const int32_t flags = GetArgIntegerOpt(state, 6, 0);
    if (type != 0 && type != 3) return ERR_WRONGUSAGE;
    if (maximum < 0 || maximum > static_cast<int32_t>(kStringRequestMax)) return ERR_WRONGUSAGE;
    char initial[kStringRequestMax + 1];
    // The default is cut twice: 2000 bytes become 1024, and with a maximum of 10 they become 10. A
    // maximum of 0 cuts nothing further.
    size_t length = defaultLength > kStringRequestMax ? kStringRequestMax : defaultLength;
    if (count >= 3 && maximum != 0 && static_cast<size_t>(maximum) < length) length = static_cast<size_t>(maximum);
    std::memcpy(initial, defaultText, length);
    initial[length] = '\0';
    // For type 3 the default must be a number from start to end: "12.5" passes, while "12x" is
    // refused because strtod stops at the x. The text is tested after the cut; an empty one is
    // allowed.
    if (type == 3 && initial[0] != '\0') {
        char *end = nullptr;
        std::strtod(initial, &end);
        if (end == initial || *end != '\0') return ERR_WRONGUSAGE;
    }
    char buffer[kStringRequestMax + 1] = "";
    RequesterOpens();
    const vlErrorCode e = RequestString(title, text, initial, buffer, type, maximum, flags);
    RequesterCloses();
    // An abort still gives two results, the buffer's text and 0; the second value tells the script
    // whether the text was confirmed.
    if (e != 0 && e != ERR_USERABORT) return e;
    VmPushString(state, buffer);
    VmPushNumber(state, e == 0 ? 1 : 0);
    return 2;
}

int32_t CmdListRequest(vlVmState *state) {
    CheckArgCount(state, 3, 4);
    const char *title = GetArgString(state, 1, nullptr);
    const char *text = GetArgString(state, 2, nullptr);
    CheckArgTable(state, 3);
    int32_t initial = GetArgIntegerOpt(state, 4, -1);
    // The entries from index 0 up to the first Nil, each ended by a zero
    // byte (an empty entry stands as a blank), in one list.
    int32_t entries = 0;
    size_t total = 0;
    // This first pass checks the entries and adds up their size, so the copy can be made in one
    // block. "Red", "" and "Blue" need 4 + 2 + 5 = 11 bytes, and one more zero ends the list.
    for (;; entries++) {
        VmRawGetIndex(state, 3, entries);
        const bool end = VmType(state, -1) == VM_TNIL;
        size_t length = 0;
        if (!end) CheckFieldString(state, -1, &length, "");
        VmSetTop(state, -2);
        if (end) break;
        total += (length > 0 ? length : 1) + 1;
    }
    if (entries == 0) return ERR_WRONGUSAGE;
    // AllocMemory takes a 32-bit size, so a larger total must be refused before the cast.
    if (total + 1 > static_cast<size_t>(INT32_MAX)) return ERR_MEM;
    char *copy = static_cast<char *>(AllocMemory(static_cast<int32_t>(total + 1), 0));
    if (copy == nullptr) return ERR_MEM;
    char *p = copy;
    for (int32_t i = 0; i < entries; i++) {
        VmRawGetIndex(state, 3, i);
        size_t length = 0;
        const char *entry = VmToString(state, -1);
        length = VmStringLength(state, -1);
        // The blank moves the pointer itself, as adding a length of 0 below does not; this matches
        // the 2 bytes counted for an empty entry.
        if (length == 0) *p++ = ' ';
        else std::memcpy(p, entry, length);
        p += length;
        *p++ = '\0';
        VmSetTop(state, -2);
    }
    *p = '\0';
    // A start index outside the list is treated as if the argument had been left out.
    if (initial < -1 || initial >= entries) initial = -1;
    int32_t index = -1;
    RequesterOpens();
    const int32_t e = RequestListChoice(title, text, copy, initial, &index);
    RequesterCloses();
    FreeMemory(copy);
    // Unlike in StringRequest, an abort comes back as an error code here; the list has been freed
    // by then on either path.
    if (e != 0) return e;
    VmPushNumber(state, index);
    return 1;
}

int32_t CmdFontRequest(vlVmState *state) {
    CheckArgCount(state, 1, 3);
    const char *title = GetArgString(state, 1, nullptr);
    const char *name = GetArgStringOpt(state, 2, "", nullptr);
    const int32_t size = GetArgIntegerOpt(state, 3, 0);
    vlFontRequestResult result{};
    // Set beforehand to the weight that adds no word to the name, so a requester that reports no
    // weight gives the plain family.
    result.weight = 80;
    RequesterOpens();
    const int32_t e = RequestFont(title, name, size, &result);
    RequesterCloses();
    if (e != 0) return e;
    // The name: the family, then the names of its weight and slant.
    vlVmBuffer full;
    VmBufferInit(state, &full);
    VmBufferAddString(&full, result.name);
    // The words follow in the order of the table, not in the order of the tests. A weight of 80
    // and a slant of 0 add nothing.
    for (const vlFontStyleWord &n : gFontStyleWords) {
        const bool weight = n.kind == 0 && result.weight != 80 && n.value == result.weight;
        const bool slant = n.kind == 1 && result.slant != 0 && n.value == result.slant;
        if (!weight && !slant) continue;
        VmBufferAddString(&full, " ");
        VmBufferAddString(&full, n.word);
    }
    VmBufferPushResult(&full);
    VmNewTableSized(state, 0, 10);
    VmPushString(state, "name");
    // The full name lies below the new table and the key, hence -3; once the copy is pushed, -3 is
    // the table.
    VmPushCopy(state, -3);
    VmRawSet(state, -3);
    SetFieldString(state, "family", result.name);
    SetFieldNumber(state, "size", result.size);
    SetFieldNumber(state, "weight", result.weight);
    SetFieldNumber(state, "slant", result.slant);
    SetFieldNumber(state, "underline", 0);
    SetFieldNumber(state, "strikeout", 0);
    SetFieldNumber(state, "bold", result.bold);
    SetFieldNumber(state, "italic", result.italic);
    SetFieldNumber(state, "color", 0);
    return 1;
}

int32_t CmdColorRequest(vlVmState *state) {
    CheckArgCount(state, 1, 2);
    const char *title = GetArgString(state, 1, nullptr);
    const int32_t initial = GetArgIntegerOpt(state, 2, -1);
    int32_t color = initial;
    RequesterOpens();
    const int32_t e = RequestColor(title, initial, &color);
    RequesterCloses();
    if (e != 0) return e;
    VmPushNumber(state, color);
    return 1;
}

int32_t CmdDebugPrompt(vlVmState *state) {
    CheckArgCount(state, 1, 1);
    const char *prompt = GetArgString(state, 1, nullptr);
    if (prompt[0] != '\0') LogPrintf("%s", prompt);
    // Output still held in the stdout buffer must appear before the read blocks.
    std::fflush(stdout);
    char *line = static_cast<char *>(AllocMemory(static_cast<int32_t>(kDebugPromptMax + 1), 0));
    if (line == nullptr) return ERR_MEM;
    size_t length = 0;
    if (std::fgets(line, static_cast<int>(kDebugPromptMax + 1), stdin) != nullptr) {
        length = std::strlen(line);
        // The rest of a line longer than the buffer is not the next answer.
        if (length > 0 && line[length - 1] != '\n') {
            // An int, because EOF has to differ from every byte value.
            int c;
            while ((c = std::fgetc(stdin)) != EOF && c != '\n') {
            }
        }
    } else {
        // The end-of-file mark would otherwise stay on stdin and could make later prompts fail at
        // once. The length is still 0, so the script gets an empty string.
        std::clearerr(stdin);
    }
    StripDebugLine(line, &length);
    VmPushBytes(state, line, length);
    FreeMemory(line);
    return 1;
}
