// The HTTP reply reader (status line, interim replies, headers, then a
// chunked, counted or until-close body) over a socket in memory. Input: one
// byte choosing how many bytes each receive returns (1 to 256), then the
// bytes the server sends. The reader must end with a code and its body
// must hold no more bytes than arrived.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "libs/network/transfer_replies.h"
#include "libs/tests/memory_socket_io.h"
#include "platform/linux/memory.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    nettest::MemorySocket memory(nettest::MemorySocket::Pieces(data, size));
    vlHttpReply head;
    int32_t e = HttpReadHead(nullptr, &memory.connection, &head);
    if (e == 0) {
        if (head.code < 0 || head.code > 999) std::abort();
        vlReceiveTarget body{};
        body.grow = 1;
        body.limit = 1 << 20;
        uint64_t bytes = 0;
        e = HttpReadBody(nullptr, &memory.connection, &head, &body, 0, &bytes);
        if (body.used > size || bytes != body.used) std::abort();
        FreeMemory(body.block);
    }
    if (e < 0) std::abort();
    FreeHttpReply(&head);
    return 0;
}
