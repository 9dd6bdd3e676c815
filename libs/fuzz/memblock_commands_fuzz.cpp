// Memory-block commands run from arbitrary bytes against a plain model of
// two blocks. Each operation takes 8 bytes: the command, the block, and
// signed offsets, lengths and values; results and contents must agree.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/error_codes.h"
#include "base/run_globals.h"
#include "libs/memblock/commands/memblock_library.h"
#include "runtime/vm/vm_aux.h"
#include "runtime/vm/vm_state.h"

namespace {

// Drives the poke, peek, fillmem and copymem commands through one long-lived virtual machine and
// repeats each effect on plain byte vectors. Every operation predicts its error code from the
// model and aborts on a difference; successful writes also change the model. At the end both
// blocks are read back byte by byte, then freed, because the machine carries its state into the
// next input.
constexpr int32_t kTypes[4] = {1, 6, 7, 3};  // INTEGER, SHORT, BYTE, STRING

vlVmState *Machine() {
    static vlVmState *state = [] {
        vlVmState *s = VmOpen();
        RegisterMemblockLibrary(s);
        return s;
    }();
    return state;
}

// Calls the command with number arguments: its error, and its number result.
int32_t Call(vlVmState *state, const char *name, const std::vector<double> &args, double *result) {
    // The name is replaced by its global value, which must lie below the arguments when the call
    // is made.
    VmPushString(state, name);
    VmGetTable(state, VM_GLOBALS_INDEX);
    for (double a : args) VmPushNumber(state, a);
    const int32_t e = VmPCall(state, static_cast<int32_t>(args.size()), 1, 0);
    // On an error the caller's result keeps its old value. Clearing the stack afterwards drops the
    // result or error value, so each call starts empty.
    if (e == 0) *result = VmToNumber(state, -1);
    VmSetTop(state, 0);
    return e;
}

int64_t Width(int32_t type) { return type == 1 ? 4 : type == 6 ? 2 : type == 7 ? 1 : 0; }

// An end equal to the size fits: in the 17-byte block, 4 bytes fit at offset 13 but not at 14.
bool Fits(int64_t offset, int64_t length, size_t size) {
    return offset >= 0 && length >= 0 && offset + length <= static_cast<int64_t>(size);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    vlVmState *state = Machine();
    // Entry 0 is unused, so block numbers index directly. The vectors start as zeros, so new
    // blocks must read as zeros too.
    std::vector<uint8_t> model[3] = {{}, std::vector<uint8_t>(40), std::vector<uint8_t>(17)};
    double ignored = 0;
    if (Call(state, "allocmem", {1, 40}, &ignored) != 0 || Call(state, "allocmem", {2, 17}, &ignored) != 0) abort();
    for (size_t at = 0; at + 8 <= size && at < 8 * 200; at += 8) {
        const uint8_t *op = data + at;
        // For example, op[1] = 6 selects block 1, other block 2 and type 6.
        const int32_t block = 1 + (op[1] & 1);
        const int32_t other = 1 + ((op[1] >> 1) & 1);
        const int32_t type = kTypes[(op[1] >> 2) & 3];
        const int64_t a = static_cast<int8_t>(op[2]);
        const int64_t b = static_cast<int8_t>(op[3]);
        const int64_t c = static_cast<int8_t>(op[4]);
        uint32_t value;
        // These bytes overlap c, but no single command uses both.
        std::memcpy(&value, op + 4, 4);
        std::vector<uint8_t> &m = model[block];
        double result = 0;
        int32_t expected = 0;
        int32_t e = 0;
        switch (op[0] % 4) {
        case 0: {  // Poke a number (STRING stands for a type that is none)
            const int32_t t = type == 3 ? 2 : type;
            const int64_t w = Width(t);
            e = Call(state, "poke", {double(block), double(a), double(value), double(t)}, &result);
            // The order matters: a negative offset wins over a bad type, which wins over a range
            // past the end.
            expected = a < 0 ? ERR_MEMRANGE : w == 0 ? ERR_WRONGUSAGE : !Fits(a, w, m.size()) ? ERR_MEMRANGE : 0;
            if (expected == 0)
                for (int64_t i = 0; i < w; i++) m[a + i] = static_cast<uint8_t>(value >> (8 * (w - 1 - i)));
            break;
        }
        case 1: {  // Peek a number
            const int32_t t = type == 3 ? 2 : type;
            const int64_t w = Width(t);
            e = Call(state, "peek", {double(block), double(a), double(t)}, &result);
            expected = a < 0 ? ERR_MEMRANGE : w == 0 ? ERR_WRONGUSAGE : !Fits(a, w, m.size()) ? ERR_MEMRANGE : 0;
            if (expected == 0 && e == 0) {
                uint32_t v = 0;
                // The high byte comes first, as in poke: value 0x01020304 poked as type 6 stores
                // 03 04.
                for (int64_t i = 0; i < w; i++) v = (v << 8) | m[a + i];
                if (result != v) abort();
            }
            break;
        }
        case 2: {  // FillMem
            const int64_t w = Width(type);
            e = Call(state, "fillmem", {double(block), double(value), double(b), double(a), double(type)}, &result);
            // An empty length succeeds whatever the offset or type. Unlike poke, range is tested
            // before type; w == 0 comes first to keep the remainders from dividing by zero.
            if (b <= 0) expected = 0;
            else if (a < 0 || !Fits(a, b, m.size())) expected = ERR_MEMRANGE;
            else if (w == 0 || a % w != 0 || b % w != 0) expected = ERR_WRONGUSAGE;
            if (b > 0 && expected == 0)
                for (int64_t i = 0; i < b; i++) m[a + i] = static_cast<uint8_t>(value >> (8 * (w - 1 - i % w)));
            break;
        }
        default: {  // CopyMem
            std::vector<uint8_t> &d = model[other];
            e = Call(state, "copymem", {double(block), double(other), double(c), double(a), double(b)}, &result);
            if (c <= 0) expected = 0;
            else if (b < 0 || a < 0) expected = ERR_MEMRANGE;
            else if (block == other) expected = ERR_WRONGUSAGE;
            else if (!Fits(a, c, m.size()) || !Fits(b, c, d.size())) expected = ERR_MEMRANGE;
            // A negative count also expects success, so c > 0 keeps it from becoming a huge
            // size_t.
            if (c > 0 && expected == 0) std::memmove(d.data() + b, m.data() + a, static_cast<size_t>(c));
            break;
        }
        }
        if (e != expected) abort();
    }
    for (int32_t block = 1; block <= 2; block++) {
        // Finds stray writes that no earlier peek read.
        for (size_t i = 0; i < model[block].size(); i++) {
            double v = 0;
            if (Call(state, "peek", {double(block), double(i), 7}, &v) != 0 || v != model[block][i]) abort();
        }
    }
    Call(state, "freemem", {1}, &ignored);
    Call(state, "freemem", {2}, &ignored);
    return 0;
}
