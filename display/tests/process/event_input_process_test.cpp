// Whole-process tests: keys typed with xdotool into the window of a
// running player reach the script's handlers through WaitEvent and through
// CheckEvent, and Ctrl+C in the window ends the script, whether it waits
// in WaitEvent or runs a loop (the line hook pumps the window's events).
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "player/tests/support/applet_process_test.h"

namespace {

// Prints "ready" once its handler is installed, then calls WAIT (waitevent
// or checkevent) for ever; the handler prints each key pressed.
std::string KeysListing(const std::string &wait) {
    return R"vls(.source "keys"
.line 1
  CLOSURE 0 0
  SETGLOBAL 0 "onkey"
  GETGLOBAL 0 "installeventhandler"
  NEWTABLE 1 0 0
  GETGLOBAL 2 "onkey"
  SETTABLE 1 "onkeydown" 2
  CALL 0 2 1
  GETGLOBAL 0 "debugprint"
  LOADK 1 "ready"
  CALL 0 2 1
.line 2
loop:
  GETGLOBAL 0 ")vls" + wait + R"vls("
  CALL 0 1 1
  JMP @loop
  RETURN 0 1
  .function onkey
    .params 1
    GETGLOBAL 1 "debugprint"
    LOADK 2 "key"
    GETTABLE 3 0 "key"
    CALL 1 3 1
    RETURN 0 1
  .end
)vls";
}

// Loops without waiting: only the line hook pumps.
const char kSpinListing[] = R"vls(.source "spin"
.line 1
  GETGLOBAL 0 "debugprint"
  LOADK 1 "ready"
  CALL 0 2 1
.line 2
loop:
  JMP @loop
  RETURN 0 1
)vls";

// The waits and the quit inputs: Escape ends the script, Ctrl+C does not;
// each wait returns after its click or key.
const char kWaitsListing[] = R"vls(.source "waits"
.line 1
  GETGLOBAL 0 "escapequit"
  LOADK 1 #1
  CALL 0 2 1
  GETGLOBAL 0 "ctrlcquit"
  LOADK 1 #0
  CALL 0 2 1
  GETGLOBAL 0 "waitleftmouse"
  CALL 0 1 1
  GETGLOBAL 0 "debugprint"
  LOADK 1 "clicked"
  CALL 0 2 1
  GETGLOBAL 0 "waitkeydown"
  LOADK 1 "a"
  CALL 0 2 1
  GETGLOBAL 0 "debugprint"
  LOADK 1 "a typed"
  CALL 0 2 1
  GETGLOBAL 0 "waitrightmouse"
  CALL 0 1 1
  GETGLOBAL 0 "debugprint"
  LOADK 1 "right"
  CALL 0 2 1
.line 2
loop:
  JMP @loop
  RETURN 0 1
)vls";

// A left click ends the script.
const char kLeftQuitListing[] = R"vls(.source "leftquit"
.line 1
  GETGLOBAL 0 "leftmousequit"
  LOADK 1 #1
  CALL 0 2 1
  GETGLOBAL 0 "debugprint"
  LOADK 1 "ready"
  CALL 0 2 1
.line 2
loop:
  JMP @loop
  RETURN 0 1
)vls";

// A button at 10,20 of 100 x 50 whose OnMouseDown prints "down", then
// WaitEvent for ever.
const char kButtonListing[] = R"vls(.source "button"
.line 1
  CLOSURE 0 0
  SETGLOBAL 0 "down"
  GETGLOBAL 0 "makebutton"
  LOADK 1 #1
  LOADK 2 #0
  LOADK 3 #10
  LOADK 4 #20
  LOADK 5 #100
  LOADK 6 #50
  NEWTABLE 7 0 0
  GETGLOBAL 8 "down"
  SETTABLE 7 "onmousedown" 8
  CALL 0 8 1
.line 2
loop:
  GETGLOBAL 0 "waitevent"
  CALL 0 1 1
  JMP @loop
  RETURN 0 1
  .function down
    .params 1
    GETGLOBAL 1 "debugprint"
    LOADK 2 "down"
    GETTABLE 3 0 "id"
    CALL 1 3 1
    RETURN 0 1
  .end
)vls";

// Prints what GetClipboard returns, offers "Grüße" with SetClipboard, then
// waits for events for ever.
const char kClipboardListing[] = R"vls(.source "clip"
.line 1
  GETGLOBAL 0 "getclipboard"
  CALL 0 1 3
  GETGLOBAL 2 "debugprint"
  MOVE 3 0
  MOVE 4 1
  CALL 2 3 1
  GETGLOBAL 0 "setclipboard"
  LOADK 1 #1
  LOADK 2 "Gr\xFC\xDFe"
  CALL 0 3 1
  GETGLOBAL 0 "debugprint"
  LOADK 1 "offered"
  CALL 0 2 1
.line 2
loop:
  GETGLOBAL 0 "waitevent"
  CALL 0 1 1
  JMP @loop
  RETURN 0 1
)vls";

// Offers a 7 x 5 red brush with SetClipboard, then waits for events for
// ever.
const char kBrushOfferListing[] = R"vls(.source "clipbrush"
.line 1
  GETGLOBAL 0 "createbrush"
  LOADK 1 #1
  LOADK 2 #7
  LOADK 3 #5
  LOADK 4 #16711680
  CALL 0 5 1
  GETGLOBAL 0 "setclipboard"
  LOADK 1 #2
  LOADK 2 #1
  CALL 0 3 1
.line 2
loop:
  GETGLOBAL 0 "waitevent"
  CALL 0 1 1
  JMP @loop
  RETURN 0 1
)vls";

// Takes the picture on the clipboard as a brush with GetClipboard, prints
// its type and offers the brush again, then waits for events for ever.
const char kBrushRoundTripListing[] = R"vls(.source "cliptrip"
.line 1
  GETGLOBAL 0 "getclipboard"
  CALL 0 1 3
  SETGLOBAL 1 "brush"
  GETGLOBAL 2 "debugprint"
  MOVE 3 0
  CALL 2 2 1
  GETGLOBAL 0 "setclipboard"
  LOADK 1 #2
  GETGLOBAL 2 "brush"
  CALL 0 3 1
.line 2
loop:
  GETGLOBAL 0 "waitevent"
  CALL 0 1 1
  JMP @loop
  RETURN 0 1
)vls";

class EventInputProcess : public AppletProcessTest {
protected:
    EventInputProcess() : AppletProcessTest("vl_evin") {}

    bool WriteApplet(const std::string &listing, std::string *why) {
        vlapplet::Bytes chunk;
        if (!Assemble(listing, &chunk, why)) return false;
        vlapplet::AppletWriter w;
        w.Version(5, 3);
        w.LineMap({vlapplet::LineMapItem{1, 100, 0, "keys.hws", "keys"}}, true);
        w.Code(chunk);
        return vlapplet::WriteFile(Path("keys.vla"), w.Finish()) ? true : (*why = "cannot write the applet", false);
    }

    static std::string Capture(const std::string &command) {
        std::string text;
        if (FILE *p = popen(("DISPLAY=" + SharedXServer() + " " + command + " 2>/dev/null").c_str(), "r")) {
            char buffer[4096];
            size_t n;
            while ((n = fread(buffer, 1, sizeof buffer, p)) > 0) text.append(buffer, n);
            pclose(p);
        }
        return text;
    }

    // Plays the applet; once its window shows, focuses it and runs xdotool
    // with each of `typing` in turn ("%W" stands for the window's id; an
    // entry that starts with "!" is a shell command without single quotes
    // instead). Keys
    // go to the focus: with --window xdotool would stop with the keys held
    // when the window goes at a press that ends the script.
    RunResult PlayAndType(const std::vector<std::string> &typing) {
        RunResult result;
        std::thread player([&] { result = RunProgram(dir_, {VL_PLAYER_PATH, "-quiet", "keys.vla"}); });
        std::string id;
        for (int32_t attempt = 0; attempt < 250 && id.empty(); attempt++) {
            id = Capture("xdotool search --name '^Vallorium$'");
            if (id.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        if (!id.empty()) {
            id = id.substr(0, id.find('\n'));
            // The focus is given once the window is mapped (the server's
            // focus may be None after an earlier test's window went).
            for (int32_t attempt = 0; attempt < 250; attempt++) {
                Capture("xdotool windowfocus --sync " + id);
                const std::string focus = Capture("xdotool getwindowfocus");
                if (focus.substr(0, focus.find('\n')) == id) break;
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
            for (const std::string &keys : typing) {
                std::string command = keys;
                for (size_t at; (at = command.find("%W")) != std::string::npos;) command.replace(at, 2, id);
                Capture(command[0] == '!' ? "sh -c '" + command.substr(1) + "'" : "xdotool " + command);
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
        }
        player.join();
        return result;
    }

    // Writes the applet of the listing and plays it as PlayAndType does.
    RunResult Play(const std::string &listing, const std::vector<std::string> &typing) {
        std::string why;
        if (!WriteApplet(listing, &why)) {
            ADD_FAILURE() << why;
            return RunResult{};
        }
        return PlayAndType(typing);
    }
};

TEST_F(EventInputProcess, KeysReachTheHandlerThroughWaitEventAndCtrlCEndsTheWait) {
    RunResult r = Play(KeysListing("waitevent"), {"key a", "key b space", "key ctrl+c"});
    EXPECT_EQ(r.status, 0) << r.err;
    // The pump that sees Ctrl+C ends the script before "c" is handled.
    EXPECT_EQ(r.out, "ready\nkey a\nkey b\nkey  \n");
}

TEST_F(EventInputProcess, KeysReachTheHandlerThroughCheckEvent) {
    RunResult r = Play(KeysListing("checkevent"), {"key x", "key y", "key ctrl+c"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "ready\nkey x\nkey y\n");
}

TEST_F(EventInputProcess, CtrlCEndsAScriptThatNeverWaits) {
    RunResult r = Play(kSpinListing, {"key ctrl+c"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "ready\n");
}

TEST_F(EventInputProcess, WaitsReturnAfterTheirInputAndTheQuitOptionsChooseWhatEndsTheScript) {
    RunResult r = Play(kWaitsListing, {"mousemove --window %W 20 20 click 1", "key ctrl+c", "key a",
                               "mousemove --window %W 30 30 click 3", "key Escape"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "clicked\na typed\nright\n");
}

TEST_F(EventInputProcess, WithLeftMouseQuitALeftClickEndsTheScript) {
    RunResult r = Play(kLeftQuitListing, {"mousemove --window %W 20 20 click 1"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "ready\n");
}

TEST_F(EventInputProcess, AButtonTakesTheClicksOnItsRectangleOnly) {
    RunResult r = Play(kButtonListing, {"mousemove --window %W 10 20 click 1", "mousemove --window %W 110 70 click 1",
                               "mousemove --window %W 109 69 click 1", "mousemove --window %W 9 40 click 1",
                               "key ctrl+c"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "down 1\ndown 1\n");
}

TEST_F(EventInputProcess, TheClipboardCommandsExchangeTextWithXclip) {
    std::string why;
    ASSERT_TRUE(WriteApplet(kClipboardListing, &why)) << why;
    ASSERT_TRUE(WriteText(Path("in.txt"), "\xC3\x87" "a co\xC3\xBBte 5\xE2\x82\xAC"));
    // xclip owns the clipboard before the player starts.
    Capture("xclip -i -selection clipboard " + Path("in.txt") + " >/dev/null");
    // The player's offer is read while it waits for events.
    // Read until the player's offer has replaced xclip's.
    const std::string out = Path("out.txt");
    RunResult r = PlayAndType({"!for i in $(seq 250); do xclip -o -selection clipboard >" + out + "; grep -q Gr " +
                                   out + " && break; sleep 0.02; done",
                               "key ctrl+c"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "1 \xC7" "a co\xFBte 5?\noffered\n");
    FILE *f = fopen(Path("out.txt").c_str(), "rb");
    ASSERT_NE(f, nullptr);
    char text[64] = {};
    const size_t n = fread(text, 1, sizeof text - 1, f);
    fclose(f);
    EXPECT_EQ(std::string(text, n), "Gr\xC3\xBC\xC3\x9F" "e");
}

TEST_F(EventInputProcess, ABrushOfferedWithSetClipboardReachesXclipAsPng) {
    const std::string out = Path("out.png");
    RunResult r = Play(kBrushOfferListing, {"!for i in $(seq 250); do xclip -o -selection clipboard -target image/png >" +
                                                out + " 2>/dev/null; pngcheck -q " + out +
                                                " >/dev/null && break; sleep 0.02; done",
                                            "key ctrl+c"});
    EXPECT_EQ(r.status, 0) << r.err;
    ASSERT_EQ(system(("convert -size 7x5 xc:'#FF0000' " + Path("red.png")).c_str()), 0);
    EXPECT_EQ(Capture("compare -metric AE " + Path("red.png") + " " + out + " null: 2>&1 | cat"), "0");
}

TEST_F(EventInputProcess, APngFromXclipBecomesABrushThatGoesBackUnchanged) {
    const std::string in = Path("in.png"), out = Path("out.png");
    ASSERT_EQ(system(("convert -size 9x4 gradient:'#102030-#F0E0D0' PNG24:" + in).c_str()), 0);
    Capture("xclip -i -selection clipboard -target image/png " + in + " >/dev/null");
    // Read until the player's offer has replaced xclip's (xclip's own file
    // is not out.png's equal byte for byte).
    RunResult r = Play(kBrushRoundTripListing,
                       {"!for i in $(seq 250); do xclip -o -selection clipboard -target image/png >" + out +
                            " 2>/dev/null; cmp -s " + in + " " + out + " || { pngcheck -q " + out +
                            " >/dev/null && break; }; sleep 0.02; done",
                        "key ctrl+c"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "2\n");
    EXPECT_EQ(Capture("compare -metric AE " + in + " " + out + " null: 2>&1 | cat"), "0");
}

}  // namespace
