/*
 * Turns rows of pixels into a JPEG stream by driving libjpeg one step at a time. Init checks the
 * request, allocates one EncoderState and runs the set-up step; ProcessRow then runs one step per
 * row and a last one on the null row. These steps go through Guarded, so a libjpeg error or a
 * refused write comes back as false instead of ending the process. Compressed bytes gather in the
 * state's buffer and go to the caller's output_stream when it fills and at the finish.
 */
#include "tib/codecs/jpeg_encoder.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>

#include <jpeglib.h>

#include "tib/tib.h"

namespace jpge {

// Everything libjpeg touches lives in one plain record; its error exit
// jumps back into Guarded, over no object with a destructor.
struct EncoderState {
  jpeg_compress_struct cinfo;
  jpeg_error_mgr errors;
  jpeg_destination_mgr destination;
  jmp_buf jump;
  output_stream* stream;
  int width, height, rows;
  bool finished;
  JOCTET buffer[65536];
};

namespace {

EncoderState* StateOf(j_common_ptr cinfo) { return static_cast<EncoderState*>(cinfo->client_data); }

// libjpeg does not expect error_exit to return. The jump lands in the Guarded call in progress, so
// its target holds only while that call is on the stack.
void ErrorExit(j_common_ptr cinfo) { longjmp(StateOf(cinfo)->jump, 1); }
void EmitMessage(j_common_ptr, int) {}
void OutputMessage(j_common_ptr) {}

void InitDestination(j_compress_ptr cinfo) {
  EncoderState* s = StateOf(reinterpret_cast<j_common_ptr>(cinfo));
  s->destination.next_output_byte = s->buffer;
  s->destination.free_in_buffer = sizeof s->buffer;
}

boolean EmptyBuffer(j_compress_ptr cinfo) {
  EncoderState* s = StateOf(reinterpret_cast<j_common_ptr>(cinfo));
  // The whole buffer is due here, whatever free_in_buffer says; TRUE then tells libjpeg to carry
  // on with the emptied buffer.
  if (!s->stream->WriteBytes(s->buffer, int(sizeof s->buffer))) longjmp(s->jump, 1);
  s->destination.next_output_byte = s->buffer;
  s->destination.free_in_buffer = sizeof s->buffer;
  return TRUE;
}

void TermDestination(j_compress_ptr cinfo) {
  EncoderState* s = StateOf(reinterpret_cast<j_common_ptr>(cinfo));
  // The last buffer is usually only partly filled: with 65000 bytes free, 536 are held and
  // written.
  size_t held = sizeof s->buffer - s->destination.free_in_buffer;
  if (held && !s->stream->WriteBytes(s->buffer, int(held))) longjmp(s->jump, 1);
}

enum Step { kSetUp, kRow, kFinish };

struct SetUp {
  J_COLOR_SPACE space;
  int components;
  Subsampling subsampling;
  int quality;
};

// Runs one libjpeg step; false when libjpeg reported an error.
bool Guarded(EncoderState* s, Step step, const SetUp* setUp, const void* row) {
  j_compress_ptr cinfo = &s->cinfo;
  if (setjmp(s->jump)) return false;
  switch (step) {
    case kSetUp:
      // This clears the struct except for err and client_data, so Init sets those two beforehand
      // and the other fields follow here.
      jpeg_CreateCompress(cinfo, JPEG_LIB_VERSION, sizeof(jpeg_compress_struct));
      s->destination.init_destination = InitDestination;
      s->destination.empty_output_buffer = EmptyBuffer;
      s->destination.term_destination = TermDestination;
      cinfo->image_width = JDIMENSION(s->width);
      cinfo->image_height = JDIMENSION(s->height);
      cinfo->input_components = setUp->components;
      cinfo->in_color_space = setUp->space;
      // The defaults depend on the input colour space and also reset quality and sampling, so they
      // come after the former and before the latter.
      jpeg_set_defaults(cinfo);
      jpeg_set_quality(cinfo, setUp->quality, TRUE);
      if (setUp->space == JCS_GRAYSCALE || setUp->subsampling == Y_ONLY) {
        jpeg_set_colorspace(cinfo, JCS_GRAYSCALE);
      } else {
        // Luma factors count against chroma factors of 1: H2V1 gives h = 2, v = 1, so one chroma
        // sample covers two pixels side by side.
        int h = setUp->subsampling == H1V1 ? 1 : 2, v = setUp->subsampling == H2V2 ? 2 : 1;
        cinfo->comp_info[0].h_samp_factor = h;
        cinfo->comp_info[0].v_samp_factor = v;
        for (int i = 1; i < cinfo->num_components; i++)
          cinfo->comp_info[i].h_samp_factor = cinfo->comp_info[i].v_samp_factor = 1;
      }
      cinfo->dest = &s->destination;
      jpeg_start_compress(cinfo, TRUE);
      break;
    case kRow: {
      JSAMPROW rows[1] = {static_cast<JSAMPROW>(const_cast<void*>(row))};
      jpeg_write_scanlines(cinfo, rows, 1);
      break;
    }
    case kFinish:
      jpeg_finish_compress(cinfo);
      break;
  }
  return true;
}

// The libjpeg colour space of rows in a layout.
bool SpaceOf(uint32_t layout, int channels, J_COLOR_SPACE* space) {
  switch (layout) {
    case TIB_LAYOUT_GREY: *space = JCS_GRAYSCALE; return channels == 1;
    case TIB_LAYOUT_RGB: *space = JCS_RGB; return channels == 3;
    case TIB_LAYOUT_BGR: *space = JCS_EXT_BGR; return channels == 3;
    case TIB_LAYOUT_ARGB: *space = JCS_EXT_ARGB; return channels == 4;
    case TIB_LAYOUT_ABGR: *space = JCS_EXT_ABGR; return channels == 4;
    case TIB_LAYOUT_RGBA: *space = JCS_EXT_RGBA; return channels == 4;
    case TIB_LAYOUT_BGRA: *space = JCS_EXT_BGRA; return channels == 4;
    default:
      // Channels without a stated order: grey, red-green-blue, and a fourth
      // channel that is not coded.
      *space = channels == 1 ? JCS_GRAYSCALE : channels == 3 ? JCS_RGB : JCS_EXT_RGBX;
      return channels == 1 || channels == 3 || channels == 4;
  }
}

}  // namespace

output_stream::~output_stream() = default;

JpegEncoder::~JpegEncoder() {
  if (!state_) return;
  jpeg_destroy_compress(&state_->cinfo);
  std::free(state_);
}

bool JpegEncoder::Init(output_stream* stream, int width, int height, int channels, const Params& params,
                       uint32_t layout) {
  // A second Init is refused, even after a failed one, because state_ stays set until the
  // destructor.
  if (state_ || width <= 0 || height <= 0 || width > 65500 || height > 65500 || params.twoPass) return false;
  SetUp setUp;
  if (!SpaceOf(layout, channels, &setUp.space)) return false;
  setUp.components = channels;
  setUp.subsampling = params.subsampling;
  setUp.quality = params.quality < 1 ? 1 : params.quality > 100 ? 100 : params.quality;
  // Zeroed memory is what starts rows at 0 and finished at false.
  state_ = static_cast<EncoderState*>(std::calloc(1, sizeof(EncoderState)));
  if (!state_) return false;
  EncoderState* s = state_;
  s->stream = stream;
  s->width = width;
  s->height = height;
  s->cinfo.err = jpeg_std_error(&s->errors);
  s->errors.error_exit = ErrorExit;
  s->errors.emit_message = EmitMessage;
  s->errors.output_message = OutputMessage;
  s->cinfo.client_data = s;
  return Guarded(s, kSetUp, &setUp, nullptr);
}

bool JpegEncoder::ProcessRow(const void* row) {
  EncoderState* s = state_;
  if (!s || s->finished) return false;
  if (!row) {
    // Set before the finish, so the pass ends even when it fails: a null after 2 of 3 rows returns
    // false, and so do later calls.
    s->finished = true;
    return s->rows == s->height && Guarded(s, kFinish, nullptr, nullptr);
  }
  if (s->rows >= s->height) return false;
  s->rows++;
  return Guarded(s, kRow, nullptr, row);
}

}  // namespace jpge
