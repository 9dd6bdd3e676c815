// The list commands through the machine: lengths, insertion and removal at
// every kind of position, Unpack, Concat, and Sort against std::sort, with
// compare functions that are consistent, contradictory, random or failing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <random>
#include <string>
#include <vector>

#include "libs/system/commands/system_lists.h"
#include "libs/tests/command_harness.h"

namespace {

using libtest::Outcome;
using libtest::Value;

// Pushes a table with the values at indices 0, 1, 2 ...
void PushList(vlVmState *state, const std::vector<Value> &values) {
    // The new table stays on the stack. Each value pushed on top of it puts the table at -2, and
    // VmRawSetIndex takes the value off again, so the stack ends one entry higher than it began.
    VmNewTable(state);
    for (size_t i = 0; i < values.size(); i++) {
        libtest::PushValue(state, values[i]);
        VmRawSetIndex(state, -2, static_cast<int32_t>(i));
    }
}

// The entries of the table at the index from 0 up to the first nil.
std::vector<Value> ReadList(vlVmState *state, int32_t index) {
    std::vector<Value> values;
    for (int32_t i = 0;; i++) {
        VmRawGetIndex(state, index, i);
        if (VmType(state, -1) == VM_TNIL) {
            // Setting the top to -2 drops one entry. The nil that ends the list has to go as well,
            // so that the caller finds the stack as it left it.
            VmSetTop(state, -2);
            return values;
        }
        values.push_back(libtest::ReadValue(state, -1));
        VmSetTop(state, -2);
    }
}

// InsertItem, RemoveItem and Sort change the table in place, so the results of the call alone
// would not show what they did.
struct ListOutcome {
    Outcome call;
    std::vector<Value> list;  // the table after the call
};

// Calls the command with the list as first argument, then `more` pushed by
// the caller (values or functions).
template <typename PushMore>
ListOutcome CallOnList(const char *name, const std::vector<Value> &list, PushMore more) {
    vlVmState *state = libtest::Machine();
    // The level to return to at the end; the machine is shared by the tests, and leftovers would
    // pile up on its stack.
    const int32_t base = VmGetTop(state);
    // Room for every entry as a result (Unpack).
    EXPECT_TRUE(VmCheckStack(state, static_cast<int32_t>(std::min<size_t>(list.size(), 1500)) + 30));
    PushList(state, list);
    // This first reference stays below the function for the whole call. The command receives a
    // copy of the reference, not of the table, so its changes can be read here afterwards, even if
    // the call failed.
    const int32_t table = VmGetTop(state);
    std::string lower(name);
    // The cast to unsigned char is needed because tolower is undefined for negative values other
    // than EOF.
    for (char &c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    libtest::PushCommand(state, lower.c_str());
    VmPushCopy(state, table);
    more(state);
    ListOutcome o;
    // The function and its arguments lie above `table`, and that slot must survive the call
    // because ReadList uses it next.
    o.call = libtest::RunCall(state, table);
    o.list = ReadList(state, table);
    VmSetTop(state, base);
    return o;
}

// For a vector of values this overload is chosen over the template, since a plain function wins
// when both fit equally; a braced list fits only here. The lambda may capture by reference because
// it runs before this function returns.
ListOutcome CallOnList(const char *name, const std::vector<Value> &list, const std::vector<Value> &more = {}) {
    return CallOnList(name, list, [&](vlVmState *s) {
        for (const Value &v : more) libtest::PushValue(s, v);
    });
}

const Value kNil;

TEST(ListCommands, LengthsInsertionAndRemoval) {
    struct Case {
        const char *command;
        // `results` is what the command returns, `after` what the table holds once it is done.
        std::vector<Value> list, arguments, results, after;
    };
    // Positions count from 0. Inserting at 1 into a, b moves b to 2. A position outside the list,
    // such as 7 or -5, appends on insertion and takes the last entry on removal; 3 on a list of
    // three is already outside. Removing from an empty list returns no result and is no error.
    const std::vector<Case> cases = {
        {"ListItems", {}, {}, {0}, {}},
        {"ListItems", {"a", "", 3}, {}, {3}, {"a", "", 3}},
        {"InsertItem", {"a", "b"}, {"x", 0}, {}, {"x", "a", "b"}},
        {"InsertItem", {"a", "b"}, {"x", 1}, {}, {"a", "x", "b"}},
        {"InsertItem", {"a", "b"}, {"x", 2}, {}, {"a", "b", "x"}},
        {"InsertItem", {"a", "b"}, {"x"}, {}, {"a", "b", "x"}},
        {"InsertItem", {"a", "b"}, {"x", 7}, {}, {"a", "b", "x"}},
        {"InsertItem", {"a", "b"}, {"x", -5}, {}, {"a", "b", "x"}},
        {"InsertItem", {}, {"x", 0}, {}, {"x"}},
        {"RemoveItem", {"a", "b"}, {}, {"b"}, {"a"}},
        {"RemoveItem", {"a", "b", "c"}, {0}, {"a"}, {"b", "c"}},
        {"RemoveItem", {"a", "b", "c"}, {1}, {"b"}, {"a", "c"}},
        {"RemoveItem", {"a", "b", "c"}, {3}, {"c"}, {"a", "b"}},
        {"RemoveItem", {"a", "b", "c"}, {-2}, {"c"}, {"a", "b"}},
        {"RemoveItem", {}, {}, {}, {}},
        {"Unpack", {1, "two", 3}, {}, {1, "two", 3}, {1, "two", 3}},
        {"Unpack", {}, {}, {}, {}},
    };
    for (const Case &c : cases) {
        const ListOutcome o = CallOnList(c.command, c.list, c.arguments);
        ASSERT_EQ(o.call.error, 0) << c.command;
        EXPECT_EQ(o.call.results, c.results) << c.command;
        EXPECT_EQ(o.list, c.after) << c.command;
    }
    EXPECT_EQ(libtest::Call("ListItems", {5}).error, ERR_TABEXPECTED);
}

TEST(ListCommands, UnpackRefusesMoreThanTheStackTakes) {
    std::vector<Value> big(5000, Value(1));
    EXPECT_EQ(CallOnList("Unpack", big).call.error, ERR_STACK);
    // 1000 results would read as an error code.
    EXPECT_EQ(CallOnList("Unpack", std::vector<Value>(1000, Value(3))).call.error, ERR_STACK);
    // The largest count that passes. The 1000 above are refused although CallOnList reserved 1030
    // slots for them, so that limit is the command's own and not a lack of room.
    std::vector<Value> fits(999, Value(2));
    const ListOutcome o = CallOnList("Unpack", fits);
    EXPECT_EQ(o.call.error, 0);
    EXPECT_EQ(o.call.results, fits);
}

TEST(ListCommands, Concat) {
    struct Case {
        std::vector<Value> list, arguments;
        int32_t error;
        const char *result;
    };
    // The arguments are the separator, the first index and the last index, the latter included: 1
    // to 2 of a, b, c gives "bc". A first index beyond the last gives an empty text. Numbers are
    // joined as their text, but an index without an entry is an error, so the range up to
    // 2147483647 ends at index 2 of a, b.
    const std::vector<Case> cases = {
        {{"a", "b", "c"}, {"-"}, 0, "a-b-c"},
        {{"a", "b", "c"}, {"", 1, 2}, 0, "bc"},
        {{"a", "b", "c"}, {}, 0, "abc"},
        {{"a", 2, 3.5}, {", "}, 0, "a, 2, 3.5"},
        {{"a", "b", "c"}, {"+", 2}, 0, "c"},
        {{"a", "b", "c"}, {"+", 2, 1}, 0, ""},
        {{}, {"-"}, 0, ""},
        {{"a", "b"}, {"-", 0, 5}, ERR_STRINGEXPECTED, nullptr},
        {{"a", "b"}, {"-", -1}, ERR_STRINGEXPECTED, nullptr},
        {{"a", "b"}, {"-", 0, 2147483647}, ERR_STRINGEXPECTED, nullptr},
    };
    for (const Case &c : cases) {
        const ListOutcome o = CallOnList("Concat", c.list, c.arguments);
        // Rows that expect an error have a null result, so a label stands in for it in the
        // message.
        EXPECT_EQ(o.call.error, c.error) << (c.result ? c.result : "error");
        if (c.result && o.call.error == 0) {
            EXPECT_EQ(o.call.results, std::vector<Value>{c.result});
        }
    }
    // A table entry stops the join.
    const ListOutcome o = CallOnList("Concat", {}, [](vlVmState *s) {
        // Drops the empty list CallOnList pushed as first argument, so that the table built here,
        // holding "a" and a nested table, takes its place.
        VmSetTop(s, -2);
        VmNewTable(s);
        VmPushString(s, "a");
        VmRawSetIndex(s, -2, 0);
        VmNewTable(s);
        VmRawSetIndex(s, -2, 1);
    });
    EXPECT_EQ(o.call.error, ERR_STRINGEXPECTED);
    // Long joins go through several blocks of the string builder.
    std::vector<Value> words(3000, Value("word"));
    std::string expected;
    // The separator goes before each word but the first, giving 3000 * 4 + 2999 * 2 = 17998 bytes.
    for (size_t i = 0; i < words.size(); i++) expected += i ? "::word" : "word";
    EXPECT_EQ(CallOnList("Concat", words, {"::"}).call.results, std::vector<Value>{expected});
}

// ---- Sort -----------------------------------------------------------------

int32_t AlwaysOne(vlVmState *state) {
    // Claims for a pair that each entry precedes the other, which no order can satisfy.
    VmPushNumber(state, 1);
    return 1;
}

// The comparison is strict, so equal numbers answer 0 both ways round. An answer of 1 for equal
// entries would make the order contradictory, as with AlwaysOne.
int32_t Greater(vlVmState *state) {
    VmPushNumber(state, VmToNumber(state, 1) > VmToNumber(state, 2) ? 1 : 0);
    return 1;
}

// Lives outside the function because each call has to continue the sequence; a generator made
// inside would give the same answer each time.
std::mt19937 gCoin(12345);
int32_t RandomAnswer(vlVmState *state) {
    VmPushNumber(state, static_cast<double>(gCoin() & 1));
    return 1;
}

// The return value carries either the number of results or an error code, so this fails the call
// without pushing anything.
int32_t FailingCompare(vlVmState *) { return ERR_WRONGUSAGE; }

int32_t ReturnsString(vlVmState *state) {
    VmPushString(state, "yes");
    return 1;
}

// The function is pushed after the list and so becomes Sort's second argument.
ListOutcome SortWith(const std::vector<Value> &list, vlVmNativeFunction compare) {
    return CallOnList("Sort", list, [compare](vlVmState *s) { VmPushNativeClosure(s, compare, 0); });
}

// Dividing whole numbers by 4 gives fractions a double holds exactly, so comparing with == is
// sound. A range of 3 leaves only seven values, from -0.75 to 0.75, and longer lists must then
// contain repeats.
std::vector<double> RandomNumbers(std::mt19937 &rng, size_t n, int32_t range) {
    std::uniform_int_distribution<int32_t> pick(-range, range);
    std::vector<double> v(n);
    for (double &x : v) x = pick(rng) / 4.0;
    return v;
}

std::vector<Value> AsValues(const std::vector<double> &numbers) {
    return std::vector<Value>(numbers.begin(), numbers.end());
}

TEST(Sort, NumbersAgainstStdSort) {
    std::mt19937 rng(2026);
    std::vector<std::vector<double>> inputs = {{}, {1}, {2, 1}, {3, 1, 2}, {1, 2, 3}, {3, 2, 1}, {5, 5, 5, 5}};
    // Each size is tried in four shapes: widely spread, full of repeats, already ascending and
    // fully descending.
    for (size_t n : {4, 5, 7, 10, 31, 100, 1000}) {
        inputs.push_back(RandomNumbers(rng, n, 1000));
        inputs.push_back(RandomNumbers(rng, n, 3));  // many equal values
        std::vector<double> up(n);
        for (size_t i = 0; i < n; i++) up[i] = static_cast<double>(i);
        inputs.push_back(up);
        inputs.push_back(std::vector<double>(up.rbegin(), up.rend()));
    }
    for (const std::vector<double> &in : inputs) {
        std::vector<double> expected = in;
        std::sort(expected.begin(), expected.end());
        const ListOutcome o = CallOnList("Sort", AsValues(in));
        ASSERT_EQ(o.call.error, 0) << "size " << in.size();
        EXPECT_EQ(o.list, AsValues(expected)) << "size " << in.size();
        // Descending with a compare function.
        std::sort(expected.begin(), expected.end(), std::greater<double>());
        // The same input is pushed as a new table, so the descending run does not start from the
        // list the first run sorted.
        const ListOutcome d = SortWith(AsValues(in), Greater);
        ASSERT_EQ(d.call.error, 0) << "size " << in.size();
        EXPECT_EQ(d.list, AsValues(expected)) << "size " << in.size();
    }
}

TEST(Sort, StringsByBytes) {
    std::mt19937 rng(7);
    // std::string compares bytes as unsigned, so the last two sort after the ASCII characters.
    // Comparing signed chars or by locale rules would give another order.
    const std::string alphabet = "abcABC_z09\xe4\xc4";
    for (size_t n : {2, 3, 9, 50, 400}) {
        std::vector<std::string> in(n);
        for (std::string &s : in) {
            // At least one character, because an empty string would end the list for Sort.
            const size_t length = 1 + rng() % 4;
            for (size_t k = 0; k < length; k++) s += alphabet[rng() % alphabet.size()];
        }
        std::vector<std::string> expected = in;
        std::sort(expected.begin(), expected.end());
        const ListOutcome o = CallOnList("Sort", std::vector<Value>(in.begin(), in.end()));
        ASSERT_EQ(o.call.error, 0);
        EXPECT_EQ(o.list, std::vector<Value>(expected.begin(), expected.end())) << "size " << n;
    }
    // Without a compare function the list ends at an empty string.
    EXPECT_EQ(CallOnList("Sort", {"b", "a", "", "0"}).list, (std::vector<Value>{"a", "b", "", "0"}));
}

// The table still holds the values it held, in some order.
void ExpectSameValues(std::vector<Value> got, std::vector<double> in) {
    // Both lists come in by value since they are sorted here. A failed size check leaves only this
    // helper, not the test that called it.
    ASSERT_EQ(got.size(), in.size());
    std::vector<double> numbers;
    for (const Value &v : got) numbers.push_back(v.number);
    std::sort(numbers.begin(), numbers.end());
    std::sort(in.begin(), in.end());
    EXPECT_EQ(numbers, in);
}

TEST(Sort, InconsistentCompareFunctionsEndWithTheSortError) {
    std::mt19937 rng(99);
    // Sizes start at 4 because shorter lists are sorted without a partition, the step in which the
    // contradiction shows.
    for (size_t n : {4, 5, 8, 64, 500}) {
        const std::vector<double> in = RandomNumbers(rng, n, 50);
        const ListOutcome o = SortWith(AsValues(in), AlwaysOne);
        EXPECT_EQ(o.call.error, ERR_SORTFUNC) << "size " << n;
        ExpectSameValues(o.list, in);
    }
    // Two or three entries need no partition; a contradiction cannot be seen there.
    EXPECT_EQ(SortWith({1, 2}, AlwaysOne).call.error, 0);
    EXPECT_EQ(SortWith({1, 2, 3}, AlwaysOne).call.error, 0);
    EXPECT_EQ(libtest::Call("Sort", {}).error, ERR_MISSINGPARAMTR);
    // Random answers: the sort ends, with or without the error, and loses nothing.
    for (int round = 0; round < 200; round++) {
        // Sizes from 2 to 61, on both sides of the point where partitioning begins.
        const std::vector<double> in = RandomNumbers(rng, 2 + rng() % 60, 20);
        const ListOutcome o = SortWith(AsValues(in), RandomAnswer);
        EXPECT_TRUE(o.call.error == 0 || o.call.error == ERR_SORTFUNC) << o.call.error;
        ExpectSameValues(o.list, in);
    }
}

TEST(Sort, CompareFunctionErrorsAndResults) {
    const std::vector<Value> in{3, 1, 2, 5, 4};
    const ListOutcome failed = SortWith(in, FailingCompare);
    EXPECT_EQ(failed.call.error, ERR_WRONGUSAGE);
    // An error in the middle of a sort may leave the entries in a different order, but it must not
    // lose or double one.
    ExpectSameValues(failed.list, {1, 2, 3, 4, 5});
    // Only a number other than 0 means "precedes": a string never does.
    const ListOutcome strings = SortWith({1, 2, 3}, ReturnsString);
    EXPECT_EQ(strings.call.error, 0);
    EXPECT_EQ(strings.list, (std::vector<Value>{1, 2, 3}));
    // A number against a string is the machine's comparison error.
    EXPECT_EQ(CallOnList("Sort", {1, "a"}).call.error, ERR_NUMSTRCMP);
    // The compare argument must be a function.
    EXPECT_EQ(CallOnList("Sort", {2, 1}, {5}).call.error, ERR_FUNCEXPECTED);
}

TEST(Sort, RangeSortForOtherLibraries) {
    vlVmState *state = libtest::Machine();
    const int32_t base = VmGetTop(state);
    PushList(state, {9, 8, 7, 6, 5, 4});
    // Entries 1..4 only; the table at a negative slot.
    VmPushNil(state);
    // The range includes both ends: 8, 7, 6, 5 at indices 1 to 4 become 5, 6, 7, 8, while 9 at
    // index 0 and 4 at index 5 stay.
    EXPECT_EQ(SortTableRange(state, -2, 0, 1, 4), 0);
    // Only the table and the nil above it may remain, so the sort has to clear what it pushed.
    EXPECT_EQ(VmGetTop(state), base + 2);
    EXPECT_EQ(ReadList(state, base + 1), (std::vector<Value>{9, 5, 6, 7, 8, 4}));
    VmSetTop(state, base);
}

}  // namespace
