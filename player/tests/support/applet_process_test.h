// The fixture of the whole-process tests: a temporary directory of its own
// for each test, listings assembled there by vlasm into compiled chunks, and
// applets of version 5.3 written around them for the built player to run.
// The test program defines VL_VLASM_PATH (and VL_PLAYER_PATH for the player,
// VL_NO_GTK_LIB_DIR for its requesters on the console).
// The player connects to an X server at start-up: every test program runs
// its players on a virtual server of its own (DISPLAY is set to it), never
// on the display of the person running the tests.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "platform/linux/tests/support/x_server.h"
#include "player/tests/support/process_run.h"
#include "tools/applet/src/applet_writer.h"

// Writes `text` to the file at `path`; false when it cannot be written whole.
inline bool WriteText(const std::string &path, const std::string &text) {
    FILE *f = fopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok = fwrite(text.data(), 1, text.size(), f) == text.size();
    return fclose(f) == 0 && ok;
}

class AppletProcessTest : public ::testing::Test {
protected:
    // `prefix` names the temporary directories ("/tmp/<prefix>_XXXXXX").
    explicit AppletProcessTest(const char *prefix) : prefix_(prefix) {}

    // The test program's X server, started on first use and stopped when
    // the program ends.
    static const std::string &SharedXServer() {
        static TestXServer server;
        static bool started = server.Start();
        (void)started;
        return server.Name();
    }

    void SetUp() override {
        const std::string &display = SharedXServer();
        ASSERT_FALSE(display.empty()) << "Xvfb did not start";
        setenv("DISPLAY", display.c_str(), 1);
        // Requesters (the final error report among them) on the console.
        setenv("LD_LIBRARY_PATH", VL_NO_GTK_LIB_DIR, 1);
        std::string pattern = "/tmp/" + prefix_ + "_XXXXXX";
        ASSERT_NE(mkdtemp(&pattern[0]), nullptr);
        dir_ = pattern;
    }
    void TearDown() override {
        std::string command = "rm -rf '" + dir_ + "'";
        ASSERT_EQ(system(command.c_str()), 0);
    }

    std::string Path(const std::string &name) const { return dir_ + "/" + name; }

    // Assembles a listing into a compiled chunk with vlasm; on failure *why
    // says what went wrong.
    bool Assemble(const std::string &listing, vlapplet::Bytes *chunk, std::string *why) {
        std::string source = Path("code.vls"), output = Path("code.vlb");
        if (!WriteText(source, listing)) return *why = "cannot write the listing", false;
        RunResult r = RunProgram(dir_, {VL_VLASM_PATH, source, "-o", output});
        if (r.status != 0) return *why = "vlasm: " + r.err, false;
        return vlapplet::ReadFile(output, chunk) ? true : (*why = "no chunk written", false);
    }

    // An applet of version 5.3 with the code and a line map that ties the
    // source `source` to the file "<source>.hws".
    static vlapplet::Bytes MakeApplet(const vlapplet::Bytes &code, const std::string &source) {
        vlapplet::AppletWriter w;
        w.Version(5, 3);
        w.LineMap({vlapplet::LineMapItem{1, 100, 0, source + ".hws", source}}, true);
        w.Code(code);
        return w.Finish();
    }

    // Assembles the listing (whose code names its source `source`) and
    // writes the applet "<source>.vla" in the test's directory.
    bool WriteApplet(const std::string &listing, const std::string &source, std::string *why) {
        vlapplet::Bytes chunk;
        if (!Assemble(listing, &chunk, why)) return false;
        if (!vlapplet::WriteFile(Path(source + ".vla"), MakeApplet(chunk, source)))
            return *why = "cannot write the applet", false;
        return true;
    }

    std::string prefix_;
    std::string dir_;
};
