// The chunk writer: the header and the function records of a script
// function, always little-endian.
#include <cstring>

#include "runtime/vm/vm_chunk.h"

namespace {

void Write(vlVmWriteState *w, const void *bytes, size_t size) {
    if (size > 0) w->writer(w->state, bytes, size, w->data);
}

void WriteByte(vlVmWriteState *w, uint8_t b) { Write(w, &b, 1); }

void PutU32(uint8_t *out, uint32_t v) {
    out[0] = static_cast<uint8_t>(v);
    out[1] = static_cast<uint8_t>(v >> 8);
    out[2] = static_cast<uint8_t>(v >> 16);
    out[3] = static_cast<uint8_t>(v >> 24);
}

void WriteU32(vlVmWriteState *w, uint32_t v) {
    uint8_t b[4];
    PutU32(b, v);
    Write(w, b, 4);
}

void WriteInt(vlVmWriteState *w, int32_t v) { WriteU32(w, static_cast<uint32_t>(v)); }

void PutNumber(uint8_t *out, double d) {
    uint64_t bits;
    std::memcpy(&bits, &d, sizeof bits);
    for (int32_t i = 0; i < 8; i++) out[i] = static_cast<uint8_t>(bits >> (8 * i));
}

void WriteNumber(vlVmWriteState *w, double d) {
    uint8_t b[8];
    PutNumber(b, d);
    Write(w, b, 8);
}

// Length + 1, the bytes and the NUL; NULL as size 0.
void WriteString(vlVmWriteState *w, const vlVmString *s) {
    if (s == nullptr) {
        WriteU32(w, 0);
        return;
    }
    WriteU32(w, s->length + 1);
    Write(w, s->bytes, uint64_t(s->length) + 1);
}

// An array of 32-bit words, converted to little-endian in pieces.
void WriteWords(vlVmWriteState *w, const uint32_t *words, int32_t count) {
    WriteInt(w, count);
    uint8_t piece[4096];
    int32_t i = 0;
    while (i < count) {
        int32_t n = 0;
        for (; i < count && n < int32_t(sizeof piece / 4); i++, n++) PutU32(piece + 4 * n, words[i]);
        Write(w, piece, size_t(n) * 4);
    }
}

}  // namespace

void VmWriteHeader(vlVmWriteState *w) {
    uint8_t h[VM_CHUNK_HEADER_SIZE] = {VM_CHUNK_SIGNATURE[0], VM_CHUNK_SIGNATURE[1], VM_CHUNK_SIGNATURE[2],
                                       VM_CHUNK_SIGNATURE[3], 1, 4, 4, 4, VM_SIZE_OP, VM_SIZE_A, VM_SIZE_B,
                                       VM_SIZE_C, 8};
    PutNumber(h + 13, VM_CHUNK_TEST_NUMBER);
    Write(w, h, sizeof h);
}

void VmWriteFunction(const vlVmPrototype *p, const vlVmString *parentSource, vlVmWriteState *w) {
    WriteString(w, p->source != parentSource ? p->source : nullptr);
    WriteInt(w, p->lineDefined);
    WriteByte(w, p->upvalueCount);
    WriteByte(w, p->parameterCount);
    WriteByte(w, p->isVararg);
    WriteByte(w, p->maxStackSize);
    WriteWords(w, reinterpret_cast<const uint32_t *>(p->lineInfo), p->lineInfoCount);
    WriteInt(w, p->localCount);
    for (int32_t i = 0; i < p->localCount; i++) {
        WriteString(w, p->locals[i].name);
        WriteInt(w, p->locals[i].startPc);
        WriteInt(w, p->locals[i].endPc);
    }
    WriteInt(w, p->upvalueNameCount);
    for (int32_t i = 0; i < p->upvalueNameCount; i++) WriteString(w, p->upvalueNames[i]);
    WriteInt(w, p->constantCount);
    for (int32_t i = 0; i < p->constantCount; i++) {
        const vlVmValue *k = &p->constants[i];
        switch (k->type) {
            case VM_TNUMBER:
                WriteByte(w, VM_CHUNK_CONST_NUMBER);
                WriteNumber(w, k->value.number);
                break;
            case VM_TSTRING:
                WriteByte(w, VM_CHUNK_CONST_STRING);
                WriteString(w, VmStringOf(k));
                break;
            default:
                // Prototypes hold numbers, strings and nil only.
                WriteByte(w, VM_CHUNK_CONST_NIL);
                break;
        }
    }
    WriteInt(w, p->nestedCount);
    for (int32_t i = 0; i < p->nestedCount; i++) VmWriteFunction(p->nested[i], p->source, w);
    WriteWords(w, p->code, p->codeCount);
}

int32_t VmDumpFunction(vlVmState *state, int32_t index, vlVmChunkWriter writer, void *data) {
    // A stack index: 1..n from the frame's base, -1 downwards from the top.
    const vlVmValue *v = nullptr;
    const int64_t frame = state->top - state->base;
    if (index > 0 && index <= frame) v = state->base + (index - 1);
    if (index < 0 && -int64_t(index) <= frame) v = state->top + index;
    if (v == nullptr || v->type != VM_TFUNCTION) return ERR_NOVLFUNC;
    const vlVmClosure *c = VmClosureOf(v);
    // A loaded chunk's main function gets a closure without upvalues, so a
    // function that needs its upvalues is refused rather than written into a
    // chunk that could not run it.
    if (c->isNative || c->upvalueCount != 0) return ERR_NOVLFUNC;
    vlVmWriteState w{state, writer, data};
    VmWriteHeader(&w);
    VmWriteFunction(c->script.prototype, nullptr, &w);
    return 0;
}
