// The console dialogues that stand in for the requesters when GTK is not
// bound. Every prompt goes to `out`, every answer is one line of `in`. The
// end of input cancels the dialogue, so no prompt can wait forever.
#include <cctype>
#include <cstdlib>
#include <cstring>

#include "base/path_strings.h"
#include "platform/linux/file_lock.h"
#include "platform/linux/memory.h"
#include "platform/linux/path_lock.h"
#include "platform/linux/requester.h"

namespace {

constexpr int32_t kAnswerSize = 1024;
constexpr int32_t kOverwriteAnswerSize = 128;

// Reads one answer line into `buffer` (at most size - 1 bytes, its line end
// kept when it fits). The rest of an over-long line is read and dropped, so
// it does not become the next answer. false at the end of input (or a read
// error) before any byte of the line.
bool ReadAnswer(FILE *in, FILE *out, char *buffer, int32_t size) {
    fflush(out);
    if (!fgets(buffer, size, in)) {
        buffer[0] = '\0';
        return false;
    }
    size_t n = strlen(buffer);
    if (n > 0 && buffer[n - 1] != '\n') {
        int c;
        while ((c = fgetc(in)) != EOF && c != '\n') {
        }
    }
    return true;
}

// Removes a trailing line end ("\n" or "\r\n").
void StripLineEnd(char *text) {
    size_t n = strlen(text);
    if (n > 0 && text[n - 1] == '\n') text[--n] = '\0';
    if (n > 0 && text[n - 1] == '\r') text[--n] = '\0';
}

// A decimal number with optional blanks around it; false for anything else
// (or a number too long to be a choice).
bool ParseChoice(const char *text, int32_t *value) {
    while (*text == ' ' || *text == '\t') text++;
    if (!isdigit(static_cast<unsigned char>(*text))) return false;
    int64_t v = 0;
    while (isdigit(static_cast<unsigned char>(*text))) {
        v = v * 10 + (*text++ - '0');
        if (v > 0x7fffffff) return false;
    }
    while (*text == ' ' || *text == '\t' || *text == '\r' || *text == '\n') text++;
    if (*text) return false;
    *value = static_cast<int32_t>(v);
    return true;
}

// Asks "Your choice: " until a number from 1 to count is given: the number,
// -1 for an empty line (when allowed) and 0 at the end of input.
int32_t AskChoice(FILE *in, FILE *out, int32_t count, bool emptyAllowed, bool *ended) {
    char answer[kAnswerSize];
    *ended = false;
    for (;;) {
        fputs("Your choice: ", out);
        if (!ReadAnswer(in, out, answer, sizeof answer)) {
            *ended = true;
            return 0;
        }
        if (emptyAllowed && (answer[0] == '\n' || (answer[0] == '\r' && answer[1] == '\n'))) return -1;
        int32_t n = 0;
        if (ParseChoice(answer, &n) && n >= 1 && n <= count) return n;
        fprintf(out, "Invalid choice. Valid choices between 1 and %d, try again.\n", count);
    }
}

char *CopyString(const char *text, size_t length) {
    char *copy = static_cast<char *>(AllocMemory(static_cast<int32_t>(length + 2), 1));
    if (copy) memcpy(copy, text, length);
    return copy;
}

bool IsOnlyLineEnd(const char *text) { return text[0] == '\n' || (text[0] == '\r' && text[1] == '\n'); }

}  // namespace

int32_t ConsoleMessageBox(FILE *in, FILE *out, const char *text, const char *buttons) {
    fprintf(out, "%s\n", text ? text : "");
    if (!buttons || !strchr(buttons, '|')) {
        fflush(out);
        return 0;
    }
    char labels[kAnswerSize];
    size_t n = strlen(buttons);
    if (n > sizeof labels - 1) n = sizeof labels - 1;
    memcpy(labels, buttons, n);
    labels[n] = '\0';
    int32_t count = 0;
    for (char *label = labels;;) {
        char *bar = strchr(label, '|');
        if (bar) *bar = '\0';
        fprintf(out, "(%d) %s\n", ++count, label);
        if (!bar) break;
        label = bar + 1;
    }
    bool ended = false;
    int32_t choice = AskChoice(in, out, count, false, &ended);
    if (ended || choice == count) return 0;
    return choice;
}

int32_t AskConsolePath(FILE *in, FILE *out, const char *title, int32_t mode, char *buffer,
                       int32_t wantDirectory) {
    for (;;) {
        fprintf(out, "%s: ", title ? title : "");
        if (!ReadAnswer(in, out, buffer, kAnswerSize) || IsOnlyLineEnd(buffer)) {
            buffer[0] = '\0';
            return 0;
        }
        StripLineEnd(buffer);
        vlLock *lock = buffer[0] ? OpenLock(buffer, 0) : nullptr;
        if (!lock) {
            if (mode == FILEREQ_SAVE) return 1;
            fprintf(out, "%s does not exist, try again.\n", buffer);
            continue;
        }
        vlFileInfo info{};
        ExamineLock(lock, &info);
        FreeLock(lock);
        if (wantDirectory && !info.isDirectory) {
            fprintf(out, "%s is not a directory, try again.\n", buffer);
            continue;
        }
        if (!wantDirectory && info.isDirectory) {
            fprintf(out, "%s is a directory, try again.\n", buffer);
            continue;
        }
        if (mode != FILEREQ_SAVE) return 1;
        fprintf(out, "%s does already exist. Overwrite? (y/n) ", buffer);
        char answer[kOverwriteAnswerSize];
        if (!ReadAnswer(in, out, answer, sizeof answer)) {
            buffer[0] = '\0';
            return 0;
        }
        if (answer[0] == 'y' || answer[0] == 'Y') return 1;
    }
}

int32_t ConsoleFileRequester(FILE *in, FILE *out, const char *title, int32_t mode,
                             vlFileRequestResult *result) {
    result->directory = nullptr;
    result->files = nullptr;
    result->count = 0;
    result->ok = 0;
    char path[kAnswerSize];
    if (!AskConsolePath(in, out, title, mode, path, 0)) return 0;
    // The directory is the answer up to its path part, the file its file part.
    char *end = FindPathEnd(path);
    const char *file = end;
    while (*file == '/' || *file == '\\') file++;
    size_t directoryLength = static_cast<size_t>(end - path);
    char *directory = CopyString(path, directoryLength);
    char *files = CopyString(file, strlen(file));
    if (!directory || !files) {
        FreeMemory(directory);
        FreeMemory(files);
        return -1;
    }
    result->directory = directory;
    result->files = files;
    result->count = 1;
    result->ok = 1;
    return 1;
}

int32_t ConsolePathRequester(FILE *in, FILE *out, const char *title, int32_t mode, char **outPath) {
    *outPath = nullptr;
    char path[kAnswerSize];
    if (!AskConsolePath(in, out, title, mode, path, 1)) return 0;
    *outPath = CopyString(path, strlen(path));
    return *outPath ? 1 : -1;
}

int32_t ConsoleStringRequester(FILE *in, FILE *out, const char *text, char *buffer, int32_t kind,
                               int32_t maxLength) {
    char answer[kAnswerSize];
    for (;;) {
        fprintf(out, "%s: ", text ? text : "");
        if (!ReadAnswer(in, out, answer, sizeof answer)) return 0;
        StripLineEnd(answer);
        int32_t length = static_cast<int32_t>(strlen(answer));
        if (maxLength > 0 && length > maxLength) {
            fprintf(out, "String too long, %d characters max. Try again.\n", maxLength);
            continue;
        }
        if (kind == 3) {
            bool digits = true;
            for (const char *p = answer; *p; p++)
                if (!isdigit(static_cast<unsigned char>(*p))) digits = false;
            if (!digits) {
                fputs("Only numbers accepted, try again.\n", out);
                continue;
            }
        }
        memcpy(buffer, answer, static_cast<size_t>(length) + 1);
        return 1;
    }
}

int32_t ConsoleListChoice(FILE *in, FILE *out, const char *text, const char *entries) {
    fprintf(out, "%s\n", text ? text : "");
    int32_t count = 0;
    for (const char *e = entries; e && *e; e += strlen(e) + 1) fprintf(out, "(%d) %s\n", ++count, e);
    if (count == 0) {
        fflush(out);
        return -1;
    }
    bool ended = false;
    int32_t choice = AskChoice(in, out, count, true, &ended);
    if (ended || choice < 0) return -1;
    return choice - 1;
}

void ConsoleFontRequester(FILE *in, FILE *out, vlFontRequestResult *result) {
    char answer[kAnswerSize];
    result->name[0] = '\0';
    fputs("Enter font name: ", out);
    if (!ReadAnswer(in, out, answer, sizeof answer) || IsOnlyLineEnd(answer)) return;
    StripLineEnd(answer);
    // The name is cut to the result's 255 characters.
    char name[sizeof result->name];
    size_t length = strlen(answer);
    if (length > sizeof name - 1) length = sizeof name - 1;
    memcpy(name, answer, length);
    name[length] = '\0';
    for (;;) {
        fputs("Enter font size: ", out);
        if (!ReadAnswer(in, out, answer, sizeof answer)) return;  // cancelled: the name stays empty
        if (isdigit(static_cast<unsigned char>(answer[0]))) break;
        fputs("Error. Invalid size specified.\n", out);
    }
    long size = strtol(answer, nullptr, 10);
    result->size = size > 0x7fffffff ? 0x7fffffff : static_cast<int32_t>(size);
    memcpy(result->name, name, sizeof name);
}

int32_t ConsoleColorRequester(FILE *in, FILE *out) {
    char answer[kAnswerSize];
    for (;;) {
        fputs("Enter RGB color in a hexadecimal notation: ", out);
        if (!ReadAnswer(in, out, answer, sizeof answer) || IsOnlyLineEnd(answer)) return -1;
        StripLineEnd(answer);
        if (answer[0] != '#') {
            fputs("Error. Color must be prefixed with a '#' character.\n", out);
            continue;
        }
        bool hex = strlen(answer) == 7;
        for (int i = 1; hex && i < 7; i++)
            if (!isxdigit(static_cast<unsigned char>(answer[i]))) hex = false;
        if (!hex) {
            fputs("Error. Color must use be 6 characters (two per red, green, blue).\n", out);
            continue;
        }
        return static_cast<int32_t>(strtol(answer + 1, nullptr, 16));
    }
}
