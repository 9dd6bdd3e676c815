// The picture cache: raw images kept under a key (compared without regard
// to case) while the preload list runs, so that a picture it names twice
// is read once. Entries hold one reference on their raw image and their own
// copy of its alpha channel; the start-up empties the cache when the
// preload list is done, and the shutdown again. Main thread only.
#pragma once

#include <cstdint>

#include "base/error_codes.h"

struct vlRawImage;
struct vlAlphaChannel;

// Appends an entry: copies the key and the alpha channel and retains the
// raw image. 0 or ERR_MEM. Keys of any length are kept whole.
vlErrorCode AddPictureCacheEntry(const char *key, int32_t width, int32_t height, int32_t rowLength,
                                 vlRawImage *image, const vlAlphaChannel *alpha, int32_t vector);
// The first entry with the key: its values, a new reference on its raw
// image and, when wanted, a new copy of its alpha channel. ERR_CACHEERROR
// when no entry has the key, or alpha is wanted and the entry has none;
// ERR_MEM.
vlErrorCode FindPictureCacheEntry(const char *key, int32_t wantAlpha, int32_t *width, int32_t *height,
                                  int32_t *rowLength, vlRawImage **image, vlAlphaChannel **alpha, int32_t *vector);
// Releases every entry.
void FreePictureCache();
