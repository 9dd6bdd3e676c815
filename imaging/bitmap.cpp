// Allocation and release of bitmaps, masks and alpha channels, borrowed
// records around caller data and the temporary wrappers of the blit core.
#include "imaging/bitmap.h"

#include "platform/linux/memory.h"

namespace {

// Largest block the allocator takes (its size is a signed 32-bit value).
constexpr int64_t kMaxBlock = INT32_MAX;

// rows x bytesPerRow in 64 bits; -1 when the block cannot be allocated
// (negative sizes or more than the allocator's 32-bit size).
int64_t BlockSize(int64_t rows, int64_t bytesPerRow) {
    if (rows < 0 || bytesPerRow < 0) return -1;
    if (bytesPerRow > kMaxBlock) return -1;
    if (bytesPerRow != 0 && rows > kMaxBlock / bytesPerRow) return -1;
    return rows * bytesPerRow;
}

int64_t BitMapRow64(int64_t width) { return (width - width % 4 + 4) * 4; }
int64_t MaskRow64(int64_t width) { return width / 8 + 1; }
int64_t AlphaRow64(int64_t width) { return (width + 3) / 4 * 4; }

int32_t Row32(int64_t row) { return (row < 0 || row > kMaxBlock) ? -1 : static_cast<int32_t>(row); }

}  // namespace

int32_t BitMapBytesPerRow(int32_t width) { return width < 0 ? -1 : Row32(BitMapRow64(width)); }
int32_t MaskBytesPerRow(int32_t width) { return width < 0 ? -1 : Row32(MaskRow64(width)); }
int32_t AlphaBytesPerRow(int32_t width) { return width < 0 ? -1 : Row32(AlphaRow64(width)); }

vlBitMap *AllocBitMap(int32_t width, int32_t height) {
    if (width < 0 || height <= 0) return nullptr;
    const int32_t bytesPerRow = BitMapBytesPerRow(width);
    const int64_t size = BlockSize(height, bytesPerRow);
    if (bytesPerRow < 0 || size <= 0) return nullptr;

    vlBitMap *bitmap = static_cast<vlBitMap *>(AllocMemory(sizeof(vlBitMap), 1));
    if (!bitmap) return nullptr;
    bitmap->pixels = static_cast<uint8_t *>(AllocMemory(static_cast<int32_t>(size), 0));
    if (!bitmap->pixels) {
        FreeMemory(bitmap);
        return nullptr;
    }
    bitmap->width = width;
    bitmap->height = height;
    bitmap->bytesPerRow = bytesPerRow;
    bitmap->bytesPerPixel = 4;
    bitmap->pixelFormat = gDisplayPixelFormat;
    return bitmap;
}

vlBitMap *AllocHardwareBitMap(int32_t width, int32_t height) {
    // No video memory on this platform: an ordinary bitmap.
    return AllocBitMap(width, height);
}

void FreeBitMap(vlBitMap *bitmap) {
    if (!bitmap) return;  // callers test first; a NULL that slips through is harmless
    FreeMemory(bitmap->pixels);
    FreeMemory(bitmap);
}

namespace {

// Shared by masks and alpha channels, which have the same layout.
template <typename Plane>
Plane *AllocPlane(int32_t width, int32_t height, int64_t bytesPerRow, int32_t clear) {
    if (width < 0 || height <= 0) return nullptr;
    const int64_t size = BlockSize(height, bytesPerRow);
    if (size <= 0) return nullptr;
    Plane *plane = static_cast<Plane *>(AllocMemory(sizeof(Plane), 1));
    if (!plane) return nullptr;
    plane->data = static_cast<uint8_t *>(AllocMemory(static_cast<int32_t>(size), clear ? 1 : 0));
    if (!plane->data) {
        FreeMemory(plane);
        return nullptr;
    }
    plane->width = width;
    plane->height = height;
    plane->bytesPerRow = static_cast<int32_t>(bytesPerRow);
    plane->borrowed = 0;
    return plane;
}

template <typename Plane>
void FreePlane(Plane *plane) {
    if (!plane) return;
    if (!plane->borrowed) FreeMemory(plane->data);
    FreeMemory(plane);
}

template <typename Plane>
Plane *NewBorrowedPlane(uint8_t *data, int32_t width, int32_t height, int32_t bytesPerRow) {
    Plane *plane = static_cast<Plane *>(AllocMemory(sizeof(Plane), 1));
    if (!plane) return nullptr;
    plane->data = data;
    plane->width = width;
    plane->height = height;
    plane->bytesPerRow = bytesPerRow;
    plane->borrowed = 1;
    return plane;
}

template <typename Plane>
void RepointPlane(Plane *plane, uint8_t *data, int32_t bytesPerRow) {
    // A record that owned its block would otherwise lose it for good.
    if (!plane->borrowed && plane->data != data) FreeMemory(plane->data);
    if (plane->data != data) plane->borrowed = 1;
    plane->data = data;
    plane->bytesPerRow = bytesPerRow;
}

}  // namespace

vlMask *AllocMask(const vlBitMap * /*friendBitMap*/, int32_t width, int32_t height, int32_t clear) {
    if (width < 0) return nullptr;
    return AllocPlane<vlMask>(width, height, MaskRow64(width), clear);
}

vlAlphaChannel *AllocAlphaChannel(int32_t width, int32_t height, int32_t clear) {
    if (width < 0) return nullptr;
    return AllocPlane<vlAlphaChannel>(width, height, AlphaRow64(width), clear);
}

void FreeMask(vlMask *mask) { FreePlane(mask); }
void FreeAlphaChannel(vlAlphaChannel *alpha) { FreePlane(alpha); }

vlMask *NewBorrowedMask(uint8_t *data, int32_t bytesPerRow) {
    return NewBorrowedPlane<vlMask>(data, 0, 0, bytesPerRow);
}

vlAlphaChannel *NewBorrowedAlphaChannel(uint8_t *data, int32_t width, int32_t height,
                                        int32_t bytesPerRow) {
    return NewBorrowedPlane<vlAlphaChannel>(data, width, height, bytesPerRow);
}

void RepointMaskData(vlMask *mask, uint8_t *data, int32_t bytesPerRow) {
    RepointPlane(mask, data, bytesPerRow);
}

void RepointAlphaData(vlAlphaChannel *alpha, uint8_t *data, int32_t bytesPerRow) {
    RepointPlane(alpha, data, bytesPerRow);
}

// The temporaries are per thread so that no two threads ever share one;
// today only the blit core on the main thread uses them.
vlMask *TempMaskFromData(uint8_t *data, int32_t /*ignored*/, int32_t width, int32_t height) {
    static thread_local vlMask temp;
    temp.data = data;
    temp.width = width;
    temp.height = height;
    temp.bytesPerRow = width / 8 + 1;
    temp.borrowed = 1;
    return &temp;
}

vlAlphaChannel *TempAlphaFromData(uint8_t *data, int32_t bytesPerRow) {
    static thread_local vlAlphaChannel temp;
    temp.data = data;
    temp.bytesPerRow = bytesPerRow;
    temp.borrowed = 1;
    return &temp;
}

void FreePictureBuffer(void *pixels) { FreeMemory(pixels); }

int64_t PictureBufferBytes(int64_t width, int64_t height) {
    if (width < 1 || height < 1 || width > 0x7FFFFFFF || height > 0x7FFFFFFF) return -1;
    const int64_t count = width * height;
    return count > 0x7FFFFFFF / 4 ? -1 : count * 4;
}

uint32_t *AllocPictureBuffer(int64_t width, int64_t height, int32_t clear) {
    const int64_t bytes = PictureBufferBytes(width, height);
    if (bytes < 0) return nullptr;
    return static_cast<uint32_t *>(AllocMemory(static_cast<int32_t>(bytes), clear));
}
