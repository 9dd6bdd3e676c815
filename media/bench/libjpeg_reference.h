// The benchmarks' reference JPEG encoder: plain libjpeg, rows through
// jpeg_write_scanlines into memory (the result freed with free()).
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include <jpeglib.h>

// Rows of `components` bytes per pixel in `space`, `bytesPerRow` apart.
inline unsigned char *LibjpegEncodeRows(const uint8_t *rows, int32_t width, int32_t height,
                                        int32_t bytesPerRow, int32_t components,
                                        J_COLOR_SPACE space, int32_t quality,
                                        unsigned long *size) {
    jpeg_compress_struct cinfo;
    jpeg_error_mgr err;
    // The standard handlers print a fatal libjpeg error and exit the process, so a caller gets no
    // error code back.
    cinfo.err = jpeg_std_error(&err);
    jpeg_CreateCompress(&cinfo, JPEG_LIB_VERSION, sizeof cinfo);
    unsigned char *out = nullptr;
    *size = 0;
    // With `out` null, libjpeg allocates and enlarges the buffer itself. The final pointer and
    // length are stored through these two addresses by jpeg_finish_compress, so both must stay
    // valid until then.
    jpeg_mem_dest(&cinfo, &out, size);
    cinfo.image_width = JDIMENSION(width);
    cinfo.image_height = JDIMENSION(height);
    cinfo.input_components = components;
    cinfo.in_color_space = space;
    // Derives the JPEG colour space from in_color_space, so that is set above; it also resets the
    // quality, so jpeg_set_quality follows.
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, quality, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    // jpeg_write_scanlines advances next_scanline, which ends the loop.
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(&rows[size_t(cinfo.next_scanline) * bytesPerRow]);
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    // Releases libjpeg's working memory but not `out`, which passes to the caller.
    jpeg_destroy_compress(&cinfo);
    return out;
}

// Packed RGB rows.
inline unsigned char *LibjpegEncodeRgb(const uint8_t *rgb, int32_t width, int32_t height,
                                       int32_t quality, unsigned long *size) {
    return LibjpegEncodeRows(rgb, width, height, width * 3, 3, JCS_RGB, quality, size);
}
