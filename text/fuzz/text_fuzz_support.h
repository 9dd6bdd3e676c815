// What the text fuzz targets share: the engines started once, the input as
// a memory file opened by name, a private folder for files, and a pass
// that measures and draws text in every way an opened font allows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "imaging/bitmap.h"
#include "imaging/pixel_format.h"
#include "platform/linux/file_handle.h"
#include "text/font_ops.h"
#include "text/text_state.h"
#include "text/truetype_face.h"

inline void FuzzEngines() {
    static bool started = [] {
        gDisplayPixelFormat = 10;
        vlFont *builtin = nullptr;
        return InitFontEngines(&builtin) == 0;
    }();
    (void)started;
}

class FuzzMemoryFile {
  public:
    FuzzMemoryFile(const uint8_t *data, size_t size, const char *fileName) {
        static const uint8_t kEmpty = 0;
        const uint8_t *bytes = size > 0 ? data : &kEmpty;
        registered_ = RegisterMemoryFile(kReference, bytes, size) == 0;
        std::snprintf(name_, sizeof name_, ":::chunkS%d:%zu*%s/%lx", kReference, size, fileName,
                      static_cast<unsigned long>(reinterpret_cast<uintptr_t>(bytes)));
    }
    ~FuzzMemoryFile() {
        if (registered_) UnregisterMemoryFile(kReference);
    }
    bool ok() const { return registered_; }
    const char *name() const { return name_; }

  private:
    static constexpr int32_t kReference = 4343;
    char name_[128];
    bool registered_ = false;
};

// A folder of this process, made once and removed with everything in it
// when the process exits.
inline const std::string &FuzzFolder() {
    struct Folder {
        std::string dir;
        bool made = false;
        Folder() {
            char path[] = "/tmp/vl_text_fuzz_XXXXXX";
            made = mkdtemp(path) != nullptr;
            dir = made ? path : "/tmp";
        }
        ~Folder() {
            std::error_code ignored;
            if (made) std::filesystem::remove_all(dir, ignored);
        }
    };
    static const Folder folder;
    return folder.dir;
}

inline void FuzzWrite(const std::string &path, const uint8_t *data, size_t size) {
    FILE *f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return;
    if (size > 0) std::fwrite(data, 1, size, f);
    std::fclose(f);
}

// Every code measured and drawn, as coverage and in a colour, plain and
// with each style the font takes.
inline void ExerciseFont(vlFont *font, uint32_t extraFlags) {
    char all[256];
    for (int32_t i = 0; i < 256; i++) all[i] = static_cast<char>(i);
    vlBitMap *bitmap = AllocBitMap(320, 64);
    vlMask *mask = AllocMask(nullptr, 320, 64, 1);
    vlAlphaChannel *alpha = AllocAlphaChannel(320, 64, 1);
    if (bitmap != nullptr && mask != nullptr && alpha != nullptr) {
        vlGlyphTarget target = {bitmap, mask, alpha};
        const vlClipBox clip = {0, 0, 320, 64};
        // A face whose measured glyphs are far smaller than the rest (here
        // P far above the size asked for) draws glyphs of megapixels each:
        // one pass over 32 codes from 'A' is enough, or an input takes
        // seconds.
        const bool huge = font->kind == FONTKIND_TRUETYPE &&
                          static_cast<const vlTrueTypeFace *>(font->engineData)->pixelSize >
                              4 * static_cast<int64_t>(font->requestedSize);
        const int32_t first = huge ? 'A' : 0, codes = huge ? 32 : 256;
        const uint32_t passes[] = {0u, 16u, 2u | 16u, 4u, extraFlags};
        for (const uint32_t flags : passes) {
            if (huge && flags != extraFlags) continue;
            vlTextExtent x = {};
            MeasureText(font, all + first, codes, flags, 0, &x);
            MeasureText(font, "\xC3\xA9\xE2\x82\xAC", 5, flags, 1, &x);
            for (int32_t at = first; at < first + codes; at += 32) {
                RenderGlyphs(font, &target, -5, -3, all + at, 32, flags, 0, &clip, -1);
                RenderGlyphs(font, &target, 2, 20, all + at, 32, flags, 1, &clip, 0x123456);
            }
            GetKerning(font, "AV", 2, flags, 0);
        }
    }
    if (bitmap != nullptr) FreeBitMap(bitmap);
    FreeMask(mask);
    FreeAlphaChannel(alpha);
}
