// Environment variables, the player's own path and temporary file names.
// The environment functions serialise among themselves (and with the
// language lookups, which read LANG through GetEnvVarCopy).
#pragma once

#include <cstdint>

// The resolved absolute path of the executable, recorded at start-up
// (empty until then).
extern char gProgramPath[1024];

// An allocated copy (AllocMemory) of the variable's value; NULL when it is
// not set or memory runs out. The caller frees it with FreeMemory.
char *GetEnvVarCopy(const char *name);
// Sets the variable, replacing a value: 0, or ERR_SETENV.
int32_t SetEnvVar(const char *name, const char *value);
// Removes the variable: 0, or ERR_UNSETENV.
int32_t UnsetEnvVar(const char *name);

// Hold the environment still for code that reads it through the C library
// (locale loading): SetEnvVar and UnsetEnvVar wait meanwhile. Not recursive:
// GetEnvVarCopy, SetEnvVar and UnsetEnvVar must not be called in between.
void LockEnvironment();
void UnlockEnvironment();

// Records `path` as the program's path (resolved with realpath when it
// exists, else copied as it is, cut to 1023 characters).
void SetProgramPath(const char *path);
// Copies gProgramPath into `buffer` (1024 bytes; cut to 1023 characters).
void GetProgramPath(char *buffer);
// Copies the directory part of gProgramPath into `buffer` (1024 bytes).
void GetProgramDirectory(char *buffer);

// Size of the buffer MakeTempName writes into.
constexpr int32_t VL_TEMPNAME_BUFFER = 1024;

// Creates a new, empty temporary file that only this user can open and
// writes its name into `buffer` (VL_TEMPNAME_BUFFER bytes). The file lies in
// a folder of the player's own (mode 0700) in the system's temporary
// directory, so names derived from it (another extension) stay private too.
// Returns the buffer, or NULL (with an empty name) when nothing could be
// created. The folder is removed at exit once it is empty.
char *MakeTempName(char *buffer);
