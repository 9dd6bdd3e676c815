// Test hosts for the Tib library: a recording allocator that can refuse a
// chosen call and reports leaks, memory streams over byte vectors, and an
// image host that collects delivered rows and serves rows to save.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "tib/tib.h"

namespace tibtest {

// The allocator behind HostAlloc. One per thread: the alloc callback has no
// user pointer, so the current recorder is thread-local.
struct AllocRecorder {
  AllocRecorder();
  ~AllocRecorder();
  std::map<void*, uint64_t> live;
  uint64_t calls = 0;         // every alloc call
  uint64_t failAt = 0;        // refuse the call with this 1-based number (0: never)
  uint64_t limit = 0;         // refuse blocks above this size (0: no limit)
  uint64_t freesOfNull = 0;   // calls with size 0 and a null block
  TibError failure = 99;      // what a refused call returns
  AllocRecorder* previous;
};

TibError HostAlloc(void** block, uint64_t size);

// A growable byte vector as a TibStream (positions past the end grow it on
// write). readError/writeError: fail the n-th call (1-based) with 77.
struct VectorStream {
  explicit VectorStream(std::vector<uint8_t> bytes = {});
  TibStream stream;
  std::vector<uint8_t> data;
  uint64_t pos = 0;
  uint32_t reads = 0, writes = 0;
  uint32_t readErrorAt = 0, writeErrorAt = 0;
  bool fixedSize = false;  // writes past the end fail with 37
};

// One deliverRows or fetchRows call.
struct BandCall {
  uint32_t y, rows, plane, bpl;
};

// An image host: prepare records the geometry and sizes the pixel store;
// deliverRows copies bands into it; fetchRows serves bands from it.
struct ImageHost {
  ImageHost();
  TibImageCallbacks callbacks;
  TibImage image;
  std::vector<uint8_t> pixels;   // all planes, as the host received or will hand out
  std::vector<BandCall> bands;
  TibPixelFormat prepared = {};  // the format prepare saw
  uint32_t begins = 0, prepares = 0;
  TibError beginError = 0, prepareError = 0, deliverError = 0, fetchError = 0;
  uint32_t failBandAt = 0;       // deliver or fetch fails at this 1-based call
  void Init();
  // Sets the image's size and row format.
  void Geometry(uint32_t width, uint32_t height, const TibPixelFormat& format);
  static ImageHost* From(void* user) { return static_cast<ImageHost*>(user); }
};

// Runs /usr/bin/python3 with a script; stdin and stdout are bytes.
bool RunPython(const std::string& script, const std::vector<uint8_t>& input, std::vector<uint8_t>* output);

// A format record in one call.
TibPixelFormat Format(uint32_t kind, uint8_t depth, uint8_t channels, uint8_t rowAlign, bool planar, uint32_t layout,
                      bool bottomUp = false, std::vector<uint8_t> channelDepths = {});
std::string Describe(const TibPixelFormat& f);

}  // namespace tibtest
