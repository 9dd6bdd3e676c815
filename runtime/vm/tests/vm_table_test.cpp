// Tables: key kinds, main positions and collisions, the rehash sizes, the
// traversal, a randomised run against a model, and failures.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "runtime/vm/tests/vm_state_fixture.h"
#include "runtime/vm/vm_string.h"
#include "runtime/vm/vm_table.h"

namespace {

// Str and Put can allocate and therefore raise, so they belong inside a Run body. Tables shared by
// several Run calls are held in locals outside the bodies, because a raised error ends the body it
// occurs in.
class VmTables : public vmtest::StateTest {
protected:
    // Runs the body protected and expects it to end with `code`.
    void Run(std::function<void()> body, vlErrorCode code = 0) {
        // A failed ASSERT here returns from Run only, and one inside the body returns from the
        // body only. The failure is recorded, but the test goes on with its next statement.
        ASSERT_EQ(vmtest::Protected(state, body), code);
    }
    vlVmValue Num(double d) { vlVmValue v; VmSetNumber(&v, d); return v; }
    vlVmValue Str(const std::string &s) {
        vlVmValue v;
        VmSetString(&v, VmInternString(state, s.data(), s.size()));
        return v;
    }
    // Every key of a traversal, in order.
    std::vector<vlVmValue> Keys(vlVmTable *t) {
        // slot[0] is both input and output: nil asks for the first entry, and each call replaces
        // the key with the next one and puts its value in slot[1].
        std::vector<vlVmValue> keys;
        vlVmValue slot[2];
        VmSetNil(&slot[0]);
        while (VmTableNext(state, t, slot)) keys.push_back(slot[0]);
        return keys;
    }
    // t[key] = number
    void Put(vlVmTable *t, vlVmValue key, double number) { VmSetNumber(VmTableSet(state, t, &key), number); }
    // A normal look-up would not tell which part holds the key, so this scans the nodes directly.
    // A node whose value is nil counts as empty, since a cleared key keeps its node.
    bool InHashPart(vlVmTable *t, const vlVmValue &key) {
        for (int32_t i = 0; i < VmTableNodeCount(t); i++)
            if (VmRawEqualValues(&t->nodes[i].key, &key) && t->nodes[i].value.type != VM_TNIL) return true;
        return false;
    }
};

// One row per kind of key: the key as stored, and the key as a traversal
// gives it back.
struct KeyKind {
    const char *name;
    int kind;  // 0 nil, 1 number, 2 string, 3 light userdata, 4 boolean
    // Doubles as the truth value for booleans, where 1 is true and 0 is false.
    double number;
    const char *text;
};

// Only its address matters, as a light userdata key; the value is not read.
int gAnchor;

const KeyKind kKeyKinds[] = {
    {"nil (stands for 0)", 0, 0, nullptr},
    {"zero", 1, 0, nullptr},
    {"minus zero", 1, -0.0, nullptr},
    {"one", 1, 1, nullptr},
    {"small integer", 1, 7, nullptr},
    {"negative", 1, -3, nullptr},
    {"fraction", 1, 2.5, nullptr},
    {"2^24", 1, 16777216, nullptr},
    {"2^24 + 1", 1, 16777217, nullptr},
    {"huge", 1, 1e300, nullptr},
    {"infinity", 1, INFINITY, nullptr},
    {"string", 2, 0, "name"},
    {"empty string", 2, 0, ""},
    {"light userdata", 3, 0, nullptr},
    {"true", 4, 1, nullptr},
    {"false", 4, 0, nullptr},
};

TEST_F(VmTables, KeyKinds) {
    Run([&] {
        for (const KeyKind &k : kKeyKinds) {
            SCOPED_TRACE(k.name);
            // The table starts with no array and no hash nodes of its own, so the first store of
            // each kind of key also has to make room.
            vlVmTable *t = VmCreateTable(state, 0, 0);
            vlVmValue key, expectedKey;
            switch (k.kind) {
                // Nil is stored as the number 0, so a traversal gives back a number. The other
                // kinds come back as they went in.
                case 0: VmSetNil(&key); VmSetNumber(&expectedKey, 0); break;
                case 1: key = Num(k.number); expectedKey = key; break;
                case 2: key = Str(k.text); expectedKey = key; break;
                case 3: VmSetLightUserdata(&key, &gAnchor); expectedKey = key; break;
                default: VmSetBoolean(&key, int32_t(k.number)); expectedKey = key; break;
            }
            // An absent key gives a special slot that VmIsAbsent recognises. This differs from a
            // key that is present with the value nil, which is the state checked at the end of the
            // loop.
            EXPECT_TRUE(VmIsAbsent(VmTableGet(t, &key)));
            VmSetNumber(VmTableSet(state, t, &key), 42);
            const vlVmValue *got = VmTableGet(t, &key);
            ASSERT_EQ(got->type, VM_TNUMBER);
            EXPECT_EQ(got->value.number, 42);
            // Compares slot addresses, not values: two nodes that both held 42 would fail.
            EXPECT_EQ(VmTableGet(t, &expectedKey), got) << "the same slot under the key a traversal gives";
            std::vector<vlVmValue> keys = Keys(t);
            ASSERT_EQ(keys.size(), 1u);
            EXPECT_EQ(keys[0].type, expectedKey.type) << "a traversal never yields nil";
            EXPECT_TRUE(VmRawEqualValues(&keys[0], &expectedKey));
            // Storing again finds the same slot; nil keeps the node.
            EXPECT_EQ(VmTableSet(state, t, &key), got);
            VmSetNil(VmTableSet(state, t, &key));
            EXPECT_TRUE(Keys(t).empty());
            EXPECT_FALSE(VmIsAbsent(VmTableGet(t, &key))) << "the key keeps its slot";
        }
    });
}

TEST_F(VmTables, NilKeyIsZeroAndMinusZeroToo) {
    Run([&] {
        vlVmTable *t = VmCreateTable(state, 0, 0);
        vlVmValue nil;
        VmSetNil(&nil);
        VmSetNumber(VmTableSet(state, t, &nil), 5);
        EXPECT_EQ(VmTableGetInt(t, 0)->value.number, 5);
        // Minus zero has a different bit pattern from zero, yet must reach the same node. The hash
        // works on key + 1, which is 1 for both.
        vlVmValue minusZero = Num(-0.0);
        EXPECT_EQ(VmTableGet(t, &minusZero)->value.number, 5);
        EXPECT_TRUE(InHashPart(t, Num(0))) << "key 0 always lives in the hash part";
    });
}

TEST_F(VmTables, NaNKey) {
    // Kept outside the bodies so that the same table can be inspected after the failed store.
    vlVmTable *t = nullptr;
    Run([&] {
        t = VmCreateTable(state, 0, 2);
        // Reading with NaN is no error and just finds nothing. Storing is refused, because NaN
        // does not equal itself and the entry could never be found again.
        vlVmValue nan = Num(NAN);
        EXPECT_TRUE(VmIsAbsent(VmTableGet(t, &nan)));
    });
    Run([&] {
        vlVmValue nan = Num(NAN);
        VmTableSet(state, t, &nan);
    }, ERR_TABLEINDEX);
    Run([&] {
        // The failed store must have left no key. The traversal then starts from NaN, which has no
        // position to continue from, and raises a different error.
        EXPECT_TRUE(Keys(t).empty());
        vlVmValue slot[2];
        slot[0] = Num(NAN);
        VmTableNext(state, t, slot);
    }, ERR_INVNEXTKEY);
}

TEST_F(VmTables, NextWithAMissingKeyFails) {
    Run([&] {
        vlVmTable *t = VmCreateTable(state, 0, 0);
        VmSetNumber(VmTableSetInt(state, t, 1), 1);
        vlVmValue slot[2];
        // The traversal finds its place by looking up the current key. A key that was never stored
        // gives no place, and this raises an error where a false result would look like a normal
        // end.
        slot[0] = Str("absent");
        VmTableNext(state, t, slot);
    }, ERR_INVNEXTKEY);
}

TEST_F(VmTables, SizeLimits) {
    // The third argument is the base-2 logarithm of the node count, so 25 asks for 2^25 nodes. A
    // negative array size reports the same error.
    Run([&] { VmCreateTable(state, 0, 25); }, ERR_TABLEOVERFLOW);
    Run([&] { VmCreateTable(state, -1, 0); }, ERR_TABLEOVERFLOW);
    Run([&] {
        vlVmTable *t = VmCreateTable(state, 3, 12);
        EXPECT_EQ(VmTableNodeCount(t), 1 << 12);
        EXPECT_EQ(t->arraySize, 3);
        // A new table starts with all eight bits set. Asking for a writable slot clears them, even
        // for key 2, which is no tag-method name.
        EXPECT_EQ(t->absentTagMethods, 255);
        VmSetNumber(VmTableSetInt(state, t, 2), 1);
        EXPECT_EQ(t->absentTagMethods, 0) << "a raw store clears the absent-tag-method byte";

    });
}

TEST_F(VmTables, MainPositions) {
    Run([&] {
        vlVmTable *t = VmCreateTable(state, 0, 3);  // 8 nodes
        // A number is hashed by adding the two 32-bit halves of key + 1 and taking the sum modulo
        // 7, one less than the node count. For key 0 the halves of 1.0 are 0 and 0x3FF00000, which
        // gives node 4.
        for (double d : {0.0, 1.0, -7.0, 2.5, 1e10, 123456.0}) {
            double shifted = d + 1;
            uint32_t w[2];
            std::memcpy(w, &shifted, 8);
            vlVmValue key = Num(d);
            EXPECT_EQ(VmTableMainPosition(t, &key) - t->nodes, (w[0] + w[1]) % 7) << d;
        }
        // Strings mask their hash with 7 and can reach any of the eight nodes, whereas the modulo
        // used for numbers never gives node 7.
        for (const char *s : {"a", "abc", "globals"}) {
            vlVmValue key = Str(s);
            EXPECT_EQ(VmTableMainPosition(t, &key) - t->nodes, VmStringOf(&key)->hash & 7u) << s;
        }
        vlVmValue b;
        VmSetBoolean(&b, 1);
        EXPECT_EQ(VmTableMainPosition(t, &b) - t->nodes, 1);
        vlVmValue p;
        VmSetLightUserdata(&p, &gAnchor);
        EXPECT_EQ(VmTableMainPosition(t, &p) - t->nodes, ptrdiff_t(reinterpret_cast<uintptr_t>(&gAnchor) % 7));
    });
}

// Numbers whose main position in a 4-node part is `wanted`.
std::vector<double> NumbersAt(int wanted, int count) {
    std::vector<double> found;
    // `wanted` must be 0, 1 or 2. Numbers are placed modulo 3 in a 4-node part, so no number would
    // match 3 and the loop would not end.
    for (double d = 100; found.size() < size_t(count); d++) {
        double shifted = d + 1;
        uint32_t w[2];
        std::memcpy(w, &shifted, 8);
        if (int((w[0] + w[1]) % 3) == wanted) found.push_back(d);
    }
    return found;
}

TEST_F(VmTables, CollisionsUseTheLastFreeNodeAndMoveIntruders) {
    Run([&] {
        vlVmTable *t = VmCreateTable(state, 0, 2);  // nodes 0..3, the last free node is 3
        std::vector<double> at0 = NumbersAt(0, 2);
        std::vector<double> at2 = NumbersAt(2, 1);
        // a and b share node 0: b goes into the last free node (3), after a.
        Put(t, Num(at0[0]), 1);
        Put(t, Num(at0[1]), 2);
        EXPECT_EQ(t->nodes[0].key.value.number, at0[0]);
        EXPECT_EQ(t->nodes[3].key.value.number, at0[1]);
        EXPECT_EQ(t->nodes[0].next, &t->nodes[3]);
        // lastFree has stepped down past node 3, which b took, to the next node that is still
        // free.
        EXPECT_EQ(t->lastFree, &t->nodes[2]);
        // c belongs at node 2, which is free.
        Put(t, Num(at2[0]), 3);
        EXPECT_EQ(t->nodes[2].key.value.number, at2[0]);
        // c went straight to its main position without needing a spare node. lastFree still moves
        // on, because the node it pointed to is now in use.
        EXPECT_EQ(t->lastFree, &t->nodes[1]);
    });
}

TEST_F(VmTables, IntruderMovesOutOfAKeysMainPosition) {
    Run([&] {
        vlVmTable *t = VmCreateTable(state, 0, 3);  // 8 nodes, main positions mod 7
        // Two keys with main position 0: the second lands in node 7.
        std::vector<double> at0, at7;
        // Collects two numbers for node 0. The first takes it, and the second, finding it
        // occupied, is sent to the last free node, 7.
        for (double d = 100; at0.size() < 2; d++) {
            double s = d + 1; uint32_t w[2]; std::memcpy(w, &s, 8);
            if ((w[0] + w[1]) % 7 == 0) at0.push_back(d);
        }
        // Strings land by hash & 7: find one whose main position is node 7.
        std::string intruderOwner;
        // The intruding key must be a string, because numbers cannot have node 7 as their main
        // position in an 8-node part.
        for (int i = 0; intruderOwner.empty(); i++) {
            std::string s = "k" + std::to_string(i);
            if ((VmHashBytes(s.data(), s.size()) & 7u) == 7u) intruderOwner = s;
        }
        vlVmValue a = Num(at0[0]), b = Num(at0[1]), c = Str(intruderOwner);
        VmSetNumber(VmTableSet(state, t, &a), 1);
        VmSetNumber(VmTableSet(state, t, &b), 2);
        ASSERT_TRUE(VmRawEqualValues(&t->nodes[7].key, &b));
        // c's main position is node 7, held by b, which is not in its own
        // main position: b moves to the next free node (6), c takes node 7.
        VmSetNumber(VmTableSet(state, t, &c), 3);
        EXPECT_TRUE(VmRawEqualValues(&t->nodes[7].key, &c));
        // c starts a chain of its own. Had it been linked behind b's old entry, keys from two main
        // positions would share one chain.
        EXPECT_EQ(t->nodes[7].next, nullptr);
        EXPECT_TRUE(VmRawEqualValues(&t->nodes[6].key, &b));
        EXPECT_EQ(t->nodes[0].next, &t->nodes[6]) << "b's chain is re-linked";
        EXPECT_EQ(VmTableGet(t, &b)->value.number, 2);
        EXPECT_EQ(VmTableGet(t, &c)->value.number, 3);
        EXPECT_EQ(VmTableGet(t, &a)->value.number, 1);
    });
}

TEST_F(VmTables, ConstructorKeysZeroToNine) {
    Run([&] {
        vlVmTable *t = VmCreateTable(state, 0, 0);
        // A constructor stores its items from the last down to key 0.
        for (int i = 9; i >= 0; i--) VmSetNumber(VmTableSetInt(state, t, i), i * 10);
        EXPECT_GE(t->arraySize, 9);
        // The integers must have moved to the array part completely, with no live copy left in a
        // node.
        for (int i = 1; i <= 9; i++) EXPECT_FALSE(InHashPart(t, Num(i))) << i;
        EXPECT_TRUE(InHashPart(t, Num(0)));
        std::vector<vlVmValue> keys = Keys(t);
        ASSERT_EQ(keys.size(), 10u);
        // The array part holds keys from 1 up, so key 0 cannot live there and comes last, from the
        // hash part.
        for (int i = 0; i < 9; i++) EXPECT_EQ(keys[i].value.number, i + 1) << "array part first, in order";
        EXPECT_EQ(keys[9].value.number, 0);
    });
}

TEST_F(VmTables, RehashSizesTheArrayFromHalfUsedSlices) {
    Run([&] {
        // Keys 1..n inserted in order end with the array part holding them all.
        vlVmTable *t = VmCreateTable(state, 0, 0);
        for (int i = 1; i <= 1000; i++) VmSetNumber(VmTableSetInt(state, t, i), i);
        // 1000 used slots are more than half of 1024, so the array grows to that power of two and
        // takes in the whole run.
        EXPECT_EQ(t->arraySize, 1024);
        EXPECT_EQ(t->nodes, &state->global->emptyNode) << "nothing left for the hash part";
        // Sparse keys stay in the hash part.
        vlVmTable *s = VmCreateTable(state, 0, 0);
        // The keys 1000 to 64000 use far too few slots of any array size. Storing the 64th fills a
        // 64-node part, which triggers the rehash to 128 at once and not at the next insertion.
        for (int i = 1; i <= 64; i++) VmSetNumber(VmTableSetInt(state, s, i * 1000), i);
        EXPECT_EQ(s->arraySize, 0);
        EXPECT_EQ(VmTableNodeCount(s), 128) << "the 64th key filled the last free node";
        // Key 1 alone gives an array of one.
        vlVmTable *one = VmCreateTable(state, 0, 0);
        VmSetNumber(VmTableSetInt(state, one, 1), 1);
        EXPECT_EQ(one->arraySize, 1);
        // A value beyond a smaller array moves to the hash part on a rehash.
        vlVmTable *shrink = VmCreateTable(state, 8, 0);
        VmSetNumber(VmTableSetInt(state, shrink, 8), 8);
        vlVmValue k = Str("x");
        VmSetNumber(VmTableSet(state, shrink, &k), 1);
        EXPECT_EQ(shrink->arraySize, 0);
        EXPECT_EQ(VmTableGetInt(shrink, 8)->value.number, 8);
        EXPECT_EQ(VmTableGet(shrink, &k)->value.number, 1);
    });
}

TEST_F(VmTables, KeysBeyondTheArrayLimitStayHashed) {
    Run([&] {
        vlVmTable *t = VmCreateTable(state, 0, 0);
        // One more than 2^24 is exact in a double, so the two keys stay distinct. VmTableGetInt
        // has to find both in the hash part, since there is no array.
        VmSetNumber(VmTableSetInt(state, t, (1 << 24) + 1), 1);
        VmSetNumber(VmTableSetInt(state, t, 1 << 24), 2);
        EXPECT_EQ(t->arraySize, 0);
        EXPECT_EQ(VmTableGetInt(t, (1 << 24) + 1)->value.number, 1);
        EXPECT_EQ(VmTableGetInt(t, 1 << 24)->value.number, 2);
    });
}

// A model key: numbers and strings and booleans, ordered for std::map.
struct ModelKey {
    int kind;  // 1 number, 2 string, 4 boolean
    double number;
    std::string text;
    // Derived from operator< so that both agree; comparing the two maps at the end of each check
    // uses it. Minus zero and zero are therefore equal here too.
    bool operator==(const ModelKey &o) const { return !(*this < o) && !(o < *this); }
    // Kind comes first, then the text for strings or the number for the rest. A NaN would break
    // this ordering, and makeKey never produces one.
    bool operator<(const ModelKey &o) const {
        if (kind != o.kind) return kind < o.kind;
        if (kind == 2) return text < o.text;
        return number < o.number;
    }
};

TEST_F(VmTables, RandomInsertDeleteNextAgainstAModel) {
    // Fixed seeds make a failing sequence repeatable, and the trace names the seed.
    for (uint32_t seed : {1u, 2u, 3u, 20261221u}) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 rng(seed);
        std::map<ModelKey, double> model;
        Run([&] {
            vlVmTable *t = VmCreateTable(state, int32_t(rng() % 4), int32_t(rng() % 3));
            // Fills in the model's key and returns the VM value for the same key, so both sides
            // see the same operation.
            auto makeKey = [&](ModelKey *mk) {
                vlVmValue key;
                switch (rng() % 6) {
                    case 0: case 1:  // dense integers, also 0 and negatives
                        *mk = {1, double(int(rng() % 300) - 20), ""};
                        break;
                    case 2:
                        *mk = {1, double(rng() % 100000), ""};
                        break;
                    // Steps of 1/8 from -10 to 114.875 are exact in binary. Some are whole
                    // numbers, such as 80 / 8 - 10 = 0, and meet the keys of the integer cases.
                    case 3:
                        *mk = {1, (rng() % 1000) / 8.0 - 10, ""};
                        break;
                    case 4:
                        *mk = {2, 0, "s" + std::to_string(rng() % 500)};
                        break;
                    default:
                        *mk = {4, double(rng() % 2), ""};
                        break;
                }
                if (mk->kind == 1) key = Num(mk->number);
                else if (mk->kind == 2) key = Str(mk->text);
                else VmSetBoolean(&key, int32_t(mk->number));
                if (mk->kind == 1 && mk->number == 0 && rng() % 2) VmSetNil(&key);  // nil is 0
                return key;
            };
            for (int step = 0; step < 6000; step++) {
                ModelKey mk;
                vlVmValue key = makeKey(&mk);
                if (rng() % 3 == 0) {
                    // Looks first, because VmTableSet would insert a key that is absent. The
                    // model's erase simply does nothing in that case.
                    const vlVmValue *slot = VmTableGet(t, &key);
                    if (!VmIsAbsent(slot)) VmSetNil(VmTableSet(state, t, &key));
                    model.erase(mk);
                } else {
                    // The step number differs for each store, so a stale value left by a rehash
                    // cannot pass for the current one.
                    double v = double(step);
                    VmSetNumber(VmTableSet(state, t, &key), v);
                    model[mk] = v;
                }
                if (step % 500 == 0 || step == 5999) {
                    // The bytes really held, less the fixture's `live`, must match the VM's own
                    // count. A block freed with the wrong size or lost in a rehash shows up here.
                    ASSERT_EQ(VmLiveBlockBytes() - live, state->global->bytesInUse);
                    // Reads agree with the model.
                    for (auto &entry : model) {
                        vlVmValue k;
                        if (entry.first.kind == 1) k = Num(entry.first.number);
                        else if (entry.first.kind == 2) k = Str(entry.first.text);
                        else VmSetBoolean(&k, int32_t(entry.first.number));
                        const vlVmValue *v = VmTableGet(t, &k);
                        ASSERT_EQ(v->type, VM_TNUMBER);
                        ASSERT_EQ(v->value.number, entry.second);
                    }
                    // A traversal yields every live entry once, and nothing else.
                    std::map<ModelKey, double> seen;
                    vlVmValue slot[2];
                    VmSetNil(&slot[0]);
                    while (VmTableNext(state, t, slot)) {
                        ModelKey got;
                        if (slot[0].type == VM_TNUMBER) got = {1, slot[0].value.number, ""};
                        else if (slot[0].type == VM_TSTRING) got = {2, 0, VmStringOf(&slot[0])->bytes};
                        else got = {4, double(slot[0].value.boolean), ""};
                        if (got.kind == 1 && got.number == 0) got.number = 0;  // -0 and 0 are one key
                        // A key met twice would mean that one entry lives in two places, for
                        // instance in both the array and the hash part.
                        ASSERT_EQ(seen.count(got), 0u);
                        ASSERT_EQ(slot[1].type, VM_TNUMBER);
                        seen[got] = slot[1].value.number;
                    }
                    ASSERT_EQ(seen, model);
                }
            }
        });
    }
}

TEST_F(VmTables, SettingNilDuringTraversal) {
    Run([&] {
        vlVmTable *t = VmCreateTable(state, 0, 0);
        for (int i = 0; i < 50; i++) Put(t, Str("k" + std::to_string(i)), i);
        int visited = 0;
        vlVmValue slot[2];
        VmSetNil(&slot[0]);
        // Each step looks up the current key again, so the traversal depends on the cleared key
        // staying in its node. Storing to a present key causes no rehash that could reorder the
        // rest.
        while (VmTableNext(state, t, slot)) {
            visited++;
            VmSetNil(VmTableSet(state, t, &slot[0]));  // clearing the current key keeps its node
        }
        EXPECT_EQ(visited, 50);
        EXPECT_TRUE(Keys(t).empty());
    });
}

TEST_F(VmTables, FailedRehashLeavesTheTableAsItWas) {
    vlVmTable *t = nullptr;
    vlVmTable *empty = nullptr;
    std::vector<vlVmValue> keys;
    Run([&] {
        t = VmCreateTable(state, 0, 1);
        empty = VmCreateTable(state, 0, 0);
        // The strings are interned now, so that the inserts below can fail only in the table's own
        // allocations.
        for (int i = 0; i < 100; i++) keys.push_back(Str("k" + std::to_string(i)));
    });
    // Insert with every allocation failing until an insertion needs a rehash.
    size_t stored = 0;
    vlErrorCode code = 0;
    while (stored < keys.size()) {
        // Storing into a node that is still free allocates nothing and succeeds despite the armed
        // failure. The first insertion that needs a rehash raises, and `stored` then is the index
        // of the key that failed.
        VmSetAllocFailCountdown(0);
        code = vmtest::Protected(state, [&] { Put(t, keys[stored], double(stored)); });
        VmSetAllocFailCountdown(-1);
        if (code != 0) break;
        stored++;
    }
    ASSERT_EQ(code, ERR_MEM);
    ASSERT_GT(stored, 0u);
    VmSetAllocFailCountdown(0);
    // This table has no nodes of its own, so its very first store needs an allocation and fails.
    Run([&] { Put(empty, Num(5), 5); }, ERR_MEM);
    VmSetAllocFailCountdown(-1);
    Run([&] {
        EXPECT_EQ(Keys(t).size(), stored) << "no half-inserted key shows";
        EXPECT_EQ(VmTableGet(t, &keys[stored])->type, VM_TNIL) << "the key did not get a value";
        for (size_t i = 0; i < stored; i++) EXPECT_EQ(VmTableGet(t, &keys[i])->value.number, double(i));
        EXPECT_EQ(Keys(empty).size(), 0u);
        // A new table without nodes shares the same empty node, so a key left there by the failed
        // store would appear in a table that was never written to.
        vlVmTable *other = VmCreateTable(state, 0, 0);
        EXPECT_EQ(Keys(other).size(), 0u) << "the shared empty node is empty again";
        EXPECT_EQ(state->global->emptyNode.key.type, VM_TNIL);
        // Both tables work normally afterwards.
        for (size_t i = stored; i < keys.size(); i++) Put(t, keys[i], double(i));
        // Includes the key whose insertion failed: storing it again must give one entry, not two.
        EXPECT_EQ(Keys(t).size(), keys.size());
        for (size_t i = 0; i < keys.size(); i++) EXPECT_EQ(VmTableGet(t, &keys[i])->value.number, double(i));
        Put(empty, Num(5), 5);
        EXPECT_EQ(Keys(empty).size(), 1u);
    });
}

}  // namespace
