// Run-wide state shared by the platform layer, the virtual machine, the
// error system and the command libraries. All of it belongs to the main
// thread, except gStopFlag, which other threads and signal handlers may set.
#pragma once

#include <atomic>
#include <cstdint>

struct vlVmState;

// The main state, created at start-up; functions that accept a NULL state
// use it.
extern vlVmState *gMainState;
// The state while the applet's main code runs, NULL before and after.
// Requesters and the event code test it to know that a script is running.
extern vlVmState *gRunningState;

// Set to end the script: every interpreter loop returns at its next instruction.
extern std::atomic<int32_t> gStopFlag;

// Error state (filled before a command returns an error code).
extern int32_t gLastErrorCode;         // code of the last failing command (GetLastError)
extern char gErrorArgString[1024];     // fills "%s" of the next message
extern int32_t gErrorArgNumber;        // fills "%d"/"%ld" of the next message
extern int32_t gCurrentLine;           // source line of the error being reported, -1 unknown
extern char gCurrentCommandName[128];  // failing command or function, "----" when none
extern char* gCurrentSourceName;       // source name of the running chunk ("?" initially)

// Copies the text into gErrorArgString, cut to 1023 characters (NULL: empty).
void SetErrorArgString(const char *text);
// Stores the number in gErrorArgNumber and returns it.
int32_t SetErrorArgNumber(int32_t number);

// Event-library state that the call machinery consults.
extern int32_t gTraceCalls;       // print every native call through LogPrintf
extern int32_t gErrorHandlerRef;  // reference of the RaiseOnError function, -1 when none
extern int32_t gCallbackDepth;    // > 0 while a script callback runs
extern int32_t gInErrorHandler;   // 1 while the RaiseOnError function runs

// Core run-time tags (read and written through SetRuntimeTags/GetRuntimeTags).
extern int32_t gEventTimeout;     // tag 1: queued input older than this (ms) is dropped; 1500
extern int32_t gQuietFlag;        // tag 2: no banner and no status lines
extern int32_t gPreloadActive;    // tag 6: the preload list is running
extern int32_t gExitOnErrorFlag;  // tag 12: a command error ends the script; 1
extern int32_t gLineInfoValid;    // tag 23: messages may show a file and line
