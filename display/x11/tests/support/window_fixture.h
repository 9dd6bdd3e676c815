// The fixture of the X window tests: a virtual X server of the test's own
// (optionally with openbox), the platform started on it, display records
// made and freed by the test, independent X tools (xprop, xwd, xdotool) and
// ImageMagick run on that server with their output captured.
#pragma once

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "display/display_record.h"
#include "display/x11/x11_window.h"
#include "imaging/bitmap.h"
#include "platform/linux/memory.h"
#include "platform/linux/optional_libs.h"
#include "platform/linux/tests/support/x_server.h"
#include "platform/linux/x11_platform.h"

// Runs a program (no shell) with DISPLAY set, standard input from `input`;
// returns its standard output.
inline std::string RunCapture(const std::vector<std::string> &args, const std::string &display,
                              const std::string &input = "") {
    int out[2], in[2];
    if (pipe(out) != 0 || pipe(in) != 0) return "";
    pid_t pid = fork();
    if (pid == 0) {
        dup2(in[0], 0);
        dup2(out[1], 1);
        close(in[1]);
        close(out[0]);
        setenv("DISPLAY", display.c_str(), 1);
        std::vector<char *> argv;
        for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    close(in[0]);
    close(out[1]);
    if (!input.empty()) {
        size_t at = 0;
        while (at < input.size()) {
            ssize_t n = write(in[1], input.data() + at, input.size() - at);
            if (n <= 0) break;
            at += static_cast<size_t>(n);
        }
    }
    close(in[1]);
    std::string text;
    char buffer[65536];
    ssize_t n;
    while ((n = read(out[0], buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<size_t>(n));
    close(out[0]);
    waitpid(pid, nullptr, 0);
    return text;
}

// Without GTK (its state would outlive the test's server).
inline const char *const *SonamesWithoutGtk() {
    static const char *const names[VL_LIB_COUNT] = {"libasound.so.2",  "libXfixes.so.3",    "libXcursor.so.1",
                                                    "libXxf86vm.so.1", "libpango-1.0.so.0", nullptr,
                                                    nullptr,           nullptr};
    return names;
}

class WindowTest : public ::testing::Test {
protected:
    // Starts the server (and openbox when asked) and the platform on it.
    void StartX(const std::string &screen = "1024x768x24", bool windowManager = false,
                const std::vector<std::string> &extra = {}, const char *const *sonames = nullptr) {
        ASSERT_TRUE(server_.Start(screen, extra));
        if (windowManager) {
            ASSERT_TRUE(server_.StartWindowManager());
        }
        SetOptionalLibrarySonames(sonames ? sonames : SonamesWithoutGtk());
        memset(gXServerName, 0, sizeof gXServerName);
        strncpy(gXServerName, server_.Name().c_str(), sizeof gXServerName - 1);
        ASSERT_EQ(InitPlatform(), 0);
    }
    void TearDown() override {
        for (vlDisplay *d : displays_) {
            CloseDisplayWindow(d);
            FreeWindowState(d);
            FreeMemory(d);
        }
        displays_.clear();
        gDisplayList = nullptr;
        gScreenModeSwitched = 0;
        gVidModeQueried = 0;  // per server; each test has its own
        ShutdownPlatform();
        SetOptionalLibrarySonames(nullptr);
        gXServerName[0] = '\0';
    }

    // A display record as CreateDisplay leaves it, linked at the end of the
    // display list.
    vlDisplay *MakeDisplay(int32_t width, int32_t height, uint32_t flags = 0, int32_t x = 0, int32_t y = 0) {
        vlDisplay *d = static_cast<vlDisplay *>(AllocMemory(sizeof(vlDisplay), 1));
        d->header.type = 21;
        d->width = width;
        d->height = height;
        d->x = x;
        d->y = y;
        d->flags = flags;
        strcpy(d->title, "Vallorium");
        d->scaleX = d->scaleY = 1.0;
        EXPECT_EQ(AllocWindowState(nullptr, d), 0);
        vlObjectHeader **tail = reinterpret_cast<vlObjectHeader **>(&gDisplayList);
        while (*tail) tail = &(*tail)->next;
        *tail = &d->header;
        displays_.push_back(d);
        return d;
    }
    // Opens the display's window and marks it open and shown.
    int32_t Open(vlDisplay *d, const vlMask *mask = nullptr, const vlAlphaChannel *alpha = nullptr,
                 int32_t activate = 0) {
        int32_t e = OpenDisplayWindow(d, activate, mask, alpha);
        if (e == 0) d->windowState = DISPSTATE_OPEN;
        return e;
    }

    std::string Tool(const std::vector<std::string> &args, const std::string &input = "") {
        XSync(gXDisplay, False);
        return RunCapture(args, server_.Name(), input);
    }
    std::string Prop(Window w, const std::string &name, const std::string &format = "") {
        std::vector<std::string> args{"xprop", "-len", "1000000", "-id", std::to_string(w), "-notype"};
        if (!format.empty()) args.insert(args.end(), {"-f", name, format});
        args.push_back(name);
        return Tool(args);
    }
    // The window's pixels as a PNG (xwd and ImageMagick).
    std::string WindowPng(Window w) {
        std::string xwd = Tool({"xwd", "-id", std::to_string(w), "-silent"});
        return Tool({"/usr/bin/convert", "xwd:-", "png:-"}, xwd);
    }
    std::string RootPng() {
        std::string xwd = Tool({"xwd", "-root", "-silent"});
        return Tool({"/usr/bin/convert", "xwd:-", "png:-"}, xwd);
    }

    TestXServer server_;
    std::vector<vlDisplay *> displays_;
};

// Writes bytes to a file; false on failure.
inline bool WriteFileBytes(const std::string &path, const std::string &bytes) {
    FILE *f = fopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok = fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return fclose(f) == 0 && ok;
}

// A bitmap from binary PPM (P6, maxval 255) bytes; NULL when not one.
inline vlBitMap *BitMapFromPpm(const std::string &ppm) {
    int w = 0, h = 0, maxval = 0, used = 0;
    if (sscanf(ppm.c_str(), "P6 %d %d %d%n", &w, &h, &maxval, &used) != 3 || maxval != 255) return nullptr;
    size_t at = static_cast<size_t>(used) + 1;
    if (ppm.size() < at + static_cast<size_t>(w) * h * 3) return nullptr;
    vlBitMap *b = AllocBitMap(w, h);
    vlBitMapLock lock;
    LockBitMap(b, &lock);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            const unsigned char *p = reinterpret_cast<const unsigned char *>(ppm.data()) + at + (y * w + x) * 3;
            lock.pixels[y * lock.pixelsPerRow + x] = static_cast<uint32_t>(p[0]) << 16 | p[1] << 8 | p[2];
        }
    UnlockBitMap(&lock);
    return b;
}

// ImageMagick's count of differing pixels between two pictures (any
// format it reads, as bytes); -1 when compare fails.
inline long DifferingPixels(const std::string &dir, const std::string &a, const std::string &b) {
    std::string pa = dir + "/a.png", pb = dir + "/b.png";
    if (!WriteFileBytes(pa, a) || !WriteFileBytes(pb, b)) return -1;
    std::string command = "/usr/bin/compare -metric AE '" + pa + "' '" + pb + "' null: 2>&1";
    FILE *p = popen(command.c_str(), "r");
    if (!p) return -1;
    char text[256] = "";
    size_t n = fread(text, 1, sizeof text - 1, p);
    text[n] = '\0';
    pclose(p);
    char *end = nullptr;
    long value = strtol(text, &end, 10);
    return end == text ? -1 : value;
}
