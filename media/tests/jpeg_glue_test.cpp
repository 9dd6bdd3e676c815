// The JPEG glue against libjpeg-turbo's own tools: files that cjpeg and
// ImageMagick write decode as djpeg decodes them, and EncodeJpeg writes
// what cjpeg writes at the same quality.
#include <gtest/gtest.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <jpeglib.h>

#include "media/formats/jpeg_glue.h"
#include "media/tests/support/picture_tools.h"

namespace {

using namespace picture_test;

// A test that needs either tool skips when one is absent, since cjpeg makes the inputs or
// reference files and djpeg the reference pixels.
bool HaveJpegTools() { return HaveTool("cjpeg") && HaveTool("djpeg"); }

// A PPM with smooth areas, edges and noise, so every coder path is used.
void WriteTestPpm(const std::string &path, int32_t width, int32_t height) {
    const std::string header =
        "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
    std::vector<uint8_t> out(header.begin(), header.end());
    uint32_t seed = 7;
    for (int32_t y = 0; y < height; y++)
        for (int32_t x = 0; x < width; x++) {
            // The fixed start value and the wraparound of unsigned arithmetic give the same noise
            // on every run, so a mismatch can be repeated.
            seed = seed * 1103515245 + 12345;
            // Red climbs from 0 at the left edge to 255 at the right: for width 67, x = 66 gives
            // 66 * 255 / 66 = 255. A width of 1 divides by 1 instead of 0 and gives 0.
            out.push_back(uint8_t(x * 255 / (width > 1 ? width - 1 : 1)));
            // Squares of 8 x 8 pixels put hard edges on the borders of JPEG's 8 x 8 blocks.
            out.push_back(uint8_t((x / 8 + y / 8) % 2 ? 200 : 30));
            // The top four bits of the seed add 0 to 15. The cast keeps the low byte, so tall
            // pictures wrap: y = 86 gives 258, stored as 2 before noise.
            out.push_back(uint8_t(y * 3 + (seed >> 28)));
        }
    WriteFile(path, out);
}

// Length 0 tells LoadJpegFile that its first argument is a path; with a length it is the JPEG data
// itself. When no pixels come back, the picture stays empty and carries just the error code and
// size.
Picture LoadJpeg(const std::string &path) {
    Picture p;
    uint32_t *pixels = nullptr;
    p.error = LoadJpegFile(path.c_str(), 0, &p.width, &p.height, &pixels);
    if (pixels != nullptr) {
        p.pixels.assign(pixels, pixels + size_t(p.width) * p.height);
        // The pixel buffer belongs to the caller, so it is released once the vector has its own
        // copy.
        FreeMemory(pixels);
    }
    return p;
}

// The largest channel difference between our pixels and a netpbm picture.
int32_t MaxDifference(const Picture &ours, const Pnm &theirs) {
    int32_t worst = 0;
    // The bounds come from our picture alone, so the other one must be at least as large.
    for (int32_t y = 0; y < ours.height; y++)
        for (int32_t x = 0; x < ours.width; x++) {
            const uint32_t a = ours.pixels[size_t(y) * ours.width + x];
            const uint32_t b = theirs.Rgb(x, y);
            for (int32_t shift : {0, 8, 16}) {
                // Both channels become signed before the subtraction; unsigned, 10 - 12 would wrap
                // to a huge value instead of giving a distance of 2.
                const int32_t d = std::abs(int32_t((a >> shift) & 255) - int32_t((b >> shift) & 255));
                if (d > worst) worst = d;
            }
        }
    return worst;
}

TEST(JpegGlue, DecodesAsDjpegDoes) {
    if (!HaveJpegTools()) GTEST_SKIP() << "needs cjpeg and djpeg";
    // Neither 67 nor 45 is a multiple of 8, so the blocks at the right and bottom edges are only
    // partly filled and must be cropped.
    WriteTestPpm(Scratch("jpeg_src.ppm"), 67, 45);
    // In order: cjpeg's defaults, several scans, a single component, restart markers, chroma at
    // full resolution, and Huffman tables fitted to the picture.
    const std::vector<std::vector<std::string>> variants = {
        {}, {"-progressive"}, {"-grayscale"}, {"-restart", "1"}, {"-sample", "1x1"}, {"-optimize"}};
    int n = 0;
    for (const std::vector<std::string> &options : variants) {
        const std::string name = Scratch("variant" + std::to_string(n++));
        SCOPED_TRACE(name);
        std::vector<std::string> args = {"cjpeg", "-quality", "85"};
        args.insert(args.end(), options.begin(), options.end());
        args.push_back(Scratch("jpeg_src.ppm"));
        ASSERT_TRUE(RunTool(args, "", name + ".jpg"));
        ASSERT_TRUE(RunTool({"djpeg", "-ppm", name + ".jpg"}, "", name + ".ref"));
        const Picture p = LoadJpeg(name + ".jpg");
        ASSERT_EQ(0, p.error);
        EXPECT_EQ("", CompareRgb(p, ReadPnm(name + ".ref")));
        // The byte above red must be zero in every decoded pixel.
        for (uint32_t pixel : p.pixels) ASSERT_EQ(0u, pixel >> 24);
        // Through the picture loader and from memory: the same pixels.
        EXPECT_EQ(p.pixels, Load(name + ".jpg").pixels);
        const std::vector<uint8_t> bytes = ReadFile(name + ".jpg");
        uint32_t *memory = nullptr;
        int32_t width = 0, height = 0;
        // A nonzero length selects decoding from memory, and this buffer too is the caller's to
        // free.
        ASSERT_EQ(0, LoadJpegFile(bytes.data(), int64_t(bytes.size()), &width, &height, &memory));
        EXPECT_EQ(0, std::memcmp(memory, p.pixels.data(), p.pixels.size() * 4));
        FreeMemory(memory);
    }
}

TEST(JpegGlue, ACutFileDecodesAsDjpegDecodesIt) {
    if (!HaveJpegTools()) GTEST_SKIP() << "needs cjpeg and djpeg";
    WriteTestPpm(Scratch("cut_src.ppm"), 256, 256);
    ASSERT_TRUE(RunTool({"cjpeg", Scratch("cut_src.ppm")}, "", Scratch("whole.jpg")));
    std::vector<uint8_t> bytes = ReadFile(Scratch("whole.jpg"));
    // Half of a 256 x 256 picture's file still holds the complete headers, so the cut falls in the
    // coded image data and decoding can start.
    bytes.resize(bytes.size() / 2);
    WriteFile(Scratch("half.jpg"), bytes);
    // djpeg warns of the early end (exit status 2) and completes the picture.
    RunTool({"djpeg", "-ppm", Scratch("half.jpg")}, "", Scratch("half.ref"));
    // The exit status of djpeg is ignored above, so this check makes sure that it did write a
    // usable reference.
    ASSERT_TRUE(ReadPnm(Scratch("half.ref")).ok);
    const Picture p = LoadJpeg(Scratch("half.jpg"));
    ASSERT_EQ(0, p.error);
    EXPECT_EQ("", CompareRgb(p, ReadPnm(Scratch("half.ref"))));

    WriteFile(Scratch("empty.jpg"), {});
    // A file that opens but holds no decodable picture gives ERR_LOADPICTURE2; one that does not
    // exist gives ERR_READFILE, as the last of these three checks shows.
    EXPECT_EQ(ERR_LOADPICTURE2, LoadJpeg(Scratch("empty.jpg")).error);
    // These bytes are the start-of-image marker and the first byte of a next marker that never
    // comes.
    WriteFile(Scratch("header_only.jpg"), {0xFF, 0xD8, 0xFF});
    EXPECT_EQ(ERR_LOADPICTURE2, LoadJpeg(Scratch("header_only.jpg")).error);
    EXPECT_EQ(ERR_READFILE, LoadJpeg(Scratch("none.jpg")).error);
    int32_t width = 0, height = 0;
    // With a null pixel pointer the call succeeds and still reports the size.
    EXPECT_EQ(0, LoadJpegFile(Scratch("whole.jpg").c_str(), 0, &width, &height, nullptr));
    EXPECT_EQ(256, width);
    EXPECT_EQ(256, height);
}

// The stored C, M, Y, K samples of a CMYK JPEG, read with libjpeg itself.
struct RawError {
    // This must stay the first member: libjpeg hands back a pointer to it, and RawErrorExit casts
    // that pointer to the whole RawError.
    jpeg_error_mgr pub;
    jmp_buf jump;
};

// libjpeg requires that error_exit does not return, and its default ends the process. The jump
// goes back to the setjmp in ReadCmykSamples instead.
[[noreturn]] void RawErrorExit(j_common_ptr cinfo) {
    longjmp(reinterpret_cast<RawError *>(cinfo->err)->jump, 1);
}

bool ReadCmykSamples(const std::string &path, std::vector<uint8_t> *samples) {
    FILE *in = std::fopen(path.c_str(), "rb");
    if (in == nullptr) return false;
    jpeg_decompress_struct cinfo;
    RawError err;
    cinfo.err = jpeg_std_error(&err.pub);
    // This must follow jpeg_std_error, which fills in all the handlers and would overwrite it.
    err.pub.error_exit = RawErrorExit;
    // The jump target has to be set before the first libjpeg call that can fail. The file pointer
    // is not changed after this point, so it is still valid here after a jump.
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&cinfo);
        std::fclose(in);
        return false;
    }
    jpeg_CreateDecompress(&cinfo, JPEG_LIB_VERSION, sizeof cinfo);
    jpeg_stdio_src(&cinfo, in);
    jpeg_read_header(&cinfo, TRUE);
    // jpeg_read_header chooses a default output colour space, so the override has to come after it
    // and before jpeg_start_decompress.
    cinfo.out_color_space = JCS_CMYK;
    jpeg_start_decompress(&cinfo);
    // The output size is known only once decompression has started. Each pixel takes four bytes.
    samples->resize(size_t(cinfo.output_width) * cinfo.output_height * 4);
    while (cinfo.output_scanline < cinfo.output_height) {
        // jpeg_read_scanlines advances output_scanline, so the target row is worked out anew for
        // each call.
        JSAMPROW row = samples->data() + size_t(cinfo.output_scanline) * cinfo.output_width * 4;
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    std::fclose(in);
    return true;
}

TEST(JpegGlue, CmykIsInvertedOnlyWithAnAdobeMarker) {
    if (!HaveJpegTools() || !HaveTool(Convert())) GTEST_SKIP() << "needs djpeg and ImageMagick";
    WriteTestPpm(Scratch("cmyk_src.ppm"), 33, 17);
    ASSERT_TRUE(RunTool({Convert(), Scratch("cmyk_src.ppm"), "-colorspace", "CMYK",
                         Scratch("adobe.jpg")}));
    std::vector<uint8_t> adobe = ReadFile(Scratch("adobe.jpg"));
    ASSERT_GT(adobe.size(), 20u);
    ASSERT_EQ(0xEE, adobe[3]);  // APP14 first
    ASSERT_EQ(0, std::memcmp(&adobe[6], "Adobe", 5));
    // The same stream with an APP14 segment of 9 data bytes.
    const size_t length = size_t(adobe[4]) << 8 | adobe[5];
    // The first four bytes are the start-of-image marker and the APP14 marker. The new length is
    // 11 because a segment length counts its own two bytes plus the 9 data bytes.
    std::vector<uint8_t> shortened(adobe.begin(), adobe.begin() + 4);
    shortened.push_back(0);
    shortened.push_back(11);
    shortened.insert(shortened.end(), adobe.begin() + 6, adobe.begin() + 15);
    // The old segment ends at offset 4 + length, again because the length includes itself: a
    // length of 14 resumes at offset 18.
    shortened.insert(shortened.end(), adobe.begin() + 4 + long(length), adobe.end());
    WriteFile(Scratch("plain_cmyk.jpg"), shortened);

    // djpeg inverts Adobe CMYK too (rounding to nearest where we cut).
    ASSERT_TRUE(RunTool({"djpeg", "-ppm", Scratch("adobe.jpg")}, "", Scratch("adobe.ref")));
    const Picture inverted = LoadJpeg(Scratch("adobe.jpg"));
    ASSERT_EQ(0, inverted.error);
    // A difference of 1 comes from rounding: sample 103 with K 200 gives 80.78, which is 80 when
    // cut and 81 when rounded.
    EXPECT_LE(MaxDifference(inverted, ReadPnm(Scratch("adobe.ref"))), 1);

    const Picture plain = LoadJpeg(Scratch("plain_cmyk.jpg"));
    ASSERT_EQ(0, plain.error);
    // The same formulas over the samples libjpeg itself delivers (the
    // shortened marker also hides the YCCK transform from libjpeg).
    std::vector<uint8_t> inverse, direct;
    ASSERT_TRUE(ReadCmykSamples(Scratch("adobe.jpg"), &inverse));
    ASSERT_TRUE(ReadCmykSamples(Scratch("plain_cmyk.jpg"), &direct));
    ASSERT_EQ(inverse.size(), inverted.pixels.size() * 4);
    ASSERT_EQ(direct.size(), plain.pixels.size() * 4);
    for (size_t i = 0; i < inverted.pixels.size(); i++) {
        const uint8_t *s = &inverse[4 * i];
        // In the Adobe file 255 means no ink, so a channel is simply sample * K / 255, and 255
        // with 255 gives white.
        const uint32_t k = s[3];
        ASSERT_EQ((s[0] * k / 255) << 16 | (s[1] * k / 255) << 8 | (s[2] * k / 255),
                  inverted.pixels[i]);
        const uint8_t *d = &direct[4 * i];
        // Without the marker 0 means no ink, so both factors are inverted first. C = 55, M = Y = 0
        // and K = 55 give w = 200, red 200 * 200 / 255 = 156 and green and blue 200.
        const uint32_t w = 255 - d[3];
        ASSERT_EQ(((255u - d[0]) * w / 255) << 16 | ((255u - d[1]) * w / 255) << 8 |
                      ((255u - d[2]) * w / 255),
                  plain.pixels[i]);
    }
}

// Encodes the PPM's pixels with EncodeJpeg into `path`.
bool EncodePpm(const Pnm &src, int32_t quality, bool swapped, const std::string &path) {
    std::vector<uint32_t> words(size_t(src.width) * src.height);
    for (int32_t y = 0; y < src.height; y++)
        for (int32_t x = 0; x < src.width; x++) {
            const uint32_t rgb = src.Rgb(x, y);
            // The unused top byte is filled with a nonzero value that must not affect the image.
            // On a little-endian machine the swapped word for 0x102030 lies in memory as 77 10 20
            // 30, which is ARGB in big-endian order.
            words[size_t(y) * src.width + x] =
                swapped ? __builtin_bswap32(rgb | 0x77000000u) : (rgb | 0x55000000u);
        }
    // Zeroing the job also leaves redBlueSwapped off.
    vlJpegJob job = {};
    job.pixels = words.data();
    job.bytesPerRow = src.width * 4;
    job.width = src.width;
    job.height = src.height;
    job.quality = quality;
    job.argbBigEndian = swapped;
    EncodeJpeg(&job);
    // Without a kept encoder the image starts right at the beginning of the buffer, with no
    // headroom.
    if (job.error != 0 || job.buffer == nullptr || job.data != job.buffer->data) return false;
    // The data lies inside the buffer, so it is copied out before the buffer is freed.
    WriteFile(path, std::vector<uint8_t>(job.data, job.data + job.size));
    FreeJpegBuffer(job.buffer);
    return true;
}

TEST(JpegGlue, EncodeJpegWritesWhatCjpegWrites) {
    if (!HaveJpegTools()) GTEST_SKIP() << "needs cjpeg and djpeg";
    // The sizes include pictures smaller than one block, and the qualities include both ends of
    // the range, 0 and 100.
    struct Case {
        int32_t width, height, quality;
        bool swapped;
    } cases[] = {{67, 45, 90, false}, {67, 45, 50, true}, {1, 1, 75, false},
                 {3, 2, 100, false}, {16, 16, 0, false}};
    for (const Case &c : cases) {
        const std::string name = Scratch("enc" + std::to_string(c.width) + "_" +
                                         std::to_string(c.quality));
        SCOPED_TRACE(name);
        WriteTestPpm(name + ".ppm", c.width, c.height);
        const Pnm src = ReadPnm(name + ".ppm");
        ASSERT_TRUE(EncodePpm(src, c.quality, c.swapped, name + ".ours.jpg"));
        // cjpeg takes quality 0 as 1, as libjpeg does.
        ASSERT_TRUE(RunTool({"cjpeg", "-baseline", "-quality", std::to_string(c.quality > 0 ? c.quality : 1),
                             name + ".ppm"},
                            "", name + ".cjpeg.jpg"));
        ASSERT_TRUE(RunTool({"djpeg", "-ppm", name + ".ours.jpg"}, "", name + ".ours.ppm"));
        ASSERT_TRUE(RunTool({"djpeg", "-ppm", name + ".cjpeg.jpg"}, "", name + ".cjpeg.ppm"));
        // The decoded pictures are compared, not the JPEG bytes, so differences in the files that
        // do not change the picture are allowed.
        EXPECT_EQ(ReadFile(name + ".cjpeg.ppm"), ReadFile(name + ".ours.ppm"));
    }
}

// One kept encoder for pictures of changing sizes, qualities and byte
// orders, with a failed picture between them: each image decodes as
// cjpeg's of the same picture, and the headroom lies in front of it.
TEST(JpegGlue, AKeptEncoderWritesEveryPictureAsCjpegDoes) {
    if (!HaveJpegTools()) GTEST_SKIP() << "needs cjpeg and djpeg";
    constexpr int32_t kHeadroom = 5888;
    vlJpegEncoder *encoder = NewJpegEncoder(kHeadroom);
    ASSERT_NE(nullptr, encoder);
    // The order matters: one picture in all four word layouts, a failure, then other qualities and
    // sizes, and finally the first picture again, so that state left over from an earlier job
    // would show.
    struct Case {
        int32_t width, height, quality;
        int32_t bigEndian, swapped;  // the byte order of the words
    } cases[] = {{67, 45, 90, 0, 0}, {67, 45, 90, 1, 0}, {67, 45, 90, 0, 1}, {67, 45, 90, 1, 1},
                 {0, 45, 90, 0, 0},  {67, 45, 50, 0, 0}, {1, 1, 75, 1, 1},   {640, 9, 90, 0, 1},
                 {67, 45, 90, 0, 0}};
    int32_t n = 0;
    for (const Case &c : cases) {
        const std::string name = Scratch("kept" + std::to_string(n++));
        SCOPED_TRACE(name);
        vlJpegJob job = {};
        // The job's width stays 0, which makes the encoding fail. The encoder is not replaced, so
        // the next cases prove that it still works after an error.
        if (c.width == 0) {
            uint32_t pixel = 0;
            job.pixels = &pixel;
            job.bytesPerRow = 4;
            job.height = 1;
            job.quality = 90;
            EncodeJpegWith(encoder, &job);
            EXPECT_EQ(ERR_MEM, job.error);
            EXPECT_EQ(nullptr, job.data);
            continue;
        }
        WriteTestPpm(name + ".ppm", c.width, c.height);
        const Pnm src = ReadPnm(name + ".ppm");
        std::vector<uint32_t> words(size_t(src.width) * src.height);
        for (int32_t y = 0; y < src.height; y++)
            for (int32_t x = 0; x < src.width; x++) {
                uint32_t rgb = src.Rgb(x, y);
                // Green stays in place while red and blue trade ends: 0x102030 becomes 0x302010.
                // The byte swap below is applied after this, so the two flags combine.
                if (c.swapped) rgb = (rgb & 0xFF00u) | (rgb >> 16 & 0xFFu) | (rgb & 0xFFu) << 16;
                words[size_t(y) * src.width + x] =
                    c.bigEndian ? __builtin_bswap32(rgb | 0x33000000u) : (rgb | 0x99000000u);
            }
        job.pixels = words.data();
        job.bytesPerRow = src.width * 4;
        job.width = src.width;
        job.height = src.height;
        job.quality = c.quality;
        job.argbBigEndian = c.bigEndian;
        job.redBlueSwapped = c.swapped;
        EncodeJpegWith(encoder, &job);
        ASSERT_EQ(0, job.error);
        // A kept encoder hands out no separate buffer, so there is nothing to free for each
        // picture.
        EXPECT_EQ(nullptr, job.buffer);
        // The headroom is the caller's to fill.
        std::memset(job.data - kHeadroom, 0xAB, kHeadroom);
        // The file is written after the headroom was overwritten, so an overlap with the image
        // would spoil the comparison below.
        WriteFile(name + ".ours.jpg", std::vector<uint8_t>(job.data, job.data + job.size));
        ASSERT_TRUE(RunTool({"cjpeg", "-baseline", "-quality", std::to_string(c.quality),
                             name + ".ppm"},
                            "", name + ".cjpeg.jpg"));
        ASSERT_TRUE(RunTool({"djpeg", "-ppm", name + ".ours.jpg"}, "", name + ".ours.ppm"));
        ASSERT_TRUE(RunTool({"djpeg", "-ppm", name + ".cjpeg.jpg"}, "", name + ".cjpeg.ppm"));
        EXPECT_EQ(ReadFile(name + ".cjpeg.ppm"), ReadFile(name + ".ours.ppm"));
    }
    FreeJpegEncoder(encoder);
    // Freeing null is allowed, and a negative headroom gives no encoder.
    FreeJpegEncoder(nullptr);
    EXPECT_EQ(nullptr, NewJpegEncoder(-1));
}

TEST(JpegGlue, EncodeJpegFailsCleanly) {
    uint32_t pixel = 0;
    vlJpegJob job = {};
    job.pixels = &pixel;
    job.bytesPerRow = 4;
    // A width of zero is the fault that makes this job fail; the other fields are valid. The
    // failed job must hand out no buffer and report size 0.
    job.width = 0;
    job.height = 1;
    job.quality = 90;
    EncodeJpeg(&job);
    EXPECT_EQ(ERR_MEM, job.error);
    EXPECT_EQ(nullptr, job.buffer);
    EXPECT_EQ(0, job.size);
    FreeJpegBuffer(nullptr);
}

}  // namespace
