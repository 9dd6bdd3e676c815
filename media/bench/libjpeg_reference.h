// The benchmarks' reference JPEG encoder: plain libjpeg, RGB rows through
// jpeg_write_scanlines into memory (the result freed with free()).
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include <jpeglib.h>

inline unsigned char *LibjpegEncodeRgb(const uint8_t *rgb, int32_t width, int32_t height,
                                       int32_t quality, unsigned long *size) {
    jpeg_compress_struct cinfo;
    jpeg_error_mgr err;
    cinfo.err = jpeg_std_error(&err);
    jpeg_CreateCompress(&cinfo, JPEG_LIB_VERSION, sizeof cinfo);
    unsigned char *out = nullptr;
    *size = 0;
    jpeg_mem_dest(&cinfo, &out, size);
    cinfo.image_width = JDIMENSION(width);
    cinfo.image_height = JDIMENSION(height);
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, quality, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(&rgb[size_t(cinfo.next_scanline) * width * 3]);
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    return out;
}
