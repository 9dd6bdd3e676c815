// Raw images: the record's lifecycle, LoadRawImage's sizes, rescaling and
// alpha channels, the vector path through loader callbacks, IdentifyPicture
// and RawImageToBrushData. The picture readers and plug-ins live above the
// imaging engine; here stand-ins are installed through the same hooks.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "imaging/raw_image.h"
#include "platform/linux/memory.h"

namespace {

// A picture reader stand-in: "WxH" names a raster picture of that size
// whose pixel (x, y) is 0xAARRGGBB with red x, green y (alpha 0, or a ramp
// when the name starts with "alpha:"); "missing" cannot be read.
std::string gLastErrorArg;

// Stands in for the file readers by deriving everything from the name. The pixel buffer is handed
// to the caller through the pointer and is not freed here.
vlErrorCode FakeLoadPictureFile(const char *path, int32_t *, int32_t, int32_t,
                                uint32_t **pixels, uint32_t **palette, int32_t *transparent,
                                int32_t *width, int32_t *height, int32_t *hasAlpha) {
    gLastErrorArg = path;
    std::string name(path);
    if (name == "missing") return ERR_READFILE;
    const bool alpha = name.rfind("alpha:", 0) == 0;
    if (alpha) name = name.substr(6);
    int w = 0, h = 0;
    // Names that are not a size, such as "notes.txt", fail as unreadable pictures.
    if (std::sscanf(name.c_str(), "%dx%d", &w, &h) != 2) return ERR_LOADPICTURE2;
    // A caller that only wants size and alpha can pass null, and then nothing is allocated.
    if (pixels != nullptr) {
        uint32_t *p = static_cast<uint32_t *>(AllocMemory(w * h * 4, 0));
        // The ramp runs from 0 at the left to 255 at the right: a width of 6 gives steps of 51.
        // The inner test avoids a division by zero for pictures one pixel wide.
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++)
                p[y * w + x] = (alpha ? uint32_t((x * 255) / (w > 1 ? w - 1 : 1)) << 24 : 0) |
                               uint32_t(x & 255) << 16 | uint32_t(y & 255) << 8;
        *pixels = p;
    }
    if (palette != nullptr) *palette = nullptr;
    // -1 reports that the picture has no transparent colour.
    if (transparent != nullptr) *transparent = -1;
    *width = w;
    *height = h;
    if (hasAlpha != nullptr) *hasAlpha = alpha;
    return 0;
}

void FakeSetErrorArgString(const char *text) { gLastErrorArg = text; }

class RawImageTest : public ::testing::Test {
  protected:
    void SetUp() override {
        vlPictureFileHooks hooks = {FakeLoadPictureFile, FakeSetErrorArgString};
        SetPictureFileHooks(&hooks);
    }
    // Also clears the hooks that single tests install themselves. A failed ASSERT leaves the test
    // body early, so the cleanup cannot be left to the end of a test.
    void TearDown() override {
        SetPictureFileHooks(nullptr);
        SetImagePluginHooks(nullptr);
        SetMakePictureBitMapsHook(nullptr);
    }
};

// Collects the outputs of one load and releases them on scope exit, including an early return from
// a failed ASSERT. A copy would release the same pointers twice, so pass it by pointer.
struct Loaded {
    vlErrorCode error = -1;
    vlRawImage *image = nullptr;
    vlAlphaChannel *alpha = nullptr;
    // The start values differ from what a successful load reports. transparent begins at -2
    // because -1 is a real answer.
    int32_t width = 0, height = 0, rowLength = 0, hasAlpha = -1, vector = -1, transparent = -2;
    ~Loaded() {
        ReleaseRawImage(image);
        FreeAlphaChannel(alpha);
    }
};

// Fills a Loaded through LoadRawImage. Positive sizes are pixels, negative ones are percentages,
// and 0 keeps the loaded size.
void LoadInto(Loaded *l, const char *name, int32_t alphaRequest, int32_t w, int32_t h,
              int32_t smooth = 0) {
    l->error = LoadRawImage(name, nullptr, -1, 0, alphaRequest, w, h, smooth, &l->image, &l->alpha,
                            nullptr, &l->transparent, &l->width, &l->height, &l->rowLength,
                            &l->hasAlpha, &l->vector);
}

// Sizes count 4 bytes per pixel and must fit a signed 32-bit allocation. 0x1FFFFFFF pixels need
// 0x7FFFFFFC bytes, the largest size that fits; one pixel more needs 0x80000000.
TEST(PictureBuffers, SixtyFourBitSizesAreCheckedAgainstTheAllocator) {
    EXPECT_EQ(4, PictureBufferBytes(1, 1));
    EXPECT_EQ(0x7FFFFFFC, PictureBufferBytes(0x1FFFFFFF, 1));
    EXPECT_EQ(-1, PictureBufferBytes(0x20000000, 1));
    // In 32 bits 70000 * 70000 would wrap to 605032704, a plausible pixel count, so the product
    // has to be checked in 64 bits.
    EXPECT_EQ(-1, PictureBufferBytes(70000, 70000));
    EXPECT_EQ(-1, PictureBufferBytes(0x7FFFFFFF, 0x7FFFFFFF));
    // Empty and negative sizes give the same -1 as overflowing ones, so callers have a single
    // failure value to test.
    EXPECT_EQ(-1, PictureBufferBytes(0, 5));
    EXPECT_EQ(-1, PictureBufferBytes(5, -1));
    // This product is exactly 2^32 and would wrap to 0 in 32 bits.
    EXPECT_EQ(nullptr, AllocPictureBuffer(65536, 65536, 0));
    // The last argument asks for cleared memory.
    uint32_t *cleared = AllocPictureBuffer(3, 2, 1);
    ASSERT_NE(nullptr, cleared);
    for (int i = 0; i < 6; i++) EXPECT_EQ(0u, cleared[i]);
    FreePictureBuffer(cleared);
}

// -50 turns 640 into 320 while the height of 0 keeps 480, and -25 turns 480 into 120. A request of
// -100 percent changes nothing and therefore must not create a scaled copy.
TEST_F(RawImageTest, WantedSizes) {
    struct Case {
        const char *name;
        int32_t wantedWidth, wantedHeight, width, height;
    } cases[] = {
        {"640x480", -50, 0, 320, 480}, {"640x480", 0, 0, 640, 480},
        {"640x480", 100, -25, 100, 120}, {"640x480", -100, -100, 640, 480},
        {"10x10", -1, -1, 10, 10},  // 0.1 pixel: the loaded size
        {"7x3", 21, 9, 21, 9},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.wantedWidth) + "," +
                     std::to_string(c.wantedHeight));
        // The resulting sizes must not depend on which rescaler is chosen.
        for (int32_t smooth : {0, 1}) {
            Loaded l;
            LoadInto(&l, c.name, RAWALPHA_NONE, c.wantedWidth, c.wantedHeight, smooth);
            ASSERT_EQ(0, l.error);
            EXPECT_EQ(c.width, l.width);
            EXPECT_EQ(c.height, l.height);
            EXPECT_EQ(c.width, l.rowLength);
            EXPECT_EQ(0, l.vector);
            EXPECT_EQ(-1, l.transparent);
            int32_t ow = 0, oh = 0;
            // The record reports the size of the picture as loaded, even when the pixels handed
            // out were rescaled.
            GetRawImageSize(l.image, &ow, &oh);
            int32_t lw = 0, lh = 0;
            std::sscanf(c.name, "%dx%d", &lw, &lh);
            EXPECT_EQ(lw, ow);
            EXPECT_EQ(lh, oh);
            const bool scaled = c.width != lw || c.height != lh;
            // A second buffer exists only when the size really changed. GetRawImagePixels prefers
            // it and otherwise returns the loaded pixels.
            EXPECT_EQ(scaled, l.image->scaledPixels != nullptr);
            EXPECT_EQ(scaled ? l.image->scaledPixels : l.image->pixels, GetRawImagePixels(l.image));
            EXPECT_EQ(0, RawImageOwnsPixels(l.image));
        }
    }
    // The nearest rescale takes whole source pixels: red is the source x.
    Loaded l;
    // Both directions grow by 3. Output column 7 reads source column 7 / 3 = 2, and the last pixel
    // (20, 8) reads source (6, 2), hence 0x060200.
    LoadInto(&l, "7x3", RAWALPHA_NONE, 21, 9);
    ASSERT_EQ(0, l.error);
    const uint32_t *p = GetRawImagePixels(l.image);
    EXPECT_EQ(0x000000u, p[0]);
    EXPECT_EQ(0x020000u, p[7]);
    EXPECT_EQ(0x060200u, p[8 * 21 + 20]);
}

TEST_F(RawImageTest, HugeSizesAreOutOfMemory) {
    // As a percentage, -100000000 scales by a million, so 640 becomes 640000000 columns. The
    // positive value asks for its pixels directly. Both must fail cleanly with no record returned.
    for (int32_t wanted : {-100000000, 2000000000}) {
        Loaded l;
        LoadInto(&l, "640x480", RAWALPHA_NONE, wanted, wanted);
        EXPECT_EQ(ERR_MEM, l.error);
        EXPECT_EQ(nullptr, l.image);
    }
}

TEST_F(RawImageTest, AlphaRequests) {
    {
        Loaded l;
        gLastErrorArg.clear();
        // Requiring alpha from a picture without it fails the whole load, and no image is handed
        // out.
        LoadInto(&l, "4x4", RAWALPHA_REQUIRED, 0, 0);
        EXPECT_EQ(ERR_NOALPHA, l.error);
        EXPECT_EQ("4x4", gLastErrorArg);
        EXPECT_EQ(nullptr, l.image);
    }
    {
        Loaded l;
        // Merely wanting alpha is no error when there is none: the load succeeds and the channel
        // stays null.
        LoadInto(&l, "4x4", RAWALPHA_WANTED, 0, 0);
        EXPECT_EQ(0, l.error);
        EXPECT_EQ(nullptr, l.alpha);
        EXPECT_EQ(0, l.hasAlpha);
    }
    for (int32_t request : {RAWALPHA_REQUIRED, RAWALPHA_WANTED}) {
        Loaded l;
        LoadInto(&l, "alpha:6x2", request, 0, 0);
        ASSERT_EQ(0, l.error);
        ASSERT_NE(nullptr, l.alpha);
        EXPECT_EQ(1, l.hasAlpha);
        EXPECT_EQ(6, l.alpha->width);
        // Reads the second row, so a wrong bytesPerRow would show up. The expected values are the
        // ramp's steps of 255 / 5 = 51.
        for (int32_t x = 0; x < 6; x++) EXPECT_EQ(x * 51, l.alpha->data[l.alpha->bytesPerRow + x]);
    }
    Loaded none;
    // The picture has alpha, but a channel that was not asked for is not made.
    LoadInto(&none, "alpha:6x2", RAWALPHA_NONE, 0, 0);
    EXPECT_EQ(nullptr, none.alpha);
    Loaded missing;
    LoadInto(&missing, "missing", RAWALPHA_NONE, 0, 0);
    EXPECT_EQ(ERR_READFILE, missing.error);
}

TEST_F(RawImageTest, SmoothRescaleKeepsTheAlpha) {
    // A 64-wide alpha ramp scaled to 32 x 4: the alpha channel and the
    // pixels' top bytes still ramp (the smooth colour kernel alone would
    // leave 0 there).
    Loaded l;
    LoadInto(&l, "alpha:64x4", RAWALPHA_REQUIRED, 32, 4, 1);
    ASSERT_EQ(0, l.error);
    ASSERT_NE(nullptr, l.alpha);
    const uint32_t *p = GetRawImagePixels(l.image);
    // Starts at column 1 because each value is compared with its left neighbour. Pixel rows are 32
    // long, while alpha rows use their own bytesPerRow.
    for (int32_t y = 0; y < 4; y++)
        for (int32_t x = 1; x < 32; x++) {
            EXPECT_GT(l.alpha->data[y * l.alpha->bytesPerRow + x],
                      l.alpha->data[y * l.alpha->bytesPerRow + x - 1]);
            EXPECT_EQ(l.alpha->data[y * l.alpha->bytesPerRow + x], p[y * 32 + x] >> 24);
        }
    // The source ramp ends at 255, so the last column has to stay close to that after blending.
    EXPECT_GE(l.alpha->data[31], 240);
}

// Undoes what SetUp installed. Loading reports an unreadable picture, and identifying simply
// answers no.
TEST_F(RawImageTest, WithoutTheReadersNothingLoads) {
    SetPictureFileHooks(nullptr);
    Loaded l;
    LoadInto(&l, "4x4", RAWALPHA_NONE, 0, 0);
    EXPECT_EQ(ERR_LOADPICTURE2, l.error);
    int32_t vector = -1, w = -1, h = -1, a = -1;
    EXPECT_EQ(0, IdentifyPicture("4x4", &vector, &w, &h, &a));
}

TEST_F(RawImageTest, IdentifyPicture) {
    int32_t vector = -1, w = 0, h = 0, a = -1;
    EXPECT_EQ(1, IdentifyPicture("alpha:5x6", &vector, &w, &h, &a));
    EXPECT_EQ(0, vector);
    EXPECT_EQ(5, w);
    EXPECT_EQ(6, h);
    EXPECT_EQ(1, a);
    EXPECT_EQ(0, IdentifyPicture("notes.txt", &vector, &w, &h, &a));
}

// A callback owner that renders a picture of any size: pixel (x, y) is x + y.
struct VectorSource {
    // The size to render next. It stays 0 until SourceTransform sets it.
    int32_t width = 0, height = 0;
    double matrix[4] = {};
    // Both counters let tests check how often the callbacks ran.
    int32_t transforms = 0;
    int32_t frees = 0;
    // Owned by the source: replaced at each render and freed by SourceFree.
    uint32_t *pixels = nullptr;
};

// Renders at the size last stored by SourceTransform. The previous buffer is freed first, so a
// pointer from an earlier call becomes invalid.
uint32_t *SourceGetPixels(void *handle, vlImageInfo *info) {
    VectorSource *s = static_cast<VectorSource *>(handle);
    FreeMemory(s->pixels);
    s->pixels = static_cast<uint32_t *>(AllocMemory(s->width * s->height * 4, 0));
    // The top bit gives every pixel an alpha of 0x80, whatever its colour.
    for (int32_t y = 0; y < s->height; y++)
        for (int32_t x = 0; x < s->width; x++) s->pixels[y * s->width + x] = uint32_t(x + y) | 0x80000000u;
    info->width = s->width;
    info->height = s->height;
    info->rowLength = s->width;
    info->hasAlpha = 1;
    info->type = 1;
    return s->pixels;
}

// Only records the matrix and size; the drawing happens in the next SourceGetPixels call. The
// answer is 0 unless both sizes are positive.
int32_t SourceTransform(void *handle, const vlImageTransform *t, int32_t width, int32_t height) {
    VectorSource *s = static_cast<VectorSource *>(handle);
    s->transforms++;
    std::memcpy(s->matrix, t->matrix, sizeof s->matrix);
    s->width = width;
    s->height = height;
    return width > 0 && height > 0;
}

// Frees the pixels but not the source itself, which is a local or global of the test. Clearing the
// pointer keeps a later render from freeing the buffer twice.
void SourceFree(void *handle) {
    VectorSource *s = static_cast<VectorSource *>(handle);
    s->frees++;
    FreeMemory(s->pixels);
    s->pixels = nullptr;
}

TEST_F(RawImageTest, ReferencesAndCallbackRecords) {
    VectorSource source;
    vlRawImage *image = NewRawImageFromCallbacks(&source, SourceGetPixels, SourceFree,
                                                 SourceTransform, 0);
    ASSERT_NE(nullptr, image);
    int32_t w = -1, h = -1;
    // A callback record has no size and no pixels of its own before anything is rendered.
    GetRawImageSize(image, &w, &h);
    EXPECT_EQ(0, w);
    EXPECT_EQ(0, h);
    EXPECT_EQ(nullptr, GetRawImagePixels(image));
    EXPECT_EQ(image, RetainRawImage(image));
    // Now three references exist: one from creation and two from retaining. Two releases leave the
    // record alive, and only the third calls SourceFree.
    RetainRawImage(image);
    ReleaseRawImage(image);
    ReleaseRawImage(image);
    EXPECT_EQ(0, source.frees);
    ReleaseRawImage(image);
    EXPECT_EQ(1, source.frees);

    vlRawImage *owned = NewRawImage(3, 2);
    ASSERT_NE(nullptr, owned);
    // A record made empty owns its pixels, whereas the loaded ones in WantedSizes answer 0 here.
    EXPECT_EQ(1, RawImageOwnsPixels(owned));
    EXPECT_NE(nullptr, GetRawImagePixels(owned));
    ReleaseRawImage(owned);
    EXPECT_EQ(nullptr, NewRawImage(0, 2));
    EXPECT_EQ(nullptr, NewRawImage(70000, 70000));
    // Releasing null is allowed; ~Loaded depends on this after a failed load.
    ReleaseRawImage(nullptr);
}

TEST_F(RawImageTest, RawImageToBrushDataRendersThroughTheCallbacks) {
    VectorSource source;
    vlRawImage *image = NewRawImageFromCallbacks(&source, SourceGetPixels, SourceFree,
                                                 SourceTransform, 0);
    const double matrix[4] = {2.0, 0.5, -0.5, 2.0};
    uint32_t *argb = nullptr;
    int32_t rowLength = 0;
    vlBitMap *bitmap = nullptr;
    vlMask *mask = nullptr;
    vlAlphaChannel *alpha = nullptr;
    // Passing a pointer for argb asks for plain pixels. The source is transformed once with the
    // matrix as given and then rendered at 5 x 4.
    ASSERT_EQ(0, RawImageToBrushData(nullptr, image, matrix, 1.0, 2.0, 5, 4, nullptr, &argb,
                                     &bitmap, &mask, &alpha, &rowLength));
    EXPECT_EQ(1, source.transforms);
    EXPECT_EQ(0.5, source.matrix[1]);
    EXPECT_EQ(5, rowLength);
    // Pixel (4, 3) of the rendering: 4 + 3 = 7 plus the alpha bit.
    EXPECT_EQ(7u | 0x80000000u, argb[3 * 5 + 4]);
    // A zero width cannot be rendered.
    EXPECT_EQ(ERR_TFIMAGE, RawImageToBrushData(nullptr, image, matrix, 0, 0, 0, 4, nullptr,
                                               &argb, &bitmap, &mask, &alpha, &rowLength));
    // Brush planes come from the bgpic library; without it nothing is made.
    EXPECT_EQ(ERR_TFIMAGE, RawImageToBrushData(nullptr, image, matrix, 0, 0, 5, 4, nullptr,
                                               nullptr, &bitmap, &mask, &alpha, &rowLength));
    // A lambda without captures converts to the plain function pointer that the hook needs.
    SetMakePictureBitMapsHook([](vlVmState *, const uint32_t *, const void *, int32_t transparent,
                                 int32_t width, int32_t height, int32_t, vlBitMap **bm,
                                 vlMask **mk, vlAlphaChannel **al) -> vlErrorCode {
        EXPECT_EQ(-1, transparent);
        // The alpha channel is already filled in when the hook runs, so the hook must not
        // overwrite it with null.
        EXPECT_NE(nullptr, *al);  // the picture has alpha
        *bm = AllocBitMap(width, height);
        *mk = nullptr;
        return 0;
    });
    // With null for argb the result comes as brush planes, which the caller owns and frees below.
    ASSERT_EQ(0, RawImageToBrushData(nullptr, image, matrix, 0, 0, 5, 4, nullptr, nullptr,
                                     &bitmap, &mask, &alpha, &rowLength));
    ASSERT_NE(nullptr, bitmap);
    ASSERT_NE(nullptr, alpha);
    // The top byte of each rendered pixel ends up in the channel.
    EXPECT_EQ(0x80, alpha->data[0]);
    EXPECT_EQ(nullptr, mask);
    FreeBitMap(bitmap);
    FreeAlphaChannel(alpha);
    // This last release calls SourceFree, so it has to come while source is still in scope.
    ReleaseRawImage(image);

    // A record of the foreign calling convention answers nothing here.
    VectorSource foreign;
    vlRawImage *other = NewRawImageFromCallbacks(&foreign, SourceGetPixels, SourceFree,
                                                 SourceTransform, 1);
    EXPECT_EQ(ERR_TFIMAGE, RawImageToBrushData(nullptr, other, matrix, 0, 0, 5, 4, nullptr,
                                               &argb, &bitmap, &mask, &alpha, &rowLength));
    ReleaseRawImage(other);
    // Not even the free callback is called for such a record.
    EXPECT_EQ(0, foreign.frees);
}

// An image-loader plug-in stand-in: "vector.svg" is a vector picture
// rendered by a VectorSource; the plug-in stands for itself.
VectorSource gPluginSource;
// Serves only as an identity: PluginGet checks that the same pointer comes back, and nothing here
// reads through it as a vlPluginInfo.
vlPluginInfo *const kPlugin = reinterpret_cast<vlPluginInfo *>(&gPluginSource);

// Returning null declines the file and lets the loader go on to the picture readers. Otherwise the
// returned handle is what the other callbacks receive.
void *PluginLoad(const char *name, vlImageInfo *info, vlPluginInfo **plugin) {
    if (std::strcmp(name, "vector.svg") != 0) return nullptr;
    // Resets the counters and the matrix left by an earlier load.
    gPluginSource = VectorSource();
    gPluginSource.width = 40;
    gPluginSource.height = 20;
    // The plug-in sees the request in its raw form, still as a percentage.
    EXPECT_EQ(-50, info->wantedWidth);
    info->width = 40;
    info->height = 20;
    info->rowLength = 40;
    info->hasAlpha = 1;
    info->type = 1;
    info->flags = 1;
    // The original size is ten times the delivered 40 x 20, so the test can tell which of the two
    // a result came from.
    info->originalWidth = 400;
    info->originalHeight = 200;
    *plugin = kPlugin;
    return &gPluginSource;
}

// Recognises the file without loading it and reports the original size.
int32_t PluginIs(const char *name, vlImageInfo *info) {
    if (std::strcmp(name, "vector.svg") != 0) return 0;
    info->width = 400;
    info->height = 200;
    info->type = 1;
    return 1;
}

// Checks the plug-in pointer and then renders like the plain callback.
uint32_t *PluginGet(vlPluginInfo *plugin, void *handle, vlImageInfo *info) {
    EXPECT_EQ(kPlugin, plugin);
    return SourceGetPixels(handle, info);
}

void PluginFree(vlPluginInfo *, void *handle) { SourceFree(handle); }

int32_t PluginTransform(vlPluginInfo *, void *handle, const vlImageTransform *t, int32_t width,
                        int32_t height) {
    return SourceTransform(handle, t, width, height);
}

// The -50 percent applies to the delivered width, 40 to 20, and the height stays 20. That makes
// the matrix 0.5 across and 1.0 down, with no shear.
TEST_F(RawImageTest, VectorPicturesOfPluginsAreRenderedAtTheWantedSize) {
    vlImagePluginHooks hooks = {PluginLoad, PluginIs, PluginGet, PluginFree, PluginTransform};
    SetImagePluginHooks(&hooks);
    Loaded l;
    LoadInto(&l, "vector.svg", RAWALPHA_WANTED, -50, 0);
    ASSERT_EQ(0, l.error);
    EXPECT_EQ(1, l.vector);
    EXPECT_EQ(20, l.width);  // half of the delivered 40
    EXPECT_EQ(20, l.height);
    EXPECT_EQ(1, gPluginSource.transforms);
    EXPECT_DOUBLE_EQ(0.5, gPluginSource.matrix[0]);
    EXPECT_DOUBLE_EQ(1.0, gPluginSource.matrix[3]);
    EXPECT_EQ(0.0, gPluginSource.matrix[1]);
    int32_t ow = 0, oh = 0;
    // The record's size is the original one, not the delivered or rendered one.
    GetRawImageSize(l.image, &ow, &oh);
    EXPECT_EQ(400, ow);
    EXPECT_EQ(200, oh);
    ASSERT_NE(nullptr, l.alpha);  // the plug-in's pixels have alpha
    // The plug-in rendered at the final size, so no bitmap rescale was needed.
    EXPECT_EQ(nullptr, l.image->scaledPixels);
    // Pixel (19, 19) in rows of 20 has the value 19 + 19, which shows that the picture was
    // rendered at the new size and not stretched.
    EXPECT_EQ(uint32_t(19 + 19) | 0x80000000u, GetRawImagePixels(l.image)[19 * 20 + 19]);
    int32_t vector = 0, w = 0, h = 0, a = 0;
    EXPECT_EQ(1, IdentifyPicture("vector.svg", &vector, &w, &h, &a));
    EXPECT_EQ(1, vector);
    // This width comes from PluginIs; PluginLoad would have delivered 40.
    EXPECT_EQ(400, w);
    // Other files go on to the built-in readers.
    Loaded raster;
    LoadInto(&raster, "8x8", RAWALPHA_NONE, 0, 0);
    EXPECT_EQ(0, raster.error);
    EXPECT_EQ(0, raster.vector);
    ReleaseRawImage(l.image);
    // The release above is explicit so that the free count can be checked. Clearing the pointer
    // stops ~Loaded from releasing the record again.
    l.image = nullptr;
    EXPECT_EQ(1, gPluginSource.frees);
}

}  // namespace
