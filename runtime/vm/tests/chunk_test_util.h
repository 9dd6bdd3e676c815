// Helpers of the chunk, verifier, collector and debug tests: an encoder of
// chunk bytes that is independent of the machine's writer (so damaged and
// big-endian chunks can be made field by field), loading bytes through the
// input stream in blocks of a chosen size, and dumping prototypes.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "runtime/vm/vm_chunk.h"
#include "runtime/vm/vm_error.h"
#include "runtime/vm/vm_memory.h"
#include "runtime/vm/vm_opcodes.h"
#include "runtime/vm/vm_state.h"
#include "tools/vlasm/src/vlasm_build.h"
#include "tools/vlasm/src/vlasm_listing.h"

namespace chunktest {

// ---- Raw chunk bytes ---------------------------------------------------------
struct RawLocal {
    std::string name;
    int32_t start = 0;
    int32_t end = 0;
};

// A constant as it is stored: its type byte and the bytes that follow.
struct RawConstant {
    uint8_t type = 0;
    std::string payload;
};

struct RawFunction {
    std::optional<std::string> source;  // nullopt: size 0 (the parent's)
    int32_t lineDefined = 0;
    uint8_t upvalues = 0;
    uint8_t params = 0;
    uint8_t vararg = 0;
    uint8_t maxStack = 2;
    std::vector<int32_t> lines;
    std::vector<RawLocal> locals;
    std::vector<std::string> upvalueNames;
    std::vector<RawConstant> constants;
    std::vector<RawFunction> nested;
    std::vector<uint32_t> code = {VmEncodeABC(VM_OP_RETURN, 0, 1, 0)};
    // Counts written instead of the real ones (the elements stay as they are).
    std::optional<int32_t> lineCount, localCount, upvalueNameCount, constantCount, nestedCount, codeCount;
};

class Encoder {
  public:
    explicit Encoder(bool bigEndian = false) : big_(bigEndian) {}

    void Byte(uint8_t b) { out_.push_back(static_cast<char>(b)); }
    void U32(uint32_t v) {
        uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
        Ordered(b, 4);
    }
    void Int(int32_t v) { U32(static_cast<uint32_t>(v)); }
    void Number(double d) {
        uint64_t bits;
        std::memcpy(&bits, &d, 8);
        uint8_t b[8];
        for (int i = 0; i < 8; i++) b[i] = uint8_t(bits >> (8 * i));
        Ordered(b, 8);
    }
    void String(const std::string &s) {
        U32(static_cast<uint32_t>(s.size() + 1));
        out_.append(s);
        out_.push_back('\0');
    }
    void NoString() { U32(0); }

    void Header(double test = VM_CHUNK_TEST_NUMBER) {
        out_.append("\x1bVLB", 4);
        Byte(big_ ? 0 : 1);
        for (uint8_t b : {4, 4, 4, 6, 8, 9, 9, 8}) Byte(b);
        Number(test);
    }

    void Function(const RawFunction &f) {
        if (f.source) {
            String(*f.source);
        } else {
            NoString();
        }
        Int(f.lineDefined);
        Byte(f.upvalues);
        Byte(f.params);
        Byte(f.vararg);
        Byte(f.maxStack);
        Int(f.lineCount.value_or(int32_t(f.lines.size())));
        for (int32_t l : f.lines) Int(l);
        Int(f.localCount.value_or(int32_t(f.locals.size())));
        for (const RawLocal &l : f.locals) {
            String(l.name);
            Int(l.start);
            Int(l.end);
        }
        Int(f.upvalueNameCount.value_or(int32_t(f.upvalueNames.size())));
        for (const std::string &n : f.upvalueNames) String(n);
        Int(f.constantCount.value_or(int32_t(f.constants.size())));
        for (const RawConstant &k : f.constants) {
            Byte(k.type);
            out_.append(k.payload);
        }
        Int(f.nestedCount.value_or(int32_t(f.nested.size())));
        for (const RawFunction &n : f.nested) Function(n);
        Int(f.codeCount.value_or(int32_t(f.code.size())));
        for (uint32_t i : f.code) U32(i);
    }

    const std::string &Bytes() const { return out_; }

  private:
    void Ordered(uint8_t *b, int n) {
        for (int i = 0; i < n; i++) out_.push_back(static_cast<char>(big_ ? b[n - 1 - i] : b[i]));
    }
    bool big_;
    std::string out_;
};

inline RawConstant NumberConstant(double d, bool bigEndian = false) {
    Encoder e(bigEndian);
    e.Number(d);
    return RawConstant{VM_CHUNK_CONST_NUMBER, e.Bytes()};
}
inline RawConstant StringConstant(const std::string &s, bool bigEndian = false) {
    Encoder e(bigEndian);
    e.String(s);
    return RawConstant{VM_CHUNK_CONST_STRING, e.Bytes()};
}
inline RawConstant NilConstant() { return RawConstant{VM_CHUNK_CONST_NIL, ""}; }

inline std::string Chunk(const RawFunction &main, bool bigEndian = false) {
    Encoder e(bigEndian);
    e.Header();
    e.Function(main);
    return e.Bytes();
}

// ---- Loading ---------------------------------------------------------------------
// Serves a byte string in blocks of `block` bytes (0: all at once).
struct MemoryReader {
    const std::string *bytes;
    size_t block;
    size_t offset = 0;
    int32_t calls = 0;
    int32_t callsWithState = 0;
    int32_t callsAfterEnd = 0;
    bool ended = false;
};

inline const char *ReadMemory(vlVmState *state, void *data, size_t *size) {
    auto *r = static_cast<MemoryReader *>(data);
    r->calls++;
    if (state != nullptr) r->callsWithState++;
    if (r->ended) r->callsAfterEnd++;
    size_t left = r->bytes->size() - r->offset;
    if (left == 0) {
        r->ended = true;
        *size = 0;
        return nullptr;
    }
    size_t n = r->block == 0 || r->block > left ? left : r->block;
    const char *p = r->bytes->data() + r->offset;
    r->offset += n;
    *size = n;
    return p;
}

struct LoadCall {
    vlVmStream *stream;
    vlVmByteBuffer *buffer;
    vlVmPrototype *result;
};

inline void LoadBody(vlVmState *state, void *data) {
    auto *c = static_cast<LoadCall *>(data);
    c->result = VmReadChunk(state, c->stream, c->buffer);
}

// Reads the bytes as a chunk in a protected call: 0 and *out, or the code.
// The prototype is not anchored: use it before the next GC step.
inline vlErrorCode LoadBytes(vlVmState *state, const std::string &bytes, vlVmPrototype **out = nullptr,
                             size_t block = 0) {
    MemoryReader reader{&bytes, block};
    vlVmStream stream;
    VmStreamInit(&stream, ReadMemory, &reader, "=test");
    vlVmByteBuffer buffer{nullptr, 0};
    LoadCall call{&stream, &buffer, nullptr};
    vlErrorCode code = VmProtectedCall(state, LoadBody, &call, state->top - state->stack, 0);
    VmBufferResize(state, &buffer, 0);
    if (out != nullptr) *out = code == 0 ? call.result : nullptr;
    return code;
}

// ---- Writing -----------------------------------------------------------------------
inline int32_t AppendBytes(vlVmState *, const void *bytes, size_t size, void *data) {
    static_cast<std::string *>(data)->append(static_cast<const char *>(bytes), size);
    return 0;
}

inline std::string Dump(vlVmState *state, const vlVmPrototype *p) {
    std::string out;
    vlVmWriteState w{state, AppendBytes, &out};
    VmWriteHeader(&w);
    VmWriteFunction(p, nullptr, &w);
    return out;
}

struct BuildCall {
    const vlAsmFunction *fn;
    const char *source;
    vlVmPrototype *result;
};

inline void BuildBody(vlVmState *state, void *data) {
    auto *c = static_cast<BuildCall *>(data);
    c->result = VlasmBuildPrototype(state, *c->fn, VmInternText(state, c->source));
}

// Assembles a listing into a prototype of the state (not anchored).
inline vlVmPrototype *Assemble(vlVmState *state, const std::string &listing, const char *source = "=listing") {
    std::string error;
    std::unique_ptr<vlAsmFunction> fn = VlasmParse(listing, &error);
    EXPECT_TRUE(fn != nullptr) << error;
    if (!fn) return nullptr;
    BuildCall call{fn.get(), source, nullptr};
    EXPECT_EQ(VmProtectedCall(state, BuildBody, &call, state->top - state->stack, 0), 0);
    return call.result;
}

// The chunk bytes of a listing, written by the machine's writer.
inline std::string AssembleChunk(const std::string &listing, const char *source = "=listing") {
    vlVmState *state = VmOpen();
    std::string out;
    if (vlVmPrototype *p = Assemble(state, listing, source)) out = Dump(state, p);
    VmClose(state);
    return out;
}

}  // namespace chunktest
