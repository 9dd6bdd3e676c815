// Stages 5 to 8 of the dispatcher: UDP data, new connections, received
// data and closed peers. They walk the network library's UDP, server and
// connection lists from the dispatcher's cursors with its four event polls
// (PollUdpData, PollServerAccept, PollConnectionData, PollConnectionClosed)
// while the matching global handler is installed.
#pragma once

#include <cstdint>

struct vlVmState;
struct vlEventMessage;

// Runs the network stages from the one that `resume` names (RESUME_UDP ..
// RESUME_DISCONNECT; any other value: from the first). When an object
// raises its event the message is filled (kind, action, objects, handler),
// the resume point is set and 1 is returned; 0 when nothing was found.
int32_t FindNetworkEvent(vlVmState *state, vlEventMessage *message, int32_t resume);

// A new cycle (or BreakEventHandler): the stages start at their lists' heads.
void ResetNetworkStages();
