/*
 * Gives fixed answers and keeps no state; arguments are ignored, except that GetUserMessage clears
 * those outputs that are not null.
 */
#include "platform/linux/user_messages.h"

#include <cstddef>

#include "base/error_codes.h"

char *GetUserMessage(size_t *lengthOut, void **dataOut) {
    if (lengthOut != nullptr) *lengthOut = 0;
    if (dataOut != nullptr) *dataOut = nullptr;
    return nullptr;
}

int32_t CreateUserPort(const char *) { return ERR_CREATEPORT; }

int32_t SendUserMessage(const char *, const char *) { return ERR_FINDPORT; }
