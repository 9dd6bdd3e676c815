// URL encoding, splitting and Location resolving. Input: a base URL, a
// line feed, then a Location value. The base is encoded and split; the
// Location is resolved against the encoded base and the result split; the
// base also serves as a proxy. Encoding must be stable: encoding an encoded
// URL again changes nothing.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "libs/network/url_parts.h"
#include "platform/linux/memory.h"

namespace {

void Split(const char *url) {
    vlUrlParts parts;
    if (SplitUrl(url, &parts) != 0) return;
    if (parts.port < 1 || parts.port > 65535 || parts.path[0] != '/') std::abort();
    if (strlen(parts.user) > VL_URL_FIELD || strlen(parts.password) > VL_URL_FIELD) std::abort();
    FreeUrlParts(&parts);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const char *text = reinterpret_cast<const char *>(data);
    const char *newline = static_cast<const char *>(memchr(text, '\n', size));
    const size_t baseLength = newline ? static_cast<size_t>(newline - text) : size;
    size_t encodedLength = 0;
    char *base = EncodeUrl(text, baseLength, &encodedLength);
    if (base == nullptr) return 0;
    char *again = EncodeUrl(base, encodedLength, nullptr);
    if (again == nullptr || strcmp(again, base) != 0) std::abort();
    FreeMemory(again);
    Split(base);
    char *host = nullptr;
    int32_t port = 0;
    if (SplitProxy(base, &host, &port) == 0 && (port < 1 || port > 65535)) std::abort();
    FreeMemory(host);
    if (newline != nullptr) {
        char *resolved = ResolveLocation(base, newline + 1, size - baseLength - 1);
        if (resolved != nullptr) Split(resolved);
        FreeMemory(resolved);
    }
    FreeMemory(base);
    return 0;
}
