// Console output ("display"): log pane, message pane, status texts, echo to
// the TCP client and the daily log files.
#include "core/con.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

#include "core/db.h"
#include "platform/plat_sync.h"
#include "platform/plat_time.h"
#include "platform/plat_wake.h"

namespace {

// Guards the two texts and the status texts. Taken last: nothing else is
// taken while it is held.
CriticalSection g_con_lock;

std::atomic<ConsoleSink*> g_sink{nullptr};

// The log text, newest first, kept as its printed pieces so that adding a
// line costs the same however long the log is. front() is the newest.
std::deque<std::string> g_log_pieces;
std::string g_message_text;
// Both texts are in the daily files as they are printed, so memory keeps
// only the newest part of each: the oldest pieces go past these sizes.
constexpr std::size_t kLogTextMax = 4u << 20;
constexpr std::size_t kMessageTextMax = 4u << 20;
std::size_t g_log_size = 0;

std::atomic<int> g_echo{0};
std::atomic<int> g_style{STYLE_HUMAN};
std::atomic<bool> g_trace_output{false};

// Status texts (read by the window on WM_ALE_STATUS) and frame texts.
ConsoleStatus g_status{"", "", "RX", "", "", "", "", ""};

// Echo: texts go, in order, to a queue that one sender thread drains, so a
// printing thread never waits for the client.
struct EchoQueue {
    std::mutex lock;
    std::condition_variable wake;
    std::condition_variable drained;
    std::deque<std::string> texts;
    std::function<void(const std::string&)> sender;
    bool busy = false;
    std::thread thread;
};
EchoQueue& echo_queue() {
    static EchoQueue* q = new EchoQueue;  // lives until the process ends
    return *q;
}

void echo_thread_main() {
    plat_thread_name("console echo");
    EchoQueue& q = echo_queue();
    std::unique_lock<std::mutex> lock(q.lock);
    for (;;) {
        q.wake.wait(lock, [&] { return !q.texts.empty(); });
        std::string text = std::move(q.texts.front());
        q.texts.pop_front();
        auto sender = q.sender;
        q.busy = true;
        lock.unlock();
        if (sender) sender(text);
        lock.lock();
        q.busy = false;
        if (q.texts.empty()) q.drained.notify_all();
    }
}

void echo_text(const char* text) {
    EchoQueue& q = echo_queue();
    std::lock_guard<std::mutex> lock(q.lock);
    if (!q.sender) return;
    q.texts.emplace_back(text);
    q.wake.notify_one();
}

int format_text(char* buf, const char* format, va_list args) {
    int n = std::vsnprintf(buf, kConMaxText + 1, format, args);
    if (n < 0) {
        buf[0] = '\0';
        return 0;
    }
    return n > kConMaxText ? kConMaxText : n;
}

void post(int message, std::intptr_t a = 0, std::intptr_t b = 0) {
    if (ConsoleSink* sink = g_sink.load()) sink->post(message, a, b);
}

void invalidate() {
    if (ConsoleSink* sink = g_sink.load()) sink->invalidate();
}

std::string format_utc(std::time_t t, const char* format) {
    std::tm tm = plat_utc_tm(t);
    char buf[64];
    std::size_t n = std::strftime(buf, sizeof buf, format, &tm);
    return std::string(buf, n);
}

// Set once at start-up, before the threads that print.
ConsoleLinkHooks g_link_hooks;

}  // namespace

void con_set_link_hooks(const ConsoleLinkHooks& hooks) { g_link_hooks = hooks; }

const ConsoleLinkHooks& con_link_hooks() { return g_link_hooks; }

void con_attach(ConsoleSink* sink) { g_sink = sink; }

namespace {

enum class Where { kLogFront, kLogBack, kMessages };

// The texts this thread printed inside an open ConBlock, in the order
// printed; they go in front of the log as one text when the block closes.
thread_local int t_block_depth = 0;
thread_local std::string t_block_text;

// Stores one formatted text where it goes (when a document exists) and
// asks for a repaint.
void store(Where where, const char* text, int n) {
    if (n <= 0) return;
    std::string_view piece(text, static_cast<std::size_t>(n));
    // The daily files take each text as printed (a block's in its order).
    if (where == Where::kMessages) log_append_da(piece.data(), piece.size());
    else log_append_ow(piece.data(), piece.size());
    ConsoleSink* sink = g_sink.load();
    if (!sink) return;
    if (where == Where::kLogFront && t_block_depth > 0) {
        t_block_text.append(piece);
        sink->line_added(piece);
        return;
    }
    {
        CriticalLock lock(g_con_lock);
        switch (where) {
            case Where::kLogFront: g_log_pieces.emplace_front(piece); break;
            case Where::kLogBack: g_log_pieces.emplace_back(piece); break;
            case Where::kMessages: g_message_text.append(piece); break;
        }
        if (where != Where::kMessages) {
            g_log_size += piece.size();
            while (g_log_size > kLogTextMax && g_log_pieces.size() > 1) {
                g_log_size -= g_log_pieces.back().size();
                g_log_pieces.pop_back();
            }
        } else if (g_message_text.size() > kMessageTextMax) {
            // Cut a quarter more than needed, so that a pane at its size
            // moves its text once per megabyte printed and not at every
            // line; cut at a line end, so the pane starts with a whole line.
            std::size_t cut = g_message_text.size() - kMessageTextMax + kMessageTextMax / 4;
            const std::size_t nl = g_message_text.find('\n', cut);
            if (nl != std::string::npos) cut = nl + 1;
            g_message_text.erase(0, cut);
        }
    }
    if (where == Where::kLogFront) sink->line_added(piece);
    sink->invalidate();
}

// Puts what the open block holds in front of the log, in one piece.
void store_block() {
    if (t_block_text.empty()) return;
    std::string text;
    text.swap(t_block_text);
    ConsoleSink* sink = g_sink.load();
    if (!sink) return;
    {
        CriticalLock lock(g_con_lock);
        g_log_size += text.size();
        g_log_pieces.emplace_front(std::move(text));
        while (g_log_size > kLogTextMax && g_log_pieces.size() > 1) {
            g_log_size -= g_log_pieces.back().size();
            g_log_pieces.pop_back();
        }
    }
    sink->invalidate();
}

}  // namespace

ConBlock::ConBlock() { ++t_block_depth; }

ConBlock::~ConBlock() {
    if (--t_block_depth == 0) store_block();
}

void con_block_flush() { store_block(); }

// NOLINTBEGIN(bugprone-macro-parentheses): buf and n are the names the macro declares, not expressions.
#define CON_FORMAT(buf, n)                  \
    char buf[kConMaxText + 1];              \
    va_list args;                           \
    va_start(args, format);                 \
    int n = format_text(buf, format, args); \
    va_end(args)
// NOLINTEND(bugprone-macro-parentheses)

int con_print(const char* format, ...) {
    CON_FORMAT(buf, n);
    store(Where::kLogFront, buf, n);
    if (g_echo.load() == 1) echo_text(buf);
    return n;
}

int con_trace(const char* format, ...) {
    CON_FORMAT(buf, n);
    if (g_trace_output.load()) store(Where::kLogBack, buf, n);
    return n;
}

int con_message(const char* format, ...) {
    CON_FORMAT(buf, n);
    store(Where::kMessages, buf, n);
    return n;
}

#undef CON_FORMAT

void con_message_long(const char* text, std::size_t length) {
    // Pieces of at most 4,095 characters; a NUL inside a piece ends that
    // piece early (the next piece starts at the next 4,095 boundary).
    for (std::size_t at = 0; at < length; at += kConMaxText) {
        std::size_t piece = length - at < static_cast<std::size_t>(kConMaxText) ? length - at : kConMaxText;
        con_message("%.*s", static_cast<int>(piece), text + at);
    }
}

void con_clear_screen() {
    // Both texts are in the daily files already, line by line as printed.
    {
        CriticalLock lock(g_con_lock);
        g_message_text.clear();
        g_log_pieces.clear();
        g_log_size = 0;
    }
    log_sync_daily();
    invalidate();
}

std::string con_log_text() {
    CriticalLock lock(g_con_lock);
    std::size_t size = 0;
    for (const auto& piece : g_log_pieces) size += piece.size();
    std::string out;
    out.reserve(size);
    for (const auto& piece : g_log_pieces) out += piece;
    return out;
}

std::string con_message_text() {
    CriticalLock lock(g_con_lock);
    return g_message_text;
}

void con_for_each_log_piece(const std::function<void(const std::string&)>& fn) {
    CriticalLock lock(g_con_lock);
    for (const auto& piece : g_log_pieces) fn(piece);
}

std::string con_time_text() { return format_utc(plat_utc_now(), "%H:%M:%S"); }

std::string con_channel_text(int channel) {
    char buf[32];
    const ChannelRecord* record = db_channel(channel);
    if (db_freq_display() == 1 && record) {
        std::snprintf(buf, sizeof buf, "FRQ %-.8d", static_cast<int>(record->rx_freq));
    } else {
        std::snprintf(buf, sizeof buf, "CHN %.2d", channel);
    }
    return buf;
}

const char* con_mode_name(int mode) {
    static const char* const kNames[] = {"LSB", "USB",  "CW ", "FM ",  "FMW", "AM ",
                                         "FSK", "RTTY", "CWR", "TUNE", "FSKR"};
    if (mode < 0 || mode >= static_cast<int>(sizeof kNames / sizeof kNames[0])) return "???";
    return kNames[mode];
}

std::string con_date_time_text(std::time_t t) { return format_utc(t, "%m-%d-%y %H:%M"); }

void con_print_date_time() { con_print("%s\n", con_date_time_text(plat_utc_now()).c_str()); }

void con_init_echo() { g_echo = 0; }
void con_echo_on() { g_echo = 1; }
void con_echo_off() { g_echo = 0; }
bool con_echo_enabled() { return g_echo.load() == 1; }

void con_set_echo_sender(std::function<void(const std::string&)> sender) {
    EchoQueue& q = echo_queue();
    std::lock_guard<std::mutex> lock(q.lock);
    q.sender = std::move(sender);
    if (q.sender && !q.thread.joinable()) {
        q.thread = std::thread(echo_thread_main);
        q.thread.detach();
    }
    if (!q.sender) q.texts.clear();
}

void con_flush_echo() {
    EchoQueue& q = echo_queue();
    std::unique_lock<std::mutex> lock(q.lock);
    q.drained.wait(lock, [&] { return q.texts.empty() && !q.busy; });
}

bool con_flush_echo_for(int ms) {
    EchoQueue& q = echo_queue();
    std::unique_lock<std::mutex> lock(q.lock);
    return q.drained.wait_for(lock, std::chrono::milliseconds(ms), [&] { return q.texts.empty() && !q.busy; });
}

void con_style_human() { g_style = STYLE_HUMAN; }
void con_style_upload() { g_style = STYLE_UPLOAD; }
void con_style_auto() { g_style = STYLE_AUTO; }
ConsoleStyle con_style() { return static_cast<ConsoleStyle>(g_style.load()); }

void con_set_trace_output(bool on) { g_trace_output = on; }

void con_goodbye() {
    con_block_flush();
    con_print("Goodbye......");
    plat_sleep_ms(1000);
    std::exit(0);
}

const char* con_link_state_word(int state) {
    // Widths differ on purpose: the status bar shows them as they stand.
    switch (state) {
        case 0:
        case 1: return "STOPPED    ";
        case 2: return "SCANNING   ";
        case 3: return "PAUSING    ";
        case 4: return "PAUSING ";
        case 5: return "LISTEN CHAN";
        case 6: return "RESPONDING ";
        case 7: return "CALLING    ";
        case 8: return "ACKING    ";
        case 9: return "WAIT ACK  ";
        case 10: return "WAIT RESP  ";
        case 11: return "LINKED     ";
        case 12:
        case 13:
        case 14:
        case 15:
        case 16:
        case 23:
        case 24:
        case 25:
        case 26:
        case 27: return "HANDSHAKING ";
        case 17: return "CLEARING   ";
        case 18: return "WAIT RESP  ";
        case 19: return "CALLING    ";
        case 20: return "ACKING     ";
        case 21: return "WAIT ACK   ";
        case 22: return "WAIT RESP  ";
        case 28:
        case 29:
        case 30:
        case 31: return "SOUNDING    ";
        default: return "ERROR       ";
    }
}

void con_update_status() {
    const ChannelRecord* record = db_current_record();
    if (!record) {
        con_print("Invalid channel %s %d\n", "display", __LINE__);
        return;
    }
    std::string field = con_channel_text(db_current_channel()) + " " + con_mode_name(record->rx_mode);
    const int state = g_link_hooks.link_state ? g_link_hooks.link_state() : 0;
    {
        CriticalLock lock(g_con_lock);
        g_status.channel_field = std::move(field);
        g_status.link_state_word = con_link_state_word(state);
    }
    // The state machine traces each new state as it shows it.
    post(WM_ALE_STATUS);
}

void con_post_status() { post(WM_ALE_STATUS); }

void con_set_tx_indicator() {
    {
        CriticalLock lock(g_con_lock);
        g_status.tx_rx = "TX";
    }
    post(WM_ALE_STATUS);
}

void con_set_rx_indicator() {
    {
        CriticalLock lock(g_con_lock);
        g_status.tx_rx = "RX";
    }
    post(WM_ALE_STATUS);
}

void con_post_tone_display(std::intptr_t a, std::intptr_t b) { post(WM_ALE_TONES, a, b); }

void con_set_recording_text(const char* text) {
    if (!g_sink.load()) return;
    {
        CriticalLock lock(g_con_lock);
        g_status.recording = text ? text : "";
    }
    post(WM_ALE_RECORD_TEXT);
}

void con_set_frame_mode_text(const char* text) {
    if (!g_sink.load()) return;
    {
        CriticalLock lock(g_con_lock);
        g_status.frame_mode = text ? text : "";
    }
    post(WM_ALE_MODE_TEXT);
}

void con_set_modem_status(const char* rx_text, const char* tx_text) {
    if (!g_sink.load()) return;
    {
        CriticalLock lock(g_con_lock);
        g_status.modem_rx = rx_text ? rx_text : "";
        g_status.modem_tx = tx_text ? tx_text : "";
    }
    post(WM_ALE_MODEM_TEXT);
}

std::string con_freq_offset_text(double hz) {
    // Integer digits (none below 1), a point, six fraction digits, " hz".
    char digits[64];
    std::snprintf(digits, sizeof digits, "%.6f", std::fabs(hz));
    const char* text = digits;
    if (text[0] == '0' && text[1] == '.') ++text;
    std::string out = hz < 0 ? "-" : "";
    out += text;
    out += " hz";
    return out;
}

void con_set_freq_offset(float hz) {
    if (!g_sink.load()) return;
    {
        CriticalLock lock(g_con_lock);
        g_status.freq_offset = con_freq_offset_text(hz);
    }
    post(WM_ALE_MODEM_TEXT);
}

ConsoleStatus con_status() {
    CriticalLock lock(g_con_lock);
    return g_status;
}
