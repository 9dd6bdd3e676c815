// The X back-end's start-up and shutdown against servers of the test's own:
// the pixel-format choice, the start-up table, the frame-size probe with and
// without a window manager, the X error handler, and the binding of the
// optional libraries.
#include <gtest/gtest.h>
#include <sys/time.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "platform/linux/event_pump.h"
#include "platform/linux/optional_libs.h"
#include "platform/linux/optional_libs_alsa.h"
#include "platform/linux/optional_libs_gtk.h"
#include "platform/linux/optional_libs_x11.h"
#include "platform/linux/pointer_poll.h"
#include "platform/linux/tests/support/x_server.h"
#include "platform/linux/wakeup.h"
#include "platform/linux/x11_platform.h"

namespace {

// No GTK: its state lives for the whole process, so only the tests that
// are about GTK bind it.
const char *const kWithoutGtk[VL_LIB_COUNT] = {"libasound.so.2", "libXfixes.so.3", "libXcursor.so.1",
                                                "libXxf86vm.so.1", "libpango-1.0.so.0", nullptr, nullptr, nullptr};

// The fixed array is cleared first and at most its size minus one bytes are copied, so the name
// stays terminated and a longer one is cut. Tests call this before InitPlatform, so that start-up
// finds the intended server.
void UseServer(const std::string &name) {
    memset(gXServerName, 0, sizeof gXServerName);
    strncpy(gXServerName, name.c_str(), sizeof gXServerName - 1);
}

// Each test gets a server object that is not yet started, because the screen size, the server's
// arguments and the window manager differ from test to test. TearDown also runs after a failed
// ASSERT, so the global platform state does not leak into the next test.
class X11Startup : public ::testing::Test {
protected:
    // Has to precede InitPlatform, which binds the libraries by these names.
    void SetUp() override { SetOptionalLibrarySonames(kWithoutGtk); }
    // The platform shuts down before the fixture's server stops.
    void TearDown() override {
        // Some tests have already shut down by themselves, so this relies on a repeated shutdown
        // doing nothing.
        ShutdownPlatform();
        SetOptionalLibrarySonames(nullptr);
        gXServerName[0] = '\0';
    }
    TestXServer server;
};

// The expected number follows from the three colour masks together. For example, R, G, B gives 10,
// while G, R, 0xFF000000 gives 11. A visual counts only if it is TrueColor and has the requested
// depth, and that depth must not be below 24; otherwise the result is -1.
TEST(PixelFormat, ChoosesTheFirstMatchingTrueColorVisualOfTheDefaultDepth) {
    const unsigned long R = 0xFF0000, G = 0x00FF00, B = 0x0000FF;
    struct Case {
        const char *what;
        int32_t depth;
        // Listed in the order a server would report them, which decides when several match.
        std::vector<vlVisualDesc> visuals;
        int32_t format;
    } cases[] = {
        {"format 10", 24, {{24, TrueColor, R, G, B}}, 10},
        {"format 11", 24, {{24, TrueColor, G, R, 0xFF000000}}, 11},
        {"format 12", 32, {{32, TrueColor, 0xFF000000, R, G}}, 12},
        {"non-matching TrueColor listed first is skipped", 24,
         {{24, TrueColor, 0x7C00, 0x3E0, 0x1F}, {24, TrueColor, R, G, B}}, 10},
        {"server order decides between layouts", 24,
         {{24, TrueColor, G, R, 0xFF000000}, {24, TrueColor, R, G, B}}, 11},
        {"other depth skipped", 24, {{32, TrueColor, R, G, B}, {24, TrueColor, 0xFF000000, R, G}}, 12},
        {"DirectColor skipped", 24, {{24, DirectColor, R, G, B}}, -1},
        {"depth below 24", 16, {{16, TrueColor, R, G, B}}, -1},
        {"no match", 24, {{24, TrueColor, B, G, R}}, -1},
        {"empty list", 24, {}, -1},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ChoosePixelFormat(c.depth, c.visuals.data(), static_cast<int32_t>(c.visuals.size())), c.format)
            << c.what;
    // A null list with count 0 must be accepted too; data() of the empty vector above need not be
    // null.
    EXPECT_EQ(ChoosePixelFormat(24, nullptr, 0), -1);
}

TEST_F(X11Startup, TrueColorServerGivesFormat10AndAnArgbVisual) {
    ASSERT_TRUE(server.Start("800x600x24"));
    UseServer(server.Name());
    ASSERT_EQ(InitPlatform(), 0);
    EXPECT_EQ(gDisplayPixelFormat, 10);
    EXPECT_EQ(gDefaultDepth, 24);
    EXPECT_EQ(gScreenWidth, 800);
    EXPECT_EQ(gScreenHeight, 600);
    // The default visual has depth 24, so this one comes from the separate ARGB search, which
    // depends on the Composite extension.
    EXPECT_NE(gArgbVisual, nullptr);
    EXPECT_NE(gArgbColormap, 0u);
    EXPECT_NE(gPointerPollThread, 0u);
    EXPECT_GE(gXConnectionFd, 0);
    EXPECT_NE(gBusyCursor, 0u);
    EXPECT_NE(gBlankCursor, 0u);
    for (Cursor c : gEdgeCursors) EXPECT_NE(c, 0u);
    EXPECT_GE(gXfixesVersion[0], 2);
    EXPECT_GT(gXfixesEventBase, 0);
    // No window manager: nobody answers the probe.
    for (int32_t v : gFrameExtents) EXPECT_EQ(v, 0);
    // A second start-up changes nothing.
    Display *before = gXDisplay;
    // The connection pointer is compared as well as the result, since a start-up that reconnected
    // would also return 0.
    EXPECT_EQ(InitPlatform(), 0);
    EXPECT_EQ(gXDisplay, before);
    // Called here and not left to TearDown, so that the cleared globals can be checked: null for
    // pointers, 0 for the thread and cursors, -1 for the descriptor.
    ShutdownPlatform();
    EXPECT_EQ(gXDisplay, nullptr);
    EXPECT_EQ(gPointerPollThread, 0u);
    EXPECT_EQ(gXConnectionFd, -1);
    EXPECT_EQ(gArgbVisual, nullptr);
    EXPECT_EQ(gBusyCursor, 0u);
    ShutdownPlatform();  // twice is harmless
}

// A failed start-up is not rolled back: an unsuitable pixel format is reported only after the
// connection is open and the pointer thread runs. The caller must therefore call ShutdownPlatform
// even after this error.
TEST_F(X11Startup, SixteenBitServerFailsAfterTheThreadTheArgbSearchAndTheProbe) {
    ASSERT_TRUE(server.Start("640x480x16"));
    UseServer(server.Name());
    EXPECT_EQ(InitPlatform(), ERR_PIXELFORMAT);
    EXPECT_EQ(gDisplayPixelFormat, -1);
    // Still open on purpose of the check: the error return leaves the release to ShutdownPlatform.
    EXPECT_NE(gXDisplay, nullptr);
    EXPECT_NE(gPointerPollThread, 0u);
    EXPECT_NE(gArgbVisual, nullptr);  // the ARGB search ran
    EXPECT_GE(gXfixesVersion[0], 2);  // step 11 ran after the probe
    EXPECT_EQ(gBusyCursor, 0u);       // steps 13 to 16 did not
    ShutdownPlatform();
    EXPECT_EQ(gXDisplay, nullptr);
    EXPECT_EQ(gPointerPollThread, 0u);
}

// The ARGB visual is optional. With the extension switched off, start-up still succeeds and both
// the visual and its colormap stay empty, so their users have to test for that.
TEST_F(X11Startup, WithoutCompositeThereIsNoArgbVisual) {
    ASSERT_TRUE(server.Start("640x480x24", {"-extension", "Composite"}));
    UseServer(server.Name());
    ASSERT_EQ(InitPlatform(), 0);
    EXPECT_EQ(gArgbVisual, nullptr);
    EXPECT_EQ(gArgbColormap, 0u);
}

// Here start-up stops before the pointer thread exists, so shutdown must cope with a platform that
// has nothing to release, and do so twice.
TEST_F(X11Startup, NoServerGivesErrXDisplayAndShutsDownSafely) {
    UseServer(":9999");  // nothing listens there
    EXPECT_EQ(InitPlatform(), ERR_XDISPLAY);
    EXPECT_EQ(gXDisplay, nullptr);
    EXPECT_EQ(gPointerPollThread, 0u);
    ShutdownPlatform();
    ShutdownPlatform();
}

// InitPlatform has already probed once. The clock starts after it, so only the explicit 100 ms
// probe is measured.
TEST_F(X11Startup, FrameProbeWithoutWindowManagerEndsAfter100ms) {
    ASSERT_TRUE(server.Start());
    UseServer(server.Name());
    ASSERT_EQ(InitPlatform(), 0);
    auto start = std::chrono::steady_clock::now();
    ProbeFrameExtents(100);
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    // The cast drops fractions: 99.9 ms counts as 99. The upper limit leaves about 30 ms for
    // scheduling delays.
    EXPECT_GE(ms, 99);
    EXPECT_LT(ms, 130);
    for (int32_t v : gFrameExtents) EXPECT_EQ(v, 0);
}

TEST_F(X11Startup, FrameProbeReadsTheWindowManagersAnswer) {
    ASSERT_TRUE(server.Start());
    // The window manager must run before InitPlatform, because the probe that fills the extents is
    // part of start-up.
    ASSERT_TRUE(server.StartWindowManager());
    UseServer(server.Name());
    ASSERT_EQ(InitPlatform(), 0);
    // openbox's frame: left 1, right 1, top 20, bottom 5.
    EXPECT_EQ(gFrameExtents[0], 1);
    EXPECT_EQ(gFrameExtents[1], 20);
    // The last two entries are sums, not single edges: left 1 + right 1 = 2 here, and top 20 +
    // bottom 5 = 25 below. The first two are the left and top edges.
    EXPECT_EQ(gFrameExtents[2], 2);
    EXPECT_EQ(gFrameExtents[3], 25);
}

// Xlib's default error handler ends the process, so reaching SUCCEED is itself the proof that the
// player's handler is in place.
TEST_F(X11Startup, ProtocolErrorsOfTheMainConnectionDoNotEndThePlayer) {
    ASSERT_TRUE(server.Start());
    UseServer(server.Name());
    ASSERT_EQ(InitPlatform(), 0);
    XMapWindow(gXDisplay, 0x7ABCDE);  // no such window: BadWindow
    // XMapWindow only queues a request and gets no reply. The round trip makes the server's error
    // arrive, and the handler run, inside this call.
    XSync(gXDisplay, False);
    // A second bad request shows that the handler still works after it has dealt with one error.
    XMapWindow(gXDisplay, gRootWindow + 12345);
    XSync(gXDisplay, False);
    SUCCEED();
}

// GTK binds, opens its own connection, installs GDK's handlers; the
// player's handler still keeps a bad request on the main connection from
// ending the process, and a second connection's error goes to GDK.
TEST_F(X11Startup, ProtocolErrorsWithGtkBoundDoNotEndThePlayer) {
    ASSERT_TRUE(server.Start());
    UseServer(server.Name());
    // Undoes the fixture's list without GTK. It must come before InitPlatform, or GTK would not be
    // bound.
    SetOptionalLibrarySonames(nullptr);
    ASSERT_EQ(InitPlatform(), 0);
    // Without an initialised GTK, GDK would have installed no handlers and the rest would only
    // repeat the previous test.
    ASSERT_EQ(gGtkInitialised, 1);
    EXPECT_TRUE(gGtk.complete && gGlib.complete && gGobject.complete && gPango.complete);
    XMapWindow(gXDisplay, 0x7ABCDE);
    XSync(gXDisplay, False);
    SUCCEED();
}

// GTK, GLib and GObject stand or fall together: one missing member leaves all three without
// handles, flags or function pointers. Pango and the other libraries are judged separately, so a
// gap in one does not affect the rest.
TEST(Binding, GroupsFollowWhatLoadedAndWhatWasFound) {
    testing::internal::CaptureStdout();
    // Only the last name cannot be found; GTK and GLib are named properly, so their null handles
    // below result from the group rule.
    const char *noGobject[VL_LIB_COUNT] = {"libasound.so.2",      "libXfixes.so.3",      "libXcursor.so.1",
                                           "libXxf86vm.so.1",     "libpango-1.0.so.0",   "libgtk-x11-2.0.so.0",
                                           "libglib-2.0.so.0",    "libvl-missing-gobject.so.0"};
    BindOptionalLibrariesFrom(noGobject, ":9999");
    EXPECT_EQ(gLibraryHandles[VL_LIB_GTK], nullptr);
    EXPECT_EQ(gLibraryHandles[VL_LIB_GLIB], nullptr);
    EXPECT_EQ(gLibraryHandles[VL_LIB_GOBJECT], nullptr);
    EXPECT_EQ(gGtk.complete + gGlib.complete + gGobject.complete, 0);
    EXPECT_EQ(gGtk.gtk_init_check, nullptr);
    EXPECT_EQ(gGtkInitialised, 0);
    EXPECT_NE(gLibraryHandles[VL_LIB_PANGO], nullptr);
    EXPECT_EQ(gPango.complete, 1);
    EXPECT_EQ(gAlsa.complete, 1);
    EXPECT_NE(gAlsa.snd_pcm_avail, nullptr);
    // The flags are 0 or 1, so a sum of 3 means that all three are complete.
    EXPECT_EQ(gXfixes.complete + gXcursor.complete + gXvidmode.complete, 3);
    // The second binding has to start from nothing, or functions from the first could hide a
    // missing one.
    UnloadOptionalLibraries();

    // A null name leaves that library out, while the first name is one that fails to load. Both
    // end as not complete.
    const char *noAlsa[VL_LIB_COUNT] = {"libvl-missing-asound.so.2", "libXfixes.so.3", nullptr, nullptr,
                                        nullptr, nullptr, nullptr, nullptr};
    BindOptionalLibrariesFrom(noAlsa, ":9999");
    EXPECT_EQ(gLibraryHandles[VL_LIB_ALSA], nullptr);
    EXPECT_EQ(gAlsa.complete, 0);
    EXPECT_EQ(gAlsa.snd_pcm_open, nullptr);
    EXPECT_EQ(IsLibraryComplete(VL_LIB_XFIXES), 1);
    EXPECT_EQ(IsLibraryComplete(VL_LIB_XCURSOR), 0);
    UnloadOptionalLibraries();
    // Unloading must clear the flag and the pointers along with the handle, since a pointer kept
    // after that would lead into unmapped code.
    EXPECT_EQ(gXfixes.complete, 0);
    EXPECT_EQ(gXfixes.XFixesCreateRegion, nullptr);
    // Missing or unloaded libraries are not errors: nothing was printed.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST(Binding, ALibraryWithoutARequiredFunctionWarnsAndIsUnusable) {
    // The full path selects the stub, although its file name is the same as the real library's.
    // The string must outlive the binding call, as the table holds only its c_str().
    std::string stub = std::string(VL_XVIDMODE_STUB_DIR) + "/libXxf86vm.so.1";
    const char *sonames[VL_LIB_COUNT] = {nullptr, nullptr, nullptr, stub.c_str(), nullptr, nullptr, nullptr, nullptr};
    testing::internal::CaptureStdout();
    BindOptionalLibrariesFrom(sonames, nullptr);
    fflush(stdout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "WARNING: Library function XF86VidModeSetViewPort not found in xvidmode_base!\n"
              "WARNING: Could not import all symbols -- Vallorium might crash!\n");
    // The library stays loaded and the functions that were found stay bound. A handle or a single
    // pointer is thus no sign that the library can be used; callers have to ask for completeness.
    EXPECT_NE(gLibraryHandles[VL_LIB_XVIDMODE], nullptr);
    EXPECT_NE(gXvidmode.XF86VidModeQueryExtension, nullptr);
    EXPECT_EQ(gXvidmode.complete, 0);
    EXPECT_EQ(IsLibraryComplete(VL_LIB_XVIDMODE), 0);
    UnloadOptionalLibraries();
}

}  // namespace

namespace {

// Events of the main connection: a mapped window's MapNotify and the like.
void MakeEventsOnTheMainConnection() {
    XSetWindowAttributes attributes{};
    // Selected at creation, before the window is mapped, because the server reports MapNotify only
    // to clients that had asked for it by then.
    attributes.event_mask = StructureNotifyMask;
    Window w = XCreateWindow(gXDisplay, gRootWindow, 0, 0, 20, 20, 0, CopyFromParent, InputOutput, CopyFromParent,
                             CWEventMask, &attributes);
    XMapWindow(gXDisplay, w);
    // Waits until the server has handled the requests. False keeps the arriving events in the
    // queue; True would discard them and leave the tests nothing to count.
    XSync(gXDisplay, False);
}

TEST_F(X11Startup, WaitingDropsEventsNobodyPumpsAndReturnsAtOnceForQueuedOnesOtherwise) {
    ASSERT_TRUE(server.Start());
    UseServer(server.Name());
    ASSERT_EQ(InitPlatform(), 0);
    // The pointer-poll thread's first report of where the pointer is.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // The report leaves a wake-up in the pipe, which would end the first wait at once and spoil
    // its timing.
    DrainWakePipe();
    MakeEventsOnTheMainConnection();
    ASSERT_GT(QueuedXEvents(), 0);
    // No pump: the events are dropped and the wait sleeps until the pipe
    // wakes it.
    std::thread waker([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        WakeMainThread();
    });
    auto start = std::chrono::steady_clock::now();
    WaitForWakeup(nullptr);
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    waker.join();
    // The waker sleeps 150 ms but may start before the clock is read, hence the 10 ms of slack.
    // Returning early would mean that the queued events had ended the wait.
    EXPECT_GE(ms, 140);
    EXPECT_EQ(QueuedXEvents(), 0);
    // With a pump, queued events come first: no blocking.
    gXInputHooks.PumpXEvents = [](int32_t *, vlVmState *) { return 0; };
    MakeEventsOnTheMainConnection();
    ASSERT_GT(QueuedXEvents(), 0);
    start = std::chrono::steady_clock::now();
    WaitForWakeup(nullptr);
    ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    EXPECT_LT(ms, 50);
    // The wait only notices the events and leaves them for the pump; the hook set here takes none
    // out.
    EXPECT_GT(QueuedXEvents(), 0);
    // The hook table is global and would otherwise carry this pump into later tests.
    gXInputHooks.PumpXEvents = nullptr;
}

}  // namespace
