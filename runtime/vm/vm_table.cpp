// Tables: raw reads and stores, node placement, rehash and traversal.
#include "runtime/vm/vm_table.h"

#include <cmath>
#include <cstring>

#include "runtime/vm/vm_error.h"
#include "runtime/vm/vm_memory.h"
#include "runtime/vm/vm_state.h"
#include "runtime/vm/vm_string.h"

namespace {

constexpr int32_t kMaxArrayKeyLog2 = 24;  // integer keys up to 2^24 count toward the array part

uint32_t NodeCount(const vlVmTable *t) { return 1u << t->nodeLog2; }

bool UsesSharedNode(const vlVmState *state, const vlVmTable *t) {
    return t->nodes == &state->global->emptyNode;
}

void ClearNodes(vlVmNode *nodes, uint32_t count) {
    for (uint32_t i = 0; i < count; i++) {
        VmSetNil(&nodes[i].key);
        VmSetNil(&nodes[i].value);
        nodes[i].next = nullptr;
    }
}

// Array index (0-based) of a number key, or -1 when it lives in the hash part.
int32_t ArrayIndexOf(const vlVmTable *t, double d) {
    if (d >= 1.0 && d <= static_cast<double>(t->arraySize)) {
        int32_t n = static_cast<int32_t>(d);
        if (static_cast<double>(n) == d) return n - 1;
    }
    return -1;
}

vlVmNode *NumberMainPosition(const vlVmTable *t, double d) {
    double shifted = d + 1.0;
    uint32_t words[2];
    std::memcpy(words, &shifted, sizeof words);
    uint32_t sum = words[0] + words[1];
    return t->nodes + sum % ((NodeCount(t) - 1) | 1);
}

const vlVmValue *GetHashNumber(const vlVmTable *t, double d) {
    for (vlVmNode *n = NumberMainPosition(t, d); n != nullptr; n = n->next)
        if (n->key.type == VM_TNUMBER && n->key.value.number == d) return &n->value;
    return &gVmAbsentValue;
}

const vlVmValue *GetNumber(const vlVmTable *t, double d) {
    int32_t index = ArrayIndexOf(t, d);
    if (index >= 0) return &t->array[index];
    return GetHashNumber(t, d);
}

const vlVmValue *GetGeneric(const vlVmTable *t, const vlVmValue *key) {
    for (vlVmNode *n = VmTableMainPosition(t, key); n != nullptr; n = n->next)
        if (VmRawEqualValues(&n->key, key)) return &n->value;
    return &gVmAbsentValue;
}

// Raw read with a buffered string key: its listed string when known, else
// the chain of its hash compared by bytes (a hit remembers the listed key).
// Entries set to nil are skipped: their keys may be freed, and reading
// them would give nil anyway.
const vlVmValue *GetBufferedKey(const vlVmTable *t, const vlVmString *key) {
    const vlVmString *listed = VmBufferedOf(key)->canonical;
    if (listed != nullptr) return VmTableGetStr(t, listed);
    const uint32_t h = VmStringHash(key);
    const char *bytes = VmStringBytes(key);
    for (vlVmNode *n = t->nodes + (h & (NodeCount(t) - 1)); n != nullptr; n = n->next) {
        if (n->key.type != VM_TSTRING || n->value.type == VM_TNIL) continue;
        vlVmString *k = VmStringOf(&n->key);
        if (k->hash == h && k->length == key->length && std::memcmp(k->bytes, bytes, k->length) == 0) {
            VmSetCanonical(key, k);
            return &n->value;
        }
    }
    return &gVmAbsentValue;
}

// Whether a node's key is this key: raw equality, with strings (keys are
// listed strings) compared by object, so that the key of an entry set to
// nil, which the collector may have freed, is never read.
inline bool IsKey(const vlVmValue *nodeKey, const vlVmValue *key) {
    if (key->type == VM_TSTRING) return nodeKey->type == VM_TSTRING && nodeKey->value.object == key->value.object;
    return VmRawEqualValues(nodeKey, key);
}

// The node holding the key (not a buffered string) in the hash part, or NULL.
vlVmNode *FindNode(const vlVmTable *t, const vlVmValue *key) {
    for (vlVmNode *n = VmTableMainPosition(t, key); n != nullptr; n = n->next)
        if (IsKey(&n->key, key)) return n;
    return nullptr;
}

// Slice of an integer key 1..2^24: 0 for key 1, k for 2^(k-1) < key <= 2^k.
int32_t SliceOf(uint32_t key) { return key == 1 ? 0 : 32 - __builtin_clz(key - 1); }

void Rehash(vlVmState *state, vlVmTable *t, vlVmValue *pending);

// Inserts a key that is not in the table; returns its value slot (nil).
vlVmValue *NewKey(vlVmState *state, vlVmTable *t, const vlVmValue *key) {
    vlVmNode *mp = VmTableMainPosition(t, key);
    if (mp->value.type != VM_TNIL && t->lastFree->key.type != VM_TNIL) {
        // No free node (only after a rehash that ran out of memory): make
        // room first; the new size always leaves a free node.
        Rehash(state, t, nullptr);
        return NewKey(state, t, key);
    }
    if (mp->value.type != VM_TNIL) {
        vlVmNode *f = t->lastFree;
        vlVmNode *other = VmTableMainPosition(t, &mp->key);
        if (other != mp) {
            // The node at mp belongs to another chain: move it to the free node.
            while (other->next != mp) other = other->next;
            other->next = f;
            *f = *mp;
            mp->next = nullptr;
            VmSetNil(&mp->value);
        } else {
            // mp heads its own chain: the new key goes into the free node after it.
            f->next = mp->next;
            mp->next = f;
            mp = f;
        }
    }
    mp->key = *key;
    for (;;) {
        if (t->lastFree->key.type == VM_TNIL) return &mp->value;
        if (t->lastFree == t->nodes) break;
        t->lastFree--;
    }
    // No free node left: count the new key (false is not nil) and rehash.
    VmSetBoolean(&mp->value, 0);
    Rehash(state, t, &mp->value);
    auto *slot = const_cast<vlVmValue *>(VmTableGet(t, key));
    VmSetNil(slot);
    return slot;
}

// A rehash that cannot be done leaves the table as it was before the
// insertion that caused it: the pending key's value goes back to nil (the
// key keeps its node, which a later store of the same key reuses), and a
// shared empty node is emptied again.
[[noreturn]] void FailRehash(vlVmState *state, vlVmTable *t, vlVmValue *pending, vlErrorCode code) {
    if (pending != nullptr) VmSetNil(pending);
    if (UsesSharedNode(state, t)) ClearNodes(t->nodes, 1);
    if (code == ERR_MEM) VmThrow(state, code);
    RaiseError(state, code);
}

void Resize(vlVmState *state, vlVmTable *t, int32_t arraySize, int32_t nodeLog2, vlVmValue *pending) {
    if (nodeLog2 > VM_MAX_NODE_LOG2) FailRehash(state, t, pending, ERR_TABLEOVERFLOW);
    vlVmGlobalState *g = state->global;
    // Allocate everything first, so that a failure leaves the table as it was.
    vlVmNode *nodes = &g->emptyNode;
    uint32_t count = 1u << nodeLog2;
    if (nodeLog2 > 0) {
        nodes = static_cast<vlVmNode *>(VmReallocNoThrow(state, nullptr, 0, uint64_t(count) * sizeof(vlVmNode)));
        if (nodes == nullptr) FailRehash(state, t, pending, ERR_MEM);
    }
    int32_t oldArraySize = t->arraySize;
    if (arraySize > oldArraySize) {
        auto *array = static_cast<vlVmValue *>(VmReallocNoThrow(
            state, t->array, uint64_t(oldArraySize) * sizeof(vlVmValue), uint64_t(arraySize) * sizeof(vlVmValue)));
        if (array == nullptr) {
            if (nodeLog2 > 0) VmReallocNoThrow(state, nodes, uint64_t(count) * sizeof(vlVmNode), 0);
            FailRehash(state, t, pending, ERR_MEM);
        }
        for (int32_t i = oldArraySize; i < arraySize; i++) VmSetNil(&array[i]);
        t->array = array;
        t->arraySize = arraySize;
    }
    vlVmNode *oldNodes = t->nodes;
    uint32_t oldCount = NodeCount(t);
    bool oldShared = UsesSharedNode(state, t);
    t->nodes = nodes;
    t->nodeLog2 = static_cast<uint8_t>(nodeLog2);
    if (nodeLog2 > 0) ClearNodes(nodes, count);
    t->lastFree = nodes + count - 1;
    if (arraySize < oldArraySize) {
        // Values beyond the smaller array move to the hash part.
        t->arraySize = arraySize;
        for (int32_t i = arraySize; i < oldArraySize; i++)
            if (t->array[i].type != VM_TNIL) *VmTableSetInt(state, t, i + 1) = t->array[i];
        t->array = static_cast<vlVmValue *>(VmReallocNoThrow(
            state, t->array, uint64_t(oldArraySize) * sizeof(vlVmValue), uint64_t(arraySize) * sizeof(vlVmValue)));
    }
    for (uint32_t i = 0; i < oldCount; i++) {
        vlVmNode *old = &oldNodes[i];
        if (old->value.type != VM_TNIL) *VmTableSet(state, t, &old->key) = old->value;
    }
    if (oldShared)
        ClearNodes(&g->emptyNode, 1);
    else
        VmReallocNoThrow(state, oldNodes, uint64_t(oldCount) * sizeof(vlVmNode), 0);
}

void Rehash(vlVmState *state, vlVmTable *t, vlVmValue *pending) {
    int64_t slices[kMaxArrayKeyLog2 + 1] = {0};
    int64_t total = 0, candidates = 0;
    for (int32_t i = 0; i < t->arraySize; i++) {
        if (t->array[i].type == VM_TNIL) continue;
        total++;
        uint32_t key = static_cast<uint32_t>(i) + 1;
        if (key <= (1u << kMaxArrayKeyLog2)) {
            slices[SliceOf(key)]++;
            candidates++;
        }
    }
    uint32_t count = NodeCount(t);
    for (uint32_t i = 0; i < count; i++) {
        const vlVmNode *n = &t->nodes[i];
        if (n->value.type == VM_TNIL) continue;
        total++;
        if (n->key.type != VM_TNUMBER) continue;
        double d = n->key.value.number;
        if (d >= 1.0 && d <= double(1u << kMaxArrayKeyLog2) && double(uint32_t(d)) == d) {
            slices[SliceOf(uint32_t(d))]++;
            candidates++;
        }
    }
    // Array size: the largest 2^k that is at least half used.
    int64_t running = slices[0];
    int64_t taken = slices[0];
    int32_t arraySize = slices[0] > 0 ? 1 : 0;
    for (int32_t k = 1; k <= kMaxArrayKeyLog2 && running < candidates && (int64_t(1) << (k - 1)) <= candidates;
         k++) {
        running += slices[k];
        if (running >= (int64_t(1) << (k - 1))) {
            arraySize = 1 << k;
            taken = running;
        }
    }
    int64_t hashEntries = total - taken;
    int32_t nodeLog2 = 0;
    if (hashEntries > 0) nodeLog2 = 64 - __builtin_clzll(uint64_t(hashEntries));  // floor(log2) + 1
    Resize(state, t, arraySize, nodeLog2, pending);
}

}  // namespace

vlVmNode *VmTableMainPosition(const vlVmTable *t, const vlVmValue *key) {
    uint32_t count = NodeCount(t);
    switch (key->type) {
        case VM_TNUMBER: return NumberMainPosition(t, key->value.number);
        case VM_TSTRING: return t->nodes + (VmStringHash(VmStringOf(key)) & (count - 1));
        case VM_TBOOLEAN: return t->nodes + (uint32_t(key->value.boolean) & (count - 1));
        default:
            return t->nodes + reinterpret_cast<uintptr_t>(key->value.pointer) % ((count - 1) | 1);
    }
}

vlVmTable *VmCreateTable(vlVmState *state, int32_t arraySize, int32_t nodeLog2) {
    if (nodeLog2 < 0 || nodeLog2 > VM_MAX_NODE_LOG2 || arraySize < 0) RaiseError(state, ERR_TABLEOVERFLOW);
    uint64_t arrayBytes = uint64_t(arraySize) * sizeof(vlVmValue);
    if (arrayBytes > VM_MAX_BLOCK_SIZE) RaiseError(state, ERR_MEM);
    vlVmGlobalState *g = state->global;
    uint32_t count = 1u << nodeLog2;
    // Allocate the three blocks before anything is linked.
    vlVmValue *array = nullptr;
    vlVmNode *nodes = &g->emptyNode;
    auto *t = static_cast<vlVmTable *>(VmReallocNoThrow(state, nullptr, 0, sizeof(vlVmTable)));
    if (t != nullptr && arraySize > 0) {
        array = static_cast<vlVmValue *>(VmReallocNoThrow(state, nullptr, 0, arrayBytes));
        if (array == nullptr) {
            VmReallocNoThrow(state, t, sizeof(vlVmTable), 0);
            t = nullptr;
        }
    }
    if (t != nullptr && nodeLog2 > 0) {
        nodes = static_cast<vlVmNode *>(VmReallocNoThrow(state, nullptr, 0, uint64_t(count) * sizeof(vlVmNode)));
        if (nodes == nullptr) {
            VmReallocNoThrow(state, array, arrayBytes, 0);
            VmReallocNoThrow(state, t, sizeof(vlVmTable), 0);
            t = nullptr;
        }
    }
    if (t == nullptr) VmThrow(state, ERR_MEM);
    t->header.type = VM_TTABLE;
    t->header.marks = 0;
    t->absentTagMethods = 255;
    t->nodeLog2 = static_cast<uint8_t>(nodeLog2);
    t->metatable = VmDefaultMetatable(state);
    t->array = array;
    for (int32_t i = 0; i < arraySize; i++) VmSetNil(&array[i]);
    t->nodes = nodes;
    if (nodeLog2 > 0) ClearNodes(nodes, count);
    t->lastFree = nodes + count - 1;
    t->gcLink = nullptr;
    t->arraySize = arraySize;
    t->header.next = g->objects;
    g->objects = &t->header;
    return t;
}

void VmFreeTable(vlVmState *state, vlVmTable *t) {
    if (!UsesSharedNode(state, t)) VmFreeBlock(state, t->nodes, uint64_t(NodeCount(t)) * sizeof(vlVmNode));
    VmFreeBlock(state, t->array, uint64_t(t->arraySize) * sizeof(vlVmValue));
    VmFreeBlock(state, t, sizeof(vlVmTable));
}

const vlVmValue *VmTableGet(const vlVmTable *t, const vlVmValue *key) {
    switch (key->type) {
        case VM_TNIL: return GetHashNumber(t, 0.0);
        case VM_TNUMBER: return GetNumber(t, key->value.number);
        case VM_TSTRING: return VmTableGetStr(t, VmStringOf(key));
        default: return GetGeneric(t, key);
    }
}

const vlVmValue *VmTableGetInt(const vlVmTable *t, int32_t n) {
    if (static_cast<uint32_t>(n) - 1u < static_cast<uint32_t>(t->arraySize)) return &t->array[n - 1];
    return GetHashNumber(t, static_cast<double>(n));
}

const vlVmValue *VmTableGetStr(const vlVmTable *t, const vlVmString *key) {
    if (VmIsBufferedString(key)) return GetBufferedKey(t, key);
    for (vlVmNode *n = t->nodes + (key->hash & (NodeCount(t) - 1)); n != nullptr; n = n->next)
        if (n->key.type == VM_TSTRING && VmStringOf(&n->key) == key) return &n->value;
    return &gVmAbsentValue;
}

vlVmValue *VmTableSet(vlVmState *state, vlVmTable *t, const vlVmValue *key) {
    // Keys are listed strings: a buffered key stands for the listed string
    // of its bytes.
    vlVmValue listed;
    if (key->type == VM_TSTRING && VmIsBufferedString(VmStringOf(key))) {
        VmSetString(&listed, VmListedString(state, VmStringOf(key)));
        key = &listed;
    }
    const vlVmValue *slot = VmTableGet(t, key);
    t->absentTagMethods = 0;
    if (!VmIsAbsent(slot)) return const_cast<vlVmValue *>(slot);
    vlVmValue zero;
    if (key->type == VM_TNIL) {
        VmSetNumber(&zero, 0.0);
        key = &zero;
    } else if (key->type == VM_TNUMBER && std::isnan(key->value.number)) {
        RaiseError(state, ERR_TABLEINDEX);
    }
    return NewKey(state, t, key);
}

vlVmValue *VmTableSetInt(vlVmState *state, vlVmTable *t, int32_t n) {
    if (static_cast<uint32_t>(n) - 1u < static_cast<uint32_t>(t->arraySize)) {
        t->absentTagMethods = 0;
        return &t->array[n - 1];
    }
    vlVmValue key;
    VmSetNumber(&key, static_cast<double>(n));
    return VmTableSet(state, t, &key);
}

vlVmValue *VmTableSetStr(vlVmState *state, vlVmTable *t, vlVmString *key) {
    vlVmValue k;
    VmSetString(&k, key);
    return VmTableSet(state, t, &k);
}

int32_t VmTableNext(vlVmState *state, vlVmTable *t, vlVmValue *keySlot) {
    int64_t position;  // array slots first, then nodes: arraySize + node index
    const vlVmValue *key = keySlot;
    vlVmValue listed;
    if (key->type == VM_TSTRING && VmIsBufferedString(VmStringOf(key))) {
        VmSetString(&listed, VmListedString(state, VmStringOf(key)));
        key = &listed;
    }
    int32_t index;
    if (key->type == VM_TNIL) {
        position = 0;
    } else if (key->type == VM_TNUMBER && (index = ArrayIndexOf(t, key->value.number)) >= 0) {
        position = int64_t(index) + 1;
    } else {
        vlVmNode *n = FindNode(t, key);
        if (n == nullptr) RaiseError(state, ERR_INVNEXTKEY);
        position = int64_t(t->arraySize) + (n - t->nodes) + 1;
    }
    for (; position < t->arraySize; position++) {
        if (t->array[position].type != VM_TNIL) {
            VmSetNumber(&keySlot[0], static_cast<double>(position + 1));
            keySlot[1] = t->array[position];
            return 1;
        }
    }
    uint32_t count = NodeCount(t);
    for (int64_t i = position - t->arraySize; i < int64_t(count); i++) {
        const vlVmNode *n = &t->nodes[i];
        if (n->value.type != VM_TNIL) {
            keySlot[0] = n->key;
            keySlot[1] = n->value;
            return 1;
        }
    }
    return 0;
}
