/*
 * Splits an argument text into an argv vector, forks, and execs the program in the child, without
 * a shell. A close-on-exec pipe tells the parent how that went: a failure record means the child
 * could not start the program, an empty read means that exec took place. A program to wait for is
 * the direct child; a detached one is a grandchild whose parent exits at once, so the same waitpid
 * serves both. Documents and addresses take the same path as the single argument of xdg-open.
 */
#include "platform/linux/process.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "base/error_codes.h"
#include "base/latin1.h"
#include "base/path_strings.h"
#include "base/run_globals.h"
#include "platform/linux/file_handle.h"
#include "platform/linux/memory.h"

namespace {

// What a child that could not start tells its parent through the pipe.
struct vlChildFailure {
    // Stage 3 also occurs: the second fork of a detached start failed. 0 means no failure so far.
    int32_t stage;  // 1 redirection file, 2 exec
    int32_t error;  // errno
};

char *CopyRange(const char *text, size_t length)
{
    // AllocMemory takes an int32_t, so the length with its NUL must fit one.
    if (length + 1 > static_cast<size_t>(INT32_MAX))
        return nullptr;
    char *copy = static_cast<char *>(AllocMemory(static_cast<int32_t>(length + 1), 0));
    if (copy != nullptr) {
        std::memcpy(copy, text, length);
        copy[length] = '\0';
    }
    return copy;
}

// The next word at `*p` (spaces skipped): false at the end. A word that
// begins with a double quote runs to the next one and loses both quotes;
// `quoted` tells such words apart (they are never redirections).
int32_t NextWord(const char **p, const char **start, size_t *length, bool *quoted, bool *found)
{
    const char *s = *p;
    while (*s == ' ')
        s++;
    *found = false;
    if (*s == '\0') {
        *p = s;
        return 0;
    }
    // A quote counts only at the start of a word: a"b c" gives the two words a"b and c", while "a
    // b"c gives a b and then c.
    if (*s == '"') {
        const char *close = std::strchr(s + 1, '"');
        if (close == nullptr)
            return ERR_WRONGUSAGE;
        *start = s + 1;
        *length = static_cast<size_t>(close - s - 1);
        *quoted = true;
        *p = close + 1;
    } else {
        const char *end = s;
        while (*end != '\0' && *end != ' ')
            end++;
        *start = s;
        *length = static_cast<size_t>(end - s);
        *quoted = false;
        *p = end;
    }
    *found = true;
    return 0;
}

// Runs the child side: redirection, clean signal mask, exec. Only calls
// that are safe after fork in a program with threads.
[[noreturn]] void RunChild(const vlProgramArgs *args, int reportFd)
{
    vlChildFailure failure = {0, 0};
    if (args->redirect[0] != '\0') {
        int fd = open(args->redirect, O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd < 0) {
            failure.stage = 1;
            failure.error = errno;
        } else {
            // Both streams share one open file and thus one write position, so their output does
            // not overwrite each other.
            dup2(fd, STDOUT_FILENO);
            dup2(fd, STDERR_FILENO);
            if (fd != STDOUT_FILENO && fd != STDERR_FILENO)
                close(fd);
        }
    }
    if (failure.stage == 0) {
        sigset_t none;
        sigemptyset(&none);
        // A blocked signal mask and an ignored SIGPIPE would both survive exec, so they are reset
        // for the new program.
        sigprocmask(SIG_SETMASK, &none, nullptr);
        signal(SIGPIPE, SIG_DFL);
        execvp(args->argv[0], args->argv);
        failure.stage = 2;
        failure.error = errno;
    }
    ssize_t unused = write(reportFd, &failure, sizeof failure);
    (void)unused;
    // _exit skips the exit handlers and the stdio buffers copied from the parent, which would
    // otherwise be flushed twice.
    _exit(127);
}

int32_t StartProgram(const vlProgramArgs *args, bool wait)
{
    int report[2];
    // O_CLOEXEC lets a successful exec close the write end, which is the parent's sign of success.
    if (pipe2(report, O_CLOEXEC) != 0)
        return ERR_PIPE;
    pid_t pid = fork();
    if (pid < 0) {
        close(report[0]);
        close(report[1]);
        return ERR_ADDTASK;
    }
    if (pid == 0) {
        close(report[0]);
        if (wait)
            RunChild(args, report[1]);
        // An asynchronous program runs in a grandchild, which the system
        // adopts, so that no finished program is left unreaped.
        pid_t grandchild = fork();
        if (grandchild == 0)
            RunChild(args, report[1]);
        if (grandchild < 0) {
            vlChildFailure failure = {3, errno};
            ssize_t unused = write(report[1], &failure, sizeof failure);
            (void)unused;
        }
        _exit(0);
    }
    // While the parent held its own write end, the read below would never see the end of the pipe.
    close(report[1]);
    // The pipe closes without data once exec succeeded.
    vlChildFailure failure = {0, 0};
    ssize_t got;
    do {
        got = read(report[0], &failure, sizeof failure);
    } while (got < 0 && errno == EINTR);
    close(report[0]);
    int status;
    // Waits for the program itself when `wait` is set, otherwise only for the short-lived child
    // between the two forks.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (got != static_cast<ssize_t>(sizeof failure))
        return 0;
    if (failure.stage == 1) {
        std::snprintf(gErrorArgString, sizeof gErrorArgString, "%s", args->redirect);
        return ERR_WRITEFILE;
    }
    if (failure.stage == 3)
        return ERR_ADDTASK;
    std::snprintf(gErrorArgString, sizeof gErrorArgString, "%s", args->argv[0]);
    return ERR_READFILE;
}

// True when the name is a document for xdg-open rather than a program.
bool IsDocumentName(const char *name)
{
    // "notes.txt" is a document; "tool" (no dot) and "editor.exe" are programs. Only the file part
    // is searched, so a dot in a directory name does not count.
    if (std::strchr(GetFilePart(name), '.') == nullptr)
        return false;
    size_t length = std::strlen(name);
    return length <= 5 || CompareNoCase(name + length - 4, ".exe") != 0;
}

} // namespace

int32_t SplitProgramArgs(const char *program, const char *args, vlProgramArgs *out)
{
    // The zeroed slots terminate argv at any length and let FreeProgramArgs clean up a half-filled
    // vector.
    std::memset(out, 0, sizeof *out);
    out->argv[0] = CopyRange(program, std::strlen(program));
    if (out->argv[0] == nullptr)
        return ERR_MEM;
    out->count = 1;
    const char *p = args != nullptr ? args : "";
    int32_t error = 0;
    for (;;) {
        const char *start;
        size_t length;
        bool quoted;
        bool found;
        error = NextWord(&p, &start, &length, &quoted, &found);
        if (error != 0 || !found)
            break;
        // ">out.txt" leaves "out.txt" here; "> out.txt" leaves length 0, so the next word is
        // fetched. That word may be quoted, which allows spaces in the name: > "my file".
        if (!quoted && start[0] == '>') {
            start++;
            length--;
            if (length == 0) {
                error = NextWord(&p, &start, &length, &quoted, &found);
                if (error == 0 && !found)
                    error = ERR_WRONGUSAGE;
                if (error != 0)
                    break;
            }
            if (length == 0 || length > static_cast<size_t>(VL_MAX_REDIRECT_NAME)) {
                error = ERR_WRONGUSAGE;
                break;
            }
            // A later redirection overwrites an earlier one; the last name wins.
            std::memcpy(out->redirect, start, length);
            out->redirect[length] = '\0';
            continue;
        }
        // The last index filled is 126, so slot 127 stays NULL as the end mark that execvp needs.
        if (out->count >= VL_MAX_PROGRAM_ARGS - 1) {
            error = ERR_WRONGUSAGE;
            break;
        }
        out->argv[out->count] = CopyRange(start, length);
        if (out->argv[out->count] == nullptr) {
            error = ERR_MEM;
            break;
        }
        out->count++;
    }
    if (error != 0)
        FreeProgramArgs(out);
    return error;
}

void FreeProgramArgs(vlProgramArgs *args)
{
    // Visits every slot and not just `count`, because callers store argv[1] before they raise the
    // count. Clearing the pointers makes a second call free nothing twice.
    for (int32_t i = 0; i < VL_MAX_PROGRAM_ARGS; i++) {
        FreeMemory(args->argv[i]);
        args->argv[i] = nullptr;
    }
    args->count = 0;
}

int32_t RunProgram(const char *program, const char *args, int32_t async)
{
    char converted[VL_PATH_BUFFER];
    const char *name = ConvertPathSeparators(program, converted);
    vlProgramArgs vector;
    int32_t error;
    if (IsDocumentName(name)) {
        error = SplitProgramArgs("xdg-open", nullptr, &vector);
        if (error == 0) {
            // Stored directly rather than passed as argument text, so spaces, quotes or a leading
            // ">" in the name are not parsed.
            vector.argv[1] = CopyRange(name, std::strlen(name));
            if (vector.argv[1] == nullptr) {
                FreeProgramArgs(&vector);
                return ERR_MEM;
            }
            vector.count = 2;
        }
    } else {
        error = SplitProgramArgs(name, args, &vector);
    }
    if (error != 0)
        return error;
    error = StartProgram(&vector, async == 0);
    FreeProgramArgs(&vector);
    return error;
}

int32_t LaunchUrl(const char *address)
{
    vlProgramArgs vector;
    int32_t error = SplitProgramArgs("xdg-open", nullptr, &vector);
    if (error != 0)
        return error;
    // Bypasses the word splitting, so the address reaches xdg-open as one unchanged argument.
    vector.argv[1] = CopyRange(address, std::strlen(address));
    if (vector.argv[1] == nullptr) {
        FreeProgramArgs(&vector);
        return ERR_MEM;
    }
    vector.count = 2;
    error = StartProgram(&vector, true);
    FreeProgramArgs(&vector);
    return error;
}
