// The clipboard of the displays' windows against other programs on the
// same server: xclip reads the player's offers and offers to the player,
// and a python3-xlib owner offers one type, logs what it is asked for, or
// falls silent.
#include "display/x11/tests/support/clipboard_fixture.h"

#include "runtime/vm/vm_aux.h"

namespace {

using namespace cliptest;

TEST_F(Clipboard, OfferedLatin1TextReachesOtherProgramsAsUtf8) {
    // The literal is split because a hexadecimal escape takes every hex digit that follows:
    // "\xDFe" would be read as one escape.
    Offer("Gr\xFC\xDF" "e");
    // Each Latin-1 byte from 0x80 up becomes two bytes in UTF-8: FC turns into C3 BC, DF into C3
    // 9F.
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
    // An empty clipboard is a successful read of type CLIPBOARD_EMPTY, not an error.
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
    // The euro sign has no place in Latin-1, so its three bytes E2 82 AC come out as a single "?".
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
    // The two bytes C3 A9 arrive unchanged: text fetched as text/plain is not converted, unlike
    // UTF8_STRING in the test above.
    EXPECT_EQ(text, "caf\xC3\xA9");
    owner->Stop();
    // The first TARGETS request is the peek's, which fetches no data. The read asks for TARGETS
    // again and then for the text.
    EXPECT_EQ(ReadAll(out_), "owned\nrequest TARGETS\nrequest TARGETS\nrequest text/plain\n");
}

TEST_F(Clipboard, LargeTextTravelsInPiecesBothWays) {
    std::string big;
    big.reserve(20 << 20);
    // Builds at least 4 MiB of numbered lines, so a lost, repeated or misplaced piece would show
    // up in the comparison.
    for (int i = 0; big.size() < (4u << 20); i++) big += "line " + std::to_string(i) + " of the clipboard\n";
    WriteAll(in_, big);
    {
        auto owner = Owner({"xclip", "-quiet", "-i", "-selection", "clipboard", in_});
        int32_t type = -1;
        std::string text;
        EXPECT_EQ(Read(&type, &text), 0);
        EXPECT_EQ(type, CLIPBOARD_TEXT);
        // Compared inside EXPECT_TRUE so that a failure prints two sizes instead of megabytes of
        // text.
        EXPECT_TRUE(text == big) << text.size() << " of " << big.size();
    }
    while (big.size() < (20u << 20)) big += big.substr(0, 1 << 20);
    Offer(big);
    EXPECT_TRUE(XclipOut("UTF8_STRING") == big);
    // Once the reader has everything, no outgoing transfer may be left behind.
    EXPECT_EQ(ClipboardTransferCount(), 0);
}

TEST_F(Clipboard, NoOwnerGivesNothingAndASilentOwnerAnError) {
    {
        WriteAll(in_, "x");
        auto owner = Owner({"/usr/bin/python3", SourcePath("display/x11/tests/data/clipboard_owner.py"), "silent",
                            "UTF8_STRING", in_});
        // A short limit keeps the test quick; the bound of three seconds below leaves slack for a
        // slow machine.
        gClipboardSilenceLimitMs = 300;
        int32_t type = -1;
        std::string text;
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(Read(&type, &text), ERR_CLIPREAD);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
    }
    // The owner has gone: nobody owns the clipboard.
    const Atom clipboard = XInternAtom(gXDisplay, "CLIPBOARD", False);
    // The server drops the ownership when the owner's connection closes, which may come some time
    // after the process was stopped, hence the wait.
    ASSERT_TRUE(PumpUntil([clipboard] { return XGetSelectionOwner(gXDisplay, clipboard) == None; }));
    int32_t type = -1;
    // A marker value: the read below must leave the text alone when there is nothing to fetch.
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
        // The condition is never true, so the pump runs for its whole time limit and a late event
        // would still be caught.
        PumpUntil([] { return false; }, 100);
        EXPECT_TRUE(OfType(Take(), EVT_CLIPBOARDCHANGE).empty());
    }
    // The pump needs to see only that a handler is registered, so a reference to a plain number
    // serves as one.
    VmPushNumber(Machine(), 1);
    display_->handlers[DH_CLIPBOARDCHANGE].function = VmRef(Machine(), VM_REGISTRY_INDEX);
    // The first owner ended with its block, so this one brings a new change of ownership, now with
    // the handler in place.
    auto owner = Owner({"xclip", "-quiet", "-i", "-selection", "clipboard", in_});
    ASSERT_TRUE(PumpUntil([] { return Has(EVT_CLIPBOARDCHANGE); }));
    EXPECT_EQ(OfType(Take(), EVT_CLIPBOARDCHANGE)[0].display, display_);
}

TEST_F(Clipboard, WithoutAnOpenWindowEveryOperationFails) {
    gCurrentDisplay = nullptr;
    // Frees the fixture's display, which leaves the clipboard calls below without a window to work
    // through.
    ASSERT_EQ(Call("FreeDisplay", {1}).error, 0);
    vlClipboardData data{};
    data.text = const_cast<char *>("x");
    int32_t type = -1;
    EXPECT_EQ(SetClipboardContents(CLIPBOARD_TEXT, &data), ERR_CLIPOPEN);
    EXPECT_EQ(ClearClipboardContents(), ERR_CLIPOPEN);
    EXPECT_EQ(PeekClipboardType(Machine(), &type), ERR_CLIPOPEN);
    // Reset so that the read does not start with the pointer to the string literal from above.
    data = vlClipboardData{};
    EXPECT_EQ(GetClipboardContents(Machine(), &data, &type), ERR_CLIPOPEN);
}

}  // namespace
