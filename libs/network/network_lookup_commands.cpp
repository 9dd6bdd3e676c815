// Host name commands of the network library.
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <unistd.h>

#include "libs/network/network_library.h"
#include "libs/network/network_objects.h"
#include "runtime/core/arg_accessors.h"
#include "runtime/core/errors.h"
#include "runtime/vm/vm_aux.h"

namespace {

// Looks the host up: a dotted quad by address, anything else by name.
vlErrorCode LookupHost(const char *host, hostent **entry) {
    // inet_aton stores the four bytes in network order, as the address lookup takes them. It also
    // accepts short forms, so "127.1" is looked up as 127.0.0.1.
    in_addr address{};
    const int32_t r = inet_aton(host, &address) != 0
                          ? LookupHostByAddress(reinterpret_cast<const uint8_t *>(&address), entry)
                          : LookupHostByName(host, entry);
    if (r == 0) return 0;
    // ERR_SOCKET does not say what went wrong, so the lookup's own code is kept as the error's
    // text.
    SetErrorArgString(HostErrorText(r));
    return ERR_SOCKET;
}

void PushDottedQuad(vlVmState *state, const char *address) {
    char text[INET_ADDRSTRLEN] = "";
    inet_ntop(AF_INET, address, text, sizeof text);
    VmPushString(state, text);
}

// The info table: "name", "alias" = {aliases at 1, 2, ...}, "ip" = {dotted
// addresses at 1, 2, ...}.
void PushHostInfo(vlVmState *state, const hostent *entry) {
    VmNewTable(state);
    SetFieldString(state, "name", entry->h_name);
    VmPushString(state, "alias");
    VmNewTable(state);
    for (int32_t i = 0; entry->h_aliases != nullptr && entry->h_aliases[i] != nullptr; i++) {
        VmPushString(state, entry->h_aliases[i]);
        // Index -2 is the list below the value just pushed; i + 1 because script lists start at 1.
        VmRawSetIndex(state, -2, i + 1);
    }
    // Takes the key and the finished list off the stack, leaving the info table on top for the
    // next field.
    VmRawSet(state, -3);
    VmPushString(state, "ip");
    VmNewTable(state);
    for (int32_t i = 0; entry->h_addr_list[i] != nullptr; i++) {
        PushDottedQuad(state, entry->h_addr_list[i]);
        VmRawSetIndex(state, -2, i + 1);
    }
    VmRawSet(state, -3);
}

int32_t LookupCommand(vlVmState *state, int32_t wantName) {
    CheckArgCount(state, 1, 1);
    const char *host = GetArgString(state, 1, nullptr);
    vlErrorCode e = StartSocketLayer();
    if (e != 0) return e;
    hostent *entry = nullptr;
    e = LookupHost(host, &entry);
    if (e != 0) return e;
    // With no address the first result is an empty string, so the info table stays the second
    // result.
    if (wantName) VmPushString(state, entry->h_name);
    else if (entry->h_addr_list[0] != nullptr) PushDottedQuad(state, entry->h_addr_list[0]);
    else VmPushString(state, "");
    PushHostInfo(state, entry);
    return 2;
}

}  // namespace

int32_t CmdGetHostName(vlVmState *state) {
    CheckArgCount(state, 0, 0);
    char name[256];
    if (gethostname(name, sizeof name) != 0) return ERR_HOSTNAME;
    // A name cut to the buffer's size may come back without its zero byte.
    name[sizeof name - 1] = 0;
    VmPushString(state, name);
    return 1;
}

int32_t CmdToIP(vlVmState *state) { return LookupCommand(state, 0); }
int32_t CmdToHostName(vlVmState *state) { return LookupCommand(state, 1); }
