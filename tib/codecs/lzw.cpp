/*
 * Codes and decodes the pixels of one image as LZW, with codes of up to 12 bits packed lowest bit
 * first. Callers see a stream of raw pixel bytes: the first read decodes the whole image into
 * pixels_ and later ones copy from it, while writes fill pixels_ and the one that completes it
 * runs Encode. Init comes before either, as it checks the code size and depth and allocates
 * pixels_; Finish follows the writes to send the last bits. Encoder and decoder must widen their
 * codes at the same point of the stream.
 */
#include "tib/codecs/lzw.h"

#include <cstring>

#include "tib/channels.h"
#include "tib/host_memory.h"
#include "tib/pixel_format.h"
#include "tib/streams.h"

namespace tib {

namespace {

constexpr uint32_t kTableSize = 4096;
constexpr uint32_t kHashSize = 8192;  // open addressing, at most half full
constexpr uint32_t kInputPiece = 4096;

// The interlace order of GIF rows: every 8th row from 0, every 8th from 4,
// every 4th from 2, every 2nd from 1. Passes without rows are skipped.
void InterlaceOrder(uint32_t* order, uint32_t height) {
  // For a height of 10 the order is 0, 8, 4, 2, 6, 1, 3, 5, 7, 9.
  static const uint32_t start[4] = {0, 4, 2, 1}, step[4] = {8, 8, 4, 2};
  uint32_t k = 0;
  for (int pass = 0; pass < 4; pass++)
    for (uint32_t y = start[pass]; y < height; y += step[pass]) order[k++] = y;
}

}  // namespace

// The mask only keeps the shift small for odd values of minCodeSize; Init does the refusing.
// endCode_ is computed from clearCode_, so the class has to declare clearCode_ first.
TibCodecLzw::TibCodecLzw(TibStream* codeStream, TibImage* image, const TibPixelFormat* format, bool interlaced,
                         uint8_t minCodeSize)
    : codeStream_(codeStream),
      image_(image),
      depth_(format->depth),
      clearCode_(1u << (minCodeSize & 15)),
      endCode_(clearCode_ + 1),
      minCodeSize_(minCodeSize),
      interlaced_(interlaced) {
  writer_ = {codeStream, 0, 0};
  // The stream carries a bare pointer to this object, so it works only while the object lives at
  // this address.
  stream_ = {StreamRead, StreamWrite, nullptr, nullptr, this};
  pixelBytes_ = ImageByteSize(format, image->width, image->height);
  lineBits_ = BitsPerLine(format, image->width);
}

TibCodecLzw::~TibCodecLzw() {
  ReleaseBlock(image_, &pixels_);
  ReleaseBlock(image_, &table_);
  ReleaseBlock(image_, &rowOrder_);
  ReleaseBlock(image_, &hash_);
}

TibError TibCodecLzw::Init() {
  if (minCodeSize_ < 2 || minCodeSize_ > 8) return TIB_ERROR_DATA;
  if (depth_ < 1 || depth_ > 8) return TIB_ERROR_PIXEL_FORMAT;
  if (TibError e = ResizeBlock(image_, &pixels_, uint64_t(pixelBytes_) * sizeof(*pixels_))) return e;
  if (pixelBytes_) std::memset(pixels_, 0, pixelBytes_);
  return TIB_OK;
}

void TibCodecLzw::ResetDecoder() {
  // With a minimum code size of 8, clear is 256, end is 257, the first entry made is 258 and codes
  // start at 9 bits.
  nextFree_ = endCode_ + 1;
  codeSize_ = minCodeSize_ + 1u;
}

TibError TibCodecLzw::ReadCodeSlow(uint32_t* code) {
  // Whole bytes while the buffer has room, from memory when it can.
  while (bitCount_ <= 56 && inLeft_ > 0) {
    // New bytes go above the bits still held. Past 56 held bits another byte would not fit the 64.
    bits_ |= uint64_t(*in_++) << bitCount_;
    inLeft_--;
    bitCount_ += 8;
  }
  while (bitCount_ < codeSize_) {
    // Without memory to take from, the stream is read byte by byte and only until this code is
    // complete, so nothing beyond it is consumed.
    if (inLeft_ == 0) inLeft_ = TakeMemoryUpTo(codeStream_, kInputPiece, &in_);
    uint8_t byte;
    if (inLeft_ > 0) {
      byte = *in_++;
      inLeft_--;
    } else if (TibError e = codeStream_->read(codeStream_->user, 1, &byte)) {
      return e;
    }
    bits_ |= uint64_t(byte) << bitCount_;
    bitCount_ += 8;
  }
  *code = uint32_t(bits_ & ((1u << codeSize_) - 1));
  bits_ >>= codeSize_;
  bitCount_ -= codeSize_;
  return TIB_OK;
}

TibError TibCodecLzw::Decode() {
  if (!table_ && (ResizeBlock(image_, &table_, uint64_t(kTableSize) * sizeof(*table_)) != TIB_OK)) return TIB_ERROR_BUFFER;
  const uint32_t width = image_->width, height = image_->height;
  if (interlaced_ && !rowOrder_) {
    if (ResizeBlock(image_, &rowOrder_, uint64_t(height) * sizeof(*rowOrder_)) != TIB_OK) return TIB_ERROR_BUFFER;
    InterlaceOrder(rowOrder_, height);
  }
  // Each code starts as a one-pixel string. A clear code need not repeat this: single pixels are
  // never overwritten, and the check against nextFree_ bars entries that have not been remade
  // since.
  for (uint32_t c = 0; c < kTableSize; c++) table_[c] = {uint16_t(c), uint8_t(c), uint8_t(c), 1, 0};
  std::memset(pixels_, 0, pixelBytes_);
  bits_ = 0;
  bitCount_ = 0;
  inLeft_ = 0;
  ResetDecoder();

  const uint64_t total = uint64_t(width) * height;
  // Strings can be copied within pixels_ only if one pixel is one byte, rows come in order and no
  // padding separates them.
  const bool direct = depth_ == 8 && !interlaced_ && lineBits_ == uint64_t(width) * 8;
  uint64_t stored = 0;  // pixels placed so far
  uint32_t column = 0, rowIndex = 0;
  uint64_t rowBit = 0;  // bit of the current row's start
  auto rowStart = [&](uint32_t k) {
    uint32_t y = interlaced_ ? rowOrder_[k] : k;
    return uint64_t(y) * lineBits_;
  };
  // Places one pixel at the next position of the row order.
  auto store = [&](uint32_t pixel) {
    if (stored >= total) return;
    WriteBits(pixels_, rowBit + uint64_t(column) * depth_, depth_, pixel);
    stored++;
    if (++column == width) {
      column = 0;
      if (++rowIndex < height) rowBit = rowStart(rowIndex);
    }
  };
  uint8_t string[kTableSize];
  // Places the pixels of a code's string; notes where it starts. Before
  // the first code no string stands anywhere: an entry made from the
  // starting previous code is walked through its prefixes.
  constexpr uint32_t kNowhere = UINT32_MAX;
  uint64_t startedAt = kNowhere;
  auto emit = [&](uint32_t code) {
    const Entry& entry = table_[code];
    const uint32_t length = entry.length;
    startedAt = stored;
    if (direct) {
      // Byte pixels in row order: a longer string stands earlier in the
      // pixels already, where its entry was made.
      uint64_t n = stored + length <= total ? length : total > stored ? total - stored : 0;
      if (length == 1) {
        if (n) pixels_[stored] = entry.value;
      } else if (entry.at != kNowhere) {
        // The source ends at or before stored, because an entry is made only after its last pixel
        // is placed; the ranges cannot overlap and memcpy will do.
        std::memcpy(pixels_ + stored, pixels_ + entry.at, n);
      } else {
        uint32_t c = code;
        // Prefixes lead from the last pixel back to the first, so the string is filled from its
        // end. Pixels beyond the image are skipped, but the walk still passes through them.
        for (uint64_t at = stored + length; at-- > stored; c = table_[c].prefix)
          if (at < total) pixels_[at] = table_[c].value;
      }
      stored += n;
      return;
    }
    uint32_t c = code;
    for (uint32_t i = length; i-- > 0; c = table_[c].prefix) string[i] = table_[c].value;
    for (uint32_t i = 0; i < length; i++) store(string[i]);
  };
  if (height) rowBit = rowStart(0);

  // A code stream that runs dry is complete only when every pixel is in.
  auto ended = [&](TibError e) { return stored >= total ? TibError(TIB_OK) : e; };
  uint32_t code, previous = 0;
  if (TibError e = ReadCode(&code)) return ended(e);
  while (code != endCode_) {
    if (code == clearCode_) {
      ResetDecoder();
      do {
        if (TibError e = ReadCode(&code)) return ended(e);
      } while (code == clearCode_);
      if (code == endCode_) break;
      // The first code of a table must be a single pixel.
      if (code > clearCode_) return TIB_ERROR_CODED_DATA;
      emit(code);
      previous = code;
    } else {
      if (code > nextFree_) return TIB_ERROR_CODED_DATA;
      uint8_t first;
      // Saved now because emit moves startedAt on to the current string.
      const uint64_t previousAt = startedAt;
      // A code equal to nextFree_ names the entry about to be made. With a minimum code size of 2,
      // pixels 1 1 1 are coded as 4, 1, 6, 5: when 6 arrives nextFree_ is 6, so the previous
      // string "1" is placed again, followed by its first pixel.
      if (code < nextFree_) {
        emit(code);
        first = table_[code].first;
      } else {
        // The previous string followed by its own first pixel.
        first = table_[previous].first;
        emit(previous);
        if (direct) {
          if (stored < total) pixels_[stored++] = first;
        } else {
          store(first);
        }
      }
      if (nextFree_ < kTableSize) {
        // The previous string and this one's first pixel stand together
        // where the previous string was placed.
        table_[nextFree_] = {uint16_t(previous), first, table_[previous].first,
                             uint16_t(table_[previous].length + 1),
                             previousAt >= total ? kNowhere : uint32_t(previousAt)};
        // Codes widen as soon as the next free one needs another bit: at 9 bits, when nextFree_
        // reaches 512. At 12 bits the size stays, and a full table takes no more entries until a
        // clear code.
        if (++nextFree_ == (1u << codeSize_) && codeSize_ < 12) codeSize_++;
      }
      previous = code;
    }
    if (TibError e = ReadCode(&code)) return ended(e);
  }
  // An end code before the last pixel is accepted; the pixels not reached keep the 0 set at the
  // start.
  return TIB_OK;
}

TibError TibCodecLzw::PutCode(uint32_t code) {
  // At most 7 bits wait from the code before, so with a 12-bit code no more than 19 are held.
  writer_.buffer |= code << writer_.count;
  writer_.count = uint8_t(writer_.count + codeSize_);
  while (writer_.count >= 8) {
    out_[outCount_++] = uint8_t(writer_.buffer);
    writer_.buffer >>= 8;
    writer_.count = uint8_t(writer_.count - 8);
    if (outCount_ == sizeof out_)
      if (TibError e = FlushOutput()) return e;
  }
  return TIB_OK;
}

TibError TibCodecLzw::FlushOutput() {
  TibError e = outCount_ ? codeStream_->write(codeStream_->user, outCount_, out_) : TibError(TIB_OK);
  // The count is dropped even if the write failed, so those bytes are not sent again.
  outCount_ = 0;
  return e;
}

TibError TibCodecLzw::Encode() {
  if (!hash_ && ResizeBlock(image_, &hash_, uint64_t(2 * kHashSize) * sizeof(*hash_)) != TIB_OK) return TIB_ERROR_BUFFER;
  // hash_[2i] holds a key (prefix << 8 | pixel), hash_[2i + 1] its code.
  auto clearHash = [&] {
    for (uint32_t i = 0; i < kHashSize; i++) hash_[2 * i] = -1;
  };
  clearHash();
  ResetDecoder();
  const uint32_t width = image_->width, height = image_->height;
  const uint64_t line = lineBits_;
  if (TibError e = PutCode(clearCode_)) return e;
  int32_t current = -1;
  for (uint32_t y = 0; y < height; y++) {
    for (uint32_t x = 0; x < width; x++) {
      uint32_t pixel = ReadBits(pixels_, line * y + uint64_t(x) * depth_, depth_);
      if (current < 0) {
        current = int32_t(pixel);
        continue;
      }
      // current is below 4096, so a key takes at most 20 bits, is never negative and cannot be
      // mistaken for the -1 of an empty slot.
      int32_t key = int32_t(uint32_t(current) << 8 | pixel);
      // The shift by 19 keeps the top 13 bits of the product, a slot from 0 to 8191. Probing from
      // there ends because the table is cleared long before it fills.
      uint32_t slot = (uint32_t(key) * 2654435761u) >> 19;
      while (hash_[2 * slot] >= 0 && hash_[2 * slot] != key) slot = (slot + 1) & (kHashSize - 1);
      if (hash_[2 * slot] == key) {
        current = hash_[2 * slot + 1];
        continue;
      }
      uint32_t given = nextFree_;
      hash_[2 * slot] = key;
      hash_[2 * slot + 1] = int32_t(given);
      if (TibError e = PutCode(uint32_t(current))) return e;
      nextFree_++;
      // This tests the code just given, the decoder the next free one, as the decoder makes each
      // entry one code later. Both therefore switch from 9 to 10 bits after the same code.
      if (given == (1u << codeSize_)) codeSize_++;
      // The clear code goes out at the current 12 bits, before ResetDecoder shortens them. Entry
      // 4095 is thus recorded but never sent.
      if (given == kTableSize - 1) {
        if (TibError e = PutCode(clearCode_)) return e;
        clearHash();
        ResetDecoder();
      }
      current = int32_t(pixel);
    }
  }
  // The string still being matched has not been sent; only an image without pixels leaves current
  // at -1.
  if (current >= 0)
    if (TibError e = PutCode(uint32_t(current))) return e;
  if (TibError e = PutCode(endCode_)) return e;
  return FlushOutput();
}

// Encode sends whole bytes only, so up to 7 bits of the end code can still wait in writer_.
TibError TibCodecLzw::Finish() { return FlushBitWriter(&writer_); }

TibError TibCodecLzw::StreamRead(void* user, uint32_t size, void* buf) {
  TibCodecLzw* c = static_cast<TibCodecLzw*>(user);
  if (!c->decoded_) {
    if (TibError e = c->Decode()) return e;
    c->decoded_ = true;
    c->position_ = 0;
  }
  // A read that asks for more than is left fails as a whole and copies nothing.
  if (c->position_ + size > c->pixelBytes_) return TIB_ERROR_STREAM_END;
  std::memcpy(buf, c->pixels_ + c->position_, size);
  c->position_ += size;
  // Once the last byte is handed out, the next read decodes afresh from the code stream.
  if (c->position_ == c->pixelBytes_) c->decoded_ = false;
  return TIB_OK;
}

TibError TibCodecLzw::StreamWrite(void* user, uint32_t size, const void* buf) {
  TibCodecLzw* c = static_cast<TibCodecLzw*>(user);
  if (c->position_ + size > c->pixelBytes_) return TIB_ERROR_STREAM_END;
  std::memcpy(c->pixels_ + c->position_, buf, size);
  c->position_ += size;
  if (c->position_ < c->pixelBytes_) return TIB_OK;
  // Rewound before encoding, so the next write starts a new image; an error from Encode is
  // reported by the write that completed this one.
  c->position_ = 0;
  return c->Encode();
}

}  // namespace tib
