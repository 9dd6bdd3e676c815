// Pictures read by image-loader plug-ins that the plug-in manager loaded:
// LoadBrush and IsPicture ask them in list order before the built-in
// readers; vector pictures are rendered again at the wanted size; a loader
// that fails half-way gives the error and leaves no image behind. The test
// plug-in reads binary PPM files, checked against ImageMagick's reading.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <climits>
#include <memory>
#include <cstdlib>
#include <string>
#include <vector>

#include "display/tests/support/brush_harness.h"
#include "imaging/raw_image.h"
#include "media/formats/picture_file.h"
#include "media/formats/png_glue.h"
#include "runtime/core/errors.h"
#include "runtime/plugins/plugin_manager.h"
#include "runtime/plugins/tests/support/plugin_folder.h"

namespace {

using namespace brushtest;

class ImageLoaderPlugin : public BrushTest {
  protected:
    void SetUp() override {
        BrushTest::SetUp();
        InstallPictureFileHooks();
    }
    void TearDown() override {
        FreeAllBrushes(Machine());
        FreePlugins();
        SetPictureFileHooks(nullptr);
        BrushTest::TearDown();
    }
    // Scans the folders in this order, each holding one variant.
    void LoadLoaders(const std::vector<std::string> &variants) {
        first_ = variants.front();
        for (const std::string &variant : variants) {
            folders_.emplace_back(new PluginFolder);
            ASSERT_TRUE(folders_.back()->Install(variant, variant + ".vlp"));
            testing::internal::CaptureStdout();
            ScanPlugins(folders_.back()->ProgramPath().c_str(), nullptr);
            testing::internal::GetCapturedStdout();
        }
        ASSERT_EQ(SetupLoadedPlugins(Machine()), 0);
    }
    // The handles the first folder's plug-in holds.
    int32_t LiveImages() {
        char resolved[PATH_MAX];
        const std::string path = folders_.front()->Path(first_ + ".vlp");
        if (realpath(path.c_str(), resolved) == nullptr) return -1;
        void *module = dlopen(resolved, RTLD_NOW | RTLD_NOLOAD);
        if (module == nullptr) return -1;
        auto live = reinterpret_cast<int32_t (*)()>(dlsym(module, "TestLiveImages"));
        const int32_t count = live != nullptr ? live() : -1;
        dlclose(module);
        return count;
    }
    std::string Scratch(const std::string &name) { return scratch_.Path(name); }
    void Write(const std::string &name, const std::string &bytes) {
        ASSERT_TRUE(WriteWholeFile(Scratch(name), bytes));
    }
    // The brush's pixels as 0xRRGGBB words, row after row.
    static std::vector<uint32_t> BrushRgb(int32_t id) {
        std::vector<uint32_t> out;
        const vlBrush *b = Brush(id);
        if (b == nullptr) return out;
        for (int32_t y = 0; y < b->bitmap->height; y++)
            for (int32_t x = 0; x < b->bitmap->width; x++) out.push_back(Pixel(b, x, y) & 0xFFFFFF);
        return out;
    }
    PluginFolder scratch_;
    std::string first_;
    std::vector<std::unique_ptr<PluginFolder>> folders_;
};

// A 5 x 3 picture made by ImageMagick as binary PPM, and its pixels as
// ImageMagick reads them back.
bool MagickPpm(const std::string &ppm, const std::string &raw, std::vector<uint32_t> *rgb) {
    const std::string make = "convert -size 5x3 gradient:'#ff2010-#1040c0' -depth 8 ppm:'" + ppm +
                             "' 2>/dev/null && convert '" + ppm + "' -depth 8 RGB:'" + raw + "' 2>/dev/null";
    if (std::system(make.c_str()) != 0) return false;
    const std::string bytes = ReadWholeFile(raw);
    if (bytes.size() != 45) return false;
    for (size_t i = 0; i < bytes.size(); i += 3)
        rgb->push_back(uint32_t(uint8_t(bytes[i])) << 16 | uint32_t(uint8_t(bytes[i + 1])) << 8 |
                       uint8_t(bytes[i + 2]));
    return true;
}

TEST_F(ImageLoaderPlugin, TheFirstLoaderInListOrderReadsTheFile) {
    const std::string ppm = Scratch("picture.ppm");
    std::vector<uint32_t> magick;
    ASSERT_TRUE(MagickPpm(ppm, Scratch("picture.rgb"), &magick));
    std::vector<uint32_t> inverted;
    for (uint32_t c : magick) inverted.push_back(c ^ 0xFFFFFF);
    struct Case {
        std::vector<std::string> order;
        const std::vector<uint32_t> *pixels;
    } cases[] = {
        {{"imageloader"}, &magick},
        {{"imageloader", "invertloader"}, &magick},
        {{"invertloader", "imageloader"}, &inverted},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.order.front() + " first of " + std::to_string(c.order.size()));
        LoadLoaders(c.order);
        ASSERT_EQ(Error("LoadBrush", {1, ppm}), 0);
        ASSERT_NE(Brush(1), nullptr);
        EXPECT_EQ(Brush(1)->bitmap->width, 5);
        EXPECT_EQ(Brush(1)->bitmap->height, 3);
        EXPECT_EQ(BrushRgb(1), *c.pixels);
        Outcome r = Call("IsPicture", {ppm});
        ASSERT_EQ(r.error, 0);
        EXPECT_EQ(r.results[0].number, 1);
        EXPECT_EQ(r.results[1].Field("width")->number, 5);
        EXPECT_EQ(r.results[1].Field("height")->number, 3);
        EXPECT_EQ(r.results[1].Field("vector")->number, 0);
        // The brush keeps the pixels of a raster picture, not the image.
        EXPECT_EQ(LiveImages(), 0);
        FreeAllBrushes(Machine());
        EXPECT_EQ(LiveImages(), 0);
        FreePlugins();
        folders_.clear();
    }
    // With the plug-ins unloaded only the built-in readers are asked.
    EXPECT_EQ(Call("IsPicture", {ppm}).results[0].number, 0);
    EXPECT_NE(Error("LoadBrush", {1, ppm}), 0);
}

TEST_F(ImageLoaderPlugin, FilesTheLoaderRefusesGoToTheBuiltInReaders) {
    LoadLoaders({"imageloader"});
    const std::vector<uint32_t> pixels = {0xFF102030, 0xFF405060, 0xFF708090, 0xFFA0B0C0};
    const std::string png = Scratch("picture.png");
    ASSERT_EQ(SavePngFile(png.c_str(), pixels.data(), 2, 2, 0), 0);
    ASSERT_EQ(Error("LoadBrush", {1, png}), 0);
    EXPECT_EQ(BrushRgb(1), std::vector<uint32_t>({0x102030, 0x405060, 0x708090, 0xA0B0C0}));
    EXPECT_EQ(LiveImages(), 0);
    Outcome r = Call("IsPicture", {png});
    EXPECT_EQ(r.results[0].number, 1);
    EXPECT_EQ(r.results[1].Field("width")->number, 2);
    // What no reader knows stays unknown.
    Write("notes.txt", "hello\n");
    EXPECT_EQ(Call("IsPicture", {Scratch("notes.txt")}).results[0].number, 0);
    EXPECT_NE(Error("LoadBrush", {2, Scratch("notes.txt")}), 0);
    EXPECT_EQ(Brush(2), nullptr);
}

TEST_F(ImageLoaderPlugin, VectorPicturesAreRenderedAtTheWantedSize) {
    LoadLoaders({"imageloader"});
    Write("shape.vec", "VECTEST 8 4\n");
    const std::string vec = Scratch("shape.vec");
    Outcome r = Call("IsPicture", {vec});
    EXPECT_EQ(r.results[0].number, 1);
    EXPECT_EQ(r.results[1].Field("width")->number, 8);
    EXPECT_EQ(r.results[1].Field("height")->number, 4);
    EXPECT_EQ(r.results[1].Field("vector")->number, 1);
    // Width, height, and the column where red turns blue.
    struct Case {
        Value scaleWidth, scaleHeight;
        int32_t width, height;
    } cases[] = {
        {0, 0, 8, 4},           // natural size
        {"200%", "50%", 16, 2}, // percentages: rendered again by TransformImage
        {12, 6, 12, 6},         // a size: rendered at it by LoadImage
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.width);
        ASSERT_EQ(Error("LoadBrush", {1, vec, Value::Fields({{"scalewidth", c.scaleWidth},
                                                             {"scaleheight", c.scaleHeight}})}),
                  0);
        ASSERT_NE(Brush(1), nullptr);
        EXPECT_EQ(Brush(1)->bitmap->width, c.width);
        EXPECT_EQ(Brush(1)->bitmap->height, c.height);
        const std::vector<uint32_t> rgb = BrushRgb(1);
        for (int32_t y = 0; y < c.height; y++)
            for (int32_t x = 0; x < c.width; x++)
                ASSERT_EQ(rgb[size_t(y) * c.width + x], 2 * x < c.width ? 0xFF0000u : 0x0000FFu)
                    << x << "," << y;
        // The brush keeps a vector picture's image to render it again.
        EXPECT_EQ(LiveImages(), 1);
        FreeAllBrushes(Machine());
    }
    // Scaling the brush renders the picture again at the new size: the
    // colours stay sharp.
    ASSERT_EQ(Error("LoadBrush", {1, vec}), 0);
    ASSERT_EQ(Error("ScaleBrush", {1, 30, 3}), 0);
    ASSERT_NE(Brush(1), nullptr);
    EXPECT_EQ(Brush(1)->bitmap->width, 30);
    EXPECT_EQ(Brush(1)->bitmap->height, 3);
    const std::vector<uint32_t> rgb = BrushRgb(1);
    for (int32_t y = 0; y < 3; y++)
        for (int32_t x = 0; x < 30; x++)
            ASSERT_EQ(rgb[size_t(y) * 30 + x], x < 15 ? 0xFF0000u : 0x0000FFu) << x << "," << y;
    FreeAllBrushes(Machine());
    EXPECT_EQ(LiveImages(), 0);
}

TEST_F(ImageLoaderPlugin, ALoaderThatFailsHalfWayLeavesNothing) {
    LoadLoaders({"imageloader"});
    Write("nopixels.vec", "VECTEST 8 4\n");
    Write("notransform.vec", "VECTEST 8 4\n");
    struct Case {
        const char *file;
        const char *scale;
        vlErrorCode error;
    } cases[] = {
        {"nopixels.vec", "100%", ERR_MEM},
        {"notransform.vec", "200%", ERR_TFIMAGE},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        EXPECT_EQ(Error("LoadBrush", {1, Scratch(c.file), Value::Fields({{"scalewidth", c.scale}})}), c.error);
        EXPECT_EQ(Brush(1), nullptr);
        EXPECT_EQ(LiveImages(), 0);
    }
    // Without the rescale the second loads, but cannot be scaled later.
    EXPECT_EQ(Error("LoadBrush", {1, Scratch("notransform.vec")}), 0);
    EXPECT_EQ(LiveImages(), 1);
    EXPECT_EQ(Error("ScaleBrush", {1, 30, 3}), ERR_TFIMAGE);
    ASSERT_NE(Brush(1), nullptr);
    EXPECT_EQ(Brush(1)->bitmap->width, 8);
}

}  // namespace
