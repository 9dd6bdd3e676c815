// The FTP reply reader over a socket in memory, with the parsers of the
// lines it returns (passive-mode address, announced size). Input: one byte
// choosing how many bytes each receive returns (1 to 256), then the bytes
// the server sends; replies are read until the reader fails.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "libs/network/reply_parse.h"
#include "libs/network/transfer_replies.h"
#include "libs/tests/memory_socket_io.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    nettest::MemorySocket memory(nettest::MemorySocket::Pieces(data, size));
    char line[VL_REPLY_LINE];
    int32_t code = 0;
    while (FtpReadReply(nullptr, &memory.connection, line, &code) == 0) {
        if (strlen(line) >= VL_REPLY_LINE) std::abort();
        uint8_t numbers[6];
        const int32_t pasv = ParsePasvReply(line, numbers);
        if (pasv != 0 && pasv != 2) std::abort();
        AnnouncedFtpSize(line);
    }
    return 0;
}
