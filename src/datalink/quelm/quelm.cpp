// QUELM TCP command interface: listener, sender, command table and the
// notifications the link protocol raises.
#include "datalink/quelm/quelm.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <charconv>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>
#include <vector>

#include "ale/link/ale_call.h"
#include "ale/link/ale_ctrl.h"
#include "ale/send/ale_tx.h"
#include "core/con.h"
#include "core/db.h"
#include "core/evt.h"
#include "datalink/svc.h"
#include "platform/plat_socket.h"
#include "platform/plat_sync.h"
#include "platform/plat_time.h"
#include "platform/plat_wake.h"
#include "radio/radio.h"

namespace {

// ---- Shared command state ---------------------------------------------------
// Read and changed by the listener, the engine thread and whatever thread
// tears a link down. Never held while calling into the link protocol: that
// takes its own lock and may call back here from another thread.
struct QuelmState {
    CriticalSection lock;
    std::string current_address;  // at most kQuelmAddress characters
    // AMD texts waiting for a link, oldest first; each at most
    // kQuelmAmdText characters, at most kQuelmPendingAmds of them.
    std::deque<std::string> pending_amd;
    bool amd_flag = false;  // an AMD was composed for sending
};
QuelmState& state() {
    static QuelmState* s = new QuelmState;  // lives until the process ends
    return *s;
}

// ---- Connection and sender ---------------------------------------------------
struct QuelmIo {
    std::mutex lock;
    std::condition_variable wake;     // texts queued, or the sender must stop
    std::condition_variable drained;  // the queue became empty
    // At most kQuelmOutTexts texts; each marked whether it is the
    // interface's own (a reply or notification) or echoed console output.
    std::deque<std::pair<std::string, bool>> out;
    bool sending = false;  // the sender holds a text
    bool sender_stop = false;
    bool client_failed = false;  // a send failed: the client is going
    std::size_t dropped = 0;     // notifications dropped on a full queue
    int client = kPlatNoSocket;
    int listener = kPlatNoSocket;
    int port = -1;  // bound port, host order
    std::unique_ptr<PlatWaker> waker;
    std::thread listen_thread;
    std::thread send_thread;
};
QuelmIo& io() {
    static QuelmIo* s = new QuelmIo;
    return *s;
}

std::atomic<bool> g_started{false};
std::atomic<bool> g_stop{false};

QuelmActions& actions() {
    static QuelmActions a = quelm_default_actions();
    return a;
}

std::string cut(std::string_view text, std::size_t n) { return std::string(text.substr(0, n)); }

std::string line_head() { return "[" + con_time_text() + "][" + con_channel_text(db_current_channel()) + "]["; }

void send_thread_main() {
    plat_thread_name("tcp sender");
    QuelmIo& q = io();
    bool at_line_start = true;  // the client's last byte was a line end
    int last_client = kPlatNoSocket;
    std::unique_lock<std::mutex> lock(q.lock);
    for (;;) {
        q.wake.wait(lock, [&] { return q.sender_stop || !q.out.empty(); });
        if (q.sender_stop) break;
        std::string text = std::move(q.out.front().first);
        const bool own = q.out.front().second;
        q.out.pop_front();
        q.sending = true;
        const int client = q.client;
        lock.unlock();
        // The client's socket stays open while a text is being sent: the
        // listener closes it only under the lock, after sending is clear.
        bool failed = false;
        if (client != kPlatNoSocket) {
            con_trace("<<FROM QUELM->%s\r\n", text.c_str());
            // Echoed console output goes as printed; the interface's own
            // texts leave as lines of their own.
            if (client != last_client) at_line_start = true;
            last_client = client;
            if (own) {
                if (!at_line_start) text.insert(0, "\r\n");
                if (text.empty() || text.back() != '\n') text += "\r\n";
            }
            if (!text.empty()) at_line_start = text.back() == '\n';
            failed = plat_socket_send(client, text.data(), text.size()) < 0;
            // A client that reads nothing for the send time-out is let go:
            // its connection is shut, so the listener finds it closed.
            if (failed) plat_socket_shutdown(client);
        }
        lock.lock();
        q.sending = false;
        if (failed && !q.client_failed) {
            q.client_failed = true;
            q.out.clear();
            lock.unlock();
            con_print("%sTCP interface client reads no replies: disconnected]\n", line_head().c_str());
            lock.lock();
        }
        q.drained.notify_all();
    }
    q.out.clear();
    q.sending = false;
    q.drained.notify_all();
}

// Queues a text for the client. With wait (replies and the console echo,
// which come from threads that may be held up), a full queue is waited on
// until the client has read its way down or has gone; without (the
// notifications of the engine, which must never wait), a text that does not
// fit is dropped and counted on the console.
void enqueue(std::string text, bool wait, bool own = true) {
    QuelmIo& q = io();
    std::unique_lock<std::mutex> lock(q.lock);
    auto gone = [&] { return !g_started.load() || q.client == kPlatNoSocket || q.client_failed || q.sender_stop; };
    if (wait) q.drained.wait(lock, [&] { return gone() || q.out.size() < kQuelmOutTexts; });
    if (gone()) return;
    if (q.out.size() >= kQuelmOutTexts) {
        if (q.dropped++ == 0) {
            lock.unlock();
            con_print("%sTCP interface client reads too slowly: notifications dropped]\n", line_head().c_str());
        }
        return;
    }
    q.dropped = 0;
    q.out.emplace_back(std::move(text), own);
    q.wake.notify_one();
}

// Waits until the queue is empty, at most timeout.
void drain(std::chrono::milliseconds timeout) {
    QuelmIo& q = io();
    std::unique_lock<std::mutex> lock(q.lock);
    q.drained.wait_for(lock, timeout, [&] { return q.out.empty() && !q.sending; });
}

void set_client(int s) {
    QuelmIo& q = io();
    std::unique_lock<std::mutex> lock(q.lock);
    if (s == kPlatNoSocket) {
        // A send blocked on a client that reads nothing returns at once.
        if (q.client != kPlatNoSocket) plat_socket_shutdown(q.client);
        q.drained.wait(lock, [&] { return !q.sending; });
        q.out.clear();
        q.drained.notify_all();
        if (q.client != kPlatNoSocket) plat_socket_close(q.client);
    }
    q.client = s;
    q.client_failed = false;
    q.dropped = 0;
}

std::int64_t now_ms() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

bool run_command(const char* chunk, std::size_t n);

// Splits what a client sends into commands. A command ends at a CR or LF;
// a client that has never sent a line end writes one command per write, so
// for it a pause of kQuelmCommandGapMs after the last byte ends a command
// too. A line over kQuelmChunk characters, or one not complete within the
// command time after its first byte, is answered once and passed over up
// to its line end (for a client without line ends: up to its next pause).
//
// The time limits: silence (the idle time since the last byte), one command
// line (the command time), and the connection's time without one command
// the interface knows (the connection time). A client that trickles bytes
// is never silent, yet never completes a command: the last limit lets it go,
// while a controlling program that sends its commands keeps its connection.
struct CommandReader {
    enum class Limit { kSilence, kGap, kLine, kConnection };
    std::string partial;
    bool line_client = false;    // has sent a line end
    bool skipping = false;       // the rest of a refused line
    std::int64_t begun = 0;      // first byte of the partial command
    std::int64_t last_byte = 0;  // the client's last byte
    std::int64_t last_done = 0;  // the last command run (or the connection)

    explicit CommandReader(std::int64_t now) : last_byte(now), last_done(now) {}

    // Runs the partial command; one the table knows counts as use.
    void run() {
        if (run_command(partial.data(), partial.size())) last_done = now_ms();
        partial.clear();
    }
    void feed(const char* data, std::size_t n, std::int64_t now) {
        last_byte = now;
        for (std::size_t i = 0; i < n; ++i) {
            const char c = data[i];
            if (c == '\r' || c == '\n') {
                line_client = true;
                if (!skipping && !partial.empty()) run();
                partial.clear();
                skipping = false;
                continue;
            }
            if (skipping) continue;
            if (partial.size() >= kQuelmChunk) {
                con_print("%sTCP interface command over %zu characters: refused]\n", line_head().c_str(), kQuelmChunk);
                enqueue("ERROR Command too long", true);
                partial.clear();
                skipping = true;
                continue;
            }
            if (partial.empty()) begun = now;
            partial.push_back(c);
        }
    }
    // A client without line ends paused: its command is complete (or the
    // rest of a refused one is over).
    void pause_ended() {
        if (skipping) {
            skipping = false;
            return;
        }
        run();
    }
    // The command line has taken too long: refused, the rest of it passed over.
    void drop_line() {
        con_print("%sTCP interface command line not complete within %d s: dropped]\n", line_head().c_str(),
                  svc_command_timeout_ms() / 1000);
        enqueue("ERROR Command not complete within " + std::to_string(svc_command_timeout_ms() / 1000) + " s", true);
        partial.clear();
        skipping = true;
    }
    // Milliseconds to the nearest limit (at least 0), and which it is.
    int wait_ms(std::int64_t now, Limit* which) const {
        std::int64_t left = last_byte + svc_idle_timeout_ms() - now;
        *which = Limit::kSilence;
        auto nearer = [&](std::int64_t at, Limit limit) {
            if (at - now < left) {
                left = at - now;
                *which = limit;
            }
        };
        nearer(last_done + svc_connection_timeout_ms(), Limit::kConnection);
        if ((!partial.empty() || skipping) && !line_client) nearer(last_byte + kQuelmCommandGapMs, Limit::kGap);
        if (!partial.empty() && line_client) nearer(begun + svc_command_timeout_ms(), Limit::kLine);
        return static_cast<int>(std::clamp<std::int64_t>(left, 0, 24 * 3600 * 1000));
    }
};

void listen_thread_main() {
    plat_thread_name("tcp listener");
    QuelmIo& q = io();
    const int s = plat_socket_tcp();
    if (s == kPlatNoSocket) {
        con_trace("TCP/IP SOCKET ERROR %d\n", plat_socket_error());
        return;
    }
    {
        std::lock_guard<std::mutex> lock(q.lock);
        q.listener = s;
    }
    const auto port_be = static_cast<std::uint16_t>(db_get_tcp_port() & 0xFFFFu);
    const std::uint32_t address = db_get_tcp_address();
    if (plat_socket_bind(s, address, port_be) != 0) {
        con_trace("TCP/IP BIND ERROR %d\n", plat_socket_error());
        return;
    }
    if (plat_socket_listen(s, 1) != 0) {
        con_trace("TCP/IP LISTEN ERROR %d\n", plat_socket_error());
        return;
    }
    {
        std::lock_guard<std::mutex> lock(q.lock);
        q.port = plat_socket_local_port(s);
    }
    svc_report_listening("TCP interface", address, plat_socket_local_port(s));
    std::array<char, 4096> buf{};
    while (!g_stop.load()) {
        const PlatWait w = plat_socket_wait(s, *q.waker);
        if (w == PlatWait::kWoken) return;
        const int client = w == PlatWait::kReady ? plat_socket_accept(s) : kPlatNoSocket;
        if (client == kPlatNoSocket) {
            con_trace("TCP/IP ACCEPT ERROR %d\n", plat_socket_error());
            // An error that persists must not spin the thread.
            plat_sleep_ms(100);
            continue;
        }
        plat_socket_set_send_timeout(client, kQuelmSendTimeoutMs);
        set_client(client);
        CommandReader reader(now_ms());
        for (;;) {
            if (g_stop.load()) return;
            using Limit = CommandReader::Limit;
            Limit which = Limit::kSilence;
            const int wait_ms = reader.wait_ms(now_ms(), &which);
            const PlatWait w = wait_ms > 0 ? plat_socket_wait(client, *q.waker, wait_ms) : PlatWait::kTimeout;
            if (w == PlatWait::kTimeout) {
                if (reader.wait_ms(now_ms(), &which) > 0) continue;
                if (which == Limit::kGap) {
                    reader.pause_ended();
                    continue;
                }
                if (which == Limit::kLine) {
                    reader.drop_line();
                    continue;
                }
                if (which == Limit::kSilence) {
                    con_print("%sTCP interface client silent for %d s: disconnected]\n", line_head().c_str(),
                              svc_idle_timeout_ms() / 1000);
                } else {
                    con_print("%sTCP interface client ran no command for %d s: disconnected]\n", line_head().c_str(),
                              svc_connection_timeout_ms() / 1000);
                }
                break;
            }
            if (w != PlatWait::kReady) {
                if (g_stop.load()) return;
                break;
            }
            const long n = plat_socket_recv(client, buf.data(), buf.size());
            if (n <= 0) break;
            reader.feed(buf.data(), static_cast<std::size_t>(n), now_ms());
        }
        set_client(kPlatNoSocket);
    }
}

// ---- Commands ----------------------------------------------------------------
// Decimal digits from pos up to the first other character; 0 when there
// are none. False when the digits do not fit an int.
bool read_number(std::string_view text, std::size_t pos, int* out) {
    *out = 0;
    if (pos >= text.size()) return true;
    const char* first = text.data() + pos;
    const char* last = first;
    while (last < text.data() + text.size() && *last >= '0' && *last <= '9') ++last;
    if (first == last) return true;
    return std::from_chars(first, last, *out).ec == std::errc{};
}

std::string_view from(std::string_view text, std::size_t pos) {
    return pos < text.size() ? text.substr(pos) : std::string_view{};
}

char char_at(std::string_view text, std::size_t pos) { return pos < text.size() ? text[pos] : '\0'; }

std::string call_address(std::string_view text) {
    std::string address = cut(from(text, 7), kQuelmAddress);
    return address == "*" ? std::string("@?@") : address;
}

// The oldest waiting AMD text, taken off the queue; "" when none waits.
std::string take_pending() {
    CriticalLock hold(state().lock);
    std::deque<std::string>& q = state().pending_amd;
    if (q.empty()) return {};
    std::string text = std::move(q.front());
    q.pop_front();
    return text;
}

std::string cmd_amd(std::string_view text) {
    const std::string amd(from(text, 4));
    if (actions().is_linked_quiet()) {
        const std::string address = quelm_current_address();
        actions().call_one(address.c_str(), amd.c_str());
    } else {
        // Each text waits its turn: a second one given before the first
        // went out is sent after it, never in its place.
        CriticalLock hold(state().lock);
        std::deque<std::string>& q = state().pending_amd;
        if (q.size() >= kQuelmPendingAmds) return "ERROR";
        q.push_back(cut(amd, kQuelmAmdText));
    }
    return "OK";
}

void remember_address(const std::string& address) {
    CriticalLock hold(state().lock);
    state().current_address = cut(address, kQuelmAddress);
}

std::string cmd_callti(std::string_view text) {
    const std::string address = call_address(text);
    remember_address(address);
    actions().set_tis_termination();
    const std::string amd = take_pending();
    actions().call_individual(address.c_str(), amd.c_str());
    return "OK";
}

std::string cmd_calltw(std::string_view text) {
    const std::string address = call_address(text);
    remember_address(address);
    actions().set_tws_termination();
    const std::string amd = quelm_pending_amd();
    actions().call_individual(address.c_str(), amd.c_str());
    return "OK";
}

std::string cmd_com(std::string_view text) {
    int n = 0;
    if (!read_number(text, 3, &n)) return "ERROR";
    return actions().open_cat_port(n) == -1 ? "ERROR" : "OK";
}

std::string cmd_disconnect(std::string_view) {
    actions().clear_one("@?@", "");
    return "OK";
}

std::string cmd_link_timeout(std::string_view text) {
    int n = 0;
    if (!read_number(text, 12, &n)) return "ERROR";
    db_set_twa(n == 0 ? 10000 : n);
    return "OK";
}

std::string cmd_rx_auto_fill(std::string_view text) {
    const char c = char_at(text, 11);
    if (c == '1') db_set_rx_auto_fill(1);
    if (c == '0') db_set_rx_auto_fill(0);
    return "OK";
}

std::string cmd_scan(std::string_view) {
    actions().post_start_scan();
    return "OK";
}

std::string cmd_self(std::string_view text) {
    int n = 0;
    if (!read_number(text, 4, &n)) return "ERROR";
    const std::string name(from(text, 7));
    db_put_own(name.c_str(), n);
    db_set_my_address(name.c_str());
    return "OK";
}

std::string cmd_tx_silent(std::string_view text) {
    const char c = char_at(text, 9);
    if (c == '1') db_set_all_channel_permission(0);
    if (c == '0') db_set_all_channel_permission(3);
    return "OK";
}

std::string cmd_wait_rx(std::string_view text) {
    int n = 0;
    if (!read_number(text, 7, &n) || n > INT_MAX / 1000) return "ERROR";
    db_set_all_twr(n * 1000);
    return "OK";
}

std::string cmd_nothing(std::string_view) { return "OK"; }
std::string cmd_ready(std::string_view) { return "READY"; }

std::string cmd_line(std::string_view text) {
    std::vector<char> line(text.begin() + 3, text.end());
    line.push_back('\0');
    actions().execute_line(line.data());
    // The interpreter's own lines go out first, through the console echo.
    con_flush_echo();
    return "OK";
}

struct QuelmCommand {
    std::string_view prefix;
    std::string (*run)(std::string_view text);
};

// Tested in this order: "COM" before "CMD", "CH" before "CMD" and
// "CONNECTVELMIX:DSAPI".
constexpr std::array<QuelmCommand, 19> kCommands{{
    {"AMD:", cmd_amd},
    {"CALLTI:", cmd_callti},
    {"CALLTW:", cmd_calltw},
    {"COM", cmd_com},
    {"DISCONNECT", cmd_disconnect},
    {"LINKTIMEOUT:", cmd_link_timeout},
    {"RXAUTOFILL:", cmd_rx_auto_fill},
    {"SCAN", cmd_scan},
    {"SELF", cmd_self},
    {"TXSILENT:", cmd_tx_silent},
    {"WAITRX:", cmd_wait_rx},
    {"CH", cmd_nothing},
    {"ERASE:", cmd_nothing},
    {"FI", cmd_nothing},
    {"FR", cmd_nothing},
    {"GR", cmd_nothing},
    {"LQA", cmd_nothing},
    {"CONNECTVELMIX:DSAPI", cmd_ready},
    {"CMD", cmd_line},
}};

void send_pending_amd() {
    // A text is taken off the queue only when the station can place it
    // now; otherwise it waits for the link to be idle again.
    if (actions().call_busy != nullptr && actions().call_busy()) return;
    const std::string amd = take_pending();
    if (amd.empty()) return;
    const std::string address = quelm_current_address();
    const char* list[] = {address.c_str()};
    actions().call(list, 1, amd.c_str());
}

void default_post_start_scan() {
    ApiEvent* ev = evt_alloc(0);
    if (ev == nullptr) return;
    ev->type = API_START_SCAN;
    evt_post_wait(ev);
}

bool default_is_linked_quiet() { return ale_is_linked_quiet(); }

void stop_threads() {
    QuelmIo& q = io();
    g_stop = true;
    if (q.waker) q.waker->wake();
    const bool on_listener = q.listen_thread.get_id() == std::this_thread::get_id();
    if (q.listen_thread.joinable()) {
        if (on_listener) {
            q.listen_thread.detach();
        } else {
            q.listen_thread.join();
        }
    }
    {
        std::lock_guard<std::mutex> lock(q.lock);
        q.sender_stop = true;
        q.wake.notify_all();
    }
    if (q.send_thread.joinable()) q.send_thread.join();
    std::lock_guard<std::mutex> lock(q.lock);
    if (q.client != kPlatNoSocket) plat_socket_close(q.client);
    if (q.listener != kPlatNoSocket && !on_listener) plat_socket_close(q.listener);
    q.client = kPlatNoSocket;
    q.listener = kPlatNoSocket;
    q.port = -1;
    q.out.clear();
}

}  // namespace

namespace {

// The station's command language, installed at start-up.
std::atomic<int (*)(char*)> g_command_executor{nullptr};

int default_execute_line(char* line) {
    int (*execute)(char*) = g_command_executor.load();
    return execute ? execute(line) : 0;
}

}  // namespace

void quelm_set_command_executor(int (*execute)(char* line)) { g_command_executor.store(execute); }

QuelmActions quelm_default_actions() {
    QuelmActions a{};
    a.is_linked_quiet = default_is_linked_quiet;
    a.call_one = ale_call_one;
    a.call_individual = ale_call_individual;
    a.call = ale_call;
    a.call_busy = ale_call_busy;
    a.clear_one = ale_clear_one;
    a.set_tis_termination = ale_set_tis_termination;
    a.set_tws_termination = ale_set_tws_termination;
    a.open_cat_port = radio_open_cat_port;
    a.execute_line = default_execute_line;
    a.post_start_scan = default_post_start_scan;
    return a;
}

void quelm_set_actions(const QuelmActions& a) { actions() = a; }

// ---- Lifecycle -----------------------------------------------------------------
void quelm_start_if_enabled() {
    QuelmIo& q = io();
    if (q.listen_thread.joinable() || q.send_thread.joinable()) return;
    g_started = false;
    if (db_get_tcp_enabled() == 1) quelm_start();
}

void quelm_start() {
    QuelmIo& q = io();
    if (g_started.load()) return;
    if (q.listen_thread.joinable() || q.send_thread.joinable()) stop_threads();
    q.waker = std::make_unique<PlatWaker>();
    {
        std::lock_guard<std::mutex> lock(q.lock);
        q.sender_stop = false;
        q.out.clear();
    }
    g_started = true;
    g_stop = false;
    q.send_thread = std::thread(send_thread_main);
    q.listen_thread = std::thread(listen_thread_main);
    // The console's echo thread already spaces its texts; they join the
    // same queue so that replies and echoed lines keep their order.
    con_set_echo_sender([](const std::string& text) { enqueue(text, true, false); });
}

void quelm_stop() {
    // What the station printed last (a quit's "Goodbye......") reaches the
    // client before EXIT does.
    con_flush_echo_for(2000);
    quelm_notify_exit();
    drain(std::chrono::milliseconds(2000));
    plat_sleep_ms(1000);
    g_started = false;
    con_set_echo_sender(nullptr);
    stop_threads();
}

bool quelm_started() { return g_started.load(); }

int quelm_listen_port() {
    std::lock_guard<std::mutex> lock(io().lock);
    return io().port;
}

// ---- Sending ---------------------------------------------------------------------
void quelm_send(const std::string& text) { enqueue(text, false); }

void quelm_send_pair(const char* first, const char* second) {
    quelm_send(cut(std::string(first) + second, kQuelmPairText));
}

int quelm_notify_linked(const char*) {
    if (!g_started.load()) return 0;
    quelm_send("LINKED");
    send_pending_amd();
    return 0;
}

int quelm_notify_linked_to(const char* address) {
    if (!g_started.load()) return 0;
    remember_address(address);
    quelm_send(std::string("LINKED:") + address);
    return 0;
}

int quelm_notify_amd_sent(const char*) {
    if (!g_started.load()) return 0;
    bool flag = false;
    {
        CriticalLock hold(state().lock);
        flag = state().amd_flag;
        state().amd_flag = false;
    }
    if (flag) quelm_send("SENTAMD");
    send_pending_amd();
    return 0;
}

void quelm_notify_amd(const char* text) {
    if (g_started.load()) quelm_send(std::string("AMD:") + text);
}

void quelm_notify_disconnected(const char* address) {
    if (!g_started.load()) return;
    const bool any = std::strncmp(address, "@?@", 3) == 0;
    quelm_send(std::string("DISCONNECTED:") + (any ? "*" : address));
}

void quelm_notify_scanning() {
    if (g_started.load()) quelm_send("SCANNING");
}

void quelm_notify_exit() {
    if (g_started.load()) quelm_send("EXIT");
}

void quelm_notify_call_abandoned(const char*) {}

void quelm_notify_link_idle() {
    if (g_started.load()) send_pending_amd();
}

void quelm_set_amd_flag() {
    CriticalLock hold(state().lock);
    state().amd_flag = true;
}

void quelm_clear_amd_flag() {
    CriticalLock hold(state().lock);
    state().amd_flag = false;
}

// ---- Commands --------------------------------------------------------------------
void quelm_handle_command(const char* chunk, std::size_t n) { run_command(chunk, n); }

namespace {

// Runs one command; false when the table knows none of that name.
bool run_command(const char* chunk, std::size_t n) {
    n = std::min(n, kQuelmChunk);
    // The chunk as a text: a NUL inside it ends the text.
    const std::string text(chunk, strnlen(chunk, n));
    con_trace(">>TO QUELM->%s\r\n", text.c_str());
    for (const QuelmCommand& c : kCommands) {
        if (std::string_view(text).substr(0, c.prefix.size()) == c.prefix) {
            enqueue(c.run(text), true);
            return true;
        }
    }
    enqueue("ERROR Command not supported: " + text, true);
    return false;
}

}  // namespace

std::string quelm_current_address() {
    CriticalLock hold(state().lock);
    return state().current_address;
}

std::string quelm_pending_amd() {
    CriticalLock hold(state().lock);
    return state().pending_amd.empty() ? std::string() : state().pending_amd.front();
}

std::size_t quelm_pending_amd_count() {
    CriticalLock hold(state().lock);
    return state().pending_amd.size();
}

bool quelm_amd_flag() {
    CriticalLock hold(state().lock);
    return state().amd_flag;
}

void quelm_reset_state() {
    CriticalLock hold(state().lock);
    state().current_address.clear();
    state().pending_amd.clear();
    state().amd_flag = false;
}
