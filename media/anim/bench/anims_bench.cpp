// The anim readers and the GIF writer against giflib, on the same data in
// the same run. Each of our cases has a reference case:
//   BM_AnimGifFrames    BM_GiflibFrames   every frame of a 640 x 480, 100-frame
//                                         GIF that `convert -layers Optimize`
//                                         wrote, through GetAnimFileFrame, against
//                                         DGifSlurp plus the same compositing
//                                         into a new array per frame
//   BM_WriteGifFrame    BM_GiflibPutLine  one 640 x 480 frame of 256 colours
//                                         written, against EGifPutLine
//   BM_IffAnimFrames    (ffmpeg, by the script)  every frame of a 640 x 480,
//                                         8-plane, 100-frame mode-5 ANIM
//
// `anims_bench --write-fixtures DIR` only writes the two files into DIR
// (the script hands the ANIM to ffmpeg).
#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#ifdef VL_HAVE_GIFLIB
#include <gif_lib.h>
#endif

#include "media/anim/anim_file.h"
#include "media/formats/gif_writer.h"
#include "platform/linux/memory.h"

namespace {

constexpr int32_t kWidth = 640;
constexpr int32_t kHeight = 480;
constexpr int32_t kFrames = 100;

// A frame of the scene: a gradient with a few shapes that move.
uint32_t ScenePixel(int32_t frame, int32_t x, int32_t y) {
    // The divisions keep each channel below 255: x = 639 gives 254, and so does y = 479.
    uint32_t r = uint32_t(x * 255 / kWidth), g = uint32_t(y * 255 / kHeight), b = 96;
    // The disc moves 4 pixels right per frame, while its height repeats every 20 frames between
    // 200 and 295.
    const int32_t cx = 100 + frame * 4, cy = 200 + (frame % 20) * 5;
    if ((x - cx) * (x - cx) + (y - cy) * (y - cy) < 60 * 60) r = 250, g = 40, b = 40;
    // Tested after the disc, so the bar lies on top where they meet. It moves one pixel left per
    // frame, from columns 401 to 459 in frame 0.
    if (x > 400 - frame && x < 460 - frame && y > 50 && y < 150) r = 30, g = 200, b = 30;
    return r << 16 | g << 8 | b;
}

// Runs a program found through PATH and waits for it. True only when it exits normally with status
// 0, so a crash or a missing program counts as failure.
bool Run(const std::vector<std::string> &args) {
    const pid_t pid = fork();
    if (pid == 0) {
        std::vector<char *> argv;
        for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        // Reached only if execvp fails. _exit ends the child without running the parent's exit
        // handlers or flushing its copied output buffers.
        _exit(127);
    }
    int status = 0;
    // The pid test comes first, because waitpid with -1 after a failed fork would wait for any
    // child.
    return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The GIF: 100 PPM frames handed to ImageMagick.
std::string WriteGif(const std::string &dir) {
    // The delay is in hundredths of a second, so 4 is 40 milliseconds, the same as the 40 passed
    // in BM_WriteGifFrame.
    std::vector<std::string> args = {"convert", "-delay", "4"};
    std::vector<uint8_t> rgb(size_t(kWidth) * kHeight * 3);
    for (int32_t f = 0; f < kFrames; f++) {
        for (int32_t y = 0; y < kHeight; y++)
            for (int32_t x = 0; x < kWidth; x++) {
                const uint32_t p = ScenePixel(f, x, y);
                uint8_t *o = &rgb[(size_t(y) * kWidth + x) * 3];
                o[0] = uint8_t(p >> 16);
                o[1] = uint8_t(p >> 8);
                o[2] = uint8_t(p);
            }
        const std::string name = dir + "/frame" + std::to_string(f) + ".ppm";
        FILE *out = std::fopen(name.c_str(), "wb");
        if (out == nullptr) return "";
        // The P6 header announces binary pixels with a maximum of 255, so the three bytes per
        // pixel can follow without conversion.
        std::fprintf(out, "P6\n%d %d\n255\n", kWidth, kHeight);
        std::fwrite(rgb.data(), 1, rgb.size(), out);
        std::fclose(out);
        args.push_back(name);
    }
    const std::string gif = dir + "/scene.gif";
    // Optimize cuts frames down to the areas that changed, which makes the readers composite
    // instead of just copying full pictures.
    args.insert(args.end(), {"-layers", "Optimize", gif});
    return Run(args) ? gif : "";
}

// ---- A mode-5 IFF ANIM writer for the benchmark's file --------------------

void Put32(std::vector<uint8_t> &o, uint32_t v) {
    // IFF numbers are big-endian: 0x01020304 is stored as 01 02 03 04.
    for (int32_t s = 24; s >= 0; s -= 8) o.push_back(uint8_t(v >> s));
}
// The length leaves out the pad byte that keeps chunks on even offsets: 5 bytes of data are stored
// with length 5 and take 6. A chunk holding others is built from the inside out, since its length
// must be known first.
void Chunk(std::vector<uint8_t> &o, const char *id, const std::vector<uint8_t> &data) {
    o.insert(o.end(), id, id + 4);
    Put32(o, uint32_t(data.size()));
    o.insert(o.end(), data.begin(), data.end());
    if (data.size() & 1) o.push_back(0);
}

constexpr int32_t kPlanes = 8;
// 640 pixels make 80 bytes, an even number, so the rows need none of the padding to 16 bits that
// ILBM asks for.
constexpr int32_t kRowBytes = kWidth / 8;

// Index frames: the scene's colours cut to 8 bits.
std::vector<uint8_t> IndexFrame(int32_t f) {
    std::vector<uint8_t> idx(size_t(kWidth) * kHeight);
    for (int32_t y = 0; y < kHeight; y++)
        for (int32_t x = 0; x < kWidth; x++) {
            const uint32_t p = ScenePixel(f, x, y);
            // Three bits of red, three of green and two of blue. The disc's 250, 40, 40 gives
            // 0xE0, 0x04 and 0, together 0xE4.
            idx[size_t(y) * kWidth + x] = uint8_t((p >> 16 & 0xE0) | (p >> 11 & 0x1C) | (p >> 6 & 0x3));
        }
    return idx;
}

// Splits the indices into bit planes stored one whole plane after another. Bit p goes to plane p,
// with the leftmost pixel in the top bit: x = 10 is byte 1, mask 0x20.
std::vector<uint8_t> Planes(const std::vector<uint8_t> &idx) {
    std::vector<uint8_t> planes(size_t(kRowBytes) * kHeight * kPlanes, 0);
    for (int32_t p = 0; p < kPlanes; p++)
        for (int32_t y = 0; y < kHeight; y++)
            for (int32_t x = 0; x < kWidth; x++)
                if (idx[size_t(y) * kWidth + x] >> p & 1)
                    planes[(size_t(p) * kHeight + y) * kRowBytes + x / 8] |= uint8_t(0x80 >> (x & 7));
    return planes;
}

// One plane's mode-5 data: per column, skips over unchanged bytes and
// copies of changed runs.
std::vector<uint8_t> PlaneDelta(const uint8_t *old, const uint8_t *now) {
    std::vector<uint8_t> out;
    for (int32_t c = 0; c < kRowBytes; c++) {
        // Collected apart from the output, because the number of operations has to stand before
        // them.
        std::vector<uint8_t> ops;
        int32_t count = 0, y = 0, skip = 0;
        while (y < kHeight) {
            // Unchanged bytes are only counted here. Skips are written when a change follows, so
            // unchanged rows at the bottom cost nothing and an unchanged column is a single 0.
            if (old[y * kRowBytes + c] == now[y * kRowBytes + c]) {
                skip++;
                y++;
                continue;
            }
            // A skip has its top bit clear and so reaches 127 at most: 300 rows become 127, 127
            // and 46.
            while (skip > 0) {
                const int32_t n = skip > 127 ? 127 : skip;
                ops.push_back(uint8_t(n));
                count++;
                skip -= n;
            }
            // The byte at y is known to differ, so the run is at least 1 long. It stops at 127,
            // the most that fits beside the top bit.
            int32_t n = 0;
            while (y + n < kHeight && n < 127 && old[(y + n) * kRowBytes + c] != now[(y + n) * kRowBytes + c]) n++;
            // The set top bit marks a copy: 0x83 is followed by three bytes for three successive
            // rows of this column.
            ops.push_back(uint8_t(0x80 | n));
            for (int32_t i = 0; i < n; i++) ops.push_back(now[(y + i) * kRowBytes + c]);
            count++;
            y += n;
        }
        out.push_back(uint8_t(count));
        out.insert(out.end(), ops.begin(), ops.end());
    }
    return out;
}

std::string WriteAnim(const std::string &dir) {
    std::vector<uint8_t> forms;
    std::vector<std::vector<uint8_t>> planes;
    // All frames are converted up front because each delta needs an earlier one. At 307200 bytes a
    // frame this takes about 31 million bytes.
    for (int32_t f = 0; f < kFrames; f++) planes.push_back(Planes(IndexFrame(f)));
    {
        std::vector<uint8_t> ilbm = {'I', 'L', 'B', 'M'};
        // The 20 bytes of the bitmap header: size, position, planes, then zeros for masking and
        // compression, which is why BODY holds plain rows, and last the pixel aspect and page
        // size.
        std::vector<uint8_t> bmhd = {kWidth >> 8, kWidth & 255, kHeight >> 8, kHeight & 255, 0, 0, 0, 0,
                                     kPlanes, 0, 0, 0, 0, 0, 10, 11, kWidth >> 8, kWidth & 255, kHeight >> 8, kHeight & 255};
        Chunk(ilbm, "BMHD", bmhd);
        std::vector<uint8_t> cmap;
        // Undoes the packing of IndexFrame, with the lost low bits zero: index 0xE4 becomes 224,
        // 32, 0.
        for (int32_t i = 0; i < 256; i++) cmap.insert(cmap.end(), {uint8_t(i & 0xE0), uint8_t(i << 3 & 0xE0), uint8_t(i << 6)});
        Chunk(ilbm, "CMAP", cmap);
        std::vector<uint8_t> body;
        // BODY holds all eight planes of one row before the next row, unlike the array from
        // Planes, so the rows are gathered from eight places.
        for (int32_t y = 0; y < kHeight; y++)
            for (int32_t p = 0; p < kPlanes; p++) {
                const uint8_t *row = &planes[0][(size_t(p) * kHeight + y) * kRowBytes];
                body.insert(body.end(), row, row + kRowBytes);
            }
        Chunk(ilbm, "BODY", body);
        Chunk(forms, "FORM", ilbm);
    }
    // Frame 1 has nothing two back and is compared with frame 0, as frame 2 is, because both
    // buffers start out holding frame 0.
    for (int32_t f = 1; f < kFrames; f++) {
        // Double buffered: each delta applies to the frame two back.
        const std::vector<uint8_t> &old = planes[size_t(f >= 2 ? f - 2 : 0)];
        std::vector<uint8_t> ilbm = {'I', 'L', 'B', 'M'};
        std::vector<uint8_t> anhd(40, 0);
        // Byte 0 of the header selects delta mode 5.
        anhd[0] = 5;
        // The low byte of the relative time, in sixtieths of a second. The interleave field stays
        // 0, which stands for two frames back.
        anhd[17] = 2;
        Chunk(ilbm, "ANHD", anhd);
        // Room for sixteen 32-bit plane offsets. Eight are filled in below and the others stay 0.
        std::vector<uint8_t> dlta(64, 0);
        for (int32_t p = 0; p < kPlanes; p++) {
            const size_t at = size_t(p) * kHeight * kRowBytes;
            const std::vector<uint8_t> d = PlaneDelta(&old[at], &planes[size_t(f)][at]);
            // Counted from the start of the chunk's data and taken before the plane is appended,
            // so plane 0 gets 64.
            const uint32_t offset = uint32_t(dlta.size());
            for (int32_t i = 0; i < 4; i++) dlta[size_t(4 * p + i)] = uint8_t(offset >> (24 - 8 * i));
            dlta.insert(dlta.end(), d.begin(), d.end());
        }
        dlta.resize(dlta.size() + 8, 0);
        Chunk(ilbm, "DLTA", dlta);
        Chunk(forms, "FORM", ilbm);
    }
    std::vector<uint8_t> file;
    std::vector<uint8_t> anim = {'A', 'N', 'I', 'M'};
    anim.insert(anim.end(), forms.begin(), forms.end());
    Chunk(file, "FORM", anim);
    const std::string path = dir + "/scene.anim";
    FILE *out = std::fopen(path.c_str(), "wb");
    if (out == nullptr) return "";
    std::fwrite(file.data(), 1, file.size(), out);
    // Buffered bytes may be written only at the close, so its result decides whether the file
    // counts as made.
    return std::fclose(out) == 0 ? path : "";
}

// Builds both files and the index picture on construction. A failed file leaves its path empty,
// which is what the readers and main test.
struct Fixture {
    std::string dir, gif, anim;
    bool own_dir = false;  // made here, so removed with everything in it at exit
    std::vector<uint8_t> indices;
    uint32_t palette[256];
    explicit Fixture(const char *where = nullptr) {
        if (where != nullptr) {
            dir = where;
        } else {
            char name[] = "/tmp/vl_anims_bench_XXXXXX";
            // mkdtemp puts the real name into the array. If it fails, /tmp itself is used and
            // own_dir stays false, so the destructor does not remove it.
            own_dir = mkdtemp(name) != nullptr;
            dir = own_dir ? name : "/tmp";
        }
        gif = WriteGif(dir);
        anim = WriteAnim(dir);
        indices = IndexFrame(7);
        // A grey ramp, 200 becoming 0xC8C8C8, the same colours that the giflib writer gets.
        for (int32_t i = 0; i < 256; i++) palette[i] = uint32_t(i) * 0x010101u;
    }
    ~Fixture() {
        std::error_code ignored;
        // The overload with an error code reports failure without throwing, as a destructor must
        // not let an exception out.
        if (own_dir) std::filesystem::remove_all(dir, ignored);
    }
};

// Made on first use, before a timed loop begins, and shared by all cases. A run that only writes
// fixtures never gets here and so makes no temporary directory.
Fixture &Data() {
    static Fixture f;
    return f;
}

// Every frame of the file in order through the dispatcher.
void ReadAllFrames(benchmark::State &state, const std::string &path) {
    vlAnimFile *file = nullptr;
    int32_t w, h, n, alpha;
    if (path.empty() || OpenAnimFile(path.c_str(), 0, &file, &w, &h, &n, &alpha) != 0) {
        state.SkipWithError("no fixture");
        return;
    }
    for (auto _ : state) {
        for (int32_t f = 0; f < n; f++) {
            uint32_t *pixels = GetAnimFileFrame(file, f, 0);
            if (pixels == nullptr) {
                state.SkipWithError("frame failed");
                break;
            }
            // Using the last pixel keeps the compiler from dropping the result. The index is
            // computed in 64 bits.
            benchmark::DoNotOptimize(pixels[int64_t(w) * h - 1]);
            // Each frame is handed back before the next is read, so the cost of releasing it is
            // part of the measurement.
            FreeAnimFileFrame(file, pixels);
        }
    }
    state.SetItemsProcessed(state.iterations() * n);
    CloseAnimFile(file);
}

void BM_AnimGifFrames(benchmark::State &state) { ReadAllFrames(state, Data().gif); }
BENCHMARK(BM_AnimGifFrames)->Unit(benchmark::kMillisecond);

void BM_IffAnimFrames(benchmark::State &state) { ReadAllFrames(state, Data().anim); }
BENCHMARK(BM_IffAnimFrames)->Unit(benchmark::kMillisecond);

void BM_WriteGifFrame(benchmark::State &state) {
    const std::string path = Data().dir + "/ours.gif";
    std::vector<uint8_t> indices = Data().indices;
    uint32_t palette[256];
    for (auto _ : state) {
        vlGifWriter *w = nullptr;
        // Copied afresh for each file, so every write starts from the same palette whatever
        // happened to the array before.
        std::memcpy(palette, Data().palette, sizeof palette);
        // The whole life of a file is timed, from opening to closing, as on the giflib side. The
        // first failing call stops the rest.
        if (BeginGifFile(path.c_str(), kWidth, kHeight, &w) != 0 ||
            WriteGifFrame(w, indices.data(), kWidth, kHeight, 40, palette, 256, -1, 0) != 0 ||
            FinishGifFile(w) != 0) {
            state.SkipWithError("write failed");
            break;
        }
    }
}
BENCHMARK(BM_WriteGifFrame)->Unit(benchmark::kMillisecond);

#ifdef VL_HAVE_GIFLIB
// DGifSlurp, then each frame drawn into the canvas by its graphic control
// block (transparency, disposal 2 and 3) and copied into a new array.
void BM_GiflibFrames(benchmark::State &state) {
    const std::string &path = Data().gif;
    for (auto _ : state) {
        int error = 0;
        GifFileType *gif = DGifOpenFileName(path.c_str(), &error);
        if (gif == nullptr || DGifSlurp(gif) != GIF_OK) {
            state.SkipWithError("giflib failed");
            break;
        }
        const int32_t w = gif->SWidth, h = gif->SHeight;
        std::vector<uint32_t> canvas(size_t(w) * h), saved;
        const ColorMapObject *global = gif->SColorMap;
        auto colour = [](const ColorMapObject *map, int index) {
            // The modulo keeps an index beyond the end of a short colour map inside the array.
            const GifColorType &c = map->Colors[index % map->ColorCount];
            return uint32_t(c.Red) << 16 | uint32_t(c.Green) << 8 | c.Blue;
        };
        if (global != nullptr) std::fill(canvas.begin(), canvas.end(), colour(global, gif->SBackGroundColor));
        for (int i = 0; i < gif->ImageCount; i++) {
            const SavedImage &image = gif->SavedImages[i];
            // These values describe a picture that has no control block: no disposal and no
            // transparent colour.
            GraphicsControlBlock gcb = {DISPOSAL_UNSPECIFIED, false, 0, NO_TRANSPARENT_COLOR};
            DGifSavedExtensionToGCB(gif, i, &gcb);
            const ColorMapObject *map = image.ImageDesc.ColorMap ? image.ImageDesc.ColorMap : global;
            const GifImageDesc &d = image.ImageDesc;
            // Disposal to previous needs the canvas as it was before this picture, so it is saved
            // ahead of the drawing.
            if (gcb.DisposalMode == DISPOSE_PREVIOUS) saved = canvas;
            // The loop also ends at the canvas's edge, so a picture reaching past it is cut off.
            for (int y = 0; y < d.Height && d.Top + y < h; y++)
                for (int x = 0; x < d.Width && d.Left + x < w; x++) {
                    const int index = image.RasterBits[y * d.Width + x];
                    if (index != gcb.TransparentColor)
                        canvas[size_t(d.Top + y) * w + d.Left + x] = colour(map, index);
                }
            // A new array for every frame, so that this side bears an allocation and a copy as
            // well.
            uint32_t *frame = static_cast<uint32_t *>(AllocMemory(w * h * 4, 0));
            std::memcpy(frame, canvas.data(), canvas.size() * 4);
            benchmark::DoNotOptimize(frame[w * h - 1]);
            FreeMemory(frame);
            // Disposal comes after the copy because it prepares the canvas for the next picture
            // and must not show in this one.
            if (gcb.DisposalMode == DISPOSE_BACKGROUND) {
                for (int y = 0; y < d.Height && d.Top + y < h; y++)
                    for (int x = 0; x < d.Width && d.Left + x < w; x++)
                        canvas[size_t(d.Top + y) * w + d.Left + x] = colour(global ? global : map, gif->SBackGroundColor);
            } else if (gcb.DisposalMode == DISPOSE_PREVIOUS) {
                canvas = saved;
            }
        }
        // Added up file by file, since the number of pictures is known only once a file has been
        // read.
        state.SetItemsProcessed(state.items_processed() + gif->ImageCount);
        DGifCloseFile(gif, &error);
    }
}
BENCHMARK(BM_GiflibFrames)->Unit(benchmark::kMillisecond);

void BM_GiflibPutLine(benchmark::State &state) {
    const std::string path = Data().dir + "/giflib.gif";
    std::vector<uint8_t> indices = Data().indices;
    GifColorType colours[256];
    for (int32_t i = 0; i < 256; i++) colours[i] = {uint8_t(i), uint8_t(i), uint8_t(i)};
    for (auto _ : state) {
        int error = 0;
        GifFileType *gif = EGifOpenFileName(path.c_str(), false, &error);
        ColorMapObject *map = GifMakeMapObject(256, colours);
        // There is no global colour map, so the palette goes into the file with the picture as its
        // local map.
        bool ok = gif != nullptr && map != nullptr && EGifPutScreenDesc(gif, kWidth, kHeight, 8, 0, nullptr) == GIF_OK &&
                  EGifPutImageDesc(gif, 0, 0, kWidth, kHeight, false, map) == GIF_OK;
        for (int32_t y = 0; ok && y < kHeight; y++)
            ok = EGifPutLine(gif, indices.data() + size_t(y) * kWidth, kWidth) == GIF_OK;
        GifFreeMapObject(map);
        // ok is tested last, so an opened file is closed even when a line failed.
        if (gif == nullptr || EGifCloseFile(gif, &error) != GIF_OK || !ok) {
            state.SkipWithError("giflib failed");
            break;
        }
    }
}
BENCHMARK(BM_GiflibPutLine)->Unit(benchmark::kMillisecond);
#endif

}  // namespace

int main(int argc, char **argv) {
    // Handled before the benchmark library sees the arguments. The directory is the caller's, so
    // the files stay there after the Fixture is destroyed, and the exit status is 1 if either is
    // missing.
    if (argc == 3 && std::strcmp(argv[1], "--write-fixtures") == 0) {
        Fixture f(argv[2]);
        return f.gif.empty() || f.anim.empty() ? 1 : 0;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
