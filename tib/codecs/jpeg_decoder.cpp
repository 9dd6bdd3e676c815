/*
 * Decodes a JPEG held in memory into pixel rows, one MCU row at a time, as a stream asks for
 * bytes. Start and then ReadFrameHeader must succeed first: they set up the tables, the image's
 * description and the buffers, and StreamRead refuses to work until a frame has been read. The
 * first read runs NextScan up to the coded data. From then on DecodeMcuRow fills the row buffer
 * block by block, three-component images passing through planes and ConvertRows. One file cursor,
 * pos_, serves both the marker parser and the bit reader, so each has to leave it where the other
 * expects it.
 */
#include "tib/codecs/jpeg_decoder.h"

#include <cstring>

#include "tib/codecs/jpeg_kernels.h"
#include "tib/host_memory.h"
#include "tib/pixel_format.h"

namespace tib {

namespace {

enum : uint16_t {
  kSof0 = 0xFFC0, kSof1 = 0xFFC1, kDht = 0xFFC4, kRst0 = 0xFFD0, kRst7 = 0xFFD7, kSoi = 0xFFD8, kEoi = 0xFFD9,
  kSos = 0xFFDA, kDqt = 0xFFDB, kDri = 0xFFDD, kApp0 = 0xFFE0, kApp15 = 0xFFEF, kCom = 0xFFFE,
};

// Where each coefficient of file order goes: natural position r * 8 + u
// stored column by column, at u * 8 + r, as the transform takes it.
constexpr uint8_t Transposed(uint8_t natural) { return uint8_t((natural % 8) * 8 + natural / 8); }
// The natural position (row * 8 + column) of each coefficient, indexed by its place in file order.
constexpr uint8_t kNatural[64] = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,
                                  12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28,
                                  35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
                                  58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};
struct ZigzagTable {
  uint8_t at[64];
  constexpr ZigzagTable() : at() {
    // File index 1 is natural position 1, row 0 and column 1, and goes to 1 * 8 + 0 = 8; file
    // index 2 is natural 8 and goes to 1.
    for (int i = 0; i < 64; i++) at[i] = Transposed(kNatural[i]);
  }
};
constexpr ZigzagTable kZigzagTable;
constexpr const uint8_t* kZigzag = kZigzagTable.at;

// Dequantised coefficients are kept where the transform's fixed-point
// products cannot overflow; 8-bit data never comes near the bounds.
inline int32_t ClampCoefficient(int64_t v) { return int32_t(v < -8192 ? -8192 : v > 8191 ? 8191 : v); }

inline uint8_t ClampSample(int32_t v) { return uint8_t(v < 0 ? 0 : v > 255 ? 255 : v); }

}  // namespace

TibJpegReader::TibJpegReader(const uint8_t* data, uint64_t size, TibImage* image)
    : data_(data), size_(size), image_(image) {
  // The stream carries this object's address for StreamRead to cast back, so the reader must stay
  // in place while the stream is in use.
  stream_ = {StreamRead, nullptr, nullptr, nullptr, this};
}

// The blocks are released through image_, so the image has to outlive the reader.
TibJpegReader::~TibJpegReader() {
  ReleaseBlock(image_, &tables_);
  ReleaseBlock(image_, &rows_);
  ReleaseBlock(image_, &scratch_);
  for (Component& c : components_) ReleaseBlock(image_, &c.plane);
}

TibError TibJpegReader::Start() {
  if (size_ < 2 || data_[0] != 0xFF || data_[1] != 0xD8) return TIB_ERROR_HEADER;
  pos_ = 2;
  restartInterval_ = 0;
  if (ResizeBlock(image_, &tables_, sizeof(HuffTable) * 8)) return TIB_ERROR_BUFFER;
  // Tables a scan names without defining them resolve no code.
  std::memset(tables_, 0, sizeof(HuffTable) * 8);
  // The memset leaves maxCode at 0, which a code of all zero bits would pass in the code <=
  // maxCode test; -1 lies below any code.
  for (int i = 0; i < 8; i++)
    for (int l = 0; l < 18; l++) tables_[i].maxCode[l] = -1;
  return TIB_OK;
}

// Reads two bytes and moves past them without checking that the first is 0xFF; a value that is no
// known marker falls to the default case in Segment. With fill, FF FF DB gives 0xFFFF first, then
// 0xFFDB.
TibError TibJpegReader::ReadMarker(uint16_t* marker) {
  if (pos_ + 2 > size_) return TIB_ERROR_HEADER;
  uint32_t v = uint32_t(data_[pos_]) << 8 | data_[pos_ + 1];
  pos_ += 2;
  // Fill bytes before a marker.
  while (v == 0xFFFF) {
    if (pos_ >= size_) return TIB_ERROR_HEADER;
    v = ((v << 8) | data_[pos_++]) & 0xFFFF;
  }
  *marker = uint16_t(v);
  return TIB_OK;
}

// Handles one segment with pos_ just behind its marker. The handlers read from pos_ + 2 and leave
// pos_ alone; it moves past the segment here once they succeed. They rely on the length check made
// here before they touch the data.
TibError TibJpegReader::Segment(uint16_t marker) {
  // Restart markers stand alone without a length, so they must be dealt with before the length is
  // read.
  if (marker >= kRst0 && marker <= kRst7) {
    for (Component& c : components_) c.predictor = 0;
    sinceRestart_ = 0;
    return TIB_OK;
  }
  // Every other segment has a length that covers itself and lies in the file.
  if (pos_ + 2 > size_) return TIB_ERROR_HEADER;
  uint32_t length = uint32_t(data_[pos_]) << 8 | data_[pos_ + 1];
  if (length < 2 || pos_ + length > size_) return TIB_ERROR_HEADER;
  TibError e;
  switch (marker) {
    case kDht:
      e = DefineHuffman(length);
      break;
    case kDqt:
      e = DefineQuantisation(length);
      break;
    case kDri:
      if (length != 4) return TIB_ERROR_HEADER;
      restartInterval_ = uint32_t(data_[pos_ + 2]) << 8 | data_[pos_ + 3];
      e = TIB_OK;
      break;
    case kApp0:
      e = Application0(length);
      break;
    case kSof0:
    case kSof1:
      e = Frame(marker, length);
      break;
    case kSos:
      e = StartOfScan(length);
      break;
    default:
      if ((marker > kApp0 && marker <= kApp15) || marker == kCom) {
        e = TIB_OK;
        break;
      }
      return TIB_ERROR_UNSUPPORTED;
  }
  if (e) return e;
  pos_ += length;
  return TIB_OK;
}

// Reads one or more tables from a segment. Codes are handed out in rising order within a length
// and doubled when moving to the next, so a length needs just its last code and one offset to turn
// a code into a symbol index.
TibError TibJpegReader::DefineHuffman(uint32_t length) {
  const uint8_t* p = data_ + pos_ + 2;
  uint32_t left = length - 2;
  while (left > 0) {
    if (left < 17) return TIB_ERROR_HEADER;
    uint8_t id = p[0];
    // The high half of id picks DC (0) or AC (1), the low half one of four tables: 0x11 becomes
    // index 1 * 4 + 1 = 5.
    if (id > 31 || (id & 15) > 3) return TIB_ERROR_HEADER;
    uint32_t counts[17] = {}, total = 0;
    for (int l = 1; l <= 16; l++) total += counts[l] = p[l];
    // Keeps the copy below within symbols and within the segment.
    if (total > 256 || 17 + total > left) return TIB_ERROR_HEADER;
    HuffTable& t = tables_[(id >> 4) * 4 + (id & 15)];
    std::memcpy(t.symbols, p + 17, total);
    t.count = total;
    // A table may be defined again, and entries of the old one must not answer for codes the new
    // one lacks.
    std::memset(t.fastLength, 0, sizeof t.fastLength);
    uint32_t code = 0, k = 0;
    for (uint32_t l = 1; l <= 16; l++) {
      // With one code of length 2 and five of length 3, length 2 has code 0 and offset 0. Length 3
      // starts at code 2 with k = 1, so its offset is -1 and code 2 finds symbol 1.
      t.valueOffset[l] = int32_t(k) - int32_t(code);
      for (uint32_t i = 0; i < counts[l]; i++, k++, code++) {
        // More codes than the length has room for.
        if (code >= (1u << l)) return TIB_ERROR_CODED_DATA;
        if (l <= 9) {
          // A short code owns every 9-bit window that begins with it: code 0 of length 2 fills the
          // 128 entries from 0 to 127.
          uint32_t from = code << (9 - l), n = 1u << (9 - l);
          for (uint32_t j = 0; j < n; j++) {
            t.fastLength[from + j] = uint8_t(l);
            t.fastSymbol[from + j] = t.symbols[k];
          }
        }
      }
      t.maxCode[l] = counts[l] ? int32_t(code) - 1 : -1;
      code <<= 1;
    }
    t.maxCode[17] = INT32_MAX;
    t.defined = true;
    // Finds the windows that hold a whole code and its value bits, so that DecodeBlock can take
    // both in one step. It needs the fast tables finished above.
    for (uint32_t i = 0; i < 512; i++) {
      t.fastTaken[i] = 0;
      uint32_t length = t.fastLength[i], rs = t.fastSymbol[i], size = rs & 15;
      // Size 0 carries no value (end of block or a run of 16 zeros) and is left to the slower
      // path, as are pairs longer than 9 bits.
      if (!length || !size || length + size > 9) continue;
      int32_t v = int32_t((i >> (9 - length - size)) & ((1u << size) - 1));
      // A leading 0 bit marks a negative value: for size 3, bits 010 are 2, below 4, and become 2
      // - 7 = -5.
      if (v < (1 << (size - 1))) v -= (1 << size) - 1;
      t.fastValue[i] = int16_t(v);
      t.fastRun[i] = uint8_t(rs >> 4);
      t.fastTaken[i] = uint8_t(length + size);
    }
    p += 17 + total;
    left -= 17 + total;
  }
  return TIB_OK;
}

// The factors stay in file order, not in the transposed order of the coefficients, so DecodeBlock
// must index them by k and not by kZigzag[k].
TibError TibJpegReader::DefineQuantisation(uint32_t length) {
  const uint8_t* p = data_ + pos_ + 2;
  uint32_t left = length - 2;
  while (left > 0) {
    uint32_t precision = p[0] >> 4, table = p[0] & 3;
    if (precision > 1) return TIB_ERROR_HEADER;
    // One byte for precision and table number, then 64 factors of one or two bytes: 65 or 129 in
    // all.
    uint32_t need = 1 + 64 * (precision + 1);
    if (need > left) return TIB_ERROR_HEADER;
    for (int i = 0; i < 64; i++)
      quant_[table][i] = precision ? uint16_t(p[1 + 2 * i] << 8 | p[2 + 2 * i]) : p[1 + i];
    p += need;
    left -= need;
  }
  return TIB_OK;
}

// Checks the JFIF and JFXX headers; an application segment with another name is accepted and
// skipped.
TibError TibJpegReader::Application0(uint32_t length) {
  if (length < 7) return TIB_ERROR_HEADER;
  const uint8_t* p = data_ + pos_ + 2;
  if (std::memcmp(p, "JFIF", 4) == 0) {
    // 16 bytes are the fixed part, which makes p[12] and p[13] readable before the thumbnail size
    // is used.
    if (length < 16 || p[4] != 0) return TIB_ERROR_HEADER;
    jfifVersion_ = uint16_t(p[5] << 8 | p[6]);
    uint32_t thumbWidth = p[12], thumbHeight = p[13];
    if (length != 16 + 3 * thumbWidth * thumbHeight) return TIB_ERROR_HEADER;
    // The major version is in the high byte, so 511 is the last value with major version 1.
    if (jfifVersion_ > 511) return TIB_ERROR_VERSION;
  } else if (std::memcmp(p, "JFXX", 4) == 0) {
    // 258 is version 1.02. As jfifVersion_ starts at 0, this also demands that a JFIF segment came
    // before.
    if (jfifVersion_ < 258 || length < 8) return TIB_ERROR_HEADER;
  }
  return TIB_OK;
}

// Checks the frame header, describes the image to the caller and sizes the buffers for one MCU
// row. Two or four components pass here, but StartOfScan turns them down later.
TibError TibJpegReader::Frame(uint16_t marker, uint32_t length) {
  const uint8_t* p = data_ + pos_ + 2;
  if (length < 8) return TIB_ERROR_HEADER;
  precision_ = p[0];
  height_ = uint32_t(p[1]) << 8 | p[2];
  width_ = uint32_t(p[3]) << 8 | p[4];
  componentCount_ = p[5];
  if (length != 8 + 3 * componentCount_ || width_ == 0 || componentCount_ < 1 || componentCount_ > 4)
    return TIB_ERROR_HEADER;
  if (precision_ != 8 && !(marker == kSof1 && precision_ == 12)) return TIB_ERROR_HEADER;
  if (precision_ == 12) return TIB_ERROR_UNSUPPORTED;
  hMax_ = vMax_ = 1;
  for (uint32_t i = 0; i < componentCount_; i++) {
    Component& c = components_[i];
    c.id = p[6 + 3 * i];
    c.h = p[7 + 3 * i] >> 4;
    c.v = p[7 + 3 * i] & 15;
    c.quant = p[8 + 3 * i];
    if (c.h < 1 || c.h > 4 || c.v < 1 || c.v > 4 || c.quant > 3) return TIB_ERROR_HEADER;
    if (c.h > hMax_) hMax_ = c.h;
    if (c.v > vMax_) vMax_ = c.v;
  }
  // One component: one block per MCU whatever its factors say.
  if (componentCount_ == 1) {
    // With factors of 1 the block loop and the buffer sizes hold for a grey image without a
    // special case, even if the file says 2x2.
    components_[0].h = components_[0].v = 1;
    hMax_ = vMax_ = 1;
  }
  // Every factor divides the first component's.
  for (uint32_t i = 1; i < componentCount_; i++)
    if (components_[0].h % components_[i].h || components_[0].v % components_[i].v) return TIB_ERROR_UNSUPPORTED;
  mcuWidth_ = 8 * hMax_;
  mcuHeight_ = 8 * vMax_;
  // Rounded up, since an MCU cut by the image edge is still coded whole: width 33 with 16-pixel
  // MCUs gives (33 + 15) / 16 = 3.
  mcusAcross_ = (width_ + mcuWidth_ - 1) / mcuWidth_;
  mcusDown_ = (height_ + mcuHeight_ - 1) / mcuHeight_;
  marker_ = marker;

  // Three components come out as four channels because alpha is added.
  channels_ = componentCount_ == 3 ? 4 : componentCount_;
  TibError e;
  if (!SetImageSize(image_, width_, height_, &e)) return e;
  if (!SetPixelFormat(&image_->pixelFormat, 0, uint8_t(precision_), uint8_t(channels_), 4, false,
                      channels_ == 1 ? TIB_LAYOUT_GREY : TIB_LAYOUT_BGRA, false, &e))
    return e;
  if (!SetImageInfo(&image_->info, 1, 1, 3, 0, 0, &e)) return e;
  image_->info.wantedIndex = 0;
  // Chroma subsampling as J:a:b.
  uint8_t* jab = image_->info.formatData;
  jab[0] = 4;
  jab[1] = jab[2] = 0;
  if (componentCount_ > 1) {
    const Component *c0 = &components_[0], *c1 = &components_[1], *c2 = &components_[2];
    // With luma 2x2 and chroma 1x1 this gives 4 / 2 = 2, and the last figure stays 0 as the
    // heights differ: 4:2:0. With luma 2x1 the heights match and it becomes 4:2:2.
    jab[1] = uint8_t(4 / (c0->h / c1->h));
    if (componentCount_ > 2 && c2->v == c0->v) {
      if (c2->h == c1->h) jab[2] = jab[1];
      else if (c2->h < c1->h) jab[2] = uint8_t(4 / (c0->h / c2->h));
    }
  }

  // One MCU row of output rows, and of samples per component.
  const uint64_t bpl = BytesPerLine(&image_->pixelFormat, width_);
  // The last MCU writes all its pixels, so a buffered row must hold more than the image's width:
  // 33 BGRA pixels take 132 bytes, but three 16-pixel MCUs need 192.
  rowStride_ = uint32_t(AlignUp(bpl, 8 * hMax_ * channels_));
  if (ResizeBlock(image_, &rows_, uint64_t(rowStride_) * mcuHeight_)) return TIB_ERROR_BUFFER;
  if (componentCount_ == 3) {
    for (uint32_t i = 0; i < 3; i++) {
      Component& c = components_[i];
      c.planeStride = mcusAcross_ * 8 * c.h;
      if (ResizeBlock(image_, &c.plane, uint64_t(c.planeStride) * 8 * c.v)) return TIB_ERROR_BUFFER;
    }
    // Two full-width rows, one for each chroma component.
    if (ResizeBlock(image_, &scratch_, uint64_t(mcusAcross_) * mcuWidth_ * 2)) return TIB_ERROR_BUFFER;
  }
  // Set last, so that StreamRead never works with a frame whose buffers are incomplete.
  frameRead_ = true;
  return TIB_OK;
}

// Tables met on the way are stored. A scan or the end of the image before any frame is an error.
TibError TibJpegReader::ReadFrameHeader() {
  for (;;) {
    uint16_t marker;
    if (TibError e = ReadMarker(&marker)) return e;
    if (marker == kEoi) return TIB_ERROR_CODED_DATA;
    if (marker == kSos) return TIB_ERROR_HEADER;
    if (TibError e = Segment(marker)) return e;
    if (marker == kSof0 || marker == kSof1) return TIB_OK;
  }
}

// Ties each scan component to a frame component and its Huffman tables, then readies the
// predictors. It sets scanActive_, which keeps StreamRead from searching for another scan.
TibError TibJpegReader::StartOfScan(uint32_t length) {
  const uint8_t* p = data_ + pos_ + 2;
  if (length < 3) return TIB_ERROR_HEADER;
  scanCount_ = p[0];
  if (scanCount_ != 1 && scanCount_ != 3) return TIB_ERROR_COLOUR_MODEL;
  if (length != 6 + 2 * scanCount_) return TIB_ERROR_HEADER;
  uint32_t blocks = 0;
  for (uint32_t i = 0; i < scanCount_; i++) {
    uint8_t id = p[1 + 2 * i], tables = p[2 + 2 * i];
    uint32_t k = 0;
    while (k < componentCount_ && components_[k].id != id) k++;
    if (k == componentCount_) return TIB_ERROR_HEADER;
    // An interleaved scan names the frame's components once each, in frame
    // order (as every baseline writer does): the colour conversion takes
    // the first as luma, whose factors the others divide.
    if (scanCount_ > 1 && k != i) return TIB_ERROR_UNSUPPORTED;
    if ((tables >> 4) > 3 || (tables & 15) > 3) return TIB_ERROR_HEADER;
    components_[k].dcTable = tables >> 4;
    components_[k].acTable = tables & 15;
    scanOrder_[i] = uint8_t(k);
    blocks += components_[k].h * components_[k].v;
  }
  // The format allows at most 10 blocks in an interleaved MCU; 4:2:0 uses 4 + 1 + 1 = 6.
  if (scanCount_ > 1 && blocks > 10) return TIB_ERROR_HEADER;
  const uint8_t* q = p + 1 + 2 * scanCount_;
  if (marker_ == kSof0 && (q[0] != 0 || q[2] != 0)) return TIB_ERROR_HEADER;
  // The scan must hold every component of the frame.
  if (scanCount_ != componentCount_) return TIB_ERROR_UNSUPPORTED;
  for (Component& c : components_) c.predictor = 0;
  sinceRestart_ = 0;
  scanActive_ = true;
  return TIB_OK;
}

// Takes in the tables and other segments between the frame and the coded data.
TibError TibJpegReader::NextScan() {
  for (;;) {
    uint16_t marker;
    if (TibError e = ReadMarker(&marker)) return e;
    if (marker == kEoi) return TIB_ERROR_CODED_DATA;
    // The image's size and format already come from the first frame, so another frame or image is
    // refused.
    if (marker == kSof0 || marker == kSof1 || marker == kSoi) return TIB_ERROR_UNSUPPORTED;
    if (TibError e = Segment(marker)) return e;
    if (marker == kSos) {
      // Segment has just moved pos_ to the first coded byte, so the bit reader starts empty from
      // there.
      ResetBits();
      return TIB_OK;
    }
  }
}

// ---- Entropy-coded bits ----

void TibJpegReader::ResetBits() {
  bits_ = 0;
  bitCount_ = 0;
  loaded_ = realLoaded_ = 0;
  markerHit_ = false;
}

// Tops up the bit buffer to at least 57 bits, bytes going in below those still unread. It cannot
// fail: past a marker or the end of the file it supplies zero bits, counted in loaded_ but not in
// realLoaded_.
void TibJpegReader::Fill() {
  while (bitCount_ <= 56) {
    uint32_t byte = 0;
    if (!markerHit_ && pos_ < size_) {
      byte = data_[pos_];
      if (byte == 0xFF) {
        // A lone 0xFF at the end of the file counts as a marker. FF 00 is a data byte of 0xFF with
        // a stuffed zero, so both bytes are passed.
        uint8_t next = pos_ + 1 < size_ ? data_[pos_ + 1] : 0xD9;
        if (next == 0) {
          pos_ += 2;
        } else {
          // A marker: the data ends here; the marker stays for later.
          markerHit_ = true;
          byte = 0;
        }
      } else {
        pos_++;
      }
    } else {
      markerHit_ = true;
    }
    if (!markerHit_) realLoaded_ += 8;
    loaded_ += 8;
    bits_ |= uint64_t(byte) << (56 - bitCount_);
    bitCount_ += 8;
  }
}

// Runs between two MCUs when an interval is full. It drops the padding bits, steps over the
// restart marker and lets decoding begin afresh.
TibError TibJpegReader::Restart() {
  for (Component& c : components_) c.predictor = 0;
  sinceRestart_ = 0;
  // Whole bytes of data left before the marker: the interval is wrong.
  const uint64_t consumed = loaded_ - bitCount_;
  // Up to 7 unread bits are padding. With 40 real bits of 64 loaded and 27 still buffered, 37 are
  // consumed and 3 left, which is fine; with 35 buffered, 11 are left and the data is refused.
  if (realLoaded_ > consumed && realLoaded_ - consumed >= 8) return TIB_ERROR_CODED_DATA;
  // This also clears markerHit_, so the branches that end the data must set it again afterwards.
  ResetBits();
  if (pos_ + 1 >= size_) {
    // Cut data: the rest decodes from zero bits.
    markerHit_ = true;
    return TIB_OK;
  }
  uint64_t at = pos_;
  // Fill stops at a marker without passing it, so once the data is used up pos_ must be on its
  // 0xFF.
  if (data_[at] != 0xFF) return TIB_ERROR_CODED_DATA;
  while (at < size_ && data_[at] == 0xFF) at++;
  if (at >= size_) return TIB_ERROR_CODED_DATA;
  uint16_t marker = uint16_t(0xFF00 | data_[at]);
  if (marker >= kRst0 && marker <= kRst7) {
    pos_ = at + 1;
    return TIB_OK;
  }
  if (marker == kEoi) {
    // The scan ends here; what is left of the image stays flat.
    exhausted_ = true;
    markerHit_ = true;
    return TIB_OK;
  }
  return TIB_ERROR_CODED_DATA;
}

// Decodes one 8x8 block into out. Between blocks coefficients_ holds zeros except for the first
// entry, which each coded block overwrites; the exits below keep that true.
TibError TibJpegReader::DecodeBlock(Component& c, uint8_t* out, uint32_t stride) {
  const uint16_t* q = quant_[c.quant];
  if (exhausted_) {
    // Restart has set the predictors to 0, so this paints 128, middle grey.
    uint8_t v = ClampSample(((ClampCoefficient(int64_t(c.predictor) * q[0]) + 4) >> 3) + 128);
    for (int r = 0; r < 8; r++) std::memset(out + size_t(stride) * r, v, 8);
    return TIB_OK;
  }
  // The bit buffer lives in locals while the block decodes.
  uint64_t bits = bits_;
  uint32_t count = bitCount_;
  auto refill = [&] {
    bits_ = bits;
    bitCount_ = count;
    Fill();
    bits = bits_;
    count = bitCount_;
  };
  auto take = [&](uint32_t n) {
    // n must be 1 or more, as a shift by 64 is undefined; the callers skip values of size 0.
    if (count < n) refill();
    uint32_t v = uint32_t(bits >> (64 - n));
    bits <<= n;
    count -= n;
    return v;
  };
  auto extend = [&](uint32_t n) {
    int32_t v = int32_t(take(n));
    // For n = 3, raw 4 to 7 stay as they are and 0 to 3 become -7 to -4.
    return v < (1 << (n - 1)) ? v - (1 << n) + 1 : v;
  };
  // A symbol: by the next 9 bits, else code by code up to 16 bits.
  auto symbol = [&](const HuffTable& t, uint32_t* out) {
    if (count < 16) refill();
    const uint32_t peek = uint32_t(bits >> 48);
    const uint32_t fast = peek >> 7;
    if (uint32_t n = t.fastLength[fast]) {
      *out = t.fastSymbol[fast];
      bits <<= n;
      count -= n;
      return true;
    }
    // Codes of up to 9 bits were settled by the fast table, so the search begins at 10.
    for (uint32_t l = 10; l <= 16; l++) {
      int32_t code = int32_t(peek >> (16 - l));
      if (code <= t.maxCode[l]) {
        int32_t k = t.valueOffset[l] + code;
        if (k < 0 || uint32_t(k) >= t.count) return false;
        *out = t.symbols[k];
        bits <<= l;
        count -= l;
        return true;
      }
    }
    return false;
  };
  auto done = [&](TibError e) {
    bits_ = bits;
    bitCount_ = count;
    return e;
  };

  uint32_t s;
  if (!symbol(tables_[c.dcTable], &s) || s > 15) return done(TIB_ERROR_CODED_DATA);
  // Each DC value is a difference from the component's previous block. The sum is unsigned so that
  // damaged data wraps instead of overflowing a signed integer.
  c.predictor = int32_t(uint32_t(c.predictor) + uint32_t(s ? extend(s) : 0));
  int32_t* coef = coefficients_;
  coef[0] = ClampCoefficient(int64_t(c.predictor) * q[0]);
  // Remembers the positions filled, so that just those need clearing afterwards.
  uint8_t written[64];
  uint32_t writtenCount = 0;
  const HuffTable& ac = tables_[4 + c.acTable];
  for (uint32_t k = 1; k < 64;) {
    if (count < 16) refill();
    const uint32_t fast = uint32_t(bits >> 55);
    if (uint32_t taken = ac.fastTaken[fast]) {
      // Symbol and value bits resolved at once.
      bits <<= taken;
      count -= taken;
      // Zeros before the value are skipped: at k = 5 a run of 2 stores at 7. A run leading past 63
      // ends the block.
      k += ac.fastRun[fast];
      if (k > 63) break;
      coef[kZigzag[k]] = ClampCoefficient(int64_t(ac.fastValue[fast]) * q[k]);
      written[writtenCount++] = kZigzag[k];
      k++;
      continue;
    }
    uint32_t rs;
    if (!symbol(ac, &rs)) {
      // The shared buffer must be zero again even on failure.
      for (uint32_t i = 0; i < writtenCount; i++) coef[written[i]] = 0;
      return done(TIB_ERROR_CODED_DATA);
    }
    const uint32_t size = rs & 15;
    if (size) {
      k += rs >> 4;
      const int32_t value = extend(size);
      if (k > 63) break;  // past the block: read, but not stored
      coef[kZigzag[k]] = ClampCoefficient(int64_t(value) * q[k]);
      written[writtenCount++] = kZigzag[k];
      k++;
    } else if (rs == 0xF0) {
      // 0xF0 stands for 16 zeros with no value after them; another symbol of size 0 ends the
      // block.
      k += 16;
    } else {
      break;
    }
  }
  // The bit position must return to the members before the next block or Restart reads it.
  done(TIB_OK);
  if (writtenCount == 0) {
    // A flat block: every output of the transform is the mean.
    uint8_t v = ClampSample(((coef[0] + 4) >> 3) + 128);
    for (int r = 0; r < 8; r++) std::memset(out + size_t(stride) * r, v, 8);
    return TIB_OK;
  }
  InverseDct(coef, out, stride);
  for (uint32_t i = 0; i < writtenCount; i++) coef[written[i]] = 0;
  return TIB_OK;
}

// Decodes one row of MCUs across the full padded width. Grey blocks go straight into rows_, those
// of three components into their planes.
TibError TibJpegReader::DecodeMcuRow() {
  for (uint32_t x = 0; x < mcusAcross_; x++) {
    // Tested before an MCU rather than after it, so no marker is expected behind the last one.
    // Once the scan has ended early there is nothing left to restart.
    if (restartInterval_ && sinceRestart_ == restartInterval_ && !exhausted_)
      if (TibError e = Restart()) return e;
    sinceRestart_++;
    if (componentCount_ == 1) {
      if (TibError e = DecodeBlock(components_[0], rows_ + 8 * x, rowStride_)) return e;
      continue;
    }
    for (uint32_t i = 0; i < scanCount_; i++) {
      Component& c = components_[scanOrder_[i]];
      for (uint32_t v = 0; v < c.v; v++)
        for (uint32_t h = 0; h < c.h; h++) {
          // For a component with h = 2, the second block of MCU 3 begins at sample (3 * 2 + 1) * 8
          // = 56.
          uint8_t* out = c.plane + size_t(v) * 8 * c.planeStride + (size_t(x) * c.h + h) * 8;
          if (TibError e = DecodeBlock(c, out, c.planeStride)) return e;
        }
    }
  }
  if (componentCount_ == 3) ConvertRows();
  return TIB_OK;
}

// Spreads the chroma planes over the MCU row's pixels and converts them.
void TibJpegReader::ConvertRows() {
  // StartOfScan holds the scan to frame order, so the first is luma. Its factors are the largest,
  // which makes its plane as wide and high as the MCU row.
  const Component& y = components_[scanOrder_[0]];
  const Component& cb = components_[scanOrder_[1]];
  const Component& cr = components_[scanOrder_[2]];
  const uint32_t pixels = mcusAcross_ * mcuWidth_;
  // How many pixels share a chroma sample across and down: luma 2x2 over chroma 1x1 gives 2 and 2.
  const uint32_t sxb = y.h / cb.h, syb = y.v / cb.v, sxr = y.h / cr.h, syr = y.v / cr.v;
  // Chroma at a whole fraction of the width, repeated into full rows.
  auto spread = [pixels](const uint8_t* from, uint32_t step, uint8_t* to) {
    for (uint32_t i = 0, k = 0; i < pixels; k++)
      for (uint32_t j = 0; j < step && i < pixels; j++) to[i++] = from[k];
  };
  for (uint32_t r = 0; r < mcuHeight_; r++) {
    const uint8_t* yRow = y.plane + size_t(r) * y.planeStride;
    // With syb = 2, pixel rows 0 and 1 both read chroma row 0.
    const uint8_t* b = cb.plane + size_t(r / syb) * cb.planeStride;
    const uint8_t* c = cr.plane + size_t(r / syr) * cr.planeStride;
    uint8_t* out = rows_ + size_t(r) * rowStride_;
    // Equal widths at full or half resolution need no spreading; other ratios, such as 4 to 1, are
    // first widened into scratch_.
    if (sxb == sxr && sxb <= 2) {
      if (sxb == 1) YccToBgra(yRow, b, c, out, pixels);
      else YccToBgraHalf(yRow, b, c, out, pixels);
      continue;
    }
    uint8_t* cbRow = scratch_;
    uint8_t* crRow = scratch_ + pixels;
    spread(b, sxb, cbRow);
    spread(c, sxr, crRow);
    YccToBgra(yRow, cbRow, crRow, out, pixels);
  }
}

// Copies out any number of bytes. A request may begin or end inside a row, as rowOffset_ keeps the
// place between calls. On an error, buf may already hold part of the data.
TibError TibJpegReader::StreamRead(void* user, uint32_t size, void* buf) {
  TibJpegReader* j = static_cast<TibJpegReader*>(user);
  if (!j->frameRead_) return TIB_ERROR_HEADER;
  uint8_t* out = static_cast<uint8_t*>(buf);
  const uint64_t bpl = BytesPerLine(&j->image_->pixelFormat, j->width_);
  const uint64_t lineBytes = uint64_t(j->channels_) * j->width_;
  while (size > 0) {
    if (j->imageRow_ >= j->height_) return TIB_ERROR_STREAM_END;
    // Both counters start at 0, so the first call decodes at once.
    if (j->rowInBuffer_ == j->rowsBuffered_) {
      if (!j->scanActive_) {
        if (TibError e = j->NextScan()) return e;
      }
      if (TibError e = j->DecodeMcuRow()) return e;
      j->mcuRow_++;
      uint32_t left = j->height_ - j->imageRow_;
      // The last MCU row may reach below the image: with height 20 and 16-row MCUs, the second one
      // yields 4 rows.
      j->rowsBuffered_ = left < j->mcuHeight_ ? left : j->mcuHeight_;
      j->rowInBuffer_ = 0;
    }
    const uint8_t* row = j->rows_ + size_t(j->rowInBuffer_) * j->rowStride_;
    uint64_t n = bpl - j->rowOffset_ < size ? bpl - j->rowOffset_ : size;
    // The row's samples, then zeros for its alignment bytes.
    uint64_t samples = j->rowOffset_ < lineBytes ? lineBytes - j->rowOffset_ : 0;
    if (samples > n) samples = n;
    std::memcpy(out, row + j->rowOffset_, samples);
    // The buffer holds surplus decoded pixels here, which must not leak into the padding: 5 grey
    // pixels in an 8-byte row end in 3 zeros.
    std::memset(out + samples, 0, n - samples);
    out += n;
    size -= uint32_t(n);
    j->rowOffset_ += n;
    if (j->rowOffset_ == bpl) {
      j->rowOffset_ = 0;
      j->rowInBuffer_++;
      j->imageRow_++;
    }
  }
  return TIB_OK;
}

}  // namespace tib
