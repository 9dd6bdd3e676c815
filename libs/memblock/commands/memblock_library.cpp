// The command library "memblock": raw memory blocks (object type MEMORY,
// 39) with big-endian values, fills, copies, moves to and from file
// objects, and hex dumps.
#include "libs/memblock/commands/memblock_library.h"

#include <cstring>

#include "base/latin1.h"
#include "libs/dos/commands/dos_files.h"
#include "libs/library_objects.h"
#include "libs/library_registration.h"
#include "libs/memblock/memblock_ops.h"
#include "platform/linux/log.h"
#include "platform/linux/memory.h"
#include "runtime/core/arg_accessors.h"
#include "runtime/core/object_data.h"
#include "runtime/core/runtime_tags.h"
#include "runtime/vm/vm_aux.h"

// Head of the list of live blocks. CmdAllocMem links into it, CmdFreeMem and FreeMemBlocks take
// blocks out, and registration passes its address on, so it has to exist as long as the program
// runs.
vlObjectHeader *gMemBlockList = nullptr;

namespace {

// The value types (the system library's constants of these names).
enum : int32_t { TYPE_INTEGER = 1, TYPE_STRING = 3, TYPE_SHORT = 6, TYPE_BYTE = 7 };

// The width of a number type; 0 for any other type.
int32_t Width(int32_t type)
{
    // TYPE_STRING gives 0 as well, so Poke and Peek handle strings before they take 0 as wrong
    // usage.
    return type == TYPE_INTEGER ? 4 : type == TYPE_SHORT ? 2 : type == TYPE_BYTE ? 1 : 0;
}

// The release function given to the shared object helpers, which unlink the block before calling
// it. The bytes and the object data are freed before the record, because both are reached through
// it.
void FreeBlock(vlVmState *state, vlObjectHeader *object)
{
    auto *block = reinterpret_cast<vlMemBlock *>(object);
    FreeMemory(block->data);
    FreeObjectDataList(state, &block->header.objectData);
    FreeMemory(block);
}

// Turns the id or handle at the given argument into a block; on an error the out pointer stays
// unwritten.
vlErrorCode BlockArgument(vlVmState *state, int32_t index, vlMemBlock **out)
{
    const vlObjectRef ref = GetArgObjectRef(state, index);
    return FindMemBlock(&ref, out);
}

// Makes a block of the given size under a number or, when the first argument is nil, under an
// automatic handle that is returned to the script.
int32_t CmdAllocMem(vlVmState *state) {
    CheckArgCount(state, 2, 2);
    int32_t isNil = 0;
    const int32_t id = GetArgNumberOrNil(state, 1, &isNil);
    const int32_t size = GetArgInteger(state, 2);
    // The old block goes before the new one is allocated, so two blocks never share an id; after
    // ERR_MEM below, the id names no block.
    if (!isNil) FreeObjectById(state, &gMemBlockList, OBJ_MEMORY, id, FreeBlock);
    // New blocks start cleared.
    auto *data = static_cast<uint8_t *>(AllocMemory(size, 1));
    if (data == nullptr) return ERR_MEM;
    auto *block = static_cast<vlMemBlock *>(NewLibraryObject(&gMemBlockList, sizeof(vlMemBlock), OBJ_MEMORY, id, isNil));
    // No record owns the bytes yet, so they must be freed here or they would leak. Allocating them
    // before the record means that a failed allocation never leaves an empty block on the list.
    if (block == nullptr) {
        FreeMemory(data);
        return ERR_MEM;
    }
    block->size = size;
    block->data = data;
    return ReturnNewObject(state, block, isNil);
}

// Uses the same release function as replacement and shutdown, so a block is taken apart the same
// way on each path.
int32_t CmdFreeMem(vlVmState *state) {
    CheckArgCount(state, 1, 1);
    return FreeObjectArgument(state, 1, OBJ_MEMORY, ERR_FINDMEMBLK, &gMemBlockList, FreeBlock);
}

// Takes block, offset, value and an optional type, a 32-bit integer by default. Offset, block,
// type and range are all checked before the first byte is written, so a failing call leaves the
// block unchanged.
int32_t CmdPoke(vlVmState *state) {
    CheckArgCount(state, 3, 4);
    // Offsets and lengths are widened to 64 bits, so adding two 32-bit values cannot overflow.
    const int64_t offset = GetArgInteger(state, 2);
    const int32_t type = GetArgIntegerOpt(state, 4, TYPE_INTEGER);
    if (offset < 0) return ERR_MEMRANGE;
    vlMemBlock *block = nullptr;
    vlErrorCode e = BlockArgument(state, 1, &block);
    if (e != 0) return e;
    if (type == TYPE_STRING) {
        size_t length = 0;
        const char *text = GetArgString(state, 3, &length);
        // The bytes and a terminating zero.
        if (!MemRangeFits(offset, static_cast<int64_t>(length) + 1, block->size)) return ERR_MEMRANGE;
        // The length is counted, so zero bytes inside the string are copied too. A text of 3 bytes
        // at offset 4 fills bytes 4 to 7 with its ending zero and needs a block of at least 8.
        std::memcpy(block->data + offset, text, length);
        block->data[offset + static_cast<int64_t>(length)] = 0;
        return 0;
    }
    const int32_t width = Width(type);
    if (width == 0) return ERR_WRONGUSAGE;
    // The cast keeps the bit pattern of a negative number: -1 is stored from 0xFFFFFFFF.
    const uint32_t value = static_cast<uint32_t>(GetArgInteger(state, 3));
    if (!MemRangeFits(offset, width, block->size)) return ERR_MEMRANGE;
    WriteBigEndian(block->data + offset, value, width);
    return 0;
}

// Takes block, offset, and optionally type and count. The count matters for strings alone: above 0
// it reads exactly that many bytes, 0 reads text up to the first byte that is not text, and a
// negative one is refused.
int32_t CmdPeek(vlVmState *state) {
    CheckArgCount(state, 2, 4);
    const int64_t offset = GetArgInteger(state, 2);
    const int32_t type = GetArgIntegerOpt(state, 3, TYPE_INTEGER);
    const int64_t count = GetArgIntegerOpt(state, 4, 0);
    if (offset < 0) return ERR_MEMRANGE;
    vlMemBlock *block = nullptr;
    vlErrorCode e = BlockArgument(state, 1, &block);
    if (e != 0) return e;
    if (type == TYPE_STRING) {
        if (count < 0) return ERR_WRONGUSAGE;
        if (count > 0) {
            if (!MemRangeFits(offset, count, block->size)) return ERR_MEMRANGE;
            // The count goes along with the bytes, so a zero byte in the range does not cut the
            // string short.
            VmPushBytes(state, reinterpret_cast<const char *>(block->data + offset), static_cast<size_t>(count));
            return 1;
        }
        // The text from the offset: graphic characters and blanks.
        if (offset >= block->size) return ERR_MEMRANGE;
        int64_t end = offset;
        // The block's end stops the scan as well, so the text needs no terminator. If the very
        // first byte is not text, end stays at offset and an empty string is pushed.
        while (end < block->size) {
            const uint8_t c = block->data[end];
            if (!IsGraphicChar(c) && c != '\t' && c != '\n' && c != '\r' && c != ' ') break;
            end++;
        }
        VmPushBytes(state, reinterpret_cast<const char *>(block->data + offset), static_cast<size_t>(end - offset));
        return 1;
    }
    const int32_t width = Width(type);
    if (width == 0) return ERR_WRONGUSAGE;
    if (!MemRangeFits(offset, width, block->size)) return ERR_MEMRANGE;
    // Has to use the same byte order as CmdPoke's write, or a stored number would come back with
    // its bytes swapped.
    VmPushNumber(state, static_cast<double>(ReadBigEndian(block->data + offset, width)));
    return 1;
}

// Takes block, value, length, and optionally an offset, 0 by default, and a type, a byte by
// default.
int32_t CmdFillMem(vlVmState *state) {
    CheckArgCount(state, 3, 5);
    const int64_t length = GetArgInteger(state, 3);
    // Nothing to fill counts as success, even before the block is looked up, so a bad block
    // reference goes unreported here. CopyMem, ReadMem and WriteMem do the same.
    if (length <= 0) return 0;
    const uint32_t value = static_cast<uint32_t>(GetArgInteger(state, 2));
    const int64_t offset = GetArgIntegerOpt(state, 4, 0);
    const int32_t type = GetArgIntegerOpt(state, 5, TYPE_BYTE);
    if (offset < 0) return ERR_MEMRANGE;
    vlMemBlock *block = nullptr;
    vlErrorCode e = BlockArgument(state, 1, &block);
    if (e != 0) return e;
    if (!MemRangeFits(offset, length, block->size)) return ERR_MEMRANGE;
    const int32_t width = type == TYPE_STRING ? 0 : Width(type);
    // The width test comes first because a remainder by 0 is undefined. Offset and length must be
    // multiples of the width, so that only whole values are written: for shorts, offset 2 with
    // length 6 passes, while offset 3 or length 5 is refused.
    if (width == 0 || offset % width != 0 || length % width != 0) return ERR_WRONGUSAGE;
    FillPattern(block->data + offset, static_cast<size_t>(length), value, width);
    return 0;
}

// Takes source, destination, length, and then the optional offsets, the source's before the
// destination's.
int32_t CmdCopyMem(vlVmState *state) {
    CheckArgCount(state, 3, 5);
    const int64_t length = GetArgInteger(state, 3);
    if (length <= 0) return 0;
    const int64_t sourceOffset = GetArgIntegerOpt(state, 4, 0);
    const int64_t destinationOffset = GetArgIntegerOpt(state, 5, 0);
    if (destinationOffset < 0 || sourceOffset < 0) return ERR_MEMRANGE;
    const vlObjectRef from = GetArgObjectRef(state, 1);
    const vlObjectRef to = GetArgObjectRef(state, 2);
    // Source and destination must differ; the references are compared before either is looked up,
    // so equal ones give ERR_WRONGUSAGE even when they name no block.
    if (from.id == to.id && from.handle == to.handle) return ERR_WRONGUSAGE;
    vlMemBlock *source = nullptr;
    vlMemBlock *destination = nullptr;
    vlErrorCode e = FindMemBlock(&from, &source);
    // Skipped when the source was not found, so its error is the one returned.
    if (e == 0) e = FindMemBlock(&to, &destination);
    if (e != 0) return e;
    // Both ranges are checked before a byte moves, so a refused copy leaves the destination as it
    // was. Copying 10 bytes from source offset 8 needs a source of at least 18.
    if (!MemRangeFits(sourceOffset, length, source->size) || !MemRangeFits(destinationOffset, length, destination->size))
        return ERR_MEMRANGE;
    std::memmove(destination->data + destinationOffset, source->data + sourceOffset, static_cast<size_t>(length));
    return 0;
}

// Takes file, block, length and an optional offset. The offset is a place in the block; the file
// is read from where its stream stands.
int32_t CmdReadMem(vlVmState *state) {
    CheckArgCount(state, 3, 4);
    const int64_t length = GetArgInteger(state, 3);
    if (length <= 0) return 0;
    const int64_t offset = GetArgIntegerOpt(state, 4, 0);
    if (offset < 0) return ERR_WRONGUSAGE;
    const vlObjectRef fileRef = GetArgObjectRef(state, 1);
    vlFile *file = nullptr;
    vlMemBlock *block = nullptr;
    vlErrorCode e = FindFileObject(&fileRef, &file);
    if (e == 0) e = BlockArgument(state, 2, &block);
    if (e != 0) return e;
    // Refused before the read, so neither the block nor the file position changes.
    if (file->kind == FILEKIND_WRITE) return ERR_WRITEONLY;
    if (!MemRangeFits(offset, length, block->size)) return ERR_MEMRANGE;
    const uint32_t got = FileObjectRead(file->stream, block->data + offset, static_cast<uint32_t>(length));
    // The position moves by what was really read, which keeps it in step after a short read: if
    // 100 bytes are asked for and 40 arrive, those 40 stay in the block, the position grows by 40
    // and the command returns ERR_READ.
    file->position += got;
    return got < length ? ERR_READ : 0;
}

// Takes its arguments in ReadMem's order, file first, but looks up the block first: when both
// references are bad, the block's error is returned here and the file's in ReadMem.
int32_t CmdWriteMem(vlVmState *state) {
    CheckArgCount(state, 3, 4);
    const int64_t length = GetArgInteger(state, 3);
    if (length <= 0) return 0;
    const int64_t offset = GetArgIntegerOpt(state, 4, 0);
    if (offset < 0) return ERR_WRONGUSAGE;
    vlMemBlock *block = nullptr;
    vlErrorCode e = BlockArgument(state, 2, &block);
    const vlObjectRef fileRef = GetArgObjectRef(state, 1);
    vlFile *file = nullptr;
    if (e == 0) e = FindFileObject(&fileRef, &file);
    if (e != 0) return e;
    if (file->kind == FILEKIND_READ) return ERR_READONLY;
    if (!MemRangeFits(offset, length, block->size)) return ERR_MEMRANGE;
    return WriteFileObjectBytes(file, file->stream, block->data + offset, 1, static_cast<uint32_t>(length));
}

// Writes the chosen bytes to the log, 16 to a line.
int32_t CmdDumpMem(vlVmState *state) {
    CheckArgCount(state, 1, 3);
    int64_t length = GetArgIntegerOpt(state, 2, 0);
    const int64_t offset = GetArgIntegerOpt(state, 3, 0);
    if (offset < 0) return ERR_WRONGUSAGE;
    vlMemBlock *block = nullptr;
    vlErrorCode e = BlockArgument(state, 1, &block);
    if (e != 0) return e;
    if (length <= 0) length = block->size;
    if (!MemRangeFits(offset, length, block->size)) return ERR_MEMRANGE;
    char line[VL_DUMP_LINE];
    for (int64_t at = offset; at < offset + length; at += 16) {
        // The last line takes what is left: 40 bytes from offset 0 make lines of 16, 16 and 8.
        const int64_t n = offset + length - at < 16 ? offset + length - at : 16;
        // The offset passed along counts from the start of the block, not of the dump.
        FormatDumpLine(block->data + at, static_cast<size_t>(n), static_cast<uint32_t>(at), line);
        // The line is passed as an argument and not as the format, so a percent sign in the dumped
        // bytes is not taken for a conversion.
        LogPrintf("%s", line);
    }
    return 0;
}

// The commands in the order of the library's command table.
const vlVmCommand kMemblockCommands[] = {
    {"AllocMem", CmdAllocMem}, {"FreeMem", CmdFreeMem},   {"Poke", CmdPoke},
    {"Peek", CmdPeek},         {"FillMem", CmdFillMem},   {"CopyMem", CmdCopyMem},
    {"ReadMem", CmdReadMem},   {"WriteMem", CmdWriteMem}, {"DumpMem", CmdDumpMem},
    {nullptr, nullptr},
};
// Includes the end row, because RegisterLibraryCommands writes one into the registry rows too: 9
// commands make 10.
constexpr int32_t kMemblockCommandCount = sizeof kMemblockCommands / sizeof kMemblockCommands[0];

// The library registry keeps its own rows; they must live until shutdown.
vlCommandEntry gMemblockLibraryRows[kMemblockCommandCount];

}  // namespace

// Searches among objects of type OBJ_MEMORY alone. That makes the cast valid, since CmdAllocMem
// creates records of this type with the full size of vlMemBlock and the header in front.
vlErrorCode FindMemBlock(const vlObjectRef *ref, vlMemBlock **out) {
    vlObjectHeader *object = nullptr;
    vlErrorCode e = FindObjectOrError(OBJ_MEMORY, ref, ERR_FINDMEMBLK, &object);
    if (e != 0) return e;
    *out = reinterpret_cast<vlMemBlock *>(object);
    return 0;
}

// The list is registered only after the commands went in. It goes over as the address of the head
// pointer, because the head itself changes as blocks come and go.
int32_t RegisterMemblockLibrary(vlVmState *state) {
    vlErrorCode e = RegisterLibraryCommands(state, "memblock", kMemblockCommands, gMemblockLibraryRows);
    return e != 0 ? e : RegisterObjectList(&gMemBlockList);
}

// Leaves the list empty, with each block's bytes, object data and record freed.
void FreeMemBlocks(vlVmState *state) { FreeLibraryObjects(state, &gMemBlockList, FreeBlock); }
