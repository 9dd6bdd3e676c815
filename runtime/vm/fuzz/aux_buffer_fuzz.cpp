// Drives the string builder with a byte string of operations (bytes, texts,
// string and number values from the stack, direct writes into the block)
// and checks the result against a std::string model, the pieces it keeps
// on the stack after every step, and a clean close. Any disagreement traps.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "runtime/vm/tests/vm_test_util.h"
#include "runtime/vm/vm_api.h"
#include "runtime/vm/vm_aux.h"

namespace {

// Trapping ends the process at once, and unlike assert it does not depend on NDEBUG.
void Check(bool ok) {
    if (!ok) __builtin_trap();
}

struct Input {
    const uint8_t *data;
    size_t size;
};

// Expects an empty machine stack: the checks compare the stack top directly with the builder's
// piece count, and the end expects the result at index 1.
void Run(vlVmState *state, const uint8_t *data, size_t size) {
    vlVmBuffer b;
    VmBufferInit(state, &b);
    std::string model;
    size_t at = 0;
    // Past the end of the input this yields 0, so a last step cut short still runs: the single
    // byte 2 becomes operation 2 with length 0.
    auto next = [&]() -> uint8_t { return at < size ? data[at++] : 0; };
    int32_t steps = 0;
    while (at < size && steps++ < 2000) {
        uint8_t op = next();
        size_t length = (size_t(next()) | size_t(next()) << 8) % 5000;
        std::string piece(length, '\0');
        for (size_t i = 0; i < length; i++) piece[i] = static_cast<char>((i * 31 + op) & 0xFF);
        switch (op % 5) {
            case 0:
                VmBufferAddBytes(&b, piece.data(), piece.size());
                model += piece;
                break;
            case 1: {
                // The pattern contains zero bytes, and VmBufferAddString gets no length, so the
                // text is cut at the first one. With op 1 that is index 33, since 33 * 31 + 1 =
                // 1024.
                std::string text = piece.substr(0, std::strlen(piece.c_str()));
                VmBufferAddString(&b, text.c_str());
                model += text;
                break;
            }
            case 2:
                VmPushBytes(state, piece.data(), piece.size());
                VmBufferAddValue(&b);
                model += piece;
                break;
            case 3: {
                // Steps of one eighth from -100 to 524.875 are exact in binary and cover negative,
                // whole and fractional numbers.
                double n = double(length) / 8.0 - 100.0;
                char text[VM_NUMBER_TEXT_SIZE];
                VmFormatNumber(n, text);
                VmPushNumber(state, n);
                VmBufferAddValue(&b);
                model += text;
                break;
            }
            default: {
                char *block = VmBufferPrepare(&b);
                Check(block == b.block && b.position == b.block);
                // The remainder can equal the block size, so completely full blocks are tried too.
                // It never exceeds length, so the copy stays inside piece.
                size_t n = length % (VM_BUFFER_BLOCK_SIZE + 1);
                std::memcpy(block, piece.data(), n);
                // Moving position is what tells the builder how many bytes were written directly.
                b.position = block + n;
                model.append(piece.data(), n);
                break;
            }
        }
        Check(VmGetTop(state) == b.level);
        Check(b.level <= 11);
        Check(b.position >= b.block && b.position <= b.block + VM_BUFFER_BLOCK_SIZE);
    }
    VmBufferPushResult(&b);
    Check(VmGetTop(state) == 1);
    // Lengths are compared first, so the memcmp below stays within both strings; it also covers
    // embedded zero bytes.
    Check(VmStringLength(state, 1) == model.size());
    Check(std::memcmp(VmToString(state, 1), model.data(), model.size()) == 0);
    VmSetTop(state, 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    // Taken before the machine opens, so the comparison after closing counts only blocks this run
    // left behind.
    const uint64_t live = VmLiveBlockBytes();
    vlVmState *state = VmOpen();
    Check(state != nullptr);
    Check(vmtest::Protected(state, [&] { Run(state, data, size); }) == 0);
    VmClose(state);
    Check(VmLiveBlockBytes() == live);
    return 0;
}
