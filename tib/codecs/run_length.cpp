/*
 * Packs and unpacks three run-length codings behind read and write callbacks. On writing, bytes go
 * one at a time into a TibRunSplitter, which gathers them and calls the codec's EmitPacket for a
 * complete packet; that adds the header and writes to the file. On reading, PackBits decodes row
 * by row, BMP the whole image at the first read, and TGA packet by packet straight into the
 * caller's memory. Init has to succeed before the stream is used, as it sets the row sizes the
 * callbacks count with. PackBits and BMP share position fields between both directions, so one
 * object serves either reading or writing.
 */
#include "tib/codecs/run_length.h"

#include <cstring>
#include <new>

#include "tib/channels.h"
#include "tib/host_memory.h"
#include "tib/pixel_format.h"
#include "tib/streams.h"

namespace tib {

namespace {

TibError ReadByte(TibStream* s, uint8_t* b) { return s->read(s->user, 1, b); }

}  // namespace

// ---- Splitter ----

void TibRunSplitter::Init(uint32_t maxElements, uint64_t rowLength, uint32_t elementSize, Emit emit, void* context) {
  // Zero arguments become 1, which keeps the division in Send defined and lets Add reach a row
  // end.
  elementSize_ = elementSize ? elementSize : 1;
  maxElements_ = maxElements ? maxElements : 1;
  // A full packet has to fit the buffer. With 32-byte pixels 128 elements would need 4096 bytes,
  // so the limit drops to 2048 / 32 = 64.
  if (uint64_t(maxElements_) * elementSize_ > sizeof buffer_) maxElements_ = uint32_t(sizeof buffer_ / elementSize_);
  rowLength_ = rowLength ? rowLength : 1;
  emit_ = emit;
  context_ = context;
  held_ = inElement_ = 0;
  rowCount_ = 0;
  isRun_ = false;
}

// Hands the first bytes of the buffer out as one packet and moves the rest to the front, even when
// emit_ fails. At most one element stays behind, too little to be judged a run, so isRun_ is
// cleared.
TibError TibRunSplitter::Send(uint32_t bytes, bool isRun) {
  TibError e = emit_(context_, buffer_, bytes / elementSize_, isRun);
  std::memmove(buffer_, buffer_ + bytes, held_ - bytes);
  held_ -= bytes;
  isRun_ = false;
  return e;
}

// Takes one byte and decides once an element is complete. With three elements held the packet is
// judged a run or a literal, and a later element either continues that kind or closes the packet.
// With 1-byte elements, A B C C sends the literal A B C when the second C arrives, and that C
// starts the next packet.
TibError TibRunSplitter::Add(uint8_t byte) {
  const uint32_t E = elementSize_;
  buffer_[held_++] = byte;
  if (++inElement_ < E) return TIB_OK;
  inElement_ = 0;
  bool ended = false;
  if (held_ > 3 * E) {
    bool equal = std::memcmp(buffer_ + held_ - E, buffer_ + held_ - 2 * E, E) == 0;
    if (equal != isRun_) {
      // What was held before the new element goes out. For A A A B the run of three is sent and B
      // stays.
      if (TibError e = Send(held_ - E, isRun_)) return e;
      ended = true;
    }
  }
  rowCount_++;
  // Three elements are the shortest run: two equal ones at a row end leave with isRun false.
  if (!ended && held_ == 3 * E)
    isRun_ = std::memcmp(buffer_, buffer_ + E, E) == 0 && std::memcmp(buffer_ + E, buffer_ + 2 * E, E) == 0;
  const bool rowEnd = rowCount_ == rowLength_;
  // A row end flushes even a single element, so the next row starts with an empty buffer.
  if (held_ && (held_ == maxElements_ * E || rowEnd))
    if (TibError e = Send(held_, isRun_)) return e;
  if (rowEnd) rowCount_ = 0;
  return TIB_OK;
}

// ---- PackBits ----

TibCodecPackbits::TibCodecPackbits(TibStream* file, TibImage* image, const TibPixelFormat* format, uint32_t* counts,
                                   uint8_t tableMode)
    : file_(file), image_(image), format_(format ? *format : image->pixelFormat), counts_(counts),
      tableMode_(tableMode) {
  stream_ = {StreamRead, StreamWrite, nullptr, nullptr, this};
}

TibCodecPackbits::~TibCodecPackbits() {
  ReleaseBlock(image_, &row_);
  // Released without a destructor call, which is enough because the splitter has only plain values
  // and pointers as members.
  ReleaseBlock(image_, &splitter_);
}

// Coded rows are counted per plane, and the result limits rowIndex_ in both table modes.
uint32_t TibCodecPackbits::TableEntries() const { return PlaneCount(&format_) * image_->height; }

TibError TibCodecPackbits::Init() {
  TibError e;
  if (!ValidatePixelFormat(&format_, &e)) return e;
  rowBytes_ = BytesPerLine(&format_, image_->width);
  // counts_ is needed in table mode 0 too, as DecodeRow stores the counts it reads there.
  if (rowBytes_ > 0x7FFFFFFFu || !counts_) return TIB_ERROR_BUFFER;
  // Interleaved pixels are coded as channel planes within each row, so they are the ones that need
  // reordering.
  interleaved_ = format_.kind == 0 && format_.channels > 1 && !format_.planar;
  return ResizeBlock(image_, &row_, 2 * rowBytes_ + 1);
}

// Reads the counts of the coded rows and leaves the file at the first packet. A sum larger than
// the rest of the file is refused before a row is decoded.
TibError TibCodecPackbits::ReadTable() {
  const uint32_t entries = TableEntries();
  uint64_t sum = 0;
  for (uint32_t i = 0; i < entries; i++) {
    uint16_t v;
    if (TibError e = ReadFieldsBE(file_, "2", &v)) return e;
    counts_[i] = v;
    sum += v;
  }
  // The rows must fit in what the file still holds.
  uint64_t here = file_->tell(file_->user), size = GetStreamSize(file_);
  // here > size comes first, since size - here would wrap around as unsigned.
  if (here > size || sum > size - here) return TIB_ERROR_CODED_DATA;
  tableRead_ = true;
  return TIB_OK;
}

// Decodes coded row rowIndex_ and points handOut_ at its plain bytes. coded_ runs on over the
// packet bytes of the rows, without the counts ahead of them; a row ends where it has grown by the
// row's count. StreamRead advances rowIndex_ once the row is handed out.
TibError TibCodecPackbits::DecodeRow() {
  if (tableMode_ == 1 && !tableRead_)
    if (TibError e = ReadTable()) return e;
  if (rowIndex_ >= TableEntries()) return TIB_ERROR_STREAM_END;
  if (tableMode_ == 0) {
    uint32_t count;
    // The plain size decides the width of the count: 250 bytes have a 1-byte count, 251 a 2-byte
    // one. EncodeRow uses the same limit.
    if (rowBytes_ <= 250) {
      uint8_t b;
      if (TibError e = ReadByte(file_, &b)) return e;
      count = b;
    } else {
      uint16_t v;
      if (TibError e = ReadFieldsBE(file_, "2", &v)) return e;
      count = v;
    }
    counts_[rowIndex_] = count;
  }
  const uint64_t end = coded_ + counts_[rowIndex_];
  // Packets may yield less than a row; the rest then reads as zero.
  std::memset(row_, 0, rowBytes_);
  uint64_t out = 0;
  while (coded_ < end) {
    uint8_t flag;
    if (TibError e = ReadByte(file_, &flag)) return e;
    coded_++;
    // 0x80 is a no-op that still takes up one coded byte.
    if (flag == 0x80) continue;
    if (flag < 0x80) {
      uint32_t n = flag + 1u;
      if (out + n > rowBytes_) return TIB_ERROR_CODED_DATA;
      if (TibError e = file_->read(file_->user, n, row_ + out)) return e;
      coded_ += n;
      out += n;
    } else {
      // Flags above 0x80 repeat the next byte: 0xFE gives 257 - 254 = 3 copies, 0x81 gives 128.
      uint32_t n = 257u - flag;
      uint8_t v;
      if (TibError e = ReadByte(file_, &v)) return e;
      coded_++;
      if (out + n > rowBytes_) return TIB_ERROR_CODED_DATA;
      std::memset(row_ + out, v, n);
      out += n;
    }
  }
  // A packet that ran past the row's count has taken bytes of the next row, so the data no longer
  // line up.
  if (coded_ != end) return TIB_ERROR_CODED_DATA;
  handOut_ = row_;
  if (interleaved_) {
    // Channel planes of the row into pixels.
    uint8_t* dst = row_ + rowBytes_;
    const uint32_t width = image_->width, channels = format_.channels, depth = format_.depth;
    if (depth % 8 == 0) {
      const uint32_t b = depth / 8;
      // With 8-bit samples, width 4 and 3 channels, channel 1 of pixel 2 moves from byte 1 * 4 + 2
      // = 6 to byte 2 * 3 + 1 = 7.
      for (uint32_t c = 0; c < channels; c++)
        for (uint32_t i = 0; i < width; i++)
          std::memcpy(dst + (uint64_t(i) * channels + c) * b, row_ + (uint64_t(c) * width + i) * b, b);
    } else {
      // Other depths move as bit fields, as one plane follows the last without padding to a byte.
      for (uint32_t c = 0; c < channels; c++)
        for (uint32_t i = 0; i < width; i++)
          WriteBits(dst, (uint64_t(i) * channels + c) * depth, depth,
                    ReadBits(row_, (uint64_t(c) * width + i) * depth, depth));
    }
    handOut_ = dst;
  }
  rowPending_ = true;
  rowAt_ = 0;
  return TIB_OK;
}

// Copies across row ends and decodes a row when the one before is used up, so size need not match
// a row.
TibError TibCodecPackbits::StreamRead(void* user, uint32_t size, void* buf) {
  TibCodecPackbits* c = static_cast<TibCodecPackbits*>(user);
  uint8_t* out = static_cast<uint8_t*>(buf);
  while (size > 0) {
    if (!c->rowPending_)
      if (TibError e = c->DecodeRow()) return e;
    uint64_t n = c->rowBytes_ - c->rowAt_ < size ? c->rowBytes_ - c->rowAt_ : size;
    std::memcpy(out, c->handOut_ + c->rowAt_, n);
    out += n;
    size -= uint32_t(n);
    c->rowAt_ += n;
    if (c->rowAt_ == c->rowBytes_) {
      c->rowPending_ = false;
      c->rowIndex_++;
    }
  }
  return TIB_OK;
}

TibError TibCodecPackbits::EmitPacket(void* context, const uint8_t* bytes, uint32_t elements, bool isRun) {
  TibCodecPackbits* c = static_cast<TibCodecPackbits*>(context);
  uint8_t packet[130];
  uint32_t n;
  if (isRun && elements > 1) {
    // The run header is 1 - elements as a signed byte: five elements give -4 = 0xFC, which
    // DecodeRow reads back as 257 - 252 = 5.
    packet[0] = uint8_t(1 - int(elements));
    packet[1] = bytes[0];
    n = 2;
  } else {
    packet[0] = uint8_t(elements - 1);
    std::memcpy(packet + 1, bytes, elements);
    n = elements + 1;
  }
  // EncodeRow takes the row's count from the growth of coded_, so header bytes are included.
  c->coded_ += n;
  TibError e = c->file_->write(c->file_->user, n, packet);
  if (e && !c->writeError_) c->writeError_ = e;
  return e;
}

// Encodes the row collected in row_. A count is known only after its row is coded, so its place is
// written first and filled in later: after each row in mode 0, after the last row in mode 1. The
// file therefore has to support seeking back.
TibError TibCodecPackbits::EncodeRow() {
  TibError e;
  if (tableMode_ == 1 && !tableReserved_) {
    // The table's place, filled in once every row is coded.
    tableAt_ = file_->tell(file_->user);
    const uint8_t zeros[64] = {};
    for (uint64_t left = uint64_t(TableEntries()) * 2; left > 0;) {
      uint32_t n = left < sizeof zeros ? uint32_t(left) : uint32_t(sizeof zeros);
      if ((e = file_->write(file_->user, n, zeros))) return e;
      left -= n;
    }
    tableReserved_ = true;
  }
  const uint32_t countBytes = rowBytes_ <= 250 ? 1 : 2;
  uint64_t rowStart = 0;
  if (tableMode_ == 0) {
    rowStart = file_->tell(file_->user);
    const uint8_t placeholder[2] = {0, 0};
    if ((e = file_->write(file_->user, countBytes, placeholder))) return e;
  }
  const uint8_t* data = row_;
  if (interleaved_) {
    // Pixels into channel planes.
    uint8_t* planes = row_ + rowBytes_;
    const uint32_t width = image_->width, channels = format_.channels, depth = format_.depth;
    // Cleared so that bits no sample covers at the row's end are coded as zero.
    std::memset(planes, 0, rowBytes_);
    for (uint32_t ch = 0; ch < channels; ch++)
      for (uint32_t i = 0; i < width; i++)
        WriteBits(planes, (uint64_t(ch) * width + i) * depth, depth,
                  ReadBits(row_, (uint64_t(i) * channels + ch) * depth, depth));
    data = planes;
  }
  if (!splitter_) {
    if ((e = ResizeBlock(image_, &splitter_, sizeof(TibRunSplitter)))) return e;
    // The block is raw memory, so the splitter is constructed in place. Later rows reuse it.
    new (splitter_) TibRunSplitter();
  }
  // With the row length in bytes, the last Add of the loop flushes the final packet, and coded_ -
  // before is the row's full count.
  splitter_->Init(127, rowBytes_, 1, EmitPacket, this);
  const uint64_t before = coded_;
  for (uint64_t i = 0; i < rowBytes_; i++)
    if ((e = splitter_->Add(data[i]))) return e;
  const uint64_t count = coded_ - before;
  if (count > 0xFFFF) return TIB_ERROR_TOO_LARGE;
  if (tableMode_ == 1) {
    counts_[rowIndex_] = uint32_t(count);
  } else {
    uint64_t end = file_->tell(file_->user);
    // Back to the placeholder, then to the end again so the next row is appended.
    if ((e = file_->seek(file_->user, int64_t(rowStart), 0))) return e;
    e = countBytes == 1 ? WriteFieldsBE(file_, "1", uint32_t(count)) : WriteFieldsBE(file_, "2", uint32_t(count));
    if (e) return e;
    if ((e = file_->seek(file_->user, int64_t(end), 0))) return e;
  }
  rowIndex_++;
  plainDone_ += rowBytes_;
  // The table goes out once the plain bytes add up to the whole image; until then the file holds
  // the zeros reserved for it.
  if (tableMode_ == 1 && plainDone_ == ImageByteSize(&format_, image_->width, image_->height)) {
    uint64_t end = file_->tell(file_->user);
    if ((e = file_->seek(file_->user, int64_t(tableAt_), 0))) return e;
    for (uint32_t i = 0; i < TableEntries(); i++)
      if ((e = WriteFieldsBE(file_, "2", counts_[i]))) return e;
    if ((e = file_->seek(file_->user, int64_t(end), 0))) return e;
  }
  return TIB_OK;
}

// Collects bytes until row_ holds a full row and encodes it. Data after the last coded row is
// refused, which also keeps rowIndex_ within the table.
TibError TibCodecPackbits::StreamWrite(void* user, uint32_t size, const void* buf) {
  TibCodecPackbits* c = static_cast<TibCodecPackbits*>(user);
  const uint8_t* in = static_cast<const uint8_t*>(buf);
  while (size > 0) {
    if (c->rowIndex_ >= c->TableEntries()) return TIB_ERROR_STREAM_END;
    uint64_t n = c->rowBytes_ - c->rowAt_ < size ? c->rowBytes_ - c->rowAt_ : size;
    std::memcpy(c->row_ + c->rowAt_, in, n);
    in += n;
    size -= uint32_t(n);
    c->rowAt_ += n;
    if (c->rowAt_ == c->rowBytes_) {
      c->rowAt_ = 0;
      if (TibError e = c->EncodeRow()) return e;
    }
  }
  return TIB_OK;
}

// ---- BMP RLE ----

TibCodecRleBmp::TibCodecRleBmp(TibStream* file, TibImage* image, const TibPixelFormat* format, bool rle4)
    : file_(file), image_(image), format_(format ? *format : image->pixelFormat), shift_(rle4 ? 1 : 0) {
  stream_ = {StreamRead, StreamWrite, nullptr, nullptr, this};
}

TibCodecRleBmp::~TibCodecRleBmp() {
  ReleaseBlock(image_, &pixels_);
  ReleaseBlock(image_, &splitter_);
}

TibError TibCodecRleBmp::Init() {
  TibError e;
  if (!ValidatePixelFormat(&format_, &e)) return e;
  bpl_ = BytesPerLine(&format_, image_->width);
  total_ = ImageByteSize(&format_, image_->width, image_->height);
  // Bytes of a row that carry pixels, without alignment: RLE4 at width 5 gives (5 + 1) >> 1 = 3.
  rowBytes_ = (uint64_t(image_->width) + shift_) >> shift_;
  // Decode writes 8 or 4 bits per pixel, so a format with shorter rows than that is refused here.
  if (rowBytes_ > bpl_ || total_ > 0xFFFFFFFFu) return TIB_ERROR_BUFFER;
  return TIB_OK;
}

// Drops pixels outside the image, so Decode may let row and column run on.
void TibCodecRleBmp::Put(uint64_t row, uint64_t column, uint32_t pixel) {
  if (row >= image_->height || column >= image_->width) return;
  const uint32_t depth = 8u >> shift_;
  WriteBits(pixels_, row * bpl_ * 8 + column * depth, depth, pixel);
}

// Fills pixels_ in the order the rows are coded. It stops at the end-of-bitmap mark or when row
// reaches the height, so data that close the last row with a plain end-of-row mark are accepted
// too.
TibError TibCodecRleBmp::Decode() {
  if (TibError e = ResizeBlock(image_, &pixels_, total_)) return e;
  // Pixels skipped by a delta or an early row end stay zero.
  std::memset(pixels_, 0, total_);
  // Coded bytes straight from memory when the file is a memory block.
  const uint8_t* at = nullptr;
  uint32_t left = TakeMemoryUpTo(file_, UINT32_MAX, &at);
  auto read = [&](uint32_t n, uint8_t* out) -> TibError {
    if (left >= n) {
      std::memcpy(out, at, n);
      at += n;
      left -= n;
      return TIB_OK;
    }
    // A memory block with too few bytes left counts as ended; the file is read directly when there
    // is no block.
    if (left || at) return TIB_ERROR_STREAM_END;
    return file_->read(file_->user, n, out);
  };
  const uint64_t width = image_->width;
  uint64_t row = 0, column = 0;
  while (row < image_->height) {
    uint8_t pair[2];
    if (TibError e = read(2, pair)) return e;
    const uint32_t n = pair[0], v = pair[1];
    if (n > 0) {
      if (!shift_ && column < width) {
        // Runs that would leave the row stop at its end.
        const uint64_t stored = column + n <= width ? n : width - column;
        std::memset(pixels_ + row * bpl_ + column, int(v), stored);
        // column moves by the full run even past the width, so Put drops what follows in this row.
        column += n;
        continue;
      }
      // RLE4 runs alternate between the nibbles, high one first: n = 5 and v = 0x12 give 1 2 1 2
      // 1.
      for (uint32_t k = 0; k < n; k++) Put(row, column++, shift_ ? ((k & 1) ? v & 15 : v >> 4) : v);
      continue;
    }
    // After a zero count the second byte is an escape: 0 ends the row, 1 the image, 2 moves the
    // position, and larger values announce that many literal pixels.
    if (v == 0) {
      row++;
      column = 0;
    } else if (v == 1) {
      break;
    } else if (v == 2) {
      uint8_t delta[2];
      if (TibError e = read(2, delta)) return e;
      column += delta[0];
      row += delta[1];
    } else {
      uint8_t bytes[256];
      // Five RLE4 pixels take 3 bytes plus one of padding. The largest case, 255 RLE8 pixels with
      // padding, just fills the 256 bytes.
      const uint32_t count = (v + shift_) >> shift_;
      if (TibError e = read(count + (count & 1), bytes)) return e;  // with the pad byte of odd runs
      if (!shift_ && column < width) {
        const uint64_t stored = column + v <= width ? v : width - column;
        std::memcpy(pixels_ + row * bpl_ + column, bytes, stored);
        column += v;
        continue;
      }
      for (uint32_t k = 0; k < v; k++)
        Put(row, column++, shift_ ? ((k & 1) ? bytes[k >> 1] & 15 : bytes[k >> 1] >> 4) : bytes[k]);
    }
  }
  return TIB_OK;
}

// A read that would pass the end of the image fails as a whole and copies nothing.
TibError TibCodecRleBmp::StreamRead(void* user, uint32_t size, void* buf) {
  TibCodecRleBmp* c = static_cast<TibCodecRleBmp*>(user);
  if (!c->decoded_) {
    if (TibError e = c->Decode()) return e;
    c->decoded_ = true;
    c->at_ = 0;
  }
  if (c->at_ + size > c->total_) return TIB_ERROR_STREAM_END;
  std::memcpy(buf, c->pixels_ + c->at_, size);
  c->at_ += size;
  return TIB_OK;
}

// Elements are bytes but BMP counts are pixels. pixelsLeft_ makes a row's last packet exact: at
// width 5 in RLE4, three equal bytes give a count of 5 instead of 6.
TibError TibCodecRleBmp::EmitPacket(void* context, const uint8_t* bytes, uint32_t elements, bool isRun) {
  TibCodecRleBmp* c = static_cast<TibCodecRleBmp*>(context);
  // Pixels of the packet: the last byte of an odd RLE4 row holds one.
  auto pixelsOf = [c](uint32_t n) {
    uint64_t p = uint64_t(n) << c->shift_;
    if (p > c->pixelsLeft_) p = c->pixelsLeft_;
    c->pixelsLeft_ -= p;
    return uint8_t(p);
  };
  uint8_t packet[260];
  uint32_t n = 0;
  if (elements > 2 && isRun) {
    packet[n++] = pixelsOf(elements);
    packet[n++] = bytes[0];
  } else if (elements > 2) {
    // A literal count below 3 would read as an escape, so literals need more than two elements.
    // Odd byte numbers get a pad byte.
    packet[n++] = 0;
    packet[n++] = pixelsOf(elements);
    std::memcpy(packet + n, bytes, elements);
    n += elements;
    if (elements & 1) packet[n++] = 0;
  } else {
    // One or two elements go out as runs of one byte each; in RLE4 such a run covers the byte's
    // two nibbles.
    for (uint32_t i = 0; i < elements; i++) {
      packet[n++] = pixelsOf(1);
      packet[n++] = bytes[i];
    }
  }
  TibError e = c->file_->write(c->file_->user, n, packet);
  if (e && !c->writeError_) c->writeError_ = e;
  return e;
}

TibError TibCodecRleBmp::StreamWrite(void* user, uint32_t size, const void* buf) {
  TibCodecRleBmp* c = static_cast<TibCodecRleBmp*>(user);
  const uint8_t* in = static_cast<const uint8_t*>(buf);
  if (!c->splitter_) {
    if (TibError e = ResizeBlock(c->image_, &c->splitter_, sizeof(TibRunSplitter))) return e;
    new (c->splitter_) TibRunSplitter();
    // A count byte holds up to 255 pixels; in RLE4 that allows 127 bytes, or 254 pixels.
    c->splitter_->Init(255u >> c->shift_, c->rowBytes_, 1, EmitPacket, c);
    c->pixelsLeft_ = c->image_->width;
  }
  for (uint32_t i = 0; i < size; i++) {
    if (c->rowsDone_ >= c->image_->height) return TIB_ERROR_STREAM_END;
    const uint64_t inRow = c->at_;
    // Alignment bytes behind the row's pixels are not coded.
    if (inRow < c->rowBytes_)
      if (TibError e = c->splitter_->Add(in[i])) return e;
    if (inRow + 1 == c->rowBytes_) {
      const bool last = c->rowsDone_ + 1 == c->image_->height;
      // The splitter has just flushed the row's last packet, so the mark can follow: 0 0 behind a
      // row, 0 1 behind the last.
      const uint8_t end[2] = {0, uint8_t(last ? 1 : 0)};
      if (TibError e = c->file_->write(c->file_->user, 2, end)) return e;
      c->pixelsLeft_ = c->image_->width;
    }
    if (++c->at_ == c->bpl_) {
      c->at_ = 0;
      c->rowsDone_++;
    }
  }
  return TIB_OK;
}

// ---- TGA RLE ----

TibCodecRleTga::TibCodecRleTga(TibStream* file, TibImage* image, const TibPixelFormat* format)
    : file_(file), image_(image), format_(format ? *format : image->pixelFormat) {
  stream_ = {StreamRead, StreamWrite, nullptr, nullptr, this};
}

TibCodecRleTga::~TibCodecRleTga() { ReleaseBlock(image_, &splitter_); }

TibError TibCodecRleTga::Init() {
  TibError e;
  if (!ValidatePixelFormat(&format_, &e)) return e;
  // Pixels take whole bytes, so 15 bits count as 2. The upper limit is the room in pixel_.
  bytesPerPixel_ = (BitsPerPixel(&format_) + 7) / 8;
  if (bytesPerPixel_ < 1 || bytesPerPixel_ > sizeof pixel_) return TIB_ERROR_BIT_COUNT;
  bpl_ = BytesPerLine(&format_, image_->width);
  rowBytes_ = uint64_t(image_->width) * bytesPerPixel_;
  if (rowBytes_ > bpl_) rowBytes_ = bpl_;
  return TIB_OK;
}

// A packet may last over several reads: left_ holds its remaining bytes and inPixel_ the place in
// the repeated pixel, so a read can stop inside a pixel. Rows play no part, so packets crossing a
// row end need no extra work.
TibError TibCodecRleTga::StreamRead(void* user, uint32_t size, void* buf) {
  TibCodecRleTga* c = static_cast<TibCodecRleTga*>(user);
  uint8_t* out = static_cast<uint8_t*>(buf);
  const uint32_t bpp = c->bytesPerPixel_;
  while (size > 0) {
    if (c->left_ == 0) {
      uint8_t header;
      if (TibError e = ReadByte(c->file_, &header)) return e;
      c->run_ = header >= 128;
      // Header 131 is a run of 131 - 127 = 4 pixels, header 3 stands for 4 literal ones.
      c->left_ = (c->run_ ? header - 127u : header + 1u) * bpp;
      c->inPixel_ = 0;
      if (c->run_)
        if (TibError e = c->file_->read(c->file_->user, bpp, c->pixel_)) return e;
    }
    uint32_t n = c->left_ < size ? c->left_ : size;
    if (c->run_) {
      for (uint32_t i = 0; i < n; i++) {
        out[i] = c->pixel_[c->inPixel_];
        if (++c->inPixel_ == bpp) c->inPixel_ = 0;
      }
    } else if (TibError e = c->file_->read(c->file_->user, n, out)) {
      return e;
    }
    out += n;
    size -= n;
    c->left_ -= n;
  }
  return TIB_OK;
}

TibError TibCodecRleTga::EmitPacket(void* context, const uint8_t* bytes, uint32_t elements, bool isRun) {
  TibCodecRleTga* c = static_cast<TibCodecRleTga*>(context);
  const uint32_t bpp = c->bytesPerPixel_;
  // A run of 4 gives 131 and is followed by one pixel; 4 literal pixels give 3 and follow in full.
  // The splitter's limit of 128 makes 255 the largest header.
  uint8_t header = uint8_t(isRun && elements > 1 ? elements + 127 : elements - 1);
  TibError e = c->file_->write(c->file_->user, 1, &header);
  if (!e) e = c->file_->write(c->file_->user, isRun && elements > 1 ? bpp : elements * bpp, bytes);
  if (e && !c->writeError_) c->writeError_ = e;
  return e;
}

TibError TibCodecRleTga::StreamWrite(void* user, uint32_t size, const void* buf) {
  TibCodecRleTga* c = static_cast<TibCodecRleTga*>(user);
  const uint8_t* in = static_cast<const uint8_t*>(buf);
  if (!c->splitter_) {
    if (TibError e = ResizeBlock(c->image_, &c->splitter_, sizeof(TibRunSplitter))) return e;
    new (c->splitter_) TibRunSplitter();
    // Elements are whole pixels here, so the row length is the width and not a byte count.
    c->splitter_->Init(128, c->image_->width, c->bytesPerPixel_, EmitPacket, c);
  }
  for (uint32_t i = 0; i < size; i++) {
    // Alignment bytes behind the row's pixels are not coded.
    if (c->rowAt_ < c->rowBytes_)
      if (TibError e = c->splitter_->Add(in[i])) return e;
    // rowAt_ counts alignment bytes too, so a row may arrive in pieces of any size.
    if (++c->rowAt_ == c->bpl_) c->rowAt_ = 0;
  }
  return TIB_OK;
}

}  // namespace tib
