// Whole-process tests: a running player's window takes real input from
// xdotool: keys reach the script's handler through WaitEvent and through
// CheckEvent, Ctrl+C ends a script that waits or one that only loops (the
// line hook pumps), the waits return after their click or key, the quit
// options choose what ends the script, a button takes the clicks on its
// rectangle; and the clipboard commands exchange text and pictures with
// xclip.
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "player/tests/support/applet_process_test.h"

namespace {

// A listing: BODY as line 1, then line 2 for ever, calling WAIT each time
// round when one is named; FUNCTIONS follow.
std::string Listing(const std::string &body, const std::string &wait = "", const std::string &functions = "") {
    std::string text = ".source \"input\"\n.line 1\n" + body + ".line 2\nloop:\n";
    if (!wait.empty()) text += "  GETGLOBAL 0 \"" + wait + "\"\n  CALL 0 1 1\n";
    return text + "  JMP @loop\n  RETURN 0 1\n" + functions;
}

// COMMAND(ARGUMENTS), each a constant ("#1", "\"a\"") or a global's name.
std::string Call(const std::string &command, const std::vector<std::string> &arguments = {}) {
    std::string text = "  GETGLOBAL 0 \"" + command + "\"\n";
    for (size_t i = 0; i < arguments.size(); i++) {
        const std::string r = std::to_string(i + 1);
        const char first = arguments[i][0];
        text += first == '#' || first == '"' ? "  LOADK " + r + " " + arguments[i] + "\n"
                                             : "  GETGLOBAL " + r + " \"" + arguments[i] + "\"\n";
    }
    return text + "  CALL 0 " + std::to_string(arguments.size() + 1) + " 1\n";
}

// A handler FUNCTION that prints LABEL and its table's field FIELD, made
// global under its name.
std::string PrintingHandler(const std::string &function, const std::string &label, const std::string &field) {
    return "  .function " + function + "\n    .params 1\n    GETGLOBAL 1 \"debugprint\"\n    LOADK 2 \"" + label +
           "\"\n    GETTABLE 3 0 \"" + field + "\"\n    CALL 1 3 1\n    RETURN 0 1\n  .end\n";
}

// Prints "ready" once an onkeydown handler that prints each key is
// installed, then calls WAIT (waitevent or checkevent) for ever.
std::string KeysListing(const std::string &wait) {
    return Listing("  CLOSURE 0 0\n  SETGLOBAL 0 \"onkey\"\n  NEWTABLE 1 0 0\n  GETGLOBAL 2 \"onkey\"\n"
                   "  SETTABLE 1 \"onkeydown\" 2\n  SETGLOBAL 1 \"handlers\"\n" +
                       Call("installeventhandler", {"handlers"}) + Call("debugprint", {"\"ready\""}),
                   wait, PrintingHandler("onkey", "key", "key"));
}

// Loops without waiting: only the line hook pumps.
const std::string kSpinListing = Listing(Call("debugprint", {"\"ready\""}));

// The waits and the quit inputs: Escape ends the script, Ctrl+C does not;
// each wait returns after its click or key.
const std::string kWaitsListing =
    Listing(Call("escapequit", {"#1"}) + Call("ctrlcquit", {"#0"}) + Call("waitleftmouse") +
            Call("debugprint", {"\"clicked\""}) + Call("waitkeydown", {"\"a\""}) + Call("debugprint", {"\"a typed\""}) +
            Call("waitrightmouse") + Call("debugprint", {"\"right\""}));

// A left click ends the script.
const std::string kLeftQuitListing = Listing(Call("leftmousequit", {"#1"}) + Call("debugprint", {"\"ready\""}));

// A button at 10,20 of 100 x 50 whose OnMouseDown prints "down" and the
// button's id, then WaitEvent for ever.
const std::string kButtonListing =
    Listing("  CLOSURE 0 0\n  SETGLOBAL 0 \"down\"\n  NEWTABLE 1 0 0\n  GETGLOBAL 2 \"down\"\n"
            "  SETTABLE 1 \"onmousedown\" 2\n  SETGLOBAL 1 \"handlers\"\n" +
                Call("makebutton", {"#1", "#0", "#10", "#20", "#100", "#50", "handlers"}),
            "waitevent", PrintingHandler("down", "down", "id"));

// Prints what GetClipboard returns, offers "Grüße" with SetClipboard, then
// waits for events for ever.
const std::string kClipboardListing =
    Listing("  GETGLOBAL 0 \"getclipboard\"\n  CALL 0 1 3\n  GETGLOBAL 2 \"debugprint\"\n  MOVE 3 0\n  MOVE 4 1\n"
            "  CALL 2 3 1\n" +
                Call("setclipboard", {"#1", "\"Gr\\xFC\\xDFe\""}) + Call("debugprint", {"\"offered\""}),
            "waitevent");

// Offers a 7 x 5 red brush with SetClipboard, then waits for events for
// ever.
const std::string kBrushOfferListing =
    Listing(Call("createbrush", {"#1", "#7", "#5", "#16711680"}) + Call("setclipboard", {"#2", "#1"}), "waitevent");

// Takes the picture on the clipboard as a brush with GetClipboard, prints
// its type and offers the brush again, then waits for events for ever.
const std::string kBrushRoundTripListing =
    Listing("  GETGLOBAL 0 \"getclipboard\"\n  CALL 0 1 3\n  SETGLOBAL 1 \"brush\"\n  GETGLOBAL 2 \"debugprint\"\n"
            "  MOVE 3 0\n  CALL 2 2 1\n" +
                Call("setclipboard", {"#2", "brush"}),
            "waitevent");

class EventInputProcess : public AppletProcessTest {
protected:
    EventInputProcess() : AppletProcessTest("vl_evin") {}

    bool WriteApplet(const std::string &listing, std::string *why) {
        vlapplet::Bytes chunk;
        if (!Assemble(listing, &chunk, why)) return false;
        vlapplet::AppletWriter w;
        w.Version(5, 3);
        w.LineMap({vlapplet::LineMapItem{1, 100, 0, "input.hws", "input"}}, true);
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

TEST_F(EventInputProcess, ScriptsGetTheirInputAndEndAsTheirOptionsSay) {
    const struct {
        const char *what;
        std::string listing;
        std::vector<std::string> typing;
        std::string out;
    } cases[] = {
        // The pump that sees Ctrl+C ends the script before "c" is handled.
        {"keys through WaitEvent", KeysListing("waitevent"), {"key a", "key b space", "key ctrl+c"},
         "ready\nkey a\nkey b\nkey  \n"},
        {"keys through CheckEvent", KeysListing("checkevent"), {"key x", "key y", "key ctrl+c"},
         "ready\nkey x\nkey y\n"},
        {"Ctrl+C in a loop that never waits", kSpinListing, {"key ctrl+c"}, "ready\n"},
        {"waits, Escape quitting and Ctrl+C not", kWaitsListing,
         {"mousemove --window %W 20 20 click 1", "key ctrl+c", "key a", "mousemove --window %W 30 30 click 3",
          "key Escape"},
         "clicked\na typed\nright\n"},
        {"a left click quitting", kLeftQuitListing, {"mousemove --window %W 20 20 click 1"}, "ready\n"},
        // Clicks on the button's corners and beside it.
        {"a button", kButtonListing,
         {"mousemove --window %W 10 20 click 1", "mousemove --window %W 110 70 click 1",
          "mousemove --window %W 109 69 click 1", "mousemove --window %W 9 40 click 1", "key ctrl+c"},
         "down 1\ndown 1\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        RunResult r = Play(c.listing, c.typing);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, c.out);
    }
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
