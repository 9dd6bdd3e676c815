#include "media/anim/anim_file.h"

#include <cstring>

#include "media/anim/anim_plugins.h"
#include "media/anim/anim_video_seams.h"
#include "media/anim/iff_anim_reader.h"
#include "media/formats/gif_reader.h"
#include "platform/linux/file_handle.h"
#include "platform/linux/memory.h"
#include "runtime/core/errors.h"

namespace {

// The reader type of the first 64 bytes (a short file leaves zeros).
int32_t TypeOfHead(const uint8_t *head) {
    if (std::memcmp(head, "FORM", 4) == 0 && std::memcmp(head + 8, "ANIM", 4) == 0)
        return ANIMREADER_IFF;
    if (std::memcmp(head, "GIF87", 5) == 0 || std::memcmp(head, "GIF89", 5) == 0)
        return ANIMREADER_GIF;
    if (std::memcmp(head, "RIFF", 4) == 0 && std::memcmp(head + 8, "AVI ", 4) == 0)
        return ANIMREADER_AVI;
    return ANIMREADER_NONE;
}

void CloseReader(vlAnimFile *f) {
    switch (f->readerType) {
    case ANIMREADER_IFF: CloseIffAnim(static_cast<vlIffAnimReader *>(f->readerState)); break;
    case ANIMREADER_GIF: CloseGifAnim(static_cast<vlGifReader *>(f->readerState)); break;
    case ANIMREADER_AVI: CloseAviFile(static_cast<vlAviReader *>(f->readerState)); break;
    case ANIMREADER_PLUGIN: ClosePluginAnim(f->plugin, f->readerState); break;
    default: break;
    }
    f->readerState = nullptr;
}

}  // namespace

int32_t IdentifyAnimFile(const char *fileName, void **plugin, void **handle, int32_t *width,
                         int32_t *height, int32_t *frameCount, int32_t *hasAlpha) {
    *hasAlpha = 0;
    if (OpenPluginAnim(fileName, plugin, handle, width, height, frameCount, hasAlpha))
        return ANIMREADER_PLUGIN;
    uint8_t head[64] = {};
    vlFileHandle *file = OpenFileHandle(fileName, FILEMODE_READ);
    if (file == nullptr) return ANIMREADER_NONE;
    ReadFileData(file, head, sizeof head);
    CloseFileHandle(file);
    return TypeOfHead(head);
}

vlErrorCode OpenAnimFile(const char *fileName, int32_t deinterlace, vlAnimFile **out,
                         int32_t *width, int32_t *height, int32_t *frameCount, int32_t *hasAlpha) {
    *out = nullptr;
    SetErrorArgString(fileName);
    vlFileHandle *probe = OpenFileHandle(fileName, FILEMODE_READ);
    if (probe == nullptr) return ERR_READFILE;
    CloseFileHandle(probe);

    void *plugin = nullptr, *handle = nullptr;
    int32_t w = 0, h = 0, frames = 0, alpha = 0;
    const int32_t type = IdentifyAnimFile(fileName, &plugin, &handle, &w, &h, &frames, &alpha);
    vlAnimFile *f = static_cast<vlAnimFile *>(AllocMemory(sizeof(vlAnimFile), 1));
    if (f == nullptr) {
        if (type == ANIMREADER_PLUGIN) ClosePluginAnim(plugin, handle);
        return ERR_MEM;
    }
    f->readerType = type;
    switch (type) {
    case ANIMREADER_IFF: f->readerState = OpenIffAnim(fileName, deinterlace, &w, &h, &frames); break;
    case ANIMREADER_GIF: f->readerState = OpenGifAnim(fileName, &w, &h, &frames, 0); break;
    case ANIMREADER_AVI: f->readerState = OpenAviFile(fileName, &w, &h, &frames); break;
    case ANIMREADER_PLUGIN:
        f->readerState = handle;
        f->plugin = plugin;
        break;
    default: break;
    }
    // No platform reader hook accepts files on this system. A reader that
    // reports an empty picture or no frame (a GIF without an image) made no
    // anim either.
    if (f->readerState != nullptr && (w < 1 || h < 1 || frames < 1)) CloseReader(f);
    if (f->readerState == nullptr) {
        FreeMemory(f);
        SetErrorArgString(fileName);
        return ERR_OPENANIM2;
    }
    *out = f;
    *width = w;
    *height = h;
    *frameCount = frames;
    *hasAlpha = type == ANIMREADER_PLUGIN ? alpha : 0;
    return 0;
}

uint32_t *GetAnimFileFrame(vlAnimFile *f, int32_t frame, int32_t loadAlpha) {
    switch (f->readerType) {
    case ANIMREADER_IFF: return GetIffAnimFrame(static_cast<vlIffAnimReader *>(f->readerState), frame);
    case ANIMREADER_GIF: return GetGifFrame(static_cast<vlGifReader *>(f->readerState), frame);
    case ANIMREADER_AVI: return ReadAviFrame(static_cast<vlAviReader *>(f->readerState), frame);
    case ANIMREADER_PLUGIN: return LoadPluginAnimFrame(f->plugin, f->readerState, frame, loadAlpha);
    default: return nullptr;
    }
}

int32_t GetAnimFileFrameDelay(vlAnimFile *f, int32_t frame) {
    switch (f->readerType) {
    case ANIMREADER_IFF:
        return GetIffAnimFrameDelay(static_cast<vlIffAnimReader *>(f->readerState), frame);
    case ANIMREADER_GIF: return GetGifFrameDelay(static_cast<vlGifReader *>(f->readerState), frame);
    case ANIMREADER_PLUGIN: return GetPluginAnimFrameDelay(f->plugin, f->readerState, frame);
    default: return 0;
    }
}

void FreeAnimFileFrame(vlAnimFile *f, uint32_t *pixels) {
    if (pixels == nullptr) return;
    if (f != nullptr && f->readerType == ANIMREADER_PLUGIN)
        FreePluginAnimFrame(f->plugin, pixels);
    else
        FreeMemory(pixels);
}

void CloseAnimFile(vlAnimFile *f) {
    if (f == nullptr) return;
    CloseReader(f);
    FreeMemory(f);
}

int32_t IsAnimFile(const char *fileName) {
    vlAnimFile *f = nullptr;
    int32_t w, h, frames, alpha;
    if (OpenAnimFile(fileName, 0, &f, &w, &h, &frames, &alpha) != 0) return 0;
    const int32_t answer = f->readerType != ANIMREADER_GIF || frames > 1;
    CloseAnimFile(f);
    return answer;
}

int32_t IsIffAnimFile(const vlAnimFile *file) {
    return file != nullptr && file->readerType == ANIMREADER_IFF;
}
