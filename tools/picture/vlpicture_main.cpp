// vlpicture FILE [OUT.pam]
// Loads FILE through the player's picture loading (raw image, alpha when
// the picture has it) and prints "WxH alpha A transparent T". With OUT.pam
// it also writes the pixels as a PAM file of type RGB_ALPHA whose alpha
// bytes are the pixels' top bytes as read. On failure it prints
// "error N: " and the error's message, and exits with 1.
#include <cstdio>

#include "imaging/raw_image.h"
#include "media/formats/picture_file.h"
#include "platform/linux/memory.h"
#include "runtime/core/errors.h"

namespace {

bool WritePam(const char *path, const uint32_t *pixels, int32_t width, int32_t height,
              int32_t rowLength) {
    FILE *out = std::fopen(path, "wb");
    if (out == nullptr) return false;
    std::fprintf(out, "P7\nWIDTH %d\nHEIGHT %d\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n",
                 width, height);
    uint8_t *row = static_cast<uint8_t *>(AllocMemory(width * 4, 0));
    bool ok = row != nullptr;
    for (int32_t y = 0; ok && y < height; y++) {
        const uint32_t *p = pixels + int64_t(y) * rowLength;
        for (int32_t x = 0; x < width; x++) {
            row[4 * x] = uint8_t(p[x] >> 16);
            row[4 * x + 1] = uint8_t(p[x] >> 8);
            row[4 * x + 2] = uint8_t(p[x]);
            row[4 * x + 3] = uint8_t(p[x] >> 24);
        }
        ok = std::fwrite(row, 4, size_t(width), out) == size_t(width);
    }
    FreeMemory(row);
    return std::fclose(out) == 0 && ok;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: vlpicture FILE [OUT.pam]\n");
        return 2;
    }
    InstallPictureFileHooks();
    vlRawImage *image = nullptr;
    int32_t width = 0, height = 0, rowLength = 0, hasAlpha = 0, transparent = -1;
    const vlErrorCode error =
        LoadRawImage(argv[1], nullptr, -1, 0, RAWALPHA_NONE, 0, 0, 0, &image, nullptr, nullptr,
                     &transparent, &width, &height, &rowLength, &hasAlpha, nullptr);
    if (error != 0) {
        char message[1200];
        ErrorMessageText(error, message, sizeof message);
        std::printf("error %d: %s\n", error, message);
        return 1;
    }
    std::printf("%dx%d alpha %d transparent %d\n", width, height, hasAlpha, transparent);
    int status = 0;
    if (argc == 3 && !WritePam(argv[2], GetRawImagePixels(image), width, height, rowLength)) {
        std::fprintf(stderr, "vlpicture: cannot write %s\n", argv[2]);
        status = 1;
    }
    ReleaseRawImage(image);
    return status;
}
