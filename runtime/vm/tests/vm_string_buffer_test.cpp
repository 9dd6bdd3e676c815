// Strings built by appending: they compare, order and serve as table keys
// exactly like the same strings built at once; a key stays found after its
// string was extended; strings extended from one prefix never see each
// other's bytes; texts handed out stay valid; collections in the middle of
// an append loop keep what is live; the heap limit and allocation failures
// give ERR_MEM and leak nothing. Every test ends by checking the invariant
// written at vlVmString against the whole heap.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "runtime/vm/tests/interp_test_util.h"
#include "runtime/vm/tests/vm_test_util.h"
#include "runtime/vm/vm_api.h"
#include "runtime/vm/vm_error.h"
#include "runtime/vm/vm_gc.h"
#include "runtime/vm/vm_memory.h"
#include "runtime/vm/vm_string.h"
#include "runtime/vm/vm_table.h"

namespace {

constexpr size_t kThreshold = VM_BUFFERED_STRING_LENGTH;

// The bytes as a listing's string literal.
std::string Literal(const std::string &bytes) {
    std::string out = "\"";
    for (unsigned char c : bytes) {
        if (c >= 32 && c < 127 && c != '"' && c != '\\') {
            out.push_back(static_cast<char>(c));
        } else {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02x", c);
            out += buf;
        }
    }
    return out + "\"";
}

std::string Bytes(const vlVmString *s) { return std::string(VmStringBytes(s), s->length); }

// collect(): a full collection.
int32_t Collect(vlVmState *s) {
    VmCollectGarbage(s);
    return 0;
}

// text(s): hands the string's C text out (as a command does) and returns
// the C string read back up to its NUL.
int32_t Text(vlVmState *s) {
    const char *text = VmToString(s, 1);
    VmPushString(s, text);
    return 1;
}

// Checks the invariant of vlVmString on the whole heap: one listed string
// per byte sequence, each in the bucket of its hash; buffered strings only
// in the object list, inside their buffer, with an exact share count and a
// listed canonical of the same bytes; at most one string per buffer at its
// end; no buffered string as a table key.
void CheckInvariant(vlVmState *state) {
    vlVmGlobalState *g = state->global;
    std::set<std::string> listed;
    for (int32_t b = 0; b < g->stringBucketCount; b++) {
        for (vlVmGcHeader *p = g->stringBuckets[b]; p != nullptr; p = p->next) {
            auto *s = reinterpret_cast<vlVmString *>(p);
            ASSERT_FALSE(VmIsBufferedString(s)) << int(s->header.marks) << " " << s->length;
            EXPECT_EQ(s->hash & uint32_t(g->stringBucketCount - 1), uint32_t(b));
            EXPECT_EQ(s->hash, VmHashBytes(s->bytes, s->length));
            EXPECT_EQ(s->bytes[s->length], '\0');
            EXPECT_TRUE(listed.insert(Bytes(s)).second) << "two listed strings of one byte sequence";
        }
    }
    std::map<const vlVmStringBuffer *, uint32_t> shares, atEnd;
    for (vlVmGcHeader *p = g->objects; p != nullptr; p = p->next) {
        if (p->type == VM_TTABLE) {
            auto *t = reinterpret_cast<vlVmTable *>(p);
            for (int32_t i = 0; i < VmTableNodeCount(t); i++) {
                const vlVmValue *key = &t->nodes[i].key;
                // The key of an entry set to nil may be freed.
                if (key->type == VM_TSTRING && t->nodes[i].value.type != VM_TNIL) {
                    EXPECT_FALSE(VmIsBufferedString(VmStringOf(key))) << "a buffered key";
                }
            }
        }
        if (p->type != VM_TSTRING) continue;
        auto *s = reinterpret_cast<vlVmString *>(p);
        ASSERT_TRUE(VmIsBufferedString(s));
        const vlVmBufferString *bs = VmBufferedOf(s);
        const vlVmStringBuffer *b = bs->buffer;
        EXPECT_GE(bs->length, kThreshold);
        EXPECT_LE(bs->length, b->used);
        EXPECT_LT(b->used, b->capacity);
        EXPECT_EQ(b->data[b->used], '\0');
        shares[b]++;
        if (bs->length == b->used) atEnd[b]++;
        if (bs->header.marks & VM_MARK_HASHED) {
            EXPECT_EQ(bs->hash, VmHashBytes(b->data, bs->length));
        }
        if (bs->canonical != nullptr) {
            EXPECT_FALSE(VmIsBufferedString(bs->canonical));
            EXPECT_EQ(Bytes(bs->canonical), Bytes(s));
        }
    }
    for (const auto &[b, n] : shares) EXPECT_EQ(b->refs, n) << "share count";
    for (const auto &[b, n] : atEnd) EXPECT_EQ(n, 1u) << "one string at the buffer's end";
}

class StringBufferTest : public interptest::InterpTest {
  protected:
    void SetUp() override {
        live = VmLiveBlockBytes();
        InterpTest::SetUp();
        ASSERT_EQ(VlasmSetGlobalFunction(state, "collect", Collect), 0);
        ASSERT_EQ(VlasmSetGlobalFunction(state, "text", Text), 0);
    }
    void TearDown() override {
        CheckInvariant(state);
        InterpTest::TearDown();
        EXPECT_EQ(VmLiveBlockBytes(), live) << "closing gives back every block";
    }
    uint64_t live = 0;
    // The value of a global, without creating its name.
    const vlVmValue *GlobalValue(const char *name) {
        const vlVmTable *t = VmTableOf(&state->globals);
        for (int32_t i = 0; i < VmTableNodeCount(t); i++) {
            const vlVmNode *n = &t->nodes[i];
            if (n->key.type == VM_TSTRING && Bytes(VmStringOf(&n->key)) == name) return &n->value;
        }
        return &gVmAbsentValue;
    }
    std::string GlobalBytes(const char *name) {
        const vlVmValue *v = GlobalValue(name);
        return v->type == VM_TSTRING ? Bytes(VmStringOf(v)) : "<not a string>";
    }
};

// Listing lines that append `piece` `count` times to register `reg` (which
// holds its start), using registers 1..5.
std::string AppendLoop(int reg, const std::string &piece, int count, const std::string &label) {
    return "  LOADK 1 #0\n  LOADK 2 #" + std::to_string(count) + "\n  LOADK 3 #1\n  JMP @" + label +
           "t\n" + label + "b:\n  MOVE 4 " + std::to_string(reg) + "\n  LOADK 5 " + Literal(piece) +
           "\n  CONCAT " + std::to_string(reg) + " 4 5\n" + label + "t:\n  FORLOOP 1 @" + label + "b\n";
}

// "EQ/LT/LE a b": the global `name` becomes 1 when the comparison holds, else 0.
std::string Compare(const char *op, int a, int b, const std::string &name) {
    static int n = 0;
    const std::string skip = "c" + std::to_string(n++);
    return "  LOADK 6 #0\n  " + std::string(op) + " 0 " + std::to_string(a) + " " + std::to_string(b) +
           "\n  JMP @" + skip + "\n  LOADK 6 #1\n" + skip + ":\n  SETGLOBAL 6 " + Literal(name) + "\n";
}

struct Case {
    const char *name;
    std::string piece;
    int count;
};

// The same bytes built by appending (s) and at once (the constant w):
// equality both ways, ordering against w and its neighbours, and table keys
// stored under one and read under the other.
TEST_F(StringBufferTest, AppendedStringsBehaveLikeStringsBuiltAtOnce) {
    const Case cases[] = {
        {"short", "ab", 5},
        {"one below the threshold", std::string(1, 'x'), int(kThreshold) - 1},
        {"at the threshold", std::string(1, 'x'), int(kThreshold)},
        {"one above the threshold", std::string(1, 'x'), int(kThreshold) + 1},
        {"long", "0123456789", 1000},
        {"embedded zeros", std::string("a\0\0b", 4), 300},
        {"only zeros", std::string(3, '\0'), 100},
        {"Latin-1", "\xe9\xff\x80 ", 200},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string whole;
        for (int i = 0; i < c.count; i++) whole += c.piece;
        // Neighbours of w in byte order: its prefix, a last byte one higher
        // or lower, and w followed by a NUL or by 0xFF.
        std::string bumped = whole, lowered = whole;
        bumped.back() = static_cast<char>(static_cast<unsigned char>(bumped.back()) + 1);
        lowered.back() = static_cast<char>(static_cast<unsigned char>(lowered.back()) - 1);
        const std::vector<std::string> neighbours = {whole.substr(0, whole.size() - 1), bumped, lowered,
                                                     whole + std::string(1, '\0'), whole + "\xff"};
        std::string listing = "  LOADK 0 \"\"\n" + AppendLoop(0, c.piece, c.count, "a");
        listing += "  SETGLOBAL 0 \"s\"\n  LOADK 7 " + Literal(whole) + "\n";
        listing += Compare("EQ", 0, 7, "eq") + Compare("EQ", 7, 0, "req") + Compare("LT", 0, 7, "lt") +
                   Compare("LT", 7, 0, "gt") + Compare("LE", 0, 7, "le") + Compare("LE", 7, 0, "ge");
        for (size_t i = 0; i < neighbours.size(); i++) {
            listing += "  LOADK 7 " + Literal(neighbours[i]) + "\n" +
                       Compare("LT", 0, 7, "below" + std::to_string(i)) +
                       Compare("LT", 7, 0, "above" + std::to_string(i)) +
                       Compare("EQ", 0, 7, "same" + std::to_string(i));
        }
        // t[w] = 7, read t[s]; u[s] = 8, read u[w]; then u[w] = 9 replaces it.
        listing += "  LOADK 7 " + Literal(whole) + "\n";
        listing += "  NEWTABLE 8 0 0\n  SETTABLE 8 7 #7\n  GETTABLE 9 8 0\n  SETGLOBAL 9 \"get\"\n";
        listing += "  NEWTABLE 8 0 0\n  SETTABLE 8 0 #8\n  GETTABLE 9 8 7\n  SETGLOBAL 9 \"get2\"\n";
        listing += "  SETTABLE 8 7 #9\n  SETGLOBAL 8 \"u\"\n  GETTABLE 9 8 0\n  SETGLOBAL 9 \"get3\"\n";
        listing += "  RETURN 0 1\n";
        ASSERT_EQ(Run(listing), 0);

        const vlVmValue *s = GlobalValue("s");
        ASSERT_EQ(s->type, VM_TSTRING);
        EXPECT_EQ(Bytes(VmStringOf(s)), whole);
        EXPECT_EQ(VmIsBufferedString(VmStringOf(s)), whole.size() >= kThreshold);
        for (const char *name : {"eq", "req", "le", "ge"}) EXPECT_EQ(Global(name), "1") << name;
        for (const char *name : {"lt", "gt"}) EXPECT_EQ(Global(name), "0") << name;
        for (size_t i = 0; i < neighbours.size(); i++) {
            const std::string n = std::to_string(i);
            EXPECT_EQ(Global(("below" + n).c_str()), whole < neighbours[i] ? "1" : "0") << i;
            EXPECT_EQ(Global(("above" + n).c_str()), neighbours[i] < whole ? "1" : "0") << i;
            EXPECT_EQ(Global(("same" + n).c_str()), "0") << i;
        }
        EXPECT_EQ(Global("get"), "7");
        EXPECT_EQ(Global("get2"), "8");
        EXPECT_EQ(Global("get3"), "9");
        // One key in u, and it is the listed string w itself.
        const vlVmTable *u = VmTableOf(GlobalValue("u"));
        int keys = 0;
        for (int32_t i = 0; i < VmTableNodeCount(u); i++) {
            const vlVmNode *n = &u->nodes[i];
            if (n->value.type == VM_TNIL) continue;
            keys++;
            ASSERT_EQ(n->key.type, VM_TSTRING);
            EXPECT_EQ(VmStringOf(&n->key), VmInternString(state, whole.data(), whole.size()));
        }
        EXPECT_EQ(keys, 1);
        // The C-level equality agrees, and raw equality too.
        vlVmValue w;
        VmSetString(&w, VmInternString(state, whole.data(), whole.size()));
        EXPECT_EQ(VmRawEqualValues(s, &w), 1);
        CheckInvariant(state);
    }
}

// A string used as a key, then extended: the key is still found under the
// old string and not under the new one, and both can be keys side by side.
TEST_F(StringBufferTest, AKeyStaysFoundAfterItsStringIsExtended) {
    std::string listing = "  LOADK 0 \"\"\n" + AppendLoop(0, "key-", 100, "a");
    listing += "  NEWTABLE 10 0 0\n  SETTABLE 10 0 #1\n";              // t[k] = 1
    listing += "  MOVE 11 0\n  LOADK 12 \"!\"\n  CONCAT 11 11 12\n";  // k2 = k .. "!"
    listing += "  GETTABLE 13 10 0\n  SETGLOBAL 13 \"old\"\n";
    listing += "  SETGLOBAL 10 \"t\"\n  SETGLOBAL 0 \"k\"\n  SETGLOBAL 11 \"k2\"\n  RETURN 0 1\n";
    ASSERT_EQ(Run(listing), 0);
    EXPECT_EQ(Global("old"), "1");
    std::string k;
    for (int i = 0; i < 100; i++) k += "key-";
    const std::string k2 = k + "!";
    EXPECT_EQ(GlobalBytes("k"), k);
    EXPECT_EQ(GlobalBytes("k2"), k2);
    vlVmTable *t = VmTableOf(GlobalValue("t"));
    const vlVmValue key = *GlobalValue("k"), key2 = *GlobalValue("k2");
    EXPECT_TRUE(VmIsAbsent(VmTableGet(t, &key2)));
    ASSERT_EQ(vmtest::Protected(state, [&] { VmSetNumber(VmTableSet(state, t, &key2), 2); }), 0);
    EXPECT_EQ(VmTableGet(t, &key2)->value.number, 2);
    EXPECT_EQ(VmTableGet(t, &key)->value.number, 1);
    // After a collection the table finds both by bytes built afresh.
    VmCollectGarbage(state);
    EXPECT_EQ(VmTableGetStr(t, VmInternString(state, k.data(), k.size()))->value.number, 1);
    EXPECT_EQ(VmTableGetStr(t, VmInternString(state, k2.data(), k2.size()))->value.number, 2);
    vlVmValue slot[2];
    VmSetNil(&slot[0]);
    int keys = 0;
    while (VmTableNext(state, t, slot)) keys++;
    EXPECT_EQ(keys, 2);
}

// An entry is removed and its listed key has no other reference, but an
// appended string with the same bytes lives: the collection keeps the key
// (one object per byte sequence would), so a traversal may continue from
// the appended string.
TEST_F(StringBufferTest, AnAppendedStringKeepsTheEqualKeyOfARemovedEntry) {
    const std::string text(300, 'c');
    vlVmTable *t = nullptr;
    ASSERT_EQ(vmtest::Protected(state, [&] {
        t = VmCreateTable(state, 0, 2);
        VmSetTable(VmTableSetStr(state, VmTableOf(&state->globals), VmInternText(state, "t")), t);
        VmSetNumber(VmTableSetStr(state, t, VmInternString(state, text.data(), text.size())), 1);
        VmSetNumber(VmTableSetStr(state, t, VmInternText(state, "other")), 2);
        VmPushString(state, "");
        for (int i = 0; i < 30; i++) {
            VmPushString(state, "cccccccccc");
            VmConcat(state, 2);
        }
    }), 0);
    const vlVmValue *appended = state->top - 1;
    ASSERT_TRUE(VmIsBufferedString(VmStringOf(appended)));
    vlVmString *key = VmInternString(state, text.data(), text.size());
    VmSetNil(VmTableSetStr(state, t, key));
    VmCollectGarbage(state);
    EXPECT_EQ(VmFindListedString(state->global, text.data(), text.size(), VmHashBytes(text.data(), text.size())), key);
    vlVmValue slot[2];
    slot[0] = *appended;
    int32_t more = -1;
    EXPECT_EQ(vmtest::Protected(state, [&] { more = VmTableNext(state, t, slot); }), 0);
    EXPECT_GE(more, 0);
    state->top--;
}

// p, then a = p .. "A..." and b = p .. "B...", each extended further: every
// string keeps exactly its own bytes.
TEST_F(StringBufferTest, StringsExtendedFromOnePrefixKeepTheirOwnBytes) {
    std::string listing = "  LOADK 0 \"\"\n" + AppendLoop(0, "p", 300, "a");
    listing += "  MOVE 10 0\n" + AppendLoop(10, "A", 50, "b");
    listing += "  MOVE 11 0\n" + AppendLoop(11, "B", 70, "c");
    listing += "  MOVE 12 10\n" + AppendLoop(12, "a", 10, "d");
    listing += "  MOVE 13 11\n" + AppendLoop(13, "b", 10, "e");
    listing += "  SETGLOBAL 0 \"p\"\n  SETGLOBAL 10 \"a\"\n  SETGLOBAL 11 \"b\"\n";
    listing += "  SETGLOBAL 12 \"aa\"\n  SETGLOBAL 13 \"bb\"\n  RETURN 0 1\n";
    ASSERT_EQ(Run(listing), 0);
    const std::string p(300, 'p');
    EXPECT_EQ(GlobalBytes("p"), p);
    EXPECT_EQ(GlobalBytes("a"), p + std::string(50, 'A'));
    EXPECT_EQ(GlobalBytes("b"), p + std::string(70, 'B'));
    EXPECT_EQ(GlobalBytes("aa"), p + std::string(50, 'A') + std::string(10, 'a'));
    EXPECT_EQ(GlobalBytes("bb"), p + std::string(70, 'B') + std::string(10, 'b'));
}

// A C text handed out stays NUL-terminated and unchanged while the string
// lives, whatever is appended afterwards; the text of a prefix is its own.
TEST_F(StringBufferTest, TextsHandedOutStayValid) {
    ASSERT_EQ(vmtest::Protected(state, [&] {
        std::string expected;
        VmPushString(state, "");
        for (int i = 0; i < 40; i++) {
            VmPushString(state, "0123456789");
            VmConcat(state, 2);
            expected += "0123456789";
        }
        // p's text is handed out while p ends its buffer.
        const char *text = VmToString(state, -1);
        ASSERT_EQ(std::string(text), expected);
        // Extending p must not touch that text.
        VmPushCopy(state, -1);
        VmPushString(state, "+more");
        VmConcat(state, 2);  // m = p .. "+more"
        EXPECT_EQ(std::string(text), expected);
        // m is extended in place, so it no longer ends its buffer; its text
        // is then its own, and stays so after more appends.
        VmPushCopy(state, -1);
        VmPushString(state, "++");
        VmConcat(state, 2);  // m .. "++"
        const char *mText = VmToString(state, -2);
        EXPECT_EQ(std::string(mText), expected + "+more");
        VmPushString(state, "#");
        VmConcat(state, 2);
        EXPECT_EQ(std::string(VmToString(state, -1)), expected + "+more++#");
        EXPECT_EQ(std::string(mText), expected + "+more");
        EXPECT_EQ(std::string(text), expected);
        VmSetTop(state, 0);
    }), 0);
}

// String-to-number of long appended strings: leading blanks then digits,
// as the string that ends its buffer and as a prefix of a longer one.
TEST_F(StringBufferTest, AppendedStringsConvertToNumbers) {
    std::string listing = "  LOADK 0 \"\"\n" + AppendLoop(0, " ", 300, "a");
    listing += "  MOVE 4 0\n  LOADK 5 \"42\"\n  CONCAT 0 4 5\n";
    listing += "  LOADK 6 #1\n  ADD 7 0 6\n  SETGLOBAL 7 \"n1\"\n";     // ends its buffer
    listing += "  MOVE 8 0\n  LOADK 9 \"x\"\n  CONCAT 8 8 9\n";          // extended: 0 is a prefix
    listing += "  LOADK 6 #1\n  ADD 7 0 6\n  SETGLOBAL 7 \"n2\"\n";
    listing += "  SETGLOBAL 8 \"s\"\n  RETURN 0 1\n";
    ASSERT_EQ(Run(listing), 0);
    EXPECT_EQ(Global("n1"), "43");
    EXPECT_EQ(Global("n2"), "43");
    EXPECT_EQ(GlobalBytes("s"), std::string(300, ' ') + "42x");
}

// Collections forced in the middle of an append loop (and the loop's own)
// while every tenth string is kept: what is kept keeps its bytes, whether it
// still ends its buffer, shares it, had its text handed out or is a key.
TEST_F(StringBufferTest, CollectionsInTheMiddleOfAnAppendLoop) {
    ASSERT_EQ(Run(R"(
  NEWTABLE 8 0 0          ; every tenth string, by index
  NEWTABLE 9 0 0          ; the same strings as keys
  LOADK 0 "start"
  LOADK 1 #0
  LOADK 2 #3000
  LOADK 3 #1
  JMP @test
body:
  MOVE 4 0
  LOADK 5 "0123456789"
  CONCAT 0 4 5
  MOD 6 1 #10
  EQ 0 6 #0
  JMP @test
  SETTABLE 8 1 0
  SETTABLE 9 0 1
  MOD 6 1 #70
  EQ 0 6 #0
  JMP @test
  GETGLOBAL 12 "collect"
  CALL 12 1 1
  GETGLOBAL 12 "text"
  MOVE 13 0
  CALL 12 2 1
test:
  FORLOOP 1 @body
  SETGLOBAL 8 "kept"
  SETGLOBAL 9 "keys"
  RETURN 0 1
)"),
              0);
    VmCollectGarbage(state);
    const vlVmTable *kept = VmTableOf(GlobalValue("kept"));
    const vlVmTable *keys = VmTableOf(GlobalValue("keys"));
    std::string expected = "start";
    for (int i = 1; i <= 3000; i++) {
        expected += "0123456789";
        if (i % 10 != 0) continue;
        const vlVmValue *v = VmTableGetInt(kept, i);
        ASSERT_EQ(v->type, VM_TSTRING) << i;
        ASSERT_EQ(Bytes(VmStringOf(v)), expected) << i;
        const vlVmValue *index = VmTableGet(keys, v);
        ASSERT_EQ(index->type, VM_TNUMBER) << i;
        EXPECT_EQ(index->value.number, i);
    }
}

// Appending until the heap limit: ERR_MEM, the loop's machine stays sound,
// and everything goes back once the strings are dropped. The limit is
// brought within reach by counting 4 GB - 8 MB more bytes as in use.
TEST_F(StringBufferTest, HeapLimitReachedByAppending) {
    const auto listing = [](int count) {
        return "  LOADK 0 \"\"\n" + AppendLoop(0, "0123456789", count, "a") + "  SETGLOBAL 0 \"s\"\n  RETURN 0 1\n";
    };
    // A short run first makes the names, constants and short strings that
    // the long one makes too.
    ASSERT_EQ(Run(listing(1000)), 0);
    ASSERT_EQ(Run("  LOADNIL 0 0\n  SETGLOBAL 0 \"s\"\n  RETURN 0 1\n"), 0);
    VmCollectGarbage(state);
    const uint32_t baseline = state->global->bytesInUse;
    const uint32_t lent = 0xFFFFFFFFu - baseline - (8u << 20);
    state->global->bytesInUse += lent;
    const vlErrorCode code = Run(listing(2000000));
    EXPECT_EQ(code, ERR_MEM);
    EXPECT_EQ(Global("s"), "nil");
    CheckInvariant(state);
    state->global->bytesInUse -= lent;
    VmCollectGarbage(state);
    EXPECT_EQ(state->global->bytesInUse, baseline);
}

// Every allocation of an append failing in turn: ERR_MEM each time, the
// buffers and the strings stay consistent, and the loop then runs through.
TEST_F(StringBufferTest, AllocationFailuresWhileAppending) {
    const std::string listing = "  GETGLOBAL 0 \"s\"\n" + AppendLoop(0, "0123456789", 80, "a") +
                                "  SETGLOBAL 0 \"s\"\n  RETURN 0 1\n";
    ASSERT_EQ(Run("  LOADK 0 \"\"\n" + AppendLoop(0, "0123456789", 30, "a") + "  SETGLOBAL 0 \"s\"\n  RETURN 0 1\n"),
              0);
    std::string expected;
    for (int i = 0; i < 30; i++) expected += "0123456789";
    for (int64_t failAfter = 0;; failAfter++) {
        ASSERT_LT(failAfter, 1000);
        VmSetAllocFailCountdown(failAfter);
        const vlErrorCode code = Run(listing);
        VmSetAllocFailCountdown(-1);
        if (code == 0) {
            expected.clear();
            for (int i = 0; i < 110; i++) expected += "0123456789";
            EXPECT_EQ(GlobalBytes("s"), expected);
            EXPECT_GT(failAfter, 3) << "the buffer grew several times";
            break;
        }
        ASSERT_EQ(code, ERR_MEM) << failAfter;
        ASSERT_EQ(GlobalBytes("s"), expected) << failAfter;
        CheckInvariant(state);
    }
}

}  // namespace
