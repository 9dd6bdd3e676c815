/*
 * Turns the program's arguments and a configuration file into run, display and start-up settings,
 * then brings the runtime up with them. ConfigureStartup drives it: it sets defaults, reads the
 * link marker, and calls ReadStartupOptions, which joins the arguments into one line, splits that
 * into option slots, lets the .ini file overwrite slots, and hands the result to ApplyOptions. The
 * slots own their strings and live only for that call, while gStartupOptions and the caller's
 * records keep what was derived from them. The order matters: the marker decides which path is the
 * script, and the script path decides which .ini file is read. Errors come back as codes, and the
 * first one ends the start-up.
 */
#include "runtime/core/cmdline.h"

#include <climits>
#include <cstdio>
#include <cstring>

#include "base/latin1.h"
#include "base/run_globals.h"
#include "platform/linux/catalog.h"
#include "platform/linux/environment.h"
#include "platform/linux/file_handle.h"
#include "platform/linux/log.h"
#include "platform/linux/memory.h"
#include "platform/linux/x_backend.h"
#include "runtime/core/cmdline_number.h"
#include "runtime/core/crc32.h"
#include "runtime/core/errors.h"
#include "runtime/core/linked_files.h"
#include "runtime/core/messages.h"
#include "runtime/core/runtime_tags.h"
#include "runtime/core/startup_hooks.h"
#include "runtime/vm/vm_api.h"
#include "runtime/vm/vm_aux.h"

namespace {

// Configuration files and link-file databases larger than this are refused.
constexpr int64_t kMaxTextFileSize = 16 << 20;

// The parameter is unsigned so that characters from 128 up give a non-negative table index.
bool IsNameStart(unsigned char c) {
    unsigned char u = gLatin1UpperMap[c];
    return u >= 'A' && u <= 'Z';
}

// The tokenizer tests even the first character after "-" with this, so "-5" on the command line is
// an option named "5", while a configuration key must pass IsNameStart first.
bool IsNameChar(unsigned char c) {
    return IsNameStart(c) || (c >= '0' && c <= '9') || c == '_';
}

// Makes a zero-terminated copy that the caller frees with FreeMemory. The length limit keeps
// length + 1 within the 32-bit size AllocMemory takes; a longer range gives NULL, which callers
// report as ERR_MEM.
char *CopyRange(const char *text, size_t length) {
    if (length >= size_t(INT32_MAX)) return nullptr;
    char *copy = static_cast<char *>(AllocMemory(int32_t(length + 1), 0));
    if (!copy) return nullptr;
    memcpy(copy, text, length);
    copy[length] = 0;
    return copy;
}

// Stores a copy as the slot's value, replacing an earlier one.
vlErrorCode SetSlotValue(vlOptionValues *values, int32_t slot, const char *text, size_t length) {
    // The copy is made before the old value is freed, so a failed allocation leaves the slot as it
    // was.
    char *copy = CopyRange(text, length);
    if (!copy) return ERR_MEM;
    FreeMemory(values->value[slot]);
    values->value[slot] = copy;
    return 0;
}

// Copies text into a fixed buffer; 0, or ERR_ARGS when it does not fit.
vlErrorCode CopyInto(char *buffer, size_t size, const char *text) {
    // A text of exactly size characters is refused because the terminator needs a byte too: a
    // buffer of 1024 takes at most 1023 characters. On failure the buffer is not touched.
    size_t n = strlen(text);
    if (n >= size) return ERR_ARGS;
    memcpy(buffer, text, n + 1);
    return 0;
}

// Reads a whole file through the platform's file layer. The caller frees
// *text. 0, ERR_READFILE (missing or unreadable) or ERR_MEM.
vlErrorCode ReadWholeFile(const char *name, char **text, size_t *length) {
    *text = nullptr;
    *length = 0;
    vlFileHandle *f = OpenFileHandle(name, FILEMODE_READ);
    if (!f) return ERR_READFILE;
    // SeekFile answers the previous position: the second seek gives the size.
    int64_t size = SeekFile(f, 0, SEEKMODE_END) < 0 ? -1 : SeekFile(f, 0, SEEKMODE_START);
    if (size < 0) {
        CloseFileHandle(f);
        return ERR_READFILE;
    }
    // The limit also keeps size + 1 and the casts below within 32 bits. A file that is too large
    // reports ERR_MEM, not ERR_READFILE, so ReadStartupOptions does not mistake it for a missing
    // .ini file and carry on.
    if (size > kMaxTextFileSize) {
        CloseFileHandle(f);
        return ERR_MEM;
    }
    char *buffer = static_cast<char *>(AllocMemory(int32_t(size + 1), 0));
    if (!buffer) {
        CloseFileHandle(f);
        return ERR_MEM;
    }
    // An empty file skips the read and still succeeds, giving an allocated empty text that the
    // caller must free.
    uint32_t got = size ? ReadFileData(f, buffer, uint32_t(size)) : 0;
    CloseFileHandle(f);
    if (got != uint32_t(size)) {
        FreeMemory(buffer);
        return ERR_READFILE;
    }
    buffer[size] = 0;
    *text = buffer;
    *length = size_t(size);
    return 0;
}

// A number option: ParseNumberLiteral, truncated toward zero; values of 2^31
// and above keep their 32-bit pattern (colours). *percent (when given)
// tells whether a "%" directly follows the number.
vlErrorCode OptionNumber(const char *text, int32_t *out, bool *percent = nullptr) {
    // ParseNumberLiteral reports in `end` where the number stopped, which is how the percent test
    // below finds its character: for "50%" the end is 2 and text[2] is "%".
    int32_t end = 0, error = 0;
    long double v = ParseNumberLiteral(text, &end, &error);
    if (error) return error;
    int64_t whole;
    // NaN and values beyond 64 bits are handled before the cast, because converting them to
    // int64_t is undefined. The limit 9.2e18 lies just under 2^63. The low 32 bits are then kept:
    // 4294967295 becomes -1, and -5.7 becomes -5.
    if (!(v == v)) whole = 0;
    else if (v >= 9.2e18L) whole = INT64_MAX;
    else if (v <= -9.2e18L) whole = INT64_MIN;
    else whole = int64_t(v);
    *out = int32_t(uint32_t(uint64_t(whole)));
    if (percent) *percent = text[end] == '%';
    return 0;
}

// Each name stands for one distinct bit, so ParseExecutableTypes can combine several with OR.
struct vlExeTypeName {
    const char *name;
    int32_t bit;
};

const vlExeTypeName kExeTypes[] = {
    {"CLASSIC", 0x1},    {"CLASSIC881", 0x2},  {"MORPHOS", 0x4},       {"AMIGAOS4", 0x8},
    {"WARPOS", 0x10},    {"AROS", 0x20},       {"APPLET", 0x40},       {"WIN32", 0x80},
    {"WIN32CONSOLE", 0x100}, {"LINUX", 0x200}, {"MACOS", 0x400},       {"MACOS86", 0x800},
    {"ANDROID", 0x1000}, {"IOS", 0x2000},      {"LINUXPPC", 0x4000},
};

// Tells the options that name an output file. They are honoured from the command line and skipped
// in a configuration file.
bool IsFileWritingOption(int32_t slot) {
    return slot == OPT_EXPORTCOMMANDS || slot == OPT_EXPORTCONSTANTS || slot == OPT_EXPORTPLUGINS;
}

}  // namespace

// Frees nothing, so it suits a fresh record; on one that still holds values the strings would be
// lost, and FreeOptionValues is the one to use.
void ClearOptionValues(vlOptionValues *values) { memset(values, 0, sizeof *values); }

// Nulls the pointers and clears the switches as well, so the record can be filled again or freed
// twice. The record itself stays the caller's.
void FreeOptionValues(vlOptionValues *values) {
    for (char *&v : values->value) {
        FreeMemory(v);
        v = nullptr;
    }
    memset(values->set, 0, sizeof values->set);
}

// Builds the line that TokenizeCommandLine takes apart again. Arguments beginning with "-" go in
// bare so they are seen as options; the others are quoted, with quotes and backslashes escaped, so
// blanks inside them survive. The arguments -quiet and my file become: -quiet "my file". The line
// is complete only when the result is 0.
vlErrorCode JoinArguments(int argc, char **argv, char *line, size_t size) {
    if (size == 0) return ERR_ARGS;
    size_t out = 0;
    auto put = [&](char c) {
        // Keeps the last byte free for the terminator written after the loop.
        if (out + 1 >= size) return false;
        line[out++] = c;
        return true;
    };
    line[0] = 0;
    for (int i = 1; i < argc; i++) {
        const char *arg = argv[i] ? argv[i] : "";
        if (i > 1 && !put(' ')) return ERR_ARGS;
        if (arg[0] == '-') {
            for (const char *p = arg; *p; p++)
                if (!put(*p)) return ERR_ARGS;
        } else {
            if (!put('"')) return ERR_ARGS;
            for (const char *p = arg; *p; p++) {
                if ((*p == '"' || *p == '\\') && !put('\\')) return ERR_ARGS;
                if (!put(*p)) return ERR_ARGS;
            }
            if (!put('"')) return ERR_ARGS;
        }
    }
    line[out] = 0;
    return 0;
}

// A small state machine over the joined line. A plain token goes to whichever is waiting: first a
// known option that takes a value, then the last unknown option, and otherwise it is the script
// name, of which only one is allowed. An unknown option therefore claims the token after it, even
// when no script name has been seen yet. Values already stored stay in the records when an error
// is returned, so the caller frees them either way.
vlErrorCode TokenizeCommandLine(const char *line, vlOptionValues *values, vlRunSettings *settings,
                                char *scriptName, int32_t *hasScriptName) {
    const unsigned char *p = reinterpret_cast<const unsigned char *>(line);
    int32_t pendingSlot = -1;                 // a value option waiting for its value
    vlUserArgument *pendingUser = nullptr;    // an unknown option that may take a value
    char *token = nullptr;
    vlErrorCode result = 0;
    for (;;) {
        while (*p == ' ' || *p == '\t') p++;
        if (!*p) {
            if (pendingSlot >= 0) result = ERR_ARGS;
            break;
        }
        if (*p == '-') {
            // A value option followed by "-" has no value. A value that itself begins with "-"
            // gets through only when it is quoted in the line.
            if (pendingSlot >= 0) { result = ERR_ARGS; break; }
            const unsigned char *start = ++p;
            while (*p && IsNameChar(*p)) p++;
            char *name = CopyRange(reinterpret_cast<const char *>(start), size_t(p - start));
            if (!name) { result = ERR_MEM; break; }
            bool atEnd = *p == 0;
            // This lets "-depth=24" work like "-depth 24": the "=" is dropped and the next round
            // reads 24 as the value.
            if (!atEnd) p++;  // the character that ends the name is consumed
            const vlOptionInfo *option = FindOption(name);
            // An unknown option that got no value keeps none once the next option begins.
            pendingUser = nullptr;
            if (option) {
                if (option->takesValue) pendingSlot = option->slot;
                else values->set[option->slot] = 1;
            } else {
                pendingUser = AppendUserArgument(settings, name, nullptr);
                if (!pendingUser) { FreeMemory(name); result = ERR_MEM; break; }
            }
            FreeMemory(name);
            if (atEnd) break;
            continue;
        }
        if (pendingSlot < 0 && !pendingUser && *hasScriptName) { result = ERR_ARGS; break; }
        // The token: quoted (with the escapes of JoinArguments) or up to a blank.
        size_t length = strlen(reinterpret_cast<const char *>(p));
        // The rest of the line is the upper bound for the token, and removing escapes only
        // shortens it, so the copy loops need no bounds check.
        token = static_cast<char *>(AllocMemory(int32_t(length + 1 < 2 ? 2 : length + 1), 0));
        if (!token) { result = ERR_MEM; break; }
        size_t n = 0;
        bool atEnd;
        if (*p == '"') {
            p++;
            while (*p && *p != '"') {
                // A backslash drops out and the character after it is taken literally, so an
                // escaped quote does not end the token. Outside quotes a backslash is an ordinary
                // character.
                if (*p == '\\' && p[1]) p++;
                token[n++] = char(*p++);
            }
            if (!*p) { result = ERR_ARGS; break; }
            p++;  // the closing quote
        } else {
            while (*p && *p != ' ' && *p != '\t') token[n++] = char(*p++);
        }
        token[n] = 0;
        atEnd = *p == 0;
        if (pendingSlot >= 0) {
            // A repeated option replaces its earlier value. The slot takes over the token itself,
            // and the pointer is cleared so that the frees below do not release it.
            FreeMemory(values->value[pendingSlot]);
            values->value[pendingSlot] = token;
            token = nullptr;
            pendingSlot = -1;
        } else if (pendingUser) {
            if (SetUserArgumentValue(pendingUser, token) != 0) { result = ERR_MEM; break; }
            pendingUser = nullptr;
        } else {
            // 1024 is the size of the buffer ReadStartupOptions allocates for the name.
            if (CopyInto(scriptName, 1024, token) != 0) { result = ERR_ARGS; break; }
            *hasScriptName = 1;
        }
        FreeMemory(token);
        token = nullptr;
        if (atEnd) break;
    }
    // Releases a token left over when an error broke out of the loop.
    FreeMemory(token);
    return result;
}

// Reads "key = value" entries, with lines beginning with "#" or "[" skipped. It runs after the
// command line has filled the same slots, so a value here replaces one given there, and a switch
// can also be turned off. Keys that are not options become user arguments. Parsing stops at the
// first error, and entries before it stay applied.
vlErrorCode ParseConfigurationText(const char *text, size_t length, vlOptionValues *values,
                                   vlRunSettings *settings) {
    const unsigned char *s = reinterpret_cast<const unsigned char *>(text);
    size_t i = 0;
    auto blanks = [&]() {
        while (i < length && (s[i] == ' ' || s[i] == '\t')) i++;
    };
    while (i < length) {
        unsigned char c = s[i];
        if (c == '\r' || c == '\n' || c == '\t' || c == ' ') { i++; continue; }
        if (c == '#' || c == '[') {
            while (i < length && s[i] != '\n') i++;
            continue;
        }
        if (!IsNameStart(c)) return ERR_INISYNTAX;
        size_t keyStart = i;
        while (i < length && IsNameChar(s[i])) i++;
        size_t keyLength = i - keyStart;
        // The key buffer holds 127 characters and the terminator.
        if (keyLength >= 128) return ERR_INISYNTAX;
        char key[128];
        memcpy(key, s + keyStart, keyLength);
        key[keyLength] = 0;
        blanks();
        // Only blanks and tabs may stand before the "=", so a key alone on its line is a syntax
        // error.
        if (i >= length || s[i] != '=') return ERR_INISYNTAX;
        i++;
        blanks();
        size_t valueStart, valueLength;
        if (i < length && s[i] == '"') {
            // Quoted values have no escapes: a backslash is kept as it is, and the next quote ends
            // the value. They must close on the same line.
            valueStart = ++i;
            while (i < length && s[i] != '"') {
                if (s[i] == '\r' || s[i] == '\n') return ERR_INISYNTAX;
                i++;
            }
            if (i >= length) return ERR_INISYNTAX;
            valueLength = i - valueStart;
            i++;  // parsing goes on right after the closing quote
        } else {
            valueStart = i;
            while (i < length && s[i] != '\n' && s[i] != '\r') i++;
            // Blanks at the end of an unquoted value are dropped, while those inside it stay. A
            // "#" here belongs to the value and starts no comment.
            size_t end = i;
            while (end > valueStart && (s[end - 1] == ' ' || s[end - 1] == '\t')) end--;
            valueLength = end - valueStart;
        }
        const char *value = text + valueStart;
        const vlOptionInfo *option = FindOption(key);
        if (!option) {
            char *copy = CopyRange(value, valueLength);
            if (!copy) return ERR_MEM;
            vlUserArgument *a = AppendUserArgument(settings, key, copy);
            FreeMemory(copy);
            if (!a) return ERR_MEM;
        } else if (IsFileWritingOption(option->slot)) {
            // A file next to an applet must not make the player write files.
        } else if (option->takesValue) {
            vlErrorCode e = SetSlotValue(values, option->slot, value, valueLength);
            if (e) return e;
        } else {
            // The value is not zero-terminated inside the text, so it is copied before the string
            // comparisons.
            char *copy = CopyRange(value, valueLength);
            if (!copy) return ERR_MEM;
            bool on = CompareNoCase(copy, "true") == 0 || CompareNoCase(copy, "yes") == 0 ||
                      CompareNoCase(copy, "on") == 0;
            if (!on) {
                // A decimal number other than 0 (its leading digits, as atoi reads them).
                const char *q = copy;
                if (*q == '-' || *q == '+') q++;
                // One non-zero digit before the first other character switches the option on:
                // "-05" and "1.5" do, while "0", "0x1" and an empty value do not.
                for (; *q >= '0' && *q <= '9'; q++)
                    if (*q != '0') on = true;
            }
            FreeMemory(copy);
            values->set[option->slot] = on ? 1 : 0;
        }
    }
    return 0;
}

// Splits the text at "+" and combines the bits: "WIN32+LINUX" gives 0x80 | 0x200 = 0x280. An
// unknown or empty word, as in "LINUX+", fails the whole text, and *bits is written only on
// success.
vlErrorCode ParseExecutableTypes(const char *text, int32_t *bits) {
    if (!text || !*text) return ERR_EXETYPE;
    int32_t result = 0;
    const char *word = text;
    for (;;) {
        const char *end = strchr(word, '+');
        size_t n = end ? size_t(end - word) : strlen(word);
        // Lengths must match too, so "WIN32" does not pick WIN32CONSOLE and a shortened name picks
        // nothing.
        int32_t bit = 0;
        for (const vlExeTypeName &t : kExeTypes)
            if (strlen(t.name) == n && n > 0 && CompareNoCaseN(t.name, word, int32_t(n)) == 0) bit = t.bit;
        if (!bit) return ERR_EXETYPE;
        result |= bit;
        if (!end) break;
        word = end + 1;
    }
    *bits = result;
    return 0;
}

// Appends the names in a text file to the list, one name per line, with blank lines ignored. Names
// already in the list, in any letter case, are skipped, so several databases can feed one list.
// Entries added before an error stay linked and belong to the list's owner.
vlErrorCode ReadLinkFileDatabase(vlLinkedFile **linkedFiles, const char *fileName, int32_t fonts) {
    char *text = nullptr;
    size_t length = 0;
    vlErrorCode e = ReadWholeFile(fileName, &text, &length);
    if (e == ERR_READFILE) {
        // Records the file name as the error's argument; the other errors here carry none.
        SetErrorArgString(fileName);
        return ERR_READFILE;
    }
    if (e) return e;
    size_t i = 0;
    e = 0;
    while (i < length && !e) {
        size_t lineEnd = i;
        while (lineEnd < length && text[lineEnd] != '\n') lineEnd++;
        auto isBlank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
        while (i < lineEnd && isBlank(text[i])) i++;
        if (i < lineEnd) {
            size_t start, n;
            if (text[i] == '"') {
                start = ++i;
                while (i < lineEnd && text[i] != '"') i++;
                if (i >= lineEnd) { e = ERR_LFSYNTAX; break; }
                n = i - start;
                i++;
            } else {
                start = i;
                while (i < lineEnd && !isBlank(text[i])) i++;
                n = i - start;
            }
            while (i < lineEnd && isBlank(text[i])) i++;
            // Nothing may follow the name, so one that contains blanks has to be quoted.
            if (i < lineEnd) { e = ERR_LFSYNTAX; break; }
            char name[1024];
            if (fonts) {
                // The ending is dropped and a prefix added, so "Foo.font" and "foo" both name one
                // font, stored as "::font:Foo" if that line came first. The 7 in the size check is
                // the prefix length.
                if (n >= 5 && CompareNoCaseN(text + start + n - 5, ".font", 5) == 0) n -= 5;
                if (n + 7 >= sizeof name) { e = ERR_LFSYNTAX; break; }
                memcpy(name, "::font:", 7);
                memcpy(name + 7, text + start, n);
                name[n + 7] = 0;
            } else {
                if (n >= sizeof name) { e = ERR_LFSYNTAX; break; }
                memcpy(name, text + start, n);
                name[n] = 0;
            }
            vlLinkedFile **tail = linkedFiles;
            bool known = false;
            // The walk goes on after a match because the loop also has to leave `tail` at the last
            // link, where a new entry is attached.
            for (; *tail; tail = &(*tail)->next)
                if (CompareNoCase((*tail)->name, name) == 0) known = true;
            if (!known) {
                vlLinkedFile *entry = static_cast<vlLinkedFile *>(AllocMemory(sizeof(vlLinkedFile), 1));
                if (!entry) { e = ERR_MEM; break; }
                strcpy(entry->name, name);
                *tail = entry;
            }
        }
        i = lineEnd + 1;
    }
    FreeMemory(text);
    return e;
}

// Turns the slots into settings in a fixed order. An absent option leaves the default in place.
// Settings made before an error are not taken back, so the records should not be used after a
// non-zero result. Strings are copied, because the slots are freed soon afterwards.
vlErrorCode ApplyOptions(vlOptionValues *values, vlRunSettings *settings, vlDisplaySettings *display,
                         vlLinkedFile **linkedFiles) {
    const int32_t *set = values->set;
    char *const *value = values->value;
    vlErrorCode e;
    // 1.
    if (value[OPT_COMPILE]) settings->compile = 1;
    // This is the weakest of the display modes: steps 5 and 16 overwrite it when own screen, fake
    // full screen or full screen is set.
    if (set[OPT_WINDOW]) display->displayMode = DISPMODE_WINDOW;
    if (set[OPT_HIDETITLEBAR]) display->hideTitleBar = 1;
    // 2.
    struct { int32_t slot; uint32_t flag; } const flags[] = {
        {OPT_BORDERLESS, DISPFLAG_BORDERLESS}, {OPT_SIZEABLE, DISPFLAG_SIZEABLE},
        {OPT_FIXED, DISPFLAG_FIXED}, {OPT_NOHIDE, DISPFLAG_NOHIDE},
        {OPT_HIDEPOINTER, DISPFLAG_HIDEPOINTER}, {OPT_NOMODESWITCH, DISPFLAG_NOMODESWITCH},
        {OPT_KEEPPROPORTIONS, DISPFLAG_KEEPPROPORTIONS}, {OPT_FITSCALE, DISPFLAG_FITSCALE},
        {OPT_AUTOSCALE, DISPFLAG_AUTOSCALE}, {OPT_LAYERSCALE, DISPFLAG_LAYERSCALE},
    };
    for (const auto &f : flags)
        if (set[f.slot]) display->displayFlags |= f.flag;
    if (set[OPT_AUTOSCALE] && set[OPT_LAYERSCALE]) return ERR_ARGS;
    // 3.
    if (set[OPT_OVERWRITE]) settings->overwrite = 1;
    if (set[OPT_LOCKSETTINGS]) settings->lockSettings = 1;
    // 4.
    if (set[OPT_AUTOSCALE] || set[OPT_LAYERSCALE]) {
        if (set[OPT_SMOOTHSCALE]) display->displayFlags |= DISPFLAG_SMOOTHSCALE;
        // Width and height share one field for two units: "640" is stored as 640 and "50%" as -50,
        // so the sign tells them apart. Without a scaling mode both options are ignored.
        struct { int32_t slot; int32_t *out; } const scales[] = {
            {OPT_SCALEWIDTH, &display->scaleWidth}, {OPT_SCALEHEIGHT, &display->scaleHeight}};
        for (const auto &s : scales) {
            if (!value[s.slot]) continue;
            bool percent = false;
            int32_t n;
            if ((e = OptionNumber(value[s.slot], &n, &percent))) return e;
            *s.out = percent ? -n : n;
        }
    }
    // 5.
    if (set[OPT_OWNSCREEN]) {
        if (set[OPT_FULLSCREEN] || set[OPT_FAKEFULLSCREEN]) return ERR_ARGS;
        display->displayMode = DISPMODE_OWNSCREEN;
    }
    // 6.
    if (value[OPT_DEPTH] && (e = OptionNumber(value[OPT_DEPTH], &display->depth))) return e;
    if (value[OPT_SCRWIDTH] && (e = OptionNumber(value[OPT_SCRWIDTH], &display->screenWidth))) return e;
    if (value[OPT_SCRHEIGHT] && (e = OptionNumber(value[OPT_SCRHEIGHT], &display->screenHeight))) return e;
    // 7.
    if (value[OPT_BACKFILL]) {
        vlBackfillSettings &b = display->backfill;
        const char *mode = value[OPT_BACKFILL];
        if (CompareNoCase(mode, "COLOR") == 0) b.type = BACKFILL_COLOR;
        else if (CompareNoCase(mode, "RAINBOW") == 0 || CompareNoCase(mode, "GRADIENT") == 0) b.type = BACKFILL_GRADIENT;
        else if (CompareNoCase(mode, "TEXTURE") == 0) b.type = BACKFILL_TEXTURE;
        else if (CompareNoCase(mode, "PICTURE") == 0) b.type = BACKFILL_PICTURE;
        else return ERR_BACKFILL;
        // The combinations are checked before numbers are read: a colour needs the start colour, a
        // gradient both colours, and a texture or picture exactly one of brush id and brush file.
        bool brush = value[OPT_BRUSH] != nullptr, brushFile = value[OPT_BRUSHFILE] != nullptr;
        bool start = value[OPT_STARTCOLOR] != nullptr, end = value[OPT_ENDCOLOR] != nullptr;
        if (brush && brushFile) return ERR_BACKFILL;
        if (b.type == BACKFILL_COLOR && !start) return ERR_BACKFILL;
        if (b.type == BACKFILL_GRADIENT && (!start || !end)) return ERR_BACKFILL;
        if ((b.type == BACKFILL_TEXTURE || b.type == BACKFILL_PICTURE) && !brush && !brushFile)
            return ERR_BACKFILL;
        if (brush && (e = OptionNumber(value[OPT_BRUSH], &b.brushId))) return e;
        if (brushFile && CopyInto(b.brushFile, sizeof b.brushFile, value[OPT_BRUSHFILE])) return ERR_ARGS;
        if (start && (e = OptionNumber(value[OPT_STARTCOLOR], &b.startColor))) return e;
        if (end && (e = OptionNumber(value[OPT_ENDCOLOR], &b.endColor))) return e;
        if (set[OPT_SCALEPICTURE]) b.scalePicture = 1;
        if (value[OPT_PICXPOS] && (e = OptionNumber(value[OPT_PICXPOS], &b.pictureX))) return e;
        if (value[OPT_PICYPOS] && (e = OptionNumber(value[OPT_PICYPOS], &b.pictureY))) return e;
        if (value[OPT_PICTRANS] && (e = OptionNumber(value[OPT_PICTRANS], &b.transparentColor))) return e;
    }
    // 8.
    if (set[OPT_QUIET]) settings->quiet = 1;
    if (set[OPT_NOSOUND]) settings->noSound = 1;
    // 9.
    if (value[OPT_EXETYPE] && (e = ParseExecutableTypes(value[OPT_EXETYPE], &settings->executableTypes)))
        return e;
    // 10.
    struct { int32_t slot; char **out; } const exports[] = {
        {OPT_EXPORTCOMMANDS, &gStartupOptions.exportCommands},
        {OPT_EXPORTCONSTANTS, &gStartupOptions.exportConstants},
        {OPT_EXPORTPLUGINS, &gStartupOptions.exportPlugins},
    };
    // gStartupOptions owns these copies, so an earlier one is freed before it is replaced.
    for (const auto &x : exports) {
        if (!value[x.slot]) continue;
        FreeMemory(*x.out);
        *x.out = CopyRange(value[x.slot], strlen(value[x.slot]));
        if (!*x.out) return ERR_MEM;
    }
    if (value[OPT_SKIPPLUGINS]) {
        size_t n = strlen(value[OPT_SKIPPLUGINS]);
        FreeMemory(gStartupOptions.skipPlugins);
        // Turns "a|b" into the names a and b, each ended by a zero, with one more zero closing the
        // list. Copying n + 1 bytes brings the text's own terminator along, and the extra zero
        // goes after it.
        gStartupOptions.skipPlugins = CopyRange(value[OPT_SKIPPLUGINS], n + 1);  // extra zero
        if (!gStartupOptions.skipPlugins) return ERR_MEM;
        gStartupOptions.skipPlugins[n + 1] = 0;
        for (size_t i = 0; i < n; i++)
            if (gStartupOptions.skipPlugins[i] == '|') gStartupOptions.skipPlugins[i] = 0;
    }
    // 11.
    if (value[OPT_PRIVATE3] && CopyInto(gStartupOptions.private3, sizeof gStartupOptions.private3,
                                        value[OPT_PRIVATE3]))
        return ERR_ARGS;
    if (value[OPT_SCRIPTALIAS] &&
        CopyInto(settings->scriptAlias, sizeof settings->scriptAlias, value[OPT_SCRIPTALIAS]))
        return ERR_ARGS;
    // 12.
    if (value[OPT_COMPILE] && linkedFiles) {
        if (value[OPT_LINKFILES] && (e = ReadLinkFileDatabase(linkedFiles, value[OPT_LINKFILES], 0))) return e;
        if (value[OPT_LINKFONTS] && (e = ReadLinkFileDatabase(linkedFiles, value[OPT_LINKFONTS], 1))) return e;
    }
    // 13. The platform's debug-device hook does nothing on this platform.
    if (value[OPT_DEBUGDEVICE]) gStartupOptions.debugDevice = 1;
    // 14.
    if (value[OPT_AUDIODEV] &&
        CopyInto(gStartupOptions.audioDevice, sizeof gStartupOptions.audioDevice, value[OPT_AUDIODEV]))
        return ERR_ARGS;
    if (set[OPT_COMPRESS]) settings->compress = 1;
    // 15.
    for (int32_t k = 0; k < VL_ICON_COUNT; k++) {
        // The icon slots must follow one another from OPT_ICON16X16 in the order of iconPaths,
        // since the slot is computed from k.
        const char *icon = value[OPT_ICON16X16 + k];
        if (!icon) continue;
        // A reference, so the buffer allocated here is stored in gStartupOptions and used again on
        // a later call.
        char *&buffer = gStartupOptions.iconPaths[k];
        if (!buffer) buffer = static_cast<char *>(AllocMemory(1024, 1));
        if (!buffer) return ERR_MEM;
        // A lock on an existing icon file yields its resolved name; when that does not work, the
        // path is kept as it was typed.
        vlLock *lock = OpenLock(icon, 0);
        int32_t resolved = lock ? GetLockName(lock, buffer, 1024) : 0;
        FreeLock(lock);
        if (!resolved && CopyInto(buffer, 1024, icon)) return ERR_ARGS;
    }
    // 16.
    if (set[OPT_FAKEFULLSCREEN]) {
        if (set[OPT_OWNSCREEN] || set[OPT_FULLSCREEN]) return ERR_ARGS;
        display->displayMode = DISPMODE_FAKEFULLSCREEN;
    }
    if (set[OPT_FULLSCREEN]) {
        if (set[OPT_OWNSCREEN] || set[OPT_FAKEFULLSCREEN]) return ERR_ARGS;
        display->displayMode = DISPMODE_FULLSCREEN;
    }
    return 0;
}

// Replaces the file's extension with ".ini", or appends it when there is none. The dot is searched
// only after the last slash or backslash, so "/a.b/game" gives "/a.b/game.ini" and the folder name
// stays whole.
vlErrorCode ConfigurationFileName(const char *scriptPath, char *buffer, size_t size) {
    size_t n = strlen(scriptPath);
    const char *filePart = scriptPath;
    for (const char *p = scriptPath; *p; p++)
        if (*p == '/' || *p == '\\') filePart = p + 1;
    const char *dot = strrchr(filePart, '.');
    if (dot) n = size_t(dot - scriptPath);
    // The 5 covers ".ini" and its terminator.
    if (n + 5 > size) return ERR_ARGS;
    memcpy(buffer, scriptPath, n);
    memcpy(buffer + n, ".ini", 5);
    return 0;
}

void ReadLinkMarker(const uint8_t *linkMarker) {
    // Volatile forces the bytes to be fetched from memory at run time, so a marker changed in the
    // finished program file is seen instead of values the compiler already knew.
    const volatile uint8_t *m = linkMarker;
    // Bytes 32 to 35 hold a big-endian offset; 0xDEADC0DE there means that no applet is appended.
    uint32_t offset = uint32_t(m[32]) << 24 | uint32_t(m[33]) << 16 | uint32_t(m[34]) << 8 | m[35];
    gStartupOptions.appendedApplet = offset != 0xDEADC0DEu;
    gStartupOptions.linkOffset = gStartupOptions.appendedApplet ? offset : 0;
}

// Steps are chained through `e`: once it is non-zero the later ones are skipped and control falls
// through to the frees at the end, so there is a single way out. ReadLinkMarker must have run
// before, because appendedApplet decides what gets started.
vlErrorCode ReadStartupOptions(vlRunSettings *settings, vlDisplaySettings *display,
                               vlLinkedFile **linkedFiles, int argc, char **argv) {
    // 6. The slots, and the program's path.
    vlOptionValues *values = static_cast<vlOptionValues *>(AllocMemory(sizeof(vlOptionValues), 1));
    char *line = static_cast<char *>(AllocMemory(VL_COMMAND_LINE_SIZE, 1));
    char *scriptName = static_cast<char *>(AllocMemory(1024, 1));
    vlErrorCode e = (values && line && scriptName) ? 0 : ERR_MEM;
    if (!e) GetProgramPath(settings->programPath);
    // 7, 8. Join and read the command line.
    int32_t hasScriptName = 0;
    if (!e) e = JoinArguments(argc, argv, line, VL_COMMAND_LINE_SIZE);
    if (!e) e = TokenizeCommandLine(line, values, settings, scriptName, &hasScriptName);
    // 9. The script name.
    if (!e && hasScriptName) {
        strcpy(settings->scriptPath, scriptName);
        strcpy(settings->scriptArgument, scriptName);
    }
    if (!e && values->value[OPT_COMPILE]) {
        const char *out = values->value[OPT_COMPILE];
        // An output path beginning with "/" is taken as it is; another one is appended to the
        // directory of the lock.
        if (out[0] == '/') {
            e = CopyInto(settings->compilerOutput, sizeof settings->compilerOutput, out);
        } else {
            vlLock *here = OpenLock("", 0);
            if (!here || !GetLockName(here, settings->compilerOutput, sizeof settings->compilerOutput) ||
                !AppendPathPart(settings->compilerOutput, out, sizeof settings->compilerOutput))
                e = ERR_ARGS;
            FreeLock(here);
        }
    }
    // An appended applet wins over a script name on the command line; that name then remains only
    // in scriptArgument.
    if (!e && gStartupOptions.appendedApplet) strcpy(settings->scriptPath, settings->programPath);
    // Neither a script nor an appended applet means there is nothing to run.
    if (!e && !hasScriptName && !gStartupOptions.appendedApplet) e = ERR_USERABORT;
    // 10. The configuration file next to the script; a missing one is no error.
    if (!e) {
        char iniName[1024];
        // When the .ini name does not fit, the step is skipped like a missing file.
        if (ConfigurationFileName(settings->scriptPath, iniName, sizeof iniName) == 0) {
            char *text = nullptr;
            size_t length = 0;
            vlErrorCode r = ReadWholeFile(iniName, &text, &length);
            if (r == 0) e = ParseConfigurationText(text, length, values, settings);
            else if (r != ERR_READFILE) e = r;
            FreeMemory(text);
        }
    }
    // 11, 12.
    if (!e) e = ApplyOptions(values, settings, display, linkedFiles);
    // This follows ApplyOptions, so an appended applet runs without the banner whatever the
    // options say, and the tag below gets the final value.
    if (!e && gStartupOptions.appendedApplet) settings->quiet = 1;
    if (!e) SetRuntimeTag(nullptr, VL_TAG_QUIET, settings->quiet);
    // The strings have to go before the record that points to them. The test is needed because
    // FreeOptionValues reads through the pointer.
    if (values) FreeOptionValues(values);
    FreeMemory(values);
    FreeMemory(line);
    FreeMemory(scriptName);
    return e;
}

// The stack is emptied around each start function, so a library begins with a clean stack and its
// leftovers do not reach the next one. The first error stops the loop, with earlier libraries
// still registered.
vlErrorCode RegisterCommandLibraries(vlVmState *state) {
    for (int32_t i = 0; i < gStartupHooks.libraryCount; i++) {
        VmSetTop(state, 0);
        vlErrorCode e = gStartupHooks.libraries[i].start(state);
        VmSetTop(state, 0);
        if (e) return e;
    }
    return 0;
}

// Runs the start-up steps in their required order and returns at the first error without undoing
// earlier ones. With a null state the registry entries and the command libraries are skipped,
// while the settings, hooks and tags are still set up.
vlErrorCode ConfigureStartup(vlVmState *state, vlRunSettings *settings, vlDisplaySettings *display,
                             vlLinkedFile **linkedFiles, const uint8_t *linkMarker, int argc,
                             char **argv) {
    // 1. The platform start-up: the optional libraries, the X display, the
    //    pointer and requester threads.
    vlErrorCode e = InitPlatform();
    if (e) return e;
    // 2. Without a catalog the built-in texts are used.
    if (!gMessageCatalog) gMessageCatalog = LoadCatalog("Vallorium.catalog", 0);
    // 3.
    InitCrcTable();
    // 4.
    SetDisplaySettingDefaults(display);
    SetRunSettingDefaults(settings);
    // The reset comes before the marker is read, since the marker's result is stored in
    // gStartupOptions as well, and ReadStartupOptions depends on it.
    ResetStartupOptions();
    // 5.
    if (linkMarker) ReadLinkMarker(linkMarker);
    // 6 to 12.
    e = ReadStartupOptions(settings, display, linkedFiles, argc, argv);
    if (e) return e;
    // 13. The banner.
    if (!settings->quiet) {
        // Output has to be opened before the first LogPrintf; a quiet run does not open it here.
        if ((e = OpenStartupOutput())) return e;
        LogPrintf("%s %d.%d %s\n", "ValloriumPlayer", 5, 3, "[Linux]");
        LogPrintf("%s\n", "Multimedia applets on their own virtual machine");
        LogPrintf("%s\n", " ");
    }
    // 14.
    if ((e = InitRuntimeSupport())) return e;
    // 15. The run records (the applet record is recorded by its owner with
    //     SetRunRecords), also in the registry; "inclevels" with a count of
    //     0; the global "_g" is the globals table itself.
    SetRunRecords(GetAppletRecord(nullptr), settings);
    if (state) {
        SetRegistryUserdata(state, VM_REG_APPLET, GetAppletRecord(nullptr));
        SetRegistryUserdata(state, VM_REG_CLARGS, settings);
        // The key is pushed before its table. With "count" and 0 on top the table sits at -3 and
        // is filled first; the second set then stores it in the registry and leaves the stack
        // balanced.
        VmPushString(state, "inclevels");
        VmNewTable(state);
        VmPushString(state, "count");
        VmPushNumber(state, 0);
        VmRawSet(state, -3);
        VmRawSet(state, VM_REGISTRY_INDEX);
        VmPushString(state, "_g");
        VmPushCopy(state, VM_GLOBALS_INDEX);
        VmRawSet(state, VM_GLOBALS_INDEX);
    }
    // 16. The command libraries of the start-up hooks, in their fixed order.
    if (state && (e = RegisterCommandLibraries(state))) return e;
    // 17. The libraries' tag hooks: the setters of the graphics and sound
    //     libraries, then their getters.
    for (int32_t i = 0; i < gStartupHooks.tagSetterCount; i++)
        if ((e = AddTagSetter(gStartupHooks.tagSetters[i]))) return e;
    for (int32_t i = 0; i < gStartupHooks.tagGetterCount; i++)
        if ((e = AddTagGetter(gStartupHooks.tagGetters[i]))) return e;
    // 18.
    SetRuntimeTags(state, VL_TAG_NOSOUND, settings->noSound, VL_TAG_SOUNDTAG4, settings->soundTag4Value,
                   VL_TAG_END);
    return 0;
}
