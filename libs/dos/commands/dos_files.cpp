// File objects: opening, closing, positions, and the reading and writing
// of bytes, big-endian numbers, strings and lines.
#include "libs/dos/commands/dos_files.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "libs/dos/line_reader.h"
#include "libs/library_objects.h"
#include "platform/linux/file_handle.h"
#include "platform/linux/memory.h"
#include "runtime/core/arg_accessors.h"
#include "runtime/core/errors.h"
#include "runtime/core/messages.h"
#include "runtime/core/object_data.h"
#include "runtime/vm/vm_aux.h"

// Head of the list of open file objects. CmdOpenFile adds records through NewLibraryObject, and
// the release helpers receive this list together with ReleaseFile.
vlObjectHeader *gFileObjectList = nullptr;
// One setting for the whole process, not one per file. FileObjectRead and FileObjectWrite test it
// at each call, so a change also affects files that are already open.
int32_t gFileIOMode = IO_BUFFERED;

namespace {

// Ends a record's life: the stream it owns is closed and its attached data freed while the record
// can still be read, and the record itself goes last. It does not touch gFileObjectList, so call
// it through the list helpers.
void FreeFile(vlVmState *state, vlFile *file)
{
    CloseFileHandle(file->stream);
    FreeObjectDataList(state, &file->header.objectData);
    FreeMemory(file);
}

void ReleaseFile(vlVmState *state, vlObjectHeader *object) { FreeFile(state, reinterpret_cast<vlFile *>(object)); }

// The file named by the argument at `index`.
vlErrorCode FileArgument(vlVmState *state, int32_t index, vlFile **out)
{
    const vlObjectRef ref = GetArgObjectRef(state, index);
    return FindFileObject(&ref, out);
}

// The file argument of a reading command: ERR_WRITEONLY for a file opened
// for writing only.
vlErrorCode ReadableFile(vlVmState *state, int32_t index, vlFile **out)
{
    // The kind is looked at only when the lookup succeeded, because *out is not set otherwise.
    // Files opened for reading and writing pass both this check and the one in WritableFile.
    vlErrorCode e = FileArgument(state, index, out);
    if (e == 0 && (*out)->kind == FILEKIND_WRITE)
        e = ERR_WRITEONLY;
    return e;
}

// The file argument of a writing command: ERR_READONLY for a file opened
// for reading.
vlErrorCode WritableFile(vlVmState *state, int32_t index, vlFile **out)
{
    vlErrorCode e = FileArgument(state, index, out);
    if (e == 0 && (*out)->kind == FILEKIND_READ)
        e = ERR_READONLY;
    return e;
}

// Eof, FilePos and FileLength: one number about the file argument.
int32_t PushFileNumber(vlVmState *state, double (*pick)(const vlFile *))
{
    // The number comes from the record through `pick`, without asking the stream, so it is right
    // only while each read, write and seek keeps position and size up to date.
    CheckArgCount(state, 1, 1);
    vlFile *file = nullptr;
    vlErrorCode e = FileArgument(state, 1, &file);
    if (e != 0) return e;
    VmPushNumber(state, pick(file));
    return 1;
}

// Call this after the position has advanced. The size only ever rises: with size 10 and position
// 4, writing 3 bytes gives position 7 and leaves 10, while writing 8 gives position 12 and size
// 12.
void GrowTo(vlFile *file)
{
    if (file->position > file->size)
        file->size = file->position;
}

// ReadChr, ReadShort, ReadInt and ReadFloat: one big-endian value of
// `bytes` bytes, pushed as `convert` makes it a number.
int32_t ReadValue(vlVmState *state, uint32_t bytes, double (*convert)(const uint8_t *))
{
    CheckArgCount(state, 1, 1);
    vlFile *file = nullptr;
    vlErrorCode e = ReadableFile(state, 1, &file);
    if (e != 0) return e;
    // Room for the widest value, so `bytes` must not exceed 8.
    uint8_t raw[8];
    // Read raw, so the bytes stay in file order and `convert` puts them together itself. It runs
    // only after a complete read and never sees unset bytes.
    e = ReadFileObjectBytes(file, file->stream, raw, 1, bytes);
    if (e != 0) return e;
    VmPushNumber(state, convert(raw));
    return 1;
}

// Each byte is widened to unsigned before its shift, since a top byte of 128 or more would not fit
// a signed int. The bytes 00 00 01 02 give 258.
uint32_t BigEndian32(const uint8_t *b)
{
    return (static_cast<uint32_t>(b[0]) << 24) | (static_cast<uint32_t>(b[1]) << 16) |
           (static_cast<uint32_t>(b[2]) << 8) | b[3];
}

// WriteChr, WriteShort and WriteInt: the low `bytes` bytes of the number
// truncated to 32 bits (a value outside that range becomes -2147483648).
int32_t WriteInteger(vlVmState *state, uint32_t bytes)
{
    CheckArgCount(state, 2, 2);
    vlFile *file = nullptr;
    vlErrorCode e = WritableFile(state, 1, &file);
    if (e != 0) return e;
    const double x = std::trunc(GetArgNumber(state, 2));
    // The range is tested before the cast because converting a double that does not fit is
    // undefined in C++. NaN fails both comparisons and so becomes INT32_MIN as well.
    const int32_t v = x >= -2147483648.0 && x <= 2147483647.0 ? static_cast<int32_t>(x) : INT32_MIN;
    const uint32_t u = static_cast<uint32_t>(v);
    const uint8_t raw[4] = {static_cast<uint8_t>(u >> 24), static_cast<uint8_t>(u >> 16), static_cast<uint8_t>(u >> 8),
                            static_cast<uint8_t>(u)};
    // The low bytes stand at the end of `raw`, so the start moves forward by 4 - bytes. For 258
    // the array is 00 00 01 02; WriteShort starts at index 2 and writes 01 02.
    return WriteFileObjectBytes(file, file->stream, raw + 4 - bytes, 1, bytes);
}

}  // namespace

uint32_t FileObjectRead(vlFileHandle *stream, void *buffer, uint32_t count)
{
    return gFileIOMode == IO_UNBUFFERED ? ReadFileBytes(stream, buffer, count) : ReadFileData(stream, buffer, count);
}

uint32_t FileObjectWrite(vlFileHandle *stream, const void *data, uint32_t count)
{
    return gFileIOMode == IO_UNBUFFERED ? WriteFileBytes(stream, data, count) : WriteFileData(stream, data, count);
}

// The cast relies on `header` being the first member of vlFile, so both pointers have the same
// address. On an error *out keeps its old value.
vlErrorCode FindFileObject(const vlObjectRef *ref, vlFile **out)
{
    vlObjectHeader *object = nullptr;
    vlErrorCode e = FindObjectOrError(OBJ_FILE, ref, ERR_FINDFILE, &object);
    if (e != 0) return e;
    *out = reinterpret_cast<vlFile *>(object);
    return 0;
}

vlErrorCode ReadFileObjectBytes(vlFile *file, vlFileHandle *stream, void *destination, int32_t raw, uint32_t count)
{
    // The sum is made in 64 bits so that a large count cannot wrap. Without a record there is no
    // recorded size, and only a short read can fail.
    if (file != nullptr && file->position + static_cast<int64_t>(count) > file->size) return ERR_READRANGE;
    uint8_t scratch[8] = {};
    // Values to be reversed go through `scratch`, which holds 8 bytes. A larger count is read
    // straight into the destination and keeps its file order, even when `raw` is 0.
    void *target = raw || count > 8 ? destination : scratch;
    const uint32_t got = FileObjectRead(stream, target, count);
    // Done before the short-read check: bytes that did arrive have moved the stream, and the
    // record must stay level with it.
    if (file != nullptr) file->position += got;
    if (got < count) return ERR_READ;
    // Reversing turns the file's big-endian bytes into a little-endian host value. After a short
    // read this is not reached, so a caller's value read through `scratch` stays unchanged.
    if (target == scratch) {
        uint8_t *d = static_cast<uint8_t *>(destination);
        for (uint32_t i = 0; i < count; i++) d[i] = scratch[count - 1 - i];
    }
    return 0;
}

vlErrorCode WriteFileObjectBytes(vlFile *file, vlFileHandle *stream, const void *source, int32_t raw, uint32_t count)
{
    uint8_t scratch[8] = {};
    const void *data = source;
    // The reversed copy is built in `scratch` because the source belongs to the caller and is
    // const. The double 1.0, held as 00 00 00 00 00 00 F0 3F, goes out as 3F F0 followed by six
    // zero bytes.
    if (!raw && count <= 8) {
        const uint8_t *s = static_cast<const uint8_t *>(source);
        for (uint32_t i = 0; i < count; i++) scratch[i] = s[count - 1 - i];
        data = scratch;
    }
    const uint32_t put = FileObjectWrite(stream, data, count);
    // A partial write is counted too, so position and size cover the bytes that went out even when
    // ERR_WRITE follows.
    if (file != nullptr) {
        file->position += put;
        GrowTo(file);
    }
    return put < count ? ERR_WRITE : 0;
}

// The stdio error flag is sticky: it stays set until something clears it. A handle without a stdio
// file reports false.
bool StreamFailed(const vlFileHandle *stream)
{
    return stream->file != nullptr && std::ferror(stream->file) != 0;
}

vlErrorCode SeekFileObject(vlFile *file, int64_t position)
{
    // The size itself is a valid target, the place where appending starts; anything past it is
    // refused.
    if (position < 0 || position > file->size) return ERR_SEEK;
    if (SeekFile(file->stream, position, SEEKMODE_START) < 0) return ERR_SEEK;
    // Changed only after the stream has moved, so a refused seek leaves the record as it was.
    file->position = position;
    return 0;
}

void FreeFileObjects(vlVmState *state) { FreeLibraryObjects(state, &gFileObjectList, ReleaseFile); }

int32_t CmdOpenFile(vlVmState *state) {
    CheckArgCount(state, 2, 3);
    int32_t isNil = 0;
    const int32_t id = GetArgNumberOrNil(state, 1, &isNil);
    const int32_t mode = GetArgIntegerOpt(state, 3, MODE_READ);
    int32_t kind;
    if (mode == MODE_READ) kind = FILEKIND_READ;
    else if (mode == MODE_WRITE) kind = FILEKIND_WRITE;
    else if (mode == MODE_READWRITE) kind = FILEKIND_READWRITE;
    else return ERR_WRONGUSAGE;
    // Reading finds a file linked into the applet by its own name; a write
    // always goes to the disk file of that name.
    const char *name = kind == FILEKIND_READ ? GetArgFileName(state, 2, 0, nullptr) : GetArgString(state, 2, nullptr);
    // Mode and name are checked before anything is released, so a wrong call does not cost the
    // script the object that already has this id.
    if (name[0] == '\0') return ERR_WRONGUSAGE;
    // An older file with the same id is closed before the new one is opened. It stays closed even
    // if the opening below fails.
    if (!isNil) FreeObjectById(state, &gFileObjectList, OBJ_FILE, id, ReleaseFile);
    StatusMessage(CatalogText(MSG_OPENINGFILE), name, 1);
    // Set before the opening so that a failure can name the file.
    SetErrorArgString(name);
    vlFileHandle *stream = OpenFileHandle(name, kind);
    if (stream == nullptr) {
        StatusFailed();
        return kind == FILEKIND_READ ? ERR_READFILE : ERR_WRITEFILE;
    }
    // Measures the file: go to the end, then back to the start. The second result is used as the
    // size, which relies on SeekFile returning the position it moved away from.
    SeekFile(stream, 0, SEEKMODE_END);
    const int64_t size = SeekFile(stream, 0, SEEKMODE_START);
    auto *file = static_cast<vlFile *>(NewLibraryObject(&gFileObjectList, sizeof(vlFile), OBJ_FILE, id, isNil));
    // No record owns the stream yet, so it has to be closed here.
    if (file == nullptr) {
        CloseFileHandle(stream);
        StatusFailed();
        return ERR_MEM;
    }
    file->scriptMode = mode;
    file->kind = kind;
    // A failed seek gives a negative number, recorded as size 0; reads of one or more bytes then
    // end in ERR_READRANGE.
    file->size = size > 0 ? size : 0;
    file->stream = stream;
    StatusDone();
    return ReturnNewObject(state, file, isNil);
}

int32_t CmdCloseFile(vlVmState *state) {
    CheckArgCount(state, 1, 1);
    return FreeObjectArgument(state, 1, OBJ_FILE, ERR_FINDFILE, &gFileObjectList, ReleaseFile);
}

int32_t CmdEof(vlVmState *state) {
    // Compares the record's own numbers, so it is true as soon as the last byte has been read, and
    // at once for an empty file, without a read having to fail first.
    return PushFileNumber(state, [](const vlFile *f) { return f->position == f->size ? 1.0 : 0.0; });
}

int32_t CmdFilePos(vlVmState *state) {
    return PushFileNumber(state, [](const vlFile *f) { return static_cast<double>(f->position); });
}

int32_t CmdFileLength(vlVmState *state) {
    return PushFileNumber(state, [](const vlFile *f) { return static_cast<double>(f->size); });
}

int32_t CmdSeek(vlVmState *state) {
    CheckArgCount(state, 2, 2);
    vlFile *file = nullptr;
    vlErrorCode e = FileArgument(state, 1, &file);
    if (e != 0) return e;
    const double target = std::trunc(GetArgNumber(state, 2));
    // -1 means the end of the file. The fraction is already gone, so -1.5 also goes to the end and
    // -0.5 to the start.
    if (target == -1) return SeekFileObject(file, file->size);
    // Written as a negated range so that NaN is refused too. After it the cast to int64_t is in
    // range.
    if (!(target >= 0 && target <= static_cast<double>(file->size))) return ERR_SEEK;
    return SeekFileObject(file, static_cast<int64_t>(target));
}

int32_t CmdFlushFile(vlVmState *state) {
    CheckArgCount(state, 1, 1);
    vlFile *file = nullptr;
    vlErrorCode e = FileArgument(state, 1, &file);
    if (e != 0) return e;
    FlushFileHandle(file->stream);
    return 0;
}

int32_t CmdSetIOMode(vlVmState *state) {
    CheckArgCount(state, 1, 1);
    const int32_t mode = GetArgInteger(state, 1);
    // An unknown mode is refused before the assignment, so the current one stays in force.
    if (mode != IO_BUFFERED && mode != IO_UNBUFFERED) return ERR_WRONGUSAGE;
    gFileIOMode = mode;
    return 0;
}

int32_t CmdReadChr(vlVmState *state) {
    return ReadValue(state, 1, [](const uint8_t *b) { return static_cast<double>(b[0]); });
}

int32_t CmdReadShort(vlVmState *state) {
    // Unsigned: FF FE reads as 65534, although WriteShort stores -2 as the same two bytes.
    return ReadValue(state, 2, [](const uint8_t *b) { return static_cast<double>((b[0] << 8) | b[1]); });
}

int32_t CmdReadInt(vlVmState *state) {
    // The cast to int32_t brings the sign back, so FF FF FF FE reads as -2.
    return ReadValue(state, 4, [](const uint8_t *b) { return static_cast<double>(static_cast<int32_t>(BigEndian32(b))); });
}

int32_t CmdReadFloat(vlVmState *state) {
    return ReadValue(state, 8, [](const uint8_t *b) {
        const uint64_t bits = (static_cast<uint64_t>(BigEndian32(b)) << 32) | BigEndian32(b + 4);
        double d;
        // Copying the bits is the well-defined way to see them as a double; 3F F0 and six zero
        // bytes give 1.0.
        std::memcpy(&d, &bits, sizeof d);
        return d;
    });
}

int32_t CmdReadString(vlVmState *state) {
    CheckArgCount(state, 2, 2);
    vlFile *file = nullptr;
    vlErrorCode e = ReadableFile(state, 1, &file);
    if (e != 0) return e;
    const int32_t length = GetArgInteger(state, 2);
    // Tested before the allocation, so a length far beyond the file's end costs no memory.
    if (file->position + length > file->size) return ERR_READRANGE;
    char *buffer = static_cast<char *>(AllocMemory(length, 0));
    if (buffer == nullptr) return ERR_MEM;
    e = ReadFileObjectBytes(file, file->stream, buffer, 1, static_cast<uint32_t>(length));
    if (e == 0) {
        // The machine's string copy can fail only by raising: free first.
        struct Holder {
            char *p;
            ~Holder() { FreeMemory(p); }
        } holder{buffer};
        // The buffer has no closing zero, so the length is passed along; zero bytes in the data
        // stay part of the string.
        VmPushBytes(state, buffer, static_cast<size_t>(length));
        return 1;
    }
    FreeMemory(buffer);
    return e;
}

int32_t CmdReadLine(vlVmState *state) {
    CheckArgCount(state, 1, 1);
    vlFile *file = nullptr;
    vlErrorCode e = ReadableFile(state, 1, &file);
    if (e != 0) return e;
    // At the end this is an error instead of an empty string, so a script can tell it from an
    // empty line.
    if (file->position >= file->size) return ERR_READRANGE;
    vlVmBuffer buffer;
    VmBufferInit(state, &buffer);
    // Each pass fills at most one block of the string buffer, so a line may be longer than a
    // block.
    for (;;) {
        char *block = VmBufferPrepare(&buffer);
        vlLinePiece piece;
        ReadLinePiece(file->stream, file->size - file->position, block, VM_BUFFER_BLOCK_SIZE, &piece);
        // `stored` advances the string and `consumed` the file. They are separate counts and must
        // not be swapped, or the position would drift from the stream.
        buffer.position = block + piece.stored;
        file->position += piece.consumed;
        // The recorded end also finishes a line, so a last line without a line end is still
        // returned.
        if (piece.lineEnd || file->position >= file->size) break;
        // The file ended before its recorded size: it shrank.
        if (piece.ended) return ERR_READ;
    }
    VmBufferPushResult(&buffer);
    return 1;
}

// Only the low byte goes out: 300 is 0x012C, so 44 is written.
int32_t CmdWriteChr(vlVmState *state) { return WriteInteger(state, 1); }
int32_t CmdWriteShort(vlVmState *state) { return WriteInteger(state, 2); }
int32_t CmdWriteInt(vlVmState *state) { return WriteInteger(state, 4); }

int32_t CmdWriteFloat(vlVmState *state) {
    CheckArgCount(state, 2, 2);
    vlFile *file = nullptr;
    vlErrorCode e = WritableFile(state, 1, &file);
    if (e != 0) return e;
    const double x = GetArgNumber(state, 2);
    // Not raw, so the eight bytes are reversed into the order CmdReadFloat expects.
    return WriteFileObjectBytes(file, file->stream, &x, 0, 8);
}

int32_t CmdWriteString(vlVmState *state) {
    CheckArgCount(state, 2, 3);
    size_t length = 0;
    const char *text = GetArgString(state, 2, &length);
    const uint32_t count = static_cast<uint32_t>(GetArgIntegerOpt(state, 3, 0));
    // The count is unsigned, so -1 becomes 4294967295 and is refused for any string shorter than
    // that.
    if (count > length) return ERR_STRTOOSHORT;
    vlFile *file = nullptr;
    vlErrorCode e = WritableFile(state, 1, &file);
    if (e != 0) return e;
    // A count of 0, also the default, means the whole string, including zero bytes within it. An
    // empty string writes nothing and succeeds.
    size_t left = count == 0 ? length : count;
    // Strings may exceed one write's count: write them in pieces.
    while (left > 0) {
        const uint32_t piece = left > 0x40000000u ? 0x40000000u : static_cast<uint32_t>(left);
        e = WriteFileObjectBytes(file, file->stream, text, 1, piece);
        // Pieces already written stay in the file, and the position has moved past them.
        if (e != 0) return e;
        text += piece;
        left -= piece;
    }
    return 0;
}

int32_t CmdWriteLine(vlVmState *state) {
    CheckArgCount(state, 2, 2);
    vlFile *file = nullptr;
    vlErrorCode e = WritableFile(state, 1, &file);
    if (e != 0) return e;
    const char *text = GetArgString(state, 2, nullptr);
    // The line ends at the string's first zero byte.
    e = WriteFileObjectBytes(file, file->stream, text, 1, static_cast<uint32_t>(std::strlen(text)));
    if (e != 0) return e;
    // A separate write of one newline byte, made only after the text went out completely.
    return WriteFileObjectBytes(file, file->stream, "\n", 1, 1);
}
