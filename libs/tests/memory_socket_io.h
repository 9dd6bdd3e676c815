// A connection whose socket reads from and writes to memory: the replies a
// server would send are given as pieces (each receive returns at most one
// piece, as a network would), the end of the pieces is the server closing,
// and what the client sends is collected. For the reply readers' tests and
// fuzz targets.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "libs/network/network_objects.h"

namespace nettest {

struct MemorySocket {
    std::vector<std::string> pieces;  // what the server sends, in receives
    size_t piece = 0, offset = 0;
    std::string sent;                 // what the client sent
    vlSocket socket{};
    vlConnection connection{};

    explicit MemorySocket(std::vector<std::string> replies) : pieces(std::move(replies)) {
        socket.descriptor = -1;
        socket.io = vlSocketIo{this, Send, Receive, SocketErrorText};
        socket.ioPointer = &socket.io;
        socket.timeoutPointer = &socket.timeout;
        connection.header.type = OBJ_CLIENT;
        connection.socket = &socket;
    }
    // The fuzz targets' input: one byte choosing how many bytes each
    // receive returns (1 to 256), then the bytes the server sends.
    static std::vector<std::string> Pieces(const uint8_t *data, size_t size) {
        std::vector<std::string> pieces;
        if (size == 0) return pieces;
        const size_t piece = static_cast<size_t>(data[0]) + 1;
        for (size_t at = 1; at < size; at += piece)
            pieces.emplace_back(reinterpret_cast<const char *>(data + at), std::min(piece, size - at));
        return pieces;
    }
    MemorySocket(const MemorySocket &) = delete;
    MemorySocket &operator=(const MemorySocket &) = delete;

    static int32_t Send(void *context, const void *data, size_t count, size_t *sent, vlTimeout *) {
        MemorySocket *self = static_cast<MemorySocket *>(context);
        self->sent.append(static_cast<const char *>(data), count);
        *sent = count;
        return SOCKET_DONE;
    }
    static int32_t Receive(void *context, void *data, size_t count, size_t *received, vlTimeout *) {
        MemorySocket *self = static_cast<MemorySocket *>(context);
        *received = 0;
        while (self->piece < self->pieces.size() && self->offset == self->pieces[self->piece].size()) {
            self->piece++;
            self->offset = 0;
        }
        if (self->piece == self->pieces.size()) return SOCKET_CLOSED;
        const std::string &p = self->pieces[self->piece];
        const size_t n = std::min(count, p.size() - self->offset);
        std::memcpy(data, p.data() + self->offset, n);
        self->offset += n;
        *received = n;
        return SOCKET_DONE;
    }
};

}  // namespace nettest
