// Tables: the machine's associative arrays, with an array part for the
// integer keys 1..n and a hash part of 2^k nodes for every other key.
//
// Two rules of this system reach down here: the key nil stands for the key
// 0 in reads and writes, and a NaN key is refused (ERR_TABLEINDEX) when
// stored. The traversal order (array part, then the nodes in index order) is
// what scripts see through NextItem, so the main-position rules, the node
// relocation on collision and the rehash sizes are behaviour. Main thread
// only; errors unwind through RaiseError.
#pragma once

#include <cstdint>

#include "runtime/vm/vm_value.h"

struct vlVmNode {
    vlVmValue key;
    vlVmValue value;  // nil: the node is free
    vlVmNode *next;   // next node of the same chain, NULL at the end
};

struct vlVmTable {
    vlVmGcHeader header;       // type VM_TTABLE
    uint8_t absentTagMethods;  // bit e: known to have no tag method e (events 0..7); 255 at creation
    uint8_t nodeLog2;          // the hash part has 2^nodeLog2 nodes
    vlVmTable *metatable;      // never NULL: the default metatable unless set
    vlVmValue *array;          // slot i holds key i + 1
    vlVmNode *nodes;           // hash part; the global empty node when it has none of its own
    vlVmNode *lastFree;        // the search for a free node continues downwards from here
    vlVmGcHeader *gcLink;      // gray-list link of the collector
    int32_t arraySize;         // slots in the array part
};

// Most nodes a hash part may have: 2^24. Integer keys up to 2^24 count
// toward the array part when a rehash sizes it.
constexpr int32_t VM_MAX_NODE_LOG2 = 24;

inline int32_t VmTableNodeCount(const vlVmTable *t) { return 1 << t->nodeLog2; }

// A new table with `arraySize` nil slots and 2^nodeLog2 nodes (0: the shared
// empty node), linked into the object list. nodeLog2 above 24 (or a
// negative size) raises ERR_TABLEOVERFLOW.
vlVmTable *VmCreateTable(vlVmState *state, int32_t arraySize, int32_t nodeLog2);
// Frees the nodes (unless shared), the array and the record.
void VmFreeTable(vlVmState *state, vlVmTable *t);

// Raw reads: the key's value slot, or &gVmAbsentValue when the key is not
// there. A nil key reads key 0; a NaN key finds nothing.
const vlVmValue *VmTableGet(const vlVmTable *t, const vlVmValue *key);
const vlVmValue *VmTableGetInt(const vlVmTable *t, int32_t n);
const vlVmValue *VmTableGetStr(const vlVmTable *t, const vlVmString *key);

// Raw stores: the key's value slot, created (holding nil) when missing; the
// caller stores the value. Clears the absent-tag-method byte. A nil key is
// key 0; a NaN key raises ERR_TABLEINDEX. May rehash (ERR_MEM,
// ERR_TABLEOVERFLOW; a failed rehash leaves the table as it was).
vlVmValue *VmTableSet(vlVmState *state, vlVmTable *t, const vlVmValue *key);
vlVmValue *VmTableSetInt(vlVmState *state, vlVmTable *t, int32_t n);
vlVmValue *VmTableSetStr(vlVmState *state, vlVmTable *t, vlVmString *key);

// Traversal. keySlot[0] holds the previous key (nil to start); on success
// the next key and its value are written to keySlot[0] and keySlot[1] and
// the result is 1; at the end 0. A key that is not in the table raises
// ERR_INVNEXTKEY.
int32_t VmTableNext(vlVmState *state, vlVmTable *t, vlVmValue *keySlot);

// The node where a key's chain starts in the hash part.
vlVmNode *VmTableMainPosition(const vlVmTable *t, const vlVmValue *key);
