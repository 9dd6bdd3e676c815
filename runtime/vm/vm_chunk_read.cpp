// The chunk reader: checks the header against this machine and rebuilds the
// prototypes field by field, verifying each function's code.
//
// Chunks come from anywhere, so no count is trusted: the input is a stream
// whose length is unknown until it ends, and every array and string grows in
// steps as its elements actually arrive. A count far beyond the input thus
// ends in ERR_UNEXPECTEDEOF after at most about twice the bytes delivered,
// never in a huge allocation. The counts kept in a half-read prototype always
// match its arrays, so the collector can release it after a failed load.
#include <cstring>

#include "runtime/vm/vm_chunk.h"
#include "runtime/vm/vm_error.h"
#include "runtime/vm/vm_memory.h"
#include "runtime/vm/vm_verify.h"

namespace {

struct LoadState {
    vlVmState *state;
    vlVmStream *stream;
    vlVmByteBuffer *buffer;
    bool swap;  // integers and numbers are stored in the reverse byte order
};

// Elements allocated before the first of an array arrives, and the step
// limit afterwards: an array at most doubles per step.
constexpr int64_t kFirstStep = 256;
// Bytes of a string read before its buffer grows again.
constexpr uint64_t kFirstStringStep = 4096;

[[noreturn]] void Fail(LoadState *S, vlErrorCode code) { RaiseError(S->state, code); }

uint8_t ReadByte(LoadState *S) {
    int32_t c = VmStreamFill(S->stream);
    if (c < 0) Fail(S, ERR_UNEXPECTEDEOF);
    return static_cast<uint8_t>(c);
}

void ReadBlock(LoadState *S, void *destination, size_t n) {
    if (VmStreamRead(S->stream, destination, n) != 0) Fail(S, ERR_UNEXPECTEDEOF);
}

// A multi-byte field: little-endian unless the chunk says otherwise.
void ReadOrdered(LoadState *S, uint8_t *bytes, size_t n) {
    ReadBlock(S, bytes, n);
    if (S->swap) {
        for (size_t i = 0; i < n / 2; i++) {
            uint8_t t = bytes[i];
            bytes[i] = bytes[n - 1 - i];
            bytes[n - 1 - i] = t;
        }
    }
}

uint32_t ReadU32(LoadState *S) {
    uint8_t b[4];
    ReadOrdered(S, b, 4);
    return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
}

int32_t ReadInt(LoadState *S) { return static_cast<int32_t>(ReadU32(S)); }

// An int that may not be negative (counts, line defined, local ranges).
int32_t ReadCount(LoadState *S) {
    int32_t n = ReadInt(S);
    if (n < 0) Fail(S, ERR_BADINTEGER);
    return n;
}

double ReadNumber(LoadState *S) {
    uint8_t b[8];
    ReadOrdered(S, b, 8);
    uint64_t bits = 0;
    for (int32_t i = 7; i >= 0; i--) bits = bits << 8 | b[i];
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
}

// A string: size n, then n bytes whose last is the NUL; size 0 is no string
// (NULL). The bytes go through the load's buffer, grown as they arrive.
vlVmString *ReadString(LoadState *S) {
    uint64_t size = ReadU32(S);
    if (size == 0) return nullptr;
    uint64_t have = 0;
    while (have < size) {
        uint64_t step = have < kFirstStringStep ? kFirstStringStep : have;
        uint64_t want = size - have < step ? size : have + step;
        char *data = VmBufferReserve(S->state, S->buffer, want);
        ReadBlock(S, data + have, want - have);
        have = want;
    }
    return VmInternString(S->state, S->buffer->data, size - 1);
}

// Grows an array of the prototype toward `total` elements; `count` is the
// prototype's count field, kept equal to the allocated length. New elements
// are set by `clear`. Returns the new length.
template <typename T, typename Clear>
int32_t GrowArray(LoadState *S, T *&array, int32_t &count, int32_t total, Clear clear) {
    int64_t have = count;
    int64_t step = have < kFirstStep ? kFirstStep : have;
    int64_t next = int64_t(total) - have < step ? int64_t(total) : have + step;
    array = static_cast<T *>(VmReallocArray(S->state, array, uint64_t(have), uint64_t(next), sizeof(T)));
    for (int64_t i = have; i < next; i++) clear(&array[i]);
    count = static_cast<int32_t>(next);
    return count;
}

void ReadLineInfo(LoadState *S, vlVmPrototype *p) {
    int32_t n = ReadCount(S);
    int32_t i = 0;
    while (i < n) {
        int32_t end = GrowArray(S, p->lineInfo, p->lineInfoCount, n, [](int32_t *v) { *v = 0; });
        for (; i < end; i++) p->lineInfo[i] = ReadInt(S);
    }
}

void ReadLocals(LoadState *S, vlVmPrototype *p) {
    int32_t n = ReadCount(S);
    int32_t i = 0;
    while (i < n) {
        int32_t end = GrowArray(S, p->locals, p->localCount, n, [](vlVmLocalVar *v) {
            v->name = nullptr;
            v->startPc = 0;
            v->endPc = 0;
        });
        for (; i < end; i++) {
            p->locals[i].name = ReadString(S);
            p->locals[i].startPc = ReadCount(S);
            p->locals[i].endPc = ReadCount(S);
        }
    }
}

void ReadUpvalueNames(LoadState *S, vlVmPrototype *p) {
    int32_t n = ReadCount(S);
    if (n != 0 && n != p->upvalueCount) Fail(S, ERR_BADUPVALUES);
    int32_t i = 0;
    while (i < n) {
        int32_t end = GrowArray(S, p->upvalueNames, p->upvalueNameCount, n, [](vlVmString **v) { *v = nullptr; });
        for (; i < end; i++) p->upvalueNames[i] = ReadString(S);
    }
}

void ReadConstants(LoadState *S, vlVmPrototype *p) {
    int32_t n = ReadCount(S);
    int32_t i = 0;
    while (i < n) {
        int32_t end = GrowArray(S, p->constants, p->constantCount, n, [](vlVmValue *v) { VmSetNil(v); });
        for (; i < end; i++) {
            vlVmValue *k = &p->constants[i];
            switch (ReadByte(S)) {
                case VM_CHUNK_CONST_NIL: VmSetNil(k); break;
                case VM_CHUNK_CONST_NUMBER: VmSetNumber(k, ReadNumber(S)); break;
                case VM_CHUNK_CONST_STRING: {
                    // A string constant must be a string: "no string" would
                    // leave a string-typed constant without its object.
                    vlVmString *s = ReadString(S);
                    if (s == nullptr) Fail(S, ERR_BADCONSTANT);
                    VmSetString(k, s);
                    break;
                }
                default: Fail(S, ERR_BADCONSTANT);
            }
        }
    }
}

void ReadCode(LoadState *S, vlVmPrototype *p) {
    int32_t n = ReadCount(S);
    int32_t i = 0;
    while (i < n) {
        // Cleared words are RETURN 0 0 0, so a half-read array holds no
        // instruction that reaches outside the function.
        int32_t end = GrowArray(S, p->code, p->codeCount, n, [](vlVmInstruction *v) { *v = VM_OP_RETURN; });
        for (; i < end; i++) p->code[i] = ReadU32(S);
    }
}

vlVmPrototype *ReadFunction(LoadState *S, vlVmString *parentSource, int32_t depth);

void ReadNested(LoadState *S, vlVmPrototype *p, int32_t depth) {
    int32_t n = ReadCount(S);
    if (n > 0 && depth >= VM_CHUNK_MAX_NESTING) Fail(S, ERR_BADBYTECODE);
    int32_t i = 0;
    while (i < n) {
        int32_t end = GrowArray(S, p->nested, p->nestedCount, n, [](vlVmPrototype **v) { *v = nullptr; });
        for (; i < end; i++) p->nested[i] = ReadFunction(S, p->source, depth + 1);
    }
}

vlVmPrototype *ReadFunction(LoadState *S, vlVmString *parentSource, int32_t depth) {
    vlVmPrototype *p = VmNewPrototype(S->state);
    p->source = ReadString(S);
    if (p->source == nullptr) p->source = parentSource;
    p->lineDefined = ReadCount(S);
    p->upvalueCount = ReadByte(S);
    // The closure that a load builds over its main function has no
    // upvalues: a main function that declares some could reach past them.
    if (depth == 0 && p->upvalueCount != 0) Fail(S, ERR_BADUPVALUES);
    p->parameterCount = ReadByte(S);
    p->isVararg = ReadByte(S);
    p->maxStackSize = ReadByte(S);
    ReadLineInfo(S, p);
    ReadLocals(S, p);
    ReadUpvalueNames(S, p);
    ReadConstants(S, p);
    ReadNested(S, p, depth);
    ReadCode(S, p);
    if (!VmVerifyCode(p)) Fail(S, ERR_BADBYTECODE);
    return p;
}

void ReadHeader(LoadState *S) {
    for (uint8_t expected : VM_CHUNK_SIGNATURE) {
        if (ReadByte(S) != expected) Fail(S, ERR_BADSIGNATURE);
    }
    S->swap = ReadByte(S) != 1;
    static const uint8_t kSizes[8] = {4, 4, 4, VM_SIZE_OP, VM_SIZE_A, VM_SIZE_B, VM_SIZE_C, 8};
    for (uint8_t expected : kSizes) {
        if (ReadByte(S) != expected) Fail(S, ERR_VMMISMATCH);
    }
    double test = ReadNumber(S);
    // Its value truncated to an integer must be 31415926 (NaN never is).
    if (!(test >= 31415926.0 && test < 31415927.0)) Fail(S, ERR_UNKNUMFMT);
}

}  // namespace

vlVmPrototype *VmReadChunk(vlVmState *state, vlVmStream *stream, vlVmByteBuffer *buffer) {
    LoadState S{state, stream, buffer, false};
    ReadHeader(&S);
    return ReadFunction(&S, nullptr, 0);
}
