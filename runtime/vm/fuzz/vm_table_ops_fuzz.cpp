// Drives a table with a byte string of operations (store, delete, read,
// traverse) over every kind of key and checks it against a std::map model,
// the byte accounting after every operation and a clean close. Any
// disagreement traps.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

#include "runtime/vm/tests/vm_test_util.h"
#include "runtime/vm/vm_string.h"
#include "runtime/vm/vm_table.h"

namespace {

// Replays fuzzer bytes as operations on a VM table and traps as soon as the table and an ordered
// map disagree. The first two bytes shape the new table; each later group of three gives one
// operation and, through MakeKey, a VM key with its model twin. The operation runs in a protected
// call, so a raised error comes back as a code, checked together with the byte count. The table
// hangs in the registry before the loop starts, which keeps it reachable until the state closes.
struct Key {
    int kind;  // 1 number, 2 string, 4 boolean
    double number;
    std::string text;
    bool operator<(const Key &o) const {
        if (kind != o.kind) return kind < o.kind;
        // Booleans are ordered by number too, as 0 or 1. A NaN would count as equivalent to every
        // number, so it must never reach the map.
        return kind == 2 ? text < o.text : number < o.number;
    }
};

void Check(bool ok) {
    if (!ok) __builtin_trap();
}

// Key from two bytes; *nan tells a NaN key (which no table may hold).
vlVmValue MakeKey(vlVmState *state, uint8_t a, uint8_t b, Key *model, bool *nan) {
    vlVmValue v;
    *nan = false;
    switch (a >> 5) {
        case 0: *model = {1, double(int(b) - 64), ""}; break;
        case 1: *model = {1, double(b) * 65537.0, ""}; break;
        // Quarter steps mix fractions and whole numbers: b = 6 gives 1.5, while b = 8 gives 2, the
        // same key as case 0 with b = 66.
        case 2: *model = {1, b / 4.0, ""}; break;
        case 3: *model = {2, 0, "k" + std::to_string(b)}; break;
        case 4: *model = {4, double(b & 1), ""}; break;
        case 5: *model = {1, 0, ""}; VmSetNil(&v); return v;  // nil stands for 0
        case 6: *model = {1, NAN, ""}; *nan = true; break;
        // Negative zero has to reach the same entry as plain zero.
        default: *model = {1, 0, ""}; VmSetNumber(&v, -0.0); return v;
    }
    if (model->kind == 1) VmSetNumber(&v, model->number);
    else if (model->kind == 2) VmSetString(&v, VmInternString(state, model->text.data(), model->text.size()));
    else VmSetBoolean(&v, int32_t(model->number));
    return v;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 2) return 0;
    uint64_t live = VmLiveBlockBytes();
    vlVmState *state = VmOpen();
    if (state == nullptr) return 0;
    vlVmTable *t = nullptr;
    Check(vmtest::Protected(state, [&] {
        t = VmCreateTable(state, data[0] % 9, data[1] % 4);
        VmSetTable(VmTableSetInt(state, VmTableOf(&state->global->registry), 1), t);
    }) == 0);
    std::map<Key, double> model;
    double counter = 0;
    for (size_t i = 2; i + 2 < size && i < 3 * 4000; i += 3) {
        uint8_t op = data[i] % 4;
        vlErrorCode code = vmtest::Protected(state, [&] {
            Key mk;
            bool nan;
            vlVmValue key = MakeKey(state, data[i + 1], data[i + 2], &mk, &nan);
            if (op == 0) {
                VmSetNumber(VmTableSet(state, t, &key), ++counter);
                // Reached with a NaN only if the store failed to raise.
                Check(!nan);
                model[mk] = counter;
            } else if (op == 1) {
                // Storing nil deletes. The test for absence first keeps a missing key, NaN
                // included, from being inserted or raising.
                if (!VmIsAbsent(VmTableGet(t, &key))) VmSetNil(VmTableSet(state, t, &key));
                if (!nan) model.erase(mk);
            } else if (op == 2) {
                const vlVmValue *v = VmTableGet(t, &key);
                auto it = nan ? model.end() : model.find(mk);
                if (it == model.end()) Check(v->type == VM_TNIL);
                else Check(v->type == VM_TNUMBER && v->value.number == it->second);
            } else {
                size_t seen = 0;
                vlVmValue slot[2];
                VmSetNil(&slot[0]);
                while (VmTableNext(state, t, slot)) {
                    Check(slot[0].type != VM_TNIL && slot[1].type == VM_TNUMBER);
                    seen++;
                }
                // Deleted entries must not be visited, or the count exceeds the model's.
                Check(seen == model.size());
            }
        });
        Check(code == 0 || (code == ERR_TABLEINDEX && op == 0));
        Check(VmLiveBlockBytes() - live == state->global->bytesInUse);
    }
    VmClose(state);
    Check(VmLiveBlockBytes() == live);
    return 0;
}
