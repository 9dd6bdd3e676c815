// JPEG through libjpeg: LoadJpegFile, the reader behind LoadPictureFile
// and behind Motion-JPEG frames, from a file or a block of memory; and
// EncodeJpeg, which compresses 32-bit pixels into a JPEG image in memory
// for the picture savers, with a kept encoder for the AVI writer's frames.
// One silent error manager serves both: libjpeg never prints, and its
// error exits stay inside small functions that hold no C++ objects. No
// shared state (thread-safe; an encoder is used by one thread at a time).
#pragma once

#include <cstdint>

#include "base/error_codes.h"

// The compressed image of EncodeJpeg (freed with FreeJpegBuffer).
struct vlJpegBuffer {
    uint8_t *data;
    int32_t size;
};

// Request and result of EncodeJpeg (on the caller's stack).
struct vlJpegJob {
    const uint32_t *pixels;  // first pixel of the top row
    int32_t bytesPerRow;     // distance between rows
    int32_t width;
    int32_t height;
    int32_t quality;         // libjpeg quality 0..100 (0 acts as 1)
    int32_t argbBigEndian;   // 0: words 0xAARRGGBB; else red, green, blue in
                             // bits 8-15, 16-23, 24-31 (bytes A, R, G, B)
    int32_t redBlueSwapped;  // 1: red and blue trade places (words 0xAABBGGRR,
                             // or with argbBigEndian 0xRRGGBBAA)
    vlJpegBuffer *buffer;    // result: the image's holder
    uint8_t *data;           // result: the compressed image (buffer->data)
    int32_t size;            // result: its length in bytes
    int32_t error;           // result: 0 or ERR_MEM (every failure)
};

// Compresses the job's pixels as a baseline JPEG (2x2 chroma subsampling)
// and fills the job's results; on failure nothing stays allocated.
void EncodeJpeg(vlJpegJob *job);
void FreeJpegBuffer(vlJpegBuffer *buffer);

// A compressor kept for a run of pictures (the AVI writer holds one): the
// libjpeg compressor is created once, and every image goes into one block
// that is reused from picture to picture, `headroom` bytes (at most 1 MB)
// after its start, so that the caller can put its own bytes in front of
// the image and write both at once. NULL: out of memory or a headroom
// outside 0..1 MB.
struct vlJpegEncoder;
vlJpegEncoder *NewJpegEncoder(int32_t headroom);
// Compresses like EncodeJpeg, but job->buffer stays NULL: job->data points
// into the encoder's block, with the headroom bytes before it the caller's
// to fill, and stays valid until the next picture or FreeJpegEncoder. A
// failed picture leaves the encoder usable.
void EncodeJpegWith(vlJpegEncoder *encoder, vlJpegJob *job);
// NULL does nothing.
void FreeJpegEncoder(vlJpegEncoder *encoder);

// Reads a JPEG into picture data (alpha bytes 0; greyscale comes out grey,
// CMYK and YCCK are converted, Adobe CMYK inverted). `size` 0: `source` is
// a path for OpenFileHandle; otherwise `source` points to `size` bytes of
// JPEG data. A NULL pixels output asks for the size only. A cut stream is
// completed as if it ended there. Errors: ERR_READFILE, ERR_MEM (also for
// pictures of more than 2^31 - 1 bytes), ERR_LOADPICTURE2 (any libjpeg
// error, an empty input).
vlErrorCode LoadJpegFile(const void *source, int64_t size, int32_t *width, int32_t *height,
                         uint32_t **pixels);
