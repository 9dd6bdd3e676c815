// What the picture tests share: a scratch directory, independent tools run
// without a shell (with their standard input and output redirected to
// files), a reader of the netpbm files those tools write, and the pictures
// our readers hand out.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "media/formats/picture_file.h"
#include "platform/linux/memory.h"

namespace picture_test {

// A directory of its own under the system's temporary directory, removed
// with its files at the end of the test program.
inline const std::string &ScratchDir() {
    static std::string dir = [] {
        char name[] = "/tmp/vl_pictures_XXXXXX";
        const char *made = mkdtemp(name);
        return std::string(made != nullptr ? made : "/tmp");
    }();
    static struct Cleanup {
        ~Cleanup() {
            if (dir.rfind("/tmp/vl_pictures_", 0) != 0) return;
            const pid_t pid = fork();
            if (pid == 0) {
                execlp("rm", "rm", "-rf", dir.c_str(), static_cast<char *>(nullptr));
                _exit(127);
            }
            int status;
            if (pid > 0) waitpid(pid, &status, 0);
        }
    } cleanup;
    return dir;
}

inline std::string Scratch(const std::string &name) { return ScratchDir() + "/" + name; }

// Runs a program; stdin from `input` and stdout into `output` when given.
// True when it exited with 0.
inline bool RunTool(const std::vector<std::string> &args, const std::string &input = "",
                const std::string &output = "") {
    std::vector<char *> argv;
    for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!input.empty()) posix_spawn_file_actions_addopen(&actions, 0, input.c_str(), O_RDONLY, 0);
    if (!output.empty())
        posix_spawn_file_actions_addopen(&actions, 1, output.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return false;
    int status = 0;
    pid_t waited;
    while ((waited = waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
    }
    return waited == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// True when `name` is an executable on PATH (or an absolute path).
inline bool HaveTool(const std::string &name) {
    if (name.find('/') != std::string::npos) return access(name.c_str(), X_OK) == 0;
    const char *path = std::getenv("PATH");
    std::stringstream dirs(path != nullptr ? path : "");
    std::string dir;
    while (std::getline(dirs, dir, ':'))
        if (!dir.empty() && access((dir + "/" + name).c_str(), X_OK) == 0) return true;
    return false;
}

// ImageMagick's convert from the system's packages.
inline std::string Convert() {
    return access("/usr/bin/convert", X_OK) == 0 ? "/usr/bin/convert" : "convert";
}

// Debian's python3, which has the system's modules.
inline std::string Python() {
    return access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3";
}

inline std::string SourceDir() {
    const char *dir = std::getenv("VL_SOURCE_DIR");
    return dir != nullptr ? dir : ".";
}

// The hand-made files of crafted_pictures.py, written once per program;
// "" when python3 is missing or the script failed.
inline const std::string &CraftedDir() {
    static std::string dir = [] {
        const std::string out = Scratch("crafted");
        const std::string script = SourceDir() + "/media/tests/support/crafted_pictures.py";
        return RunTool({Python(), script, out}) ? out : std::string();
    }();
    return dir;
}

inline std::string Crafted(const std::string &name) { return CraftedDir() + "/" + name; }

inline void WriteFile(const std::string &path, const std::vector<uint8_t> &bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
}

inline std::vector<uint8_t> ReadFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// A netpbm picture (P5, P6 or P7) with samples scaled to 8 bits by taking
// the high byte of 16-bit samples.
struct Pnm {
    int32_t width = 0;
    int32_t height = 0;
    int32_t depth = 0;   // samples per pixel
    int32_t maxval = 0;
    std::vector<uint8_t> samples;  // 8-bit
    bool ok = false;
    // 0x00RRGGBB of pixel (x, y); grey is repeated.
    uint32_t Rgb(int32_t x, int32_t y) const {
        const uint8_t *s = &samples[(size_t(y) * width + x) * depth];
        if (depth < 3) return uint32_t(s[0]) << 16 | uint32_t(s[0]) << 8 | s[0];
        return uint32_t(s[0]) << 16 | uint32_t(s[1]) << 8 | s[2];
    }
    // Alpha of pixel (x, y), 255 without an alpha sample.
    uint32_t Alpha(int32_t x, int32_t y) const {
        if (depth != 2 && depth != 4) return 255;
        return samples[(size_t(y) * width + x) * depth + depth - 1];
    }
};

inline Pnm ReadPnm(const std::string &path) {
    Pnm p;
    const std::vector<uint8_t> d = ReadFile(path);
    if (d.size() < 3 || d[0] != 'P') return p;
    size_t at = 2;
    auto token = [&]() {
        for (;;) {
            while (at < d.size() && isspace(d[at])) at++;
            if (at < d.size() && d[at] == '#') {
                while (at < d.size() && d[at] != '\n') at++;
                continue;
            }
            break;
        }
        std::string t;
        while (at < d.size() && !isspace(d[at])) t += char(d[at++]);
        return t;
    };
    if (d[1] == '7') {
        for (;;) {
            const std::string key = token();
            if (key == "ENDHDR" || key.empty()) break;
            const std::string value = token();
            if (key == "WIDTH") p.width = std::stoi(value);
            if (key == "HEIGHT") p.height = std::stoi(value);
            if (key == "DEPTH") p.depth = std::stoi(value);
            if (key == "MAXVAL") p.maxval = std::stoi(value);
            if (key == "TUPLTYPE") {
                while (at < d.size() && d[at] != '\n') at++;
            }
        }
    } else if (d[1] == '5' || d[1] == '6') {
        p.depth = d[1] == '5' ? 1 : 3;
        p.width = std::stoi(token());
        p.height = std::stoi(token());
        p.maxval = std::stoi(token());
    } else {
        return p;
    }
    at++;  // the single white space before the samples
    const size_t count = size_t(p.width) * p.height * p.depth;
    const size_t bytes = p.maxval > 255 ? 2 : 1;
    if (d.size() < at + count * bytes) return p;
    p.samples.resize(count);
    // Samples of fewer than 8 bits are scaled up by repeating their bits
    // (as libpng expands them), 16-bit samples keep their high byte.
    for (size_t i = 0; i < count; i++) {
        uint32_t v = bytes == 2 ? d[at + 2 * i] : d[at + i];
        if (p.maxval > 0 && p.maxval < 255) v = (v * 255 + uint32_t(p.maxval) / 2) / uint32_t(p.maxval);
        p.samples[i] = uint8_t(v);
    }
    p.ok = true;
    return p;
}

// A picture as LoadPictureFile hands it out.
struct Picture {
    int32_t error = -1;
    int32_t width = 0;
    int32_t height = 0;
    int32_t hasAlpha = -1;
    int32_t transparent = -2;
    std::vector<uint32_t> pixels;
    std::vector<uint32_t> palette;
};

inline Picture Load(const std::string &path, int32_t *sharedPalette = nullptr, int32_t pen = -1,
                    int32_t keyColour = 0, bool sizeOnly = false) {
    Picture p;
    uint32_t *pixels = nullptr;
    uint32_t *palette = nullptr;
    p.error = LoadPictureFile(path.c_str(), sharedPalette, pen, keyColour,
                              sizeOnly ? nullptr : &pixels, &palette, &p.transparent, &p.width,
                              &p.height, &p.hasAlpha);
    if (pixels != nullptr) {
        p.pixels.assign(pixels, pixels + size_t(p.width) * p.height);
        FreeMemory(pixels);
    }
    if (palette != nullptr) {
        p.palette.assign(palette, palette + 256);
        FreeMemory(palette);
    }
    return p;
}

// Positions where the picture's colours (alpha byte ignored) differ from a
// netpbm picture, as "x,y ours/theirs" for the first few, and their count.
inline std::string CompareRgb(const Picture &ours, const Pnm &theirs, int32_t *count = nullptr) {
    std::ostringstream out;
    int32_t n = 0;
    if (!theirs.ok || ours.width != theirs.width || ours.height != theirs.height ||
        ours.pixels.size() != size_t(ours.width) * ours.height) {
        out << "sizes differ: ours " << ours.width << "x" << ours.height << " (error "
            << ours.error << "), theirs " << theirs.width << "x" << theirs.height;
        if (count) *count = -1;
        return out.str();
    }
    for (int32_t y = 0; y < ours.height; y++)
        for (int32_t x = 0; x < ours.width; x++) {
            const uint32_t a = ours.pixels[size_t(y) * ours.width + x] & 0xFFFFFF;
            const uint32_t b = theirs.Rgb(x, y);
            if (a != b && n++ < 4) {
                char line[64];
                std::snprintf(line, sizeof line, "%d,%d %06x/%06x ", x, y, a, b);
                out << line;
            }
        }
    if (count) *count = n;
    if (n > 0) out << "(" << n << " pixels)";
    return out.str();
}

// A hand-made file of crafted_pictures.py and what loading it must give.
struct CraftedCase {
    const char *file;
    int32_t error;          // of a full load
    int32_t sizeOnlyError;  // of a size-only load
    const char *expected;   // PPM the pixels must equal, or NULL
};

// What differs from the case, "" when nothing does.
inline std::string CheckCrafted(const CraftedCase &c) {
    std::string out;
    const Picture p = Load(Crafted(c.file));
    if (p.error != c.error) out += "error " + std::to_string(p.error) + " ";
    const int32_t sizeOnly = Load(Crafted(c.file), nullptr, -1, 0, true).error;
    if (sizeOnly != c.sizeOnlyError) out += "size-only error " + std::to_string(sizeOnly) + " ";
    if (c.expected != nullptr) out += CompareRgb(p, ReadPnm(Crafted(c.expected)));
    return out;
}

}  // namespace picture_test
