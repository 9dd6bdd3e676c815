// The run-length codecs: PackBits (PICT rows with their own byte counts,
// PSD planes behind one count table), the BMP RLE8 and RLE4 compressions
// and TGA run-length packets. Like the LZW codec each is a stream towards
// the format code: reads decode from the file stream, writes encode to it.
// The three encoders cut their input into packets with one splitter.
#pragma once

#include <cstdint>

#include "tib/tib.h"

namespace tib {

// Cuts bytes into run and literal packets of up to a maximum number of
// elements (1 byte, or one pixel of several bytes), never across a row end.
class TibRunSplitter {
 public:
  // emit(context, bytes, elements, isRun) sends one packet out.
  using Emit = TibError (*)(void* context, const uint8_t* bytes, uint32_t elements, bool isRun);
  void Init(uint32_t maxElements, uint64_t rowLength, uint32_t elementSize, Emit emit, void* context);
  TibError Add(uint8_t byte);

 private:
  TibError Send(uint32_t bytes, bool isRun);
  uint8_t buffer_[2048];
  uint32_t maxElements_ = 1, elementSize_ = 1, held_ = 0, inElement_ = 0;
  uint64_t rowLength_ = 1, rowCount_ = 0;
  bool isRun_ = false;
  Emit emit_ = nullptr;
  void* context_ = nullptr;
};

// PackBits. Table mode 0: each row is preceded by its coded byte count (a
// byte for rows of up to 250 bytes, else a big-endian u16); table mode 1:
// one big-endian u16 table of all rows' counts stands ahead of the data.
class TibCodecPackbits {
 public:
  // format: the rows' format (the image's when null); counts: room for
  // channels x height entries in table mode 1, height in table mode 0.
  TibCodecPackbits(TibStream* file, TibImage* image, const TibPixelFormat* format, uint32_t* counts,
                   uint8_t tableMode);
  ~TibCodecPackbits();
  TibCodecPackbits(const TibCodecPackbits&) = delete;
  TibCodecPackbits& operator=(const TibCodecPackbits&) = delete;
  TibError Init();
  TibStream* GetStream() { return &stream_; }

 private:
  static TibError StreamRead(void* user, uint32_t size, void* buf);
  static TibError StreamWrite(void* user, uint32_t size, const void* buf);
  static TibError EmitPacket(void* context, const uint8_t* bytes, uint32_t elements, bool isRun);
  TibError DecodeRow();
  TibError EncodeRow();
  TibError ReadTable();
  uint32_t TableEntries() const;

  TibStream* file_;
  TibImage* image_;
  TibPixelFormat format_;
  uint32_t* counts_;
  uint8_t tableMode_;
  uint64_t rowBytes_ = 0;      // plain bytes of one row
  bool interleaved_ = false;   // rows hold channel planes one after another
  uint8_t* row_ = nullptr;     // 2 x rowBytes: decoded row, then the reordered one
  uint64_t rowAt_ = 0;         // hand-out or collection offset in the row
  const uint8_t* handOut_ = nullptr;
  bool rowPending_ = false, tableRead_ = false, tableReserved_ = false;
  uint32_t rowIndex_ = 0;
  uint64_t plainDone_ = 0, tableAt_ = 0, coded_ = 0;
  TibRunSplitter* splitter_ = nullptr;
  TibError writeError_ = TIB_OK;
  TibStream stream_;
};

// BMP RLE8 and RLE4: decoded into whole rows of the image (runs that
// would leave a row stop at its end), encoded row by row.
class TibCodecRleBmp {
 public:
  TibCodecRleBmp(TibStream* file, TibImage* image, const TibPixelFormat* format, bool rle4);
  ~TibCodecRleBmp();
  TibCodecRleBmp(const TibCodecRleBmp&) = delete;
  TibCodecRleBmp& operator=(const TibCodecRleBmp&) = delete;
  TibError Init();
  TibStream* GetStream() { return &stream_; }

 private:
  static TibError StreamRead(void* user, uint32_t size, void* buf);
  static TibError StreamWrite(void* user, uint32_t size, const void* buf);
  static TibError EmitPacket(void* context, const uint8_t* bytes, uint32_t elements, bool isRun);
  TibError Decode();
  void Put(uint64_t row, uint64_t column, uint32_t pixel);

  TibStream* file_;
  TibImage* image_;
  TibPixelFormat format_;
  uint32_t shift_;  // 0 for RLE8, 1 for RLE4
  uint64_t bpl_ = 0, total_ = 0;
  uint8_t* pixels_ = nullptr;  // decoding: every row
  uint64_t at_ = 0;
  bool decoded_ = false;
  // Encoding.
  TibRunSplitter* splitter_ = nullptr;
  uint64_t rowBytes_ = 0, pixelsLeft_ = 0;
  uint32_t rowsDone_ = 0;
  TibError writeError_ = TIB_OK;
  TibStream stream_;
};

// TGA run-length packets of whole pixels, running across row ends.
class TibCodecRleTga {
 public:
  TibCodecRleTga(TibStream* file, TibImage* image, const TibPixelFormat* format);
  ~TibCodecRleTga();
  TibCodecRleTga(const TibCodecRleTga&) = delete;
  TibCodecRleTga& operator=(const TibCodecRleTga&) = delete;
  TibError Init();
  TibStream* GetStream() { return &stream_; }

 private:
  static TibError StreamRead(void* user, uint32_t size, void* buf);
  static TibError StreamWrite(void* user, uint32_t size, const void* buf);
  static TibError EmitPacket(void* context, const uint8_t* bytes, uint32_t elements, bool isRun);

  TibStream* file_;
  TibImage* image_;
  TibPixelFormat format_;
  uint32_t bytesPerPixel_ = 1;
  uint64_t bpl_ = 0, rowBytes_ = 0, rowAt_ = 0;
  // Decoding: the current packet.
  uint8_t pixel_[32];
  uint32_t inPixel_ = 0, left_ = 0;  // bytes of the packet still to come
  bool run_ = false;
  TibRunSplitter* splitter_ = nullptr;
  TibError writeError_ = TIB_OK;
  TibStream stream_;
};

}  // namespace tib
