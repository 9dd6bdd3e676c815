/*
 * Keeps raw images in a singly linked list, appended at the tail and searched from the head, so
 * the oldest entry with a key answers. Adding and finding each take a reference on the image,
 * which the cache and the caller release separately.
 */
#include "display/graphics/picture_cache.h"

#include <cstring>

#include "base/latin1.h"
#include "imaging/bitmap.h"
#include "imaging/plane_blits.h"
#include "imaging/raw_image.h"
#include "platform/linux/memory.h"

namespace {

struct vlPictureCacheEntry {
    vlPictureCacheEntry *next;
    char *key;  // held whole, right behind the record
    int32_t width, height, rowLength;
    int32_t vector;
    vlRawImage *image;
    vlAlphaChannel *alpha;
};

vlPictureCacheEntry *sFirst = nullptr;
// Points at the link the next entry goes into: sFirst while the list is empty, else the last
// entry's next.
vlPictureCacheEntry **sLast = &sFirst;

}  // namespace

vlErrorCode AddPictureCacheEntry(const char *key, int32_t width, int32_t height, int32_t rowLength,
                                 vlRawImage *image, const vlAlphaChannel *alpha, int32_t vector) {
    // Keys are kept whole, however long: a cut key would let two files
    // share one picture.
    const size_t length = std::strlen(key);
    if (length > size_t(INT32_MAX) - sizeof(vlPictureCacheEntry) - 1) return ERR_MEM;
    // The record and its key share one block. Nothing below sets next, and alpha is set only for a
    // given channel, so the block has to come zeroed.
    auto *e = static_cast<vlPictureCacheEntry *>(
        AllocMemory(static_cast<int32_t>(sizeof(vlPictureCacheEntry) + length + 1), 1));
    if (!e) return ERR_MEM;
    e->key = reinterpret_cast<char *>(e + 1);
    // The copy that can fail is made before the image is retained or the entry linked, so undoing
    // means freeing the record alone.
    if (alpha) {
        e->alpha = CopyAlphaChannel(alpha, alpha->width, alpha->height);
        if (!e->alpha) {
            FreeMemory(e);
            return ERR_MEM;
        }
    }
    std::memcpy(e->key, key, length + 1);
    e->width = width;
    e->height = height;
    e->rowLength = rowLength;
    e->vector = vector;
    e->image = RetainRawImage(image);
    *sLast = e;
    sLast = &e->next;
    return 0;
}

vlErrorCode FindPictureCacheEntry(const char *key, int32_t wantAlpha, int32_t *width, int32_t *height,
                                  int32_t *rowLength, vlRawImage **image, vlAlphaChannel **alpha, int32_t *vector) {
    vlPictureCacheEntry *e = sFirst;
    while (e && CompareNoCase(e->key, key) != 0) e = e->next;
    // Only the first match counts; a later entry with the same key and an alpha channel is not
    // tried.
    if (!e || (wantAlpha && !e->alpha)) return ERR_CACHEERROR;
    if (alpha) *alpha = nullptr;
    if (wantAlpha && alpha) {
        *alpha = CopyAlphaChannel(e->alpha, e->alpha->width, e->alpha->height);
        // No image reference has been taken yet, so the caller has none to release.
        if (!*alpha) return ERR_MEM;
    }
    *width = e->width;
    *height = e->height;
    *rowLength = e->rowLength;
    *vector = e->vector;
    *image = RetainRawImage(e->image);
    return 0;
}

void FreePictureCache() {
    while (sFirst) {
        vlPictureCacheEntry *e = sFirst;
        sFirst = e->next;
        ReleaseRawImage(e->image);
        FreeAlphaChannel(e->alpha);
        FreeMemory(e);
    }
    // The tail pointer would otherwise still point into a freed entry at the next add.
    sLast = &sFirst;
}
