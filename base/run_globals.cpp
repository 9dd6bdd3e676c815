#include "base/run_globals.h"

#include <cstring>

vlVmState *gMainState = nullptr;
vlVmState *gRunningState = nullptr;

std::atomic<int32_t> gStopFlag{0};

int32_t gLastErrorCode = 0;
char gErrorArgString[1024];
int32_t gErrorArgNumber = 0;
int32_t gCurrentLine = -1;
char gCurrentCommandName[128] = "----";
static char sCurrentSourceBuffer[1024] = "?";
char* gCurrentSourceName = sCurrentSourceBuffer;

void SetErrorArgString(const char *text) {
    size_t n = text ? std::strlen(text) : 0;
    if (n > sizeof gErrorArgString - 1) n = sizeof gErrorArgString - 1;
    if (n) std::memcpy(gErrorArgString, text, n);
    gErrorArgString[n] = 0;
}

int32_t SetErrorArgNumber(int32_t number) {
    gErrorArgNumber = number;
    return number;
}

int32_t gTraceCalls = 0;
int32_t gErrorHandlerRef = -1;
int32_t gCallbackDepth = 0;
int32_t gInErrorHandler = 0;

int32_t gEventTimeout = 1500;
int32_t gQuietFlag = 0;
int32_t gPreloadActive = 0;
int32_t gExitOnErrorFlag = 1;
int32_t gLineInfoValid = 0;
