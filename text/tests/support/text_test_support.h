// What the text tests share: the engines started once, fonts opened by
// name through the cache, coverage planes to draw into, and files written
// into the test's own temporary folder.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "text/font_ops.h"

namespace texttest {

// Starts the engines (once per program) and returns the built-in font.
vlFont *Engines();
// Opens through the cache (engine 4 unless given); fails the test on error.
vlFont *Open(const char *name, int32_t size, int32_t engine = FONTENGINE_INBUILT, int32_t cache = 1);
// A folder of the test's own, emptied on first use.
std::string TempDir();
void WriteFile(const std::string &path, const std::vector<uint8_t> &bytes);
std::vector<uint8_t> ReadFile(const std::string &path);
// The standard output of a shell command.
std::string Shell(const std::string &command);
// Runs a python3 script (the system's, which has fontTools); 0 on success.
int RunPython(const std::string &script);

// An 8-bit plane of width x height, cleared.
struct Plane {
    int32_t width, height;
    std::vector<uint8_t> bytes;
    Plane(int32_t w, int32_t h) : width(w), height(h), bytes(static_cast<size_t>(w) * h) {}
    uint8_t &at(int32_t x, int32_t y) { return bytes[static_cast<size_t>(y) * width + x]; }
};

// Draws the text as coverage (anti-aliased into an alpha channel, else
// into a mask) and returns it as one byte a pixel (mask bits as 0 / 255).
Plane RenderCoverage(vlFont *font, const char *text, uint32_t flags, int32_t width, int32_t height, int32_t x = 0,
                     int32_t y = 0, int32_t encoding = 0);

}  // namespace texttest

namespace texttest {
// Writes a TrueType file made with fontTools: every code 32..255 a box
// from -descent to ascent font units (upem 1000), advance 600, with the
// given family and style names. Returns the path.
std::string MakeBoxFont(const std::string &fileName, const std::string &family, const std::string &style,
                        int32_t ascent = 800, int32_t descent = 200);
// The bytes of the installed Vera.ttf (the same file the build embeds).
std::vector<uint8_t> VeraSansFile();
}  // namespace texttest
