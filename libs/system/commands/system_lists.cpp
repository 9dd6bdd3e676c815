// Lists in tables indexed from 0, and their sort.
#include "libs/system/commands/system_lists.h"

#include "runtime/core/arg_accessors.h"
#include "runtime/vm/vm_aux.h"

namespace {

// The sort works on the table through raw reads and writes; the values in
// play sit on the top of the stack.
struct vlSorter {
    vlVmState *state;
    int32_t table;    // absolute slot of the table
    int32_t compare;  // absolute slot of the compare function, 0 when none
    int32_t caseSensitive = 1;  // without a compare function: strings by bytes, or without regard to case

    void Get(int32_t n) const { VmRawGetIndex(state, table, n); }
    // t[n] = the top value, popped.
    void Set(int32_t n) const { VmRawSetIndex(state, table, n); }
    void Pop(int32_t n) const { VmSetTop(state, -n - 1); }
    int32_t Top() const { return VmGetTop(state); }

    void Swap(int32_t a, int32_t b) const {
        Get(a);
        Get(b);
        Set(a);
        Set(b);
    }

    // 1 when the value at slot a precedes the one at slot b, else 0; a
    // failing compare function leaves its code in *error (and 0).
    int32_t Precedes(int32_t a, int32_t b, int32_t *error) const {
        if (compare == 0) return VmLessThan(state, a, b, caseSensitive) ? 1 : 0;
        VmPushCopy(state, compare);
        VmPushCopy(state, a);
        VmPushCopy(state, b);
        const int32_t e = VmPCall(state, 2, 1, 0);
        if (e != 0) {
            *error = e;
            return 0;
        }
        const int32_t result = VmType(state, -1) == VM_TNUMBER && VmToNumber(state, -1) != 0 ? 1 : 0;
        Pop(1);
        return result;
    }

    // Whether t[a] precedes t[b]; the stack is left as it was.
    int32_t EntryPrecedes(int32_t a, int32_t b, int32_t *error) const {
        Get(a);
        Get(b);
        const int32_t result = Precedes(Top() - 1, Top(), error);
        Pop(2);
        return result;
    }

    // Partitions first..last around the median of t[first], t[mid] and
    // t[last] and returns the pivot's final position in *position.
    int32_t Partition(int32_t first, int32_t last, int32_t *position) const {
        int32_t error = 0;
        const int32_t mid = first + (last - first) / 2;
        const int32_t midFirst = EntryPrecedes(mid, first, &error);
        if (error != 0) return error;
        if (midFirst) {
            Swap(mid, first);
        } else {
            const int32_t lastMid = EntryPrecedes(last, mid, &error);
            if (error != 0) return error;
            if (lastMid) Swap(last, mid);
        }
        if (last - first == 2) {
            *position = -1;
            return 0;
        }
        // The pivot stays on the stack; its place is last - 1.
        Get(mid);
        const int32_t pivot = Top();
        Get(last - 1);
        Set(mid);
        VmPushCopy(state, pivot);
        Set(last - 1);
        int32_t i = first, j = last - 1;
        for (;;) {
            // Every step moves i up and j down, so the loop ends; a compare
            // function that contradicts itself runs them out of the range.
            for (;;) {
                if (++i > last) return Pop(1), ERR_SORTFUNC;
                Get(i);
                const int32_t p = Precedes(Top(), pivot, &error);
                Pop(1);
                if (error != 0) return Pop(1), error;
                if (!p) break;
            }
            for (;;) {
                if (--j < first) return Pop(1), ERR_SORTFUNC;
                Get(j);
                const int32_t p = Precedes(pivot, Top(), &error);
                Pop(1);
                if (error != 0) return Pop(1), error;
                if (!p) break;
            }
            if (j < i) break;
            Swap(i, j);
        }
        Pop(1);
        Swap(last - 1, i);
        *position = i;
        return 0;
    }

    int32_t Sort(int32_t first, int32_t last) const {
        while (first < last) {
            int32_t error = 0;
            const int32_t swapEnds = EntryPrecedes(last, first, &error);
            if (error != 0) return error;
            if (swapEnds) Swap(first, last);
            if (last - first == 1) return 0;
            int32_t i = 0;
            error = Partition(first, last, &i);
            if (error != 0) return error;
            if (i < 0) return 0;
            // The smaller part first, so that the recursion stays shallow.
            if (i - first < last - i) {
                error = Sort(first, i - 1);
                first = i + 1;
            } else {
                error = Sort(i + 1, last);
                last = i - 1;
            }
            if (error != 0) return error;
        }
        return 0;
    }
};

int32_t AbsoluteSlot(vlVmState *state, int32_t slot) {
    return slot < 0 && slot > VM_REGISTRY_INDEX ? VmGetTop(state) + slot + 1 : slot;
}

}  // namespace

int32_t CountListItems(vlVmState *state, int32_t anyValue) {
    int32_t count = 0;
    for (;;) {
        VmRawGetIndex(state, 1, count);
        const int32_t type = VmType(state, -1);
        const bool ends = type == VM_TNIL || (!anyValue && type == VM_TSTRING && VmStringLength(state, -1) == 0);
        VmSetTop(state, -2);
        if (ends || count == 2147483647) return count;
        count++;
    }
}

namespace {

int32_t SortKeepingTop(const vlSorter &sorter, int32_t first, int32_t last) {
    const int32_t top = VmGetTop(sorter.state);
    const int32_t e = sorter.Sort(first, last);
    VmSetTop(sorter.state, top);
    return e;
}

}  // namespace

int32_t SortTableRange(vlVmState *state, int32_t tableSlot, int32_t comparePresent, int32_t first, int32_t last) {
    const int32_t table = AbsoluteSlot(state, tableSlot);
    return SortKeepingTop(vlSorter{state, table, comparePresent ? table + 1 : 0}, first, last);
}

int32_t SortTableRangeNoCase(vlVmState *state, int32_t tableSlot, int32_t first, int32_t last) {
    return SortKeepingTop(vlSorter{state, AbsoluteSlot(state, tableSlot), 0, 0}, first, last);
}

int32_t CmdListItems(vlVmState *state) {
    CheckArgCount(state, 1, 1);
    CheckArgTable(state, 1);
    VmPushNumber(state, CountListItems(state, 1));
    return 1;
}

int32_t CmdInsertItem(vlVmState *state) {
    CheckArgCount(state, 2, 3);
    CheckArgTable(state, 1);
    int32_t position = GetArgIntegerOpt(state, 3, -1);
    const int32_t length = CountListItems(state, 1);
    if (position < 0 || position > length) position = length;
    for (int32_t k = length; k > position; k--) {
        VmRawGetIndex(state, 1, k - 1);
        VmRawSetIndex(state, 1, k);
    }
    VmPushCopy(state, 2);
    VmRawSetIndex(state, 1, position);
    return 0;
}

int32_t CmdRemoveItem(vlVmState *state) {
    CheckArgCount(state, 1, 2);
    CheckArgTable(state, 1);
    int32_t position = GetArgIntegerOpt(state, 2, -1);
    const int32_t length = CountListItems(state, 1);
    if (length == 0) return 0;
    if (position < 0 || position >= length) position = length - 1;
    VmRawGetIndex(state, 1, position);
    for (int32_t k = position; k < length - 1; k++) {
        VmRawGetIndex(state, 1, k + 1);
        VmRawSetIndex(state, 1, k);
    }
    VmPushNil(state);
    VmRawSetIndex(state, 1, length - 1);
    return 1;
}

int32_t CmdUnpack(vlVmState *state) {
    CheckArgCount(state, 1, 1);
    CheckArgTable(state, 1);
    const int32_t length = CountListItems(state, 1);
    // A command's result count must stay below the first error code, or
    // the count would read as an error.
    if (length >= VL_ERROR_BASE || !VmCheckStack(state, length)) return ERR_STACK;
    for (int32_t k = 0; k < length; k++) VmRawGetIndex(state, 1, k);
    return length;
}

int32_t CmdConcat(vlVmState *state) {
    CheckArgCount(state, 1, 4);
    CheckArgTable(state, 1);
    size_t separatorLength = 0;
    const char *separator = GetArgStringOpt(state, 2, "", &separatorLength);
    const int32_t start = GetArgIntegerOpt(state, 3, 0);
    int64_t end = GetArgIntegerOpt(state, 4, 0);
    if (end == 0) end = static_cast<int64_t>(CountListItems(state, 1)) - 1;
    if (!VmCheckStack(state, 8)) return ERR_STACK;
    vlVmBuffer buffer;
    VmBufferInit(state, &buffer);
    for (int64_t k = start; k <= end; k++) {
        VmRawGetIndex(state, 1, static_cast<int32_t>(k));
        const int32_t type = VmType(state, -1);
        if (type != VM_TSTRING && type != VM_TNUMBER) return ERR_STRINGEXPECTED;
        VmBufferAddValue(&buffer);
        if (k < end) VmBufferAddBytes(&buffer, separator, separatorLength);
    }
    VmBufferPushResult(&buffer);
    return 1;
}

int32_t CmdSort(vlVmState *state) {
    CheckArgCount(state, 1, 2);
    CheckArgTable(state, 1);
    const int32_t comparePresent = VmGetTop(state) >= 2 && VmType(state, 2) != VM_TNIL;
    if (comparePresent) CheckArgFunction(state, 2);
    VmSetTop(state, comparePresent ? 2 : 1);
    if (!VmCheckStack(state, 40)) return ERR_STACK;
    const int32_t length = CountListItems(state, comparePresent);
    return SortTableRange(state, 1, comparePresent, 0, length - 1);
}
