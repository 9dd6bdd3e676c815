// A loader fuzz target: the input loads in one format, with a delivery
// format the first byte picks; what loaded is saved again in that format.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzz_host.h"
#include "tib/streams.h"
#include "tib/tib.h"

namespace tibfuzz {

// Refuses blocks above 4 MiB so that huge headers stay cheap.
inline TibError SmallAlloc(void** block, uint64_t size) {
  // Exactly 4 MiB still passes. Size 0 reaches Alloc too, so blocks can be freed through this
  // callback.
  if (size > (uint64_t(4) << 20)) return TIB_ERROR_BUFFER;
  return Alloc(block, size);
}

// Pixel store that Prepare sizes and Deliver and Fetch reach through the user pointer. The height
// is kept because it is the distance between planes, counted in rows.
struct Rows {
  std::vector<uint8_t> pixels;
  uint32_t height = 0;
};

inline TibError Begin(void*) { return TIB_OK; }
inline TibError Prepare(void* user, TibImage* image) {
  uint64_t size = TibImageGetByteSize(image);
  // The vector does not go through SmallAlloc, so the limit is repeated here. A size that
  // saturated at UINT64_MAX is refused as well.
  if (size > (uint64_t(4) << 20)) return TIB_ERROR_IMAGE_BUFFER;
  Rows* r = static_cast<Rows*>(user);
  // Zero filling means rows that are not delivered read back as zeros in Fetch.
  r->pixels.assign(size, 0);
  r->height = image->height;
  return TIB_OK;
}
inline TibError Deliver(void* user, const void* rows, uint32_t, uint32_t y, uint32_t, uint32_t count,
                        uint32_t plane, uint32_t bpl) {
  Rows* r = static_cast<Rows*>(user);
  // Planes lie one after another: plane 1, height 10, y 2 and bpl 16 give (10 + 2) * 16 = 192.
  uint64_t at = (uint64_t(plane) * r->height + y) * bpl;
  // Rows that do not fit are dropped and the load goes on, whereas Fetch reports an error.
  if (at + uint64_t(count) * bpl <= r->pixels.size()) std::memcpy(r->pixels.data() + at, rows, size_t(count) * bpl);
  return TIB_OK;
}
inline TibError Fetch(void* user, void* rows, uint32_t, uint32_t y, uint32_t, uint32_t count, uint32_t plane,
                      uint32_t bpl) {
  Rows* r = static_cast<Rows*>(user);
  uint64_t at = (uint64_t(plane) * r->height + y) * bpl;
  if (at + uint64_t(count) * bpl > r->pixels.size()) return TIB_ERROR_IMAGE_BUFFER;
  std::memcpy(rows, r->pixels.data() + at, size_t(count) * bpl);
  return TIB_OK;
}

inline void FuzzLoader(TibFormat format, const uint8_t* data, size_t size) {
  if (size < 1) return;
  // Bits 0-1 pick the wanted format, bit 2 planar, bit 3 the load flag, bit 4 PNG as target, bits
  // 6-7 the index. 0x52 gives index 1, the grey 16-bit format and a PNG save.
  const uint8_t choice = data[0];
  std::vector<uint8_t> file(data + 1, data + size);
  TibStream s;
  if (!tib::OpenMemoryStream(&s, file.data(), uint32_t(file.size()))) return;
  TibImageCallbacks cb = {nullptr, SmallAlloc, Prepare, Begin, Deliver, Fetch};
  Rows rows;
  TibImage image;
  TibImageInit(&image, &cb, &rows);
  // Set after TibImageInit, which zeroes the whole image.
  image.info.wantedIndex = choice >> 6;
  TibPixelFormat wanted;
  const TibPixelFormat* want = nullptr;
  switch (choice & 3) {
    case 1:
      TibUtilSetFormat(&wanted, 0, 8, 4, 1, false, TIB_LAYOUT_BGRA, false);
      want = &wanted;
      break;
    case 2:
      TibUtilSetFormat(&wanted, 0, 16, 1, 4, (choice & 4) != 0, TIB_LAYOUT_GREY, true);
      want = &wanted;
      break;
    default:
      break;
  }
  TibError e = TibImageLoad(format, &s, &image, (choice & 8) ? 1 : 0, want);
  if (e == TIB_OK && !(choice & 8)) {
    // What loaded is saved, and the saved file loaded again.
    const TibFormat target = (choice & 16) ? TIB_FORMAT_PNG : format;
    std::vector<uint8_t> out(256u << 10);
    TibStream o;
    if (tib::OpenMemoryStream(&o, out.data(), uint32_t(out.size()))) {
      image.info.wantedIndex = 0;
      TibError saved = TibImageSave(target, &o, &image, nullptr);
      // The position after saving serves as the file's length, so it must be read before the
      // stream closes.
      const uint64_t size = o.tell(o.user);
      tib::CloseStreamAdapter(&o);
      if (saved == TIB_OK && tib::OpenMemoryStream(&o, out.data(), uint32_t(size))) {
        // A second store keeps the reload from overwriting the first image's pixels.
        Rows again;
        TibImage reloaded;
        TibImageInit(&reloaded, &cb, &again);
        TibImageLoad(target, &o, &reloaded, 0, nullptr);
        TibImageFree(&reloaded);
        tib::CloseStreamAdapter(&o);
      }
    }
  }
  // Runs after a failed load too, since that may leave an extra block or a palette behind.
  TibImageFree(&image);
  tib::CloseStreamAdapter(&s);
}

}  // namespace tibfuzz
