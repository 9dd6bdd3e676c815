// CopyTable over table graphs built from the input (up to 8 tables, each
// with up to 3 fields that hold a number or one of the tables), checked
// against what a copy must be: along every path, a field that names a table
// on the path names that table's copy; any other table field names a new
// table (never an original, never a copy on the path) with the same shape;
// other values are the same.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "libs/system/commands/system_tables.h"
#include "runtime/vm/vm_api.h"
#include "runtime/vm/vm_state.h"

namespace {

constexpr int32_t kTables = 8;
constexpr int32_t kFields = 3;

vlVmState *State() {
    static vlVmState *state = VmOpen();
    return state;
}

int32_t Copy(vlVmState *state) {
    CopyTableValue(state, 1);
    return 1;
}

// Checks the copy at `copy` against the original at `original`; `path`
// holds the stack indices of the originals and copies above them.
void Check(vlVmState *state, int32_t original, int32_t copy, std::vector<std::pair<int32_t, int32_t>> &path) {
    path.push_back({original, copy});
    for (int32_t f = 0; f < kFields; f++) {
        VmRawGetIndex(state, original, f);
        VmRawGetIndex(state, copy, f);
        const int32_t o = VmGetTop(state) - 1, c = VmGetTop(state);
        if (VmType(state, o) != VM_TTABLE) {
            if (!VmRawEqual(state, o, c) && !(VmType(state, o) == VM_TNIL && VmType(state, c) == VM_TNIL))
                std::abort();
        } else {
            int32_t ancestor = -1;
            for (size_t i = 0; i < path.size(); i++)
                if (VmRawEqual(state, o, path[i].first)) ancestor = static_cast<int32_t>(i);
            if (ancestor >= 0) {
                if (!VmRawEqual(state, c, path[ancestor].second)) std::abort();
            } else {
                if (VmType(state, c) != VM_TTABLE || VmRawEqual(state, c, o)) std::abort();
                for (const auto &p : path)
                    if (VmRawEqual(state, c, p.second) || VmRawEqual(state, c, p.first)) std::abort();
                Check(state, o, c, path);
            }
        }
        VmSetTop(state, -3);
    }
    path.pop_back();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    vlVmState *state = State();
    const int32_t base = VmGetTop(state);
    VmCheckStack(state, kTables + 64);
    for (int32_t t = 0; t < kTables; t++) VmNewTable(state);
    // Each byte pair sets one field: table, field and what it holds.
    for (size_t i = 0; i + 1 < size; i += 2) {
        const int32_t table = data[i] % kTables;
        const int32_t field = (data[i] >> 3) % kFields;
        const uint8_t what = data[i + 1];
        if (what & 0x80) VmPushCopy(state, base + 1 + (what % kTables));
        else VmPushNumber(state, what);
        VmRawSetIndex(state, base + 1 + table, field);
    }
    VmPushNativeClosure(state, Copy, 0);
    VmPushCopy(state, base + 1);
    if (VmPCall(state, 1, 1, 0) != 0) std::abort();
    std::vector<std::pair<int32_t, int32_t>> path;
    Check(state, base + 1, VmGetTop(state), path);
    VmSetTop(state, base);
    return 0;
}
