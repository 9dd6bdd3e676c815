/*
 * Passes the caller's variable arguments on to vprintf, whose result becomes the return value.
 */
#include "platform/linux/log.h"

#include <cstdarg>
#include <cstdio>

int LogPrintf(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    int n = std::vprintf(format, args);
    va_end(args);
    return n;
}

vlErrorCode OpenStartupOutput()
{
    return 0;
}

void CloseStartupOutput()
{
}
