// JPEG files: decoded by the library's own reader, encoded through the
// encoder layer at quality 85 with chroma halved both ways.
#include <cstring>

#include "tib/codecs/jpeg_decoder.h"
#include "tib/codecs/jpeg_encoder.h"
#include "tib/convert.h"
#include "tib/formats/formats.h"
#include "tib/pixel_format.h"
#include "tib/rows.h"
#include "tib/streams.h"

namespace tib {

namespace {

// The encoder's byte sink: the caller's stream.
class io_stream : public jpge::output_stream {
 public:
  // The stream is borrowed and has to outlive the sink.
  explicit io_stream(TibStream* s) : stream_(s) {}
  bool WriteBytes(const void* buf, int len) override {
    // The encoder learns only whether the write worked, so the stream's own error is kept here for
    // JpegSave to ask for.
    error_ = stream_->write(stream_->user, uint32_t(len), buf);
    return error_ == TIB_OK;
  }
  TibError error() const { return error_; }

 private:
  TibStream* stream_;
  TibError error_ = TIB_OK;
};

// Grey layouts serve for indices too; a palette with entries is what tells the two apart.
bool Indexed(const TibImage* image) {
  return image->palette.count > 0 &&
         (image->pixelFormat.layout == TIB_LAYOUT_GREY || image->pixelFormat.layout == TIB_LAYOUT_GREY_ALPHA);
}

// Rows the encoder takes as they are: 8-bit packed channels in a known
// order (or no order), not indices.
bool EncodableAsTheyAre(const TibImage* image) {
  const TibPixelFormat& f = image->pixelFormat;
  if (f.kind != 0 || f.depth != 8 || f.planar) return false;
  if (f.layout == TIB_LAYOUT_GREY) return !Indexed(image);
  // The range test relies on the layout constants from RGB to BGRA being consecutive.
  return (f.layout >= TIB_LAYOUT_RGB && f.layout <= TIB_LAYOUT_BGRA) || f.layout == TIB_LAYOUT_ANY ||
         f.layout == TIB_LAYOUT_OTHER3 || f.layout == TIB_LAYOUT_OTHER3_ALPHA || f.layout == TIB_LAYOUT_SECOND3 ||
         f.layout == TIB_LAYOUT_SECOND3_ALPHA;
}

}  // namespace

bool JpegNameCheck(const char* fileName) {
  static const char* const kSuffixes[] = {".JPG", ".JPEG", ".JPE", ".JFIF"};
  for (const char* suffix : kSuffixes)
    if (MatchFileSuffix(fileName, suffix)) return true;
  return false;
}

bool JpegHeaderCheck(TibStream* s) {
  if (s->seek(s->user, 0, 0) != TIB_OK) return false;
  uint8_t bytes[11] = {};
  bool ok = true;
  for (int i = 0; i < 11; i++)
    if (s->read(s->user, 1, &bytes[i]) != TIB_OK) {
      // Running out of bytes is accepted once the two that are compared have arrived: a 5-byte
      // stream can pass, a 1-byte stream cannot.
      ok = i >= 2;
      break;
    }
  return ok && bytes[0] == 0xFF && bytes[1] == 0xD8;
}

// Takes the whole stream into memory first; the reader then works on that block alone.
TibError JpegLoad(TibStream* s, TibImage* image, uint32_t flags, const TibPixelFormat* wanted) {
  TibError e;
  if ((e = s->seek(s->user, 0, 0))) return e;
  const uint64_t size = GetStreamSize(s);
  ImageBlock file(image);
  if (file.Alloc(size ? size : 1)) return TIB_ERROR_BUFFER;
  if ((e = ReadAll(s, file.data, size))) return e;
  // The result may be ignored because nothing more is read from the stream.
  s->seek(s->user, 0, 0);
  // The reader is given the block's bytes, so file is declared before it and is released after it.
  TibJpegReader reader(file.bytes(), size, image);
  if ((e = reader.Start())) return e;
  if ((e = reader.ReadFrameHeader())) return e;
  if (flags == 1) return TIB_OK;
  // The rows are pulled through the reader's stream, so decoding happens as they are asked for.
  return LoadImageRows(reader.GetStream(), image, wanted, false, false);
}

// The requested file format is ignored: the image's own format alone decides between grey and
// colour.
TibError JpegSave(TibStream* s, TibImage* image, const TibPixelFormat*) {
  const TibPixelFormat own = image->pixelFormat;
  const uint32_t width = image->width, height = image->height;
  if (own.channels == 2) return TIB_ERROR_UNSUPPORTED;
  // All rows of every plane, fetched at once per plane.
  const uint64_t bpl = BytesPerLine(&own, width), bytes = ImageByteSize(&own, width, height);
  // The fetchRows callback takes the row distance as 32 bits.
  if (bpl > 0xFFFFFFFFu) return TIB_ERROR_BUFFER;
  ImageBlock rows(image);
  if (rows.Alloc(bytes)) return TIB_ERROR_BUFFER;
  for (uint32_t p = 0; p < PlaneCount(&own); p++)
    if (TibError e = image->callbacks.fetchRows(image->user, rows.bytes() + bpl * height * p, 0, 0, width, height, p,
                                                uint32_t(bpl)))
      return e;

  // Indices, other depths, packed and planar rows become 8-bit red, green,
  // blue (or grey) first.
  const uint8_t* encode = rows.bytes();
  // From here on these four values and encode describe the rows the encoder gets, so a conversion
  // has to replace all of them together.
  uint64_t line = bpl;
  uint32_t layout = own.layout, channels = own.channels;
  bool bottomUp = own.bottomUp != 0;
  ImageBlock converted(image);
  if (!EncodableAsTheyAre(image)) {
    TibPixelFormat target;
    // Real grey stays at one channel. Indices count as colour even in a grey layout, because their
    // palette may hold colours: a 4-bit indexed image becomes three 8-bit channels.
    const bool grey = LayoutFamily(own.layout) == 1 && !Indexed(image);
    SetPixelFormat(&target, 0, 8, grey ? 1 : 3, 1, false, grey ? TIB_LAYOUT_GREY : TIB_LAYOUT_RGB, false, nullptr);
    if (converted.Alloc(ImageByteSize(&target, width, height))) return TIB_ERROR_IMAGE_BUFFER;
    // Must come before the conversion, which reads the samples of rows.data.
    AdaptByteOrder(rows.data, width, height, &own);
    if (TibError e = ConvertPixels(&image->callbacks, rows.data, &own, &image->palette, converted.data, &target, nullptr,
                                   width, height, false))
      return e == TIB_ERROR_NO_CONVERSION ? TibError(TIB_ERROR_UNSUPPORTED) : e;
    // The fetched rows are no longer needed, as encode is moved to the converted block next.
    rows.Free();
    encode = converted.bytes();
    line = BytesPerLine(&target, width);
    layout = target.layout;
    channels = target.channels;
    // The target format was set up as top-down, so the image's own row order no longer applies.
    bottomUp = false;
  }

  // Declared before the encoder, which writes through it and so must be destroyed first.
  io_stream sink(s);
  jpge::JpegEncoder encoder;
  jpge::Params params;  // quality 85, chroma halved both ways, one pass
  if (!encoder.Init(&sink, int(width), int(height), int(channels), params, layout)) {
    // An error from the stream tells more than the encoder's refusal and goes first.
    return sink.error() ? sink.error() : TibError(TIB_ERROR_UNSUPPORTED);
  }
  // Each pass needs every row again, which is why all rows are held in memory.
  for (uint32_t pass = 0; pass < encoder.TotalPasses(); pass++) {
    for (uint32_t y = 0; y < height; y++) {
      // The encoder wants the top row first. With bottom-up rows and a height of 10, row 0 is
      // taken from position 9.
      const uint8_t* row = encode + line * (bottomUp ? height - 1 - y : y);
      if (!encoder.ProcessRow(row)) return TIB_ERROR_DATA;
    }
    // A null row tells the encoder that the pass is complete; without it the last pass would not
    // be finished.
    if (!encoder.ProcessRow(nullptr)) return TIB_ERROR_DATA;
  }
  return TIB_OK;
}

}  // namespace tib
