// Kachina 505DSP.
#include "radio/cat/k505dsp.h"

#include <array>
#include <cstdio>
#include <deque>
#include <vector>

#include "core/ale_events.h"
#include "core/db.h"
#include "core/timer.h"
#include "platform/plat_sync.h"
#include "platform/plat_time.h"
#include "radio/radio.h"
#include "radio/radio_ops.h"

namespace {

constexpr std::uint8_t kStx = 0x02;
constexpr std::uint8_t kEtx = 0x03;
constexpr std::uint8_t kError = 0xA6;
constexpr std::uint8_t kAccepted = 0xA0;
constexpr int kStepPauseMs = 200;
// Tuning word per Hz of (frequency + the 75 MHz first IF).
constexpr double kWordPerHz = 2.2369621333;
constexpr long long kFirstIfHz = 75000000;

// ---- Command table ----------------------------------------------------------------

enum K505Command : int {
    CMD_RX_FREQ,
    CMD_TX_FREQ,
    CMD_MODE,
    CMD_FILTER,
    CMD_ATT,
    CMD_PREAMP,
    CMD_TRANSMIT,
    CMD_VOLUME,
    CMD_POWER,
    CMD_POLL,
    kK505CommandCount
};

struct K505CommandRow {
    K505Command id;
    char letter;
    int data_len;  // 1 or 4
};

constexpr std::array kCommands = {
    K505CommandRow{CMD_RX_FREQ, 'R', 4},   // receive frequency: tuning word
    K505CommandRow{CMD_TX_FREQ, 'T', 4},   // transmit frequency: tuning word
    K505CommandRow{CMD_MODE, 'M', 1},      // mode code
    K505CommandRow{CMD_FILTER, 'B', 1},    // filter code
    K505CommandRow{CMD_ATT, 'G', 1},       // attenuator 1 on, 0 off
    K505CommandRow{CMD_PREAMP, 'p', 1},    // preamplifier 1 on, 0 off
    K505CommandRow{CMD_TRANSMIT, 'x', 1},  // 1 key, 0 unkey
    K505CommandRow{CMD_VOLUME, 'V', 1},    // level byte 0..255
    K505CommandRow{CMD_POWER, 'W', 1},     // output power, watts
    K505CommandRow{CMD_POLL, 'd', 1},      // keep-alive, data 0
};
static_assert(kCommands.size() == kK505CommandCount);
constexpr bool commands_in_order() {
    for (std::size_t i = 0; i < kCommands.size(); ++i) {
        if (kCommands[i].id != static_cast<int>(i)) return false;
        if (kCommands[i].data_len != 1 && kCommands[i].data_len != 4) return false;
    }
    return true;
}
static_assert(commands_in_order(), "row i must hold command i");

// The radio answers each command with A0 or A6, in the order it took
// them. The commands written and not yet answered, oldest first, so that a
// refusal names its command; one older than kAnswerMs is taken as not
// answered at all. Written by the threads that send, read by the engine
// thread's reply parsing.
constexpr std::size_t kUnansweredMax = 16;
constexpr long long kAnswerMs = 1000;
// The most a keying waits for the radio's answer to its keying command.
constexpr int kKeyingAnswerMs = 200;
struct SentCommand {
    std::vector<std::uint8_t> bytes;
    long long at_ms;
    long id;
};
CriticalSection g_sent_lock;
std::deque<SentCommand> g_unanswered;
long g_next_id = 0;

void drop_stale_locked(long long now) {
    while (!g_unanswered.empty() && now - g_unanswered.front().at_ms > kAnswerMs) g_unanswered.pop_front();
}

long note_sent(const std::uint8_t* frame, int n) {
    CriticalLock lock(g_sent_lock);
    const long long now = plat_monotonic_ms();
    drop_stale_locked(now);
    if (g_unanswered.size() >= kUnansweredMax) g_unanswered.pop_front();
    g_unanswered.push_back({std::vector<std::uint8_t>(frame, frame + n), now, ++g_next_id});
    return g_next_id;
}

// The command an answer belongs to (empty when none is waiting).
std::vector<std::uint8_t> take_answered() {
    CriticalLock lock(g_sent_lock);
    drop_stale_locked(plat_monotonic_ms());
    if (g_unanswered.empty()) return {};
    std::vector<std::uint8_t> bytes = std::move(g_unanswered.front().bytes);
    g_unanswered.pop_front();
    return bytes;
}

bool still_unanswered(long id) {
    CriticalLock lock(g_sent_lock);
    drop_stale_locked(plat_monotonic_ms());
    for (const SentCommand& c : g_unanswered)
        if (c.id == id) return true;
    return false;
}

long send(K505Command id, const std::uint8_t* data) {
    const K505CommandRow& row = kCommands[static_cast<std::size_t>(id)];
    std::uint8_t frame[8];
    int n = 0;
    frame[n++] = kStx;
    frame[n++] = static_cast<std::uint8_t>(row.letter);
    for (int i = 0; i < row.data_len; ++i) frame[n++] = data[i];
    frame[n++] = kEtx;
    const long sent = note_sent(frame, n);
    radio_send_now(frame, n);
    return sent;
}

long send_byte(K505Command id, int value) {
    const std::uint8_t b = static_cast<std::uint8_t>(value);
    return send(id, &b);
}

void send_freq(K505Command id, long long hz) {
    std::uint8_t w[4];
    cat_k505dsp_tuning_word(hz, w);
    send(id, w);
}

void log_line(const char* text) {
    char body[112];
    std::snprintf(body, sizeof body, "%s]", text);
    radio_log(body);
}

}  // namespace

void cat_k505dsp_tuning_word(long long hz, std::uint8_t out[4]) {
    auto w = static_cast<std::uint32_t>(static_cast<long long>(static_cast<double>(hz + kFirstIfHz) * kWordPerHz));
    out[0] = static_cast<std::uint8_t>(((w >> 24) & 0x3F) | 0x40);
    out[1] = static_cast<std::uint8_t>((w >> 16) & 0xFF);
    out[2] = static_cast<std::uint8_t>((w >> 8) & 0xFF);
    out[3] = static_cast<std::uint8_t>(w & 0xFF);
}

int cat_k505dsp_filter_code(int hundreds_hz) {
    switch (hundreds_hz) {
        case 35: return 1;
        case 27: return 2;
        case 24: return 3;
        case 21: return 4;
        case 17: return 5;
        case 10: return 6;
        case 5: return 7;
        case 2: return 8;
        case 1: return 9;
        default: return 1;
    }
}

bool cat_k505dsp_setup() {
    log_line("Radio Setup: KACHINA 505DSP being initialized");
    if (!radio_setup_open_cat("9600,N,8,1", kEtx, kEtx)) return false;
    plat_sleep_ms(kStepPauseMs);
    cat_k505dsp_init();
    plat_sleep_ms(kStepPauseMs);
    cat_k505dsp_set_power(1);
    log_line("Radio Setup: KACHINA 505DSP RF set to 1 watt for development testing");
    plat_sleep_ms(kStepPauseMs);
    cat_k505dsp_set_preamp_off();
    log_line("Radio Setup: KACHINA 505DSP PREAMP set to OFF");
    plat_sleep_ms(kStepPauseMs);
    cat_k505dsp_set_att_off();
    log_line("Radio Setup: KACHINA 505DSP ATTN set to OFF");
    plat_sleep_ms(kStepPauseMs);
    log_line("Radio Setup: KACHINA 505DSP initialization completed");
    return true;
}

void cat_k505dsp_tune_step(const ChannelRecord& ch) {
    cat_k505dsp_set_freq(ch.rx_freq);
    cat_k505dsp_set_tx_freq(ch.tx_freq);
    cat_k505dsp_set_mode(ch.rx_mode);
}

void cat_k505dsp_set_freq(long long hz) { send_freq(CMD_RX_FREQ, hz); }
void cat_k505dsp_set_tx_freq(long long hz) { send_freq(CMD_TX_FREQ, hz); }

void cat_k505dsp_set_mode(int mode) {
    int code;
    int filter = 0;  // bandwidth in hundreds of Hz; 0: no filter frame
    switch (mode) {
        case 0:
            code = 5;
            filter = 27;
            break;  // LSB
        case 1:
            code = 4;
            filter = 27;
            break;  // USB
        case 2:
        case 8: code = 2; break;  // CW, CW reverse
        case 3:
        case 4: code = 3; break;  // FM
        case 5: code = 1; break;  // AM
        default:
            code = 4;
            filter = 35;
            break;  // data modes on USB, 3.5 kHz
    }
    if (filter != 0) send_byte(CMD_FILTER, cat_k505dsp_filter_code(filter));
    send_byte(CMD_MODE, code);
}

void cat_k505dsp_set_att_on() { send_byte(CMD_ATT, 1); }
void cat_k505dsp_set_att_off() { send_byte(CMD_ATT, 0); }
void cat_k505dsp_set_preamp_on() { send_byte(CMD_PREAMP, 1); }
void cat_k505dsp_set_preamp_off() { send_byte(CMD_PREAMP, 0); }
// Keyed once the radio has taken (or refused) the command, so that the
// keying's log line tells which.
void cat_k505dsp_ptt_on() {
    const long sent = send_byte(CMD_TRANSMIT, 1);
    for (int waited = 0; waited < kKeyingAnswerMs && still_unanswered(sent); waited += 10) plat_sleep_ms(10);
}
void cat_k505dsp_ptt_off() { send_byte(CMD_TRANSMIT, 0); }
void cat_k505dsp_set_volume(int percent) {
    if (percent < 0 || percent > 100) return;
    send_byte(CMD_VOLUME, static_cast<int>(percent * 2.55));
}
void cat_k505dsp_set_power(int watts) { send_byte(CMD_POWER, watts); }

void cat_k505dsp_poll() {
    send_byte(CMD_POLL, 0);
    timer_start(EV_RADIO_TX_POLL_TIMER, kK505PollMs);
}

void cat_k505dsp_init() { cat_k505dsp_poll(); }
void cat_k505dsp_on_timer(int id) { (void)id; }

void cat_k505dsp_tune(const ChannelRecord& ch) {
    cat_k505dsp_set_freq(ch.rx_freq);
    cat_k505dsp_set_tx_freq(ch.tx_freq);
    cat_k505dsp_set_mode(ch.tx_mode);
}

void cat_k505dsp_parse_reply(const char* line, int length) {
    int i = 0;
    while (i < length && line[i] == ' ') ++i;
    if (i >= length) return;
    auto b = static_cast<std::uint8_t>(line[i]);
    if (b == kError) {
        log_line("Error returned from KACHINA 505DSP");
        // A refusal of the oldest command not yet answered (its commands
        // are written outside the queue).
        const std::vector<std::uint8_t> refused = take_answered();
        radio_reply_rejected_command(refused.data(), static_cast<int>(refused.size()));
    } else if (b == kAccepted) {
        log_line("Code accepted by KACHINA 505DSP");
        take_answered();
        radio_heard();
    }
}

// ---- Operations table ------------------------------------------------------------

namespace {

bool op_setup(int) { return cat_k505dsp_setup(); }

void op_attenuator(int, const ChannelRecord& ch) {
    if (ch.attn == 1) cat_k505dsp_set_att_on();
    else cat_k505dsp_set_att_off();
}

void op_tune(int, const ChannelRecord& ch) { cat_k505dsp_tune_step(ch); }

void op_set_volume(int, int level) { cat_k505dsp_set_volume(level); }

void op_ptt_on(int, bool) { cat_k505dsp_ptt_on(); }

void op_ptt_off(int, bool) { cat_k505dsp_ptt_off(); }

void op_dispatch_reply(int, const char* line, int length) { cat_k505dsp_parse_reply(line, length); }

void op_tx_poll(int) { cat_k505dsp_poll(); }

}  // namespace

constexpr RadioOps cat_k505dsp_ops = {
    .family = "K505DSP",
    .setup = op_setup,
    .attenuator = op_attenuator,
    .antenna = RADIO_NO_OP,
    .atu = RADIO_NO_OP,
    .tune = op_tune,
    .set_volume = op_set_volume,
    .sync_tx_freq = RADIO_NO_OP,
    .program_channel = RADIO_NO_OP,
    .mute = RADIO_NO_OP,
    .scan_mute = RADIO_NO_OP,
    .ptt_on = op_ptt_on,
    .ptt_off = op_ptt_off,
    .atu_tune = RADIO_NO_OP,
    .split_step = RADIO_NO_OP,
    .scan_start = RADIO_NO_OP,
    .scan_stop = RADIO_NO_OP,
    .dispatch_reply = op_dispatch_reply,
    .tx_poll = op_tx_poll,
    .on_timer = RADIO_NO_OP,
    .release = RADIO_NO_OP,
};
static_assert(radio_ops_first_empty(cat_k505dsp_ops) == nullptr, "each entry an operation or RADIO_NO_OP");
