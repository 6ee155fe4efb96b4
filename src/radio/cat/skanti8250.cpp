// SKANTI-8250 paced byte queue.
#include "radio/cat/skanti8250.h"

#include "core/ale_events.h"
#include "core/db.h"
#include "core/timer.h"
#include "platform/plat_serial.h"
#include "radio/cat/cat_text.h"
#include "radio/radio.h"
#include "radio/radio_ops.h"

namespace {

constexpr std::uint8_t kCr = 0x0D;
constexpr std::uint8_t kAck = 0x06;
constexpr std::uint8_t kNak = 0x15;
constexpr std::uint8_t kEndMark = 0x80;  // bit 7 marks a command's last byte in the queue
constexpr int kByteGapMs = 40;
constexpr int kCommandGapMs = 200;
constexpr int kPollMs = 4000;
// A NAK's resynchronisation waits this long: a radio that refuses every
// byte at once gets a few resyncs a second, not a stream of them.
constexpr int kResyncGapMs = 400;
constexpr int kFreqModulus = 100000000;

// The commands, one byte each unless noted.
constexpr std::uint8_t kMute = 'l';
constexpr std::uint8_t kUnmute = 'k';
constexpr std::uint8_t kK = 'K';
constexpr std::uint8_t kX = 'X';
constexpr std::uint8_t kY = 'Y';
constexpr std::uint8_t kB = 'B';
constexpr std::uint8_t kRelease = 0x10;
constexpr std::uint8_t kRxFreq = ':';
constexpr std::uint8_t kTxFreq = ';';
constexpr std::uint8_t kPoll = 0x40;
constexpr std::uint8_t kPollStart = '"';
constexpr std::uint8_t kPollStop = '#';

struct SkantiByteQueue {
    std::uint8_t buffer[kSkantiQueueSize];
    int count;     // bytes queued
    int position;  // next byte to send
};
SkantiByteQueue g_queue{};
int g_last_rx_hz = 0;

void queue_one(std::uint8_t b) { cat_skanti8250_queue_bytes(&b, 1); }

void queue_freq(std::uint8_t letter, int hz) {
    int f = hz % kFreqModulus;
    if (f < 0) f = 0;
    std::uint8_t cmd[8] = {letter};
    int div = 10000000;
    for (int i = 1; i <= 6; ++i) {
        cmd[i] = static_cast<std::uint8_t>('0' + f / div % 10);
        div /= 10;
    }
    cmd[7] = kCr;
    cat_skanti8250_queue_bytes(cmd, 8);
}

void flush() {
    g_queue.count = 0;
    g_queue.position = 0;
    timer_cancel(EV_SKANTI_TIMER);
}

}  // namespace

void cat_skanti8250_queue_bytes(const std::uint8_t* bytes, int n) {
    if (n < 1) return;
    if (g_queue.count + n < kSkantiQueueSize) {
        for (int i = 0; i < n; ++i) g_queue.buffer[g_queue.count + i] = bytes[i];
        g_queue.buffer[g_queue.count + n - 1] |= kEndMark;
        g_queue.count += n;
    }
    if (g_queue.position == 0 && !timer_running(EV_SKANTI_TIMER)) cat_skanti8250_send_next_byte();
}

void cat_skanti8250_send_next_byte() {
    if (g_queue.count == 0) return;
    std::uint8_t b = g_queue.buffer[g_queue.position];
    int pause = kByteGapMs;
    if (b & kEndMark) {
        b = static_cast<std::uint8_t>(b & ~kEndMark);
        g_queue.buffer[g_queue.position] = b;
        pause = kCommandGapMs;
    }
    ++g_queue.position;
    radio_send(&b, 1);
    timer_start(EV_SKANTI_TIMER, pause);
    if (g_queue.position == g_queue.count) {
        g_queue.count = 0;
        g_queue.position = 0;
    }
}

int cat_skanti8250_queued() { return g_queue.count; }
int cat_skanti8250_position() { return g_queue.position; }

void cat_skanti8250_init() {
    const std::uint8_t start[2] = {0x01, 0x02};
    cat_skanti8250_queue_bytes(start, 2);
    queue_one(kMute);
    queue_one(kK);
    cat_skanti8250_set_xy(1);
    queue_one(kB);
}

void cat_skanti8250_release() { queue_one(kRelease); }
void cat_skanti8250_mute() { queue_one(kMute); }
void cat_skanti8250_unmute() { queue_one(kUnmute); }

void cat_skanti8250_set_freq(const ChannelRecord& ch) {
    if (ch.rx_freq == 0) return;
    g_last_rx_hz = ch.rx_freq;
    queue_freq(kRxFreq, ch.rx_freq);
}

void cat_skanti8250_sync_tx_freq() { queue_freq(kTxFreq, g_last_rx_hz); }
void cat_skanti8250_set_xy(int on) { queue_one(on == 1 ? kX : kY); }

void cat_skanti8250_poll() {
    queue_one(kPoll);
    timer_start(EV_SKANTI_TX_POLL_TIMER, kPollMs);
}

void cat_skanti8250_poll_start() {
    queue_one(kPollStart);
    timer_start(EV_SKANTI_TX_POLL_TIMER, kPollMs);
}

void cat_skanti8250_poll_stop() {
    queue_one(kPollStop);
    timer_cancel(EV_SKANTI_TX_POLL_TIMER);
}

void cat_skanti8250_on_timer(int id) {
    if (id == EV_SKANTI_TIMER) cat_skanti8250_send_next_byte();
    else if (id == EV_SKANTI_TX_POLL_TIMER) cat_skanti8250_poll();
}

void cat_skanti8250_parse_reply(const char* line, int length) {
    if (length < 1) return;
    radio_heard();
    if (static_cast<std::uint8_t>(line[length - 1]) != kNak) return;
    // Logged as the refusal of the byte last sent; the resynchronisation
    // follows after its gap (the running timer holds it back).
    radio_reply_rejected();
    flush();
    timer_start(EV_SKANTI_TIMER, kResyncGapMs);
    const std::uint8_t first[2] = {0x01, kCr};
    const std::uint8_t second[2] = {0x02, kCr};
    cat_skanti8250_queue_bytes(first, 2);
    cat_skanti8250_queue_bytes(second, 2);
}

int cat_skanti8250_last_rx_hz() { return g_last_rx_hz; }

void cat_skanti8250_reset_for_test() {
    flush();
    g_last_rx_hz = 0;
}

bool cat_skanti8250_setup() {
    if (!radio_setup_open_cat("2400,O,7,1", kAck, kNak)) return false;
    CommPort& cat = radio_cat_port();
    if (!cat.set_rts_enable(false) || !cat.set_dtr_enable(false)) return false;
    cat_setup_pause();
    cat_skanti8250_init();
    return true;
}

// ---- Operations table ------------------------------------------------------------

namespace {

bool op_setup(int) { return cat_skanti8250_setup(); }

void op_tune(int, const ChannelRecord& ch) { cat_skanti8250_set_freq(ch); }

void op_sync_tx_freq(int) { cat_skanti8250_sync_tx_freq(); }

void op_mute(int, bool mute) {
    if (mute) cat_skanti8250_mute();
    else cat_skanti8250_unmute();
}

void op_scan_mute(int, bool link_up) {
    if (link_up) cat_skanti8250_unmute();
    else cat_skanti8250_mute();
}

void op_ptt_on(int, bool) {
    // Always keyed by the CAT port's RTS line.
    radio_cat_port().set_rts_enable(true);
}

void op_ptt_off(int, bool) { radio_cat_port().set_rts_enable(false); }

void op_dispatch_reply(int, const char* line, int length) { cat_skanti8250_parse_reply(line, length); }

void op_on_timer(int, int id) { cat_skanti8250_on_timer(id); }

void op_release(int) { cat_skanti8250_release(); }

}  // namespace

constexpr RadioOps cat_skanti_ops = {
    .family = "Skanti",
    .setup = op_setup,
    .attenuator = RADIO_NO_OP,
    .antenna = RADIO_NO_OP,
    .atu = RADIO_NO_OP,
    .tune = op_tune,
    .set_volume = RADIO_NO_OP,
    .sync_tx_freq = op_sync_tx_freq,
    .program_channel = RADIO_NO_OP,
    .mute = op_mute,
    .scan_mute = op_scan_mute,
    .ptt_on = op_ptt_on,
    .ptt_off = op_ptt_off,
    .ptt_on_with_lines = true,
    .atu_tune = RADIO_NO_OP,
    .split_step = RADIO_NO_OP,
    .scan_start = RADIO_NO_OP,
    .scan_stop = RADIO_NO_OP,
    .dispatch_reply = op_dispatch_reply,
    .tx_poll = RADIO_NO_OP,
    .on_timer = op_on_timer,
    .release = op_release,
};
static_assert(radio_ops_first_empty(cat_skanti_ops) == nullptr, "each entry an operation or RADIO_NO_OP");
