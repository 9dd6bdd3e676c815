/*
 * Wraps the C library's environment calls in one mutex, keeps the program's path in a global and
 * creates temporary files in a folder made on first use. GetEnvVarCopy hands out copies, so
 * callers hold no pointer into the environment that a later setenv could invalidate. MakeTempName
 * holds a second mutex while EnsureTempDir reads TMPDIR through GetEnvVarCopy, so the folder mutex
 * is taken before the environment mutex, and MakeTempName must not be called between
 * LockEnvironment and UnlockEnvironment.
 */
#include "platform/linux/environment.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <pthread.h>
#include <unistd.h>

#include "base/error_codes.h"
#include "base/path_strings.h"
#include "platform/linux/memory.h"

char gProgramPath[1024];

namespace {

pthread_mutex_t gEnvironmentMutex = PTHREAD_MUTEX_INITIALIZER;
pthread_mutex_t gTempDirMutex = PTHREAD_MUTEX_INITIALIZER;
char gTempDir[VL_TEMPNAME_BUFFER];

void RemoveTempDir()
{
    // Succeeds only when every temporary file has been deleted.
    if (gTempDir[0] != '\0')
        rmdir(gTempDir);
}

// Makes the player's private temporary folder once; false when it cannot.
bool EnsureTempDir()
{
    if (gTempDir[0] != '\0')
        return true;
    char *tmp = GetEnvVarCopy("TMPDIR");
    // Callers derive names by cutting at the first "." and appending an
    // extension, so the folder's path holds no dot.
    const char *root = "/tmp";
    if (tmp != nullptr && tmp[0] == '/' && std::strchr(tmp, '.') == nullptr)
        root = tmp;
    char pattern[VL_TEMPNAME_BUFFER];
    int n = std::snprintf(pattern, sizeof pattern, "%s/vallorium-XXXXXX", root);
    // root may point into tmp, so the copy is freed only after the pattern has been built.
    FreeMemory(tmp);
    // Leave room for "/" and the file's own name below the folder.
    if (n < 0 || n >= VL_TEMPNAME_BUFFER - 16)
        return false;
    if (mkdtemp(pattern) == nullptr)
        return false;
    // gTempDir is filled only after mkdtemp has succeeded, so a failed attempt leaves it empty and
    // the next call tries again. With "/tmp" as root n is 21, and 22 bytes are copied with the
    // terminator.
    std::memcpy(gTempDir, pattern, static_cast<size_t>(n) + 1);
    std::atexit(RemoveTempDir);
    return true;
}

} // namespace

char *GetEnvVarCopy(const char *name)
{
    pthread_mutex_lock(&gEnvironmentMutex);
    const char *value = std::getenv(name);
    char *copy = nullptr;
    if (value != nullptr) {
        size_t length = std::strlen(value);
        // The length plus its terminator has to fit the int32_t size that AllocMemory takes.
        if (length < static_cast<size_t>(INT32_MAX)) {
            copy = static_cast<char *>(AllocMemory(static_cast<int32_t>(length + 1), 0));
            if (copy != nullptr)
                std::memcpy(copy, value, length + 1);
        }
    }
    pthread_mutex_unlock(&gEnvironmentMutex);
    return copy;
}

int32_t SetEnvVar(const char *name, const char *value)
{
    pthread_mutex_lock(&gEnvironmentMutex);
    int result = setenv(name, value, 1);
    pthread_mutex_unlock(&gEnvironmentMutex);
    return result == 0 ? 0 : ERR_SETENV;
}

int32_t UnsetEnvVar(const char *name)
{
    pthread_mutex_lock(&gEnvironmentMutex);
    int result = unsetenv(name);
    pthread_mutex_unlock(&gEnvironmentMutex);
    return result == 0 ? 0 : ERR_UNSETENV;
}

void LockEnvironment()
{
    pthread_mutex_lock(&gEnvironmentMutex);
}

void UnlockEnvironment()
{
    pthread_mutex_unlock(&gEnvironmentMutex);
}

void SetProgramPath(const char *path)
{
    char resolved[PATH_MAX];
    const char *source = path;
    if (realpath(path, resolved) != nullptr)
        source = resolved;
    size_t length = std::strlen(source);
    if (length > sizeof gProgramPath - 1)
        length = sizeof gProgramPath - 1;
    std::memcpy(gProgramPath, source, length);
    gProgramPath[length] = '\0';
}

void GetProgramPath(char *buffer)
{
    std::snprintf(buffer, 1024, "%s", gProgramPath);
}

void GetProgramDirectory(char *buffer)
{
    // The whole path is copied first and cut in the caller's buffer, so gProgramPath itself stays
    // complete.
    GetProgramPath(buffer);
    *FindPathEnd(buffer) = '\0';
}

char *MakeTempName(char *buffer)
{
    buffer[0] = '\0';
    pthread_mutex_lock(&gTempDirMutex);
    bool ready = EnsureTempDir();
    char name[VL_TEMPNAME_BUFFER + 16];
    if (ready)
        std::snprintf(name, sizeof name, "%s/vl-XXXXXX", gTempDir);
    // name is a local copy by now, so the file can be created outside the lock.
    pthread_mutex_unlock(&gTempDirMutex);
    if (!ready)
        return nullptr;
    int fd = mkstemp(name);
    if (fd < 0)
        return nullptr;
    close(fd);
    // The folder's path has at most 1007 characters and the file part adds 10, so the name fits
    // the caller's 1024 bytes.
    std::memcpy(buffer, name, std::strlen(name) + 1);
    return buffer;
}
