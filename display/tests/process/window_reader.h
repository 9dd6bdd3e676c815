// What the whole-process display tests read of the player's window: the
// output of the X tools and ImageMagick, and pixels of the window of a
// title read with xwd once it is mapped.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "tools/applet/src/applet_writer.h"

namespace processtest {

// The standard output of a tool (its arguments quoted, standard error
// dropped), on the X display given (else the process's own).
inline std::string Capture(const std::vector<std::string> &args, const std::string &display = "") {
    std::string command = display.empty() ? "" : "DISPLAY=" + display;
    for (const std::string &a : args) command += " '" + a + "'";
    command += " 2>/dev/null";
    std::string text;
    if (FILE *p = popen(command.c_str(), "r")) {
        char buffer[4096];
        size_t n;
        while ((n = fread(buffer, 1, sizeof buffer, p)) > 0) text.append(buffer, n);
        pclose(p);
    }
    return text;
}

// Waits (up to about 4 s) for the window with the title, lets it settle for
// settleMs, reads it with xwd into xwdPath and answers ImageMagick's
// `-format` text of it; empty when no window came.
inline std::string ReadWindow(const std::string &title, const std::string &xwdPath, const std::string &format,
                              int32_t settleMs) {
    std::string shown;
    for (int32_t attempt = 0; attempt < 200 && shown.empty(); attempt++) {
        const std::string info = Capture({"xwininfo", "-name", title});
        if (info.find("Window id:") != std::string::npos) {
            const size_t at = info.find("Window id: ") + 11;
            const std::string id = info.substr(at, info.find(' ', at) - at);
            std::this_thread::sleep_for(std::chrono::milliseconds(settleMs));
            Capture({"xwd", "-silent", "-id", id, "-out", xwdPath});
            shown = Capture({"convert", "xwd:" + xwdPath, "-format", format, "info:"});
        }
        if (shown.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return shown;
}

// An applet of version 5.3 around the compiled code whose preload list
// holds display 1 (borderless, 120 x 80, the title given) and brush 1
// loaded from the picture file; its source is `source` ("<source>.hws").
inline vlapplet::Bytes DisplayAndBrushApplet(const char *title, const std::string &picture,
                                            const vlapplet::Bytes &code, const std::string &source) {
    vlapplet::PreloadItem display(PRELOAD_DISPLAY, 1, "");
    std::snprintf(display.display.title, sizeof display.display.title, "%s", title);
    display.display.width = 120;
    display.display.height = 80;
    display.display.flags |= 0x1;  // borderless
    display.display.flagMask = 0x1;
    vlapplet::PreloadItem brush(PRELOAD_BRUSH, 1, picture);
    vlapplet::AppletWriter w;
    w.Version(5, 3);
    w.Preload({display, brush});
    w.LineMap({vlapplet::LineMapItem{1, 100, 0, source + ".hws", source}}, true);
    w.Code(code);
    return w.Finish();
}

}  // namespace processtest
