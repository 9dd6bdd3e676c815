// The system library's list commands over tables indexed from 0 (ListItems,
// InsertItem, RemoveItem, Unpack, Concat, Sort) and the table sort that the
// dos library also uses for directory listings. The length of a list is the
// number of entries from index 0 up to the first Nil. Main thread only.
#pragma once

#include <cstdint>

struct vlVmState;

// The list length of the table in stack slot 1; with anyValue 0 the count
// also stops at an empty string.
int32_t CountListItems(vlVmState *state, int32_t anyValue);

// Sorts the entries first..last of the table at stack slot `tableSlot` in
// place. With comparePresent the function in the slot after the table
// decides: a precedes b when it returns a number other than 0 for (a, b);
// without, the machine's less-than does. 0; ERR_SORTFUNC when the compare
// function is not consistent (the table then holds the same values in
// some order); the error of a compare function that failed. Needs about 10
// free stack slots.
int32_t SortTableRange(vlVmState *state, int32_t tableSlot, int32_t comparePresent, int32_t first, int32_t last);
// The same without a compare function, strings compared without regard to
// case (through the Latin-1 upper-case map): the order of directory listings.
int32_t SortTableRangeNoCase(vlVmState *state, int32_t tableSlot, int32_t first, int32_t last);

int32_t CmdListItems(vlVmState *state);
int32_t CmdInsertItem(vlVmState *state);
int32_t CmdRemoveItem(vlVmState *state);
int32_t CmdUnpack(vlVmState *state);
int32_t CmdConcat(vlVmState *state);
int32_t CmdSort(vlVmState *state);
