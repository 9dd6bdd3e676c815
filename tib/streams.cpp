/*
 * Builds streams out of four functions and a small malloc'd state, and reads and writes fields,
 * palettes and blocks through such streams. The memory stream keeps its own position, while the
 * window and inverting streams have none and move their parent, so parent and adapter cannot be
 * used independently of each other. An opened adapter is ended with CloseStreamAdapter, which
 * frees the state but neither the memory block nor the parent. ReadAll and WriteAll carry blocks
 * with 64-bit sizes through the streams' 32-bit calls.
 */
#include "tib/streams.h"

#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include "tib/pixel_format.h"

namespace tib {

namespace {

// ---- Memory stream ----

struct MemoryState {
  // Borrowed from whoever opened the stream. Position stays between 0 and size, with size meaning
  // the end.
  uint8_t* data;
  uint32_t size;
  uint32_t position;
};

TibError MemoryRead(void* user, uint32_t size, void* buf) {
  MemoryState* m = static_cast<MemoryState*>(user);
  // The sum is taken in 64 bits: position 0xFFFFFFF0 plus 0x20 would wrap to 0x10 in 32. A read
  // that does not fit copies nothing and leaves the position alone.
  if (uint64_t(m->position) + size > m->size) return TIB_ERROR_STREAM_END;
  if (size) std::memcpy(buf, m->data + m->position, size);
  m->position += size;
  return TIB_OK;
}

TibError MemoryWrite(void* user, uint32_t size, const void* buf) {
  MemoryState* m = static_cast<MemoryState*>(user);
  if (uint64_t(m->position) + size > m->size) return TIB_ERROR_STREAM_END;
  if (size) std::memcpy(m->data + m->position, buf, size);
  m->position += size;
  return TIB_OK;
}

TibError MemorySeek(void* user, int64_t offset, uint32_t whence) {
  MemoryState* m = static_cast<MemoryState*>(user);
  int64_t target;
  switch (whence) {
    case 0:
      target = offset;
      break;
    case 1:
      target = int64_t(m->position) + offset;
      break;
    // Offsets from the end count backwards as positive numbers: 10 in a block of 100 gives
    // position 90.
    case 2:
      if (offset < 0 || offset > int64_t(m->size)) return TIB_ERROR_STREAM_END;
      target = int64_t(m->size) - offset;
      break;
    default:
      return TIB_OK;
  }
  if (target < 0 || target > int64_t(m->size)) return TIB_ERROR_STREAM_END;
  m->position = uint32_t(target);
  return TIB_OK;
}

uint64_t MemoryTell(void* user) { return static_cast<MemoryState*>(user)->position; }

// ---- Window stream ----

struct WindowState {
  // The window has no position of its own; whoever moves the parent moves the window.
  TibStream* parent;
  uint64_t start;
  uint64_t size;
};

// Reads and writes must stay inside the window.
TibError WindowCheck(WindowState* w, uint32_t n) {
  uint64_t at = w->parent->tell(w->parent->user);
  if (at < w->start) return TIB_ERROR_STREAM_END;
  uint64_t pos = at - w->start;
  // Subtracting instead of adding avoids overflow: in a window of 100 at position 90, 20 bytes are
  // more than the 10 left and are refused.
  if (pos > w->size || n > w->size - pos) return TIB_ERROR_STREAM_END;
  return TIB_OK;
}

TibError WindowRead(void* user, uint32_t size, void* buf) {
  WindowState* w = static_cast<WindowState*>(user);
  if (TibError e = WindowCheck(w, size)) return e;
  return w->parent->read(w->parent->user, size, buf);
}

TibError WindowWrite(void* user, uint32_t size, const void* buf) {
  WindowState* w = static_cast<WindowState*>(user);
  if (TibError e = WindowCheck(w, size)) return e;
  return w->parent->write(w->parent->user, size, buf);
}

TibError WindowSeek(void* user, int64_t offset, uint32_t whence) {
  WindowState* w = static_cast<WindowState*>(user);
  if (whence == 0 || whence == 2) {
    if (offset < 0 || uint64_t(offset) > w->size) return TIB_ERROR_STREAM_END;
    // With start 50 and size 100, offset 10 becomes parent position 60 for whence 0 and 140 for
    // whence 2.
    uint64_t target = whence == 0 ? w->start + uint64_t(offset) : w->start + w->size - uint64_t(offset);
    if (target > uint64_t(INT64_MAX)) return TIB_ERROR_STREAM_END;
    return w->parent->seek(w->parent->user, int64_t(target), 0);
  }
  return w->parent->seek(w->parent->user, offset, whence);
}

uint64_t WindowTell(void* user) {
  WindowState* w = static_cast<WindowState*>(user);
  return w->parent->tell(w->parent->user) - w->start;
}

// ---- Inverting stream ----

TibError InvertRead(void* user, uint32_t size, void* buf) {
  // user is a malloc'd cell that holds the parent's address, so closing the adapter frees the cell
  // and not the parent.
  TibStream* parent = *static_cast<TibStream**>(user);
  uint8_t* out = static_cast<uint8_t*>(buf);
  for (uint32_t i = 0; i < size; i++) {
    uint8_t b;
    if (TibError e = parent->read(parent->user, 1, &b)) return e;
    out[i] = uint8_t(~b);
  }
  return TIB_OK;
}

TibError InvertWrite(void* user, uint32_t size, const void* buf) {
  TibStream* parent = *static_cast<TibStream**>(user);
  const uint8_t* in = static_cast<const uint8_t*>(buf);
  for (uint32_t i = 0; i < size; i++) {
    uint8_t b = uint8_t(~in[i]);
    if (TibError e = parent->write(parent->user, 1, &b)) return e;
  }
  return TIB_OK;
}

TibError InvertSeek(void* user, int64_t offset, uint32_t whence) {
  TibStream* parent = *static_cast<TibStream**>(user);
  return parent->seek(parent->user, offset, whence);
}

uint64_t InvertTell(void* user) {
  TibStream* parent = *static_cast<TibStream**>(user);
  return parent->tell(parent->user);
}

// ---- Fields ----

// Bytes of a field letter: 1, 2 or 4; 0 for a blank; -1 for anything else.
int FieldBytes(char letter) {
  switch (letter) {
    case ' ': return 0;
    case '1': return 1;
    case '2': return 2;
    case '4': return 4;
    default: return -1;
  }
}

TibError ReadFields(TibStream* s, const char* fields, bool bigEndian, va_list ap) {
  TibError failed = TIB_OK;
  for (const char* f = fields; *f; f++) {
    int bytes = FieldBytes(*f);
    if (bytes < 0) return failed;
    if (bytes == 0) continue;
    uint32_t value = 0;
    // The loop stops reading after a failure, yet the later fields are still visited and set to 0,
    // so the outputs do not stay uninitialized.
    for (int i = 0; i < bytes && !failed; i++) {
      uint8_t b = 0;
      failed = s->read(s->user, 1, &b);
      // Bytes 12 34 give 0x1234 with bigEndian and 0x3412 without.
      value = bigEndian ? (value << 8) | b : value | (uint32_t(b) << (8 * i));
    }
    if (failed) value = 0;
    // Each letter has to match the type of its pointer argument; a '4' over a uint16_t would write
    // past it.
    if (bytes == 1) *va_arg(ap, uint8_t*) = uint8_t(value);
    else if (bytes == 2) *va_arg(ap, uint16_t*) = uint16_t(value);
    else *va_arg(ap, uint32_t*) = value;
  }
  return failed;
}

TibError WriteFields(TibStream* s, const char* fields, bool bigEndian, va_list ap) {
  for (const char* f = fields; *f; f++) {
    int bytes = FieldBytes(*f);
    if (bytes < 0) return TIB_ERROR_INVALID;
    if (bytes == 0) continue;
    // Narrower arguments arrive promoted to int, so each value is fetched as 32 bits whatever its
    // letter; a 64-bit argument does not belong here.
    uint32_t value = va_arg(ap, uint32_t);
    for (int i = 0; i < bytes; i++) {
      int shift = bigEndian ? 8 * (bytes - 1 - i) : 8 * i;
      uint8_t b = uint8_t(value >> shift);
      if (TibError e = s->write(s->user, 1, &b)) return e;
    }
  }
  return TIB_OK;
}

uint8_t FoldCase(uint8_t c) { return c >= 'a' && c <= 'z' ? uint8_t(c - 'a' + 'A') : c; }

}  // namespace

bool OpenMemoryStream(TibStream* s, void* data, uint32_t size) {
  MemoryState* m = static_cast<MemoryState*>(std::malloc(sizeof(MemoryState)));
  if (!m) return false;
  *m = {static_cast<uint8_t*>(data), size, 0};
  *s = {MemoryRead, MemoryWrite, MemorySeek, MemoryTell, m};
  return true;
}

bool OpenWindowStream(TibStream* s, TibStream* parent, uint64_t start, uint64_t size) {
  WindowState* w = static_cast<WindowState*>(std::malloc(sizeof(WindowState)));
  if (!w) return false;
  *w = {parent, start, size};
  *s = {WindowRead, WindowWrite, WindowSeek, WindowTell, w};
  return true;
}

bool OpenInvertingStream(TibStream* s, TibStream* parent) {
  TibStream** state = static_cast<TibStream**>(std::malloc(sizeof(TibStream*)));
  if (!state) return false;
  *state = parent;
  *s = {InvertRead, InvertWrite, InvertSeek, InvertTell, state};
  return true;
}

// The read function is private to this file, so its address marks the kind of stream and makes the
// cast of user to MemoryState valid.
bool IsMemoryStream(const TibStream* s) { return s->read == MemoryRead; }

const uint8_t* TakeMemoryBytes(TibStream* s, uint64_t n) {
  if (!IsMemoryStream(s)) return nullptr;
  MemoryState* m = static_cast<MemoryState*>(s->user);
  if (m->position + n > m->size) return nullptr;
  const uint8_t* p = m->data + m->position;
  m->position += uint32_t(n);
  return p;
}

uint32_t TakeMemoryUpTo(TibStream* s, uint32_t max, const uint8_t** bytes) {
  if (!IsMemoryStream(s)) return 0;
  MemoryState* m = static_cast<MemoryState*>(s->user);
  // With 2 bytes left and max 5 this is 2; a short count is not an error.
  uint32_t n = m->size - m->position < max ? m->size - m->position : max;
  *bytes = m->data + m->position;
  m->position += n;
  return n;
}

void CloseStreamAdapter(TibStream* s) {
  // A zeroed or already closed stream has no state, so closing twice does nothing the second time.
  if (!s->user) return;
  std::free(s->user);
  *s = {nullptr, nullptr, nullptr, nullptr, nullptr};
}

// Finds the size by moving to the end and then back, so the stream has to be seekable; a window
// reports its own size.
uint64_t GetStreamSize(TibStream* s) {
  uint64_t here = s->tell(s->user);
  s->seek(s->user, 0, 2);
  uint64_t size = s->tell(s->user);
  s->seek(s->user, int64_t(here), 0);
  return size;
}

TibError ReadFieldsBE(TibStream* s, const char* fields, ...) {
  va_list ap;
  va_start(ap, fields);
  TibError e = ReadFields(s, fields, true, ap);
  va_end(ap);
  return e;
}

TibError ReadFieldsLE(TibStream* s, const char* fields, ...) {
  va_list ap;
  va_start(ap, fields);
  TibError e = ReadFields(s, fields, false, ap);
  va_end(ap);
  return e;
}

TibError WriteFieldsBE(TibStream* s, const char* fields, ...) {
  va_list ap;
  va_start(ap, fields);
  TibError e = WriteFields(s, fields, true, ap);
  va_end(ap);
  return e;
}

TibError WriteFieldsLE(TibStream* s, const char* fields, ...) {
  va_list ap;
  va_start(ap, fields);
  TibError e = WriteFields(s, fields, false, ap);
  va_end(ap);
  return e;
}

bool ReadPalette(TibStream* s, TibImage* image, uint32_t count, uint8_t bytesPerEntry, TibError* error) {
  StoreError(TIB_OK, error);
  // Three entries of 3 bytes with an alignment of 4 take 12 bytes, and the padding is read from
  // the stream too.
  uint64_t size = AlignUp(uint64_t(count) * bytesPerEntry, image->pixelFormat.rowAlign);
  if (size == 0) {
    image->palette.count = 0;
    return true;
  }
  if (TibError e = image->callbacks.alloc(&image->palette.data, size)) return StoreError(e, error);
  if (TibError e = ReadAll(s, image->palette.data, size)) return StoreError(e, error);
  image->palette.count = count;
  return SetPixelFormat(&image->palette.format, 0, 8, bytesPerEntry, image->pixelFormat.rowAlign, false,
                        bytesPerEntry == 3 ? TIB_LAYOUT_BGR : TIB_LAYOUT_BGRA, false, error);
}

TibError ReadBlock(const TibImageCallbacks* callbacks, TibStream* s, uint64_t size, void** block,
                   uint64_t* sizeOut) {
  if (sizeOut) *sizeOut = size;
  if (TibError e = callbacks->alloc(block, size)) return e;
  if (size && !*block) return TIB_ERROR_BUFFER;
  // If the read fails the block stays allocated and is the caller's to release.
  return ReadAll(s, *block, size);
}

TibError ReadAll(TibStream* s, void* data, uint64_t size) {
  uint8_t* p = static_cast<uint8_t*>(data);
  while (size > 0) {
    // The stream calls take 32-bit sizes; 0x40000000 is 1 GiB, so 2.5 GiB goes in three pieces.
    uint32_t piece = size > 0x40000000u ? 0x40000000u : uint32_t(size);
    if (TibError e = s->read(s->user, piece, p)) return e;
    p += piece;
    size -= piece;
  }
  return TIB_OK;
}

TibError WriteAll(TibStream* s, const void* data, uint64_t size) {
  const uint8_t* p = static_cast<const uint8_t*>(data);
  while (size > 0) {
    uint32_t piece = size > 0x40000000u ? 0x40000000u : uint32_t(size);
    if (TibError e = s->write(s->user, piece, p)) return e;
    p += piece;
    size -= piece;
  }
  return TIB_OK;
}

bool MatchFileSuffix(const char* name, const char* suffix) {
  if (*suffix == '.') suffix++;
  const char* p = name;
  // Each dot starts a new try: for a.tar.GZ and gz the first fails at t and the second matches.
  while ((p = std::strchr(p, '.')) != nullptr) {
    p++;
    const char* a = p;
    const char* b = suffix;
    while (*b && FoldCase(uint8_t(*a)) == FoldCase(uint8_t(*b))) a++, b++;
    // Only the suffix has to run out, so x.tiff also matches tif.
    if (!*b) return true;
    p = a;
  }
  return false;
}

}  // namespace tib
