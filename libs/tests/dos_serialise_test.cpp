// Serialised tables and functions: the documented record bytes, seeded
// random nested tables against an independent python3 reader and writer,
// text-form functions against python3's base64, functions that come back
// and run, and damaged or hostile records (depth, lengths beyond the file,
// unknown types, NaN keys, bad text lengths) giving their codes.
#include <cmath>
#include <cstring>
#include <random>

#include "libs/dos/base64.h"
#include "libs/tests/command_table.h"
#include "libs/tests/dos_test_support.h"
#include "runtime/vm/vm_api.h"
#include "tools/vlasm/src/vlasm_chunk.h"
#include "tools/vlasm/src/vlasm_run.h"

namespace {

using dostest::CallPushed;
using dostest::ReadWhole;
using dostest::RunCapture;
using dostest::WriteWhole;
using libtest::Call;
using libtest::Outcome;
using libtest::Value;

// Drives WriteTable, WriteFunction, ReadTable and ReadFunction through the command layer and
// compares either the bytes on disk or the value that comes back. File 1 is the usual write side
// and file 2 the read side; a file is closed before its bytes are inspected, and reads continue
// from where the last record ended. Tables are compared through a sorted text form with numbers as
// raw bits, which the python3 script prints in the same way. Functions start as assembled
// listings, become chunks, and are checked by running them. The machine's stack is shared by these
// steps, so helpers that call it directly remember its top and restore it.
constexpr int MODE_READ = 1005, MODE_WRITE = 1006;

// Gives two lower-case digits per byte, high half first, so "VLT0" becomes 564c5430. The loop
// takes bytes as unsigned char because a negative char would index before the digit table.
std::string Hex(const std::string &bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) out += {digits[c >> 4], digits[c & 15]};
    return out;
}

// Turns pairs of hex digits into bytes. A last odd digit is dropped, and std::stoi throws when a
// pair does not start with a number, so callers pass clean literals of even length.
std::string Unhex(const std::string &hex) {
    std::string out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return out;
}

// Pushes the main function of an assembled listing.
void PushListing(vlVmState *state, const std::string &listing) {
    // Goes from listing to parsed function to chunk bytes to a loaded function on the stack. A
    // failed ASSERT returns from this helper alone, so the caller then carries on with nothing
    // pushed.
    std::string error, chunk;
    auto main = VlasmParse(listing, &error);
    ASSERT_NE(main, nullptr) << error;
    ASSERT_EQ(VlasmWriteChunk(*main, "test", &chunk), 0);
    // State for the reader below. It is a local that owns the chunk bytes, which is enough because
    // the reader is used during the VmLoad call and hands out a pointer into this copy.
    struct Once {
        std::string bytes;
        bool done = false;
    } once{chunk};
    // The first call gives the whole chunk and sets done; the next gives size 0, which tells the
    // loader that the input has ended. The size must be chosen before done is set, or the chunk
    // would look empty from the start.
    auto reader = [](vlVmState *, void *data, size_t *size) -> const char * {
        auto *o = static_cast<Once *>(data);
        *size = o->done ? 0 : o->bytes.size();
        o->done = true;
        return o->bytes.data();
    };
    ASSERT_EQ(VmLoad(state, reader, &once, "test"), 0);
}

// A function that returns the number 42, so a test can tell by one call whether a chunk survived
// its trip through a file.
const char kAnswer[] = "LOADK 0 #42\nRETURN 0 2\n";

// The printed form of the table at the index, as dos_formats.py prints it.
std::string Form(vlVmState *state, int32_t index) {
    // Prints the bits of the double, high byte first: 1.0 gives n3ff0000000000000. Comparing bits
    // needs no decimal rounding and works for NaN, which would not compare equal to itself as a
    // number.
    auto number = [](double d) {
        uint64_t bits;
        std::memcpy(&bits, &d, 8);
        std::string be(8, '\0');
        for (int i = 0; i < 8; i++) be[i] = static_cast<char>(bits >> (56 - 8 * i));
        return "n" + Hex(be);
    };
    // Takes absolute stack positions, since a nested Form pushes more values and would shift
    // relative ones. The string length is passed along so that zero bytes inside a string are
    // printed too. Types other than number, string and table show as "?" and their type number,
    // which makes a comparison fail visibly.
    auto item = [&](int32_t at) -> std::string {
        const int32_t type = VmType(state, at);
        if (type == VM_TNUMBER) return number(VmToNumber(state, at));
        if (type == VM_TSTRING) return "s" + Hex(std::string(VmToString(state, at), VmStringLength(state, at)));
        if (type == VM_TTABLE) return Form(state, at);
        return "?" + std::to_string(type);
    };
    std::vector<std::string> pairs;
    // Nesting costs stack slots at each level, so room is asked for before the first push. On
    // refusal the stack is left as it was and the marker text ends up in the form.
    if (!VmCheckStack(state, 4)) return "<too deep>";
    // A nil key starts the traversal. Each turn finds the key at top - 1 and the value at top,
    // then drops just the value, because VmNext needs the key to find the following pair.
    VmPushNil(state);
    while (VmNext(state, index)) {
        const int32_t top = VmGetTop(state);
        pairs.push_back(item(top - 1) + "=" + item(top));
        VmSetTop(state, -2);
    }
    // Traversal order depends on how the table was filled, so the pairs are sorted as text. Two
    // tables with equal contents then give one and the same form.
    std::sort(pairs.begin(), pairs.end());
    std::string out = "{";
    for (size_t i = 0; i < pairs.size(); i++) out += (i ? "," : "") + pairs[i];
    return out + "}";
}

// ReadTable of file 2: 0 with the table pushed, or the error (nothing pushed).
int32_t PushReadTable(vlVmState *state) {
    // File 2 must already be open for reading. The record is taken at the file's current position,
    // so repeated calls walk through the records one after another.
    libtest::PushCommand(state, "readtable");
    VmPushNumber(state, 2);
    return VmPCall(state, 1, 1, 0);
}

// Adds round-trip helpers to the temporary directory. They use EXPECT and not ASSERT, because
// ASSERT can't be used in a function that returns a value.
class DosSerialise : public dostest::TempDirTest {
protected:
    int32_t Open(int id, const std::string &path, int mode) { return Call("OpenFile", {id, path, mode}).error; }

    // WriteTable of the table that `build` pushes, into a new file: its bytes.
    std::string TableBytes(const std::function<void(vlVmState *)> &build, int32_t *error, int textForm = 0) {
        // Closing comes before ReadWhole so that buffered output has reached the file. The bytes
        // are returned even when *error is set, which lets a test look at what a failed write left
        // behind.
        EXPECT_EQ(Open(1, Path("t"), MODE_WRITE), 0);
        *error = CallPushed("WriteTable", [&](vlVmState *s) {
                     VmPushNumber(s, 1);
                     build(s);
                     VmPushNumber(s, textForm);
                 }).error;
        EXPECT_EQ(Call("CloseFile", {1}).error, 0);
        return ReadWhole(Path("t"));
    }

    // ReadTable from the bytes: its error, and the table's form when there is one.
    std::string ReadTableForm(const std::string &bytes, int32_t *error) {
        WriteWhole(Path("r"), bytes);
        EXPECT_EQ(Open(2, Path("r"), MODE_READ), 0);
        vlVmState *state = libtest::Machine();
        // The top is noted before the read and restored after it, whether a table was pushed or
        // not. On an error the form is the empty string, which differs from "{}", the form of an
        // empty table.
        const int32_t base = VmGetTop(state);
        *error = PushReadTable(state);
        std::string form = *error == 0 ? Form(state, VmGetTop(state)) : "";
        VmSetTop(state, base);
        EXPECT_EQ(Call("CloseFile", {2}).error, 0);
        return form;
    }
};

// Pushes the global that an assembled listing leaves in "t".
void PushBuiltTable(vlVmState *state, const std::string &listing) {
    std::string error;
    // The listing must leave its table in register 0, as the added SETGLOBAL stores that register.
    // VmGetTable then swaps the pushed name for the global's value, so one value more is on the
    // stack. The next listing overwrites "t".
    ASSERT_EQ(VlasmRunText(state, listing + "SETGLOBAL 0 \"t\"\nRETURN 0 1\n", &error), 0) << error;
    VmPushString(state, "t");
    VmGetTable(state, VM_GLOBALS_INDEX);
}

TEST_F(DosSerialise, DocumentedRecords) {
    int32_t e = 0;
    // The hex leaves out the magic. The first case reads as 03 for a string key, 00000001 for its
    // length, 78 for "x", 02 for a number value, 3ff0000000000000 for 1.0, and 00 for the end of
    // the table. Lengths and numbers have their high byte first.
    const struct {
        const char *listing;
        std::string hex;
    } cases[] = {
        {"NEWTABLE 0 0 0\nSETTABLE 0 \"x\" #1\n", "030000000178023ff0000000000000" "00"},
        {"NEWTABLE 0 0 0\n", "00"},
        // A table in a table: type 4, the inner pairs and their end, then the outer end.
        {"NEWTABLE 0 0 0\nNEWTABLE 1 0 0\nSETTABLE 1 #3 \"v\"\nSETTABLE 0 \"t\" 1\n",
         "030000000174" "04" "024008000000000000" "030000000176" "00" "00"},
    };
    for (const auto &c : cases) {
        const std::string bytes = TableBytes([&](vlVmState *s) { PushBuiltTable(s, c.listing); }, &e);
        EXPECT_EQ(e, 0) << c.listing;
        EXPECT_EQ(Hex(bytes), Hex("VLT0") + c.hex) << c.listing;
    }
    // A boolean is left out with its key.
    const std::string withBoolean = TableBytes(
        [](vlVmState *s) {
            // Builds {a = true, b = 2}. VmRawSet with -3 finds the table under the key and value
            // and pops those two, so the table is on top again for the next pair.
            VmNewTable(s);
            VmPushString(s, "a");
            vlVmValue yes;
            VmSetBoolean(&yes, 1);
            VmPushValue(s, &yes);
            VmRawSet(s, -3);
            VmPushString(s, "b");
            VmPushNumber(s, 2);
            VmRawSet(s, -3);
        },
        &e);
    EXPECT_EQ(Hex(withBoolean), Hex("VLT0") + "03000000016202400000000000000000");
    // A handle comes back as the number 0.
    int dummy = 0;
    const std::string handle = TableBytes(
        [&](vlVmState *s) {
            // The address of the handle does not reach the file: its pair is written as type 2
            // with eight zero bytes, the same as a plain number 0.
            VmNewTable(s);
            VmPushString(s, "h");
            VmPushLightUserdata(s, &dummy);
            VmRawSet(s, -3);
        },
        &e);
    EXPECT_EQ(Hex(handle), Hex("VLT0") + "030000000168020000000000000000" "00");
    int32_t r = 0;
    EXPECT_EQ(ReadTableForm(handle, &r), "{s68=n0000000000000000}");
    EXPECT_EQ(r, 0);
}

TEST_F(DosSerialise, RandomTablesAgreeWithPython) {
    const std::string script = dostest::FormatsScript();
    for (int seed = 1; seed <= 16; seed++) {
        int status = 0;
        std::string expected = RunCapture(script + " vlt0-make " + std::to_string(seed) + " " + Path("py"), &status);
        ASSERT_EQ(status, 0);
        // The script ends its line with a newline that Form does not produce, so it is cut off
        // before the comparison.
        expected.pop_back();
        int32_t e = 0;
        EXPECT_EQ(ReadTableForm(ReadWhole(Path("py")), &e), expected) << seed;
        ASSERT_EQ(e, 0) << seed;
        // Written back by WriteTable, python reads the same table.
        ASSERT_EQ(Open(2, Path("py"), MODE_READ), 0);
        ASSERT_EQ(Open(1, Path("ours"), MODE_WRITE), 0);
        vlVmState *state = libtest::Machine();
        const int32_t base = VmGetTop(state);
        ASSERT_EQ(PushReadTable(state), 0);
        // Kept as an absolute position because the command and the file number are pushed on top
        // of the table before it is copied as an argument. The form argument is left out here.
        const int32_t table = VmGetTop(state);
        libtest::PushCommand(state, "writetable");
        VmPushNumber(state, 1);
        VmPushCopy(state, table);
        ASSERT_EQ(VmPCall(state, 2, 0, 0), 0);
        VmSetTop(state, base);
        ASSERT_EQ(Call("CloseFile", {1}).error, 0);
        ASSERT_EQ(Call("CloseFile", {2}).error, 0);
        std::string back = RunCapture(script + " vlt0-read " + Path("ours"), &status);
        ASSERT_EQ(status, 0) << seed;
        back.pop_back();
        EXPECT_EQ(back, expected) << seed;
    }
}

TEST_F(DosSerialise, TextBodiesAreBase64LinesOf72) {
    // 54 bytes are 18 groups of three and give 72 characters, one full line with no line end after
    // it. 55 bytes need 19 groups, so 76 characters and one newline between the lines make 77.
    EXPECT_EQ(Base64LinesLength(54), 72u);
    EXPECT_EQ(Base64LinesLength(55), 77u);
    EXPECT_EQ(Base64LinesLength(0), 0u);
    std::string text(77, '\0');
    Base64EncodeLines(reinterpret_cast<const uint8_t *>(std::string(55, 'a').data()), 55, &text[0]);
    EXPECT_EQ(text.find('\n'), 72u);
    // A function written in both forms; python's base64 of the binary
    // chunk, wrapped at 72, is the text body.
    ASSERT_EQ(Open(1, Path("f"), MODE_WRITE), 0);
    // The two records go into one file back to back, binary first, so the second magic also shows
    // that the first length was right.
    for (int form = 0; form < 2; form++) {
        Outcome o = CallPushed("WriteFunction", [&](vlVmState *s) {
            VmPushNumber(s, 1);
            // The long source name makes the chunk big enough for its base64 to pass 72
            // characters; without it the wrapping would not be tested.
            PushListing(s, std::string(".source \"") + std::string(200, 's') + "\"\n" + kAnswer);
            VmPushNumber(s, form);
        });
        ASSERT_EQ(o.error, 0);
    }
    ASSERT_EQ(Call("CloseFile", {1}).error, 0);
    const std::string bytes = ReadWhole(Path("f"));
    ASSERT_EQ(bytes.substr(0, 4), "VLF0");
    // The length is four bytes, high byte first: 00 00 01 2c would be 300. The uint8_t casts keep
    // bytes above 7f from turning negative and filling the upper bits.
    const uint32_t n = (uint8_t(bytes[4]) << 24) | (uint8_t(bytes[5]) << 16) | (uint8_t(bytes[6]) << 8) | uint8_t(bytes[7]);
    const std::string chunk = bytes.substr(8, n);
    ASSERT_EQ(bytes.substr(8 + n, 4), "VLF1");
    int status = 0;
    const std::string expected = RunCapture(dostest::FormatsScript() + " b64 " + Hex(chunk), &status);
    ASSERT_EQ(status, 0);
    // The compared tail starts right after the VLF1 magic, so it covers the eight length digits as
    // well as the body.
    EXPECT_EQ(bytes.substr(12 + n), expected);
    EXPECT_GT(expected.size(), 80u);
}

// Reads a function record from the bytes, calls it and gives its result
// (or the error of the read).
int32_t ReadAndRun(double *result) {
    // The record comes from file 2 at its current position. On an error *result keeps its old
    // value.
    vlVmState *state = libtest::Machine();
    const int32_t base = VmGetTop(state);
    libtest::PushCommand(state, "readfunction");
    VmPushNumber(state, 2);
    int32_t e = VmPCall(state, 1, 1, 0);
    // The first call left the loaded function on the stack, so it is called directly with no
    // arguments. An error of this run is returned in the same way as an error of the read.
    if (e == 0) e = VmPCall(state, 0, 1, 0);
    if (e == 0) *result = VmToNumber(state, -1);
    VmSetTop(state, base);
    return e;
}

TEST_F(DosSerialise, FunctionsComeBackAndRun) {
    // Table, function, table in one file, read back in that order.
    ASSERT_EQ(Open(1, Path("m"), MODE_WRITE), 0);
    // The key length 300 does not fit in one byte and the value length 70000 does not fit in two,
    // so a length field cut short would show up in the round trip.
    auto table = [](vlVmState *s) {
        VmNewTable(s);
        VmPushString(s, std::string(300, 'k').c_str());
        VmPushString(s, std::string(70000, 'v').c_str());
        VmRawSet(s, -3);
    };
    ASSERT_EQ(CallPushed("WriteTable", [&](vlVmState *s) { VmPushNumber(s, 1); table(s); }).error, 0);
    ASSERT_EQ(CallPushed("WriteFunction", [&](vlVmState *s) { VmPushNumber(s, 1); PushListing(s, kAnswer); VmPushNumber(s, 1); }).error, 0);
    // A table holding functions in the text form, and one in the binary form.
    for (int form = 1; form >= 0; form--) {
        ASSERT_EQ(CallPushed("WriteTable", [&](vlVmState *s) {
                      VmPushNumber(s, 1);
                      VmNewTable(s);
                      VmPushString(s, "f");
                      PushListing(s, kAnswer);
                      VmRawSet(s, -3);
                      VmPushNumber(s, form);
                  }).error,
                  0);
    }
    ASSERT_EQ(Call("CloseFile", {1}).error, 0);
    ASSERT_EQ(Open(2, Path("m"), MODE_READ), 0);
    vlVmState *state = libtest::Machine();
    const int32_t base = VmGetTop(state);
    ASSERT_EQ(PushReadTable(state), 0);
    EXPECT_EQ(Form(state, VmGetTop(state)), "{s" + Hex(std::string(300, 'k')) + "=s" + Hex(std::string(70000, 'v')) + "}");
    VmSetTop(state, base);
    double answer = 0;
    ASSERT_EQ(ReadAndRun(&answer), 0);
    EXPECT_EQ(answer, 42);
    for (int form = 0; form < 2; form++) {
        // Here form just counts the passes. The loop above wrote the text form first, so pass 0
        // reads the table with the text-form function and pass 1 the binary one.
        ASSERT_EQ(PushReadTable(state), 0) << form;
        VmPushString(state, "f");
        // Replaces the pushed key with the function stored under it, ready for the call with no
        // arguments.
        VmRawGet(state, -2);
        ASSERT_EQ(VmPCall(state, 0, 1, 0), 0) << form;
        EXPECT_EQ(VmToNumber(state, -1), 42);
        VmSetTop(state, base);
    }
    // The four records have been read, so the file stands at its end and both commands must report
    // a read out of range.
    libtest::RunTable({{"ReadTable", {2}, {}, ERR_READRANGE}, {"ReadFunction", {2}, {}, ERR_READRANGE}});
}

TEST_F(DosSerialise, TextBodiesWithLineEndsAndBlanks) {
    ASSERT_EQ(Open(1, Path("f"), MODE_WRITE), 0);
    ASSERT_EQ(CallPushed("WriteFunction", [&](vlVmState *s) { VmPushNumber(s, 1); PushListing(s, kAnswer); VmPushNumber(s, 1); }).error, 0);
    ASSERT_EQ(Call("CloseFile", {1}).error, 0);
    const std::string written = ReadWhole(Path("f"));
    // Skips the four magic bytes and the eight length digits.
    std::string body = written.substr(12);
    std::string loose;
    // Each newline becomes a carriage return and newline, and a space and a tab follow positions
    // 5, 15, 25 and so on. Blanks therefore also fall inside groups of four characters.
    for (size_t i = 0; i < body.size(); i++) {
        if (body[i] == '\n') loose += "\r\n";
        else loose += body[i];
        if (i % 10 == 5) loose += " \t";
    }
    char field[16];
    // The length counts the characters as stored, with the added blanks, and is padded to eight
    // digits: 100 is written as 00000064.
    snprintf(field, sizeof field, "%.8lx", static_cast<unsigned long>(loose.size()));
    WriteWhole(Path("g"), "VLF1" + std::string(field) + loose);
    ASSERT_EQ(Open(2, Path("g"), MODE_READ), 0);
    double answer = 0;
    EXPECT_EQ(ReadAndRun(&answer), 0);
    EXPECT_EQ(answer, 42);
    // Upper-case digits in the length, and a length that is no number.
    snprintf(field, sizeof field, "%.8lX", static_cast<unsigned long>(body.size()));
    // The text after the body must not be decoded, so this also checks that the reader stops at
    // the stated length.
    WriteWhole(Path("h"), "VLF1" + std::string(field) + body + "garbage after");
    Call("CloseFile", {2});
    ASSERT_EQ(Open(2, Path("h"), MODE_READ), 0);
    EXPECT_EQ(ReadAndRun(&answer), 0);
    // In the three base64 cases with bad contents the length matches the body, so the error can't
    // come from missing bytes: 0000000c is 12, and AAAA*AAAAAAA has 12 characters.
    const struct {
        const char *name;
        std::string bytes;
        int32_t error;
    } bad[] = {
        {"length not hex", "VLF1" + std::string("0000004g") + body, ERR_BADBASE64},
        {"outside the alphabet", "VLF10000000cAAAA*AAAAAAA", ERR_BADBASE64},
        {"unfinished group", "VLF100000005AAAAA", ERR_BADBASE64},
        {"padding first", "VLF100000004=AAA", ERR_BADBASE64},
        {"length past the end", "VLF1ffffffffAAAA", ERR_READRANGE},
        {"binary length past the end", "VLF0" + Unhex("7fffffff") + "x", ERR_READRANGE},
        {"no chunk", "VLF0" + Unhex("00000004") + "junk", ERR_BADBYTECODE},
        {"empty chunk", "VLF0" + Unhex("00000000"), ERR_BADBYTECODE},
        {"another magic", "VLF2" + Unhex("00000000"), ERR_READFUNC},
        {"cut magic", "VLF", ERR_READRANGE},
    };
    for (const auto &b : bad) {
        Call("CloseFile", {2});
        WriteWhole(Path("b"), b.bytes);
        ASSERT_EQ(Open(2, Path("b"), MODE_READ), 0);
        const int32_t e = ReadAndRun(&answer);
        // For a bad chunk any error will do, since the code may come from the read or from running
        // the result. The other cases must give their exact code.
        if (b.error == ERR_BADBYTECODE) EXPECT_NE(e, 0) << b.name;
        else EXPECT_EQ(e, b.error) << b.name;
    }
}

TEST_F(DosSerialise, HostileTableRecords) {
    int32_t e = 0;
    // Builds depth tables, one inside the other. Each outer one is the number key 0 and the value
    // type 4, then come the end bytes: depth 3 has two such openings and three zero bytes. The
    // zeros are appended as chars, because a "\0" literal would append nothing.
    auto nested = [](int depth) {
        std::string r = "VLT0";
        for (int i = 0; i < depth - 1; i++) r += Unhex("020000000000000000") + "\x04";
        r += '\0';
        for (int i = 0; i < depth - 1; i++) r += '\0';
        return r;
    };
    // 200 levels are the deepest that is accepted; one more gives ERR_STACK.
    ReadTableForm(nested(200), &e);
    EXPECT_EQ(e, 0);
    ReadTableForm(nested(201), &e);
    EXPECT_EQ(e, ERR_STACK);
    // The lengths here claim far more than the few bytes that follow. The NaN-key record is
    // complete, so its error is due to the key and not to a short file.
    const struct {
        const char *name;
        std::string bytes;
        int32_t error;
    } bad[] = {
        {"key length past the end", "VLT0" + Unhex("03ffffffff") + "abc", ERR_READRANGE},
        {"value length past the end", "VLT0" + Unhex("030000000161" "033fffffff") + "abc", ERR_READRANGE},
        {"function length past the end", "VLT0" + Unhex("030000000161" "057ffffff0"), ERR_READRANGE},
        {"unknown key type", "VLT0" + Unhex("0700"), ERR_READTABLE},
        {"unknown value type", "VLT0" + Unhex("030000000161" "0900"), ERR_READTABLE},
        {"nan key", "VLT0" + Unhex("027ff8000000000000" "02" "3ff0000000000000" "00"), ERR_TABLEINDEX},
        {"cut pair", "VLT0" + Unhex("0300000001"), ERR_READRANGE},
        {"no end byte", "VLT0" + Unhex("030000000161023ff0000000000000"), ERR_READRANGE},
        {"another magic", "VLT1" + Unhex("00"), ERR_READTABLE},
    };
    for (const auto &b : bad) {
        EXPECT_EQ(ReadTableForm(b.bytes, &e), "") << b.name;
        EXPECT_EQ(e, b.error) << b.name;
    }
    // A key of any length comes back; a NaN value is kept.
    const std::string key(257, 'K');
    EXPECT_EQ(ReadTableForm("VLT0" + Unhex("0300000101") + key + Unhex("027ff8000000000000" "00"), &e),
              "{s" + Hex(key) + "=n7ff8000000000000}");
    EXPECT_EQ(e, 0);
}

TEST_F(DosSerialise, WritingErrors) {
    int32_t e = 0;
    // A table that holds itself, and one nested beyond the limit.
    TableBytes(
        [](vlVmState *s) {
            // Copies the table as the value of its own key, so following the values would go on
            // forever; the depth limit is what ends the write.
            VmNewTable(s);
            VmPushString(s, "self");
            VmPushCopy(s, -2);
            VmRawSet(s, -3);
        },
        &e);
    EXPECT_EQ(e, ERR_STACK);
    // The returned function captures depth by value, since it runs after this call has ended.
    auto deep = [](int depth) {
        return [depth](vlVmState *s) {
            VmNewTable(s);
            VmPushCopy(s, -1);  // the innermost table so far
            // The stack holds the outermost and the innermost table. After the three pushes it is
            // outer, inner, 0, new, new; VmInsert moves the top copy below inner, VmRawSet stores
            // inner[0] = new, and VmSetTop drops inner. That leaves outer and new for the next
            // turn.
            for (int i = 1; i < depth; i++) {
                VmPushNumber(s, 0);
                VmNewTable(s);
                VmPushCopy(s, -1);
                VmInsert(s, -4);
                VmRawSet(s, -3);
                VmSetTop(s, -2);
            }
            VmSetTop(s, -2);
        };
    };
    TableBytes(deep(200), &e);
    EXPECT_EQ(e, 0);
    TableBytes(deep(201), &e);
    EXPECT_EQ(e, ERR_STACK);
    // Keys of other types are refused; what came before stays.
    const std::string partial = TableBytes(
        [](vlVmState *s) {
            // The second table is the key and 1 its value. The magic is written before the key is
            // looked at, so four bytes remain in the file.
            VmNewTable(s);
            VmNewTable(s);
            VmPushNumber(s, 1);
            VmRawSet(s, -3);
        },
        &e);
    EXPECT_EQ(e, ERR_WRONGUSAGE);
    EXPECT_EQ(partial, "VLT0");
    // A native function is no script function; the magic and the place
    // holder stay.
    ASSERT_EQ(Open(1, Path("n"), MODE_WRITE), 0);
    Outcome o = CallPushed("WriteFunction", [](vlVmState *s) {
        VmPushNumber(s, 1);
        libtest::PushCommand(s, "strlen");
    });
    EXPECT_EQ(o.error, ERR_NOVLFUNC);
    ASSERT_EQ(Call("CloseFile", {1}).error, 0);
    EXPECT_EQ(Hex(ReadWhole(Path("n"))), Hex("VLF0") + "00000000");
    // File 1 is closed and 77 was not opened, yet the error is about the second argument: its type
    // is checked before the file number.
    libtest::RunTable({{"WriteFunction", {1, 2}, {}, ERR_FUNCEXPECTED},
                       {"WriteTable", {77, 2}, {}, ERR_TABEXPECTED}});
    ASSERT_EQ(Open(2, Path("n"), MODE_READ), 0);
    EXPECT_EQ(CallPushed("WriteTable", [](vlVmState *s) { VmPushNumber(s, 2); VmNewTable(s); }).error, ERR_READONLY);
    ASSERT_EQ(Open(3, Path("w"), MODE_WRITE), 0);
    libtest::RunTable({{"ReadTable", {3}, {}, ERR_WRITEONLY}, {"ReadFunction", {3}, {}, ERR_WRITEONLY}});
    // A dump that the device does not take.
    if (access("/dev/full", W_OK) == 0) {
        // Writes to this device fail for lack of space. A chunk of over 20000 bytes and a tiny one
        // must both make WriteFunction itself report the error, before the file is closed.
        for (int form = 0; form < 2; form++) {
            Call("CloseFile", {1});
            ASSERT_EQ(Open(1, "/dev/full", MODE_WRITE), 0);
            o = CallPushed("WriteFunction", [&](vlVmState *s) {
                VmPushNumber(s, 1);
                PushListing(s, "LOADK 0 \"" + std::string(20000, 'c') + "\"\nRETURN 0 2\n");
                VmPushNumber(s, form);
            });
            EXPECT_EQ(o.error, ERR_WRITE) << form;
            Call("CloseFile", {1});
            ASSERT_EQ(Open(1, "/dev/full", MODE_WRITE), 0);
            o = CallPushed("WriteFunction", [&](vlVmState *s) {
                VmPushNumber(s, 1);
                PushListing(s, kAnswer);
                VmPushNumber(s, form);
            });
            EXPECT_EQ(o.error, ERR_WRITE) << form;
        }
    }
}

}  // namespace
