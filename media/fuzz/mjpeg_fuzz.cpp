// The rebuild of Motion-JPEG frames (missing Huffman tables, "AVI1") over
// any bytes, then the JPEG reader on the result.
#include <cstring>

#include "media/formats/avi_reader.h"
#include "media/formats/jpeg_glue.h"
#include "media/fuzz/picture_fuzz.h"
#include "platform/linux/memory.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > (1u << 20)) return 0;
    // Exactly sized blocks, so that the sanitizers see any overrun.
    uint8_t *in = static_cast<uint8_t *>(AllocMemory(int32_t(size) + 1, 0));
    uint8_t *out = static_cast<uint8_t *>(AllocMemory(int32_t(size) + 420, 0));
    if (in != nullptr && out != nullptr) {
        if (size > 0) std::memcpy(in, data, size);
        const int64_t length = RebuildMjpegFrame(in, int64_t(size), out);
        int32_t width = 0, height = 0;
        if (length > 0 && length <= int64_t(size) + 420 &&
            LoadJpegFile(out, length, &width, &height, nullptr) == 0 &&
            FuzzSizeAllowed(width, height)) {
            uint32_t *pixels = nullptr;
            if (LoadJpegFile(out, length, &width, &height, &pixels) == 0) FreeMemory(pixels);
        }
    }
    FreeMemory(in);
    FreeMemory(out);
    return 0;
}
