// Messages that other programs send to the player through a named port.
// Linux offers no such ports to this program: no message ever arrives,
// creating a port fails and sending finds no port.
#pragma once

#include <cstddef>
#include <cstdint>

// The next message sent to the program from outside: a block of *lengthOut
// bytes from AllocMemory (the caller frees it) whose text follows its first
// zero byte. Always NULL here (*lengthOut 0, *dataOut NULL).
char *GetUserMessage(size_t *lengthOut, void **dataOut);

// Creating a port named `name`: ERR_CREATEPORT.
int32_t CreateUserPort(const char *name);

// Sending `text` to the port: ERR_FINDPORT (the caller names the port in
// the error text).
int32_t SendUserMessage(const char *port, const char *text);
