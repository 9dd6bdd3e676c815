// The measuring, cutting and converting commands of the string library.
#include <cstdio>
#include <cstring>

#include "libs/library_buffer_sink.h"
#include "libs/string/commands/string_commands.h"
#include "libs/string/md5.h"
#include "libs/string/string_ops.h"
#include "runtime/core/arg_accessors.h"
#include "runtime/core/crc32.h"
#include "runtime/vm/vm_aux.h"

namespace {

// Longest string the machine holds (its lengths are 32-bit).
constexpr uint64_t kMaxStringBytes = 0xFFFFFFFFu;

// The span is used as given, without clamping, so offset and length must already lie inside `s`.
void PushSpan(vlVmState *state, const char *s, vlByteSpan span) { VmPushBytes(state, s + span.offset, span.length); }

// UpperStr and LowerStr: pushes the string argument with every byte
// through a case map, block by block.
int32_t PushMapped(vlVmState *state, void (*map)(char *, size_t)) {
    CheckArgCount(state, 1, 1);
    size_t length = 0;
    const char *s = GetArgString(state, 1, &length);
    vlVmBuffer buffer;
    VmBufferInit(state, &buffer);
    // Works through the string in full blocks and one shorter rest: with a block size of N, a
    // string of 2N + 5 bytes goes through in pieces of N, N and 5. An empty string skips the loop
    // and gives an empty result.
    while (length > 0) {
        char *block = VmBufferPrepare(&buffer);
        const size_t take = length < static_cast<size_t>(VM_BUFFER_BLOCK_SIZE) ? length : VM_BUFFER_BLOCK_SIZE;
        std::memcpy(block, s, take);
        map(block, take);
        // The bytes were copied straight into the block, so the buffer counts them only once its
        // position stands behind them; without this step they would be missing from the result.
        buffer.position = block + take;
        s += take;
        length -= take;
    }
    VmBufferPushResult(&buffer);
    return 1;
}

// LeftStr, RightStr, UnleftStr and UnrightStr: a string and a count; pushes
// the part of the string that `cut` picks. A negative count is a wrong usage
// unless `negativeCount` allows it.
int32_t PushCut(vlVmState *state, vlByteSpan (*cut)(size_t, int64_t), bool negativeCount) {
    CheckArgCount(state, 2, 2);
    size_t length = 0;
    const char *s = GetArgString(state, 1, &length);
    const int32_t n = GetArgInteger(state, 2);
    // UnleftStr and UnrightStr stop here on a negative count. LeftStr and RightStr let it through,
    // so their span functions must cope with negative numbers.
    if (n < 0 && !negativeCount) return ERR_WRONGUSAGE;
    PushSpan(state, s, cut(length, n));
    return 1;
}

}  // namespace

int32_t CmdStrLen(vlVmState *state) {
    CheckArgCount(state, 1, 1);
    size_t length = 0;
    GetArgString(state, 1, &length);
    VmPushNumber(state, static_cast<double>(length));
    return 1;
}

int32_t CmdAsc(vlVmState *state) {
    CheckArgCount(state, 1, 1);
    size_t length = 0;
    const char *s = GetArgString(state, 1, &length);
    // The cast to unsigned keeps bytes above 127 positive: byte 200 gives 200, not -56. An empty
    // string gives 0.
    VmPushNumber(state, length > 0 ? static_cast<unsigned char>(s[0]) : 0);
    return 1;
}

int32_t CmdChr(vlVmState *state) {
    CheckArgCount(state, 1, 1);
    const int32_t code = GetArgInteger(state, 1);
    if (code < 0 || code > 255) return ERR_WRONGUSAGE;
    const char c = static_cast<char>(code);
    // Code 0 gives an empty string instead of a string holding one zero byte. CmdAsc returns 0 for
    // an empty string, so the pair still agrees on that code.
    VmPushBytes(state, &c, code == 0 ? 0 : 1);
    return 1;
}

int32_t CmdVal(vlVmState *state) {
    CheckArgCount(state, 1, 1);
    // The length is not asked for because ParseValLiteral takes none; it has to find the end of
    // the literal from the bytes themselves.
    const char *s = GetArgString(state, 1, nullptr);
    int32_t used = 0;
    const double value = ParseValLiteral(s, &used);
    VmPushNumber(state, value);
    // The second result, pushed after the value, is the count that the parser reported through
    // `used`.
    VmPushNumber(state, used);
    return 2;
}

int32_t CmdHexStr(vlVmState *state) {
    CheckArgCount(state, 1, 1);
    char text[64];
    // A negative argument is formatted as its 32-bit two's complement pattern: -1 is passed on as
    // 4294967295.
    FormatHexStr(static_cast<uint32_t>(GetArgInteger(state, 1)), text);
    VmPushString(state, text);
    return 1;
}

int32_t CmdBinStr(vlVmState *state) {
    CheckArgCount(state, 1, 2);
    const uint32_t n = static_cast<uint32_t>(GetArgInteger(state, 1));
    const int32_t type = GetArgIntegerOpt(state, 2, 1);
    char text[64];
    FormatBinStr(n, type, text);
    VmPushString(state, text);
    return 1;
}

int32_t CmdStrStr(vlVmState *state) {
    CheckArgCount(state, 1, 2);
    const double x = GetArgNumber(state, 1);
    const int32_t decimals = GetArgIntegerOpt(state, 2, 2);
    char text[64];
    FormatStrStr(x, decimals, text);
    VmPushString(state, text);
    return 1;
}

int32_t CmdPadNum(vlVmState *state) {
    CheckArgCount(state, 2, 2);
    const int32_t n = GetArgInteger(state, 1);
    const int32_t digits = GetArgInteger(state, 2);
    // Runs before the buffer is begun, so FormatPadNum gets no negative number and a width of at
    // least 1.
    if (n < 0 || digits < 1) return ERR_WRONGUSAGE;
    if (static_cast<uint64_t>(digits) > kMaxStringBytes) return ERR_MEM;
    vlVmBuffer buffer;
    VmBufferInit(state, &buffer);
    // The output goes through a sink into a growing buffer because the width comes from the script
    // and may far exceed the fixed 64-byte texts of the other number commands.
    const vlByteSink sink{&buffer, AddBytesToVmBuffer};
    FormatPadNum(n, digits, &sink);
    VmBufferPushResult(&buffer);
    return 1;
}

int32_t CmdLeftStr(vlVmState *state) { return PushCut(state, LeftSpan, true); }

int32_t CmdRightStr(vlVmState *state) { return PushCut(state, RightSpan, true); }

int32_t CmdMidStr(vlVmState *state) {
    CheckArgCount(state, 3, 3);
    size_t length = 0;
    const char *s = GetArgString(state, 1, &length);
    const int32_t pos = GetArgInteger(state, 2);
    const int32_t count = GetArgInteger(state, 3);
    // Position and count go to MidSpan unchecked, negative ones included, while CmdUnmidStr
    // refuses them.
    PushSpan(state, s, MidSpan(length, pos, count));
    return 1;
}

int32_t CmdUnleftStr(vlVmState *state) { return PushCut(state, UnleftSpan, false); }

int32_t CmdUnrightStr(vlVmState *state) { return PushCut(state, UnrightSpan, false); }

int32_t CmdUnmidStr(vlVmState *state) {
    CheckArgCount(state, 3, 3);
    size_t length = 0;
    const char *s = GetArgString(state, 1, &length);
    const int32_t pos = GetArgInteger(state, 2);
    const int32_t count = GetArgInteger(state, 3);
    if (pos < 0 || count < 0) return ERR_WRONGUSAGE;
    vlByteSpan before, after;
    // Removing the middle leaves two separate pieces, so unlike the other cuts the result can't be
    // pushed as one span and is joined in a buffer.
    UnmidSpans(length, pos, count, &before, &after);
    vlVmBuffer buffer;
    VmBufferInit(state, &buffer);
    VmBufferAddBytes(&buffer, s + before.offset, before.length);
    VmBufferAddBytes(&buffer, s + after.offset, after.length);
    VmBufferPushResult(&buffer);
    return 1;
}

int32_t CmdInsertStr(vlVmState *state) {
    CheckArgCount(state, 3, 4);
    size_t length = 0, insertLength = 0;
    const char *s = GetArgString(state, 1, &length);
    const char *insert = GetArgString(state, 2, &insertLength);
    const int32_t pos = GetArgInteger(state, 3);
    const int32_t overwrite = GetArgIntegerOpt(state, 4, 0);
    if (pos < 0) return ERR_WRONGUSAGE;
    vlVmBuffer buffer;
    VmBufferInit(state, &buffer);
    const vlByteSink sink{&buffer, AddBytesToVmBuffer};
    InsertBytes(s, length, insert, insertLength, pos, overwrite, &sink);
    VmBufferPushResult(&buffer);
    return 1;
}

int32_t CmdAddStr(vlVmState *state) {
    CheckArgCount(state, 2, 2);
    size_t la = 0, lb = 0;
    const char *a = GetArgString(state, 1, &la);
    const char *b = GetArgString(state, 2, &lb);
    vlVmBuffer buffer;
    VmBufferInit(state, &buffer);
    // Both parts are added by length, so zero bytes inside them are kept.
    VmBufferAddBytes(&buffer, a, la);
    VmBufferAddBytes(&buffer, b, lb);
    VmBufferPushResult(&buffer);
    return 1;
}

int32_t CmdRepeatStr(vlVmState *state) {
    CheckArgCount(state, 2, 2);
    size_t length = 0;
    const char *s = GetArgString(state, 1, &length);
    const int32_t count = GetArgInteger(state, 2);
    // A count of 0 is an error, not an empty result. Refusing negative counts here also keeps the
    // cast to unsigned below from turning them into huge factors.
    if (count <= 0) return ERR_WRONGUSAGE;
    // The machine's strings hold at most 2^32 - 1 bytes.
    if (static_cast<uint64_t>(length) * static_cast<uint64_t>(count) > kMaxStringBytes) return ERR_MEM;
    // From here the total is known to fit: 65536 bytes repeated 65535 times make 4294901760 and
    // pass, while 65536 times make 4294967296, one over the limit. The 64-bit product itself can't
    // wrap, since the count is below 2^31.
    vlVmBuffer buffer;
    VmBufferInit(state, &buffer);
    for (int32_t i = 0; i < count; i++) VmBufferAddBytes(&buffer, s, length);
    VmBufferPushResult(&buffer);
    return 1;
}

int32_t CmdTrimStr(vlVmState *state) {
    CheckArgCount(state, 3, 3);
    size_t length = 0, charLength = 0;
    const char *s = GetArgString(state, 1, &length);
    const char *c = GetArgString(state, 2, &charLength);
    const int32_t side = GetArgInteger(state, 3);
    // Exactly one byte is accepted, so a UTF-8 character of several bytes is refused as well as an
    // empty string.
    if (charLength != 1) return ERR_WRONGUSAGE;
    PushSpan(state, s, TrimSpan(s, length, c[0], side));
    return 1;
}

int32_t CmdUpperStr(vlVmState *state) { return PushMapped(state, UpperBytes); }

int32_t CmdLowerStr(vlVmState *state) { return PushMapped(state, LowerBytes); }

// Builds a table indexed from 0 with one number per byte and a closing 0 at index `length`: "AB"
// gives 65, 66, 0 at indices 0, 1, 2, and an empty string gives a single 0 at index 0.
int32_t CmdStrToArray(vlVmState *state) {
    CheckArgCount(state, 1, 1);
    size_t length = 0;
    const char *s = GetArgString(state, 1, &length);
    if (length > 0x7FFFFFFEu) return ERR_MEM;  // table indices are 32-bit
    VmNewTable(state);
    for (size_t i = 0; i < length; i++) {
        VmPushNumber(state, static_cast<unsigned char>(s[i]));
        // Index -2 is the table, just below the number pushed last. Storing takes that number off
        // again, so the table is back on top for the next round and, at the end, as the result.
        VmRawSetIndex(state, -2, static_cast<int32_t>(i));
    }
    VmPushNumber(state, 0);
    VmRawSetIndex(state, -2, static_cast<int32_t>(length));
    return 1;
}

int32_t CmdToNumber(vlVmState *state) {
    CheckArgCount(state, 1, 2);
    const int32_t base = GetArgIntegerOpt(state, 2, 10);
    // Base 10 is handled apart because it takes a value of whatever type and answers 0 where no
    // number can be had; the other bases read the argument as a string.
    if (base == 10) {
        // Numbers unchanged, numeric strings as the machine converts them,
        // anything else 0.
        VmPushNumber(state, VmIsNumber(state, 1) ? VmToNumber(state, 1) : 0);
        return 1;
    }
    if (base < 2 || base > 36) return ERR_WRONGUSAGE;
    size_t length = 0;
    const char *s = GetArgString(state, 1, &length);
    VmPushNumber(state, ParseUnsignedInBase(s, length, base));
    return 1;
}

int32_t CmdToString(vlVmState *state) {
    CheckArgCount(state, 1, 1);
    // A "__tostring" metamethod goes before the built-in texts; its result is already on the
    // stack, so there is nothing more to push.
    if (VmCallMeta(state, 1, "__tostring")) return 1;
    char text[64];
    const char *kind = nullptr;
    switch (VmType(state, 1)) {
        case VM_TNIL: VmPushString(state, "Nil"); return 1;
        case VM_TBOOLEAN: VmPushString(state, VmToBoolean(state, 1) ? "true" : "false"); return 1;
        case VM_TNUMBER:
        case VM_TSTRING:
            // VmToString converts a number in place on the stack, so it works on a copy and
            // argument 1 keeps its type.
            VmPushCopy(state, 1);
            VmToString(state, -1);
            return 1;
        case VM_TTABLE: kind = "Table"; break;
        case VM_TFUNCTION: kind = "Function"; break;
        case VM_TTHREAD: kind = "Thread"; break;
        case VM_TUSERDATA:
        case VM_TLIGHTUSERDATA: kind = "UserData"; break;
        default: return ERR_WRONGUSAGE;
    }
    // Only the kinds without a text of their own arrive here. The address tells two objects of the
    // same kind apart; how it is written depends on the C library's "%p".
    std::snprintf(text, sizeof text, "%s: %p", kind, VmToPointer(state, 1));
    VmPushString(state, text);
    return 1;
}

int32_t CmdCRC32Str(vlVmState *state) {
    CheckArgCount(state, 1, 1);
    size_t length = 0;
    const char *s = GetArgString(state, 1, &length);
    if (length == 0) return ERR_WRONGUSAGE;
    // Entry 1 serves as the mark of a built table because entry 0 of a CRC table is zero even
    // after it is filled.
    if (gCrcTable[1] == 0) InitCrcTable();  // built at start-up; tests may come first
    VmPushNumber(state, UpdateCrc32(0, s, length));
    return 1;
}

int32_t CmdMD5Str(vlVmState *state) {
    CheckArgCount(state, 1, 1);
    size_t length = 0;
    const char *s = GetArgString(state, 1, &length);
    if (length == 0) return ERR_WRONGUSAGE;
    // Room for the 32 hexadecimal digits of a 16-byte digest and the terminator.
    char digest[33];
    Md5Hex(s, length, digest);
    VmPushString(state, digest);
    return 1;
}
