// Sequences of picture-cache operations against a model: entries added
// under short keys in mixed case (and long ones that differ only at their
// end), looked up with and without alpha, and the cache emptied. Every
// answer must be the model's (the first entry whose key matches without
// regard to case; alpha only from an entry stored with it), and the raw
// images' reference counts must equal one plus the entries that hold them.
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "display/fuzz/fuzz_bytes.h"
#include "display/graphics/picture_cache.h"
#include "imaging/bitmap.h"
#include "imaging/raw_image.h"

namespace {

struct vlModelEntry {
    std::string key;  // lower case
    int32_t image;
    bool alpha;
};

std::string Lower(std::string s) {
    for (char &c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::string Key(vlFuzzBytes &r) {
    const uint32_t b = r.Byte();
    std::string key;
    if (b & 0x80) key.assign(2000, 'L');  // a long key; its end tells it apart
    const uint32_t n = b % 5;
    for (uint32_t i = 0; i < n; i++) key.push_back("aAbB"[r.Byte() % 4]);
    return key;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    vlRawImage *images[3] = {NewRawImage(1, 1), NewRawImage(2, 1), NewRawImage(1, 2)};
    std::vector<vlModelEntry> model;
    vlFuzzBytes r{{data, size}};
    for (int32_t n = 0; n < 64 && !r.Done(); n++) {
        const uint32_t op = r.Byte() % 8;
        if (op < 3) {
            const std::string key = Key(r);
            const int32_t image = static_cast<int32_t>(r.Byte() % 3);
            const bool withAlpha = r.Byte() & 1;
            vlAlphaChannel *alpha = withAlpha ? AllocAlphaChannel(2, 2, 1) : nullptr;
            if (AddPictureCacheEntry(key.c_str(), image + 1, 1, image + 1, images[image], alpha, image == 2) != 0)
                std::abort();
            FreeAlphaChannel(alpha);
            model.push_back({Lower(key), image, withAlpha});
        } else if (op < 7) {
            const std::string key = Key(r);
            const int32_t wantAlpha = r.Byte() & 1;
            int32_t width = 0, height = 0, rowLength = 0, vector = 0;
            vlRawImage *image = nullptr;
            vlAlphaChannel *alpha = nullptr;
            const int32_t e =
                FindPictureCacheEntry(key.c_str(), wantAlpha, &width, &height, &rowLength, &image, &alpha, &vector);
            const vlModelEntry *first = nullptr;
            for (const vlModelEntry &m : model)
                if (m.key == Lower(key)) {
                    first = &m;
                    break;
                }
            const bool found = first && (!wantAlpha || first->alpha);
            if (found != (e == 0)) std::abort();
            if (!found) {
                if (e != ERR_CACHEERROR) std::abort();
                continue;
            }
            if (image != images[first->image] || width != first->image + 1 || vector != (first->image == 2))
                std::abort();
            if (wantAlpha != (alpha != nullptr)) std::abort();
            FreeAlphaChannel(alpha);
            ReleaseRawImage(image);
        } else {
            FreePictureCache();
            model.clear();
        }
        for (int32_t i = 0; i < 3; i++) {
            int32_t held = 1;
            for (const vlModelEntry &m : model) held += m.image == i;
            if (images[i]->references != held) std::abort();
        }
    }
    FreePictureCache();
    for (vlRawImage *image : images) ReleaseRawImage(image);
    return 0;
}
