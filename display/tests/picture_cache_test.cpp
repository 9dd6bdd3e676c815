// The picture cache: keys in any case and of any length, alpha channels
// copied in and out, the references held on raw images, and the first of
// two entries under one key.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "display/graphics/picture_cache.h"
#include "imaging/bitmap.h"
#include "imaging/raw_image.h"

namespace {

struct Found {
    int32_t error = -1, width = 0, height = 0, rowLength = 0, vector = -1;
    vlRawImage *image = nullptr;
    vlAlphaChannel *alpha = nullptr;
};

Found Find(const std::string &key, int32_t wantAlpha) {
    Found f;
    f.error = FindPictureCacheEntry(key.c_str(), wantAlpha, &f.width, &f.height, &f.rowLength, &f.image, &f.alpha,
                                    &f.vector);
    return f;
}

class PictureCache : public ::testing::Test {
protected:
    void TearDown() override { FreePictureCache(); }
};

TEST_F(PictureCache, KeysInAnyCaseAndAlphaOnlyWhereStored) {
    vlRawImage *image = NewRawImage(4, 3);
    vlAlphaChannel *alpha = AllocAlphaChannel(4, 3, 1);
    alpha->data[5] = 77;
    ASSERT_EQ(AddPictureCacheEntry("Pictures/One.PNG", 4, 3, 4, image, nullptr, 0), 0);
    ASSERT_EQ(AddPictureCacheEntry("two.png", 4, 3, 4, image, alpha, 1), 0);
    EXPECT_EQ(image->references, 3);
    FreeAlphaChannel(alpha);  // the cache keeps its own copy

    Found one = Find("pictures/one.png", 0);
    ASSERT_EQ(one.error, 0);
    EXPECT_EQ(one.image, image);
    EXPECT_EQ(one.width, 4);
    EXPECT_EQ(one.vector, 0);
    EXPECT_EQ(one.alpha, nullptr);
    EXPECT_EQ(image->references, 4);
    ReleaseRawImage(one.image);
    // Alpha from an entry stored without: an error.
    EXPECT_EQ(Find("PICTURES/ONE.PNG", 1).error, ERR_CACHEERROR);
    EXPECT_EQ(Find("three.png", 0).error, ERR_CACHEERROR);
    // With alpha: a copy of its own each time.
    Found two = Find("TWO.png", 1);
    ASSERT_EQ(two.error, 0);
    ASSERT_NE(two.alpha, nullptr);
    EXPECT_EQ(two.alpha->data[5], 77);
    EXPECT_EQ(two.vector, 1);
    Found again = Find("two.png", 1);
    ASSERT_EQ(again.error, 0);
    EXPECT_NE(again.alpha, two.alpha);
    FreeAlphaChannel(two.alpha);
    FreeAlphaChannel(again.alpha);
    ReleaseRawImage(two.image);
    ReleaseRawImage(again.image);
    // Emptying the cache lets go of its references.
    FreePictureCache();
    EXPECT_EQ(image->references, 1);
    EXPECT_EQ(Find("two.png", 0).error, ERR_CACHEERROR);
    ReleaseRawImage(image);
}

TEST_F(PictureCache, LongKeysAreKeptWhole) {
    vlRawImage *a = NewRawImage(1, 1), *b = NewRawImage(2, 2), *c = NewRawImage(3, 3);
    // Two keys of 5000 characters that differ only at the end, and one of
    // 1023.
    std::string first(5000, 'k'), second(5000, 'k');
    second[4999] = 'x';
    const std::string edge(1023, 'e');
    ASSERT_EQ(AddPictureCacheEntry(first.c_str(), 1, 1, 1, a, nullptr, 0), 0);
    ASSERT_EQ(AddPictureCacheEntry(second.c_str(), 2, 2, 2, b, nullptr, 0), 0);
    ASSERT_EQ(AddPictureCacheEntry(edge.c_str(), 3, 3, 3, c, nullptr, 0), 0);
    for (const auto &k : {std::make_pair(first, a), std::make_pair(second, b), std::make_pair(edge, c)}) {
        Found f = Find(k.first, 0);
        ASSERT_EQ(f.error, 0);
        EXPECT_EQ(f.image, k.second);
        ReleaseRawImage(f.image);
    }
    EXPECT_EQ(Find(std::string(4999, 'k'), 0).error, ERR_CACHEERROR);
    // The first entry under a key is the one found.
    ASSERT_EQ(AddPictureCacheEntry(edge.c_str(), 1, 1, 1, a, nullptr, 0), 0);
    Found f = Find(edge, 0);
    EXPECT_EQ(f.image, c);
    ReleaseRawImage(f.image);
    FreePictureCache();
    ReleaseRawImage(a);
    ReleaseRawImage(b);
    ReleaseRawImage(c);
}

}  // namespace
