// The shared cache of loaded ske records and texture pictures, with
// reference counts, and the two texture callbacks over the host's picture
// functions. A ske file and each picture are loaded once however many
// animations use them. Main thread only.
#pragma once

#include <cstdint>

#include "plugins/kavro/tavlin.h"
#include "plugins/kavro/tavlin_stream.h"

// Longest name an entry holds (file names and built texture paths); longer
// ones fail to load.
constexpr int32_t kCacheNameSize = 1024;

constexpr int32_t kCacheFree = 0;
constexpr int32_t kCacheTexture = -1;
constexpr int32_t kCacheTavlin = -2;

struct TavlinCacheEntry {
    char name[kCacheNameSize];  // as the caller passed it; compared without regard to case
    void *data;                 // the Tavlin record or TavlinImage; NULL when free
    TavlinCacheEntry *next;
    int32_t refCount;
    int32_t kind;               // kCacheTexture, kCacheTavlin or kCacheFree
};

// Makes a picture of a texture file (key: colour made transparent, 0 for
// none); NULL on failure.
typedef TavlinImage *(*TextureLoadFunction)(const char *path, uint32_t key, void *user);
typedef void (*TextureFreeFunction)(TavlinImage *image, void *user);

struct TextureCallbacks {
    TextureLoadFunction load;
    TextureFreeFunction free;
    void *user;
};

// The chain's first entry (static); further entries come from the host.
extern TavlinCacheEntry gCacheFirst;

// Empties the first entry (InitPlugin).
void ResetCache();

// The cached record of the file, with one more reference, or the file
// loaded with its textures into the first free entry. NULL when the file
// cannot be opened or read, a texture fails, or memory runs out.
Tavlin *AcquireTavlin(const char *name, const TextureCallbacks *textures);
// Reads the record from the stream into the free entry and acquires its
// textures (paths relative to name's folder). NULL on failure, after which
// nothing of it is left allocated and the entry is free.
Tavlin *LoadTavlinEntry(TavlinStream *stream, const char *name, TavlinCacheEntry *entry,
                        const TextureCallbacks *textures);
// The cached picture of path, with one more reference, or the picture made
// by the load callback. NULL (after "FAILED") when it cannot be made.
TavlinImage *AcquireTexture(const char *path, uint32_t key, const TextureCallbacks *textures);
// Drops one reference of the entry that holds data; at 0 a record releases
// its textures and is freed, a picture goes to the free callback.
void ReleaseCached(void *data, const TextureCallbacks *textures);
// Frees everything the cache holds, whatever the counts (ClosePlugin).
void ReleaseAllCached(const TextureCallbacks *textures);

// The callbacks LoadTavlin uses: pictures through HostLoadPicture, with the
// colour key applied; user value unused.
TavlinImage *TextureLoad(const char *path, uint32_t key, void *user);
void TextureFree(TavlinImage *image, void *user);
extern const TextureCallbacks kHostTextures;
