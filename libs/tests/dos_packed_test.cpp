// Packed files: CompressFile byte for byte as python3's zlib packs the same
// file in 16 KB blocks at level -1, both directions unpacked by the other
// side, and damaged packs (every cut, seeded byte flips, wrong magics,
// trailing bytes, missing and unwritable files) giving their codes.
#include <sys/stat.h>
#include <unistd.h>

#include <random>

#include "libs/tests/command_table.h"
#include "libs/tests/dos_test_support.h"

namespace {

using dostest::ReadWhole;
using dostest::RunCapture;
using dostest::WriteWhole;
using libtest::Call;
using libtest::Outcome;
using libtest::Value;

class DosPacked : public dostest::TempDirTest {};

// Bytes that compress somewhat: runs of words and random noise.
std::string Subject(size_t size, uint32_t seed) {
    std::mt19937 rng(seed);
    const char *words[] = {"alpha ", "beta ", "gamma ", "delta\n", "\x00\x01\x02", "zz"};
    std::string out;
    while (out.size() < size) {
        if (rng() % 4 == 0) out += static_cast<char>(rng());
        else out += words[rng() % 6];
    }
    out.resize(size);
    return out;
}

int Python(const std::string &arguments) {
    int status = 0;
    RunCapture(dostest::FormatsScript() + " " + arguments, &status);
    return status;
}

TEST_F(DosPacked, BothWaysWithPythonZlib) {
    for (size_t size : {size_t(0), size_t(1), size_t(16383), size_t(16384), size_t(16385), size_t(10u << 20)}) {
        const std::string source = Subject(size, static_cast<uint32_t>(size));
        const std::string name = std::to_string(size);
        ASSERT_TRUE(WriteWhole(Path(name), source));
        const Outcome packed = Call("CompressFile", {Path(name), Path(name + ".ours")});
        ASSERT_EQ(packed.error, 0) << size;
        ASSERT_EQ(Python("vlpk-pack " + Path(name) + " " + Path(name + ".py")), 0);
        const std::string ours = ReadWhole(Path(name + ".ours"));
        EXPECT_EQ(packed.results, std::vector<Value>{static_cast<double>(ours.size())}) << size;
        EXPECT_TRUE(ours == ReadWhole(Path(name + ".py"))) << "packed bytes differ at size " << size;
        // Each side unpacks the other's pack.
        ASSERT_EQ(Python("vlpk-unpack " + Path(name + ".ours") + " " + Path(name + ".back")), 0);
        EXPECT_TRUE(ReadWhole(Path(name + ".back")) == source) << size;
        const Outcome unpacked = Call("DecompressFile", {Path(name + ".py"), Path(name + ".out")});
        ASSERT_EQ(unpacked.error, 0) << size;
        EXPECT_EQ(unpacked.results, std::vector<Value>{static_cast<double>(size)});
        EXPECT_TRUE(ReadWhole(Path(name + ".out")) == source) << size;
        if (size == 0) {
            EXPECT_EQ(ours.size(), 16u);
        }
    }
}

TEST_F(DosPacked, DamagedPacksGiveTheirCodes) {
    const std::string source = Subject(3000, 9);
    WriteWhole(Path("s"), source);
    ASSERT_EQ(Call("CompressFile", {Path("s"), Path("p")}).error, 0);
    const std::string packed = ReadWhole(Path("p"));
    // Every cut: shorter than the magic, or a stream cut short.
    for (size_t n = 0; n < packed.size(); n++) {
        WriteWhole(Path("cut"), packed.substr(0, n));
        const int32_t e = Call("DecompressFile", {Path("cut"), Path("out")}).error;
        EXPECT_EQ(e, n < 4 ? ERR_PAKFORMAT : ERR_ZLIBDATA) << "cut at " << n;
    }
    // Seeded flips: the four bytes after the magic mean nothing; a flip in
    // the magic is another format; a flip in the stream is never taken for
    // the original data with success unless it reproduces it.
    std::mt19937 rng(5);
    for (int i = 0; i < 400; i++) {
        std::string damaged = packed;
        const size_t at = rng() % damaged.size();
        damaged[at] = static_cast<char>(damaged[at] ^ (1 + rng() % 255));
        WriteWhole(Path("flip"), damaged);
        const int32_t e = Call("DecompressFile", {Path("flip"), Path("out")}).error;
        if (at < 4) EXPECT_EQ(e, ERR_PAKFORMAT) << at;
        else if (at < 8) EXPECT_EQ(e, 0) << at;
        else EXPECT_TRUE(e == ERR_ZLIBDATA || (e == 0 && ReadWhole(Path("out")) == source)) << at << " " << e;
    }
    // Bytes after the stream change nothing.
    WriteWhole(Path("tail"), packed + "trailing bytes");
    EXPECT_EQ(Call("DecompressFile", {Path("tail"), Path("out")}).results, std::vector<Value>{3000});
    EXPECT_TRUE(ReadWhole(Path("out")) == source);
    // Another magic creates no destination.
    WriteWhole(Path("other"), "VLZ" + std::string(1, '\0') + packed.substr(4));
    EXPECT_EQ(Call("DecompressFile", {Path("other"), Path("none")}).error, ERR_PAKFORMAT);
    EXPECT_NE(access(Path("none").c_str(), F_OK), 0);
}

TEST_F(DosPacked, FilesThatCannotBeOpenedOrWritten) {
    WriteWhole(Path("s"), "data");
    libtest::RunTable({
        {"CompressFile", {Path("missing"), Path("p")}, {}, ERR_READFILE},
        {"CompressFile", {Path("s"), Path("no/dir/p")}, {}, ERR_WRITEFILE},
        {"DecompressFile", {Path("missing"), Path("p")}, {}, ERR_READFILE},
    });
    ASSERT_EQ(Call("CompressFile", {Path("s"), Path("p")}).error, 0);
    libtest::RunTable({{"DecompressFile", {Path("p"), Path("no/dir/out")}, {}, ERR_WRITEFILE}});
    EXPECT_EQ(std::string(gErrorArgString), Path("no/dir/out"));
    // A source linked into an applet: a slice of another file.
    WriteWhole(Path("applet"), "xxxxx" + ReadWhole(Path("p")) + "yyy");
    const std::string slice = ":::chunk5:" + std::to_string(ReadWhole(Path("p")).size()) + "*p/" + Path("applet");
    libtest::RunTable({{"DecompressFile", {slice, Path("out")}, {4}, 0}});
    EXPECT_EQ(ReadWhole(Path("out")), "data");
    if (access("/dev/full", W_OK) == 0) {
        // Even the header and the close of the destination are checked.
        libtest::RunTable({{"CompressFile", {Path("s"), "/dev/full"}, {}, ERR_WRITE},
                           {"DecompressFile", {Path("p"), "/dev/full"}, {}, ERR_WRITE}});
    }
}

}  // namespace
