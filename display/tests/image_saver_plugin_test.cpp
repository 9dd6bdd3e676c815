// Image formats from 5 on through an image-saver plug-in loaded by the
// plug-in manager: ARGB words with their alpha, palette indices quantised
// as for GIF with the transparent colour in the last slot, the record's
// fields, and the errors of unknown formats and refusals. ImageMagick reads
// the files the plug-in wrote.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "display/tests/support/brush_harness.h"
#include "display/tests/support/ppm_files.h"
#include "runtime/core/errors.h"
#include "runtime/plugins/plugin_manager.h"
#include "runtime/plugins/tests/support/plugin_folder.h"

namespace {

using namespace brushtest;

class ImageSaverPlugin : public BrushTest {
protected:
  void SetUp() override {
    BrushTest::SetUp();
    ASSERT_TRUE(folder_.Install("imagesaver", "imagesaver.vlp"));
    ScanPlugins(folder_.ProgramPath().c_str(), nullptr);
    ASSERT_EQ(SetupLoadedPlugins(Machine()), 0);
  }
  void TearDown() override {
    FreePlugins();
    BrushTest::TearDown();
  }
  // The record's fields from the file's comment line.
  static std::string RecordLine(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::string magic, record;
    std::getline(in, magic);
    std::getline(in, record);
    return record;
  }
  // The file's pixels as ImageMagick reads them, as RGBA bytes.
  std::vector<uint8_t> MagickRgba(const std::string &path) {
    const std::string raw = folder_.Path("out.rgba");
    const std::string command =
        "convert '" + path + "' -depth 8 RGBA:'" + raw + "' 2>/dev/null";
    if (std::system(command.c_str()) != 0)
      return {};
    const std::string bytes = ReadWholeFile(raw);
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
  }
  PluginFolder folder_;
};

// The quantiser's histogram cells are 8 levels wide in red and blue and 4
// in green: a colour comes back within a cell.
void ExpectNear(const std::vector<uint32_t> &got,
                const std::vector<uint32_t> &want) {
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < got.size(); i++)
    for (int32_t shift : {16, 8, 0}) {
      const int32_t a = (got[i] >> shift) & 0xFF, b = (want[i] >> shift) & 0xFF;
      EXPECT_LE(a > b ? a - b : b - a, shift == 8 ? 4 : 8)
          << i << " " << std::hex << got[i];
    }
}

TEST_F(ImageSaverPlugin, ArgbFormatsGetTheWordsWithTheirAlpha) {
  const std::vector<uint32_t> argb = {0x80FF0000, 0xFF00FF00, 0x000000FF,
                                      0x40102030, 0xFFFFFFFF, 0xC0808080};
  ASSERT_EQ(MakeBrush(1, 3, argb, 30), 0);
  const std::string pam = folder_.Path("a.pam");
  ASSERT_EQ(
      Error("SaveBrush", {1, pam, 0, 31, Value::Fields({{"quality", 77}})}), 0);
  // 3 x 2, 12 bytes a row, ARGB, quality 77, alpha carried, format 31.
  EXPECT_EQ(RecordLine(pam), "# 3 2 12 0 77 0 0 1 31");
  const std::vector<uint8_t> rgba = MagickRgba(pam);
  ASSERT_EQ(rgba.size(), 24u);
  for (size_t i = 0; i < argb.size(); i++) {
    // Where the alpha byte is 0 the transparent colour's low bits (0)
    // are ORed in: the colour stays.
    EXPECT_EQ(rgba[4 * i], (argb[i] >> 16) & 0xFF) << i;
    EXPECT_EQ(rgba[4 * i + 1], (argb[i] >> 8) & 0xFF) << i;
    EXPECT_EQ(rgba[4 * i + 2], argb[i] & 0xFF) << i;
    EXPECT_EQ(rgba[4 * i + 3], argb[i] >> 24) << i;
  }
  // An opaque brush: no alpha flag, every alpha byte 255.
  ASSERT_EQ(
      MakeBrush(2, 3,
                {0x112233, 0x445566, 0x778899, 0xAABBCC, 0xDDEEFF, 0x000000}),
      0);
  ASSERT_EQ(Error("SaveBrush", {2, pam, 0, 31}), 0);
  EXPECT_EQ(RecordLine(pam), "# 3 2 12 0 90 0 0 0 31");
  const std::vector<uint8_t> opaque = MagickRgba(pam);
  ASSERT_EQ(opaque.size(), 24u);
  for (size_t i = 0; i < 6; i++)
    EXPECT_EQ(opaque[4 * i + 3], 255) << i;
}

TEST_F(ImageSaverPlugin, IndexFormatsGetAPaletteAndTheTransparentSlot) {
  const std::vector<uint32_t> colours = {0xFF0000, 0x00FF00, 0x0000FF,
                                         0xFF0000, 0x00FF00, 0x0000FF};
  ASSERT_EQ(MakeBrush(1, 3, colours), 0);
  const std::string ppm = folder_.Path("i.ppm");
  ASSERT_EQ(Error("SaveBrush", {1, ppm, 0, 30}), 0);
  int32_t w = 0, h = 0, made = 0, bytesPerRow = 0, indexed = 0, quality = 0,
          index = 0, flags = 0, format = 0;
  ASSERT_EQ(std::sscanf(RecordLine(ppm).c_str(), "# %d %d %d %d %d %d %d %d %d",
                        &w, &h, &bytesPerRow, &indexed, &quality, &made, &index,
                        &flags, &format),
            9);
  EXPECT_EQ(bytesPerRow, 3);
  EXPECT_EQ(indexed, 1);
  EXPECT_GE(made, 3);
  EXPECT_EQ(flags, 0); // no transparent colour
  EXPECT_EQ(format, 30);
  ExpectNear(displaytest::ReadPpm(ppm, &w, &h), colours);
  // A masked brush with a transparent colour: its hidden pixels get the
  // colour, which has the palette's last slot.
  std::vector<uint32_t> masked = {0xFF112233, 0x00FFFFFF, 0xFF445566,
                                  0xFF112233, 0xFF445566, 0x00000000};
  ASSERT_EQ(MakeBrush(2, 3, masked, 28), 0);
  ASSERT_EQ(Error("SaveBrush",
                  {2, ppm, 0x00FF00, 30, Value::Fields({{"colors", 8}})}),
            0);
  ASSERT_EQ(std::sscanf(RecordLine(ppm).c_str(), "# %d %d %d %d %d %d %d %d %d",
                        &w, &h, &bytesPerRow, &indexed, &quality, &made, &index,
                        &flags, &format),
            9);
  EXPECT_LE(made, 8);
  EXPECT_EQ(index, made - 1);
  EXPECT_EQ(flags, 2);
  const std::vector<uint32_t> shown = {0x112233, 0x00FF00, 0x445566,
                                       0x112233, 0x445566, 0x00FF00};
  const std::vector<uint32_t> got = displaytest::ReadPpm(ppm, &w, &h);
  ExpectNear(got, shown);
  // The transparent colour is kept out of the quantising: exact.
  ASSERT_EQ(got.size(), 6u);
  EXPECT_EQ(got[1], 0x00FF00u);
  EXPECT_EQ(got[5], 0x00FF00u);
  const std::vector<uint8_t> rgba = MagickRgba(ppm);
  ASSERT_EQ(rgba.size(), 24u);
  EXPECT_EQ(rgba[4], 0x00);
  EXPECT_EQ(rgba[5], 0xFF);
}

TEST_F(ImageSaverPlugin, UnknownFormatsAndRefusals) {
  ASSERT_EQ(MakeBrush(1, 2, {0x010203, 0x040506}), 0);
  struct Case {
    const char *what;
    std::vector<Value> arguments;
    int32_t error;
  };
  const Case cases[] = {
      {"no plug-in has it",
       {1, folder_.Path("x.img"), 0, 32},
       ERR_UNKNOWNIMGOUT},
      {"negative", {1, folder_.Path("x.img"), 0, -3}, ERR_UNKNOWNIMGOUT},
      {"refused", {1, folder_.Path("refuse.pam"), 0, 31}, ERR_SAVEIMAGE},
      {"no palette",
       {1, folder_.Path("x.ppm"), 0, 30, Value::Fields({{"colors", 0}})},
       ERR_WRONGUSAGE},
  };
  for (const Case &c : cases)
    EXPECT_EQ(Error("SaveBrush", c.arguments), c.error) << c.what;
  // Without the plug-in the format is unknown.
  FreePlugins();
  EXPECT_EQ(Error("SaveBrush", {1, folder_.Path("x.pam"), 0, 31}),
            ERR_UNKNOWNIMGOUT);
}

} // namespace
