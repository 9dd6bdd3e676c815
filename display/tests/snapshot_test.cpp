// SaveSnapshot and the BMP writer: headers and padded rows read back with
// python3's struct module, the display's picture, its window and the
// desktop against ImageMagick's reading of the picture and of xwd's dumps,
// and the errors of modes, closed displays, formats and files.
#include <sys/stat.h>
#include <unistd.h>

#include <random>

#include "display/tests/support/display_harness.h"
#include "display/tests/support/ppm_files.h"

#include "display/graphics/image_savers.h"
#include "display/graphics/snapshots.h"
#include "imaging/bitmap.h"

namespace {

using namespace displaytest;

class Snapshots : public DisplayTest {
protected:
    // ImageMagick's count of differing pixels (any two files it reads).
    static long Differences(const std::string &a, const std::string &b) {
        const std::string text = RunCapture({"sh", "-c", "compare -metric AE \"$0\" \"$1\" null: 2>&1", a, b}, "");
        return text.empty() ? -1 : std::strtol(text.c_str(), nullptr, 10);
    }
};

TEST_F(Snapshots, BmpRowsArePaddedAndStoredBottomUp) {
    const std::string file = Temp("rows.bmp");
    // Row sizes: width x 3 plus width mod 4.
    const int32_t widths[][2] = {{1, 4}, {4, 12}, {5, 16}, {2, 8}};
    for (const auto &w : widths) {
        std::vector<uint32_t> pixels(size_t(w[0]) * 3, 0x102030);
        ASSERT_EQ(SaveBmpFile(file.c_str(), pixels.data(), w[0], 3), 0);
        struct stat st {};
        ASSERT_EQ(stat(file.c_str(), &st), 0);
        EXPECT_EQ(st.st_size, 54 + 3 * w[1]) << w[0];
    }
    // 2 x 2: 70 bytes, the bottom row first, blue, green, red, then padding.
    const uint32_t two[4] = {0xFF0000, 0x00FF00, 0x0000FF, 0x123456};
    ASSERT_EQ(SaveBmpFile(file.c_str(), two, 2, 2), 0);
    const std::string fields = RunCapture(
        {"python3", "-c",
         "import struct,sys\n"
         "d=open(sys.argv[1],'rb').read()\n"
         "print(len(d),*struct.unpack('<2sIIIIiiHHIIiiII',d[:54])[1:])\n"
         "print(d[54:].hex())\n",
         file},
        "");
    EXPECT_EQ(fields,
              "70 70 0 54 40 2 2 1 24 0 0 0 0 0 0\n"
              "ff000056341200000000ff00ff000000\n");
    // ImageMagick reads the same picture.
    const std::string ppm = Temp("two.ppm");
    {
        vlBitMap *b = AllocBitMap(2, 2);
        for (int32_t i = 0; i < 4; i++) WriteBitMapPixel(b, i % 2, i / 2, two[i], 0);
        WritePpm(ppm, b);
        FreeBitMap(b);
    }
    EXPECT_EQ(Differences(file, ppm), 0);
    // A file too large for the header's 32-bit size is refused before
    // anything is written (the pixels are not even read).
    unlink(file.c_str());
    EXPECT_EQ(SaveBmpFile(file.c_str(), nullptr, 40000, 40000), ERR_WRITEFILE);
    EXPECT_NE(access(file.c_str(), F_OK), 0);
    unlink(ppm.c_str());
}

TEST_F(Snapshots, TheDisplayTheWindowAndTheDesktop) {
    const std::string picture = Temp("noise.ppm");
    vlBGPic *p = NoisePicture(120, 90, picture, 11);
    ASSERT_EQ(Call("CreateDisplay", {1, Arg::Fields({{"borderless", 1}, {"x", 40}, {"y", 30},
                                                     {"bgpic", static_cast<void *>(p)}})})
                  .error,
              0);
    ASSERT_EQ(Call("OpenDisplay", {1}).error, 0);
    XSync(gXDisplay, False);
    const std::string shot = Temp("shot.bmp");
    // The display's picture.
    ASSERT_EQ(Call("SaveSnapshot", {shot, SNAPDISPLAY}).error, 0);
    EXPECT_EQ(Differences(shot, picture), 0);
    // The window, as xwd dumps it.
    const std::string xwd = Temp("window.xwd");
    ASSERT_EQ(Call("SaveSnapshot", {shot}).error, 0);
    Tool({"xwd", "-silent", "-id", std::to_string(DisplayOf(1)->window->window), "-out", xwd});
    EXPECT_EQ(Differences(shot, "xwd:" + xwd), 0);
    EXPECT_EQ(Differences(shot, picture), 0);
    // The desktop.
    ASSERT_EQ(Call("SaveSnapshot", {shot, SNAPDESKTOP, IMGFMT_BMP, Arg::Fields({{"quality", 50}})}).error, 0);
    Tool({"xwd", "-silent", "-root", "-out", xwd});
    EXPECT_EQ(Differences(shot, "xwd:" + xwd), 0);
    const std::string size = RunCapture({"identify", "-format", "%w %h", shot}, "");
    EXPECT_EQ(size, "1920 1080");

    // Errors: an unknown mode, an unknown format, a file that cannot be
    // written, a closed display's window.
    EXPECT_EQ(Call("SaveSnapshot", {shot, 3}).error, ERR_WRONGUSAGE);
    EXPECT_EQ(Call("SaveSnapshot", {shot, SNAPDISPLAY, 9}).error, ERR_UNKNOWNIMGOUT);
    Result unwritable = Call("SaveSnapshot", {"/nonexistent/x.bmp", SNAPDISPLAY});
    EXPECT_EQ(unwritable.error, ERR_WRITEFILE);
    EXPECT_EQ(Message(unwritable.error), "Cannot write to file /nonexistent/x.bmp !");
    ASSERT_EQ(Call("CloseDisplay", {1}).error, 0);
    EXPECT_EQ(Call("SaveSnapshot", {shot, SNAPWINDOW}).error, ERR_CLOSEDDISPDRAW);
    // The picture of a closed display can still be saved.
    EXPECT_EQ(Call("SaveSnapshot", {shot, SNAPDISPLAY}).error, 0);
    EXPECT_EQ(Differences(shot, picture), 0);
    unlink(shot.c_str());
    unlink(xwd.c_str());
    unlink(picture.c_str());
}

// Under a window manager a window's snapshot holds its frame.
class FramedSnapshots : public Snapshots {
protected:
    static void SetUpTestSuite() { StartServer("1920x1080x24", true); }
};

TEST_F(FramedSnapshots, TheWindowIsGrabbedWithItsFrame) {
    ASSERT_EQ(Call("CreateDisplay", {1, Arg::Fields({{"x", 200}, {"y", 150}, {"width", 160}, {"height", 100}})}).error,
              0);
    ASSERT_EQ(Call("OpenDisplay", {1}).error, 0);
    vlDisplay *d = DisplayOf(1);
    ASSERT_GT(d->borderTop, 0);
    // The window manager moves the frame; no event has told the display
    // yet, so its recorded position is the old one. The grab follows the
    // window where the server has it.
    Tool({"xdotool", "windowmove", "--sync", std::to_string(d->window->window), "420", "330"});
    const WindowGeometry g = Geometry(d);
    ASSERT_NE(g.x, d->x);
    const std::string shot = Temp("framed.bmp"), xwd = Temp("framed.xwd");
    ASSERT_EQ(Call("SaveSnapshot", {shot, SNAPWINDOW}).error, 0);
    EXPECT_EQ(RunCapture({"identify", "-format", "%w %h", shot}, ""),
              std::to_string(160 + d->borderWidth) + " " + std::to_string(100 + d->borderHeight));
    // The same rectangle of the screen as xwd dumps it.
    const std::string outer = Temp("outer.ppm");
    Tool({"xwd", "-silent", "-root", "-out", xwd});
    RunCapture({"convert", "xwd:" + xwd, "-crop",
                std::to_string(160 + d->borderWidth) + "x" + std::to_string(100 + d->borderHeight) + "+" +
                    std::to_string(g.x - d->borderLeft) + "+" + std::to_string(g.y - d->borderTop),
                "+repage", "-depth", "8", outer},
               "");
    EXPECT_EQ(Differences(shot, outer), 0);
    unlink(outer.c_str());
    unlink(shot.c_str());
    unlink(xwd.c_str());
}

}  // namespace
