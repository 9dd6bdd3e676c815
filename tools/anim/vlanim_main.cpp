// vlanim FILE [PREFIX]
// Opens FILE through the player's anim file dispatcher and prints
// "WxH frames N type T" (T the reader type: 1 IFF ANIM, 2 GIF, 3 AVI, 5 a
// plug-in), then reads every frame in order and prints "frame I delay D"
// for each (I from 1, D in milliseconds). With PREFIX every frame is also
// written to PREFIX-I.pam (RGB, or RGB_ALPHA when the reader gives alpha).
// On failure it prints "error N: " and the error's message and exits
// with 1.
#include <cstdio>
#include <string>

#include "media/anim/anim_file.h"
#include "platform/linux/memory.h"
#include "runtime/core/errors.h"

namespace {

bool WritePam(const std::string &path, const uint32_t *pixels, int32_t width, int32_t height,
              bool alpha) {
    FILE *out = std::fopen(path.c_str(), "wb");
    if (out == nullptr) return false;
    const int32_t depth = alpha ? 4 : 3;
    std::fprintf(out, "P7\nWIDTH %d\nHEIGHT %d\nDEPTH %d\nMAXVAL 255\nTUPLTYPE %s\nENDHDR\n", width,
                 height, depth, alpha ? "RGB_ALPHA" : "RGB");
    bool ok = true;
    std::string row(size_t(width) * size_t(depth), '\0');
    for (int32_t y = 0; ok && y < height; y++) {
        const uint32_t *p = pixels + int64_t(y) * width;
        char *b = &row[0];
        for (int32_t x = 0; x < width; x++) {
            *b++ = char(p[x] >> 16);
            *b++ = char(p[x] >> 8);
            *b++ = char(p[x]);
            if (alpha) *b++ = char(p[x] >> 24);
        }
        ok = std::fwrite(row.data(), 1, row.size(), out) == row.size();
    }
    return std::fclose(out) == 0 && ok;
}

int Fail(vlErrorCode error) {
    char message[1200];
    ErrorMessageText(error, message, sizeof message);
    std::printf("error %d: %s\n", error, message);
    return 1;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: vlanim FILE [PREFIX]\n");
        return 2;
    }
    vlAnimFile *file = nullptr;
    int32_t width = 0, height = 0, frames = 0, alpha = 0;
    const vlErrorCode error = OpenAnimFile(argv[1], 0, &file, &width, &height, &frames, &alpha);
    if (error != 0) return Fail(error);
    std::printf("%dx%d frames %d type %d\n", width, height, frames, file->readerType);
    int status = 0;
    for (int32_t i = 0; i < frames && status == 0; i++) {
        uint32_t *pixels = GetAnimFileFrame(file, i, alpha);
        if (pixels == nullptr) {
            status = Fail(ERR_LOADFRAME);
            break;
        }
        std::printf("frame %d delay %d\n", i + 1, GetAnimFileFrameDelay(file, i));
        if (argc == 3) {
            const std::string path = std::string(argv[2]) + "-" + std::to_string(i + 1) + ".pam";
            if (!WritePam(path, pixels, width, height, alpha != 0)) {
                std::fprintf(stderr, "vlanim: cannot write %s\n", path.c_str());
                status = 1;
            }
        }
        FreeAnimFileFrame(file, pixels);
    }
    CloseAnimFile(file);
    return status;
}
