/*
 * Fills a TavlinStream with callbacks that hand its handle, a FILE pointer, to the host's C
 * runtime table. gHost must therefore be set before a stream is opened and stay set until it is
 * closed.
 */
#include "plugins/kavro/tavlin_stream.h"

#include <cstdio>
#include <cstring>

#include "plugins/kavro/kavro_host.h"

namespace {

int64_t FileRead(void *handle, int64_t count, void *buffer)
{
    // A negative count would turn into a huge size_t in the cast below.
    if (count <= 0)
        return 0;
    return int64_t(gHost->cruntime->Fread(buffer, 1, size_t(count), static_cast<FILE *>(handle)));
}

int64_t FileSeek(void *handle, int32_t whence, int64_t offset)
{
    const int origin = whence == 1 ? SEEK_CUR : whence == 2 ? SEEK_END : SEEK_SET;
    return gHost->cruntime->Fseek(static_cast<FILE *>(handle), long(offset), origin);
}

int64_t FileTell(void *handle)
{
    return gHost->cruntime->Ftell(static_cast<FILE *>(handle));
}

}  // namespace

int OpenFileStream(TavlinStream *stream, const char *path)
{
    if (stream == nullptr || path == nullptr)
        return 0;
    FILE *file = gHost->cruntime->Fopen(path, "rb");
    if (file == nullptr)
        return 0;
    stream->handle = file;
    stream->read = FileRead;
    stream->seek = FileSeek;
    stream->tell = FileTell;
    return 1;
}

void CloseFileStream(TavlinStream *stream)
{
    if (stream == nullptr || stream->handle == nullptr)
        return;
    gHost->cruntime->Fclose(static_cast<FILE *>(stream->handle));
    // With the handle zeroed, a second close returns early instead of closing the file twice.
    memset(stream, 0, sizeof *stream);
}
