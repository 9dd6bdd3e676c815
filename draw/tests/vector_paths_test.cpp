// Vector paths: the bytes of every command, the buffer's growth, copies,
// appends, the path style and the errors.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/run_globals.h"
#include "display/tests/support/brush_machine.h"
#include "draw/vector/path_record.h"
#include "draw/vector/vector_library.h"

using namespace brushtest;

namespace {

// Runs the path commands through the script machine and then inspects the path records behind
// them, byte by byte. Path() turns an identifier into its record, Hex() dumps the used bytes, and
// Number() fetches a command's numeric result. The tests share one machine, so the library is
// registered once and TearDown frees the vector state between tests. The size cap test works on a
// record of its own instead.
class VectorPaths : public ::testing::Test {
protected:
    void SetUp() override {
        // The static runs the registration once per process, while its result is still checked
        // before each test.
        static const int32_t registered = RegisterVectorGraphicsLibrary(Machine());
        ASSERT_EQ(registered, 0);
    }
    void TearDown() override { FreeVectorGraphics(Machine()); }
    static vlPath *Path(int32_t id) {
        vlObjectRef ref{id, nullptr};
        vlPath *p = nullptr;
        // An unknown identifier gives null, which the test of FreePath relies on.
        return FindPath(&ref, &p) == 0 ? p : nullptr;
    }
    // The used bytes as hex, and a check of the terminating zero.
    static std::string Hex(const vlPath *p) {
        // Needs a path that has a buffer: the check below reads the four bytes after the used
        // ones, which are not counted in used.
        std::string out;
        char b[3];
        for (int64_t i = 0; i < p->used; i++) {
            std::snprintf(b, sizeof b, "%02x", p->buffer[i]);
            out += b;
        }
        int32_t zero = -1;
        std::memcpy(&zero, p->buffer + p->used, 4);
        EXPECT_EQ(zero, 0);
        return out;
    }
    static double Number(const char *name, std::vector<Value> args) {
        Outcome o = Call(name, args);
        EXPECT_EQ(o.error, 0);
        return o.results.empty() ? -1 : o.results[0].number;
    }
};

TEST_F(VectorPaths, CommandsAndTheirBytes) {
    ASSERT_EQ(Error("StartPath", {1}), 0);
    EXPECT_EQ(Number("IsPathEmpty", {1}), 1);
    // StartPath allocates nothing; the first command does.
    EXPECT_EQ(Path(1)->buffer, nullptr);
    ASSERT_EQ(Error("MoveTo", {1, 1.5, -2}), 0);
    EXPECT_EQ(Number("IsPathEmpty", {1}), 0);
    EXPECT_EQ(Path(1)->capacity, 1024);
    // Opcode 4, relative flag 4 and two doubles of 8 make 24 bytes.
    EXPECT_EQ(Path(1)->used, 24);
    // Little-endian: opcode 1, flag 0 for absolute, then 1.5 (ending in f83f) and -2 (ending in
    // 00c0).
    EXPECT_EQ(Hex(Path(1)), "0100000000000000000000000000f83f00000000000000c0");
    struct Case {
        const char *command;
        std::vector<Value> args;
        std::string hex;
    };
    // A circle is stored as an arc, opcode 7, with the radius twice, angles 0 to 360 and the
    // clockwise flag 1. In the box, roundlevel 20 (hex 14) fills the corners that are not named,
    // cornerb sets its own to 0, and cornerd's 150 is held to 100 (hex 64).
    const Case cases[] = {
        {"RelLineTo", {1, 1, 0}, "0200000001000000000000000000f03f0000000000000000"},
        {"StartSubPath", {1}, "05000000"},
        {"ClosePath", {1}, "06000000"},
        {"AddCircleToPath", {1, 0, 0, 2},
         "07000000" "0000000000000000" "0000000000000000" "0000000000000040" "0000000000000040"
         "0000000000000000" "0000000000807640" "01000000"},
        {"AddArcToPath", {1, 0, 0, 1, 1, 0, 90, 0},
         "07000000" "0000000000000000" "0000000000000000" "000000000000f03f" "000000000000f03f"
         "0000000000000000" "0000000000805640" "00000000"},
        {"AddBoxToPath", {1, 0, 0, 1, 1, Value::Fields({{"roundlevel", 20}, {"cornerb", 0}, {"cornerd", 150}})},
         "08000000" "0000000000000000" "0000000000000000" "000000000000f03f" "000000000000f03f"
         "14000000" "00000000" "14000000" "64000000"},
    };
    for (const Case &c : cases) {
        // Clearing first makes each command start at offset 0, so the dump holds that command
        // alone.
        ASSERT_EQ(Error("ClearPath", {1}), 0);
        EXPECT_EQ(Number("IsPathEmpty", {1}), 1);
        ASSERT_EQ(Error(c.command, c.args), 0) << c.command;
        EXPECT_EQ(Hex(Path(1)), c.hex) << c.command;
    }
    // Relative curves: the flag and six doubles.
    ASSERT_EQ(Error("ClearPath", {1}), 0);
    ASSERT_EQ(Error("RelCurveTo", {1, 1, 2, 3, 4, 5, 6}), 0);
    EXPECT_EQ(Path(1)->used, 4 + 4 + 48);
    // Sixteen hex digits are eight bytes: opcode 3 and the relative flag 1.
    EXPECT_EQ(Hex(Path(1)).substr(0, 16), "0300000001000000");
    EXPECT_EQ(Error("MoveTo", {2, 0, 0}), ERR_FINDPATH);
    // The error also reports which identifier was not found.
    EXPECT_EQ(gErrorArgNumber, 2);
    EXPECT_EQ(Error("MoveTo", {1, 0}), ERR_MISSINGPARAMTR);
    EXPECT_EQ(Error("AddBoxToPath", {1, 0, 0, 1, 1, 5}), ERR_TABEXPECTED);
}

TEST_F(VectorPaths, StringArgumentsArePaddedToWholeWords) {
    vlPath *p = nullptr;
    vlObjectRef ref{3, nullptr};
    ASSERT_EQ(NewPath(&ref, &p), 0);
    for (const char *text : {"abc", "abcd", "", "abcdefg"}) {
        // Rewinds the path so that each text is written from the start of the same buffer.
        p->used = 0;
        const vlPathArg args[3] = {PathInt(7), PathInt(12), {vlPathArg::Text, 0, 0, text, std::strlen(text)}};
        ASSERT_EQ(PathAppendTo(p, PATH_TEXT, args, 3), 0);
        const int64_t n = int64_t(std::strlen(text)) + 1;
        // The 12 bytes are the opcode and two integers. "abc" has n = 4 and gives 12 + 8 = 20; the
        // empty string has n = 1 and gives 12 + 4 = 16. A text that already ends on a word
        // boundary still gets a whole word of padding.
        EXPECT_EQ(p->used, 12 + n + 4 - n % 4) << text;
        EXPECT_EQ(std::memcmp(p->buffer + 12, text, size_t(n)), 0);
    }
}

TEST_F(VectorPaths, GrowthCopiesAndAppends) {
    ASSERT_EQ(Error("StartPath", {1}), 0);
    std::vector<int64_t> capacities;
    for (int32_t i = 0; i < 5000; i++) {
        ASSERT_EQ(Error("LineTo", {1, i, i}), 0);
        // Records a capacity only when it changes, so the list's length counts the allocations'
        // sizes.
        if (capacities.empty() || capacities.back() != Path(1)->capacity) capacities.push_back(Path(1)->capacity);
    }
    EXPECT_EQ(Path(1)->used, 5000 * 24);
    // The buffer doubles: a few dozen reallocations at most, never one per block.
    EXPECT_EQ(capacities.front(), 1024);
    // 5000 lines need 120000 bytes; doubling from 1024 reaches 131072 at the eighth capacity,
    // which leaves a little slack.
    EXPECT_LE(capacities.size(), 10u);
    const std::string before = Hex(Path(1));

    EXPECT_EQ(Error("CopyPath", {1, 1}), ERR_WRONGUSAGE);
    // Nil as the target makes the copy anonymous: it is returned as a handle and looked up by that
    // handle, with no identifier.
    Outcome copy = Call("CopyPath", {1, Nil()});
    ASSERT_EQ(copy.error, 0);
    ASSERT_EQ(copy.results.size(), 1u);
    vlObjectRef handle{0, copy.results[0].handle};
    vlPath *c = nullptr;
    ASSERT_EQ(FindPath(&handle, &c), 0);
    EXPECT_EQ(Hex(c), before);
    // Equal bytes in a different buffer show a deep copy, so later changes to one path do not
    // reach the other.
    EXPECT_NE(c->buffer, Path(1)->buffer);

    // Appends: an empty source changes nothing; a path onto itself is refused.
    ASSERT_EQ(Error("StartPath", {2}), 0);
    ASSERT_EQ(Error("AppendPath", {1, 2}), 0);
    EXPECT_EQ(Hex(Path(1)), before);
    EXPECT_EQ(Error("AppendPath", {1, 1}), ERR_WRONGUSAGE);
    ASSERT_EQ(Error("MoveTo", {2, 5, 7}), 0);
    ASSERT_EQ(Error("AppendPath", {2, Value::Handle(copy.results[0].handle)}), 0);
    EXPECT_EQ(Path(2)->used, 24 + 5000 * 24);
    // The first 48 hex digits are path 2's own 24-byte MoveTo. Everything after them must match
    // the source, so no terminating zero may be left between the two parts.
    EXPECT_EQ(Hex(Path(2)).substr(48), before);
    // CopyPath onto an existing identifier replaces it.
    ASSERT_EQ(Error("CopyPath", {1, 2}), 0);
    EXPECT_EQ(Hex(Path(2)), before);
    ASSERT_EQ(Error("FreePath", {2}), 0);
    EXPECT_EQ(Path(2), nullptr);
    EXPECT_EQ(Error("FreePath", {2}), ERR_FINDPATH);
}

TEST_F(VectorPaths, APathStopsAtItsSizeCap) {
    // Sizes past the cap (or negative) are refused before any allocation,
    // and the path keeps what it had.
    vlPath p{};
    // Gives the path a real buffer first, so that a refused request has something it could wrongly
    // replace.
    ASSERT_EQ(ReservePath(&p, 16), 0);
    const uint8_t *buffer = p.buffer;
    const int64_t capacity = p.capacity;
    // The cap itself is already refused, even with nothing used, and INT64_MAX catches a size sum
    // that would overflow.
    for (int64_t bytes : {int64_t{-1}, VL_PATH_MAX_BYTES, VL_PATH_MAX_BYTES + 1, INT64_MAX}) {
        EXPECT_EQ(ReservePath(&p, bytes), ERR_MEM) << bytes;
        EXPECT_EQ(p.buffer, buffer);
        EXPECT_EQ(p.capacity, capacity);
        EXPECT_EQ(p.used, 0);
    }
    // This record is a local that the machine does not know, so TearDown would not release its
    // buffer.
    std::free(p.buffer);
}

TEST_F(VectorPaths, DashesAndStyle) {
    // The first argument is the offset and the rest are dash lengths, so three arguments give a
    // count of 2.
    ASSERT_EQ(Error("SetDash", {5, 10, 5}), 0);
    EXPECT_EQ(gPathStyle.dashOffset, 5);
    ASSERT_EQ(gPathStyle.dashCount, 2);
    EXPECT_EQ(gPathStyle.dashes[0], 10);
    EXPECT_EQ(gPathStyle.dashes[1], 5);
    // A first length of -1 turns dashing off and drops the pattern; the offset 3 passed with it is
    // not kept.
    ASSERT_EQ(Error("SetDash", {3, -1}), 0);
    EXPECT_EQ(gPathStyle.dashCount, 0);
    EXPECT_EQ(gPathStyle.dashOffset, 0);
    EXPECT_EQ(gPathStyle.dashes, nullptr);
    EXPECT_EQ(Error("SetDash", {3}), ERR_MISSINGPARAMTR);
    ASSERT_EQ(Error("SetLineJoin", {7}), 0);  // stored as given
    ASSERT_EQ(Error("SetLineCap", {2}), 0);
    ASSERT_EQ(Error("SetFillRule", {1}), 0);
    EXPECT_EQ(gPathStyle.lineJoin, 7);
    EXPECT_EQ(gPathStyle.lineCap, 2);
    EXPECT_EQ(gPathStyle.fillRule, 1);
    // Not built without the path renderer: unknown commands.
    EXPECT_NE(Error("DrawPath", {1, 0, 0}), 0);
}

}  // namespace
