// Sequences of path appends, text commands, clears and whole-path appends
// on three paths, checked byte for byte against a model of the buffers.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "display/fuzz/fuzz_bytes.h"
#include "draw/vector/path_record.h"

namespace {

// Appends the raw bytes of a value, so the model holds the machine's own byte order, as the memcmp
// below needs.
void Put(std::vector<uint8_t> *m, const void *p, size_t n) {
    const auto *b = static_cast<const uint8_t *>(p);
    m->insert(m->end(), b, b + n);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    vlFuzzBytes in{data, size};
    vlPath paths[3] = {};
    std::vector<uint8_t> model[3];
    char text[512];
    while (!in.Done()) {
        const uint32_t op = in.Byte() % 4, which = in.Byte() % 3;
        vlPath &p = paths[which];
        std::vector<uint8_t> &m = model[which];
        if (op == 0) {
            // Opcodes 1 to 3 get the same three arguments here, and the expected record is 4 + 4 +
            // 8 + 8 = 24 bytes without padding.
            const int32_t opcode = 1 + static_cast<int32_t>(in.Byte() % 3);
            const int32_t flag = static_cast<int32_t>(in.Byte() & 1);
            const double x = in.Word() / 7.0, y = in.Word() / 3.0;
            const vlPathArg args[3] = {PathInt(flag), PathReal(x), PathReal(y)};
            if (PathAppendTo(&p, opcode, args, 3) != 0) std::abort();
            Put(&m, &opcode, 4);
            Put(&m, &flag, 4);
            Put(&m, &x, 8);
            Put(&m, &y, 8);
        } else if (op == 1) {
            // Two bytes sum to at most 510, so the text fits the 512-byte array. It has no
            // terminator; its length travels in the argument.
            const size_t n = in.Byte() + in.Byte();
            for (size_t i = 0; i < n; i++) text[i] = static_cast<char>('a' + i % 26);
            const int32_t opcode = PATH_TEXT, handle = 1, size = 12;
            const vlPathArg args[3] = {PathInt(handle), PathInt(size), {vlPathArg::Text, 0, 0, text, n}};
            if (PathAppendTo(&p, opcode, args, 3) != 0) std::abort();
            Put(&m, &opcode, 4);
            Put(&m, &handle, 4);
            Put(&m, &size, 4);
            Put(&m, text, n);
            // The text is followed by its terminator and 1 to 4 more zeros, up to a multiple of 4:
            // n = 2 takes 4 bytes, n = 3 takes 8.
            const size_t padded = n + 1 + 4 - (n + 1) % 4;
            m.insert(m.end(), padded - n, 0);
        } else if (op == 2) {
            // Puts the path back into the empty state it started in; the model has to be cleared
            // with it.
            std::free(p.buffer);
            p.buffer = nullptr;
            p.capacity = p.used = 0;
            m.clear();
        } else {
            // Adding 1 or 2 modulo 3 picks one of the two other paths, so a path is never appended
            // to itself.
            const uint32_t other = (which + 1 + in.Byte() % 2) % 3;
            // Appending paths to each other doubles them: past a megabyte
            // an input only spends memory (the size cap has its own test).
            if (p.used + paths[other].used > (int64_t{1} << 20)) continue;
            if (AppendPathBytes(&p, &paths[other]) != 0) std::abort();
            const std::vector<uint8_t> source = model[other];
            m.insert(m.end(), source.begin(), source.end());
        }
        if (p.used != static_cast<int64_t>(m.size())) std::abort();
        if (p.buffer) {
            // Four zero bytes must follow the used part; they count towards capacity but not
            // towards used.
            if (p.used + 4 > p.capacity || std::memcmp(p.buffer, m.data(), m.size()) != 0) std::abort();
            int32_t zero = -1;
            std::memcpy(&zero, p.buffer + p.used, 4);
            if (zero != 0) std::abort();
        }
    }
    for (vlPath &p : paths) std::free(p.buffer);
    return 0;
}
