// GIF frames written and read back: the input chooses the size, the frames'
// indices, palettes and colour counts, the delays and whether frames are
// optimised; every frame read back must show its own colours and delay.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "media/formats/gif_reader.h"
#include "media/formats/gif_writer.h"
#include "platform/linux/memory.h"

namespace {

// The name is made on the first call and kept for the whole process, so later runs write over the
// same file. mkstemp fills in the X's of the static buffer; its descriptor is closed because the
// writer and reader open the file by name. After a failed mkstemp each run returns at once.
const char *TempPath() {
    static char path[] = "/tmp/vl_gif_roundtrip_XXXXXX";
    static bool made = [] {
        const int fd = mkstemp(path);
        if (fd >= 0) close(fd);
        return fd >= 0;
    }();
    return made ? path : nullptr;
}

struct Input {
    const uint8_t *data;
    size_t size, at;
    // Past the end of the input this gives 0, so four bytes are enough for a complete run.
    uint32_t Byte() { return at < size ? data[at++] : 0; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const char *path = TempPath();
    if (path == nullptr || size < 4) return 0;
    Input in{data, size, 0};
    const int32_t width = 1 + int32_t(in.Byte() % 48), height = 1 + int32_t(in.Byte() % 32);
    const int32_t frames = 1 + int32_t(in.Byte() % 6);
    const int32_t optimise = int32_t(in.Byte() & 1);
    const int64_t pixels = int64_t(width) * height;
    uint8_t *indices = static_cast<uint8_t *>(AllocMemory(int32_t(pixels * frames), 0));
    uint32_t *colours = static_cast<uint32_t *>(AllocMemory(int32_t(pixels * frames * 4), 0));
    int32_t delays[6];
    vlGifWriter *writer = nullptr;
    if (indices == nullptr || colours == nullptr || BeginGifFile(path, width, height, &writer) != 0) {
        FreeMemory(indices);
        FreeMemory(colours);
        return 0;
    }
    for (int32_t k = 0; k < frames; k++) {
        // Colour count - 1 is the free slot the writer may use as transparent.
        const int32_t count = 2 + int32_t(in.Byte() % 255);
        uint32_t palette[256];
        // Multiplying by 0x10101 puts the byte in all three channels (0x12 gives 0x121212), and
        // the exclusive-or with a multiple of i keeps entries apart once the input has run out.
        for (int32_t i = 0; i < 256; i++) palette[i] = (in.Byte() * 0x10101u ^ uint32_t(i) * 0x3F1A07u) & 0xFFFFFF;
        uint8_t *frame = indices + k * pixels;
        const uint32_t run = 1 + in.Byte() % 9;
        uint8_t value = 0;
        for (int64_t i = 0; i < pixels; i++) {
            // The modulus leaves index count - 1 unused by any pixel; with a count of 2 every
            // pixel is 0.
            if (i % run == 0) value = uint8_t(in.Byte() % uint32_t(count - 1));
            frame[i] = value;
            colours[k * pixels + i] = palette[value];
        }
        // GIF stores delays in hundredths of a second, so multiples of 10 (0 to 2550) come back
        // exactly.
        delays[k] = int32_t(in.Byte()) * 10;
        if (WriteGifFrame(writer, frame, width, height, delays[k], palette, count, -1, optimise) != 0)
            abort();
    }
    if (FinishGifFile(writer) != 0) abort();
    int32_t w = 0, h = 0, n = 0;
    vlGifReader *reader = OpenGifAnim(path, &w, &h, &n, 0);
    if (reader == nullptr || w != width || h != height || n != frames) abort();
    for (int32_t k = 0; k < frames; k++) {
        uint32_t *got = GetGifFrame(reader, k);
        // All four bytes are compared, so the top byte must come back as 0, as the palette mask
        // left it.
        if (got == nullptr || std::memcmp(got, colours + k * pixels, size_t(pixels) * 4) != 0) abort();
        if (GetGifFrameDelay(reader, k) != delays[k]) abort();
        FreeMemory(got);
    }
    CloseGifAnim(reader);
    FreeMemory(indices);
    FreeMemory(colours);
    return 0;
}
