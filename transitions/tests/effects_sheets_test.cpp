// Contact sheets of the effect families for looking at: one picture per
// family in contact_sheets/ under the test's build folder, a row per id
// with the display at 0, 25, 50, 75 and 100 % of the effect (old picture: a
// blue checker board, new one: an orange gradient with a dark grid).
// ImageMagick reads each sheet back and converts it to PNG: its size and
// the colour of the first and last cell of every row are checked there.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "imaging/bitmap.h"
#include "transitions/tests/support/transition_harness.h"
#include "transitions/transition_effect.h"

using namespace fxtest;

namespace {

class Sheets : public FxTest {};

constexpr int32_t kW = 80, kH = 60, kGap = 2, kStages = 5;

uint32_t OldLook(int32_t x, int32_t y) { return ((x / 10 + y / 10) & 1) ? 0x2050C0u : 0xD8E0F0u; }
uint32_t NewLook(int32_t x, int32_t y) {
    if (x % 16 == 0 || y % 16 == 0) return 0x302010u;
    return uint32_t(0xF0) << 16 | uint32_t(0x60 + x) << 8 | uint32_t(0x20 + y);
}

struct Family {
    const char *name;
    std::vector<int32_t> ids;
};

std::vector<int32_t> Range(int32_t first, int32_t last) {
    std::vector<int32_t> v;
    for (int32_t i = first; i <= last; i++) v.push_back(i);
    return v;
}

std::string Shell(const std::string &command) {
    std::string out;
    FILE *pipe = popen(command.c_str(), "r");
    if (!pipe) return out;
    char buffer[4096];
    while (fgets(buffer, sizeof buffer, pipe)) out += buffer;
    pclose(pipe);
    return out;
}

}  // namespace

TEST_F(Sheets, OnePerFamily) {
    const Family families[] = {
        {"stripes_blinds", Range(0, 23)},
        {"wipes", Range(24, 37)},
        {"rectangles_diagonal_puzzle", [] {
             auto v = Range(38, 46);
             for (int32_t i : Range(88, 96)) v.push_back(i);
             v.push_back(82);
             v.push_back(83);
             return v;
         }()},
        {"gates_pushes_flows", Range(70, 81)},
        {"slides_cards_splits", {99, 100, 101, 102, 103, 104, 108, 109, 110, 111, 112}},
        {"scrolls", Range(47, 54)},
        {"stretch_zoom", Range(55, 69)},
        {"zoomin_crush_flip_turndown", Range(118, 131)},
        {"spiral_swiss_quad", Range(105, 107)},
        {"star_sun_clock", {97, 98, 114}},
        {"pixelzoom_dissolve", {132, 133, 139}},
        {"roll_wallpaper", Range(84, 87)},
        {"fades", Range(115, 117)},
        {"strudel_water", Range(134, 138)},
    };
    // Next to the test program, in the build folder's transitions/.
    char self[4096] = {};
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    std::string folder = n > 0 ? std::string(self, size_t(n)) : std::string("./x");
    folder = folder.substr(0, folder.rfind('/') + 1) + "contact_sheets/";
    mkdir(folder.c_str(), 0755);
    for (const Family &f : families) {
        const int32_t sw = kStages * (kW + kGap) - kGap, sh = int32_t(f.ids.size()) * (kH + kGap) - kGap;
        std::vector<uint32_t> sheet(size_t(sw) * sh, 0x808080u);
        for (size_t row = 0; row < f.ids.size(); row++) {
            OffscreenDisplay display(kW, kH);
            for (int32_t y = 0; y < kH; y++)
                for (int32_t x = 0; x < kW; x++)
                    WriteBitMapPixel(display.display->canvas, x, y, OldLook(x, y), 0);
            vlBGPic *p = MakeNewBGPic(5, kW, kH);
            for (int32_t y = 0; y < kH; y++)
                for (int32_t x = 0; x < kW; x++) WriteBitMapPixel(p->shownBitMap, x, y, NewLook(x, y), 0);
            gFrames.clear();
            srand48(3);
            ASSERT_EQ(Error("DisplayTransitionFX", {5, f.ids[row], NORMALSPEED, RANDOMPARAMETER}), 0) << f.ids[row];
            ASSERT_FALSE(gFrames.empty());
            const size_t n = gFrames.size();
            for (int32_t stage = 0; stage < kStages; stage++) {
                const Frame *shown = nullptr;
                if (stage == 0) shown = &gBefore;
                else shown = &gFrames[std::min(n - 1, (n * size_t(stage) + 3) / 4 - 1)];
                for (int32_t y = 0; y < kH; y++)
                    for (int32_t x = 0; x < kW; x++)
                        sheet[size_t(row * (kH + kGap) + y) * sw + size_t(stage * (kW + kGap) + x)] =
                            shown->At(x, y) & 0xFFFFFF;
            }
        }
        const std::string ppm = folder + f.name + ".ppm";
        FILE *file = std::fopen(ppm.c_str(), "wb");
        ASSERT_NE(file, nullptr);
        std::fprintf(file, "P6\n%d %d\n255\n", sw, sh);
        for (uint32_t c : sheet) {
            const unsigned char rgb[3] = {uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c)};
            std::fwrite(rgb, 1, 3, file);
        }
        std::fclose(file);
        // ImageMagick's view of the sheet: its size, and per row the old
        // look in the first cell and the new one in the last.
        const std::string png = folder + f.name + ".png";
        ASSERT_EQ(Shell("convert " + ppm + " " + png + " && identify -format '%w %h' " + png),
                  std::to_string(sw) + " " + std::to_string(sh))
            << f.name;
        std::string format, expected;
        auto probe = [&](int32_t x, int32_t y, uint32_t c) {
            const std::string at = "p{" + std::to_string(x) + "," + std::to_string(y) + "}";
            format += "%[fx:round(255*" + at + ".r)],%[fx:round(255*" + at + ".g)],%[fx:round(255*" + at + ".b)] ";
            expected += std::to_string(c >> 16) + "," + std::to_string((c >> 8) & 0xFF) + "," +
                        std::to_string(c & 0xFF) + " ";
        };
        for (size_t row = 0; row < f.ids.size(); row++) {
            const int32_t y = int32_t(row) * (kH + kGap) + 5;
            probe(5, y, OldLook(5, 5));
            probe((kStages - 1) * (kW + kGap) + 5, y, NewLook(5, 5));
        }
        EXPECT_EQ(Shell("convert " + png + " -format '" + format + "' info:"), expected) << f.name;
        std::remove(ppm.c_str());
    }
}
