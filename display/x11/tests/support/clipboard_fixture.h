// The fixture of the clipboard's tests: one display's window open on the
// suite's server, programs that take the clipboard (xclip, the python3-xlib
// owner of tests/data), xclip reading what the player offers, and the
// offers and reads of the clipboard code itself.
#pragma once

#include <fstream>
#include <memory>
#include <sstream>

#include "display/x11/tests/support/pump_fixture.h"
#include "platform/linux/memory.h"

namespace cliptest {

using namespace pumptest;

inline std::string ReadAll(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

inline void WriteAll(const std::string &path, const std::string &bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

class Clipboard : public PumpTest {
protected:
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

}  // namespace cliptest
