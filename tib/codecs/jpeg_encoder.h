// The JPEG encoder the JPEG saver calls: set up with a byte sink, the size,
// the channel count and the parameters, then fed one row per call and a
// null row to end the pass. Built over libjpeg-turbo.
#pragma once

#include <cstdint>

namespace jpge {

// Chroma subsampling: grey only, none, halved across, halved both ways.
enum Subsampling { Y_ONLY = 0, H1V1 = 1, H2V1 = 2, H2V2 = 3 };

struct Params {
  int quality = 85;
  Subsampling subsampling = H2V2;
  bool noChromaDiscrimination = false;
  bool twoPass = false;
};

// Where the encoded bytes go.
class output_stream {
 public:
  virtual ~output_stream();
  virtual bool WriteBytes(const void* buf, int len) = 0;
};

struct EncoderState;

class JpegEncoder {
 public:
  JpegEncoder() = default;
  ~JpegEncoder();
  JpegEncoder(const JpegEncoder&) = delete;
  JpegEncoder& operator=(const JpegEncoder&) = delete;

  // channels: 1, 3 or 4; layout: the rows' TibLayout (grey, or the order of
  // red, green, blue and alpha). False when refused.
  bool Init(output_stream* stream, int width, int height, int channels, const Params& params, uint32_t layout);
  uint32_t TotalPasses() const { return 1; }
  // One row of width pixels; null ends the pass. False on failure.
  bool ProcessRow(const void* row);

 private:
  EncoderState* state_ = nullptr;
};

}  // namespace jpge
