// Memory blocks: the documented cases and the range checks in 64 bits,
// seeded runs of Poke, Peek, FillMem and CopyMem against a python3
// bytearray model, moves to and from file objects, and DumpMem's lines
// byte for byte.
#include <unistd.h>

#include <random>
#include <sstream>

#include "libs/memblock/memblock_ops.h"
#include "libs/tests/command_table.h"
#include "libs/tests/dos_test_support.h"
#include "platform/linux/log.h"
#include "runtime/vm/vm_api.h"

namespace {

using dostest::ReadWhole;
using dostest::WriteWhole;
using libtest::Call;
using libtest::CommandCase;
using libtest::Outcome;
using libtest::Value;

// These are the type numbers the commands take. Type 2 is not among them, and the tests use it as
// an invalid one.
constexpr int INTEGER = 1, STRING = 3, SHORT = 6, BYTE = 7;
constexpr int MODE_READ = 1005, MODE_WRITE = 1006;

class Memblock : public dostest::TempDirTest {
protected:
    // The results are ignored because a test may have freed a block already or not made it at all.
    // The blocks go before the base class does its own cleanup.
    void TearDown() override {
        for (int id = 1; id <= 3; id++) Call("FreeMem", {id});
        dostest::TempDirTest::TearDown();
    }
};

// The rows share blocks 1 and 2 and depend on their order. Numbers are stored highest byte first:
// 305419896 is 0x12345678, so a SHORT at 0 reads 0x1234 = 4660 and a BYTE reads 0x12 = 18. In a
// block of 10 bytes the last INTEGER starts at 6. Strings are written without a terminator, so
// after "Hi" a Poke at 2 joins the two texts.
TEST_F(Memblock, DocumentedCases) {
    // Some checks come before the block is looked up: a negative offset on the absent block 77 is
    // a range error, and a zero length succeeds. FillMem wants length and offset to be multiples
    // of the element size. Offsets near 2147483647 would pass a 32-bit sum of offset and size by
    // overflowing, so they must be range errors.
    const std::vector<CommandCase> cases = {
        {"AllocMem", {1, 0}, {}, ERR_MEM},
        {"AllocMem", {1, -5}, {}, ERR_MEM},
        {"AllocMem", {1, 10}, {}, 0},
        // New blocks start cleared.
        {"Peek", {1, 0}, {0}, 0},
        {"Peek", {1, 6}, {0}, 0},
        {"Poke", {1, 0, 305419896}, {}, 0},
        {"Peek", {1, 0}, {305419896}, 0},
        {"Peek", {1, 0, SHORT}, {4660}, 0},
        {"Peek", {1, 0, BYTE}, {18}, 0},
        {"Poke", {1, 0, -1}, {}, 0},
        {"Peek", {1, 0}, {4294967295.0}, 0},
        {"Peek", {1, 6}, {0}, 0},
        {"Peek", {1, 7}, {}, ERR_MEMRANGE},
        {"Peek", {1, 9, BYTE}, {0}, 0},
        {"Peek", {1, 10, BYTE}, {}, ERR_MEMRANGE},
        {"Peek", {1, 9, SHORT}, {}, ERR_MEMRANGE},
        {"Peek", {1, -1}, {}, ERR_MEMRANGE},
        {"Peek", {77, -1}, {}, ERR_MEMRANGE},
        {"Peek", {1, 0, 2}, {}, ERR_WRONGUSAGE},
        {"Peek", {1, 0, STRING, -1}, {}, ERR_WRONGUSAGE},
        {"Poke", {1, 9, "x", STRING}, {}, ERR_MEMRANGE},
        {"Poke", {1, 9, "", STRING}, {}, 0},
        {"Poke", {1, 2147483646, 1}, {}, ERR_MEMRANGE},
        {"Poke", {1, 2147483647, 1, BYTE}, {}, ERR_MEMRANGE},
        {"Poke", {1, 0, 1, 5}, {}, ERR_WRONGUSAGE},
        {"Poke", {1, -1, 1}, {}, ERR_MEMRANGE},
        {"Poke", {1, 0, std::string("Hi\0", 3), STRING}, {}, 0},
        {"Peek", {1, 0, STRING}, {"Hi"}, 0},
        {"Peek", {1, 0, STRING, 3}, {std::string("Hi\0", 3)}, 0},
        {"Peek", {1, 0, STRING, 11}, {}, ERR_MEMRANGE},
        {"Peek", {1, 10, STRING}, {}, ERR_MEMRANGE},
        {"Poke", {1, 4, "tab\there", STRING}, {}, ERR_MEMRANGE},
        {"Poke", {1, 2, "a\tb\r\n", STRING}, {}, 0},
        {"Peek", {1, 0, STRING}, {"Hia\tb\r\n"}, 0},
        {"FillMem", {1, 0x4142, 4, 2, SHORT}, {}, 0},
        {"Peek", {1, 2}, {0x41424142}, 0},
        {"FillMem", {1, 7, 4, 1, SHORT}, {}, ERR_WRONGUSAGE},
        {"FillMem", {1, 7, 3, 0, SHORT}, {}, ERR_WRONGUSAGE},
        {"FillMem", {1, 7, 4, 2, INTEGER}, {}, ERR_WRONGUSAGE},
        {"FillMem", {1, 7, 8, 0, INTEGER}, {}, 0},
        {"FillMem", {1, 7, 8, 4, INTEGER}, {}, ERR_MEMRANGE},
        {"FillMem", {1, 7, 1, -1}, {}, ERR_MEMRANGE},
        {"FillMem", {1, 7, 1, 0, STRING}, {}, ERR_WRONGUSAGE},
        {"FillMem", {77, 7, 0}, {}, 0},
        {"FillMem", {77, 7, 1}, {}, ERR_FINDMEMBLK},
        {"AllocMem", {2, 10}, {}, 0},
        {"CopyMem", {1, 1, 4}, {}, ERR_WRONGUSAGE},
        {"CopyMem", {1, 77, 0}, {}, 0},
        {"CopyMem", {1, 2, 4, -1}, {}, ERR_MEMRANGE},
        {"CopyMem", {1, 2, 4, 0, -1}, {}, ERR_MEMRANGE},
        {"CopyMem", {1, 2, 4, 7}, {}, ERR_MEMRANGE},
        {"CopyMem", {1, 2, 4, 0, 7}, {}, ERR_MEMRANGE},
        {"CopyMem", {1, 2, 2147483647, 2147483647}, {}, ERR_MEMRANGE},
        {"CopyMem", {77, 2, 4}, {}, ERR_FINDMEMBLK},
        {"CopyMem", {1, 2, 4, 0, 6}, {}, 0},
        {"Peek", {2, 6}, {7}, 0},
        {"DumpMem", {1, 0, -1}, {}, ERR_WRONGUSAGE},
        {"DumpMem", {1, 0, 1}, {}, ERR_MEMRANGE},
        {"DumpMem", {1, 11}, {}, ERR_MEMRANGE},
        {"WriteMem", {1, 1, 4, -1}, {}, ERR_WRONGUSAGE},
        {"ReadMem", {1, 1, 4, -1}, {}, ERR_WRONGUSAGE},
        {"ReadMem", {1, 1, 0, -1}, {}, 0},
        {"FreeMem", {2}, {}, 0},
        {"FreeMem", {2}, {}, ERR_FINDMEMBLK},
        {"Peek", {2, 0}, {}, ERR_FINDMEMBLK},
        // A new block under an id in use replaces it.
        {"AllocMem", {1, 4}, {}, 0},
        {"Peek", {1, 0}, {0}, 0},
        {"Peek", {1, 1, BYTE}, {0}, 0},
        {"Peek", {1, 4, BYTE}, {}, ERR_MEMRANGE},
    };
    libtest::RunTable(cases);
    // Has to follow the table directly: its last row fails on the offset, which is Peek's second
    // argument.
    EXPECT_EQ(gErrorArgNumber, 2);
    int dummy = 0;
    // The address of a local variable serves as a handle that belongs to no block. An unknown
    // handle gives a different error from an unknown number.
    EXPECT_EQ(dostest::CallPushed("FreeMem", [&](vlVmState *s) { VmPushLightUserdata(s, &dummy); }).error, ERR_FINDARRAY);
    // An automatic block is named by its handle.
    vlVmState *state = libtest::Machine();
    // Called on the machine's stack by hand, since a nil id makes the command return a handle,
    // which must be read from the stack as a pointer before it is popped.
    libtest::PushCommand(state, "allocmem");
    VmPushNil(state);
    VmPushNumber(state, 8);
    ASSERT_EQ(VmPCall(state, 2, 1, 0), 0);
    void *handle = VmToUserdata(state, -1);
    VmSetTop(state, -2);
    EXPECT_EQ(dostest::CallPushed("Poke", [&](vlVmState *s) {
                  VmPushLightUserdata(s, handle);
                  // Offset 4 is the last place where a 4-byte number fits in the 8-byte block.
                  VmPushNumber(s, 4);
                  VmPushNumber(s, 99);
              }).error,
              0);
    // Freed here because TearDown knows only the numbered blocks.
    EXPECT_EQ(dostest::CallPushed("FreeMem", [&](vlVmState *s) { VmPushLightUserdata(s, handle); }).error, 0);
}

// Each operation runs through the commands and is also written to a text file, which the script
// replays on its own model. Both sides give one line per operation: the error number, "ok" or the
// value read. The contents of both blocks follow at the end.
TEST_F(Memblock, SeededRunsAgreeWithAPythonModel) {
    std::mt19937 rng(17);
    const int sizes[2] = {37, 64};
    ASSERT_EQ(Call("AllocMem", {1, sizes[0]}).error, 0);
    ASSERT_EQ(Call("AllocMem", {2, sizes[1]}).error, 0);
    const int types[] = {INTEGER, SHORT, BYTE, STRING, 2};
    std::ostringstream ops;
    ops << sizes[0] << " " << sizes[1] << "\n";
    std::string ours;
    // Both ends are included: number(1, 2) is 1 plus the draw modulo 2.
    auto number = [&](int lo, int hi) { return lo + static_cast<int>(rng() % static_cast<uint32_t>(hi - lo + 1)); };
    for (int i = 0; i < 3000; i++) {
        const int block = number(1, 2);
        const int kind = number(0, 3);
        Outcome o;
        if (kind == 0) {
            // From -2 to 66 reaches past both ends of either block, whose sizes are 37 and 64, so
            // the range errors are compared as well.
            const int offset = number(-2, 66);
            // Shifts the unsigned 32-bit draw down by 2^31 to cover the whole signed range.
            const double value = static_cast<double>(static_cast<int64_t>(rng()) - 2147483648LL);
            // One draw in five takes index 4, the invalid type; the others take one of the three
            // numeric types. STRING is left out because the value is a number.
            const int type = types[number(0, 4) == 3 ? 4 : number(0, 2)];
            o = Call("Poke", {block, offset, value, type});
            ops << "poke " << block << " " << offset << " " << static_cast<int64_t>(value) << " " << type << "\n";
        } else if (kind == 1) {
            const int offset = number(-2, 66);
            // Numeric types only, since a result is recorded through its number field.
            const int type = types[number(0, 2)];
            o = Call("Peek", {block, offset, type});
            ops << "peek " << block << " " << offset << " " << type << "\n";
        } else if (kind == 2) {
            const int value = static_cast<int>(rng());
            const int length = number(-1, 40), offset = number(-1, 40);
            // STRING may be drawn here, because FillMem refuses it and the error number is what
            // gets compared.
            const int type = types[number(0, 3)];
            o = Call("FillMem", {block, value, length, offset, type});
            ops << "fill " << block << " " << value << " " << length << " " << offset << " " << type << "\n";
        } else {
            // May be the same block as the source, which CopyMem rejects as wrong usage.
            const int other = number(1, 2);
            const int length = number(-1, 40), from = number(-1, 40), to = number(-1, 40);
            o = Call("CopyMem", {block, other, length, from, to});
            ops << "copy " << block << " " << other << " " << length << " " << from << " " << to << "\n";
        }
        if (o.error != 0) ours += std::to_string(o.error) + "\n";
        else if (o.results.empty()) ours += "ok\n";
        else ours += std::to_string(static_cast<int64_t>(o.results[0].number)) + "\n";
    }
    for (int block = 1; block <= 2; block++) {
        std::string hex;
        // Reads each block in full, so a stray write that no Peek happened to look at still shows
        // up.
        for (int k = 0; k < sizes[block - 1]; k++) {
            char two[3];
            snprintf(two, sizeof two, "%02x", static_cast<int>(Call("Peek", {block, k, BYTE}).results[0].number));
            hex += two;
        }
        ours += hex + "\n";
    }
    ASSERT_TRUE(WriteWhole(Path("ops"), ops.str()));
    int status = 0;
    const std::string model = dostest::RunCapture(dostest::FormatsScript() + " memblock " + Path("ops"), &status);
    // Stops here if the script failed, as its output would then say nothing about the blocks.
    ASSERT_EQ(status, 0);
    EXPECT_EQ(ours, model);
}

// File 1 is open for reading and file 2 for writing. The first ReadMem puts "0123" at offset 2 and
// moves the file position to 4. Asking for 8 more finds only 6, so it fails with the position at
// 10. WriteMem looks for the block before the file: with both missing, the block's error is
// reported.
TEST_F(Memblock, MovesToAndFromFiles) {
    WriteWhole(Path("in"), "0123456789");
    ASSERT_EQ(Call("AllocMem", {1, 8}).error, 0);
    ASSERT_EQ(Call("OpenFile", {1, Path("in"), MODE_READ}).error, 0);
    ASSERT_EQ(Call("OpenFile", {2, Path("out"), MODE_WRITE}).error, 0);
    const std::vector<CommandCase> cases = {
        {"ReadMem", {1, 1, 4, 2}, {}, 0},
        {"FilePos", {1}, {4}, 0},
        {"Peek", {1, 2, STRING, 4}, {"0123"}, 0},
        {"ReadMem", {1, 1, 4, 5}, {}, ERR_MEMRANGE},
        {"ReadMem", {2, 1, 4}, {}, ERR_WRITEONLY},
        {"ReadMem", {9, 1, 4}, {}, ERR_FINDFILE},
        {"ReadMem", {1, 9, 4}, {}, ERR_FINDMEMBLK},
        {"ReadMem", {1, 1, 8}, {}, ERR_READ},
        {"FilePos", {1}, {10}, 0},
        {"WriteMem", {2, 1, 6, 2}, {}, 0},
        {"FileLength", {2}, {6}, 0},
        {"WriteMem", {1, 1, 2}, {}, ERR_READONLY},
        {"WriteMem", {2, 1, 9}, {}, ERR_MEMRANGE},
        {"WriteMem", {9, 9, 4}, {}, ERR_FINDMEMBLK},
        {"WriteMem", {9, 1, 4}, {}, ERR_FINDFILE},
        {"CloseFile", {2}, {}, 0},
    };
    libtest::RunTable(cases);
    // The short read left the bytes it moved.
    EXPECT_EQ(ReadWhole(Path("out")), std::string("6789\0\0", 6));
}

// Runs DumpMem with standard output caught in a file.
std::string Dump(const std::vector<Value> &arguments, int32_t *error, const std::string &path) {
    // Empties the buffer first; text printed earlier would otherwise end up in the file.
    fflush(stdout);
    // Keeps a second descriptor to the real output, as dup2 below closes descriptor 1.
    const int saved = dup(1);
    FILE *f = fopen(path.c_str(), "wb");
    dup2(fileno(f), 1);
    *error = Call("DumpMem", arguments).error;
    // DumpMem's text may still be in the stdout buffer, and it must be written out while
    // descriptor 1 points at the file.
    fflush(stdout);
    dup2(saved, 1);
    close(saved);
    fclose(f);
    return ReadWhole(path);
}

TEST_F(Memblock, DumpLines) {
    ASSERT_EQ(Call("AllocMem", {1, 20}).error, 0);
    // The text has 11 letters and signs, then three special bytes. In the text column 0x01 and
    // 0x7f appear as dots, as zeros do, but 0xe9 is printed as it is.
    ASSERT_EQ(Call("Poke", {1, 0, std::string("Hello, dump\x01\x7f\xe9", 14), STRING}).error, 0);
    ASSERT_EQ(Call("Poke", {1, 16, 0x41FF2042}).error, 0);
    int32_t e = 0;
    // The second row holds 4 of 16 bytes. The 12 missing ones are padded with three spaces each,
    // 36 in all, so the text column stays aligned.
    EXPECT_EQ(Dump({1}, &e, Path("dump")),
              "00000000: 48 65 6c 6c 6f 2c 20 64 75 6d 70 01 7f e9 00 00 Hello, dump..\xe9..\n"
              "00000010: 41 ff 20 42 " + std::string(36, ' ') + "A\xff B\n");
    EXPECT_EQ(e, 0);
    // Length 3 from offset 16: the row address is the offset, and 13 missing bytes give 39 spaces.
    EXPECT_EQ(Dump({1, 3, 16}, &e, Path("dump")), "00000010: 41 ff 20 " + std::string(39, ' ') + "A\xff \n");
    // Offset 20 is just past the end of the block, and the error comes before any line is printed.
    EXPECT_EQ(Dump({1, 0, 20}, &e, Path("dump")), "");
    EXPECT_EQ(e, ERR_MEMRANGE);
    char line[VL_DUMP_LINE];
    const uint8_t full[16] = {};
    // The address with its colon and space takes 10 characters, the bytes 16 * 3 = 48, the text 16
    // and the newline 1, together 75. The buffer needs one more for the terminator that the
    // comparison below relies on.
    EXPECT_EQ(FormatDumpLine(full, 16, 0xFFFFFFF0u, line), 75u);
    std::string zeros;
    for (int i = 0; i < 16; i++) zeros += "00 ";
    EXPECT_EQ(std::string(line), "fffffff0: " + zeros + std::string(16, '.') + "\n");
}

}  // namespace
