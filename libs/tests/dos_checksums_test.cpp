// Checksums and patches: CRC32 against python3's zlib.crc32 and MD5 against
// md5sum over the sizes around the read block; ApplyPatch against python3's
// XOR of old shorter, longer and empty, its callback's percentages, its
// read and write failures, and file objects that follow their streams.
#include <unistd.h>

#include <random>
#include <sstream>

#include "libs/tests/command_table.h"
#include "libs/tests/dos_test_support.h"
#include "runtime/vm/vm_api.h"

namespace {

using dostest::ReadWhole;
using dostest::RunCapture;
using dostest::WriteWhole;
using libtest::Call;
using libtest::CommandCase;
using libtest::Outcome;
using libtest::Value;

constexpr int MODE_READ = 1005, MODE_WRITE = 1006;

class DosChecksums : public dostest::TempDirTest {};

std::string Random(size_t size, uint32_t seed) {
    std::mt19937 rng(seed);
    std::string s(size, '\0');
    for (char &c : s) c = static_cast<char>(rng());
    return s;
}

TEST_F(DosChecksums, AgreeWithZlibAndMd5sum) {
    std::string names;
    std::vector<std::string> files;
    for (size_t size : {size_t(0), size_t(1), size_t(65535), size_t(65536), size_t(65537), size_t(300000)}) {
        const std::string path = Path("f" + std::to_string(size));
        WriteWhole(path, Random(size, static_cast<uint32_t>(size)));
        files.push_back(path);
        names += " " + path;
    }
    int status = 0;
    const std::string crcs = RunCapture("/usr/bin/python3 -c \"import sys,zlib\nfor n in sys.argv[1:]: "
                                        "print(zlib.crc32(open(n,'rb').read()))\"" + names, &status);
    ASSERT_EQ(status, 0);
    const std::string sums = RunCapture("md5sum" + names, &status);
    ASSERT_EQ(status, 0);
    std::istringstream crcLines(crcs), sumLines(sums);
    for (const std::string &path : files) {
        std::string crc, sum, name;
        crcLines >> crc;
        sumLines >> sum >> name;
        EXPECT_EQ(Call("CRC32", {path}).results, std::vector<Value>{std::stod(crc)}) << path;
        EXPECT_EQ(Call("MD5", {path}).results, std::vector<Value>{sum}) << path;
    }
    const std::vector<CommandCase> cases = {
        {"CRC32", {""}, {}, ERR_WRONGUSAGE},
        {"MD5", {""}, {}, ERR_WRONGUSAGE},
        {"CRC32", {Path("missing")}, {}, ERR_READFILE},
        {"MD5", {Path("missing")}, {}, ERR_READFILE},
    };
    libtest::RunTable(cases);
    // The same string checksums as the string library's.
    WriteWhole(Path("nine"), "123456789");
    EXPECT_EQ(Call("CRC32", {Path("nine")}).results, Call("CRC32Str", {"123456789"}).results);
    EXPECT_EQ(Call("MD5", {Path("nine")}).results, Call("MD5Str", {"123456789"}).results);
    if (access("/proc/self/mem", R_OK) == 0) {
        libtest::RunTable({{"CRC32", {"/proc/self/mem"}, {}, ERR_READ}, {"MD5", {"/proc/self/mem"}, {}, ERR_READ}});
    }
}

// The progress values a callback (a native function) was called with.
std::vector<int> gProgress;
int32_t RecordProgress(vlVmState *state) {
    VmPushString(state, "progress");
    VmRawGet(state, 1);
    gProgress.push_back(static_cast<int>(VmToNumber(state, -1)));
    return 0;
}
int32_t FailingCallback(vlVmState *) { return ERR_WRONGUSAGE; }
int32_t ClosingCallback(vlVmState *state) {
    VmPushString(state, "closefile");
    VmGetTable(state, VM_GLOBALS_INDEX);
    VmPushNumber(state, 3);
    VmCall(state, 1, 0);
    return 0;
}

class DosPatch : public dostest::TempDirTest {
protected:
    // Applies the patch (files 1 patch, 2 old, 3 new) with the callback.
    int32_t Apply(const std::string &patch, const std::string &old, vlVmNativeFunction callback) {
        WriteWhole(Path("patch"), patch);
        WriteWhole(Path("old"), old);
        EXPECT_EQ(Call("OpenFile", {1, Path("patch"), MODE_READ}).error, 0);
        EXPECT_EQ(Call("OpenFile", {2, Path("old"), MODE_READ}).error, 0);
        EXPECT_EQ(Call("OpenFile", {3, Path("new"), MODE_WRITE}).error, 0);
        gProgress.clear();
        return dostest::CallPushed("ApplyPatch", [&](vlVmState *s) {
                   VmPushNumber(s, 1);
                   VmPushNumber(s, 2);
                   VmPushNumber(s, 3);
                   if (callback != nullptr) VmPushNativeClosure(s, callback, 0);
               }).error;
    }
};

TEST_F(DosPatch, AgreesWithPythonXor) {
    const struct {
        size_t patch, old;
    } sizes[] = {{5, 3}, {3, 5}, {0, 10}, {1000, 0}, {10000, 9999}, {4097, 4096}};
    for (const auto &z : sizes) {
        const std::string patch = Random(z.patch, 1), old = Random(z.old, 2);
        ASSERT_EQ(Apply(patch, old, nullptr), 0) << z.patch << " " << z.old;
        const Outcome position = Call("FilePos", {3});
        EXPECT_EQ(position.results, std::vector<Value>{static_cast<double>(z.patch)});
        EXPECT_EQ(Call("FileLength", {3}).results, std::vector<Value>{static_cast<double>(z.patch)});
        EXPECT_EQ(Call("FilePos", {1}).results, std::vector<Value>{static_cast<double>(z.patch)});
        EXPECT_EQ(Call("FilePos", {2}).results, std::vector<Value>{static_cast<double>(std::min(z.patch, z.old))});
        ASSERT_EQ(Call("CloseFile", {3}).error, 0);
        int status = 0;
        const std::string expected = RunCapture(
            "/usr/bin/python3 -c \"import sys\np=open(sys.argv[1],'rb').read();o=open(sys.argv[2],'rb').read()\n"
            "sys.stdout.buffer.write(bytes(b^(o[i] if i<len(o) else 0xFF) for i,b in enumerate(p)))\" " +
                Path("patch") + " " + Path("old"),
            &status);
        ASSERT_EQ(status, 0);
        EXPECT_TRUE(ReadWhole(Path("new")) == expected) << z.patch << " " << z.old;
    }
    // The last two of five bytes after an old file of three are complements.
    ASSERT_EQ(Apply(std::string("\x01\x02\x03\x0F\xF0", 5), std::string("\x01\x02\x03", 3), nullptr), 0);
    ASSERT_EQ(Call("CloseFile", {3}).error, 0);
    EXPECT_EQ(ReadWhole(Path("new")), std::string("\x00\x00\x00\xF0\x0F", 5));
}

TEST_F(DosPatch, CallbackGetsEachPercentageOnce) {
    ASSERT_EQ(Apply(Random(200, 3), Random(100, 4), RecordProgress), 0);
    std::vector<int> expected;
    for (int i = 1; i <= 100; i++) expected.push_back(i);
    EXPECT_EQ(gProgress, expected);
    // Sizes whose step is not exact in binary: the running sum of python3's
    // doubles gives the same percentages (and may end just below 100).
    for (int n : {3, 7, 9999, 30000}) {
        ASSERT_EQ(Apply(Random(n, 3), "", RecordProgress), 0);
        int status = 0;
        const std::string steps = RunCapture(
            "/usr/bin/python3 -c \"n=" + std::to_string(n) +
                "\ns=0.0;last=0\nfor i in range(n):\n s+=100/n;p=int(s)\n if p!=last: print(p)\n last=p\"",
            &status);
        ASSERT_EQ(status, 0);
        std::string got;
        for (int p : gProgress) got += std::to_string(p) + "\n";
        EXPECT_EQ(got, steps) << n;
    }
    // An empty patch calls nothing and writes nothing.
    ASSERT_EQ(Apply("", "old", RecordProgress), 0);
    EXPECT_TRUE(gProgress.empty());
    EXPECT_EQ(Call("FileLength", {3}).results, std::vector<Value>{0});
}

TEST_F(DosPatch, FailuresGiveTheirCodes) {
    EXPECT_EQ(Apply("abc", "xyz", FailingCallback), ERR_WRONGUSAGE);
    // A callback that closes the new file stops the patch.
    EXPECT_EQ(Apply(Random(500, 5), "", ClosingCallback), ERR_FINDFILE);
    EXPECT_EQ(gErrorArgNumber, 3);
    libtest::RunTable({{"ApplyPatch", {1, 2, 9}, {}, ERR_FINDFILE}, {"ApplyPatch", {9, 2, 3}, {}, ERR_FINDFILE}});
    // The new file cannot be written to: opened for reading.
    WriteWhole(Path("patch"), "abcdef");
    WriteWhole(Path("ro"), "xx");
    ASSERT_EQ(Call("OpenFile", {1, Path("patch"), MODE_READ}).error, 0);
    ASSERT_EQ(Call("OpenFile", {3, Path("ro"), MODE_READ}).error, 0);
    libtest::RunTable({{"ApplyPatch", {1, 1, 3}, {}, ERR_WRITE}});
    // The patch shrank after it was opened: the missing bytes are a read error.
    std::string big = Random(20000, 6);
    WriteWhole(Path("patch"), big);
    ASSERT_EQ(Call("OpenFile", {1, Path("patch"), MODE_READ}).error, 0);
    ASSERT_EQ(Call("OpenFile", {3, Path("new"), MODE_WRITE}).error, 0);
    ASSERT_EQ(truncate(Path("patch").c_str(), 10000), 0);
    WriteWhole(Path("old"), "");
    ASSERT_EQ(Call("OpenFile", {2, Path("old"), MODE_READ}).error, 0);
    libtest::RunTable({{"ApplyPatch", {1, 2, 3}, {}, ERR_READ}, {"FileLength", {3}, {10000}, 0}});
    EXPECT_EQ(Call("ApplyPatch", {1, 2, 3, 5}).error, ERR_FUNCEXPECTED);
}

}  // namespace
