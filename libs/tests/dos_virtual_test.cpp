// Virtual files: slices of files and of other slices, strings held in
// memory and their release (handles already open read on), and whole files
// read into strings and written from them, with their read and write
// failures.
#include <unistd.h>

#include <cstring>
#include <random>

#include "libs/tests/command_table.h"
#include "libs/tests/dos_test_support.h"

namespace {

using dostest::ReadWhole;
using dostest::WriteWhole;
using libtest::Call;
using libtest::CommandCase;
using libtest::Outcome;
using libtest::Value;

// Checks files that exist just as a name, and whole-file transfers between disk and strings. A
// slice name carries its offset, length, shown name and path, as in ":::chunk5010:100*part.txt/"
// followed by the path; a string name starts with ":::chunkS" and carries a reference, a size and
// an address. DefineVirtualFile and DefineVirtualFileFromString return such names, and
// FileToString, FilePart and OpenFile then take them like ordinary paths. A string name works
// until it is released, while a slice needs no release here.
constexpr int MODE_READ = 1005;

class DosVirtual : public dostest::TempDirTest {
protected:
    // The string result of a call that must succeed.
    std::string Text(const char *command, const std::vector<Value> &arguments) {
        // A failed call is recorded and gives an empty string, so the test runs on and its later
        // comparisons fail as well.
        const Outcome o = Call(command, arguments);
        EXPECT_EQ(o.error, 0) << command;
        return o.error == 0 && !o.results.empty() ? o.results[0].text : std::string();
    }
};

TEST_F(DosVirtual, SlicesOfFilesAndOfSlices) {
    std::string applet(7000, '.');
    // The letters repeat every 26 bytes, so a slice taken at a slightly wrong offset has different
    // contents: byte 5010 is 's', byte 5011 is 't'.
    for (size_t i = 0; i < applet.size(); i++) applet[i] = static_cast<char>('a' + i % 26);
    WriteWhole(Path("applet"), applet);
    const std::string linked = ":::chunk5000:1000*data.bin/" + Path("applet");
    // The offset counts from the start of the given slice: 5000 + 10 = 5010. The new name refers
    // straight to the underlying file and does not wrap the old name.
    const std::string slice = Text("DefineVirtualFile", {linked, 10, 100, "part.txt"});
    EXPECT_EQ(slice, ":::chunk5010:100*part.txt/" + Path("applet"));
    EXPECT_EQ(Call("FileToString", {slice}).results, (std::vector<Value>{applet.substr(5010, 100), 100}));
    // A slice of a plain file; the name shows only the file part.
    const std::string plain = Text("DefineVirtualFile", {Path("applet"), 6990, 10, "some/dir/tail"});
    EXPECT_EQ(plain, ":::chunk6990:10*tail/" + Path("applet"));
    // 6990 + 10 is exactly the file's 7000 bytes, so the slice reaches the last byte.
    EXPECT_EQ(Call("FileToString", {plain}).results, (std::vector<Value>{applet.substr(6990), 10}));
    EXPECT_EQ(Call("FilePart", {plain}).results, std::vector<Value>{"tail"});
    // A slice must stay inside its parent: 950 + 100 passes the 1000 bytes and is refused, while
    // 900 + 100 just fits and starts at 5900. For a plain file the size is not checked at this
    // point, so an offset of 4294967296 is accepted on a 7000-byte file and kept in full. Slices
    // of string files are refused.
    const std::vector<CommandCase> cases = {
        {"DefineVirtualFile", {linked, 950, 100, "x"}, {}, ERR_WRONGUSAGE},
        {"DefineVirtualFile", {linked, 900, 100, "x"}, {":::chunk5900:100*x/" + Path("applet")}, 0},
        {"DefineVirtualFile", {linked, 0, 0, "x"}, {}, ERR_WRONGUSAGE},
        {"DefineVirtualFile", {"", 0, 10, "x"}, {}, ERR_WRONGUSAGE},
        {"DefineVirtualFile", {Path("applet"), -1, 10, "x"}, {}, ERR_WRONGUSAGE},
        {"DefineVirtualFile", {Path("applet"), 0, -10, "x"}, {}, ERR_WRONGUSAGE},
        {"DefineVirtualFile", {linked, 4294967295.0, 4294967295.0, "x"}, {}, ERR_WRONGUSAGE},
        {"DefineVirtualFile", {Path("applet"), 4294967296.0, 4294967296.0, "x"},
         {":::chunk4294967296:4294967296*x/" + Path("applet")}, 0},
        {"DefineVirtualFile", {":::chunkS3:10*x/7f00", 0, 5, "x"}, {}, ERR_WRONGUSAGE},
        {"DefineVirtualFile", {":::chunk5:9", 0, 5, "x"}, {}, ERR_WRONGUSAGE},
        {"DefineVirtualFile", {Path("applet"), 0, 10, std::string(1100, 'n')}, {}, ERR_NAMETOOLONG},
        {"DefineVirtualFile", {"/" + std::string(1040, 'p'), 0, 10, "x"}, {}, ERR_NAMETOOLONG},
    };
    libtest::RunTable(cases);
}

TEST_F(DosVirtual, StringsHeldInMemory) {
    // The count is given because the text contains two zero bytes; without it the string would end
    // after "zero". 4 + 1 + 5 + 1 + 4 makes 15.
    const std::string data("zero\0bytes\0kept", 15);
    const std::string name = Text("DefineVirtualFileFromString", {data, "dir/mem.bin"});
    // Searching backwards from position 0 can match at the very start alone, so this is a prefix
    // test.
    ASSERT_EQ(name.rfind(":::chunkS", 0), 0u);
    EXPECT_NE(name.find(":15*mem.bin/"), std::string::npos) << name;
    EXPECT_EQ(Call("FileToString", {name}).results, (std::vector<Value>{data, 15}));
    EXPECT_EQ(Call("FilePart", {name}).results, std::vector<Value>{"mem.bin"});
    // A file opened before the release reads on; later opens fail.
    ASSERT_EQ(Call("OpenFile", {1, name, MODE_READ}).error, 0);
    // Reads 4 of the 15 bytes before the release, so the 11 that are left must come from the
    // handle that is still open.
    ASSERT_EQ(Call("ReadString", {1, 4}).results, std::vector<Value>{"zero"});
    EXPECT_EQ(Call("UndefineVirtualStringFile", {name}).error, 0);
    EXPECT_EQ(Call("UndefineVirtualStringFile", {name}).error, ERR_WRONGUSAGE);
    EXPECT_EQ(Call("FileToString", {name}).error, ERR_READFILE);
    EXPECT_EQ(Call("OpenFile", {2, name, MODE_READ}).error, ERR_READFILE);
    libtest::RunTable({{"ReadString", {1, 11}, {data.substr(4)}, 0}, {"Eof", {1}, {1}, 0}});
    const std::vector<CommandCase> cases = {
        {"DefineVirtualFileFromString", {"", "x"}, {}, ERR_WRONGUSAGE},
        {"DefineVirtualFileFromString", {"x", std::string(1030, 'n')}, {}, ERR_NAMETOOLONG},
        {"UndefineVirtualStringFile", {":::chunk0:10*x/y"}, {}, ERR_WRONGUSAGE},
        {"UndefineVirtualStringFile", {"plain"}, {}, ERR_WRONGUSAGE},
        {"UndefineVirtualStringFile", {":::chunkS"}, {}, ERR_WRONGUSAGE},
    };
    libtest::RunTable(cases);
    // Only the exact name that was issued releases it: another size,
    // address or reference is someone else's.
    const std::string kept = Text("DefineVirtualFileFromString", {"abcdef", "k"});
    // ":::chunkS" has 9 characters, so the search starts behind the colons of the prefix and finds
    // the one between reference and size.
    const size_t colon = kept.find(':', 9);
    const size_t star = kept.find('*');
    const std::string reference = kept.substr(9, colon - 9);
    const std::string address = kept.substr(kept.rfind('/') + 1);
    // Each name changes one part: size 5 for 6, one more digit on the address, and the next
    // reference number. The check after the loop shows that the refused releases left the string
    // readable.
    const std::vector<std::string> forged = {
        ":::chunkS" + reference + ":5*k/" + address,
        ":::chunkS" + reference + ":6*k/" + address + "0",
        ":::chunkS" + std::to_string(std::stoi(reference) + 1) + ":6*k/" + address,
    };
    for (const std::string &f : forged) EXPECT_EQ(Call("UndefineVirtualStringFile", {f}).error, ERR_WRONGUSAGE) << f;
    EXPECT_EQ(Call("FileToString", {kept}).results, (std::vector<Value>{"abcdef", 6}));
    // The name under another shown file part is the same file.
    EXPECT_EQ(Call("UndefineVirtualStringFile", {kept.substr(0, star) + "*other/" + address}).error, 0);
    EXPECT_EQ(Call("FileToString", {kept}).error, ERR_READFILE);
}

TEST_F(DosVirtual, WholeFilesAndStrings) {
    // The fixed seed gives the same bytes on each run, so a failure can be repeated.
    std::mt19937 rng(4);
    // Covers the empty file, which reads back as an empty string and 0 with no error, and the
    // sizes just below, at and just above 16384.
    for (size_t size : {size_t(0), size_t(1), size_t(16383), size_t(16384), size_t(16385), size_t(100000)}) {
        std::string data(size, '\0');
        for (char &c : data) c = static_cast<char>(rng());
        const std::string path = Path("f" + std::to_string(size));
        ASSERT_EQ(Call("StringToFile", {data, path}).error, 0) << size;
        // Compared as a plain truth value so that a failure does not print up to 100000 random
        // bytes.
        EXPECT_TRUE(ReadWhole(path) == data) << size;
        EXPECT_EQ(Call("FileToString", {path}).results, (std::vector<Value>{data, static_cast<double>(size)})) << size;
    }
    const std::vector<CommandCase> cases = {
        {"FileToString", {Path("missing")}, {}, ERR_READFILE},
        {"FileToString", {dir_}, {}, ERR_READFILE},
        {"StringToFile", {"x", Path("no/dir/f")}, {}, ERR_WRITEFILE},
    };
    libtest::RunTable(cases);
    // Holds the argument of the latest failure, so the StringToFile case has to stay last in the
    // table above.
    EXPECT_EQ(std::string(gErrorArgString), Path("no/dir/f"));
    // This device can be opened for writing but refuses the data for lack of space. Where it is
    // missing the checks are skipped.
    if (access("/dev/full", W_OK) == 0) {
        // A short write, and a write that fails only when the file closes.
        libtest::RunTable({{"StringToFile", {std::string(100000, 'x'), "/dev/full"}, {}, ERR_WRITE},
                           {"StringToFile", {"small", "/dev/full"}, {}, ERR_WRITE}});
    }
    // A read that fails before the end is no end.
    if (access("/proc/self/mem", R_OK) == 0) libtest::RunTable({{"FileToString", {"/proc/self/mem"}, {}, ERR_READ}});
}

}  // namespace
