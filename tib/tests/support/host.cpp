/*
 * Supplies the callbacks the tests hand to the library: stream functions over a byte vector, image
 * functions over a pixel store, and an allocator that counts and can refuse. The stream and image
 * callbacks find their object through the user pointer, while HostAlloc finds its recorder in
 * gRecorder. Errors are injected by comparing a test's chosen number with counters that run on for
 * the object's life. HostPrepare sizes the store that HostDeliver copies into, so it has to run
 * first.
 */
#include "host.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tib/pixel_format.h"

namespace tibtest {

namespace {

thread_local AllocRecorder* gRecorder = nullptr;

TibError StreamRead(void* user, uint32_t size, void* buf) {
  VectorStream* s = static_cast<VectorStream*>(user);
  s->reads++;
  // The call is counted before this test, so 1 fails the first read and 0 fails none. A failed
  // call leaves pos where it was.
  if (s->readErrorAt && s->reads == s->readErrorAt) return 77;
  if (s->pos + size > s->data.size()) return TIB_ERROR_STREAM_END;
  if (size) std::memcpy(buf, s->data.data() + s->pos, size);
  s->pos += size;
  return TIB_OK;
}

TibError StreamWrite(void* user, uint32_t size, const void* buf) {
  VectorStream* s = static_cast<VectorStream*>(user);
  s->writes++;
  if (s->writeErrorAt && s->writes == s->writeErrorAt) return 77;
  if (s->pos + size > s->data.size()) {
    if (s->fixedSize) return TIB_ERROR_STREAM_END;
    // A gap between the old end and pos is filled with zeros: writing 2 bytes at position 6 of a
    // 4-byte vector gives 8 bytes, with 4 and 5 zero.
    s->data.resize(s->pos + size);
  }
  if (size) std::memcpy(s->data.data() + s->pos, buf, size);
  s->pos += size;
  return TIB_OK;
}

TibError StreamSeek(void* user, int64_t offset, uint32_t whence) {
  VectorStream* s = static_cast<VectorStream*>(user);
  // From the end the offset counts backwards: size 10 and offset 3 give 7. Positions past the end
  // are accepted; reads there fail and writes grow the vector.
  int64_t to = whence == 0 ? offset : whence == 1 ? int64_t(s->pos) + offset : int64_t(s->data.size()) - offset;
  if (to < 0) return TIB_ERROR_STREAM_END;
  s->pos = uint64_t(to);
  return TIB_OK;
}

uint64_t StreamTell(void* user) { return static_cast<VectorStream*>(user)->pos; }

TibError HostPrepare(void* user, TibImage* image) {
  ImageHost* h = ImageHost::From(user);
  h->prepares++;
  h->prepared = image->pixelFormat;
  // The format is recorded before the error is returned, so a test can look at it after a failure
  // too.
  if (h->prepareError) return h->prepareError;
  uint64_t size = tib::ImageByteSize(&image->pixelFormat, image->width, image->height);
  // Tests of huge geometries never deliver rows: keep no store for them.
  h->pixels.assign(size <= (uint64_t(256) << 20) ? size : 0, 0);
  return TIB_OK;
}

TibError HostBegin(void* user) {
  ImageHost* h = ImageHost::From(user);
  h->begins++;
  return h->beginError;
}

uint64_t PlaneOffset(ImageHost* h, uint32_t plane, uint32_t y, uint32_t bpl) {
  // Planes lie one after another, each of height rows. With height 3 and bpl 4, row 2 of plane 1
  // starts at (1 * 3 + 2) * 4 = 20. The cast keeps the product in 64 bits.
  return (uint64_t(plane) * h->image.height + y) * bpl;
}

TibError HostDeliver(void* user, const void* rows, uint32_t, uint32_t y, uint32_t, uint32_t count, uint32_t plane,
                     uint32_t bpl) {
  ImageHost* h = ImageHost::From(user);
  h->bands.push_back({y, count, plane, bpl});
  // The band is already on the list here, so the failing call is included in bands.size().
  if (h->failBandAt && h->bands.size() == h->failBandAt) return h->deliverError ? h->deliverError : 55;
  uint64_t at = PlaneOffset(h, plane, y, bpl);
  // A band that does not fit in the store is dropped without an error but stays on the list.
  if (at + uint64_t(count) * bpl <= h->pixels.size()) std::memcpy(h->pixels.data() + at, rows, size_t(count) * bpl);
  return TIB_OK;
}

TibError HostFetch(void* user, void* rows, uint32_t, uint32_t y, uint32_t, uint32_t count, uint32_t plane,
                   uint32_t bpl) {
  ImageHost* h = ImageHost::From(user);
  h->bands.push_back({y, count, plane, bpl});
  if (h->failBandAt && h->bands.size() == h->failBandAt) return h->fetchError ? h->fetchError : 56;
  uint64_t at = PlaneOffset(h, plane, y, bpl);
  if (at + uint64_t(count) * bpl <= h->pixels.size()) std::memcpy(rows, h->pixels.data() + at, size_t(count) * bpl);
  return TIB_OK;
}

}  // namespace

// Recorders nest: each keeps the one before it and puts it back when destroyed, so they must go in
// reverse order, as locals do. LoadBytes can thus be used in a test with its own recorder.
AllocRecorder::AllocRecorder() : previous(gRecorder) { gRecorder = this; }

AllocRecorder::~AllocRecorder() {
  for (auto& [p, size] : live) std::free(p);
  gRecorder = previous;
}

TibError HostAlloc(void** block, uint64_t size) {
  AllocRecorder* r = gRecorder;
  if (r) {
    r->calls++;
    if (size == 0 && !*block) r->freesOfNull++;
    // The refusal comes before anything changes, so the caller still owns its old block and live
    // still lists it. Releases are never refused.
    if (size && ((r->failAt && r->calls == r->failAt) || (r->limit && size > r->limit))) return r->failure;
  }
  if (size == 0) {
    if (*block) {
      if (r) r->live.erase(*block);
      std::free(*block);
    }
    *block = nullptr;
    return TIB_OK;
  }
  if (size > (uint64_t(1) << 32)) return 98;
  // A null block makes this a plain allocation. If it fails, the old block stays valid and *block
  // is untouched.
  void* p = std::realloc(*block, size_t(size));
  if (!p) return 98;
  if (r) {
    // Erase before inserting: realloc may return the same address, and erasing afterwards would
    // drop the new entry.
    if (*block) r->live.erase(*block);
    r->live[p] = size;
  }
  *block = p;
  return TIB_OK;
}

VectorStream::VectorStream(std::vector<uint8_t> bytes) : data(std::move(bytes)) {
  // The record points at this object, so the callbacks of a copied or moved VectorStream would
  // still act on the first one.
  stream = {StreamRead, StreamWrite, StreamSeek, StreamTell, this};
}

ImageHost::ImageHost() {
  callbacks = {nullptr, HostAlloc, HostPrepare, HostBegin, HostDeliver, HostFetch};
  Init();
}

void ImageHost::Init() { TibImageInit(&image, &callbacks, this); }

void ImageHost::Geometry(uint32_t width, uint32_t height, const TibPixelFormat& format) {
  image.width = width;
  image.height = height;
  image.pixelFormat = format;
}

bool RunPython(const std::string& script, const std::vector<uint8_t>& input, std::vector<uint8_t>* output) {
  char inPath[] = "/tmp/tibtest_inXXXXXX";
  char outPath[] = "/tmp/tibtest_outXXXXXX";
  int in = mkstemp(inPath), out = mkstemp(outPath);
  if (in < 0 || out < 0) return false;
  bool ok = write(in, input.data(), input.size()) == ssize_t(input.size());
  close(in);
  close(out);
  pid_t pid = ok ? fork() : -1;
  if (pid == 0) {
    int i = open(inPath, O_RDONLY), o = open(outPath, O_WRONLY | O_TRUNC);
    dup2(i, 0);
    dup2(o, 1);
    execl("/usr/bin/python3", "python3", "-c", script.c_str(), static_cast<char*>(nullptr));
    // _exit skips the exit handlers and stdio buffers inherited from the test process. Reached
    // only if execl fails, it makes the parent return false.
    _exit(127);
  }
  int status = 0;
  if (pid > 0) waitpid(pid, &status, 0);
  ok = ok && pid > 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  if (ok && output) {
    FILE* f = std::fopen(outPath, "rb");
    output->clear();
    uint8_t buf[65536];
    size_t n;
    while (f && (n = std::fread(buf, 1, sizeof buf, f)) > 0) output->insert(output->end(), buf, buf + n);
    if (f) std::fclose(f);
  }
  unlink(inPath);
  unlink(outPath);
  return ok;
}

TibPixelFormat Format(uint32_t kind, uint8_t depth, uint8_t channels, uint8_t rowAlign, bool planar, uint32_t layout,
                      bool bottomUp, std::vector<uint8_t> channelDepths) {
  TibPixelFormat f = {};
  // At most 8 depths are copied; the others stay zero.
  for (size_t i = 0; i < channelDepths.size() && i < 8; i++) f.channelDepths[i] = channelDepths[i];
  f.kind = kind;
  f.depth = depth;
  f.channels = channels;
  f.rowAlign = rowAlign;
  f.planar = planar;
  f.layout = layout;
  f.bottomUp = bottomUp;
  return f;
}

std::string Describe(const TibPixelFormat& f) {
  char buf[160];
  std::snprintf(buf, sizeof buf, "kind %u depth %u [%u %u %u %u %u] ch %u align %u planar %u layout %u bottomUp %u",
                f.kind, f.depth, f.channelDepths[0], f.channelDepths[1], f.channelDepths[2], f.channelDepths[3],
                f.channelDepths[4], f.channels, f.rowAlign, f.planar, f.layout, f.bottomUp);
  return buf;
}

}  // namespace tibtest
