// What the station's TCP services (the TCP command interface, SMTP and
// POP3) share: the idle time after which a silent client is let go, the
// folders they write into, and the console line naming where each listens.
#pragma once

#include <cstdint>

// A client that sends nothing for this long is disconnected so that the
// next one can be served. HFSTATION_IDLE_TIMEOUT_S sets it in seconds
// (1 to 86400); the default is five minutes.
constexpr int kSvcDefaultIdleTimeoutS = 300;
int svc_idle_timeout_ms();
// Tests: a time in ms, or -1 for the environment setting or the default.
void svc_set_idle_timeout_ms(int ms);

// A client that is slow rather than silent: a command line must be complete
// this long after its first byte came (HFSTATION_COMMAND_TIMEOUT_S, default
// one minute; a mail client is let go, the TCP interface refuses the line),
// and a mail client is let go this long after it connected, the TCP
// interface's client this long after the last command it ran
// (HFSTATION_CONNECTION_TIMEOUT_S, default ten minutes), however it
// trickles its bytes.
constexpr int kSvcDefaultCommandTimeoutS = 60;
constexpr int kSvcDefaultConnectionTimeoutS = 600;
int svc_command_timeout_ms();
int svc_connection_timeout_ms();
// Tests: times in ms, or -1 for the environment setting or the default.
void svc_set_command_timeout_ms(int ms);
void svc_set_connection_timeout_ms(int ms);

// Station start-up: the folders received files ("download") and mail
// ("email") go into, made in the working directory when missing; a folder
// that cannot be made is named on the console.
void svc_make_folders();

// "<service> listening on <address> port <port>" on the console.
void svc_report_listening(const char* service, std::uint32_t address_be, int port);
