// Configuration values of the URL transfers: the password of the anonymous
// FTP login and the web server that IsOnline probes. Each has a default
// here; the environment overrides it (VL_FTP_PASSWORD; VL_ONLINE_PROBE as
// "host" or "host:port"). Main thread only.
#pragma once

#include <cstdint>

// The anonymous login: this user name, and a password in e-mail form.
constexpr const char *kAnonymousFtpUser = "anonymous";
constexpr const char *kDefaultAnonymousFtpPassword = "guest@vallorium.invalid";
// A well-known public web server, reached on port 80.
constexpr const char *kDefaultOnlineProbeHost = "www.example.com";
constexpr int32_t kDefaultOnlineProbePort = 80;

// The password of the anonymous login: VL_FTP_PASSWORD when it is set,
// non-empty, at most 255 bytes and free of control characters, else the
// default. The text stays valid until the next call.
const char *AnonymousFtpPassword();

// The probe's host (at most 255 bytes) and port: VL_ONLINE_PROBE when set,
// else the defaults. 1, or 0 when the variable is malformed (an empty host,
// a port that is not a number from 1 to 65535, a host that is too long).
int32_t OnlineProbeTarget(char host[256], int32_t *port);
