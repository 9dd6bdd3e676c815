// Path locks (an examined, opened file or directory), file information,
// protection bits and dates, and the path operations (rename, delete, make
// directory, full path, current directory). Every name passes through
// ConvertPathSeparators first. Used by one thread at a time.
#pragma once

#include <cstdint>
#include <ctime>
#include <dirent.h>
#include <sys/stat.h>

struct vlPathLock {
    char *path;          // the resolved absolute path (allocated)
    DIR *directory;      // the directory stream when the path is a directory
    int32_t descriptor;  // read-only descriptor when the path is a regular file, else -1
    char *scanBuffer;    // path, "/" and room for a 255-byte entry name and its NUL
    int32_t pathLength;  // characters of `path`
    int32_t scanSize;    // bytes of `scanBuffer`
};

struct vlFileInfo {
    int32_t isDirectory;
    int64_t size;
    int32_t protection;  // FILEATTR bits
    char comment[256];   // never filled: this platform has no file comments
    time_t accessTime;
    time_t modificationTime;
    time_t changeTime;
};

struct vlDateTime {
    int32_t seconds;
    int32_t minutes;
    int32_t hours;
    int32_t day;    // 1-31
    int32_t month;  // 0-11
    int32_t year;   // full year, e.g. 2024
};

// Protection bits (the FILEATTR constants of the dos library).
constexpr int32_t FILEATTR_READ_USR = 0x1;
constexpr int32_t FILEATTR_WRITE_USR = 0x2;
constexpr int32_t FILEATTR_DELETE_USR = 0x4;
constexpr int32_t FILEATTR_EXECUTE_USR = 0x8;
constexpr int32_t FILEATTR_PURE = 0x10;
constexpr int32_t FILEATTR_ARCHIVE = 0x20;
constexpr int32_t FILEATTR_SCRIPT = 0x40;
constexpr int32_t FILEATTR_HIDDEN = 0x80;
constexpr int32_t FILEATTR_SYSTEM = 0x100;
constexpr int32_t FILEATTR_READ_GRP = 0x200;
constexpr int32_t FILEATTR_WRITE_GRP = 0x400;
constexpr int32_t FILEATTR_EXECUTE_GRP = 0x800;
constexpr int32_t FILEATTR_READ_OTH = 0x1000;
constexpr int32_t FILEATTR_WRITE_OTH = 0x2000;
constexpr int32_t FILEATTR_EXECUTE_OTH = 0x4000;
constexpr int32_t FILEATTR_READONLY = 0x8000;
constexpr int32_t FILEATTR_NORMAL = 0x10000;  // the fixed mode rw-r--r--

// The nine rwx mode bits as FILEATTR bits, and back.
int32_t ModeToFileAttr(uint32_t mode);
uint32_t FileAttrToMode(int32_t attr);

// A lock on the name (empty: the current directory), or NULL. `write`
// non-zero is not supported: a line goes to the log and the result is NULL.
vlPathLock *LockPath(const char *name, int32_t write);
// Closes the stream or descriptor and frees everything. NULL does nothing.
void UnlockPath(vlPathLock *lock);
// Fills `info` from the lock's path (directories) or descriptor (files).
// 1, or 0 when the status cannot be read.
int32_t ExaminePathLock(const vlPathLock *lock, vlFileInfo *info);
// Copies the lock's path into `buffer` of `size` bytes: 1, or 0 (and an
// empty buffer when size > 0) when it does not fit.
int32_t GetPathLockName(const vlPathLock *lock, char *buffer, int32_t size);
// Fills `info` from a system file status.
void StatToFileInfo(const struct stat *status, vlFileInfo *info);
// Ends a directory scan: nothing to do on this platform.
void EndDirScan(void *scan);

// 1 on success, else 0.
int32_t RenameFile(const char *oldName, const char *newName);
// Deletes a file or an empty directory: 1 on success, else 0.
int32_t DeletePath(const char *name);
// Creates one directory (mode 0755): 0, or ERR_CREATEDIR.
int32_t CreateDirectoryPath(const char *name);
// FILEATTR_NORMAL gives 0644; otherwise the nine rwx bits: 1 on success, else 0.
int32_t SetFileProtection(const char *name, int32_t attr);
// Sets times[0] (access) and times[1] (modification): 1 on success, else 0.
int32_t SetFileDate(const char *name, const time_t times[2]);
// File comments do not exist here: does nothing, returns 0.
int32_t SetFileComment(const char *name, const char *comment);
// The resolved absolute path into `buffer` of `size` bytes. A name that does
// not exist: an absolute one as it is, a relative one joined to the current
// directory. 1, or 0 when the result does not fit (the buffer then holds
// an empty string).
int32_t GetFullPath(const char *name, char *buffer, int32_t size);
// Makes the name the current directory. Returns an allocated copy
// (FreeMemory) of the previous current directory, or NULL when the change
// failed (the current directory is then unchanged) or memory ran out.
char *ChangeCurrentDir(const char *name);
// No volume information here: both outs 0, result 0.
int32_t GetVolumeSpace(const char *volume, int64_t *freeBytes, int64_t *usedBytes);
// Writes "unimplemented" into `buffer` (at least 14 bytes), result 0.
int32_t GetVolumeLabel(const char *volume, char *buffer);
// Converts times[index] to local time.
void TimeToDate(const time_t *times, int32_t index, vlDateTime *date);
// Converts a local date to times[index]: 1, or 0 when it cannot be represented.
int32_t DateToTime(const vlDateTime *date, time_t *times, int32_t index);
