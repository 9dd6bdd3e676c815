// Test pictures made by the independent tools (ImageMagick, cjpeg) into a
// temporary directory, and loads of them through the interface.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tib/tib.h"

namespace tibtest {

// Runs a command through /bin/sh (the test's own fixed text only) and
// returns the bytes of the file it wrote to $OUT, empty on failure.
std::vector<uint8_t> MakeFile(const std::string& command, const std::string& suffix);

struct Loaded {
  TibError error = 0;
  uint32_t width = 0, height = 0;
  TibPixelFormat format = {};
  std::vector<uint8_t> pixels;
};

// Loads a file from memory with a fresh host (wanted may be null).
Loaded LoadBytes(TibFormat format, const std::vector<uint8_t>& file, const TibPixelFormat* wanted = nullptr);

}  // namespace tibtest
