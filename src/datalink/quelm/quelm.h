// QUELM: one TCP client drives the station (calls, AMD texts, a few
// settings, lines of the text command language) and is told when the
// station links, receives an AMD, loses a link, resumes scanning or stops.
//
// Commands are plain ASCII lines: each ends at a CR or LF, however the
// network splits or merges the client's writes. A client that sends no line
// ends at all writes one command per write; for it a short pause ends a
// command. Every reply, notification and echoed console line leaves as a
// line of its own (CR LF added where it has no line end), in order, from one
// sender thread, so no caller (the engine, the audio thread, the console)
// waits for the client. A client that reads is never cut off; one that reads
// nothing for the send time-out, or stays silent for the services' idle
// time (svc.h), is let go, so that the next client waiting is served. A
// command line not complete within the command time is refused with an
// error line (the connection stays), and a client that sends no command the
// interface knows for the connection time is let go, however it trickles
// its bytes.
#pragma once

#include <cstddef>
#include <string>

constexpr std::size_t kQuelmChunk = 200;  // characters of one command
// A client without line ends: this long without a byte ends its command.
constexpr int kQuelmCommandGapMs = 50;
constexpr std::size_t kQuelmAmdText = 99;      // pending AMD text, characters
constexpr std::size_t kQuelmPendingAmds = 16;  // AMD texts waiting for a link
constexpr std::size_t kQuelmAddress = 15;      // current address, characters
constexpr std::size_t kQuelmPairText = 103;    // quelm_send_pair, characters
constexpr std::size_t kQuelmOutTexts = 1000;   // texts waiting for the client
constexpr int kQuelmSendTimeoutMs = 5000;      // one send to a stalled client

// Station start-up: marks the interface not started, then starts it when
// the TCP interface setting is on. Does nothing while it already runs.
void quelm_start_if_enabled();
// Starts the listener on the configured address and port (once).
void quelm_start();
// Tells the client "EXIT", pauses 1 s, stops the listener and the sender.
void quelm_stop();
bool quelm_started();
// The port the listener is bound to (host order), or -1 (tests, dialog).
int quelm_listen_port();

// Queues one text for the client; nothing without a client.
void quelm_send(const std::string& text);
void quelm_send_pair(const char* first, const char* second);

// Notifications; each does nothing while the interface is not started.
int quelm_notify_linked(const char* address);
int quelm_notify_linked_to(const char* address);
int quelm_notify_amd_sent(const char* text);
void quelm_notify_amd(const char* text);
void quelm_notify_disconnected(const char* address);
void quelm_notify_scanning();
void quelm_notify_exit();
void quelm_notify_call_abandoned(const char* text);
// The link is idle again (after any exchange, whoever started it): the
// oldest waiting AMD text goes out.
void quelm_notify_link_idle();

// The link protocol has composed an AMD for sending.
void quelm_set_amd_flag();
void quelm_clear_amd_flag();

// Runs one received chunk of n bytes (at most kQuelmChunk are read).
void quelm_handle_command(const char* chunk, std::size_t n);

// What the interface calls in the rest of the station. The defaults are the
// station's own operations; tests install recorders.
struct QuelmActions {
    bool (*is_linked_quiet)();
    void (*call_one)(const char* address, const char* text);
    void (*call_individual)(const char* address, const char* text);
    void (*call)(const char* const* list, int count, const char* text);
    // True while a call would be refused; a waiting AMD text then stays
    // queued for the next notification. Null: never busy.
    bool (*call_busy)();
    void (*clear_one)(const char* address, const char* text);
    void (*set_tis_termination)();
    void (*set_tws_termination)();
    int (*open_cat_port)(int n);
    int (*execute_line)(char* line);
    void (*post_start_scan)();
};
QuelmActions quelm_default_actions();
// What the default execute_line runs a client's command line through (the
// command language); set once at start-up, null refuses every line.
void quelm_set_command_executor(int (*execute)(char* line));
void quelm_set_actions(const QuelmActions& actions);

// The shared state, for the dialog and the tests.
std::string quelm_current_address();
// The oldest AMD text waiting for a link ("" none), and how many wait.
std::string quelm_pending_amd();
std::size_t quelm_pending_amd_count();
bool quelm_amd_flag();
// Forgets the current address, the pending text and the flag.
void quelm_reset_state();
