// libjpeg reports fatal errors through our error exit, which longjmps back
// to the setjmp of the guarded function that made the libjpeg call. Those
// functions hold no C++ objects; everything to clean up after a jump lives
// in a plain state record that the caller frees.
#include "media/formats/jpeg_glue.h"

#include <emmintrin.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>

#include <jpeglib.h>
#include <jerror.h>

#include "imaging/bitmap.h"
#include "platform/linux/file_handle.h"
#include "platform/linux/memory.h"

namespace {

constexpr uint32_t kInputBufferSize = 4096;

// ---- The silent error manager --------------------------------------------

struct vlJpegErrorManager {
    jpeg_error_mgr pub;
    jmp_buf jump;
};

[[noreturn]] void JpegErrorExit(j_common_ptr cinfo) {
    vlJpegErrorManager *err = reinterpret_cast<vlJpegErrorManager *>(cinfo->err);
    longjmp(err->jump, 1);
}
void JpegEmitMessage(j_common_ptr, int) {}
void JpegOutputMessage(j_common_ptr) {}
void JpegFormatMessage(j_common_ptr, char *buffer) { buffer[0] = '\0'; }
void JpegResetErrors(j_common_ptr cinfo) {
    cinfo->err->num_warnings = 0;
    cinfo->err->msg_code = 0;
}

void InitErrorManager(vlJpegErrorManager *err) {
    jpeg_std_error(&err->pub);
    err->pub.error_exit = JpegErrorExit;
    err->pub.emit_message = JpegEmitMessage;
    err->pub.output_message = JpegOutputMessage;
    err->pub.format_message = JpegFormatMessage;
    err->pub.reset_error_mgr = JpegResetErrors;
    err->pub.trace_level = 0;
    err->pub.num_warnings = 0;
    err->pub.msg_code = 0;
}

// ---- Decoding -----------------------------------------------------------

struct vlJpegSource {
    jpeg_source_mgr pub;
    vlFileHandle *file;      // file mode, else NULL
    const uint8_t *memory;   // memory mode
    uint64_t memorySize;
    uint64_t memoryPosition;
    int32_t startOfFile;
    JOCTET *buffer;          // file mode: kInputBufferSize bytes
};

const JOCTET kEndOfImage[2] = {0xFF, JPEG_EOI};

void SourceInit(j_decompress_ptr cinfo) {
    reinterpret_cast<vlJpegSource *>(cinfo->src)->startOfFile = 1;
}

boolean SourceFill(j_decompress_ptr cinfo) {
    vlJpegSource *src = reinterpret_cast<vlJpegSource *>(cinfo->src);
    size_t got = 0;
    if (src->file != nullptr) {
        got = ReadFileData(src->file, src->buffer, kInputBufferSize);
        src->pub.next_input_byte = src->buffer;
    } else if (src->memoryPosition < src->memorySize) {
        // The whole block at once: libjpeg reads it in place.
        got = static_cast<size_t>(src->memorySize - src->memoryPosition);
        src->pub.next_input_byte = src->memory + src->memoryPosition;
        src->memoryPosition = src->memorySize;
    }
    if (got == 0) {
        if (src->startOfFile) ERREXIT(cinfo, JERR_INPUT_EMPTY);
        WARNMS(cinfo, JWRN_JPEG_EOF);
        src->pub.next_input_byte = kEndOfImage;
        got = 2;
    }
    src->pub.bytes_in_buffer = got;
    src->startOfFile = 0;
    return TRUE;
}

void SourceSkip(j_decompress_ptr cinfo, long count) {
    if (count <= 0) return;
    jpeg_source_mgr *src = cinfo->src;
    while (count > static_cast<long>(src->bytes_in_buffer)) {
        count -= static_cast<long>(src->bytes_in_buffer);
        src->fill_input_buffer(cinfo);
    }
    src->next_input_byte += count;
    src->bytes_in_buffer -= static_cast<size_t>(count);
}

void SourceTerminate(j_decompress_ptr) {}

struct vlJpegDecodeState {
    jpeg_decompress_struct cinfo;
    vlJpegErrorManager err;
    vlJpegSource *source;
    vlFileHandle *file;
    const uint8_t *memory;
    uint64_t memorySize;
    int32_t sizeOnly;
    int32_t created;
    uint32_t *pixels;
    int32_t width;
    int32_t height;
    vlErrorCode error;  // set before a jump that is not a libjpeg error
};

// An Adobe APP14 marker among the saved ones marks inverted CMYK.
bool HasAdobeMarker(j_decompress_ptr cinfo) {
    for (jpeg_saved_marker_ptr m = cinfo->marker_list; m != nullptr; m = m->next)
        if (m->marker == JPEG_APP0 + 14 && m->data_length > 11 &&
            std::memcmp(m->data, "Adobe", 5) == 0)
            return true;
    return false;
}

void CmykRowToRgb(uint32_t *row, int32_t width, bool inverted) {
    uint8_t *p = reinterpret_cast<uint8_t *>(row);
    for (int32_t x = 0; x < width; x++, p += 4) {
        uint32_t c = p[0], m = p[1], y = p[2], k = p[3];
        if (!inverted) {
            c = 255 - c;
            m = 255 - m;
            y = 255 - y;
            k = 255 - k;
        }
        row[x] = (c * k / 255) << 16 | (m * k / 255) << 8 | (y * k / 255);
    }
}

// The rows are adjacent: one pass clears the spare byte of every word.
void ClearSpareBytes(uint32_t *words, int64_t count) {
    const __m128i keep = _mm_set1_epi32(0x00FFFFFF);
    int64_t i = 0;
    for (; i + 4 <= count; i += 4) {
        __m128i *p = reinterpret_cast<__m128i *>(words + i);
        _mm_storeu_si128(p, _mm_and_si128(_mm_loadu_si128(p), keep));
    }
    for (; i < count; i++) words[i] &= 0x00FFFFFFu;
}

// The libjpeg part of a decode; 0 when it completed, 1 after an error.
int32_t DecodeJpegGuarded(vlJpegDecodeState *st) {
    j_decompress_ptr cinfo = &st->cinfo;
    if (setjmp(st->err.jump)) return 1;
    jpeg_CreateDecompress(cinfo, JPEG_LIB_VERSION, sizeof *cinfo);
    st->created = 1;
    st->source = static_cast<vlJpegSource *>((*cinfo->mem->alloc_small)(
        reinterpret_cast<j_common_ptr>(cinfo), JPOOL_PERMANENT, sizeof(vlJpegSource)));
    std::memset(st->source, 0, sizeof *st->source);
    vlJpegSource *src = st->source;
    src->file = st->file;
    src->memory = st->memory;
    src->memorySize = st->memorySize;
    if (st->file != nullptr)
        src->buffer = static_cast<JOCTET *>((*cinfo->mem->alloc_small)(
            reinterpret_cast<j_common_ptr>(cinfo), JPOOL_PERMANENT, kInputBufferSize));
    src->pub.init_source = SourceInit;
    src->pub.fill_input_buffer = SourceFill;
    src->pub.skip_input_data = SourceSkip;
    src->pub.resync_to_restart = jpeg_resync_to_restart;
    src->pub.term_source = SourceTerminate;
    cinfo->src = &src->pub;

    jpeg_save_markers(cinfo, JPEG_APP0 + 14, 256);
    jpeg_read_header(cinfo, TRUE);
    if (st->sizeOnly) {
        st->width = static_cast<int32_t>(cinfo->image_width);
        st->height = static_cast<int32_t>(cinfo->image_height);
        return 0;
    }
    const bool cmyk = cinfo->jpeg_color_space == JCS_CMYK || cinfo->jpeg_color_space == JCS_YCCK;
    // RGB pictures come out as the picture's words: blue, green, red and a
    // spare byte in memory, 0x..RRGGBB on this little-endian machine.
    cinfo->out_color_space = cmyk ? JCS_CMYK : JCS_EXT_BGRX;
    jpeg_start_decompress(cinfo);
    if (cinfo->out_color_space != (cmyk ? JCS_CMYK : JCS_EXT_BGRX) ||
        cinfo->output_components != 4) {
        st->error = ERR_LOADPICTURE2;
        return 1;
    }
    const bool inverted = cmyk && HasAdobeMarker(cinfo);
    const int32_t width = static_cast<int32_t>(cinfo->output_width);
    const int32_t height = static_cast<int32_t>(cinfo->output_height);
    st->pixels = AllocPictureBuffer(width, height, 0);
    if (st->pixels == nullptr) {
        st->error = ERR_MEM;
        return 1;
    }
    JSAMPROW rows[16];
    while (cinfo->output_scanline < cinfo->output_height) {
        const JDIMENSION first = cinfo->output_scanline;
        const JDIMENSION wanted =
            cinfo->output_height - first < 16 ? cinfo->output_height - first : 16;
        for (JDIMENSION i = 0; i < wanted; i++)
            rows[i] = reinterpret_cast<JSAMPROW>(st->pixels + int64_t(first + i) * width);
        const JDIMENSION got = jpeg_read_scanlines(cinfo, rows, wanted);
        uint32_t *row = st->pixels + int64_t(first) * width;
        if (cmyk) {
            for (JDIMENSION i = 0; i < got; i++) CmykRowToRgb(row + int64_t(i) * width, width, inverted);
        } else {
            ClearSpareBytes(row, int64_t(got) * width);
        }
    }
    jpeg_finish_decompress(cinfo);
    st->width = width;
    st->height = height;
    return 0;
}

// ---- Encoding -----------------------------------------------------------

// The destination writes straight into a block that grows as needed; the
// image starts `headroom` bytes into the block. The block stays with the
// encoder from picture to picture.
struct vlJpegDestination {
    jpeg_destination_mgr pub;
    uint8_t *block;
    uint64_t capacity;
    uint64_t headroom;
    uint64_t used;  // bytes of the block in use, headroom included
};

constexpr uint64_t kMaxBlock = 0x7FFFFFFF;

void DestinationInit(j_compress_ptr cinfo) {
    vlJpegDestination *dst = reinterpret_cast<vlJpegDestination *>(cinfo->dest);
    dst->pub.next_output_byte = dst->block + dst->headroom;
    dst->pub.free_in_buffer = static_cast<size_t>(dst->capacity - dst->headroom);
}

boolean DestinationEmpty(j_compress_ptr cinfo) {
    // libjpeg filled the whole block: double it, keeping what it holds.
    vlJpegDestination *dst = reinterpret_cast<vlJpegDestination *>(cinfo->dest);
    const uint64_t used = dst->capacity;
    uint64_t capacity = used * 2 > kMaxBlock ? kMaxBlock : used * 2;
    uint8_t *grown =
        capacity > used ? static_cast<uint8_t *>(AllocMemory(static_cast<int32_t>(capacity), 0))
                        : nullptr;
    if (grown == nullptr) ERREXIT(cinfo, JERR_OUT_OF_MEMORY);
    std::memcpy(grown, dst->block, static_cast<size_t>(used));
    FreeMemory(dst->block);
    dst->block = grown;
    dst->capacity = capacity;
    dst->pub.next_output_byte = grown + used;
    dst->pub.free_in_buffer = static_cast<size_t>(capacity - used);
    return TRUE;
}

void DestinationTerminate(j_compress_ptr cinfo) {
    vlJpegDestination *dst = reinterpret_cast<vlJpegDestination *>(cinfo->dest);
    dst->used = dst->capacity - dst->pub.free_in_buffer;
}

}  // namespace

struct vlJpegEncoder {
    jpeg_compress_struct cinfo;
    vlJpegErrorManager err;
    vlJpegDestination dest;
    int32_t created;  // the compressor exists
    // The settings of the last completed picture: a picture like it keeps
    // libjpeg's parameters and quantisation tables as they are.
    int32_t settled;  // 1 while the fields below hold
    int32_t setWidth, setHeight, setQuality;
    J_COLOR_SPACE setSpace;
};

namespace {

// The libjpeg part of an encode; 0 when it completed, 1 after an error.
// The compressor is created on the first call and kept.
int32_t EncodeJpegGuarded(vlJpegEncoder *e, const vlJpegJob *job) {
    j_compress_ptr cinfo = &e->cinfo;
    if (setjmp(e->err.jump)) return 1;
    if (!e->created) {
        jpeg_CreateCompress(cinfo, JPEG_LIB_VERSION, sizeof *cinfo);
        e->created = 1;
        e->dest.pub.init_destination = DestinationInit;
        e->dest.pub.empty_output_buffer = DestinationEmpty;
        e->dest.pub.term_destination = DestinationTerminate;
        cinfo->dest = &e->dest.pub;
    }
    // The words go in as they lie in memory: for 0xAARRGGBB the bytes are
    // blue, green, red, spare byte; the other orders follow from it.
    const J_COLOR_SPACE space =
        job->argbBigEndian ? (job->redBlueSwapped ? JCS_EXT_XBGR : JCS_EXT_XRGB)
                           : (job->redBlueSwapped ? JCS_EXT_RGBX : JCS_EXT_BGRX);
    if (!e->settled || job->width != e->setWidth || job->height != e->setHeight ||
        job->quality != e->setQuality || space != e->setSpace) {
        e->settled = 0;  // until the picture completes
        cinfo->image_width = static_cast<JDIMENSION>(job->width);
        cinfo->image_height = static_cast<JDIMENSION>(job->height);
        cinfo->input_components = 4;
        cinfo->in_color_space = space;
        jpeg_set_defaults(cinfo);
        jpeg_set_quality(cinfo, job->quality, TRUE);
    }
    // Every table goes into every image, as Motion-JPEG frames need.
    jpeg_start_compress(cinfo, TRUE);
    // Rows go in place, 16 row pointers (one 2x2-subsampled row group) a call.
    const uint8_t *top = reinterpret_cast<const uint8_t *>(job->pixels);
    JSAMPROW rows[16];
    while (cinfo->next_scanline < cinfo->image_height) {
        const JDIMENSION first = cinfo->next_scanline;
        const JDIMENSION count =
            cinfo->image_height - first < 16 ? cinfo->image_height - first : 16;
        for (JDIMENSION i = 0; i < count; i++)
            rows[i] = const_cast<JSAMPROW>(top + int64_t(first + i) * job->bytesPerRow);
        jpeg_write_scanlines(cinfo, rows, count);
    }
    jpeg_finish_compress(cinfo);
    e->setWidth = job->width;
    e->setHeight = job->height;
    e->setQuality = job->quality;
    e->setSpace = space;
    e->settled = 1;
    return 0;
}

}  // namespace

vlErrorCode LoadJpegFile(const void *source, int64_t size, int32_t *width, int32_t *height,
                         uint32_t **pixels) {
    vlJpegDecodeState *st =
        static_cast<vlJpegDecodeState *>(AllocMemory(sizeof(vlJpegDecodeState), 1));
    if (st == nullptr) return ERR_MEM;
    InitErrorManager(&st->err);
    st->cinfo.err = &st->err.pub;
    st->sizeOnly = pixels == nullptr;
    if (size == 0) {
        st->file = OpenFileHandle(static_cast<const char *>(source), FILEMODE_READ);
        if (st->file == nullptr) {
            FreeMemory(st);
            return ERR_READFILE;
        }
    } else {
        st->memory = static_cast<const uint8_t *>(source);
        st->memorySize = size > 0 ? uint64_t(size) : 0;
    }
    vlErrorCode error = 0;
    if (DecodeJpegGuarded(st) != 0) error = st->error != 0 ? st->error : ERR_LOADPICTURE2;
    if (st->created) jpeg_destroy_decompress(&st->cinfo);
    CloseFileHandle(st->file);
    if (error == 0) {
        if (width != nullptr) *width = st->width;
        if (height != nullptr) *height = st->height;
        if (pixels != nullptr) *pixels = st->pixels;
    } else {
        FreeMemory(st->pixels);
    }
    FreeMemory(st);
    return error;
}

vlJpegEncoder *NewJpegEncoder(int32_t headroom) {
    if (headroom < 0 || headroom > (1 << 20)) return nullptr;
    vlJpegEncoder *e = static_cast<vlJpegEncoder *>(AllocMemory(sizeof(vlJpegEncoder), 1));
    if (e == nullptr) return nullptr;
    InitErrorManager(&e->err);
    e->cinfo.err = &e->err.pub;
    e->dest.headroom = static_cast<uint64_t>(headroom);
    return e;
}

void EncodeJpegWith(vlJpegEncoder *e, vlJpegJob *job) {
    job->buffer = nullptr;
    job->data = nullptr;
    job->size = 0;
    job->error = ERR_MEM;
    // The block starts at width x height x 3 bytes (at most 16 MB) and
    // grows when the stream needs more: small pictures need more than that
    // for their tables alone. A later picture reuses it.
    int64_t start = int64_t(job->width) * job->height * 3;
    if (start < 1) start = 1;
    if (start > (16 << 20)) start = 16 << 20;
    start += int64_t(e->dest.headroom);
    if (e->dest.capacity < uint64_t(start)) {
        FreeMemory(e->dest.block);
        e->dest.capacity = static_cast<uint64_t>(start);
        e->dest.block = static_cast<uint8_t *>(AllocMemory(static_cast<int32_t>(start), 0));
        if (e->dest.block == nullptr) {
            e->dest.capacity = 0;
            return;
        }
    }
    if (EncodeJpegGuarded(e, job) != 0) {
        // The compressor stays usable for the next picture.
        if (e->created) jpeg_abort_compress(&e->cinfo);
        return;
    }
    job->data = e->dest.block + e->dest.headroom;
    job->size = static_cast<int32_t>(e->dest.used - e->dest.headroom);
    job->error = 0;
}

void FreeJpegEncoder(vlJpegEncoder *e) {
    if (e == nullptr) return;
    if (e->created) jpeg_destroy_compress(&e->cinfo);
    FreeMemory(e->dest.block);
    FreeMemory(e);
}

void EncodeJpeg(vlJpegJob *job) {
    job->buffer = nullptr;
    job->data = nullptr;
    job->size = 0;
    job->error = ERR_MEM;
    vlJpegBuffer *holder = static_cast<vlJpegBuffer *>(AllocMemory(sizeof(vlJpegBuffer), 1));
    vlJpegEncoder *e = holder != nullptr ? NewJpegEncoder(0) : nullptr;
    if (e != nullptr) EncodeJpegWith(e, job);
    if (job->error != 0) {
        FreeJpegEncoder(e);
        FreeMemory(holder);
        return;
    }
    // The holder takes the block over from the encoder.
    holder->data = e->dest.block;
    holder->size = job->size;
    e->dest.block = nullptr;
    FreeJpegEncoder(e);
    job->buffer = holder;
}

void FreeJpegBuffer(vlJpegBuffer *buffer) {
    if (buffer == nullptr) return;
    FreeMemory(buffer->data);
    FreeMemory(buffer);
}
