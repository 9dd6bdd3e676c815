/*
 * Reads two settings from the environment, with built-in defaults when a variable is missing. The
 * two functions treat bad input differently: an unusable password is replaced by the default
 * without notice, while a malformed probe target is reported as 0.
 */
#include "libs/network/network_settings.h"

#include <cstdlib>
#include <cstring>

namespace {

bool HasControlBytes(const char *text) {
    // Read as unsigned so that bytes from 128 up, as in UTF-8 text, do not turn negative and pass
    // for control bytes.
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(text); *p; p++)
        if (*p < 32 || *p == 127) return true;
    return false;
}

}  // namespace

const char *AnonymousFtpPassword() {
    static char password[256];
    const char *value = getenv("VL_FTP_PASSWORD");
    if (value == nullptr || value[0] == 0 || strlen(value) > 255 || HasControlBytes(value))
        return kDefaultAnonymousFtpPassword;
    strcpy(password, value);
    return password;
}

int32_t OnlineProbeTarget(char host[256], int32_t *port) {
    const char *value = getenv("VL_ONLINE_PROBE");
    if (value == nullptr) {
        strcpy(host, kDefaultOnlineProbeHost);
        *port = kDefaultOnlineProbePort;
        return 1;
    }
    const char *colon = strchr(value, ':');
    const size_t length = colon ? static_cast<size_t>(colon - value) : strlen(value);
    if (length == 0 || length > 255) return 0;
    memcpy(host, value, length);
    host[length] = 0;
    *port = kDefaultOnlineProbePort;
    if (colon == nullptr) return 1;
    const char *digits = colon + 1;
    // Five digits at most keep number at 99999 or below, so the sum cannot overflow. host is
    // already filled in when a bad port returns 0.
    if (*digits == 0 || strlen(digits) > 5) return 0;
    int32_t number = 0;
    for (const char *p = digits; *p; p++) {
        if (*p < '0' || *p > '9') return 0;
        number = number * 10 + (*p - '0');
    }
    if (number < 1 || number > 65535) return 0;
    *port = number;
    return 1;
}
