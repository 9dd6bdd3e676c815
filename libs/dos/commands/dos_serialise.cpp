// Tables and script functions stored in file objects: the table record
// "VLT0" (typed key and value pairs, nested tables, functions) and the
// function records "VLF0" (a compiled chunk) and "VLF1" (the chunk in
// Base64 lines). Reading builds plain tables and loads functions through
// the machine's verifying chunk reader; it runs no script code and sets no
// metatables. Nesting is limited both ways.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "libs/dos/base64.h"
#include "libs/dos/commands/dos_commands.h"
#include "libs/dos/commands/dos_files.h"
#include "platform/linux/file_handle.h"
#include "platform/linux/memory.h"
#include "runtime/core/arg_accessors.h"
#include "runtime/vm/vm_aux.h"
#include "runtime/vm/vm_chunk.h"

namespace {

constexpr uint32_t kTableMagic = 0x564C5430;     // "VLT0"
constexpr uint32_t kBinaryFunction = 0x564C4630;  // "VLF0"
constexpr uint32_t kTextFunction = 0x564C4631;    // "VLF1"

enum : uint8_t { TYPE_END = 0, TYPE_NUMBER = 2, TYPE_STRING = 3, TYPE_TABLE = 4, TYPE_FUNCTION = 5 };
// How a function body is read: as written by the binary or the text form,
// or (inside tables) whichever form its first bytes show.
enum vlBodyForm : int32_t { BODY_BINARY = 0, BODY_TEXT = 1, BODY_EITHER = 2 };

// Deepest nesting of tables that is written or read.
constexpr int32_t kMaxNesting = 200;
// Growth step of the memory dump of the text form.
constexpr size_t kDumpStep = 65536;
// Largest piece handed to one write.
constexpr size_t kWritePiece = 0x40000000;

// A block of memory freed when its holder goes, also when the machine
// unwinds through the command.
struct vlHeldMemory {
    void *block = nullptr;
    ~vlHeldMemory() { FreeMemory(block); }
};

vlErrorCode WriteU8(vlFile *file, uint8_t value) { return WriteFileObjectBytes(file, file->stream, &value, 1, 1); }
vlErrorCode WriteU32(vlFile *file, uint32_t value) { return WriteFileObjectBytes(file, file->stream, &value, 0, 4); }
vlErrorCode WriteDouble(vlFile *file, double value) { return WriteFileObjectBytes(file, file->stream, &value, 0, 8); }

vlErrorCode WriteRaw(vlFile *file, const void *data, size_t length)
{
    const char *bytes = static_cast<const char *>(data);
    while (length > 0) {
        const size_t piece = length < kWritePiece ? length : kWritePiece;
        vlErrorCode e = WriteFileObjectBytes(file, file->stream, bytes, 1, static_cast<uint32_t>(piece));
        if (e != 0) return e;
        bytes += piece;
        length -= piece;
    }
    return 0;
}

// A type byte 3 record: the length and the bytes of the string at the index.
vlErrorCode WriteString(vlFile *file, vlVmState *state, int32_t index)
{
    const size_t length = VmStringLength(state, index);
    if (length > UINT32_MAX) return ERR_WRONGUSAGE;
    vlErrorCode e = WriteU8(file, TYPE_STRING);
    if (e == 0) e = WriteU32(file, static_cast<uint32_t>(length));
    if (e == 0) e = WriteRaw(file, VmToString(state, index), length);
    return e;
}

vlErrorCode ReadU8(vlFile *file, uint8_t *value) { return ReadFileObjectBytes(file, file->stream, value, 1, 1); }
vlErrorCode ReadU32(vlFile *file, uint32_t *value) { return ReadFileObjectBytes(file, file->stream, value, 0, 4); }
vlErrorCode ReadDouble(vlFile *file, double *value) { return ReadFileObjectBytes(file, file->stream, value, 0, 8); }

uint64_t BytesLeft(const vlFile *file) { return file->size > file->position ? static_cast<uint64_t>(file->size - file->position) : 0; }

// Takes a buffer for `length` bytes that a record announces: ERR_READRANGE
// when the file cannot hold them, ERR_MEM when there is no memory.
vlErrorCode TakeRecordBuffer(const vlFile *file, uint64_t length, vlHeldMemory *held)
{
    if (length > BytesLeft(file)) return ERR_READRANGE;
    if (length + 1 > static_cast<uint64_t>(INT32_MAX)) return ERR_MEM;
    held->block = AllocMemory(static_cast<int32_t>(length + 1), 0);
    return held->block != nullptr ? 0 : ERR_MEM;
}

// Reads a string of the announced length and pushes it.
vlErrorCode PushRecordString(vlVmState *state, vlFile *file, uint32_t length)
{
    if (length <= 256) {
        char small[256];
        if (length > BytesLeft(file)) return ERR_READRANGE;
        vlErrorCode e = length > 0 ? ReadFileObjectBytes(file, file->stream, small, 1, length) : 0;
        if (e == 0) VmPushBytes(state, small, length);
        return e;
    }
    vlHeldMemory held;
    vlErrorCode e = TakeRecordBuffer(file, length, &held);
    if (e == 0) e = ReadFileObjectBytes(file, file->stream, held.block, 1, length);
    if (e == 0) VmPushBytes(state, static_cast<const char *>(held.block), length);
    return e;
}

// ---- Writing functions -------------------------------------------------------

// The writer of the binary form: every piece of the chunk goes to the file.
struct vlDumpWriter {
    vlFile *file;
    uint64_t count;  // bytes written
    int32_t failed;  // a write fell short
};

int32_t FunctionDumpWriter(vlVmState *, const void *bytes, size_t size, void *data)
{
    auto *w = static_cast<vlDumpWriter *>(data);
    if (w->failed) return 0;
    const int64_t before = w->file->position;
    if (WriteRaw(w->file, bytes, size) != 0) w->failed = 1;
    w->count += static_cast<uint64_t>(w->file->position - before);
    return 0;
}

// The writer of the text form: the chunk gathers in memory first.
struct vlDumpBuffer {
    uint8_t *data;
    size_t used;
    size_t capacity;
    int32_t failed;  // no memory
};

int32_t MemoryDumpWriter(vlVmState *, const void *bytes, size_t size, void *data)
{
    auto *b = static_cast<vlDumpBuffer *>(data);
    if (b->failed) return 0;
    if (size > b->capacity - b->used) {
        const size_t wanted = (b->used + size + kDumpStep - 1) / kDumpStep * kDumpStep;
        if (wanted > static_cast<size_t>(INT32_MAX)) {
            b->failed = 1;
            return 0;
        }
        auto *grown = static_cast<uint8_t *>(AllocMemory(static_cast<int32_t>(wanted), 0));
        if (grown == nullptr) {
            b->failed = 1;
            return 0;
        }
        if (b->used > 0) std::memcpy(grown, b->data, b->used);
        FreeMemory(b->data);
        b->data = grown;
        b->capacity = wanted;
    }
    std::memcpy(b->data + b->used, bytes, size);
    b->used += size;
    return 0;
}

// Writes the length field of a body that starts at `start` and moves to
// the body's end. Both positions lie within the file, so a refused seek is
// the stream failing to write out what it held.
vlErrorCode FinishBody(vlFile *file, int64_t start, const void *field, uint32_t fieldSize, uint64_t bodySize)
{
    const int64_t end = start + fieldSize + static_cast<int64_t>(bodySize);
    if (SeekFileObject(file, start) != 0) return ERR_WRITE;
    vlErrorCode e = WriteFileObjectBytes(file, file->stream, field, 1, fieldSize);
    if (e == 0 && SeekFileObject(file, end) != 0) e = ERR_WRITE;
    return e;
}

vlErrorCode WriteFunctionDump(vlVmState *state, vlFile *file, int32_t index, int32_t textForm)
{
    const int64_t start = file->position;
    const uint8_t zeros[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    if (!textForm) {
        vlErrorCode e = WriteRaw(file, zeros, 4);
        if (e != 0) return e;
        vlDumpWriter writer{file, 0, 0};
        e = VmDumpFunction(state, index, FunctionDumpWriter, &writer);
        if (e != 0) return e;
        if (writer.failed || writer.count > UINT32_MAX) return ERR_WRITE;
        const uint32_t length = static_cast<uint32_t>(writer.count);
        const uint8_t field[4] = {static_cast<uint8_t>(length >> 24), static_cast<uint8_t>(length >> 16),
                                  static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length)};
        return FinishBody(file, start, field, 4, length);
    }
    vlErrorCode e = WriteRaw(file, zeros, 8);
    if (e != 0) return e;
    vlDumpBuffer dump{nullptr, 0, 0, 0};
    vlHeldMemory heldDump;
    e = VmDumpFunction(state, index, MemoryDumpWriter, &dump);
    heldDump.block = dump.data;
    if (e != 0) return e;
    if (dump.failed) return ERR_MEM;
    const size_t characters = Base64LinesLength(dump.used);
    if (characters > UINT32_MAX || characters + 1 > static_cast<size_t>(INT32_MAX)) return ERR_MEM;
    vlHeldMemory text;
    text.block = AllocMemory(static_cast<int32_t>(characters + 1), 0);
    if (text.block == nullptr) return ERR_MEM;
    Base64EncodeLines(dump.data, dump.used, static_cast<char *>(text.block));
    e = WriteRaw(file, text.block, characters);
    if (e != 0) return e;
    char field[16];
    std::snprintf(field, sizeof field, "%.8lx", static_cast<unsigned long>(characters));
    return FinishBody(file, start, field, 8, characters);
}

vlErrorCode WriteTableRecursive(vlVmState *state, int32_t table, vlFile *file, int32_t textForm, int32_t depth)
{
    if (depth > kMaxNesting || !VmCheckStack(state, 4)) return ERR_STACK;
    VmPushNil(state);
    while (VmNext(state, table)) {
        const int32_t valueType = VmType(state, -1);
        // Booleans and threads are not stored, nor are their keys.
        if (valueType == VM_TBOOLEAN || valueType == VM_TTHREAD) {
            VmSetTop(state, -2);
            continue;
        }
        vlErrorCode e = 0;
        const int32_t keyType = VmType(state, -2);
        if (keyType == VM_TNUMBER) {
            e = WriteU8(file, TYPE_NUMBER);
            if (e == 0) e = WriteDouble(file, VmToNumber(state, -2));
        } else if (keyType == VM_TSTRING) {
            e = WriteString(file, state, -2);
        } else {
            e = ERR_WRONGUSAGE;
        }
        if (e != 0) return e;
        switch (valueType) {
        case VM_TNUMBER:
            e = WriteU8(file, TYPE_NUMBER);
            if (e == 0) e = WriteDouble(file, VmToNumber(state, -1));
            break;
        case VM_TLIGHTUSERDATA:
        case VM_TUSERDATA:
            e = WriteU8(file, TYPE_NUMBER);
            if (e == 0) e = WriteDouble(file, 0);
            break;
        case VM_TSTRING:
            e = WriteString(file, state, -1);
            break;
        case VM_TTABLE:
            e = WriteU8(file, TYPE_TABLE);
            if (e == 0) e = WriteTableRecursive(state, VmGetTop(state), file, textForm, depth + 1);
            break;
        default:  // a function
            e = WriteU8(file, TYPE_FUNCTION);
            if (e == 0) e = WriteFunctionDump(state, file, VmGetTop(state), textForm);
            break;
        }
        if (e != 0) return e;
        VmSetTop(state, -2);
    }
    return WriteU8(file, TYPE_END);
}

// ---- Reading functions -------------------------------------------------------

// Hands a whole block to the chunk reader on its first call, nothing later.
struct vlChunkOnce {
    const char *data;
    size_t size;
};

const char *AppletChunkReader(vlVmState *, void *data, size_t *size)
{
    auto *once = static_cast<vlChunkOnce *>(data);
    *size = once->size;
    once->size = 0;
    return *size > 0 ? once->data : nullptr;
}

int32_t HexValue(uint8_t c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool LowerHex(uint8_t c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

vlErrorCode ReadFunctionDump(vlVmState *state, vlFile *file, vlBodyForm form)
{
    uint8_t field[8];
    vlErrorCode e = ReadFileObjectBytes(file, file->stream, field, 1, 4);
    if (e != 0) return e;
    bool text = form == BODY_TEXT;
    if (form == BODY_EITHER) text = LowerHex(field[0]) && LowerHex(field[1]) && LowerHex(field[2]) && LowerHex(field[3]);
    uint64_t length = 0;
    if (text) {
        e = ReadFileObjectBytes(file, file->stream, field + 4, 1, 4);
        if (e != 0) return e;
        for (uint8_t c : field) {
            const int32_t v = HexValue(c);
            if (v < 0) return ERR_BADBASE64;
            length = length << 4 | static_cast<uint64_t>(v);
        }
    } else {
        length = (static_cast<uint32_t>(field[0]) << 24) | (static_cast<uint32_t>(field[1]) << 16) |
                 (static_cast<uint32_t>(field[2]) << 8) | field[3];
    }
    vlHeldMemory body;
    e = TakeRecordBuffer(file, length, &body);
    if (e == 0 && length > 0) e = ReadFileObjectBytes(file, file->stream, body.block, 1, static_cast<uint32_t>(length));
    if (e != 0) return e;
    vlChunkOnce chunk{static_cast<const char *>(body.block), static_cast<size_t>(length)};
    vlHeldMemory decoded;
    if (text) {
        decoded.block = AllocMemory(static_cast<int32_t>(length / 4 * 3 + 3), 0);
        if (decoded.block == nullptr) return ERR_MEM;
        size_t decodedLength = 0;
        e = Base64Decode(static_cast<const char *>(body.block), length, static_cast<uint8_t *>(decoded.block),
                         &decodedLength);
        if (e != 0) return e;
        chunk = vlChunkOnce{static_cast<const char *>(decoded.block), decodedLength};
    }
    return VmLoad(state, AppletChunkReader, &chunk, nullptr);
}

vlErrorCode ReadTableRecursive(vlVmState *state, vlFile *file, int32_t depth)
{
    if (depth > kMaxNesting || !VmCheckStack(state, 4)) return ERR_STACK;
    VmNewTable(state);
    const int32_t table = VmGetTop(state);
    for (;;) {
        uint8_t type = 0;
        vlErrorCode e = ReadU8(file, &type);
        if (e != 0) return e;
        if (type == TYPE_END) return 0;
        if (type == TYPE_NUMBER) {
            double key = 0;
            e = ReadDouble(file, &key);
            if (e != 0) return e;
            if (std::isnan(key)) return ERR_TABLEINDEX;
            VmPushNumber(state, key);
        } else if (type == TYPE_STRING) {
            uint32_t length = 0;
            e = ReadU32(file, &length);
            if (e == 0) e = PushRecordString(state, file, length);
            if (e != 0) return e;
        } else {
            return ERR_READTABLE;
        }
        e = ReadU8(file, &type);
        if (e != 0) return e;
        switch (type) {
        case TYPE_NUMBER: {
            double value = 0;
            e = ReadDouble(file, &value);
            if (e == 0) VmPushNumber(state, value);
            break;
        }
        case TYPE_STRING: {
            uint32_t length = 0;
            e = ReadU32(file, &length);
            if (e == 0) e = PushRecordString(state, file, length);
            break;
        }
        case TYPE_TABLE:
            e = ReadTableRecursive(state, file, depth + 1);
            break;
        case TYPE_FUNCTION:
            e = ReadFunctionDump(state, file, BODY_EITHER);
            break;
        default:
            e = ERR_READTABLE;
            break;
        }
        if (e != 0) return e;
        VmRawSet(state, table);
    }
}

// The file argument of ReadTable and ReadFunction and the magic at its
// position: ERR_WRITEONLY for a file opened for writing only, ERR_READRANGE
// at the end.
vlErrorCode ReadRecordMagic(vlVmState *state, vlFile **file, uint32_t *magic)
{
    const vlObjectRef ref = GetArgObjectRef(state, 1);
    vlErrorCode e = FindFileObject(&ref, file);
    if (e != 0) return e;
    if ((*file)->kind == FILEKIND_WRITE) return ERR_WRITEONLY;
    if ((*file)->position >= (*file)->size) return ERR_READRANGE;
    return ReadU32(*file, magic);
}

// The arguments of WriteTable and WriteFunction: the file (ERR_READONLY for
// a file opened for reading) and the text form (argument 3, default 0).
vlErrorCode RecordFile(vlVmState *state, vlFile **file, int32_t *textForm)
{
    *textForm = GetArgIntegerOpt(state, 3, 0);
    const vlObjectRef ref = GetArgObjectRef(state, 1);
    vlErrorCode e = FindFileObject(&ref, file);
    if (e == 0 && (*file)->kind == FILEKIND_READ) e = ERR_READONLY;
    return e;
}

}  // namespace

int32_t CmdWriteTable(vlVmState *state) {
    CheckArgCount(state, 2, 3);
    CheckArgTable(state, 2);
    vlFile *file = nullptr;
    int32_t textForm = 0;
    vlErrorCode e = RecordFile(state, &file, &textForm);
    if (e != 0) return e;
    VmSetTop(state, 2);
    e = WriteU32(file, kTableMagic);
    return e != 0 ? e : WriteTableRecursive(state, 2, file, textForm, 1);
}

int32_t CmdReadTable(vlVmState *state) {
    CheckArgCount(state, 1, 1);
    vlFile *file = nullptr;
    uint32_t magic = 0;
    vlErrorCode e = ReadRecordMagic(state, &file, &magic);
    if (e != 0) return e;
    if (magic != kTableMagic) return ERR_READTABLE;
    const int32_t top = VmGetTop(state);
    e = ReadTableRecursive(state, file, 1);
    if (e != 0) {
        VmSetTop(state, top);
        return e;
    }
    return 1;
}

int32_t CmdWriteFunction(vlVmState *state) {
    CheckArgCount(state, 2, 3);
    CheckArgFunction(state, 2);
    vlFile *file = nullptr;
    int32_t textForm = 0;
    vlErrorCode e = RecordFile(state, &file, &textForm);
    if (e != 0) return e;
    e = WriteU32(file, textForm ? kTextFunction : kBinaryFunction);
    return e != 0 ? e : WriteFunctionDump(state, file, 2, textForm);
}

int32_t CmdReadFunction(vlVmState *state) {
    CheckArgCount(state, 1, 1);
    vlFile *file = nullptr;
    uint32_t magic = 0;
    vlErrorCode e = ReadRecordMagic(state, &file, &magic);
    if (e != 0) return e;
    if (magic != kBinaryFunction && magic != kTextFunction) return ERR_READFUNC;
    e = ReadFunctionDump(state, file, magic == kTextFunction ? BODY_TEXT : BODY_BINARY);
    return e != 0 ? e : 1;
}
