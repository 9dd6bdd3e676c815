// What the picture fuzz targets share: the input as a memory file that the
// readers open by name, and the size limit above which a picture is only
// measured, not decoded (keeps each run fast and small).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "platform/linux/file_handle.h"

constexpr int64_t kFuzzMaxPixels = int64_t(1024) * 1024;

class FuzzFile {
  public:
    FuzzFile(const uint8_t *data, size_t size) {
        static const uint8_t kEmpty = 0;
        const uint8_t *bytes = size > 0 ? data : &kEmpty;
        registered_ = RegisterMemoryFile(kReference, bytes, size) == 0;
        std::snprintf(name_, sizeof name_, ":::chunkS%d:%zu*fuzz.pic/%lx", kReference, size,
                      static_cast<unsigned long>(reinterpret_cast<uintptr_t>(bytes)));
    }
    ~FuzzFile() {
        if (registered_) UnregisterMemoryFile(kReference);
    }
    bool ok() const { return registered_; }
    const char *name() const { return name_; }

  private:
    static constexpr int32_t kReference = 4242;
    char name_[96];
    bool registered_ = false;
};

inline bool FuzzSizeAllowed(int32_t width, int32_t height) {
    return width > 0 && height > 0 && int64_t(width) * height <= kFuzzMaxPixels;
}
