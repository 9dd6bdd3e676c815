#include "runtime/core/errors.h"

#include <cstdio>
#include <cstring>

#include "base/run_globals.h"
#include "platform/linux/log.h"
#include "platform/linux/memory.h"
#include "runtime/core/applet.h"
#include "runtime/core/linked_files.h"
#include "runtime/core/messages.h"
#include "runtime/core/runtime_tags.h"
#include "runtime/vm/vm_aux.h"

namespace {

// A registered error: the n-th entry (from 0) has the code 1512 + n.
struct vlUserError {
    vlUserError *next;
    char *text;  // points at the inline copy behind the record
};

vlUserError *sUserErrors = nullptr;
int32_t sUserErrorCount = 0;

// Copies at most size - 1 characters and terminates.
void CopyBounded(char *buffer, size_t size, const char *text) {
    if (size == 0) return;
    size_t n = text ? strlen(text) : 0;
    if (n > size - 1) n = size - 1;
    if (n) memcpy(buffer, text, n);
    buffer[n] = 0;
}

bool IsBuiltinRange(vlErrorCode code) {
    return uint32_t(code) <= uint32_t(VL_FIRST_USER_ERROR - 1);
}

// Codes whose "%s" shows only the file part of the argument.
bool ShowsFilePart(vlErrorCode code) {
    switch (code) {
    case ERR_LOADPICTURE: case ERR_READFILE: case ERR_OPENSOUND: case ERR_NOALPHA:
    case ERR_OPENANIM2: case ERR_OPENSOUND2: case ERR_LOADPICTURE2: case ERR_IMAGEERROR:
        return true;
    default:
        return false;
    }
}

// A virtual name of linked data becomes the name it carries: the text
// between its first "*" and the next "/". Written back in place.
void ReduceVirtualName(char *text) {
    if (strncmp(text, ":::chunk", 8) != 0) return;
    char *star = strchr(text, '*');
    if (!star) return;
    char *end = strchr(star + 1, '/');
    size_t n = end ? size_t(end - (star + 1)) : strlen(star + 1);
    memmove(text, star + 1, n);
    text[n] = 0;
}

// 1 when the template has a "%s" to fill ("%%" is a percent sign).
bool TakesString(const char *format) {
    for (const char *p = format; *p; p++) {
        if (*p != '%') continue;
        if (p[1] == '%') { p++; continue; }
        if (p[1] == 's') return true;
    }
    return false;
}

const char *UserErrorText(vlErrorCode code) {
    int64_t index = int64_t(code) - VL_FIRST_USER_ERROR;
    if (index < 0 || index >= sUserErrorCount) return nullptr;
    vlUserError *e = sUserErrors;
    for (int64_t i = 0; e && i < index; i++) e = e->next;
    return e ? e->text : nullptr;
}

}  // namespace

vlErrorCode AddUserError(const char *text) {
    if (!text) text = "";
    size_t length = strlen(text);
    if (length > size_t(1) << 20) return ERR_MEM;
    vlUserError *e = static_cast<vlUserError *>(
        AllocMemory(int32_t(sizeof(vlUserError) + length + 1), 1));
    if (!e) return ERR_MEM;
    e->text = reinterpret_cast<char *>(e + 1);
    memcpy(e->text, text, length + 1);
    vlUserError **tail = &sUserErrors;
    while (*tail) tail = &(*tail)->next;
    *tail = e;
    return VL_FIRST_USER_ERROR + sUserErrorCount++;
}

void FreeUserErrors() {
    while (sUserErrors) {
        vlUserError *next = sUserErrors->next;
        FreeMemory(sUserErrors);
        sUserErrors = next;
    }
    sUserErrorCount = 0;
}

void FillMessageTemplate(const char *format, const char *text, int32_t number, char *buffer,
                         size_t size) {
    if (size == 0) return;
    if (!format) format = "";
    if (!text) text = "";
    // Which placeholder is filled: a "%s" wins over a number placeholder.
    bool hasString = false, hasNumber = false;
    for (const char *p = format; *p; p++) {
        if (*p != '%') continue;
        if (p[1] == '%') { p++; continue; }
        if (p[1] == 's') hasString = true;
        else if (p[1] == 'd' || (p[1] == 'l' && p[2] == 'd')) hasNumber = true;
    }
    if (!hasString && !hasNumber) {
        CopyBounded(buffer, size, format);
        return;
    }
    char digits[16];
    snprintf(digits, sizeof digits, "%d", number);
    size_t out = 0;
    bool filled = false;
    auto put = [&](const char *s, size_t n) {
        if (out + n > size - 1) n = size - 1 - out;
        memcpy(buffer + out, s, n);
        out += n;
    };
    for (const char *p = format; *p;) {
        if (*p == '%' && p[1] == '%') { put("%", 1); p += 2; continue; }
        if (!filled && *p == '%') {
            if (hasString && p[1] == 's') {
                put(text, strlen(text)); p += 2; filled = true; continue;
            }
            if (!hasString && p[1] == 'd') {
                put(digits, strlen(digits)); p += 2; filled = true; continue;
            }
            if (!hasString && p[1] == 'l' && p[2] == 'd') {
                put(digits, strlen(digits)); p += 3; filled = true; continue;
            }
        }
        put(p, 1);
        p++;
    }
    buffer[out] = 0;
}

void ErrorMessageText(vlErrorCode code, char *buffer, size_t size) {
    if (size == 0) return;
    const char *format = nullptr;
    if (IsBuiltinRange(code)) {
        if (code == ERR_OPENFONT || code == ERR_ERRORCALLED) {
            // The argument string is the whole message, shown as it stands.
            CopyBounded(buffer, size, gErrorArgString);
            return;
        }
        const vlErrorInfo *info = FindErrorInfo(code);
        if (info) format = CatalogText(info->catalogId);
    } else {
        format = UserErrorText(code);
    }
    if (!format) format = CatalogText(MSG_UNKNOWNERROR);
    if (TakesString(format)) ReduceVirtualName(gErrorArgString);
    const char *text = ShowsFilePart(code) ? GetFilePart(gErrorArgString) : gErrorArgString;
    FillMessageTemplate(format, text, gErrorArgNumber, buffer, size);
}

namespace {

// The line-map entry of the applet whose chunk name is the current source
// name (the empty name for none or one that begins with "?") and whose code
// lines enclose gCurrentLine; NULL when none does.
const vlLineMapEntry *CurrentLineMapEntry(vlVmState *state) {
    const vlAppletRecord *applet = GetAppletRecord(state);
    if (!applet) return nullptr;
    const char *chunk = gCurrentSourceName;
    if (!chunk || chunk[0] == '?') chunk = "";
    for (const vlLineMapEntry *e = applet->lineMap; e; e = e->next)
        if (strcmp(e->chunkName, chunk) == 0 && e->firstLine <= gCurrentLine && gCurrentLine <= e->lastLine)
            return e;
    return nullptr;
}

}  // namespace

char *ErrorMessageWithLocation(vlVmState *state, vlErrorCode code, char *buffer, size_t size,
                               const char **fileOut, int32_t *lineOut) {
    ErrorMessageText(code, buffer, size);
    if (fileOut) {
        // The registry string "script" names a script run from its source;
        // for an applet it is ":none:" and the applet's line map names the file.
        const char *script = state ? GetRegistryString(state, VM_REG_SCRIPT) : "";
        if (!gLineInfoValid) {
            *fileOut = nullptr;
        } else if (script && script[0] && strcmp(script, ":none:") != 0) {
            *fileOut = script;
        } else {
            const vlLineMapEntry *entry = CurrentLineMapEntry(state);
            *fileOut = entry ? entry->fileName : "---";
        }
    }
    if (lineOut) *lineOut = gLineInfoValid == 1 ? GetCurrentLine(state) : 0;
    return buffer;
}

int32_t GetCurrentLine(vlVmState *state) {
    const vlLineMapEntry *entry = CurrentLineMapEntry(state);
    if (!entry) return -1;
    return int32_t(int64_t(gCurrentLine) - entry->firstLine + entry->lineOffset + 1);
}

void StatusMessage(const char *format, const char *argument, int32_t dots) {
    if (gQuietFlag) return;
    char line[524];
    if (argument) {
        FillMessageTemplate(format, GetFilePart(argument), 0, line, sizeof line);
    } else {
        CopyBounded(line, sizeof line, format);
    }
    LogPrintf("%s%s", line, dots ? "..." : "");
}

void StatusDone() {
    if (gQuietFlag) return;
    LogPrintf("%s\n", CatalogText(MSG_DONE));
}

void StatusFailed() {
    if (gQuietFlag) return;
    LogPrintf("%s\n", CatalogText(MSG_FAILED));
}
