// Mail servers: a small SMTP server that queues mail for HF stations and a
// POP3 server through which a mail client on this machine reads the queued
// mail (read-only).
//
// The SMTP server accepts a message for a recipient whose mail domain the
// route file "email/mroute.txt" maps to an ALE address, stores the message
// text in "email/m%4X.txt" (numbered by the station's mail counter) and,
// once the message is complete, appends one line per recipient naming the
// file and the ALE address to the queue file "email/mtxq.txt". The station
// only writes these files; the route file is only read. No name a client
// sends ever becomes part of a path.
//
// The POP3 mailbox holds the messages the queue file names, in its order,
// each once; they are the send queue of the HF link, so POP3 never deletes
// or changes them. The log-in takes any user name and password, so only a
// client connected from a loopback address sees the mail; any other gets
// an empty mailbox.
//
// Both servers listen on the TCP interface's IPv4 address
// (db_get_tcp_address) on ports 25 and 110, or on the ports set with
// mail_set_ports or the environment (HFSTATION_SMTP_PORT,
// HFSTATION_POP3_PORT) for a station that may not use privileged ports.
// Each has its own thread and serves one client at a time. Both read their
// commands by line, however the network splits or merges the client's
// writes, with a limit on a line's length and on the time a line, and a
// whole connection, may take (svc.h); replies end with CR LF. Neither
// offers TLS or checks a log-in: they are for programs on this machine.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Files, relative to the working directory.
constexpr const char* kMailRouteFile = "email/mroute.txt";
constexpr const char* kMailQueueFile = "email/mtxq.txt";

constexpr int kSmtpDefaultPort = 25;
constexpr int kPop3DefaultPort = 110;
// The longest command line taken, line end included (RFC 5321 asks for
// 512 at least; RFC 2449 for 255). A longer one is answered once and
// passed over up to its line end.
constexpr std::size_t kSmtpLineLimit = 1000;
constexpr std::size_t kPop3LineLimit = 512;
// Bytes taken by one receive.
constexpr std::size_t kMailReceiveSize = 65536;
// The longest text line of a message, without its CR LF (RFC 5322).
constexpr std::size_t kMailMaxTextLine = 998;
// The largest message taken by default (bytes as the client sends them);
// a larger one is refused with 552.
constexpr std::size_t kMailDefaultMaxMessage = 16u << 20;
// Recipients of one message; further RCPT commands are refused.
constexpr std::size_t kSmtpMaxRecipients = 100;

// Route file limits (characters). A rule over any limit never matches.
constexpr std::size_t kMailMaxPattern = 39;
constexpr std::size_t kMailMaxLabels = 25;
constexpr std::size_t kMailMaxLabel = 39;
constexpr std::size_t kMailMaxAddress = 15;
constexpr std::size_t kMailMaxDomain = 39;

// ---- Start and stop (mail.cpp) ---------------------------------------------

// At system start: makes the station's folders (svc_make_folders), removes
// what a crash left unfinished in them (mail and received files under their
// temporary names), then starts the servers when the e-mail switch is on.
void mail_start();
// Starts both servers unless they run. A server whose socket cannot be
// bound or listen says so on the console and stays down; the other runs.
void mail_start_servers();
// Stops both servers and waits until their threads have ended; a client
// being served is disconnected.
void mail_stop();
bool mail_running();

// Ports for the next start, in host order: a number 1 to 65535, 0 for any
// free port (tests), or -1 for the environment setting or the default.
void mail_set_ports(int smtp_port, int pop3_port);
// A port setting's text (decimal 1 to 65535): the port, or -1 when the
// text is no such number.
int mail_parse_port(const char* text);
// The ports the running servers listen on, or -1 for a server not running.
int mail_smtp_port();
int mail_pop3_port();
// Receives both servers have handled since the process started (tests wait
// on it, as message data is not logged).
long mail_chunks_handled();
// The largest message taken, in bytes; 0 for the default
// (HFSTATION_MAIL_MAX_BYTES, else kMailDefaultMaxMessage).
void mail_set_max_message(std::size_t bytes);
std::size_t mail_max_message();

// Reply to the current client, only while the servers run.
void smtp_send(const char* text);
void pop3_send(std::string_view text);
// Tests: clients on the loopback are treated as clients from the network.
void mail_set_loopback_clients_remote_for_test(bool remote);

// ---- SMTP dialogue (smtp.cpp), on the SMTP thread --------------------------

void smtp_greet();
// Bytes as they came from the client; false when the connection is to end
// (after QUIT).
bool smtp_receive(const char* data, std::size_t n);
// True while a command line has begun and not yet ended.
bool smtp_line_pending();
// The client has gone: a message being received is dropped, its file
// removed.
void smtp_client_gone();
// The host's name, as the greeting and the replies to HELO and EHLO give it.
std::string mail_domain();
// "email/m%4X.txt" of a counter value.
std::string mail_file_name(std::uint32_t counter);
// The name for the next message; increments the stored mail counter.
std::string mail_take_file_name();
// At start: a counter behind the mail files in email/ (a crash before the
// database was saved) is moved past the highest of them.
void mail_recover_counter();
// At start: the temporary files of messages a crash interrupted
// ("email/m%4X.txt.tmp") are removed, each named on the console; they were
// never acknowledged, so no mail is lost.
void mail_remove_unfinished_files();

// ---- POP3 dialogue (pop3.cpp), on the POP3 thread --------------------------

// A new client; with_mailbox false gives it an empty mailbox.
void pop3_greet(bool with_mailbox);
// Bytes as they came from the client; false when the connection is to end
// (after QUIT).
bool pop3_receive(const char* data, std::size_t n);
bool pop3_line_pending();
// One command line, its line end removed.
bool pop3_handle_line(const char* text);

// ---- Command lines (mail.cpp) ------------------------------------------------

// Splits received bytes into lines ending in LF (a CR before it is
// dropped). A line over the limit is reported once and passed over up to
// its line end, so it never takes more memory than the limit.
class MailLineReader {
public:
    enum class Got { kNothing, kLine, kTooLong };
    explicit MailLineReader(std::size_t limit) : limit_(limit) {}
    // Takes bytes from *data up to the end of the next line (or all of
    // them): kLine with the line in *line, kTooLong once for a line over the
    // limit, or kNothing when the bytes are used up.
    Got next(const char** data, std::size_t* n, std::string* line);
    bool pending() const { return !partial_.empty() || skipping_; }
    void clear();

private:
    std::size_t limit_;
    std::string partial_;
    bool skipping_ = false;
};

// How a command line is logged: the verb alone for a line that carries a
// secret (PASS, AUTH, APOP), at most 200 characters, controls as dots.
std::string mail_log_text(std::string_view line);

// ---- Routing (mail_route.cpp) ----------------------------------------------

// The ALE address that the route file maps the recipient of a RCPT text
// to, or an empty text. With `error`, the errno of a route file that is
// there but cannot be read (0 otherwise: a missing file maps nothing).
std::string mail_route_lookup(std::string_view rcpt_text, int* error = nullptr);
// The domain of a RCPT text: after the first "@", up to ">" or a blank;
// empty when there is no "@".
std::string mail_route_domain(std::string_view rcpt_text);
// Splits at each "." into labels (views into text); false when there are
// more than kMailMaxLabels labels or a label is longer than kMailMaxLabel.
bool mail_route_split(std::string_view text, std::vector<std::string_view>* labels);
// Same number of labels, and each pattern label equal to the domain's or
// beginning with "*"; letters compared without regard to case, as mail
// domains are.
bool mail_route_match(const std::vector<std::string_view>& domain, const std::vector<std::string_view>& pattern);
