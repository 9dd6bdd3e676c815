// The command library "system": ending the script, error handling, version
// information, type tests, object data, iteration and program information,
// with the constant table of value types, requester kinds, languages,
// countries, plug-in capabilities and every error code. The requester,
// clipboard, table, timer, date and catalog commands join its table with
// their own modules.
#pragma once

#include <cstdint>

struct vlVmState;

// Enters the commands as global commands, registers the library as
// "system", enters the constants and registers the timer object list:
// 0 or ERR_MEM.
int32_t RegisterSystemLibrary(vlVmState *state);

// At shutdown: frees the timers, closes the catalog the script opened and
// releases the RaiseOnError handler's reference.
void FreeSystemLibrary(vlVmState *state);

// The TIMER objects (object type 53); the timer commands fill it.
struct vlObjectHeader;
extern vlObjectHeader *gTimerObjectList;
