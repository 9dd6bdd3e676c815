// File objects of the dos library: opening and its errors, positions and
// seeks, big-endian numbers against python3's struct.pack, strings and
// lines (also from files that shrink and onto a full device), FileLines
// with its line limit and the descriptors of loops left early.
#include <dirent.h>
#include <unistd.h>

#include <random>
#include <sstream>

#include "libs/tests/command_table.h"
#include "libs/tests/dos_test_support.h"
#include "runtime/vm/vm_api.h"

namespace {

using dostest::ReadWhole;
using dostest::WriteWhole;
using libtest::Call;
using libtest::CommandCase;
using libtest::Outcome;
using libtest::Value;

constexpr int MODE_READWRITE = 1004, MODE_READ = 1005, MODE_WRITE = 1006;

class DosFiles : public dostest::TempDirTest {
protected:
    int32_t Open(int id, const std::string &path, int mode) { return Call("OpenFile", {id, path, mode}).error; }
};

std::string Hex(const std::string &bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

TEST_F(DosFiles, OpenErrors) {
    WriteWhole(Path("a"), "abc");
    const std::vector<CommandCase> cases = {
        {"OpenFile", {1, Path("a"), 1007}, {}, ERR_WRONGUSAGE},
        {"OpenFile", {1, "", MODE_READ}, {}, ERR_WRONGUSAGE},
        {"OpenFile", {1, Path("missing"), MODE_READ}, {}, ERR_READFILE},
        {"OpenFile", {1, Path("no/such/dir/x"), MODE_WRITE}, {}, ERR_WRITEFILE},
        {"OpenFile", {1, Path("no/such/dir/x"), MODE_READWRITE}, {}, ERR_WRITEFILE},
        {"OpenFile", {1, dir_, MODE_READ}, {}, ERR_READFILE},
        {"CloseFile", {77}, {}, ERR_FINDFILE},
        {"Eof", {77}, {}, ERR_FINDFILE},
        {"ReadChr", {77}, {}, ERR_FINDFILE},
        {"SetIOMode", {2}, {}, ERR_WRONGUSAGE},
        // The string length is checked before the file is looked up.
        {"WriteString", {77, "abc", 4}, {}, ERR_STRTOOSHORT},
        {"WriteString", {77, "abc", -1}, {}, ERR_STRTOOSHORT},
    };
    libtest::RunTable(cases);
    EXPECT_EQ(gErrorArgNumber, 77);
    // A handle that names no file.
    int dummy = 0;
    Outcome o = dostest::CallPushed("CloseFile", [&](vlVmState *s) { VmPushLightUserdata(s, &dummy); });
    EXPECT_EQ(o.error, ERR_FINDARRAY);
    // An open with an id that is in use closes the old file first, also
    // when the new open fails.
    ASSERT_EQ(Open(1, Path("a"), MODE_READ), 0);
    EXPECT_EQ(Open(1, Path("missing"), MODE_READ), ERR_READFILE);
    EXPECT_EQ(Call("Eof", {1}).error, ERR_FINDFILE);
}

TEST_F(DosFiles, HandlesOfAutomaticIds) {
    WriteWhole(Path("a"), "xyz");
    vlVmState *state = libtest::Machine();
    Outcome o = dostest::CallPushed("OpenFile", [&](vlVmState *s) {
        VmPushNil(s);
        VmPushString(s, Path("a").c_str());
    });
    ASSERT_EQ(o.error, 0);
    ASSERT_EQ(o.results.size(), 1u);
    EXPECT_EQ(o.results[0].type, VM_TLIGHTUSERDATA);
    // The handle is the record: read through it, then close it.
    libtest::PushCommand(state, "openfile");
    VmPushNil(state);
    VmPushString(state, Path("a").c_str());
    ASSERT_EQ(VmPCall(state, 2, 1, 0), 0);
    void *handle = VmToUserdata(state, -1);
    VmSetTop(state, -2);
    o = dostest::CallPushed("ReadChr", [&](vlVmState *s) { VmPushLightUserdata(s, handle); });
    ASSERT_EQ(o.error, 0);
    EXPECT_EQ(o.results[0], Value('x'));
    EXPECT_EQ(dostest::CallPushed("CloseFile", [&](vlVmState *s) { VmPushLightUserdata(s, handle); }).error, 0);
    EXPECT_EQ(dostest::CallPushed("CloseFile", [&](vlVmState *s) { VmPushLightUserdata(s, handle); }).error,
              ERR_FINDARRAY);
}

TEST_F(DosFiles, SeekPositionsAndModes) {
    WriteWhole(Path("a"), std::string("\xFF\xFF\xFF\xFE\xFF\xFE", 6));
    ASSERT_EQ(Open(1, Path("a"), MODE_READ), 0);
    ASSERT_EQ(Open(2, Path("w"), MODE_WRITE), 0);
    const std::vector<CommandCase> cases = {
        {"FileLength", {1}, {6}, 0},
        {"Eof", {1}, {0}, 0},
        {"ReadInt", {1}, {-2}, 0},
        {"ReadShort", {1}, {65534}, 0},
        {"Eof", {1}, {1}, 0},
        {"ReadChr", {1}, {}, ERR_READRANGE},
        {"Seek", {1, -1}, {}, 0},
        {"FilePos", {1}, {6}, 0},
        {"Seek", {1, 6}, {}, 0},
        {"Seek", {1, 7}, {}, ERR_SEEK},
        {"Seek", {1, -2}, {}, ERR_SEEK},
        {"Seek", {1, 2}, {}, 0},
        {"ReadShort", {1}, {65534}, 0},
        {"Seek", {1, 3}, {}, 0},
        {"ReadChr", {1}, {254}, 0},
        // Reading in the other IO mode gives the same.
        {"SetIOMode", {1}, {}, 0},
        {"Seek", {1, 0}, {}, 0},
        {"ReadInt", {1}, {-2}, 0},
        {"SetIOMode", {0}, {}, 0},
        // ReadString past the end leaves the position.
        {"ReadString", {1, 3}, {}, ERR_READRANGE},
        {"FilePos", {1}, {4}, 0},
        {"ReadString", {1, 0}, {}, ERR_MEM},
        {"ReadString", {1, 2}, {std::string("\xFF\xFE", 2)}, 0},
        {"WriteChr", {1, 1}, {}, ERR_READONLY},
        {"WriteLine", {1, "x"}, {}, ERR_READONLY},
        {"WriteTable", {1}, {}, ERR_MISSINGPARAMTR},
        // A new file opened for writing is at its end at once and grows.
        {"Eof", {2}, {1}, 0},
        {"FileLength", {2}, {0}, 0},
        {"ReadChr", {2}, {}, ERR_WRITEONLY},
        {"ReadLine", {2}, {}, ERR_WRITEONLY},
        {"WriteInt", {2, -2}, {}, 0},
        {"FileLength", {2}, {4}, 0},
        {"WriteChr", {2, 300}, {}, 0},
        {"WriteShort", {2, 70000}, {}, 0},
        {"WriteString", {2, "abcdef", 2}, {}, 0},
        {"WriteString", {2, std::string("x\0y", 3)}, {}, 0},
        {"FilePos", {2}, {12}, 0},
        {"FileLength", {2}, {12}, 0},
        {"Seek", {2, 4}, {}, 0},
        {"WriteChr", {2, 0x2D}, {}, 0},
        {"FileLength", {2}, {12}, 0},
        {"CloseFile", {2}, {}, 0},
    };
    libtest::RunTable(cases);
    EXPECT_EQ(Hex(ReadWhole(Path("w"))), "fffffffe2d117061627800" "79");
}

TEST_F(DosFiles, ReadWriteFilesKeepTheirBytes) {
    WriteWhole(Path("rw"), "0123456789");
    ASSERT_EQ(Open(1, Path("rw"), MODE_READWRITE), 0);
    const std::vector<CommandCase> cases = {
        {"FileLength", {1}, {10}, 0},
        {"ReadChr", {1}, {'0'}, 0},
        {"WriteChr", {1, 'X'}, {}, 0},
        {"ReadChr", {1}, {'2'}, 0},
        {"Seek", {1, -1}, {}, 0},
        {"WriteLine", {1, "end"}, {}, 0},
        {"FileLength", {1}, {14}, 0},
        {"Seek", {1, 10}, {}, 0},
        {"ReadLine", {1}, {"end"}, 0},
        {"CloseFile", {1}, {}, 0},
        // A missing file is created.
        {"OpenFile", {1, Path("new"), MODE_READWRITE}, {}, 0},
        {"FileLength", {1}, {0}, 0},
    };
    libtest::RunTable(cases);
    EXPECT_EQ(ReadWhole(Path("rw")), "0X23456789end\n");
}

// Every write command's bytes against struct.pack with the same integer rule
// (truncation toward zero; outside 32 bits -2147483648; the low bytes kept).
TEST_F(DosFiles, NumbersMatchPythonStructPack) {
    std::mt19937_64 rng(7);
    std::vector<double> values = {0, -1, 255, 256, 65535, 70000, -2, 2147483647, -2147483648.0, 2147483648.0,
                                  -2147483649.0, 1e300, -0.5, 3.99, 1e-310};
    for (int i = 0; i < 200; i++) {
        const double scale = static_cast<double>(1ull << (rng() % 40));
        values.push_back((static_cast<double>(rng() % 2000001) - 1000000.0) / 1000.0 * scale);
    }
    ASSERT_EQ(Open(1, Path("n"), MODE_WRITE), 0);
    std::ostringstream args;
    args.precision(17);
    for (double v : values) {
        ASSERT_EQ(Call("WriteChr", {1, v}).error, 0);
        ASSERT_EQ(Call("WriteShort", {1, v}).error, 0);
        ASSERT_EQ(Call("WriteInt", {1, v}).error, 0);
        ASSERT_EQ(Call("WriteFloat", {1, v}).error, 0);
        args << " " << v;
    }
    ASSERT_EQ(Call("CloseFile", {1}).error, 0);
    int status = 0;
    const std::string expected = dostest::RunCapture(dostest::FormatsScript() + " pack" + args.str(), &status);
    ASSERT_EQ(status, 0);
    EXPECT_EQ(Hex(ReadWhole(Path("n"))) + "\n", expected);
    // And they read back as python's unpack gives them.
    ASSERT_EQ(Open(1, Path("n"), MODE_READ), 0);
    for (double v : values) {
        const double t = std::trunc(v);
        const int64_t i = t >= -2147483648.0 && t <= 2147483647.0 ? static_cast<int64_t>(t) : INT32_MIN;
        const uint32_t u = static_cast<uint32_t>(i);
        EXPECT_EQ(Call("ReadChr", {1}).results[0], Value(static_cast<double>(u & 0xFF))) << v;
        EXPECT_EQ(Call("ReadShort", {1}).results[0], Value(static_cast<double>(u & 0xFFFF))) << v;
        EXPECT_EQ(Call("ReadInt", {1}).results[0], Value(static_cast<double>(static_cast<int32_t>(u)))) << v;
        EXPECT_EQ(Call("ReadFloat", {1}).results[0], Value(v)) << v;
    }
}

TEST_F(DosFiles, Lines) {
    const std::string longLine(1500, 'x');
    WriteWhole(Path("l"), "a\r\nb\n\n" + longLine + "\nlast");
    ASSERT_EQ(Open(1, Path("l"), MODE_READ), 0);
    const std::vector<CommandCase> cases = {
        {"ReadLine", {1}, {"a"}, 0},
        {"ReadLine", {1}, {"b"}, 0},
        {"ReadLine", {1}, {""}, 0},
        {"ReadLine", {1}, {longLine}, 0},
        {"ReadLine", {1}, {"last"}, 0},
        {"ReadLine", {1}, {}, ERR_READRANGE},
    };
    libtest::RunTable(cases);
    WriteWhole(Path("crlf"), "a\r\nb");
    ASSERT_EQ(Open(2, Path("crlf"), MODE_READ), 0);
    libtest::RunTable({{"ReadLine", {2}, {"a"}, 0}, {"ReadLine", {2}, {"b"}, 0}, {"ReadLine", {2}, {}, ERR_READRANGE}});
    // A line longer than the machine's buffer block, from a file of its own.
    const std::string huge(300000, 'q');
    WriteWhole(Path("huge"), huge + "\r\n");
    ASSERT_EQ(Open(3, Path("huge"), MODE_READ), 0);
    libtest::RunTable({{"ReadLine", {3}, {huge}, 0}, {"FilePos", {3}, {300002}, 0}});
}

// A file that shrinks after it was opened gives a read error for the bytes
// it lost; a full device takes no line.
TEST_F(DosFiles, ShrunkFilesAndFullDevices) {
    // Lines of 10 bytes; the file loses its end after it was opened (beyond
    // what the stream may already have buffered).
    std::string text;
    for (int i = 0; i < 1000; i++) text += "line " + std::to_string(1000 + i) + "\n";
    WriteWhole(Path("s"), text);
    ASSERT_EQ(Open(1, Path("s"), MODE_READ), 0);
    ASSERT_EQ(truncate(Path("s").c_str(), 6005), 0);
    for (int i = 0; i < 600; i++) ASSERT_EQ(Call("ReadLine", {1}).results, std::vector<Value>{"line " + std::to_string(1000 + i)});
    libtest::RunTable({{"ReadLine", {1}, {}, ERR_READ},
                       {"FilePos", {1}, {6005}, 0},
                       {"FileLength", {1}, {10000}, 0},
                       {"ReadString", {1, 3}, {}, ERR_READ}});
    if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
    ASSERT_EQ(Open(2, "/dev/full", MODE_WRITE), 0);
    const std::string line(100000, 'z');
    EXPECT_EQ(Call("WriteLine", {2, line}).error, ERR_WRITE);
    const Outcome pos = Call("FilePos", {2});
    ASSERT_EQ(pos.error, 0);
    EXPECT_LT(pos.results[0].number, 100001);
    EXPECT_EQ(Call("FileLength", {2}).results[0], pos.results[0]);
    EXPECT_EQ(Call("WriteString", {2, line}).error, ERR_WRITE);
}

// Runs FileLines over the file and collects what the loop would see.
std::vector<std::string> LinesOf(const std::string &path, size_t stopAfter = SIZE_MAX) {
    vlVmState *state = libtest::Machine();
    const int32_t base = VmGetTop(state);
    std::vector<std::string> lines;
    libtest::PushCommand(state, "filelines");
    VmPushString(state, path.c_str());
    EXPECT_EQ(VmPCall(state, 1, 1, 0), 0);
    while (lines.size() < stopAfter) {
        VmPushCopy(state, -1);
        EXPECT_EQ(VmPCall(state, 0, 1, 0), 0);
        if (VmType(state, -1) == VM_TNIL) break;
        lines.emplace_back(VmToString(state, -1), VmStringLength(state, -1));
        VmSetTop(state, -2);
    }
    VmSetTop(state, base);
    return lines;
}

int OpenDescriptors() {
    int count = 0;
    DIR *d = opendir("/proc/self/fd");
    if (d == nullptr) return -1;
    while (readdir(d) != nullptr) count++;
    closedir(d);
    return count;
}

TEST_F(DosFiles, FileLines) {
    WriteWhole(Path("l"), "a\r\n\nb" + std::string(1500, 'y') + "\nc" + std::string("\0d", 2));
    const std::vector<std::string> lines = LinesOf(Path("l"));
    const std::vector<std::string> expected = {"a", "", "b" + std::string(1023, 'y'), std::string(477, 'y'), "c"};
    EXPECT_EQ(lines, expected);
    WriteWhole(Path("empty"), "");
    EXPECT_TRUE(LinesOf(Path("empty")).empty());
    WriteWhole(Path("exact"), std::string(1024, 'e') + "\n");
    EXPECT_EQ(LinesOf(Path("exact")), (std::vector<std::string>{std::string(1024, 'e'), ""}));
    EXPECT_EQ(Call("FileLines", {Path("missing")}).error, ERR_READFILE);
    EXPECT_EQ(std::string(gErrorArgString), Path("missing"));
}

TEST_F(DosFiles, LoopsLeftEarlyGiveTheirDescriptorsBack) {
    WriteWhole(Path("l"), "1\n2\n3\n");
    vlVmState *state = libtest::Machine();
    VmSetGcThreshold(state, 0);
    const int before = OpenDescriptors();
    for (int i = 0; i < 20; i++) EXPECT_EQ(LinesOf(Path("l"), 1).size(), 1u);
    EXPECT_GE(OpenDescriptors(), before + 1);
    VmSetGcThreshold(state, 0);
    EXPECT_EQ(OpenDescriptors(), before);
    // A loop that ran to its end closed its stream at once.
    EXPECT_EQ(LinesOf(Path("l")).size(), 3u);
    EXPECT_EQ(OpenDescriptors(), before);
}

}  // namespace
