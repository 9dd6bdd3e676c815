// The field names of the event tables, interned once when the library
// registers and kept in the registry, so that filling a table per event
// does not hash the same names again and again. Main thread only.
#pragma once

#include <cstdint>

struct vlVmState;

enum vlEventKey : int32_t {
    KEY_ACTION, KEY_ID, KEY_TRIGGERED, KEY_NRESULTS, KEY_RESULTS, KEY_USERDATA,
    KEY_COUNT
};

// Interns the names in the state's registry (registration).
void InternEventKeys(vlVmState *state);
// Releases them (shutdown).
void ReleaseEventKeys(vlVmState *state);

// Pushes the key's name.
void PushEventKey(vlVmState *state, vlEventKey key);

// t[key] = value, raw, for the table on the top (as SetFieldNumber and
// SetFieldString do).
void SetKeyNumber(vlVmState *state, vlEventKey key, double value);
void SetKeyString(vlVmState *state, vlEventKey key, const char *value);
// t[key] = the value on the top (popped), for the table just below it.
void SetKeyValue(vlVmState *state, vlEventKey key);
