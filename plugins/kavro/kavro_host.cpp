/*
 * Forwards memory, logging, formatting and text comparison to the C runtime table of the host,
 * which gHost must point to before any of them is used.
 */
#include "plugins/kavro/kavro_host.h"

#include <cstdarg>

const vlPluginBase *gHost;

void *KavroMalloc(size_t size)
{
    return gHost->cruntime->Malloc(size);
}

void *KavroRealloc(void *block, size_t size)
{
    return gHost->cruntime->Realloc(block, size);
}

void KavroFree(void *block)
{
    // A null block returns before gHost is read, so that case needs no host.
    if (block != nullptr)
        gHost->cruntime->Free(block);
}

void KavroLog(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    gHost->cruntime->Vprintf(format, args);
    va_end(args);
}

void KavroFormat(char *buffer, size_t size, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    gHost->cruntime->Vsnprintf(buffer, size, format, args);
    va_end(args);
}

int32_t KavroCompareNoCase(const char *a, const char *b)
{
    return gHost->cruntime->HostCompareNoCase(a, b);
}
