#include "runtime/core/arg_accessors.h"

#include <cstdlib>
#include <cstring>

#include "base/latin1.h"
#include "platform/linux/memory.h"
#include "runtime/core/errors.h"
#include "runtime/core/linked_files.h"
#include "runtime/vm/vm_aux.h"
#include "runtime/vm/vm_error.h"

namespace {

[[noreturn]] void RaiseWithNumber(vlVmState *state, int32_t number, vlErrorCode code)
{
    SetErrorArgNumber(number);
    RaiseError(state, code);
}

[[noreturn]] void RaiseWithField(vlVmState *state, const char *field, vlErrorCode code)
{
    SetErrorArgString(field);
    RaiseError(state, code);
}

// A percentage string: its number, whether "%" follows, false when it has none.
bool ReadPercentString(const char *text, double *number, bool *percent)
{
    char *end = nullptr;
    *number = std::strtod(text, &end);
    if (end == text)
        return false;
    *percent = *end == '%';
    return true;
}

double NumberOrPercent(vlVmState *state, int32_t index, double base, int32_t allowOver100, int32_t *percent,
                       int32_t errorNumber)
{
    if (percent != nullptr)
        *percent = 0;
    int32_t type = VmType(state, index);
    if (type == VM_TNIL || type == VM_TNUMBER)
        return VmToNumber(state, index);
    if (type != VM_TSTRING)
        RaiseWithNumber(state, errorNumber, ERR_STRORNUM);
    double number;
    bool isPercent;
    if (!ReadPercentString(VmToString(state, index), &number, &isPercent))
        RaiseWithNumber(state, errorNumber, ERR_PERCENTFORMAT);
    if (!isPercent)
        return number;
    if (number < 0 || (number > 100 && !allowOver100))
        RaiseWithNumber(state, errorNumber, ERR_PERCENTFORMAT);
    if (base != 0)
        return number * base / 100;
    if (percent != nullptr)
        *percent = 1;
    return number / 100;
}

// Pushes table[field]; false (and nothing left pushed) when it is nil or missing.
bool PushField(vlVmState *state, int32_t table, const char *field)
{
    VmPushString(state, field);
    VmGetTable(state, table);
    if (VmType(state, -1) == VM_TNIL) {
        VmSetTop(state, -2);
        return false;
    }
    return true;
}

int32_t Found(vlVmState *state, int32_t *found)
{
    VmSetTop(state, -2);
    if (found != nullptr)
        *found = 1;
    return 1;
}

bool IsNameChar(unsigned char c)
{
    return IsLetterOrDigit(c) || c == '_' || c == '!' || c == '$';
}

}  // namespace

vlVmState *CheckArgCount(vlVmState *state, int32_t min, int32_t max)
{
    int32_t n = VmGetTop(state);
    if (min == 0 && max == 0) {
        if (n > 0)
            RaiseError(state, ERR_TOOMANYARGS);
        return state;
    }
    if (n < min)
        RaiseError(state, ERR_MISSINGPARAMTR);
    if (max > 0 && n > max)
        RaiseError(state, ERR_TOOMANYARGS);
    return state;
}

vlObjectRef GetArgObjectRef(vlVmState *state, int32_t index)
{
    if (VmType(state, index) == VM_TLIGHTUSERDATA)
        return {0, VmToUserdata(state, index)};
    return {VmArgToInt32(GetArgNumber(state, index)), nullptr};
}

int32_t GetArgNumberOrNil(vlVmState *state, int32_t index, int32_t *isNil)
{
    bool nil = VmType(state, index) == VM_TNIL;
    if (isNil != nullptr)
        *isNil = nil ? 1 : 0;
    return nil ? 0 : VmArgToInt32(GetArgNumber(state, index));
}

double GetArgNumberOrPercent(vlVmState *state, int32_t index, double base, int32_t allowOver100,
                             int32_t *percent)
{
    if (VmType(state, index) == VM_TNONE)
        return GetArgNumber(state, index);  // raises ERR_NUMEXPECTED
    return NumberOrPercent(state, index, base, allowOver100, percent, index);
}

const char *GetArgFileName(vlVmState *state, int32_t index, int32_t fontMode, int32_t *mapped)
{
    const char *name = GetArgString(state, index, nullptr);
    int32_t font = 0;
    const char *result = MapLinkedFileName(state, name, fontMode, &font);
    if (mapped != nullptr)
        *mapped = result != name ? 1 : 0;
    return result;
}

int32_t HasTableField(vlVmState *state, int32_t table, const char *field)
{
    if (!PushField(state, table, field))
        return 0;
    VmSetTop(state, -2);
    return 1;
}

int32_t GetTableFieldFloat(vlVmState *state, int32_t table, const char *field, double *out, int32_t *found)
{
    if (!PushField(state, table, field))
        return 0;
    *out = CheckFieldNumber(state, -1, field);
    return Found(state, found);
}

int32_t GetTableFieldNumber(vlVmState *state, int32_t table, const char *field, int32_t *out, int32_t *found)
{
    if (!PushField(state, table, field))
        return 0;
    double v = CheckFieldNumber(state, -1, field);
    // Truncated toward zero; beyond the 32-bit range the integer rule of the
    // readers applies instead of an undefined conversion.
    *out = v > -2147483649.0 && v < 2147483648.0 ? static_cast<int32_t>(v) : VmArgToInt32(v);
    return Found(state, found);
}

int32_t GetTableFieldInteger(vlVmState *state, int32_t table, const char *field, int32_t *out, int32_t *found)
{
    if (!PushField(state, table, field))
        return 0;
    *out = CheckFieldInteger(state, -1, field);
    return Found(state, found);
}

int32_t GetTableFieldString(vlVmState *state, int32_t table, const char *field, char *buffer, size_t size,
                            int32_t *found)
{
    if (!PushField(state, table, field))
        return 0;
    size_t length = 0;
    const char *text = CheckFieldString(state, -1, &length, field);
    if (size > 0) {
        size_t n = length < size - 1 ? length : size - 1;
        std::memcpy(buffer, text, n);
        buffer[n] = '\0';
    }
    return Found(state, found);
}

int32_t GetTableFieldObjectRef(vlVmState *state, int32_t table, const char *field, vlObjectRef *out,
                               int32_t *found)
{
    if (!PushField(state, table, field))
        return 0;
    if (VmType(state, -1) == VM_TLIGHTUSERDATA)
        *out = {0, VmToUserdata(state, -1)};
    else
        *out = {VmArgToInt32(CheckFieldNumber(state, -1, field)), nullptr};
    return Found(state, found);
}

int32_t GetTableFieldIntOrPercent(vlVmState *state, int32_t table, const char *field, int32_t allowOver100,
                                  int32_t *out, int32_t *found)
{
    if (!PushField(state, table, field))
        return 0;
    if (VmType(state, -1) == VM_TSTRING) {
        double number;
        bool percent;
        if (!ReadPercentString(VmToString(state, -1), &number, &percent))
            RaiseWithField(state, field, ERR_PERCENTFORMATSTR);
        int32_t value = VmArgToInt32(number);
        if (percent) {
            if (number < 0 || (number > 100 && !allowOver100))
                RaiseWithField(state, field, ERR_PERCENTFORMATSTR);
            value = -value;
        }
        *out = value;
    } else {
        *out = VmArgToInt32(CheckFieldNumber(state, -1, field));
    }
    return Found(state, found);
}

int32_t GetTableFieldNumberOrPercent(vlVmState *state, int32_t table, const char *field, double base,
                                     int32_t allowOver100, double *out, int32_t *percent, int32_t *found)
{
    if (!PushField(state, table, field))
        return 0;
    *out = NumberOrPercent(state, -1, base, allowOver100, percent, -1);
    return Found(state, found);
}

int32_t GetTableFieldFileName(vlVmState *state, int32_t table, const char *field, int32_t fontMode,
                              int32_t *mapped, char **text, size_t *length, int32_t *found)
{
    if (!PushField(state, table, field))
        return 0;
    const char *name = CheckFieldString(state, -1, nullptr, field);
    const char *result = name;
    if (fontMode != 0 || mapped != nullptr) {
        int32_t font = 0;
        result = MapLinkedFileName(state, name, fontMode, &font);
    }
    size_t n = std::strlen(result);
    char *copy = n < 0x7FFFFFFF ? static_cast<char *>(AllocMemory(static_cast<int32_t>(n + 1), 0)) : nullptr;
    if (copy == nullptr) {
        VmSetTop(state, -2);
        return 0;
    }
    std::memcpy(copy, result, n + 1);
    if (mapped != nullptr)
        *mapped = result != name ? 1 : 0;
    *text = copy;
    if (length != nullptr)
        *length = n;
    return Found(state, found);
}

int32_t GetTableFieldMatrix(vlVmState *state, int32_t table, const char *field, double out[4], int32_t *found)
{
    if (!PushField(state, table, field))
        return 0;
    SetErrorArgString(field);
    if (VmType(state, -1) != VM_TTABLE)
        RaiseError(state, ERR_TABEXPECTED);
    int32_t matrix = VmGetTop(state);
    double values[4];
    for (int32_t i = 0; i < 4; i++) {
        VmRawGetIndex(state, matrix, i);
        int32_t type = VmType(state, -1);
        if (type == VM_TNIL)
            RaiseWithField(state, field, ERR_MISSINGPARAMTR);
        if (type != VM_TNUMBER)
            RaiseWithField(state, field, ERR_NUMTABLEARG);
        values[i] = VmToNumber(state, -1);
        VmSetTop(state, -2);
    }
    std::memcpy(out, values, sizeof values);
    return Found(state, found);
}

void SetFieldNumber(vlVmState *state, const char *name, int32_t value)
{
    VmPushString(state, name);
    VmPushNumber(state, value);
    VmSetTable(state, -3);
}

void SetFieldUnsigned(vlVmState *state, const char *name, uint32_t value)
{
    VmPushString(state, name);
    VmPushNumber(state, value);
    VmSetTable(state, -3);
}

void SetFieldFloat(vlVmState *state, const char *name, double value)
{
    VmPushString(state, name);
    VmPushNumber(state, value);
    VmSetTable(state, -3);
}

void SetFieldString(vlVmState *state, const char *name, const char *value)
{
    VmPushString(state, name);
    VmPushString(state, value);  // NULL pushes nil
    VmSetTable(state, -3);
}

void SetFieldObjectRef(vlVmState *state, const char *name, const vlObjectRef *value)
{
    VmPushString(state, name);
    if (value->handle != nullptr)
        VmPushLightUserdata(state, value->handle);
    else
        VmPushNumber(state, value->id);
    VmSetTable(state, -3);
}

vlErrorCode LookupConstantRef(vlVmState *state, const char *text, int32_t *length, const char **stringOut,
                              double *numberOut)
{
    if (text == nullptr || text[0] != '#')
        return ERR_WRONGUSAGE;
    unsigned char first = static_cast<unsigned char>(text[1]);
    if (!IsLetter(first) && first != '_')
        return ERR_SYNTAXERROR;
    char name[65];
    int32_t n = 0;
    while (n < 64 && IsNameChar(static_cast<unsigned char>(text[1 + n]))) {
        name[n] = text[1 + n];
        n++;
    }
    name[n] = '\0';
    const char *string = nullptr;
    double number = 0;
    if (!LookupConstant(state, name, &string, &number))
        return ERR_FINDCST;
    if (stringOut != nullptr)
        *stringOut = string;
    if (numberOut != nullptr && string == nullptr)
        *numberOut = number;
    if (length != nullptr)
        *length = n + 1;
    return 0;
}
