// The mail servers' listeners: sockets, threads, start and stop.
#include <arpa/inet.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>
#include <vector>

#include "core/con.h"
#include "core/db.h"
#include "datalink/mail/mail.h"
#include "datalink/svc.h"
#include "platform/plat_socket.h"
#include "platform/plat_time.h"

namespace {

// A client that reads none of its replies blocks a send at most this long.
constexpr int kSendTimeoutMs = 5000;
// Pause after a failed accept, so that an error that persists cannot spin
// the thread (ms).
constexpr int kAcceptPauseMs = 10;

struct Listener {
    Listener(const char* n, int port, const char* variable, std::size_t (*size)(), void (*g)(int),
             void (*h)(const char*, std::size_t), void (*o)())
        : name(n), default_port(port), port_variable(variable), chunk_size(size), greet(g), handle(h), gone(o) {}

    const char* name;           // "SMTP" or "POP3"
    int default_port;           // 25 or 110
    const char* port_variable;  // environment setting of the port
    std::size_t (*chunk_size)();  // bytes of the next receive
    void (*greet)(int client);
    void (*handle)(const char* text, std::size_t n);
    void (*gone)();

    int port_setting = -1;  // mail_set_ports; -1 environment or default
    int listen_socket = kPlatNoSocket;
    std::atomic<int> client{kPlatNoSocket};
    std::atomic<int> bound_port{-1};
    std::thread thread;
};

void pop3_chunk(const char* text, std::size_t) { pop3_handle_line(text); }
void pop3_gone() {}
std::size_t pop3_receive_size() { return kPop3ChunkSize; }

std::atomic<bool> g_loopback_is_remote{false};

// The log-in takes any user name and password, so the stored mail is
// shown only to a client on this machine; any other gets an empty mailbox.
void pop3_greet_client(int client) {
    pop3_greet(!g_loopback_is_remote.load() && plat_socket_peer_is_loopback(client));
}
void smtp_greet_client(int) { smtp_greet(); }

std::atomic<long> g_chunks{0};

Listener g_smtp_listener{"SMTP", kSmtpDefaultPort, "HFSTATION_SMTP_PORT", smtp_receive_size,
                         smtp_greet_client, smtp_handle_chunk, smtp_client_gone};
Listener g_pop3_listener{"POP3", kPop3DefaultPort, "HFSTATION_POP3_PORT", pop3_receive_size,
                         pop3_greet_client, pop3_chunk, pop3_gone};

std::atomic<int> g_started{0};
std::atomic<int> g_stop{0};
std::mutex g_start_lock;  // start and stop from the window and the shutdown
std::unique_ptr<PlatWaker> g_waker;

std::string line_head() {
    return "[" + con_time_text() + "][" + con_channel_text(db_current_channel()) + "][";
}

int port_for(const Listener& l) {
    if (l.port_setting >= 0) return l.port_setting;
    const char* text = std::getenv(l.port_variable);
    if (text == nullptr || *text == '\0') return l.default_port;
    int port = mail_parse_port(text);
    if (port > 0) return port;
    con_print("%s%s port setting %s=\"%.20s\" is not a port 1 to 65535; port %d used]\n", line_head().c_str(),
              l.name, l.port_variable, text, l.default_port);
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

void listener_thread(Listener* l) {
    std::vector<char> buf(std::max(kSmtpDataChunkSize, kPop3ChunkSize) + 1);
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
            l->greet(c);
            continue;
        }
        const int idle_ms = svc_idle_timeout_ms();
        PlatWait w = plat_socket_wait(c, *g_waker, idle_ms);
        if (w == PlatWait::kWoken) break;
        if (w == PlatWait::kTimeout) {
            con_print("%s%s client silent for %d s: disconnected]\n", line_head().c_str(), l->name, idle_ms / 1000);
            drop_client(*l);
            continue;
        }
        const std::size_t size = std::min(l->chunk_size(), buf.size() - 1);
        long n = w == PlatWait::kReady ? plat_socket_recv(c, buf.data(), size) : -1;
        if (n <= 0) {
            drop_client(*l);
            continue;
        }
        buf[static_cast<std::size_t>(n)] = '\0';
        l->handle(buf.data(), static_cast<std::size_t>(n));
        ++g_chunks;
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
    if (db_get_email_enabled() == 1) mail_start_servers();
}

void mail_start_servers() {
    std::lock_guard<std::mutex> lock(g_start_lock);
    if (g_started.load()) return;
    g_waker = std::make_unique<PlatWaker>();
    if (!g_waker->ok()) con_trace("Email Socket Start failed");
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
