/*
 * Shares loaded skeletons and texture pictures through one chain of reference-counted entries that
 * starts at gCacheFirst. A request walks the chain, takes a matching entry it meets, or loads into
 * the first entry without data. Loading a skeleton acquires its textures through the same chain,
 * and the last release of the skeleton gives them back. Releases go by data pointer, and emptied
 * entries stay linked for reuse until ReleaseAllCached. ResetCache must have run, with gHost set,
 * before the first request.
 */
#include "plugins/kavro/tavlin_cache.h"

#include <cstring>

#include "plugins/kavro/kavro_host.h"
#include "plugins/kavro/sv_array.h"
#include "plugins/kavro/tavlin_reader.h"

TavlinCacheEntry gCacheFirst;

const TextureCallbacks kHostTextures = {TextureLoad, TextureFree, nullptr};

namespace {

void ClearEntry(TavlinCacheEntry *entry)
{
    // The next pointer is left alone: the entry stays in the chain, and its null data marks it as
    // free for the next load.
    entry->name[0] = 0;
    entry->data = nullptr;
    entry->refCount = 0;
    entry->kind = kCacheFree;
}

// The entry after this one, appended (zeroed) at the end of the chain when
// there is none; NULL when out of memory.
TavlinCacheEntry *NextEntry(TavlinCacheEntry *entry)
{
    if (entry->next == nullptr) {
        TavlinCacheEntry *added = static_cast<TavlinCacheEntry *>(KavroMalloc(sizeof(TavlinCacheEntry)));
        if (added == nullptr)
            return nullptr;
        // Zeroing leaves data null, so the walk that asked for the entry finds it free and loads
        // into it.
        memset(added, 0, sizeof *added);
        entry->next = added;
    }
    return entry->next;
}

bool FitsEntry(const char *name)
{
    // Strictly less, to leave room for the terminating zero.
    return strlen(name) < size_t(kCacheNameSize);
}

// The folder part of name (up to its last '/', or its last '\\' when it has
// no '/') followed by file; 0 when the result does not fit.
int BuildTexturePath(char *path, size_t size, const char *name, const char *file)
{
    const char *separator = strrchr(name, '/');
    if (separator == nullptr)
        separator = strrchr(name, '\\');
    // The separator is kept with the folder: "anims/hero.ske" has a folder part of 6 characters,
    // and with "body.png" gives "anims/body.png". A name without a separator leaves the file name
    // alone.
    const size_t folder = separator == nullptr ? 0 : size_t(separator - name) + 1;
    const size_t length = strlen(file);
    if (folder + length + 1 > size)
        return 0;
    memcpy(path, name, folder);
    memcpy(path + folder, file, length + 1);
    return 1;
}

void ReleaseImages(Tavlin *t, const TextureCallbacks *textures)
{
    // Gives back one reference for each picture acquired. Setting the count to 0 keeps a repeated
    // call from releasing them twice.
    const int32_t count = SvCount(t->images);
    for (int32_t i = 0; i < count; i++)
        ReleaseCached(t->images[i], textures);
    SvSetCount(t->images, 0);
}

int32_t Clamp(int32_t value, int32_t low, int32_t high)
{
    return value < low ? low : value > high ? high : value;
}

// Keeps every texture rectangle inside its picture.
void ClampTextureRectangles(Tavlin *t)
{
    for (uint32_t i = 0; i < t->textureCount; i++) {
        TavlinTexture &x = t->textures[i];
        if (x.image == nullptr)
            continue;
        const int32_t w = x.image->width > 0 ? x.image->width : 0;
        const int32_t h = x.image->height > 0 ? x.image->height : 0;
        // The corner is clamped before the size, which depends on it. In a picture 64 wide, x = 50
        // with w = 30 keeps x and cuts w to 14, while x = 80 becomes 64 and leaves w = 0.
        x.x = Clamp(x.x, 0, w);
        x.y = Clamp(x.y, 0, h);
        x.w = Clamp(x.w, 0, w - x.x);
        x.h = Clamp(x.h, 0, h - x.y);
    }
}

void FreeRecord(Tavlin *t)
{
    // ReleaseImages reads the record's image list, so where the references must be given back it
    // has to run before this.
    FreeTavlinRecord(t);
    KavroFree(t);
}

}  // namespace

void ResetCache()
{
    // Drops the chain without freeing it, so it is meant for a cache that is new or already
    // released.
    memset(gCacheFirst.name, 0, sizeof gCacheFirst.name);
    gCacheFirst.data = nullptr;
    gCacheFirst.next = nullptr;
    gCacheFirst.refCount = 0;
    gCacheFirst.kind = kCacheFree;
}

Tavlin *AcquireTavlin(const char *name, const TextureCallbacks *textures)
{
    if (name == nullptr || !FitsEntry(name))
        return nullptr;
    // NextEntry appends a free entry at the end, so the walk ends in a match, a load or, when
    // memory runs out, the null return below.
    for (TavlinCacheEntry *entry = &gCacheFirst; entry != nullptr; entry = NextEntry(entry)) {
        if (entry->data == nullptr) {
            TavlinStream stream = {};
            if (!OpenFileStream(&stream, name))
                return nullptr;
            Tavlin *t = LoadTavlinEntry(&stream, name, entry, textures);
            CloseFileStream(&stream);
            return t;
        }
        if (entry->kind == kCacheTavlin && KavroCompareNoCase(entry->name, name) == 0) {
            entry->refCount++;
            return static_cast<Tavlin *>(entry->data);
        }
    }
    return nullptr;
}

// Expects a free entry and a name already checked to fit it, and leaves the stream for the caller
// to close. On failure the entry is free again and no picture reference is kept.
Tavlin *LoadTavlinEntry(TavlinStream *stream, const char *name, TavlinCacheEntry *entry,
                        const TextureCallbacks *textures)
{
    Tavlin *t = static_cast<Tavlin *>(KavroMalloc(sizeof(Tavlin)));
    if (t == nullptr)
        return nullptr;
    memset(t, 0, sizeof *t);
    // The entry is taken while the textures are acquired, so that they go
    // into entries of their own.
    entry->data = t;
    TavlinTextureList list = {};
    bool ok = ReadTavlinFile(t, &list, stream) != 0;
    // Sizing the list up front lets the loop store pictures without growing it. The count then
    // goes back to 0, so that at any moment it covers just the pictures acquired.
    if (ok && !SV_RESIZE(t->images, list.count)) {
        KavroLog("Failed SV_RESIZE on pTavlin->textures\r\n");
        ok = false;
    }
    SvSetCount(t->images, 0);
    for (uint32_t i = 0; ok && i < list.count; i++) {
        char path[kCacheNameSize + sizeof list.files[i].name];
        const bool built = BuildTexturePath(path, sizeof path, name, list.files[i].name) != 0;
        KavroLog("Loading texture %s ... ", built ? path : list.files[i].name);
        TavlinImage *image = built ? AcquireTexture(path, list.files[i].colorKey, textures) : nullptr;
        if (image == nullptr) {
            KavroLog("FAILED\r\n");
            // If the third of three files fails, the count is 2 and those two are released. The
            // earlier failures happen before any picture is acquired and need no such step.
            ReleaseImages(t, textures);
            ok = false;
            break;
        }
        KavroLog("SUCCESS\r\n");
        const int32_t acquired = SvCount(t->images);
        t->images[acquired] = image;
        SvSetCount(t->images, acquired + 1);
        // Several textures can show parts of the same file, so each one naming file i gets this
        // picture.
        for (uint32_t x = 0; x < t->textureCount; x++) {
            if (t->textures[x].file == i)
                t->textures[x].image = image;
        }
    }
    FreeTextureList(&list);
    if (!ok) {
        FreeRecord(t);
        ClearEntry(entry);
        return nullptr;
    }
    // Has to wait until the pictures are linked, as their sizes are the limits.
    ClampTextureRectangles(t);
    KavroLog("Cleaning up\r\n");
    // The name is filled in only for a finished record; a load that fails never gets this far.
    memcpy(entry->name, name, strlen(name) + 1);
    entry->refCount = 1;
    entry->kind = kCacheTavlin;
    return t;
}

TavlinImage *AcquireTexture(const char *path, uint32_t key, const TextureCallbacks *textures)
{
    if (!FitsEntry(path)) {
        KavroLog("FAILED\r\n");
        return nullptr;
    }
    for (TavlinCacheEntry *entry = &gCacheFirst; entry != nullptr; entry = NextEntry(entry)) {
        if (entry->data == nullptr) {
            // The entry is written only after the load succeeds, so a failure leaves it free.
            TavlinImage *image = textures->load(path, key, textures->user);
            if (image == nullptr) {
                KavroLog("FAILED\r\n");
                return nullptr;
            }
            memcpy(entry->name, path, strlen(path) + 1);
            entry->data = image;
            entry->refCount = 1;
            entry->kind = kCacheTexture;
            return image;
        }
        if (entry->kind == kCacheTexture && KavroCompareNoCase(entry->name, path) == 0) {
            entry->refCount++;
            return static_cast<TavlinImage *>(entry->data);
        }
    }
    return nullptr;
}

// A null or unknown pointer does nothing. With two references the first call only lowers the count
// to 1; the second frees the data. For a skeleton this calls itself again through ReleaseImages,
// once per picture, and goes no deeper because pictures hold no references.
void ReleaseCached(void *data, const TextureCallbacks *textures)
{
    if (data == nullptr)
        return;
    TavlinCacheEntry *entry = &gCacheFirst;
    while (entry != nullptr && entry->data != data)
        entry = entry->next;
    if (entry == nullptr || --entry->refCount > 0)
        return;
    if (entry->kind == kCacheTavlin) {
        Tavlin *t = static_cast<Tavlin *>(data);
        ReleaseImages(t, textures);
        FreeRecord(t);
    } else if (entry->kind == kCacheTexture) {
        textures->free(static_cast<TavlinImage *>(data), textures->user);
    }
    ClearEntry(entry);
}

void ReleaseAllCached(const TextureCallbacks *textures)
{
    TavlinCacheEntry *entry = &gCacheFirst;
    while (entry != nullptr) {
        // Read now, because the entry itself may be freed before the step to the next one.
        TavlinCacheEntry *next = entry->next;
        if (entry->data != nullptr) {
            // Every picture is freed by its own entry.
            if (entry->kind == kCacheTavlin)
                FreeRecord(static_cast<Tavlin *>(entry->data));
            else if (entry->kind == kCacheTexture)
                textures->free(static_cast<TavlinImage *>(entry->data), textures->user);
        }
        // The first entry is a static object, not a host block, so it is cleared below instead.
        if (entry != &gCacheFirst)
            KavroFree(entry);
        entry = next;
    }
    ClearEntry(&gCacheFirst);
    gCacheFirst.next = nullptr;
}

// Returns a picture that the caller owns and gives back through TextureFree. Each failure after
// the first allocation undoes what was obtained so far.
TavlinImage *TextureLoad(const char *path, uint32_t key, void *)
{
    TavlinImage *image = static_cast<TavlinImage *>(KavroMalloc(sizeof(TavlinImage)));
    if (image == nullptr)
        return nullptr;
    memset(image, 0, sizeof *image);
    const vlGraphicsTable *graphics = gHost->graphics;
    image->picture = graphics->HostLoadPicture(path, 0, &image->width, &image->height, &image->hasAlpha);
    if (image->picture == nullptr) {
        KavroFree(image);
        return nullptr;
    }
    image->pixels = static_cast<uint32_t *>(graphics->HostGetPictureData(image->picture));
    if (image->pixels == nullptr || image->width <= 0 || image->height <= 0) {
        graphics->HostFreePicture(image->picture);
        KavroFree(image);
        return nullptr;
    }
    // Key 0 means no key, so pure black cannot be chosen. For 0xFF00FF every texel with bytes 255,
    // 0, 255 is zeroed, colour and alpha alike; its old alpha plays no part in the match.
    if (key != 0) {
        // Texels are the bytes red, green, blue, alpha in memory.
        const uint8_t rgb[3] = {uint8_t(key >> 16), uint8_t(key >> 8), uint8_t(key)};
        const uint64_t count = uint64_t(image->width) * uint64_t(image->height);
        uint8_t *texel = static_cast<uint8_t *>(static_cast<void *>(image->pixels));
        for (uint64_t i = 0; i < count; i++, texel += 4) {
            if (texel[0] == rgb[0] && texel[1] == rgb[1] && texel[2] == rgb[2])
                memset(texel, 0, 4);
        }
    }
    return image;
}

void TextureFree(TavlinImage *image, void *)
{
    if (image == nullptr)
        return;
    // The pixels belong to the host's picture and are not freed separately.
    gHost->graphics->HostFreePicture(image->picture);
    KavroFree(image);
}
