// Pictures exchanged with the independent tools of the display tests
// (ImageMagick, xwd): bitmaps written as binary PPM files and PPM files read
// back as 0xRRGGBB words.
#pragma once

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "imaging/bitmap.h"

namespace displaytest {

inline void WritePpm(const std::string &path, const vlBitMap *b) {
    std::ofstream out(path, std::ios::binary);
    out << "P6\n" << b->width << " " << b->height << "\n255\n";
    for (int32_t y = 0; y < b->height; y++)
        for (int32_t x = 0; x < b->width; x++) {
            uint32_t c = ReadBitMapPixel(b, x, y, 0);
            char rgb[3] = {char(c >> 16), char(c >> 8), char(c)};
            out.write(rgb, 3);
        }
}

// The pixels of an 8-bit binary PPM as 0xRRGGBB words; empty when the file
// is no such picture.
inline std::vector<uint32_t> ReadPpm(const std::string &path, int32_t *width, int32_t *height) {
    std::ifstream in(path, std::ios::binary);
    std::string magic;
    int32_t maxval = 0;
    *width = *height = 0;
    // The header's numbers, past comment lines ("#" to the line's end).
    auto number = [&in](int32_t *out) {
        in >> std::ws;
        while (in.peek() == '#') {
            std::string comment;
            std::getline(in, comment);
            in >> std::ws;
        }
        in >> *out;
    };
    in >> magic;
    number(width);
    number(height);
    number(&maxval);
    in.get();
    std::vector<uint32_t> pixels;
    if (magic != "P6" || maxval != 255) return pixels;
    for (int64_t i = 0; i < int64_t(*width) * *height; i++) {
        unsigned char rgb[3];
        if (!in.read(reinterpret_cast<char *>(rgb), 3)) return {};
        pixels.push_back(uint32_t(rgb[0]) << 16 | uint32_t(rgb[1]) << 8 | rgb[2]);
    }
    return pixels;
}

}  // namespace displaytest
