// The dispatcher's network stages over the network library's polls.
#include "libs/event/event_network.h"

#include <cstdio>

#include "libs/event/event_dispatch.h"
#include "libs/event/event_handlers.h"
#include "libs/event/event_message.h"
#include "libs/network/network_events.h"

namespace {

// One row per stage: which events to poll, whose handler must be installed, and the resume point
// that leads back here.
struct NetworkStage {
    int32_t kind;  // the message kind and the network library's event kind
    int32_t slot;
    int32_t resume;
};

// In the dispatcher's order: UDP data, new connections, received data,
// closed peers.
const NetworkStage kStages[] = {
    {VL_NETWORK_EVENT_RECEIVEUDPDATA, GH_ONRECEIVEUDPDATA, RESUME_UDP},
    {VL_NETWORK_EVENT_CONNECT, GH_ONCONNECT, RESUME_CONNECT},
    {VL_NETWORK_EVENT_RECEIVEDATA, GH_ONRECEIVEDATA, RESUME_RECEIVE},
    {VL_NETWORK_EVENT_DISCONNECT, GH_ONDISCONNECT, RESUME_DISCONNECT},
};

}  // namespace

int32_t FindNetworkEvent(vlVmState *, vlEventMessage *message, int32_t resume) {
    // A resume of RESUME_RECEIVE gives first = 2: received data is polled as a continuation,
    // closed peers from a fresh start, and the two earlier stages not at all in this call. An
    // unknown value leaves first at 4, and the walk starts over at 0.
    int32_t first = 0;
    while (first < 4 && kStages[first].resume != resume) first++;
    const bool resumed = first < 4;
    if (!resumed) first = 0;
    for (int32_t i = first; i < 4; i++) {
        const NetworkStage &stage = kStages[i];
        const vlEventHandlerSlot &slot = gGlobalEventHandlers[stage.slot];
        // Checked before the poll, so a stage without a handler leaves its objects unpolled.
        if (!HandlerInstalled(slot)) continue;
        vlNetworkEvent event{};
        if (!PollNetworkStage(stage.kind, resumed && i == first, &event)) continue;
        message->kind = stage.kind;
        std::snprintf(message->action, sizeof message->action, "%s", NetworkEventAction(stage.kind));
        message->handler = slot.function;
        message->userdata = slot.userdata;
        message->server = event.server != nullptr ? &event.server->header : nullptr;
        message->connection = event.connection != nullptr ? &event.connection->header : nullptr;
        message->udpObject = event.udpObject != nullptr ? &event.udpObject->header : nullptr;
        // Names the stage that fired, not the one after it, so passing it back in polls the same
        // stage again.
        gDispatchState->resume = stage.resume;
        return 1;
    }
    return 0;
}

void ResetNetworkStages() { ResetNetworkCursors(); }
