// Interning, the string table's growth, the hash, userdata blocks and byte
// buffers.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "runtime/vm/tests/vm_state_fixture.h"
#include "runtime/vm/vm_string.h"

namespace {

// Tests work on the `state` that the base fixture provides. Calls that can raise a VM error run
// inside vmtest::Protected, which returns the error code, so 0 means that the body raised nothing.
class VmStrings : public vmtest::StateTest {};

TEST_F(VmStrings, InterningGivesOneObjectPerByteSequence) {
    ASSERT_EQ(vmtest::Protected(state, [&] {
        vlVmString *a = VmInternString(state, "abc", 3);
        // `other` holds the same three bytes at another address, so getting `a` back shows that
        // the look-up goes by content and not by the caller's pointer.
        std::string other = "abc";
        EXPECT_EQ(VmInternString(state, other.data(), 3), a);
        // Length 4 takes in the NUL written in the literal. That NUL is content, at bytes[3],
        // while bytes[4] is the terminator kept after the counted bytes.
        vlVmString *withNul = VmInternString(state, "abc\0", 4);
        EXPECT_NE(withNul, a);
        EXPECT_EQ(a->length, 3u);
        EXPECT_EQ(withNul->length, 4u);
        EXPECT_EQ(withNul->bytes[3], '\0');
        EXPECT_EQ(withNul->bytes[4], '\0');
        // These strings differ only after an embedded NUL. A comparison that stopped at the NUL
        // would see "a" in both and give them one object.
        EXPECT_EQ(VmInternString(state, "a\0c", 3), VmInternString(state, "a\0c", 3));
        EXPECT_NE(VmInternString(state, "a\0c", 3), VmInternString(state, "a\0d", 3));
        vlVmString *empty = VmInternString(state, "", 0);
        EXPECT_EQ(empty->length, 0u);
        EXPECT_EQ(empty->bytes[0], '\0');
        EXPECT_EQ(VmInternText(state, ""), empty);
    }), 0);
}

TEST_F(VmStrings, TableDoublesAtThe33rdString) {
    vlVmGlobalState *g = state->global;
    ASSERT_EQ(g->stringBucketCount, 32);
    ASSERT_EQ(g->stringCount, 24u) << "23 tag-method names and the out-of-memory text";
    ASSERT_EQ(vmtest::Protected(state, [&] {
        // 24 + 8 = 32 strings fill the table up to its bucket count without growth. The next new
        // string, the 33rd, doubles it to 64.
        for (int i = 0; i < 8; i++) VmInternText(state, ("s" + std::to_string(i)).c_str());
        EXPECT_EQ(g->stringCount, 32u);
        EXPECT_EQ(g->stringBucketCount, 32);
        VmInternText(state, "s0");  // found, not added
        EXPECT_EQ(g->stringBucketCount, 32);
        VmInternText(state, "the 33rd");
        EXPECT_EQ(g->stringCount, 33u);
        EXPECT_EQ(g->stringBucketCount, 64);
    }), 0);
    // Every string sits in the bucket of its hash.
    uint32_t counted = 0;
    // The chains link GC headers, which are cast back to strings. A string left in its old bucket
    // after the doubling would fail the mask test, and a lost one would leave `counted` short.
    for (int32_t b = 0; b < g->stringBucketCount; b++)
        for (vlVmGcHeader *p = g->stringBuckets[b]; p != nullptr; p = p->next, counted++)
            EXPECT_EQ(reinterpret_cast<vlVmString *>(p)->hash & 63u, uint32_t(b));
    EXPECT_EQ(counted, g->stringCount);
}

TEST_F(VmStrings, ManyStringsStayFindable) {
    std::vector<vlVmString *> first;
    ASSERT_EQ(vmtest::Protected(state, [&] {
        for (int i = 0; i < 20000; i++) first.push_back(VmInternText(state, ("key" + std::to_string(i * 7919)).c_str()));
        for (int i = 0; i < 20000; i++)
            ASSERT_EQ(VmInternText(state, ("key" + std::to_string(i * 7919)).c_str()), first[i]);
    }), 0);
    // The 20000 distinct keys join the 24 strings present at the start. Doubling from 32 passes
    // 16384, too few for 20024, and stops at 32768.
    EXPECT_EQ(state->global->stringCount, 20024u);
    EXPECT_EQ(state->global->stringBucketCount, 32768);
}

// The hash as its rule reads: seeded with the length, the bytes at
// positions length, length - step, ... (counted from 1) while they are at
// least `step`, with step = length / 32 + 1.
uint32_t ReferenceHash(const std::string &s, std::vector<size_t> *positions) {
    uint32_t h = static_cast<uint32_t>(s.size());
    size_t step = s.size() / 32 + 1;
    // pos >= step holds before each subtraction, so the unsigned pos cannot wrap. An empty string
    // skips the loop and hashes to its length, 0.
    for (size_t pos = s.size(); pos >= step && pos > 0; pos -= step) {
        positions->push_back(pos);
        // Without the cast, bytes above 127 would be sign-extended where char is signed, and the
        // sum would differ.
        h ^= (h << 5) + (h >> 2) + static_cast<unsigned char>(s[pos - 1]);
    }
    return h;
}

TEST(VmStringHash, SamplesFromTheEnd) {
    std::string s;
    // The characters run from 65 ('A') to 121, so '#' (35) does not occur and writing it later is
    // sure to change the byte.
    for (int i = 0; i < 64; i++) s += static_cast<char>('A' + (i * 37) % 57);
    std::vector<size_t> positions;
    uint32_t expected = ReferenceHash(s, &positions);
    // 64 / 32 + 1 gives a step of 3, so the positions are 64, 61, ... 4. The next would be 1,
    // below the step, which leaves 60 / 3 + 1 = 21 samples.
    ASSERT_EQ(positions.size(), 21u);
    EXPECT_EQ(positions.front(), 64u);
    EXPECT_EQ(positions.back(), 4u);
    EXPECT_EQ(VmHashBytes(s.data(), s.size()), expected);
    // Changing a byte that is not sampled leaves the hash alone.
    std::string t = s;
    t[1] = '#';  // position 2 is not sampled
    EXPECT_EQ(VmHashBytes(t.data(), t.size()), expected);
    t[3] = '#';  // position 4 is
    // Position 4 is mixed in last, on top of an unchanged h, so a different byte there must give a
    // different hash.
    EXPECT_NE(VmHashBytes(t.data(), t.size()), expected);
    // The lengths straddle changes of the step: 31 still uses 1, 32 and 33 use 2, and 1000 uses
    // 32.
    for (size_t n : {0u, 1u, 31u, 32u, 33u, 1000u}) {
        std::string u(n, 'x');
        positions.clear();
        EXPECT_EQ(VmHashBytes(u.data(), u.size()), ReferenceHash(u, &positions)) << n;
    }
}

TEST_F(VmStrings, UserdataBlock) {
    ASSERT_EQ(vmtest::Protected(state, [&] {
        uint32_t before = state->global->bytesInUse;
        vlVmUserdata *u = VmNewUserdataBlock(state, 16);
        EXPECT_EQ(u->header.type, VM_TUSERDATA);
        EXPECT_EQ(u->header.marks, VM_MARK_FINALISE);
        EXPECT_EQ(u->metatable, VmDefaultMetatable(state));
        EXPECT_EQ(u->length, 16u);
        // A new block becomes the head of the userdata list, and bytesInUse grows by header and
        // payload together.
        EXPECT_EQ(state->global->userdataList, &u->header);
        EXPECT_EQ(state->global->bytesInUse - before, sizeof(vlVmUserdata) + 16);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(VmUserdataPayload(u)) % 16, 0u);
        std::memset(VmUserdataPayload(u), 0xAB, 16);
    }), 0);
}

TEST_F(VmStrings, ByteBufferReserve) {
    ASSERT_EQ(vmtest::Protected(state, [&] {
        vlVmByteBuffer b = {nullptr, 0};
        char *p = VmBufferReserve(state, &b, 5);
        // A request for 5 is raised to a minimum of 32, while the later request for 100 is granted
        // exactly, with no doubling.
        EXPECT_EQ(b.size, 32u);
        EXPECT_EQ(VmBufferReserve(state, &b, 32), p) << "kept when large enough";
        VmBufferReserve(state, &b, 100);
        EXPECT_EQ(b.size, 100u);
        VmBufferReserve(state, &b, 50);
        EXPECT_EQ(b.size, 100u);
        VmBufferResize(state, &b, 0);
        EXPECT_EQ(b.data, nullptr);
    }), 0);
}

// Interning a concatenation from its pieces matches interning the joined
// bytes: the same object, the same hash, the same bucket position.
TEST_F(VmStrings, ConcatenationInternsLikeTheJoinedBytes) {
    struct Split {
        size_t length;
        std::vector<size_t> cuts;  // piece boundaries inside the result
    };
    // A cut at 0 and repeated cuts make empty pieces: {64, {0, 63, 63}} has the bounds 0, 0, 63,
    // 63, 64 and so pieces of 0, 63, 0 and 1 bytes. The sampled hash positions must hit the same
    // bytes wherever the cuts fall.
    const Split splits[] = {
        {1, {}},           {2, {1}},          {31, {7, 30}},       {32, {16}},
        {33, {1, 2, 3}},   {64, {0, 63, 63}}, {100, {50, 50, 50}}, {1000, {1, 313, 314, 999}},
        {4097, {4000}},    {257, {}},
    };
    for (const Split &split : splits) {
        std::string joined;
        // 131 and 251 share no factor, so 251 bytes in a row hold each value from 0 to 250 once.
        // The rows of 257 bytes and more therefore contain NULs.
        for (size_t i = 0; i < split.length; i++) joined += static_cast<char>((i * 131 + split.length) % 251);
        std::vector<size_t> bounds = {0};
        bounds.insert(bounds.end(), split.cuts.begin(), split.cuts.end());
        bounds.push_back(split.length);
        ASSERT_EQ(vmtest::Protected(state, [&] {
            std::vector<vlVmValue> pieces(bounds.size() - 1);
            for (size_t i = 0; i + 1 < bounds.size(); i++)
                VmSetString(&pieces[i], VmInternString(state, joined.data() + bounds[i], bounds[i + 1] - bounds[i]));
            vlVmGlobalState *g = state->global;
            // Read after the pieces are interned, so that the difference checked below comes from
            // the concatenation alone.
            uint32_t count = g->stringCount;
            vlVmString *made = VmInternConcat(state, pieces.data(), int32_t(pieces.size()), joined.size());
            // One piece is already the whole string.
            EXPECT_EQ(g->stringCount, count + (pieces.size() > 1 ? 1 : 0)) << split.length;
            EXPECT_EQ(made->hash, VmHashBytes(joined.data(), joined.size())) << split.length;
            EXPECT_EQ(std::string(made->bytes, made->length), joined) << split.length;
            EXPECT_EQ(made->bytes[made->length], '\0');
            // This compares with the head of the bucket, so it relies on new strings being linked
            // in front and on nothing having entered that bucket since.
            EXPECT_EQ(g->stringBuckets[made->hash & uint32_t(g->stringBucketCount - 1)], &made->header);
            EXPECT_EQ(VmInternString(state, joined.data(), joined.size()), made) << split.length;
            // Made again from the pieces, or from the joined bytes first: no
            // second object.
            EXPECT_EQ(VmInternConcat(state, pieces.data(), int32_t(pieces.size()), joined.size()), made);
            std::string other = joined + "!";
            vlVmString *first = VmInternString(state, other.data(), other.size());
            vlVmValue both[2];
            VmSetString(&both[0], made);
            VmSetString(&both[1], VmInternText(state, "!"));
            // Read again because `other` was interned in between. The concatenation must now find
            // `first` and add nothing.
            count = g->stringCount;
            EXPECT_EQ(VmInternConcat(state, both, 2, other.size()), first) << split.length;
            EXPECT_EQ(g->stringCount, count);
        }), 0);
    }
}

// Same hash and length but different bytes: the look-up compares bytes.
TEST_F(VmStrings, ConcatenationTellsApartStringsOfTheSameHash) {
    std::string a(64, 'a');
    std::string b = a;
    b[1] = 'b';  // position 2 is not sampled
    ASSERT_EQ(VmHashBytes(a.data(), 64), VmHashBytes(b.data(), 64));
    ASSERT_EQ(vmtest::Protected(state, [&] {
        vlVmString *sa = VmInternString(state, a.data(), a.size());
        vlVmValue pieces[2];
        VmSetString(&pieces[0], VmInternString(state, b.data(), 2));
        VmSetString(&pieces[1], VmInternString(state, b.data() + 2, 62));
        vlVmString *sb = VmInternConcat(state, pieces, 2, 64);
        EXPECT_NE(sb, sa);
        EXPECT_EQ(std::string(sb->bytes, 64), b);
        EXPECT_EQ(VmInternString(state, b.data(), b.size()), sb);
    }), 0);
}

TEST_F(VmStrings, ConcatenationAllocationFailureKeepsTheTable) {
    ASSERT_EQ(vmtest::Protected(state, [&] {
        vlVmValue pieces[2];
        VmSetString(&pieces[0], VmInternText(state, "left "));
        VmSetString(&pieces[1], VmInternText(state, "right"));
        uint32_t count = state->global->stringCount;
        // A countdown of 0 makes the next allocation fail and -1 lifts that again. The pieces are
        // interned beforehand, so the failure hits the concatenation itself.
        VmSetAllocFailCountdown(0);
        EXPECT_EQ(vmtest::Protected(state, [&] { VmInternConcat(state, pieces, 2, 10); }), ERR_MEM);
        VmSetAllocFailCountdown(-1);
        EXPECT_EQ(state->global->stringCount, count);
        EXPECT_EQ(VmInternConcat(state, pieces, 2, 10), VmInternText(state, "left right"));
    }), 0);
}

TEST_F(VmStrings, OversizedRequestsRaiseOutOfMemory) {
    vlVmByteBuffer b = {nullptr, 0};
    EXPECT_EQ(vmtest::Protected(state, [&] { VmBufferReserve(state, &b, size_t(0xFFFFFFFDu)); }), ERR_MEM);
    EXPECT_EQ(b.data, nullptr);
    EXPECT_EQ(vmtest::Protected(state, [&] { VmNewUserdataBlock(state, size_t(0xFFFFFFFFu)); }), ERR_MEM);
    // Only 64 bytes back a claimed length of 2^33, so the length has to be refused before a byte
    // is read. Cut to 32 bits it would be 0 and pass for an empty string.
    std::vector<char> big(64);
    EXPECT_EQ(vmtest::Protected(state, [&] { VmInternString(state, big.data(), size_t(1) << 33); }), ERR_MEM);
    vlVmValue piece;
    ASSERT_EQ(vmtest::Protected(state, [&] { VmSetString(&piece, VmInternText(state, "x")); }), 0);
    EXPECT_EQ(vmtest::Protected(state, [&] { VmInternConcat(state, &piece, 1, size_t(1) << 33); }), ERR_MEM);
}

TEST_F(VmStrings, AllocationFailureUnwindsAndKeepsTheTable) {
    uint32_t count = state->global->stringCount;
    VmSetAllocFailCountdown(0);
    EXPECT_EQ(vmtest::Protected(state, [&] { VmInternText(state, "never made"); }), ERR_MEM);
    VmSetAllocFailCountdown(-1);
    EXPECT_EQ(state->global->stringCount, count);
    // Exactly one string is added here, which also shows that the failed attempt left nothing
    // behind in the count.
    EXPECT_EQ(vmtest::Protected(state, [&] { VmInternText(state, "made now"); }), 0);
    EXPECT_EQ(state->global->stringCount, count + 1);
}

}  // namespace
