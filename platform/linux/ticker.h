// The shared 20 ms ticker of the music playback (user 0) and the network
// event handlers (user 1): one interval of the event library, id pair
// {0, 1}, that exists while at least one user is registered.
#pragma once

#include <cstdint>

struct vlVmState;

enum : int32_t {
    TICKER_USER_MUSIC = 0,
    TICKER_USER_NETWORK = 1,
};

// Registers the user, adding the shared interval when it is the first.
// Returns 0, or the event library's error when the interval cannot be
// added (the user is then not registered). Users other than 0 and 1 are
// ignored (0).
int32_t EnableTicker(vlVmState *state, int32_t user);
// Unregisters the user; the last one removes the shared interval. Returns
// 0 or the event library's error of the removal.
int32_t DisableTicker(vlVmState *state, int32_t user);
