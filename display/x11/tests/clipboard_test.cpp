// The clipboard of the displays' windows against other programs on the
// same server: xclip reads the player's offers and offers to the player,
// ImageMagick makes the pictures, and a python3-xlib owner offers one type,
// logs what it is asked for, or falls silent.
#include "display/x11/tests/support/pump_fixture.h"

#include <fstream>
#include <sstream>

#include "imaging/bitmap.h"
#include "media/formats/picture_file.h"
#include "media/formats/png_glue.h"
#include "platform/linux/memory.h"
#include "runtime/vm/vm_aux.h"

namespace {

using namespace pumptest;

std::string ReadAll(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void WriteAll(const std::string &path, const std::string &bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

class Clipboard : public PumpTest {
protected:
    static void SetUpTestSuite() {
        PumpTest::SetUpTestSuite();
        gClipboardPictureHooks.SavePngFile = SavePngFile;
        gClipboardPictureHooks.LoadPictureFile = LoadPictureFile;
    }
    static void TearDownTestSuite() {
        gClipboardPictureHooks = vlClipboardPictureHooks{};
        PumpTest::TearDownTestSuite();
    }
    void SetUp() override {
        display_ = OpenWith(1, Arg::Fields({{"width", 100}, {"height", 50}}));
        ASSERT_NE(display_, nullptr);
    }
    void TearDown() override {
        gClipboardSilenceLimitMs = 5000;
        for (const std::string &p : {in_, out_}) unlink(p.c_str());
        PumpTest::TearDown();
    }

    // A program that takes the clipboard, started and owning it.
    std::unique_ptr<Background> Owner(const std::vector<std::string> &args, const std::string &output = "") {
        const Atom clipboard = XInternAtom(gXDisplay, "CLIPBOARD", False);
        const Window before = XGetSelectionOwner(gXDisplay, clipboard);
        std::unique_ptr<Background> owner(new Background(args, server_->Name(), output));
        EXPECT_TRUE(PumpUntil([&] {
            const Window now = XGetSelectionOwner(gXDisplay, clipboard);
            return now != None && now != before;
        }));
        return owner;
    }
    // xclip -o of the target while the pump answers; its output.
    std::string XclipOut(const std::string &target) {
        Background xclip({"xclip", "-o", "-selection", "clipboard", "-target", target}, server_->Name(), out_);
        EXPECT_TRUE(PumpUntil([&xclip] { return xclip.Ended(); }, 20000));
        EXPECT_EQ(xclip.Wait(), 0);
        return ReadAll(out_);
    }
    static std::string Offer(const std::string &latin1) {
        vlClipboardData data{};
        data.text = const_cast<char *>(latin1.c_str());
        EXPECT_EQ(SetClipboardContents(CLIPBOARD_TEXT, &data), 0);
        return latin1;
    }
    // GetClipboardContents: its error, the type in *type and the text.
    static int32_t Read(int32_t *type, std::string *text, vlClipboardData *data = nullptr) {
        vlClipboardData local{};
        vlClipboardData *d = data ? data : &local;
        const int32_t e = GetClipboardContents(Machine(), d, type);
        if (d->text) *text = d->text;
        FreeMemory(d->text);
        d->text = nullptr;
        return e;
    }

    vlDisplay *display_ = nullptr;
    const std::string in_ = "/tmp/vl_clip_in_" + std::to_string(getpid());
    const std::string out_ = "/tmp/vl_clip_out_" + std::to_string(getpid());
};

TEST_F(Clipboard, OfferedLatin1TextReachesOtherProgramsAsUtf8) {
    Offer("Gr\xFC\xDF" "e");
    EXPECT_EQ(XclipOut("UTF8_STRING"), "Gr\xC3\xBC\xC3\x9F" "e");
    const std::string targets = XclipOut("TARGETS");
    EXPECT_NE(targets.find("TARGETS"), std::string::npos);
    EXPECT_NE(targets.find("UTF8_STRING"), std::string::npos);
    // Reading the player's own offer goes through the server and the pump.
    int32_t type = -1;
    std::string text;
    EXPECT_EQ(Read(&type, &text), 0);
    EXPECT_EQ(type, CLIPBOARD_TEXT);
    EXPECT_EQ(text, "Gr\xFC\xDF" "e");
    // Cleared: the window owns the clipboard with nothing on offer.
    EXPECT_EQ(ClearClipboardContents(), 0);
    EXPECT_EQ(Read(&type, &text), 0);
    EXPECT_EQ(type, CLIPBOARD_EMPTY);
}

TEST_F(Clipboard, Utf8FromAnotherProgramBecomesLatin1) {
    WriteAll(in_, "\xC3\x87" "a co\xC3\xBBte 5\xE2\x82\xAC");
    auto owner = Owner({"xclip", "-quiet", "-i", "-selection", "clipboard", in_});
    int32_t type = -1;
    std::string text;
    EXPECT_EQ(Read(&type, &text), 0);
    EXPECT_EQ(type, CLIPBOARD_TEXT);
    EXPECT_EQ(text, "\xC7" "a co\xFBte 5?");
}

TEST_F(Clipboard, PlainTextComesRawAndAPeekAsksOnlyForTheTargets) {
    WriteAll(in_, "caf\xC3\xA9");
    auto owner = Owner({"/usr/bin/python3", SourcePath("display/x11/tests/data/clipboard_owner.py"), "answer",
                        "text/plain", in_},
                       out_);
    int32_t type = -1;
    EXPECT_EQ(PeekClipboardType(Machine(), &type), 0);
    EXPECT_EQ(type, CLIPBOARD_TEXT);
    std::string text;
    EXPECT_EQ(Read(&type, &text), 0);
    EXPECT_EQ(type, CLIPBOARD_TEXT);
    EXPECT_EQ(text, "caf\xC3\xA9");
    owner->Stop();
    EXPECT_EQ(ReadAll(out_), "owned\nrequest TARGETS\nrequest TARGETS\nrequest text/plain\n");
}

TEST_F(Clipboard, LargeTextTravelsInPiecesBothWays) {
    std::string big;
    big.reserve(20 << 20);
    for (int i = 0; big.size() < (4u << 20); i++) big += "line " + std::to_string(i) + " of the clipboard\n";
    WriteAll(in_, big);
    {
        auto owner = Owner({"xclip", "-quiet", "-i", "-selection", "clipboard", in_});
        int32_t type = -1;
        std::string text;
        EXPECT_EQ(Read(&type, &text), 0);
        EXPECT_EQ(type, CLIPBOARD_TEXT);
        EXPECT_TRUE(text == big) << text.size() << " of " << big.size();
    }
    while (big.size() < (20u << 20)) big += big.substr(0, 1 << 20);
    Offer(big);
    EXPECT_TRUE(XclipOut("UTF8_STRING") == big);
    EXPECT_EQ(ClipboardTransferCount(), 0);
}

TEST_F(Clipboard, APngFromAnotherProgramBecomesAPictureWithItsAlpha) {
    const std::string png = in_ + ".png";
    ASSERT_EQ(system(("convert -size 7x5 xc:'rgba(255,0,0,0.5)' PNG32:" + png).c_str()), 0);
    auto owner = Owner({"xclip", "-quiet", "-i", "-selection", "clipboard", "-target", "image/png", png});
    vlClipboardData data{};
    int32_t type = -1;
    std::string text;
    EXPECT_EQ(Read(&type, &text, &data), 0);
    unlink(png.c_str());
    EXPECT_EQ(type, CLIPBOARD_IMAGE);
    EXPECT_EQ(data.width, 7);
    EXPECT_EQ(data.height, 5);
    ASSERT_NE(data.bitMap, nullptr);
    EXPECT_EQ(data.bitMap->width, 7);
    ASSERT_NE(data.alpha, nullptr);
    EXPECT_NEAR(data.alpha->data[0], 128, 1);
    EXPECT_NEAR(data.alpha->data[4 * data.alpha->bytesPerRow + 6], 128, 1);
    FreeBitMap(data.bitMap);
    FreeAlphaChannel(data.alpha);
}

TEST_F(Clipboard, NoOwnerGivesNothingAndASilentOwnerAnError) {
    {
        WriteAll(in_, "x");
        auto owner = Owner({"/usr/bin/python3", SourcePath("display/x11/tests/data/clipboard_owner.py"), "silent",
                            "UTF8_STRING", in_});
        gClipboardSilenceLimitMs = 300;
        int32_t type = -1;
        std::string text;
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(Read(&type, &text), ERR_CLIPREAD);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
    }
    // The owner has gone: nobody owns the clipboard.
    const Atom clipboard = XInternAtom(gXDisplay, "CLIPBOARD", False);
    ASSERT_TRUE(PumpUntil([clipboard] { return XGetSelectionOwner(gXDisplay, clipboard) == None; }));
    int32_t type = -1;
    std::string text = "untouched";
    EXPECT_EQ(Read(&type, &text), 0);
    EXPECT_EQ(type, CLIPBOARD_EMPTY);
    EXPECT_EQ(text, "untouched");
    EXPECT_EQ(PeekClipboardType(Machine(), &type), 0);
    EXPECT_EQ(type, CLIPBOARD_EMPTY);
}

TEST_F(Clipboard, ANewOwnerPostsAChangeWhileTheDisplayHasItsHandler) {
    WriteAll(in_, "one");
    {
        auto owner = Owner({"xclip", "-quiet", "-i", "-selection", "clipboard", in_});
        PumpUntil([] { return false; }, 100);
        EXPECT_TRUE(OfType(Take(), EVT_CLIPBOARDCHANGE).empty());
    }
    VmPushNumber(Machine(), 1);
    display_->handlers[DH_CLIPBOARDCHANGE].function = VmRef(Machine(), VM_REGISTRY_INDEX);
    auto owner = Owner({"xclip", "-quiet", "-i", "-selection", "clipboard", in_});
    ASSERT_TRUE(PumpUntil([] { return Has(EVT_CLIPBOARDCHANGE); }));
    EXPECT_EQ(OfType(Take(), EVT_CLIPBOARDCHANGE)[0].display, display_);
}

TEST_F(Clipboard, WithoutAnOpenWindowEveryOperationFails) {
    gCurrentDisplay = nullptr;
    ASSERT_EQ(Call("FreeDisplay", {1}).error, 0);
    vlClipboardData data{};
    data.text = const_cast<char *>("x");
    int32_t type = -1;
    EXPECT_EQ(SetClipboardContents(CLIPBOARD_TEXT, &data), ERR_CLIPOPEN);
    EXPECT_EQ(ClearClipboardContents(), ERR_CLIPOPEN);
    EXPECT_EQ(PeekClipboardType(Machine(), &type), ERR_CLIPOPEN);
    data = vlClipboardData{};
    EXPECT_EQ(GetClipboardContents(Machine(), &data, &type), ERR_CLIPOPEN);
}

}  // namespace
