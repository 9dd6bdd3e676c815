// The Motion-JPEG AVI writer and the AVI reader, cross-checked with ffprobe
// and ffmpeg on the files they write and read, and the reader against
// hostile files.
#include <dirent.h>
#include <signal.h>
#include <sys/resource.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/run_globals.h"
#include "imaging/bitmap.h"
#include "imaging/ops/geometry.h"
#include "imaging/pixel_format.h"
#include "media/formats/avi_reader.h"
#include "media/formats/avi_writer.h"
#include "media/formats/jpeg_glue.h"
#include "media/tests/support/picture_tools.h"
#include "platform/linux/environment.h"
#include "platform/linux/memory.h"

namespace {

using picture_test::ReadFile;
using picture_test::RunTool;
using picture_test::Scratch;
using picture_test::WriteFile;

// The checks through Probe need ffprobe, while those through FfmpegFrames and ExtractPackets need
// ffmpeg. Tests ask for both at once and skip, or leave out that part, when either is absent.
bool HaveFfmpeg() {
    return picture_test::HaveTool("ffmpeg") && picture_test::HaveTool("ffprobe");
}

// Runs a tool with its standard output sent to a scratch file and returns that file as text. A
// failed run gives an empty string, which matches none of the expected ffprobe answers, so the
// comparison in the test reports the failure.
std::string ToolOutput(const std::vector<std::string> &args, const std::string &name) {
    const std::string out = Scratch(name);
    if (!RunTool(args, "", out)) return "";
    const std::vector<uint8_t> bytes = ReadFile(out);
    return std::string(bytes.begin(), bytes.end());
}

// A picture in the display's format with a pattern that changes per frame.
vlBitMap *Pattern(int32_t width, int32_t height, int32_t frame) {
    vlBitMap *b = AllocBitMap(width, height);
    // Colours are 0xRRGGBB, with each channel wrapped to 8 bits. Pixel (7, 5) of frame 0 has red
    // 28, green 25 and blue 12; frame 5 moves its red to 73. The caller frees the bitmap.
    for (int32_t y = 0; y < height; y++)
        for (int32_t x = 0; x < width; x++)
            WriteBitMapPixel(b, x, y,
                             uint32_t((x * 4 + frame * 9) & 255) << 16 |
                                 uint32_t((y * 5) & 255) << 8 | uint32_t((x + y + frame * 30) & 255),
                             0);
    return b;
}

// Noise that JPEG cannot shrink much: frames of a few kilobytes.
vlBitMap *Noise(int32_t width, int32_t height, uint32_t seed) {
    vlBitMap *b = AllocBitMap(width, height);
    for (int32_t y = 0; y < height; y++)
        for (int32_t x = 0; x < width; x++) {
            // A linear congruential step that relies on unsigned wraparound. The low bits of such
            // a generator repeat after short periods, so the colour is taken from bits 8 to 31.
            // The same seed gives the same picture on each run.
            seed = seed * 1103515245u + 12345u;
            WriteBitMapPixel(b, x, y, seed >> 8 & 0xFFFFFF, 0);
        }
    return b;
}

// Writes a whole clip at quality 90 and returns the first error met, from opening, writing or
// closing. Noise pictures take seeds from 1 up, so no two frames of a clip share a seed.
vlErrorCode WriteAvi(const std::string &path, int32_t fps, int32_t width, int32_t height,
                     int32_t frames, const char *title = "clip", bool noise = false) {
    vlAviWriter *w = nullptr;
    vlErrorCode error = OpenAviWriter(path.c_str(), fps, width, height, 90, 0, title, &w);
    if (error != 0) return error;
    for (int32_t i = 0; i < frames && error == 0; i++) {
        vlBitMap *b = noise ? Noise(width, height, uint32_t(i + 1)) : Pattern(width, height, i);
        error = WriteAviFrame(w, b, width, height);
        FreeBitMap(b);
    }
    // Closing comes after a failed frame too, because it ends the writer's life. Its own result
    // counts only when the frames went well, so the earlier error is not hidden.
    const vlErrorCode closed = CloseAviWriter(w);
    return error != 0 ? error : closed;
}

// "key=value" lines of ffprobe's default output, as one string.
std::string Probe(const std::string &path, const std::string &entries,
                  const std::string &streams = "") {
    std::vector<std::string> args = {"ffprobe", "-v", "error"};
    // Without a stream selector ffprobe would report the audio and the video stream together, and
    // the exact string comparisons in the tests would not hold.
    if (!streams.empty()) args.insert(args.end(), {"-select_streams", streams});
    // With -count_frames ffprobe reads the stream through and reports nb_read_frames from what it
    // decoded, not from the header. Dropping the wrappers leaves bare key=value lines.
    args.insert(args.end(), {"-count_frames", "-show_entries", entries, "-of",
                             "default=noprint_wrappers=1", path});
    return ToolOutput(args, "probe.txt");
}

// ffmpeg's decoding of every video frame as packed RGB.
std::vector<uint8_t> FfmpegFrames(const std::string &path) {
    // The raw output has no headers and no row padding, so frame f starts at byte f * width *
    // height * 3. A failed run returns an empty vector, which the size checks in the tests catch.
    const std::string out = Scratch("frames.rgb");
    if (!RunTool({"ffmpeg", "-v", "error", "-y", "-i", path, "-map", "0:v", "-f", "rawvideo",
                  "-pix_fmt", "rgb24", out}))
        return {};
    return ReadFile(out);
}

// Largest difference of any channel between our frame and ffmpeg's.
int32_t MaxDifference(const uint32_t *ours, const uint8_t *rgb, int32_t pixels) {
    // Our pixels hold red in bits 16 to 23, ffmpeg's bytes come as red, green, blue. The top byte
    // of our word is not compared. The result is the worst single channel, not a sum, so one bad
    // pixel cannot hide in an average.
    int32_t worst = 0;
    for (int32_t i = 0; i < pixels; i++) {
        const int32_t d[3] = {int32_t(ours[i] >> 16 & 255) - rgb[3 * i],
                              int32_t(ours[i] >> 8 & 255) - rgb[3 * i + 1],
                              int32_t(ours[i] & 255) - rgb[3 * i + 2]};
        for (int32_t v : d) worst = std::max(worst, std::abs(v));
    }
    return worst;
}

// Reads a little-endian 32-bit value, the byte order of RIFF fields. There is no bounds check: the
// caller makes sure that at + 4 does not pass the end.
uint32_t Le32(const std::vector<uint8_t> &b, size_t at) {
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 |
           uint32_t(b[at + 3]) << 24;
}

// Looks at each byte offset, not just at chunk boundaries, so an id inside an index or in picture
// data counts as well. Writing the bound as i + 4 <= size keeps it right for files shorter than
// four bytes, where size - 4 would wrap.
size_t CountOf(const std::vector<uint8_t> &b, const char *id) {
    size_t n = 0;
    for (size_t i = 0; i + 4 <= b.size(); i++)
        if (std::memcmp(&b[i], id, 4) == 0) n++;
    return n;
}

// ffmpeg's own extraction of the video packets into packet1.jpg, ...
bool ExtractPackets(const std::string &avi) {
    // Stream copy hands over the JPEG bytes without decoding them, so a later djpeg run sees what
    // the AVI holds. The image2 muxer numbers its files from 1.
    return RunTool({"ffmpeg", "-v", "error", "-y", "-i", avi, "-map", "0:v", "-c:v", "copy", "-f",
                    "image2", Scratch("packet%d.jpg")});
}

// djpeg's pixels of packet `frame` (from 0).
picture_test::Pnm DjpegPacket(int32_t frame) {
    // Frame 0 is packet1.jpg. The PPM name is shared by all calls, so the picture is read back
    // before the next call overwrites it.
    const std::string jpg = Scratch("packet" + std::to_string(frame + 1) + ".jpg");
    const std::string ppm = Scratch("packet.ppm");
    if (!RunTool({"djpeg", "-outfile", ppm, jpg})) return {};
    return picture_test::ReadPnm(ppm);
}

// An extraction that fails yields an empty vector, so callers compare the size with the count they
// asked for before indexing.
std::vector<picture_test::Pnm> DjpegFrames(const std::string &avi, int32_t count) {
    std::vector<picture_test::Pnm> out;
    if (!ExtractPackets(avi)) return out;
    for (int32_t i = 0; i < count; i++) out.push_back(DjpegPacket(i));
    return out;
}

// Counts pixels that differ at all, comparing whole 32-bit words, so the reader's top byte matters
// here too. The loops follow the sides of the PNM, which must therefore not exceed those of our
// frame.
int32_t WrongPixels(const uint32_t *ours, const picture_test::Pnm &pnm) {
    int32_t wrong = 0;
    for (int32_t y = 0; y < pnm.height; y++)
        for (int32_t x = 0; x < pnm.width; x++) wrong += ours[y * pnm.width + x] != pnm.Rgb(x, y);
    return wrong;
}

// The writer's limits and the display's pixel format are globals that some tests change. The
// fixture saves them before each test and puts them back afterwards, also when an assertion ends
// the test early, so the order of the tests does not matter.
class AviTest : public ::testing::Test {
  protected:
    void SetUp() override {
        saved_ = gAviWriterLimits;
        savedFormat_ = gDisplayPixelFormat;
        // Gives each test the same starting format, whatever the program's default is. Bitmaps
        // allocated in a test depend on it.
        gDisplayPixelFormat = PIXFMT_ARGB32;
    }
    void TearDown() override {
        gAviWriterLimits = saved_;
        gDisplayPixelFormat = savedFormat_;
    }
    vlAviWriterLimits saved_;
    int32_t savedFormat_;
};

// ---- Writer ---------------------------------------------------------------

TEST_F(AviTest, FrameRatesGiveTheSoundRatesAndFfprobeCountsTheFrames) {
    if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg missing";
    struct Case {
        int32_t fps, rate, blockSize;
    };
    // A frame carries a whole number of stereo 16-bit samples, 44100 / fps rounded down, and the
    // sound rate follows from that. For 24 fps it is 1837 samples: 1837 * 24 = 44088 Hz and 1837 *
    // 4 = 7348 bytes per block. For 30 fps the division is exact and the rate stays 44100.
    const Case cases[] = {{24, 44088, 7348}, {16, 44096, 11024}, {30, 44100, 5880},
                          {29, 44080, 6080}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.fps);
        const std::string path = Scratch("rate.avi");
        ASSERT_EQ(WriteAvi(path, c.fps, 33, 21, 5), 0);
        EXPECT_EQ(Probe(path, "stream=codec_name,width,height,nb_read_frames", "v"),
                  "codec_name=mjpeg\nwidth=33\nheight=21\nnb_read_frames=5\n");
        EXPECT_EQ(Probe(path, "stream=codec_name,sample_rate,channels", "a"),
                  "codec_name=pcm_s16le\nsample_rate=" + std::to_string(c.rate) +
                      "\nchannels=2\n");
        const std::vector<uint8_t> file = ReadFile(path);
        // The first frame's audio chunk follows the reserved index pair.
        size_t at = 0;
        while (at + 4 <= file.size() && std::memcmp(&file[at], "ix01", 4) != 0) at++;
        // Steps over the whole ix01 chunk: 8 bytes of id and size plus 16376 bytes of data.
        at += 16384;
        // Also catches a missing ix01: the search then stops at the end of the file, and the step
        // above lands beyond it.
        ASSERT_LT(at + 8, file.size());
        EXPECT_EQ(std::memcmp(&file[at], "00wb", 4), 0);
        EXPECT_EQ(Le32(file, at + 4), uint32_t(c.blockSize));
    }
}

TEST_F(AviTest, FfmpegDecodesTheFramesAsOurReaderDoes) {
    if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg missing";
    const std::string path = Scratch("roundtrip.avi");
    const int32_t w = 37, h = 23, n = 6;  // odd sides
    ASSERT_EQ(WriteAvi(path, 25, w, h, n), 0);
    const std::vector<uint8_t> rgb = FfmpegFrames(path);
    // 37 * 23 * 3 * 6 = 15318 bytes. The exact size also keeps the frame offsets used below inside
    // the buffer.
    ASSERT_EQ(rgb.size(), size_t(w) * h * 3 * n);
    // ffmpeg's packets are our JPEGs: djpeg decodes them as our reader does.
    const std::vector<picture_test::Pnm> packets = DjpegFrames(path, n);
    ASSERT_EQ(packets.size(), size_t(n));
    int32_t rw = 0, rh = 0, frames = 0;
    vlAviReader *r = OpenAviFile(path.c_str(), &rw, &rh, &frames);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(rw, w);
    EXPECT_EQ(rh, h);
    EXPECT_EQ(frames, n);
    // Mixes steps forward, jumps in both directions and the same frame twice running, since a
    // reader must not depend on the frame it gave before.
    const int32_t order[] = {0, 1, 5, 2, 2, 4, 3, 0, 5};
    for (int32_t f : order) {
        uint32_t *pixels = ReadAviFrame(r, f);
        ASSERT_NE(pixels, nullptr) << f;
        // ffmpeg's own inverse transform and colour conversion may round differently, so a small
        // distance is allowed here. The comparison with djpeg below allows none.
        EXPECT_LE(MaxDifference(pixels, &rgb[size_t(f) * w * h * 3], w * h), 6) << f;
        EXPECT_EQ(WrongPixels(pixels, packets[size_t(f)]), 0) << f;
        // The encoded pattern itself comes back close to what was drawn.
        vlBitMap *drawn = Pattern(w, h, f);
        // Samples column 7 of row 5 and compares the red that was drawn, for example 7 * 4 + 5 * 9
        // = 73 in frame 5. The shift has no mask, so the top bytes take part as well.
        EXPECT_NEAR(int32_t(pixels[w * 5 + 7] >> 16), int32_t(ReadBitMapPixel(drawn, 7, 5, 0) >> 16),
                    12);
        FreeBitMap(drawn);
        // The pixels belong to the caller, who returns them with FreeMemory; the bitmap above goes
        // back through FreeBitMap.
        FreeMemory(pixels);
    }
    // Valid frame numbers run from 0 to n - 1. Both neighbours of that range give null and leave
    // the reader open.
    EXPECT_EQ(ReadAviFrame(r, n), nullptr);
    EXPECT_EQ(ReadAviFrame(r, -1), nullptr);
    CloseAviFile(r);
}

TEST_F(AviTest, FramesCarryAvi1AndPadOddChunks) {
    const std::string path = Scratch("layout.avi");
    ASSERT_EQ(WriteAvi(path, 10, 20, 12, 3, "ab"), 0);
    const std::vector<uint8_t> f = ReadFile(path);
    ASSERT_GT(f.size(), 12u);
    // The size field leaves out the RIFF id and itself, hence the 8. This holds for the whole file
    // because three small frames fit in a single segment.
    EXPECT_EQ(Le32(f, 4), f.size() - 8);  // RIFF size
    // The writer puts AVI1 where the encoder has its JFIF identifier, so one name appears once per
    // frame and the other not at all.
    EXPECT_EQ(CountOf(f, "AVI1"), 3u);
    EXPECT_EQ(CountOf(f, "JFIF"), 0u);
    // "ab" gives INAM of 3 bytes and a pad byte.
    size_t inam = 0;
    while (std::memcmp(&f[inam], "INAM", 4) != 0) inam++;
    // The size counts the two letters and the closing zero but not the pad byte. The next chunk,
    // ISFT, therefore starts 4 bytes after the data begins, not 3.
    EXPECT_EQ(Le32(f, inam + 4), 3u);
    EXPECT_EQ(std::memcmp(&f[inam + 8], "ab\0\0ISFT", 8), 0);
    // Each video chunk is followed by a pad byte when its size is odd, and
    // the next audio chunk or "idx1" comes right after it.
    for (size_t at = 0; at + 8 <= f.size(); at++) {
        // The id 01dc also occurs in the headers and indexes. Requiring 0xFF, the first byte of a
        // JPEG, right after the size field leaves the real video chunks.
        if (std::memcmp(&f[at], "01dc", 4) != 0 || f[at + 8] != 0xFF) continue;
        const uint32_t size = Le32(f, at + 4);
        // Chunks start at even offsets. A frame of 701 bytes is followed by one pad byte that its
        // size does not count, so the next id is 8 + 702 bytes further on.
        const size_t next = at + 8 + size + (size & 1);
        ASSERT_LE(next + 4, f.size());
        EXPECT_TRUE(std::memcmp(&f[next], "00wb", 4) == 0 ||
                    std::memcmp(&f[next], "idx1", 4) == 0);
    }
}

// One writer takes pictures whose JPEGs differ widely in size (noise,
// flat colour, pictures smaller and larger than the AVI, scaled): every
// video chunk holds the bytes a fresh encoder gives for that picture, and
// ffmpeg decodes every frame.
TEST_F(AviTest, EachFrameIsTheJpegAFreshEncoderWrites) {
    const std::string path = Scratch("mixed.avi");
    const int32_t w = 16, h = 8, n = 10;
    vlAviWriter *writer = nullptr;
    ASSERT_EQ(OpenAviWriter(path.c_str(), 25, w, h, 90, 0, "m", &writer), 0);
    std::vector<std::vector<uint8_t>> expected;
    for (int32_t i = 0; i < n; i++) {
        // The five sizes come round twice in ten frames: noise of the AVI's size, a pattern, noise
        // of twice the size, a tiny 5x3 picture, and noise again. A large JPEG is thus followed by
        // a small one, so bytes left over from an earlier frame would show.
        const int32_t sides[][2] = {{w, h}, {w, h}, {2 * w, 2 * h}, {5, 3}, {w, h}};
        const int32_t pw = sides[i % 5][0], ph = sides[i % 5][1];
        vlBitMap *b = i % 5 == 1 ? Pattern(pw, ph, i) : Noise(pw, ph, uint32_t(i + 7));
        ASSERT_EQ(WriteAviFrame(writer, b, pw, ph), 0) << i;
        vlBitMap *scaled = nullptr;
        if (pw != w || ph != h) {
            // The writer scales pictures that do not have its own size. The reference encoder
            // takes finished pixels, so the same scaling has to happen here first.
            ASSERT_EQ(ScaleBitMap(b, nullptr, nullptr, 0, 0, nullptr, pw, ph, w, h, 0, &scaled,
                                  nullptr, nullptr),
                      0);
        }
        vlBitMapLock lock;
        ASSERT_TRUE(LockBitMap(scaled != nullptr ? scaled : b, &lock));
        vlJpegJob job = {};
        job.pixels = lock.pixels;
        // The lock gives the row length in pixels of 4 bytes, while the job wants bytes. It may be
        // longer than the width, so width * 4 would not do.
        job.bytesPerRow = lock.pixelsPerRow * 4;
        job.width = w;
        job.height = h;
        job.quality = 90;
        EncodeJpeg(&job);
        UnlockBitMap(&lock);
        ASSERT_EQ(job.error, 0);
        std::vector<uint8_t> jpeg(job.data, job.data + job.size);
        // Offset 6 is the identifier of the APP0 segment: 2 bytes of start marker, 2 of segment
        // marker and 2 of length come before it. With this change the reference matches the
        // writer's frames byte for byte.
        std::memcpy(&jpeg[6], "AVI1", 4);
        expected.push_back(jpeg);
        // The vector above holds a copy, so the encoder's buffer can go now. The scaled bitmap is
        // null for frames that needed no scaling.
        FreeJpegBuffer(job.buffer);
        FreeBitMap(scaled);
        FreeBitMap(b);
    }
    ASSERT_EQ(CloseAviWriter(writer), 0);
    const std::vector<uint8_t> f = ReadFile(path);
    size_t frame = 0;
    // Starts behind the 12-byte RIFF header and stops once all expected frames are found.
    for (size_t at = 12; at + 10 <= f.size() && frame < expected.size(); at++) {
        if (std::memcmp(&f[at], "01dc", 4) != 0 || f[at + 8] != 0xFF || f[at + 9] != 0xD8) continue;
        const uint32_t size = Le32(f, at + 4);
        ASSERT_LE(at + 8 + size, f.size());
        EXPECT_EQ(std::vector<uint8_t>(f.begin() + long(at) + 8, f.begin() + long(at + 8 + size)),
                  expected[frame])
            << frame;
        frame++;
        // Together with the loop's own increment this lands just behind the frame's data, so bytes
        // inside a JPEG cannot pass for another chunk.
        at += 8 + size - 1;
    }
    EXPECT_EQ(frame, expected.size());
    // The byte comparison above needs no tool, so it has already run when ffmpeg is missing.
    if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg missing";
    EXPECT_EQ(Probe(path, "stream=nb_read_frames", "v"), "nb_read_frames=" + std::to_string(n) + "\n");
    EXPECT_EQ(FfmpegFrames(path).size(), size_t(w) * h * 3 * n);
}

TEST_F(AviTest, ZeroFramesGiveACompleteHeader) {
    const std::string path = Scratch("empty.avi");
    ASSERT_EQ(WriteAvi(path, 25, 16, 16, 0), 0);
    const std::vector<uint8_t> f = ReadFile(path);
    ASSERT_GT(f.size(), 60u);
    // The RIFF header and the LIST header of hdrl take 12 bytes each, which puts avih at 24 and
    // its data at 32. The fields read below lie 4 and 16 bytes into that data.
    EXPECT_EQ(std::memcmp(&f[24], "avih", 4), 0);
    EXPECT_EQ(Le32(f, 36), 0u);  // maximum bytes per second
    EXPECT_EQ(Le32(f, 48), 0u);  // frames
    EXPECT_EQ(Le32(f, 4), f.size() - 8);
    // The old-style index is present but has no entries, and it ends the file.
    EXPECT_EQ(std::memcmp(&f[f.size() - 8], "idx1\0\0\0\0", 8), 0);
    EXPECT_EQ(CountOf(f, "ix00"), 0u);
    // The reader turns down a file without frames. The three output pointers are optional, as most
    // calls in these tests show.
    EXPECT_EQ(OpenAviFile(path.c_str(), nullptr, nullptr, nullptr), nullptr);
}

TEST_F(AviTest, The2045thFrameStartsANewStandardIndexPair) {
    const std::string path = Scratch("index.avi");
    // A standard index has 24 bytes of header and 8 per entry, so 16376 bytes of data hold 2044
    // frames. With 2046 frames the second pair gets two.
    ASSERT_EQ(WriteAvi(path, 25, 8, 8, 2046), 0);
    const std::vector<uint8_t> f = ReadFile(path);
    size_t ix01 = 0;
    std::vector<uint32_t> counts;
    // The size check separates real index chunks from chance matches. Offset 12 holds the number
    // of entries in use: the chunk keeps its full size even when just two are filled.
    for (size_t at = 0; at + 16 <= f.size(); at++)
        if (std::memcmp(&f[at], "ix01", 4) == 0 && Le32(f, at + 4) == 16376) {
            counts.push_back(Le32(f, at + 12));
            if (ix01 == 0) ix01 = at;
        }
    EXPECT_EQ(counts, (std::vector<uint32_t>{2044, 2}));
    // The header's video super index has both, covering 2044 and 2 frames.
    size_t indx = 0;
    // There is one super index per stream, and the chunk id at offset 16 tells them apart. Entries
    // start at offset 32 and take 16 bytes: an 8-byte file offset, a size and a duration in
    // frames. The second entry's duration is therefore at 48 + 12 = 60.
    for (size_t at = 0; at + 4 <= f.size(); at++)
        if (std::memcmp(&f[at], "indx", 4) == 0 && std::memcmp(&f[at + 16], "01dc", 4) == 0) {
            indx = at;
            break;
        }
    ASSERT_NE(indx, 0u);
    EXPECT_EQ(Le32(f, indx + 12), 2u);
    EXPECT_EQ(Le32(f, indx + 32), uint32_t(ix01));
    EXPECT_EQ(Le32(f, indx + 44), 2044u);
    EXPECT_EQ(Le32(f, indx + 60), 2u);
    vlAviReader *r = OpenAviFile(path.c_str(), nullptr, nullptr, nullptr);
    ASSERT_NE(r, nullptr);
    // Counting from 0, frame 2045 is the last one and belongs to the second index pair.
    uint32_t *last = ReadAviFrame(r, 2045);
    EXPECT_NE(last, nullptr);
    FreeMemory(last);
    CloseAviFile(r);
    if (HaveFfmpeg()) {
        EXPECT_EQ(Probe(path, "stream=nb_read_frames", "v"), "nb_read_frames=2046\n");
    }
}

TEST_F(AviTest, LongFilesContinueInAvixSegments) {
    // Small limits force several segments from a few hundred noise frames, without a file of
    // real-world size. TearDown restores them.
    gAviWriterLimits.firstSegment = 300000;
    gAviWriterLimits.laterSegments = 600000;
    const std::string path = Scratch("segments.avi");
    const int32_t n = 400;
    ASSERT_EQ(WriteAvi(path, 25, 48, 40, n, "long", true), 0);
    const std::vector<uint8_t> f = ReadFile(path);
    const size_t riffs = CountOf(f, "AVIX");
    EXPECT_GE(riffs, 3u);
    // The old-style index appears once, however many segments follow.
    EXPECT_EQ(CountOf(f, "idx1"), 1u);
    // Every segment's RIFF size reaches the next segment or the end.
    size_t at = 0;
    size_t segments = 0;
    // Walks the segments as a chain: id and size take 8 bytes, then the size leads to the next
    // RIFF. A wrong size fails at the next id check or at the final position.
    while (at + 12 <= f.size()) {
        ASSERT_EQ(std::memcmp(&f[at], "RIFF", 4), 0) << at;
        at += 8 + Le32(f, at + 4);
        segments++;
    }
    EXPECT_EQ(at, f.size());
    // The first segment has the type AVI, the later ones AVIX, so there is one more segment than
    // there are AVIX ids.
    EXPECT_EQ(segments, riffs + 1);
    if (HaveFfmpeg()) {
        EXPECT_EQ(Probe(path, "stream=nb_read_frames", "v"), "nb_read_frames=400\n");
        ASSERT_TRUE(ExtractPackets(path));
        vlAviReader *r = OpenAviFile(path.c_str(), nullptr, nullptr, nullptr);
        ASSERT_NE(r, nullptr);
        // Jumps between the ends of the file and its middle, so the reader has to find frames in
        // more than one segment. Just these four packets go through djpeg, as decoding all 400
        // would take long.
        for (int32_t frame : {399, 250, 3, 251}) {
            uint32_t *p = ReadAviFrame(r, frame);
            ASSERT_NE(p, nullptr) << frame;
            const picture_test::Pnm expected = DjpegPacket(frame);
            ASSERT_EQ(expected.width, 48);
            EXPECT_EQ(WrongPixels(p, expected), 0) << frame;
            FreeMemory(p);
        }
        CloseAviFile(r);
    }
}

TEST_F(AviTest, WrongArgumentsAreRefused) {
    struct Case {
        int32_t fps, width, height;
    };
    // Covers zero, negative and too high frame rates, and sides of zero or of 65501, one more than
    // the 65500 that libjpeg accepts.
    const Case cases[] = {{0, 8, 8},     {44101, 8, 8}, {44100, 8, 8}, {-3, 8, 8},
                          {25, 0, 8},    {25, 8, 0},    {25, 65501, 8}, {25, 8, 65501}};
    for (const Case &c : cases) {
        // Starts from a pointer that is not null, so the check below proves that a refused call
        // clears it.
        vlAviWriter *w = reinterpret_cast<vlAviWriter *>(1);
        EXPECT_EQ(OpenAviWriter(Scratch("bad.avi").c_str(), c.fps, c.width, c.height, 90, 0, "",
                                &w),
                  ERR_WRONGUSAGE)
            << c.fps << " " << c.width << "x" << c.height;
        EXPECT_EQ(w, nullptr);
    }
    vlAviWriter *w = nullptr;
    // Proper arguments with a path that cannot be created give a different error, and the path is
    // left in gErrorArgString for the message.
    EXPECT_EQ(OpenAviWriter("/nonexistent-dir/x.avi", 25, 8, 8, 90, 0, "", &w), ERR_WRITEFILE);
    EXPECT_STREQ(gErrorArgString, "/nonexistent-dir/x.avi");
}

// Files in the player's private temporary folder.
int32_t TempFiles() {
    char name[VL_TEMPNAME_BUFFER];
    if (MakeTempName(name) == nullptr) return -1;
    // The name serves just to find the folder. Removing the file, should the call have made one,
    // keeps this helper from adding to its own count.
    std::remove(name);
    *std::strrchr(name, '/') = '\0';
    // With the last slash cut off, the name is the path of the folder itself. Failures return -1,
    // which the caller rules out before it uses the count as its baseline.
    DIR *dir = opendir(name);
    if (dir == nullptr) return -1;
    int32_t count = 0;
    while (const dirent *e = readdir(dir)) count += e->d_name[0] != '.';
    closedir(dir);
    return count;
}

// Compares counts with a baseline, so files that were there before do not matter. The three ways
// out are a normal close, a writer freed without closing, and an open that fails.
TEST_F(AviTest, TheTemporaryIndexFileIsRemovedOnEveryPath) {
    const int32_t before = TempFiles();
    ASSERT_GE(before, 0);
    ASSERT_EQ(WriteAvi(Scratch("temp.avi"), 25, 8, 8, 2), 0);
    EXPECT_EQ(TempFiles(), before);
    vlAviWriter *w = nullptr;
    ASSERT_EQ(OpenAviWriter(Scratch("freed.avi").c_str(), 25, 8, 8, 90, 0, "", &w), 0);
    // The temporary file exists as long as the writer is open, which shows that the other counts
    // are not equal merely because none was ever made.
    EXPECT_EQ(TempFiles(), before + 1);
    FreeAviWriter(w);
    EXPECT_EQ(TempFiles(), before);
    // /dev/full opens normally on Linux, but writing to it fails as on a full disk. The failure
    // thus comes after the open has begun its work.
    EXPECT_EQ(OpenAviWriter("/dev/full", 25, 8, 8, 90, 0, "", &w), ERR_WRITEFILE);
    EXPECT_EQ(TempFiles(), before);
}

TEST_F(AviTest, TheLastStandardIndexRefusesTheNextFrame) {
    gAviWriterLimits.firstSegment = 40000;  // the header, an index pair and a frame
    gAviWriterLimits.laterSegments = 40000;
    // With one entry in the super index there can be a single index pair. The second frame would
    // need a new segment and with it a second pair.
    gAviWriterLimits.superEntries = 1;
    const std::string path = Scratch("full.avi");
    vlAviWriter *w = nullptr;
    ASSERT_EQ(OpenAviWriter(path.c_str(), 25, 16, 16, 90, 0, "t", &w), 0);
    vlBitMap *b = Pattern(16, 16, 0);
    ASSERT_EQ(WriteAviFrame(w, b, 16, 16), 0);  // reaches past the segment limit
    // The refusal repeats for later frames and does not count as a write failure: closing still
    // succeeds and leaves a readable file with the one accepted frame.
    EXPECT_EQ(WriteAviFrame(w, b, 16, 16), ERR_SAVEANIM);
    EXPECT_EQ(WriteAviFrame(w, b, 16, 16), ERR_SAVEANIM);
    FreeBitMap(b);
    EXPECT_EQ(CloseAviWriter(w), 0);
    vlAviReader *r = nullptr;
    int32_t frames = 0;
    r = OpenAviFile(path.c_str(), nullptr, nullptr, &frames);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(frames, 1);
    CloseAviFile(r);
    if (HaveFfmpeg()) {
        EXPECT_EQ(Probe(path, "stream=nb_read_frames", "v"), "nb_read_frames=1\n");
    }
}

TEST_F(AviTest, WriteFailuresAreReportedWithTheName) {
    // A full disk: the header does not fit.
    vlAviWriter *w = reinterpret_cast<vlAviWriter *>(1);
    EXPECT_EQ(OpenAviWriter("/dev/full", 25, 64, 64, 90, 0, "t", &w), ERR_WRITEFILE);
    EXPECT_EQ(w, nullptr);
    EXPECT_STREQ(gErrorArgString, "/dev/full");

    // A file size limit, in a child of its own: the write that fails
    // reports it, the writer refuses frames from then on and the close
    // returns the error.
    const std::string path = Scratch("limited.avi");
    // Empties the stdio buffers first, so the child does not inherit pending output that could
    // then appear twice.
    fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        // By default this signal ends the process that passes the file size limit. Ignored, it
        // lets the write call fail instead, which is the path under test. Both this and the limit
        // stay in the child.
        signal(SIGXFSZ, SIG_IGN);
        struct rlimit limit = {200000, 200000};
        setrlimit(RLIMIT_FSIZE, &limit);
        vlAviWriter *lw = nullptr;
        // Exit code 2 tells a failed open apart from a wrong result later on.
        if (OpenAviWriter(path.c_str(), 25, 64, 64, 90, 0, "t", &lw) != 0) _exit(2);
        vlBitMap *nb = Noise(64, 64, 9);
        vlErrorCode e = 0;
        int32_t i = 0;
        // The noise frames outgrow 200000 bytes long before 400 are written, so the loop ends with
        // the error. The extra call after it shows that the writer keeps refusing.
        for (; i < 400 && e == 0; i++) e = WriteAviFrame(lw, nb, 64, 64);
        const vlErrorCode again = WriteAviFrame(lw, nb, 64, 64);
        const vlErrorCode closed = CloseAviWriter(lw);
        // The child leaves through _exit, so it neither goes on with the remaining tests nor runs
        // the parent's exit handlers. Status 0 means that the failing frame, the next frame and
        // the close all gave ERR_WRITEFILE and that the path was recorded.
        _exit(e == ERR_WRITEFILE && again == ERR_WRITEFILE && closed == ERR_WRITEFILE && i < 400 &&
                      std::strcmp(gErrorArgString, path.c_str()) == 0
                  ? 0
                  : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    // A child ended by a signal fails here as well, since WIFEXITED is then false.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST_F(AviTest, EveryPixelFormatAndScaledPicturesAreEncoded) {
    const std::string path = Scratch("formats.avi");
    vlAviWriter *w = nullptr;
    ASSERT_EQ(OpenAviWriter(path.c_str(), 25, 32, 16, 95, 1, "s", &w), 0);
    // Direct words (0xAARRGGBB and 0xBBGGRRAA), a copy (0xRRGGBBAA), and a
    // picture of twice the size, scaled.
    const int32_t formats[] = {PIXFMT_ARGB32, PIXFMT_BGRA32, PIXFMT_RGBA32, PIXFMT_ABGR32};
    for (int32_t format : formats) {
        // The format is set before the bitmap is allocated, so that the bitmap takes it. One
        // writer meets all four formats in turn, each at its own size and at twice that size.
        gDisplayPixelFormat = format;
        for (int32_t side : {1, 2}) {
            vlBitMap *b = AllocBitMap(32 * side, 16 * side);
            for (int32_t y = 0; y < 16 * side; y++)
                for (int32_t x = 0; x < 32 * side; x++) WriteBitMapPixel(b, x, y, 0x2080E0, 0);
            ASSERT_EQ(WriteAviFrame(w, b, 32 * side, 16 * side), 0);
            FreeBitMap(b);
        }
    }
    ASSERT_EQ(CloseAviWriter(w), 0);
    vlAviReader *r = OpenAviFile(path.c_str(), nullptr, nullptr, nullptr);
    ASSERT_NE(r, nullptr);
    // Four formats with two sizes make 8 frames. The three channels of 0x2080E0 lie far apart, so
    // swapped channels go well beyond the tolerance of 4, which a flat colour needs just for JPEG
    // rounding.
    for (int32_t f = 0; f < 8; f++) {
        uint32_t *p = ReadAviFrame(r, f);
        ASSERT_NE(p, nullptr);
        EXPECT_NEAR(int32_t(p[32 * 8 + 8] >> 16 & 255), 0x20, 4) << f;
        EXPECT_NEAR(int32_t(p[32 * 8 + 8] >> 8 & 255), 0x80, 4) << f;
        EXPECT_NEAR(int32_t(p[32 * 8 + 8] & 255), 0xE0, 4) << f;
        FreeMemory(p);
    }
    CloseAviFile(r);
}

// ---- Reader ---------------------------------------------------------------

// A RIFF file built chunk by chunk.
struct Riff {
    std::vector<uint8_t> b;
    void Id(const char *id) { b.insert(b.end(), id, id + 4); }
    void U16(uint32_t v) {
        b.push_back(uint8_t(v));
        b.push_back(uint8_t(v >> 8));
    }
    void U32(uint32_t v) {
        U16(v & 0xFFFF);
        U16(v >> 16);
    }
    // Writes a size of zero as a placeholder, and Close fills it in once the contents are known.
    // The place is kept as an offset because the vector may move its storage while it grows.
    size_t Open(const char *id, const char *type) {  // returns the size field
        Id(id);
        const size_t at = b.size();
        U32(0);
        Id(type);
        return at;
    }
    // The size covers what follows the size field, including the 4-byte type, so an empty list
    // gets 4. Call it when the contents are complete. It adds no pad byte, so the contents must
    // have an even length.
    void Close(size_t at) {
        const uint32_t size = uint32_t(b.size() - at - 4);
        for (int i = 0; i < 4; i++) b[at + i] = uint8_t(size >> (8 * i));
    }
    void Chunk(const char *id, const std::vector<uint8_t> &data) {
        Id(id);
        U32(uint32_t(data.size()));
        b.insert(b.end(), data.begin(), data.end());
        // The pad byte keeps the next chunk at an even offset and is not part of the size written
        // above.
        if (data.size() & 1) b.push_back(0);
    }
};

// The defaults describe a proper file of 4x2 pixels with 24 bits, and a test changes the fields it
// cares about. The frame count goes into the header alone and may disagree with the number of
// chunks.
struct AviSpec {
    int32_t width = 4, height = 2, frames = 2, streams = 1;
    const char *handler = "DIB ";
    int32_t bitCount = 24;
    uint32_t strfSize = 40;
    uint32_t avihSize = 56;
    std::vector<std::vector<uint8_t>> chunks;  // video chunk data, "00dc"
    bool idx1 = true;
    bool relative = true;
    const char *strayEntry = nullptr;  // an extra idx1 entry's id
    uint32_t idx1Claim = 0;            // a size field that lies
};

// Builds the file front to back in one pass: header lists, then the frames while their positions
// are noted, then the index made from those notes.
std::vector<uint8_t> BuildAvi(const AviSpec &s) {
    Riff r;
    const size_t riff = r.Open("RIFF", "AVI ");
    const size_t hdrl = r.Open("LIST", "hdrl");
    r.Id("avih");
    r.U32(s.avihSize);
    // Fourteen words fill the usual 56 bytes of avih. They are written whatever avihSize claims,
    // so another value there makes the size field disagree with the data.
    for (uint32_t v : {40000u, 0u, 0u, 0x10u, uint32_t(s.frames), 0u, uint32_t(s.streams), 0u,
                       uint32_t(s.width), uint32_t(s.height), 0u, 0u, 0u, 0u})
        r.U32(v);
    const size_t strl = r.Open("LIST", "strl");
    r.Id("strh");
    r.U32(56);
    r.Id("vids");
    r.Id(s.handler);
    for (int i = 0; i < 12; i++) r.U32(0);
    r.Id("strf");
    r.U32(s.strfSize);
    const size_t strf = r.b.size();
    r.U32(40);
    r.U32(uint32_t(s.width));
    r.U32(uint32_t(s.height));
    r.U16(1);
    r.U16(uint32_t(s.bitCount));
    r.Id(s.handler);
    for (int i = 0; i < 5; i++) r.U32(0);
    // The 40 bytes of the picture header are cut or extended to the requested size. With 20, the
    // data ends right after the compression code.
    r.b.resize(strf + s.strfSize);
    if (s.strfSize & 1) r.b.push_back(0);
    r.Close(strl);
    r.Close(hdrl);
    const size_t movi = r.Open("LIST", "movi");
    // Open returns the offset of the size field, and the movi id follows 4 bytes later. Relative
    // index offsets count from that id, so the first chunk has offset 4.
    const size_t moviId = movi + 4;
    std::vector<std::pair<uint32_t, uint32_t>> entries;
    for (const std::vector<uint8_t> &c : s.chunks) {
        // The position is taken before the chunk is appended, so it points at the chunk's id. The
        // size is that of the data without a pad byte.
        entries.push_back({uint32_t(s.relative ? r.b.size() - moviId : r.b.size()),
                           uint32_t(c.size())});
        r.Chunk("00dc", c);
    }
    r.Close(movi);
    if (s.idx1) {
        r.Id("idx1");
        const size_t count = entries.size() + (s.strayEntry != nullptr ? 1 : 0);
        // A claim changes just the size field; the real entries still follow.
        r.U32(s.idx1Claim != 0 ? s.idx1Claim : uint32_t(count * 16));
        // The stray entry goes first, so a reader that took it for a frame would shift all the
        // frame numbers after it.
        if (s.strayEntry != nullptr) {
            r.Id(s.strayEntry);
            r.U32(16);
            r.U32(4);
            r.U32(0);
        }
        for (const auto &e : entries) {
            r.Id("00dc");
            r.U32(16);
            r.U32(e.first);
            r.U32(e.second);
        }
    }
    r.Close(riff);
    return r.b;
}

// Bottom-up BGR rows of a 24-bit frame, as python3 writes them.
std::vector<uint8_t> PythonRawFrame(int32_t width, int32_t height, int32_t seed) {
    const std::string out = Scratch("raw.bin");
    // Python computes the frame independently of the C++ code. Rows are rounded up to 4 bytes:
    // width 4 needs 12 and gets no padding, width 6 needs 18 and takes 20. The seed shifts blue
    // and red, which tells frames apart.
    const std::string script =
        "import sys\n"
        "w,h,s=int(sys.argv[1]),int(sys.argv[2]),int(sys.argv[3])\n"
        "row=(w*3+3)//4*4\n"
        "b=bytearray()\n"
        "for y in reversed(range(h)):\n"
        "  r=bytearray()\n"
        "  for x in range(w): r+=bytes(((x*40+s)&255,(y*70)&255,(x*y*13+s)&255))\n"
        "  b+=r+bytes(row-len(r))\n"
        "sys.stdout.buffer.write(b)\n";
    if (!RunTool({picture_test::Python(), "-c", script, std::to_string(width),
                  std::to_string(height), std::to_string(seed)},
                 "", out))
        return {};
    return ReadFile(out);
}

TEST_F(AviTest, UncompressedBottomUpFramesComeOutTopDown) {
    for (int32_t width : {4, 6}) {
        SCOPED_TRACE(width);
        AviSpec s;
        s.width = width;
        s.height = 3;
        s.frames = 2;
        for (int32_t f = 0; f < 2; f++) s.chunks.push_back(PythonRawFrame(width, 3, f * 50));
        ASSERT_FALSE(s.chunks[0].empty());
        const std::string path = Scratch("raw.avi");
        WriteFile(path, BuildAvi(s));
        vlAviReader *r = OpenAviFile(path.c_str(), nullptr, nullptr, nullptr);
        ASSERT_NE(r, nullptr);
        for (int32_t f : {1, 0, 1}) {
            uint32_t *p = ReadAviFrame(r, f);
            if (width == 6) {  // rows padded to 4 bytes: not read
                EXPECT_EQ(p, nullptr);
                continue;
            }
            ASSERT_NE(p, nullptr);
            for (int32_t y = 0; y < 3; y++)
                for (int32_t x = 0; x < width; x++) {
                    // The script's formulas with y counted from the top. In frame 1, pixel (3, 2)
                    // has blue 170, green 140 and red 128, so 0x808CAA is expected. A picture left
                    // upside down would differ in green.
                    const uint32_t blue = uint32_t((x * 40 + f * 50) & 255);
                    const uint32_t green = uint32_t((y * 70) & 255);
                    const uint32_t red = uint32_t((x * y * 13 + f * 50) & 255);
                    EXPECT_EQ(p[y * width + x], red << 16 | green << 8 | blue);
                }
            FreeMemory(p);
        }
        CloseAviFile(r);
    }
}

// An ffmpeg Motion-JPEG AVI with the standard Huffman tables.
std::string FfmpegMjpeg(const std::string &name, bool audio, int32_t frames = 8) {
    const std::string path = Scratch(name);
    std::vector<std::string> args = {"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                                     "testsrc=size=80x48:rate=10"};
    // ffmpeg applies options to the next file named, so the second input has to stand before the
    // output options. With sound, audio chunks lie between the video chunks.
    if (audio) args.insert(args.end(), {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=22050"});
    // The default Huffman setting makes ffmpeg use the standard tables. The test that strips the
    // tables depends on this, because optimised ones could not be replaced by the standard set.
    args.insert(args.end(), {"-frames:v", std::to_string(frames), "-c:v", "mjpeg", "-huffman",
                             "default", "-pix_fmt", "yuvj420p", "-q:v", "3"});
    // The sine source has no end of its own. With -shortest the sound stops when the video does.
    if (audio) args.insert(args.end(), {"-c:a", "pcm_s16le", "-shortest"});
    args.push_back(path);
    return RunTool(args) ? path : "";
}

TEST_F(AviTest, FfmpegFilesReadInAnyOrder) {
    if (!HaveFfmpeg() || !picture_test::HaveTool("djpeg")) GTEST_SKIP() << "ffmpeg or djpeg missing";
    for (bool audio : {false, true}) {
        SCOPED_TRACE(audio);
        const std::string path = FfmpegMjpeg(audio ? "ff_a.avi" : "ff.avi", audio);
        ASSERT_FALSE(path.empty());
        const std::vector<picture_test::Pnm> expected = DjpegFrames(path, 8);
        ASSERT_EQ(expected.size(), 8u);
        int32_t w = 0, h = 0, n = 0;
        vlAviReader *r = OpenAviFile(path.c_str(), &w, &h, &n);
        ASSERT_NE(r, nullptr);
        ASSERT_EQ(w, 80);
        ASSERT_EQ(h, 48);
        ASSERT_EQ(n, 8);
        // Goes back to the start after the last frame and repeats both at the end, with a run of
        // neighbours between.
        for (int32_t f : {7, 0, 3, 4, 5, 1, 7, 0}) {
            uint32_t *p = ReadAviFrame(r, f);
            ASSERT_NE(p, nullptr) << f;
            ASSERT_EQ(expected[size_t(f)].width, 80);
            EXPECT_EQ(WrongPixels(p, expected[size_t(f)]), 0) << f;
            FreeMemory(p);
        }
        CloseAviFile(r);
    }
}

// The JPEG frames of an AVI file, in file order.
std::vector<std::vector<uint8_t>> JpegChunks(const std::vector<uint8_t> &f) {
    std::vector<std::vector<uint8_t>> out;
    // Here video is stream 0, so its chunks are 00dc, where our own writer has 01dc behind its
    // sound stream.
    for (size_t at = 0; at + 10 <= f.size(); at++)
        if (std::memcmp(&f[at], "00dc", 4) == 0 && f[at + 8] == 0xFF && f[at + 9] == 0xD8) {
            const uint32_t size = Le32(f, at + 4);
            out.emplace_back(f.begin() + long(at + 8), f.begin() + long(at + 8 + size));
            at += 8 + size - 1;
        }
    return out;
}

// The frame without its DHT segments.
std::vector<uint8_t> StripDht(const std::vector<uint8_t> &jpeg) {
    const std::string in = Scratch("dht_in.jpg"), out = Scratch("dht_out.jpg");
    WriteFile(in, jpeg);
    // Copies the start marker, then goes from segment to segment by their lengths, which include
    // the two length bytes, and leaves out marker 0xC4. From 0xDA on, the rest is copied as it is,
    // because the compressed data behind it has no segment structure.
    const std::string script =
        "import sys\n"
        "d=open(sys.argv[1],'rb').read()\n"
        "o=bytearray(d[:2]); p=2\n"
        "while p<len(d):\n"
        "  m=d[p+1]; n=(d[p+2]<<8)|d[p+3]\n"
        "  if m==0xDA: o+=d[p:]; break\n"
        "  if m!=0xC4: o+=d[p:p+2+n]\n"
        "  p+=2+n\n"
        "open(sys.argv[2],'wb').write(o)\n";
    if (!RunTool({picture_test::Python(), "-c", script, in, out})) return {};
    return ReadFile(out);
}

TEST_F(AviTest, FramesWithoutHuffmanTablesDecodeAsTheOriginals) {
    if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg missing";
    const std::string path = FfmpegMjpeg("dht.avi", false, 3);
    ASSERT_FALSE(path.empty());
    const std::vector<std::vector<uint8_t>> frames = JpegChunks(ReadFile(path));
    ASSERT_EQ(frames.size(), 3u);
    AviSpec s;
    s.width = 80;
    s.height = 48;
    s.frames = 3;
    s.handler = "mjpg";
    for (const auto &f : frames) {
        s.chunks.push_back(StripDht(f));
        // Proves that tables were really taken out; otherwise the test would pass without trying
        // anything.
        ASSERT_LT(s.chunks.back().size(), f.size());
    }
    const std::string stripped = Scratch("stripped.avi");
    WriteFile(stripped, BuildAvi(s));
    vlAviReader *r = OpenAviFile(stripped.c_str(), nullptr, nullptr, nullptr);
    ASSERT_NE(r, nullptr);
    for (int32_t f = 0; f < 3; f++) {
        // djpeg of the original frame, with its own tables.
        const std::string jpg = Scratch("orig.jpg"), ppm = Scratch("orig.ppm");
        // The reference is the untouched frame. The stripped one has to decode to the same pixels,
        // so the reader must supply the standard tables itself.
        WriteFile(jpg, frames[size_t(f)]);
        ASSERT_TRUE(RunTool({"djpeg", "-outfile", ppm, jpg}));
        const picture_test::Pnm pnm = picture_test::ReadPnm(ppm);
        ASSERT_TRUE(pnm.ok);
        uint32_t *p = ReadAviFrame(r, f);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(WrongPixels(p, pnm), 0) << f;
        FreeMemory(p);
    }
    CloseAviFile(r);
}

TEST_F(AviTest, IndexesAbsoluteRelativeAndAbandoned) {
    // The seed is also the blue value of the top left pixel, so the lowest byte of p[0], 0 or 99,
    // tells which frame was returned.
    const std::vector<uint8_t> frame0 = PythonRawFrame(4, 2, 0), frame1 = PythonRawFrame(4, 2, 99);
    ASSERT_FALSE(frame0.empty());
    struct Case {
        bool idx1, relative;
        const char *stray;
    };
    // The cases are offsets from the movi id, offsets from the start of the file, an extra entry
    // for a stream that does not exist, one with an unknown type, and no index at all. The frames
    // must come out in the same order for all five.
    const Case cases[] = {{true, true, nullptr}, {true, false, nullptr}, {true, true, "05dc"},
                          {true, true, "00xx"},  {false, true, nullptr}};
    for (const Case &c : cases) {
        AviSpec s;
        s.frames = 3;
        s.chunks = {frame0, frame1, frame0};
        s.idx1 = c.idx1;
        s.relative = c.relative;
        s.strayEntry = c.stray;
        const std::string path = Scratch("index.avi");
        WriteFile(path, BuildAvi(s));
        vlAviReader *r = OpenAviFile(path.c_str(), nullptr, nullptr, nullptr);
        ASSERT_NE(r, nullptr);
        for (int32_t f : {2, 1, 1, 0, 2, 0}) {
            uint32_t *p = ReadAviFrame(r, f);
            ASSERT_NE(p, nullptr) << f;
            EXPECT_EQ(p[0] & 255, f == 1 ? 99u : 0u) << f;
            FreeMemory(p);
        }
        CloseAviFile(r);
    }
}

TEST_F(AviTest, HostileFilesFailCleanly) {
    const std::vector<uint8_t> raw = PythonRawFrame(4, 2, 0);
    ASSERT_FALSE(raw.empty());
    struct Case {
        const char *name;
        void (*change)(AviSpec &);
        bool opens;
    };
    const Case cases[] = {
        {"width 0", [](AviSpec &s) { s.width = 0; }, false},
        {"width 70000", [](AviSpec &s) { s.width = 70000; }, false},
        {"huge picture", [](AviSpec &s) { s.width = 60000; s.height = 60000; }, false},
        {"frames past the file", [](AviSpec &s) { s.frames = 0x7FFFFFFF; }, false},
        {"no frames", [](AviSpec &s) { s.frames = 0; }, false},
        {"17 streams", [](AviSpec &s) { s.streams = 17; }, false},
        {"short strf", [](AviSpec &s) { s.strfSize = 20; }, false},
        {"avih size", [](AviSpec &s) { s.avihSize = 52; }, false},
        {"16-bit", [](AviSpec &s) { s.bitCount = 16; }, false},
        {"other codec", [](AviSpec &s) { s.handler = "XVID"; }, false},
        {"idx1 claims 2^31 frames", [](AviSpec &s) { s.idx1Claim = 0x80000000u; }, true},
    };
    // Each case starts from a proper file with two frames and applies its one change, so a refusal
    // can be traced to that change. The index case claims 0x80000000 bytes, or 134217728 entries
    // of 16 bytes, where two exist; it still opens and delivers frame 1.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        AviSpec s;
        s.chunks = {raw, raw};
        c.change(s);
        const std::string path = Scratch("hostile.avi");
        WriteFile(path, BuildAvi(s));
        vlAviReader *r = OpenAviFile(path.c_str(), nullptr, nullptr, nullptr);
        EXPECT_EQ(r != nullptr, c.opens);
        if (r != nullptr) {
            uint32_t *p = ReadAviFrame(r, 1);
            EXPECT_NE(p, nullptr);
            FreeMemory(p);
        }
        // Runs for refused files too, where the reader is null.
        CloseAviFile(r);
    }
}

TEST_F(AviTest, DamagedJpegFramesGiveNull) {
    const std::string good = Scratch("good.avi");
    ASSERT_EQ(WriteAvi(good, 25, 24, 16, 1), 0);
    const std::vector<uint8_t> file = ReadFile(good);
    std::vector<uint8_t> jpeg;
    // Takes the first frame from a file of our own writer, as a sound JPEG to damage in different
    // ways.
    for (size_t at = 0; at + 10 <= file.size(); at++)
        if (std::memcmp(&file[at], "01dc", 4) == 0 && file[at + 8] == 0xFF) {
            jpeg.assign(file.begin() + long(at + 8), file.begin() + long(at + 8 + Le32(file, at + 4)));
            break;
        }
    ASSERT_GT(jpeg.size(), 100u);
    std::vector<uint8_t> longMarker = jpeg;
    // Bytes 4 and 5 hold the APP0 length with the high byte first, so this makes it at least
    // 0xFF00, or 65280.
    longMarker[4] = 0xFF;  // APP0 length far past the chunk
    std::vector<uint8_t> shortMarker = jpeg;
    shortMarker[4] = 0;
    shortMarker[5] = 1;  // length below 2
    std::vector<uint8_t> notJpeg = jpeg;
    // Turns the start marker FF D8 into FF D9, the end marker.
    notJpeg[1] = 0xD9;
    // Eight bytes end in the middle of the APP0 identifier, before the length the segment states.
    const std::vector<uint8_t> cut(jpeg.begin(), jpeg.begin() + 8);
    struct Case {
        const char *name;
        std::vector<uint8_t> frame;
        int32_t width, height;
        bool decodes;
    };
    // The intact frame shows that the wrapping file is in order, so the other results come from
    // the damage. In the second case the JPEG is sound but has 16 rows where the header says 17.
    const Case cases[] = {{"intact", jpeg, 24, 16, true},
                          {"other size than the header", jpeg, 24, 17, false},
                          {"marker past the end", longMarker, 24, 16, false},
                          {"marker length 1", shortMarker, 24, 16, false},
                          {"no SOI", notJpeg, 24, 16, false},
                          {"cut in the marker", cut, 24, 16, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        AviSpec s;
        s.width = c.width;
        s.height = c.height;
        s.frames = 1;
        s.handler = "MJPG";
        s.chunks = {c.frame};
        const std::string path = Scratch("jpeg.avi");
        WriteFile(path, BuildAvi(s));
        vlAviReader *r = OpenAviFile(path.c_str(), nullptr, nullptr, nullptr);
        // The damage lies inside the frame, so the file opens in each case and the failure appears
        // when the frame is read.
        ASSERT_NE(r, nullptr);
        uint32_t *p = ReadAviFrame(r, 0);
        EXPECT_EQ(p != nullptr, c.decodes);
        FreeMemory(p);
        CloseAviFile(r);
    }
    // A chunk whose size runs past the end of the file.
    AviSpec s;
    s.width = 24;
    s.height = 16;
    s.frames = 1;
    s.handler = "MJPG";
    s.chunks = {jpeg};
    // Without an index the chunk's own size field is what the reader has to go by.
    s.idx1 = false;
    std::vector<uint8_t> bytes = BuildAvi(s);
    for (size_t at = 0; at + 4 <= bytes.size(); at++)
        if (std::memcmp(&bytes[at], "00dc", 4) == 0) {
            // This is the high byte of the little-endian size, so the chunk now claims at least
            // 0x40000000 bytes, 1 GiB, in a file of a few kilobytes at most.
            bytes[at + 7] = 0x40;
            break;
        }
    const std::string path = Scratch("past.avi");
    WriteFile(path, bytes);
    vlAviReader *r = OpenAviFile(path.c_str(), nullptr, nullptr, nullptr);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(ReadAviFrame(r, 0), nullptr);
    CloseAviFile(r);
}

}  // namespace
