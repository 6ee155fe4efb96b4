// The mail servers' listeners: sockets, threads, start and stop.
#include <arpa/inet.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string_view>
#include <strings.h>
#include <thread>
#include <vector>

#include "core/con.h"
#include "core/db.h"
#include "datalink/ftp.h"
#include "datalink/mail/mail.h"
#include "datalink/svc.h"
#include "platform/plat_socket.h"
#include "platform/plat_time.h"
#include "platform/plat_wake.h"

namespace {

// A client that reads none of its replies blocks a send at most this long.
constexpr int kSendTimeoutMs = 5000;
// Pause after a failed accept, so that an error that persists cannot spin
// the thread (ms).
constexpr int kAcceptPauseMs = 10;

struct Listener {
    Listener(const char* n, int port, const char* variable, void (*g)(int), bool (*r)(const char*, std::size_t),
             bool (*p)(), void (*o)())
        : name(n), default_port(port), port_variable(variable), greet(g), receive(r), pending(p), gone(o) {}

    const char* name;           // "SMTP" or "POP3"
    int default_port;           // 25 or 110
    const char* port_variable;  // environment setting of the port
    void (*greet)(int client);
    bool (*receive)(const char* data, std::size_t n);  // false: close
    bool (*pending)();                                 // a line has begun
    void (*gone)();

    int port_setting = -1;  // mail_set_ports; -1 environment or default
    int listen_socket = kPlatNoSocket;
    std::atomic<int> client{kPlatNoSocket};
    std::atomic<int> bound_port{-1};
    std::thread thread;
};

void pop3_gone() {}

std::atomic<bool> g_loopback_is_remote{false};

// The log-in takes any user name and password, so the stored mail is
// shown only to a client on this machine; any other gets an empty mailbox.
void pop3_greet_client(int client) { pop3_greet(!g_loopback_is_remote.load() && plat_socket_peer_is_loopback(client)); }
void smtp_greet_client(int) { smtp_greet(); }

std::atomic<long> g_chunks{0};
std::atomic<std::size_t> g_max_message{0};

Listener g_smtp_listener{"SMTP",       kSmtpDefaultPort,  "HFSTATION_SMTP_PORT", smtp_greet_client,
                         smtp_receive, smtp_line_pending, smtp_client_gone};
Listener g_pop3_listener{
    "POP3", kPop3DefaultPort, "HFSTATION_POP3_PORT", pop3_greet_client, pop3_receive, pop3_line_pending, pop3_gone};

std::atomic<int> g_started{0};
std::atomic<int> g_stop{0};
std::mutex g_start_lock;  // start and stop from the window and the shutdown
std::unique_ptr<PlatWaker> g_waker;

std::string line_head() { return "[" + con_time_text() + "][" + con_channel_text(db_current_channel()) + "]["; }

int port_for(const Listener& l) {
    if (l.port_setting >= 0) return l.port_setting;
    const char* text = std::getenv(l.port_variable);
    if (text == nullptr || *text == '\0') return l.default_port;
    int port = mail_parse_port(text);
    if (port > 0) return port;
    con_print("%s%s port setting %s=\"%.20s\" is not a port 1 to 65535; port %d used]\n", line_head().c_str(), l.name,
              l.port_variable, text, l.default_port);
    return l.default_port;
}

// Socket, bind and listen; the errors as the trace output has them, and a
// bind failure (a port in use, or a privileged port) on the console too.
bool open_listener(Listener& l) {
    const int port = port_for(l);
    l.listen_socket = plat_socket_tcp();
    if (l.listen_socket == kPlatNoSocket) {
        con_trace("%s TCP/IP SOCKET ERROR %d\n", l.name, plat_socket_error());
        return false;
    }
    const std::uint32_t address = db_get_tcp_address();
    if (plat_socket_bind(l.listen_socket, address, htons(static_cast<std::uint16_t>(port))) != 0) {
        const int err = plat_socket_error();
        con_trace("%s TCP/IP BIND ERROR %d\n", l.name, err);
        con_print("%s%s server not started: cannot listen on %s port %d (%s)]\n", line_head().c_str(), l.name,
                  plat_ipv4_text(address).c_str(), port, std::strerror(err));
    } else if (plat_socket_listen(l.listen_socket, 1) != 0) {
        con_trace("%s TCP/IP LISTEN ERROR %d\n", l.name, plat_socket_error());
    } else {
        l.bound_port = plat_socket_local_port(l.listen_socket);
        svc_report_listening(l.name, address, l.bound_port.load());
        return true;
    }
    plat_socket_close(l.listen_socket);
    l.listen_socket = kPlatNoSocket;
    return false;
}

void drop_client(Listener& l) {
    int c = l.client.exchange(kPlatNoSocket);
    if (c == kPlatNoSocket) return;
    l.gone();
    plat_socket_close(c);
}

std::int64_t now_ms() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// The time limits of one connection: silence, one command line, the whole
// connection. Each wait is for the nearest of them.
struct ClientClock {
    enum class Limit { kSilence, kLine, kConnection };
    std::int64_t connected = 0;
    std::int64_t last_byte = 0;
    std::int64_t line_begun = -1;  // first byte of a line not yet ended

    // Milliseconds to the nearest limit (at least 0), and which it is.
    int wait_ms(std::int64_t now, Limit* which) const {
        std::int64_t left = last_byte + svc_idle_timeout_ms() - now;
        *which = Limit::kSilence;
        const std::int64_t whole = connected + svc_connection_timeout_ms() - now;
        if (whole < left) {
            left = whole;
            *which = Limit::kConnection;
        }
        if (line_begun >= 0) {
            const std::int64_t line = line_begun + svc_command_timeout_ms() - now;
            if (line < left) {
                left = line;
                *which = Limit::kLine;
            }
        }
        return static_cast<int>(std::clamp<std::int64_t>(left, 0, 24 * 3600 * 1000));
    }
};

void report_limit(const Listener& l, ClientClock::Limit which) {
    using Limit = ClientClock::Limit;
    const char* what = which == Limit::kSilence ? "silent"
                       : which == Limit::kLine  ? "slow on one command line"
                                                : "connected";
    const int ms = which == Limit::kSilence ? svc_idle_timeout_ms()
                   : which == Limit::kLine  ? svc_command_timeout_ms()
                                            : svc_connection_timeout_ms();
    con_print("%s%s client %s for %d s: disconnected]\n", line_head().c_str(), l.name, what, ms / 1000);
}

void listener_thread(Listener* l) {
    plat_thread_name("mail listener");
    std::vector<char> buf(kMailReceiveSize + 1);
    ClientClock clock;
    while (!g_stop.load()) {
        int c = l->client.load();
        if (c == kPlatNoSocket) {
            PlatWait w = plat_socket_wait(l->listen_socket, *g_waker);
            if (w == PlatWait::kWoken) break;
            c = w == PlatWait::kReady ? plat_socket_accept(l->listen_socket) : kPlatNoSocket;
            if (c == kPlatNoSocket) {
                con_trace("%s TCP/IP ACCEPT ERROR %d\n", l->name, plat_socket_error());
                plat_sleep_ms(kAcceptPauseMs);
                continue;
            }
            plat_socket_set_send_timeout(c, kSendTimeoutMs);
            l->client = c;
            clock.connected = clock.last_byte = now_ms();
            clock.line_begun = -1;
            l->greet(c);
            continue;
        }
        ClientClock::Limit which = ClientClock::Limit::kSilence;
        const int wait_ms = clock.wait_ms(now_ms(), &which);
        PlatWait w = wait_ms > 0 ? plat_socket_wait(c, *g_waker, wait_ms) : PlatWait::kTimeout;
        if (w == PlatWait::kWoken) break;
        if (w == PlatWait::kTimeout) {
            if (clock.wait_ms(now_ms(), &which) > 0) continue;
            report_limit(*l, which);
            drop_client(*l);
            continue;
        }
        long n = w == PlatWait::kReady ? plat_socket_recv(c, buf.data(), kMailReceiveSize) : -1;
        if (n <= 0) {
            drop_client(*l);
            continue;
        }
        buf[static_cast<std::size_t>(n)] = '\0';
        clock.last_byte = now_ms();
        const bool keep = l->receive(buf.data(), static_cast<std::size_t>(n));
        ++g_chunks;
        if (!keep) {
            drop_client(*l);
            continue;
        }
        if (!l->pending()) clock.line_begun = -1;
        else if (clock.line_begun < 0) clock.line_begun = clock.last_byte;
    }
    drop_client(*l);
    plat_socket_close(l->listen_socket);
    l->listen_socket = kPlatNoSocket;
    l->bound_port = -1;
}

void send_to(Listener& l, std::string_view text) {
    int c = l.client.load();
    if (!g_started.load() || c == kPlatNoSocket) return;
    // A client that reads none of its replies is let go: its next receive
    // finds the connection closed.
    if (plat_socket_send(c, text.data(), text.size()) < 0) plat_socket_shutdown(c);
}

}  // namespace

// The started state is clear from the process start on.
void mail_start() {
    // Every station start comes here: the folders that received files and
    // mail go into are made first, with the servers on or off.
    svc_make_folders();
    // Before anything can write there: the engine and the servers start later.
    mail_remove_unfinished_files();
    ftp_remove_unfinished_files();
    if (db_get_email_enabled() == 1) mail_start_servers();
}

void mail_start_servers() {
    std::lock_guard<std::mutex> lock(g_start_lock);
    if (g_started.load()) return;
    g_waker = std::make_unique<PlatWaker>();
    if (!g_waker->ok()) con_trace("Email Socket Start failed");
    mail_recover_counter();
    g_started = 1;
    g_stop = 0;
    for (Listener* l : {&g_smtp_listener, &g_pop3_listener})
        if (g_waker->ok() && open_listener(*l)) l->thread = std::thread(listener_thread, l);
}

void mail_stop() {
    std::lock_guard<std::mutex> lock(g_start_lock);
    g_stop = 1;
    if (!g_started.load()) return;
    g_started = 0;
    g_waker->wake();
    for (Listener* l : {&g_smtp_listener, &g_pop3_listener})
        if (l->thread.joinable()) l->thread.join();
    g_waker.reset();
}

bool mail_running() { return g_started.load() != 0; }

void mail_set_ports(int smtp_port, int pop3_port) {
    std::lock_guard<std::mutex> lock(g_start_lock);
    g_smtp_listener.port_setting = smtp_port;
    g_pop3_listener.port_setting = pop3_port;
}

int mail_parse_port(const char* text) {
    if (text == nullptr) return -1;
    const char* end = text + std::strlen(text);
    int port = 0;
    auto [p, ec] = std::from_chars(text, end, port);
    if (ec != std::errc() || p != end || port < 1 || port > 65535) return -1;
    return port;
}

int mail_smtp_port() { return g_smtp_listener.bound_port.load(); }
int mail_pop3_port() { return g_pop3_listener.bound_port.load(); }
long mail_chunks_handled() { return g_chunks.load(); }

void smtp_send(const char* text) { send_to(g_smtp_listener, text); }
void pop3_send(std::string_view text) { send_to(g_pop3_listener, text); }

void mail_set_loopback_clients_remote_for_test(bool remote) { g_loopback_is_remote = remote; }

void mail_set_max_message(std::size_t bytes) { g_max_message = bytes; }

std::size_t mail_max_message() {
    std::size_t bytes = g_max_message.load();
    if (bytes != 0) return bytes;
    bytes = kMailDefaultMaxMessage;
    if (const char* text = std::getenv("HFSTATION_MAIL_MAX_BYTES"); text != nullptr && *text != '\0') {
        const char* end = text + std::strlen(text);
        std::size_t value = 0;
        auto [p, ec] = std::from_chars(text, end, value);
        if (ec == std::errc() && p == end && value > 0) bytes = value;
        else
            con_print("%sHFSTATION_MAIL_MAX_BYTES=\"%.20s\" is no size in bytes; %zu used]\n", line_head().c_str(),
                      text, bytes);
    }
    g_max_message = bytes;
    return bytes;
}

MailLineReader::Got MailLineReader::next(const char** data, std::size_t* n, std::string* line) {
    const char* p = *data;
    const void* lf_at = std::memchr(p, '\n', *n);
    const std::size_t take = lf_at ? static_cast<std::size_t>(static_cast<const char*>(lf_at) - p) + 1 : *n;
    *data += take;
    *n -= take;
    if (skipping_) {
        if (lf_at) skipping_ = false;
        return Got::kNothing;
    }
    if (partial_.size() + take > limit_) {
        // Reported once; the rest of the line is passed over unread.
        partial_.clear();
        skipping_ = lf_at == nullptr;
        return Got::kTooLong;
    }
    partial_.append(p, take);
    if (!lf_at) return Got::kNothing;
    partial_.pop_back();
    if (!partial_.empty() && partial_.back() == '\r') partial_.pop_back();
    line->swap(partial_);
    partial_.clear();
    return Got::kLine;
}

void MailLineReader::clear() {
    partial_.clear();
    skipping_ = false;
}

std::string mail_log_text(std::string_view line) {
    constexpr std::size_t kShown = 200;
    std::size_t end = std::min(line.size(), kShown);
    for (const char* secret : {"PASS", "AUTH", "APOP"})
        if (line.size() >= 4 && strncasecmp(line.data(), secret, 4) == 0) end = 4;
    std::string text(line.substr(0, end));
    for (char& c : text)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '.';
    if (end < line.size()) text += end == 4 ? " ..." : "...";
    return text;
}
