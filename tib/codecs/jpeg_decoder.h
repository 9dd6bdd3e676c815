// The library's own JPEG decoder: sequential Huffman-coded frames (baseline
// and extended, 8-bit samples), one grey component or three YCbCr
// components in one interleaved scan. Progressive, lossless, arithmetic
// and 12-bit files are refused. Rows come out as grey or blue, green, red,
// alpha through the embedded stream, decoded one MCU row at a time.
#pragma once

#include <cstdint>

#include "tib/tib.h"

namespace tib {

class TibJpegReader {
 public:
  // data: the whole file, kept by the caller while the reader lives.
  TibJpegReader(const uint8_t* data, uint64_t size, TibImage* image);
  ~TibJpegReader();
  TibJpegReader(const TibJpegReader&) = delete;
  TibJpegReader& operator=(const TibJpegReader&) = delete;

  // The start-of-image marker; 8 without it.
  TibError Start();
  // Reads markers up to the frame header and fills the image's size,
  // pixel format and info.
  TibError ReadFrameHeader();
  // read hands out decoded rows of the image's pixel format.
  TibStream* GetStream() { return &stream_; }

 private:
  struct HuffTable {
    bool defined;
    uint8_t fastLength[512];  // codes of up to 9 bits by their next 9 bits; 0: longer
    uint8_t fastSymbol[512];
    int32_t maxCode[18];      // per length the last code, -1 for none
    int32_t valueOffset[17];  // symbol index minus code, per length
    uint8_t symbols[256];
    uint32_t count;
    // AC codes whose value bits also fit the next 9 bits: the run, the
    // value and the bits taken (0: not resolved here).
    int16_t fastValue[512];
    uint8_t fastRun[512];
    uint8_t fastTaken[512];
  };
  struct Component {
    uint8_t id, h, v, quant;
    uint8_t dcTable, acTable;
    int32_t predictor;
    uint8_t* plane;        // one MCU row of samples
    uint32_t planeStride;  // bytes per plane row
  };

  static TibError StreamRead(void* user, uint32_t size, void* buf);
  TibError ReadMarker(uint16_t* marker);
  TibError Segment(uint16_t marker);
  TibError DefineHuffman(uint32_t length);
  TibError DefineQuantisation(uint32_t length);
  TibError Application0(uint32_t length);
  TibError Frame(uint16_t marker, uint32_t length);
  TibError StartOfScan(uint32_t length);
  TibError NextScan();
  TibError DecodeMcuRow();
  TibError DecodeBlock(Component& c, uint8_t* out, uint32_t stride);
  TibError Restart();
  void Fill();
  void ResetBits();
  void ConvertRows();

  // The file and the marker cursor.
  const uint8_t* data_;
  uint64_t size_, pos_ = 0;
  TibImage* image_;
  TibStream stream_;
  // Frame.
  uint16_t marker_ = 0;
  uint32_t width_ = 0, height_ = 0, precision_ = 0, componentCount_ = 0;
  uint32_t hMax_ = 1, vMax_ = 1, mcuWidth_ = 8, mcuHeight_ = 8, mcusAcross_ = 0, mcusDown_ = 0;
  uint32_t channels_ = 1;
  uint16_t jfifVersion_ = 0;
  bool frameRead_ = false;
  Component components_[4] = {};
  uint16_t quant_[4][64] = {};
  HuffTable* tables_ = nullptr;  // 4 DC then 4 AC, from the host's alloc
  uint32_t restartInterval_ = 0, sinceRestart_ = 0;
  // Scan.
  uint32_t scanCount_ = 0;
  uint8_t scanOrder_[4] = {};
  bool scanActive_ = false, exhausted_ = false;
  // Entropy bits: most significant first in a 64-bit word; the bits put in
  // since the last reset, and how many of them came from the file.
  uint64_t bits_ = 0;
  uint32_t bitCount_ = 0;
  uint64_t loaded_ = 0, realLoaded_ = 0;
  bool markerHit_ = false;
  alignas(32) int32_t coefficients_[64] = {};
  // Output: one MCU row of image rows.
  uint8_t* rows_ = nullptr;
  uint32_t rowStride_ = 0, rowsBuffered_ = 0, rowInBuffer_ = 0, mcuRow_ = 0, imageRow_ = 0;
  uint64_t rowOffset_ = 0;
  uint8_t* scratch_ = nullptr;  // upsampled chroma rows
};

}  // namespace tib
