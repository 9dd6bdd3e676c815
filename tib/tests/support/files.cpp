/*
 * Gets the bytes of a picture by running a shell command in a fresh temporary directory, and loads
 * such bytes through TibImageLoad with a recorder, host and stream that live for one call.
 */
#include "files.h"

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

#include "host.h"

namespace tibtest {

std::vector<uint8_t> MakeFile(const std::string& command, const std::string& suffix) {
  char dir[] = "/tmp/tibfileXXXXXX";
  std::vector<uint8_t> data;
  if (!mkdtemp(dir)) return data;
  const std::string out = std::string(dir) + "/f" + suffix;
  const std::string line = "OUT='" + out + "'; " + command + " >/dev/null 2>&1";
  if (std::system(line.c_str()) == 0) {
    FILE* f = std::fopen(out.c_str(), "rb");
    uint8_t buf[65536];
    size_t n;
    while (f && (n = std::fread(buf, 1, sizeof buf, f)) > 0) data.insert(data.end(), buf, buf + n);
    if (f) std::fclose(f);
  }
  std::remove(out.c_str());
  rmdir(dir);
  return data;
}

Loaded LoadBytes(TibFormat format, const std::vector<uint8_t>& file, const TibPixelFormat* wanted) {
  AllocRecorder rec;
  ImageHost host;
  VectorStream s(file);
  Loaded l;
  l.error = TibImageLoad(format, &s.stream, &host.image, 0, wanted);
  l.width = host.image.width;
  l.height = host.image.height;
  l.format = host.image.pixelFormat;
  l.pixels = host.pixels;
  // The results are copied out first. The free must come before rec goes, as HostAlloc takes
  // released blocks off its live map.
  TibImageFree(&host.image);
  return l;
}

}  // namespace tibtest
