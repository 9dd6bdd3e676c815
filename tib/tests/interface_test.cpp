// The exported entry points: check order of load and save, options across
// TibLibExit, palettes and record lifetime.
#include <gtest/gtest.h>

#include <cstring>

#include "support/host.h"
#include "tib/channels.h"
#include "tib/library.h"
#include "tib/pixel_format.h"

using namespace tibtest;

namespace {

// The same format number 3 gives three results: 6 when a callback is missing, 30 when only the
// wanted pixel format is bad, and 7 when nothing else is wrong. Hence arguments are checked first,
// then the pixel format, then the file format.
TEST(Load, ChecksRunInOrder) {
  AllocRecorder rec;
  ImageHost host;
  VectorStream s;
  // Layout 7 has four channels, so three make this format invalid.
  TibPixelFormat bad = Format(0, 8, 3, 1, false, 7);
  TibPixelFormat good = Format(0, 8, 4, 1, false, 7);
  // -1 is also what TibUtilGetFileFormat returns when it recognises nothing, so a caller that
  // passes its answer straight on gets error 7.
  for (int format : {-5, -1, 3, 10, 1000}) EXPECT_EQ(TibImageLoad(format, &s.stream, &host.image, 0, &good), 7u);
  EXPECT_EQ(TibImageLoad(3, &s.stream, &host.image, 0, &bad), 30u);
  host.image.callbacks.deliverRows = nullptr;
  EXPECT_EQ(TibImageLoad(3, &s.stream, &host.image, 0, &bad), 6u);
  // Init puts the callbacks back, so that each check that follows starts with a single one
  // missing.
  host.Init();
  host.image.callbacks.begin = nullptr;
  // A header-only load demands begin as well, although it does not call it.
  EXPECT_EQ(TibImageLoad(0, &s.stream, &host.image, 1, nullptr), 6u);
  host.Init();
  host.image.callbacks.alloc = nullptr;
  EXPECT_EQ(TibImageLoad(0, &s.stream, &host.image, 1, nullptr), 6u);
  EXPECT_EQ(TibImageLoad(0, nullptr, &host.image, 1, nullptr), 6u);
  EXPECT_EQ(TibImageLoad(0, &s.stream, nullptr, 1, nullptr), 6u);
}

TEST(Save, ChecksRunInOrder) {
  AllocRecorder rec;
  ImageHost host;
  VectorStream s;
  TibPixelFormat bad = Format(0, 8, 3, 1, false, 7);
  host.image.width = host.image.height = 2;
  host.image.pixelFormat = Format(0, 8, 4, 1, false, 7);
  EXPECT_EQ(TibImageSave(3, &s.stream, &host.image, nullptr), 7u);
  EXPECT_EQ(TibImageSave(3, &s.stream, &host.image, &bad), 30u);
  // The record's own format is now the bad one, with no wanted format given, and the verdict is
  // again 30.
  host.image.pixelFormat = bad;
  EXPECT_EQ(TibImageSave(3, &s.stream, &host.image, nullptr), 30u);
  // The record's format is still bad, but the missing callback is reported first.
  host.image.callbacks.fetchRows = nullptr;
  EXPECT_EQ(TibImageSave(3, &s.stream, &host.image, nullptr), 6u);
  // begin and deliverRows are not needed to save.
  host.Init();
  host.image.callbacks.begin = nullptr;
  host.image.callbacks.deliverRows = nullptr;
  host.image.pixelFormat = Format(0, 8, 4, 1, false, 7);
  // Error 7 is the last of these checks, so reaching it shows that the two missing callbacks were
  // accepted.
  EXPECT_EQ(TibImageSave(3, &s.stream, &host.image, nullptr), 7u);
  // None of the refused saves may have written a byte.
  EXPECT_TRUE(s.data.empty());
}

TEST(FileFormat, NothingToGoBy) { EXPECT_EQ(TibUtilGetFileFormat(nullptr, nullptr), -1); }

TEST(Options, ExitRestoresTheDefaults) {
  // The weights are exact binary fractions, so the comparisons below can use plain equality.
  TibOptions o = {0.5f, 0.25f, 0.25f, 1, 1};
  TibLibSetOptions(&o);
  EXPECT_EQ(tib::CurrentOptions().redWeight, 0.5f);
  EXPECT_EQ(tib::CurrentOptions().noRescale, 1u);
  TibLibExit();
  // The result does not matter here. Any options read after TibLibExit need an entry point to have
  // set the library up again.
  EXPECT_EQ(TibUtilGetFileFormat(nullptr, nullptr), -1);  // initialises again
  const TibOptions& now = tib::CurrentOptions();
  EXPECT_EQ(now.redWeight, 0.2126f);
  EXPECT_EQ(now.greenWeight, 0.7152f);
  EXPECT_EQ(now.blueWeight, 0.0722f);
  EXPECT_EQ(now.ignorePalette, 0u);
  EXPECT_EQ(now.noRescale, 0u);
}

TEST(Record, SizesOfTheImage) {
  TibImage image = {};
  image.width = 3;
  image.height = 5;
  image.pixelFormat = Format(1, 0, 4, 4, false, 5, false, {1, 5, 5, 5});
  // 1 + 5 + 5 + 5 = 16 bits a pixel. Three pixels take 6 bytes, aligned to 8, and five rows take
  // 40.
  EXPECT_EQ(TibImageGetBpp(&image), 16u);
  EXPECT_EQ(TibImageGetBpl(&image), 8u);
  EXPECT_EQ(TibImageGetByteSize(&image), 40u);
  image.pixelFormat = Format(0, 8, 3, 4, true, 3);
  EXPECT_EQ(TibImageGetBpp(&image), 24u);
  // For planar images this is the line of one plane: 3 bytes aligned to 4. The byte size counts
  // all planes, 4 * 5 * 3 = 60.
  EXPECT_EQ(TibImageGetBpl(&image), 4u);
  EXPECT_EQ(TibImageGetByteSize(&image), 60u);
  image.width = 0xFFFFFFFFu;
  image.pixelFormat = Format(0, 32, 8, 1, false, 0);
  // A pixel takes 32 bytes here, so the true line length does not fit in 32 bits and the result
  // stops at the maximum. The byte size below is worked out from the true length, not from this
  // capped one.
  EXPECT_EQ(TibImageGetBpl(&image), 0xFFFFFFFFu);
  EXPECT_EQ(TibImageGetByteSize(&image), uint64_t(0xFFFFFFFFu) * 32 * 5);
}

TEST(Record, FreeReleasesEverythingAndClearsTheRecord) {
  AllocRecorder rec;
  ImageHost host;
  TibImageFree(&host.image);
  // Both blocks a record can own, the palette data and extra, go to the host's free even when
  // null, so that callback must accept null.
  EXPECT_EQ(rec.freesOfNull, 2u);
  EXPECT_EQ(host.image.callbacks.alloc, nullptr);
  host.Init();
  // Count and format are set before the call because they determine how much is copied: 3 entries
  // of 3 bytes, the nine letters.
  host.image.palette.count = 3;
  host.image.palette.format = Format(0, 8, 3, 1, false, 4);
  ASSERT_EQ(TibImageSetPalette(&host.image, "abcdefghi"), TIB_OK);
  ASSERT_EQ(HostAlloc(&host.image.extra, 10), TIB_OK);
  EXPECT_EQ(rec.live.size(), 2u);
  TibImageFree(&host.image);
  EXPECT_TRUE(rec.live.empty());
  const TibImage zero = {};
  EXPECT_EQ(std::memcmp(&host.image, &zero, sizeof zero), 0);
}

TEST(Palette, SetGetConvertAndTheirFailures) {
  AllocRecorder rec;
  ImageHost host;
  host.image.palette.count = 2;
  host.image.palette.format = Format(0, 8, 3, 1, false, 4);
  ASSERT_EQ(TibImageSetPalette(&host.image, "\x01\x02\x03\x04\x05\x06"), TIB_OK);
  void* block = host.image.palette.data;
  // Refusing the next allocation tests that the old palette is kept until the new block exists.
  rec.failAt = rec.calls + 1;
  host.image.palette.count = 4;
  EXPECT_EQ(TibImageSetPalette(&host.image, "xxxxxxxxxxxx"), rec.failure);
  EXPECT_EQ(host.image.palette.data, block);
  // The failed call does not put the count back. It must match the old block again, or the read
  // below would take 12 bytes from a block of 6 into an array of 6.
  host.image.palette.count = 2;
  uint8_t got[6];
  TibImageGetPalette(&host.image, got);
  EXPECT_EQ(got[5], 6);

  const TibPixelFormat grey = Format(0, 8, 1, 1, false, 1);
  const TibPixelFormat bad = Format(0, 8, 2, 1, false, 1);
  EXPECT_EQ(TibImageConvertPalette(&host.image, &bad), 30u);
  rec.failAt = rec.calls + 1;
  EXPECT_EQ(TibImageConvertPalette(&host.image, &grey), rec.failure);
  // A failed conversion leaves both the block and its format as they were, so the palette stays
  // usable.
  EXPECT_EQ(host.image.palette.data, block);
  EXPECT_EQ(host.image.palette.format.layout, 4u);
  ASSERT_EQ(TibImageConvertPalette(&host.image, &grey), TIB_OK);
  EXPECT_EQ(host.image.palette.format.layout, 1u);
  EXPECT_EQ(host.image.palette.count, 2u);
  TibImageGetPalette(&host.image, got);
  // Layout 4 stores blue first. The bytes 1, 2, 3 are therefore red 3, green 2 and blue 1, and
  // each entry shrinks to one grey byte.
  EXPECT_EQ(got[0], tib::GreyValue(3, 2, 1));
  EXPECT_EQ(got[1], tib::GreyValue(6, 5, 4));
  TibImageFree(&host.image);
  EXPECT_TRUE(rec.live.empty());
}

TEST(SetFormat, ValuesAndVerdict) {
  TibPixelFormat f = {};
  EXPECT_EQ(TibUtilSetFormat(&f, 0, 8, 3, 4, true, 4, true), TIB_OK);
  EXPECT_EQ(f.planar, 1u);
  EXPECT_EQ(f.bottomUp, 1u);
  // The call has no argument for channel depths, so for kind 1 the caller writes them into the
  // record beforehand.
  f.channelDepths[0] = 5;
  f.channelDepths[1] = 6;
  f.channelDepths[2] = 5;
  EXPECT_EQ(TibUtilSetFormat(&f, 1, 0, 3, 2, false, 3, false), TIB_OK);
  EXPECT_EQ(f.kind, 1u);
  // The arguments are those of the good call above except for planar, which kind 1 does not allow.
  EXPECT_EQ(TibUtilSetFormat(&f, 1, 0, 3, 2, true, 3, false), 30u);
  EXPECT_EQ(TibUtilSetFormat(nullptr, 0, 8, 1, 1, false, 1, false), 30u);
}

}  // namespace
