/*
 * Shares one interval hook between two users, each holding a flag and not a count: enabling twice
 * still needs only one disable. The hook is added before the first flag is set, so a failed
 * addition leaves no user registered.
 */
#include "platform/linux/ticker.h"

#include "platform/linux/event_hooks.h"

namespace {

// Main thread only.
int32_t gTickerUsers[2] = {0, 0};

const vlTimerIdPair kTickerIds = {0, reinterpret_cast<void *>(1)};

bool ValidUser(int32_t user)
{
    return user == TICKER_USER_MUSIC || user == TICKER_USER_NETWORK;
}

} // namespace

int32_t EnableTicker(vlVmState *state, int32_t user)
{
    if (!ValidUser(user))
        return 0;
    if (!gTickerUsers[0] && !gTickerUsers[1]) {
        int32_t rc = AddIntervalHook(state, &kTickerIds, 20, 1);
        if (rc != 0)
            return rc;
    }
    gTickerUsers[user] = 1;
    return 0;
}

int32_t DisableTicker(vlVmState *state, int32_t user)
{
    if (!ValidUser(user) || !gTickerUsers[user])
        return 0;
    gTickerUsers[user] = 0;
    if (!gTickerUsers[0] && !gTickerUsers[1])
        return RemoveIntervalHook(state, &kTickerIds);
    return 0;
}
