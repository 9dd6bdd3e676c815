// The network stages of the dispatcher until the network library is joined
// to the event library: there are no network objects to poll, so no
// network event is ever found. The network library's four polls fill
// FindNetworkEvent when the two meet.
#include "libs/event/event_network.h"

int32_t FindNetworkEvent(vlVmState *, vlEventMessage *, int32_t) { return 0; }
