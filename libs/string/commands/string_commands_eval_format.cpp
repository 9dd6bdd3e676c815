// Eval and FormatStr.
#include <cstring>

#include "libs/library_buffer_sink.h"
#include "libs/string/commands/string_commands.h"
#include "libs/string/eval_expression.h"
#include "libs/string/format_string.h"
#include "runtime/core/arg_accessors.h"
#include "runtime/vm/vm_aux.h"

namespace {

// Pushes field `name` of the table at the absolute index.
void PushField(vlVmState *state, int32_t table, const char *name) {
    // The key goes on the top first, so a relative `table` index would already point at another
    // slot; that is why callers pass an absolute one.
    VmPushString(state, name);
    VmGetTable(state, table);
}

// The three readers below are called by FormatString through vlFormatArgs. A missing argument
// reads as 0 or as empty text, so "%d" with no value gives "0".
double FormatNumber(void *context, int32_t index) {
    return GetArgNumberOpt(static_cast<vlVmState *>(context), index, 0);
}

int32_t FormatInteger(void *context, int32_t index) {
    return GetArgIntegerOpt(static_cast<vlVmState *>(context), index, 0);
}

const char *FormatText(void *context, int32_t index, size_t *length) {
    return GetArgStringOpt(static_cast<vlVmState *>(context), index, "", length);
}

}  // namespace

int32_t CmdEval(vlVmState *state) {
    CheckArgCount(state, 1, 2);
    size_t length = 0;
    const char *text = GetArgString(state, 1, &length);
    // Both stay null when there is no second argument, when "variables" is nil or when the list is
    // empty; EvalExpression then knows no variables.
    const char *names = nullptr;
    const double *values = nullptr;
    if (VmGetTop(state) >= 2) {
        CheckArgTable(state, 2);
        PushField(state, 2, "variables");
        const int32_t variables = VmGetTop(state);
        if (VmType(state, variables) != VM_TNIL) {
            CheckArgTable(state, variables);
            // First pass: check the names and add up their sizes.
            uint64_t total = 0;
            // The list starts at index 0 and ends at the first nil: with entries 0, 1 and 3 set,
            // count becomes 2 and entry 3 is ignored.
            int32_t count = 0;
            for (;; count++) {
                VmRawGetIndex(state, variables, count);
                const int32_t entry = VmGetTop(state);
                if (VmType(state, entry) == VM_TNIL) {
                    VmSetTop(state, -2);
                    break;
                }
                CheckArgTable(state, entry);
                PushField(state, entry, "name");
                if (VmType(state, -1) == VM_TNIL) return ERR_WRONGUSAGE;
                size_t nameLength = 0;
                const char *name = CheckFieldString(state, -1, &nameLength, "name");
                // A valid name is not empty and holds no zero byte; either would end the packed
                // list of names too early for EvalNextToken.
                if (!IsValidEvalName(name, nameLength)) return ERR_WRONGUSAGE;
                total += nameLength + 1;
                // Drops the name and its entry, so the stack does not grow with the number of
                // variables.
                VmSetTop(state, -3);
                // Stops before the index can run past the int32_t range.
                if (count == INT32_MAX - 1) return ERR_MEM;
            }
            if (count > 0) {
                // One block for the names and the values; the collector owns
                // it, so an error raised while the values are read leaks
                // nothing.
                const uint64_t namesSize = (total + 1 + 7) & ~uint64_t(7);
                const uint64_t size = namesSize + 8 * static_cast<uint64_t>(count);
                if (size > 0x7FFFFFFFu) return ERR_MEM;
                char *block = static_cast<char *>(VmNewUserdata(state, static_cast<size_t>(size)));
                // The zero fill supplies the terminator behind each name and the empty name at the
                // end; the copy loop writes only the name bytes.
                std::memset(block, 0, static_cast<size_t>(size));
                double *valueArray = reinterpret_cast<double *>(block + namesSize);
                char *at = block;
                for (int32_t i = 0; i < count; i++) {
                    VmRawGetIndex(state, variables, i);
                    const int32_t entry = VmGetTop(state);
                    PushField(state, entry, "name");
                    size_t nameLength = 0;
                    const char *name = CheckFieldString(state, -1, &nameLength, "name");
                    std::memcpy(at, name, nameLength);
                    at += nameLength + 1;
                    // Drops the name but keeps the entry, which the read of "value" still needs.
                    VmSetTop(state, -2);
                    double value = 0;
                    GetTableFieldFloat(state, entry, "value", &value, nullptr);
                    valueArray[i] = value;
                    VmSetTop(state, -2);
                }
                names = block;
                values = valueArray;
            }
        }
    }
    double result = 0;
    const vlErrorCode e = EvalExpression(text, length, names, values, &result);
    if (e != 0) return e;
    VmPushNumber(state, result);
    return 1;
}

int32_t CmdFormatStr(vlVmState *state) {
    CheckArgCount(state, 1, 0);
    size_t length = 0;
    const char *format = GetArgString(state, 1, &length);
    // Argument 1 is the format itself, so FormatString asks these readers for values from index 2
    // on.
    vlFormatArgs args{state, FormatNumber, FormatInteger, FormatText};
    vlVmBuffer buffer;
    VmBufferInit(state, &buffer);
    vlFormatSink sink{&buffer, AddBytesToVmBuffer};
    const vlErrorCode e = FormatString(format, length, &args, &sink);
    // On an error the partly filled buffer is abandoned and no result is pushed.
    if (e != 0) return e;
    VmBufferPushResult(&buffer);
    return 1;
}
