// Ten-Tec TT550 Pegasus command set.
#include "radio/cat/tt550.h"

#include <array>
#include <cmath>
#include <cstring>

#include "core/ale_events.h"
#include "core/db.h"
#include "core/timer.h"
#include "platform/plat_notice.h"
#include "platform/plat_serial.h"
#include "radio/cat/cat_text.h"
#include "radio/radio.h"
#include "radio/radio_ops.h"

namespace {

constexpr std::uint8_t kCr = 0x0D;
constexpr int kTt550MaModel = RADIO_MODEL_TT550MA;
constexpr int kFirstRetries = 5;
constexpr int kLaterRetries = 10;
constexpr int kResetRetryMs = 1000;
constexpr int kPollMs = 200;
constexpr std::uint8_t kTuneFilter = 0x0A;  // filter sent with every tune
constexpr std::uint8_t kFreqFilter = 0x0C;  // filter of the set-frequency path
constexpr std::uint8_t kCSetting = 0x0A;
constexpr int kStatusQuery = 6;  // '?S'
constexpr int kAgcFastArg = 2;

// Offsets in Hz by mode for the tuning words; sign of the BFO side.
struct OffsetRow {
    int mode;
    int sign;
    int a;
    int b;
};
constexpr std::array kRxOffsets = {
    OffsetRow{0, -1, 1700, 0}, OffsetRow{1, +1, 1700, 0}, OffsetRow{2, -1, 450, 500}, OffsetRow{3, 0, 1700, 0},
    OffsetRow{4, 0, 1700, 0},  OffsetRow{5, 0, 3200, 0},  OffsetRow{6, 0, 1700, 0},   OffsetRow{7, 0, 1700, 0},
    OffsetRow{8, 0, 1700, 0},  OffsetRow{9, 0, 1700, 0},  OffsetRow{10, 0, 1700, 0},  OffsetRow{23, 0, 1700, 0},
};
constexpr std::array kTxOffsets = {OffsetRow{0, -1, 1700, 0}, OffsetRow{1, +1, 1700, 0}, OffsetRow{2, -1, 1500, 500},
                                   OffsetRow{3, 0, 1700, 0}};

template <std::size_t N>
const OffsetRow* find_offsets(const std::array<OffsetRow, N>& table, int mode) {
    for (const OffsetRow& r : table) {
        if (r.mode == mode) return &r;
    }
    return nullptr;
}

struct ModeRow {
    int mode;
    char code;
};
constexpr std::array kModes = {ModeRow{0, '2'}, ModeRow{1, '1'}, ModeRow{2, '3'}, ModeRow{3, '4'},
                               ModeRow{4, '4'}, ModeRow{5, '0'}, ModeRow{8, '3'}};

// TX-enable codes 0..8 to their characters.
constexpr std::array kTxEnable = {'0', '1', '2', '3', '7', '6', '8', '9', '5'};
// Query codes 1..6 to their letters; code 0 and others 'V'.
constexpr std::array kQueryLetters = {'V', 'X', 'Y', '!', 'F', 'R', 'S'};

int g_start_state = TT550_WAITING;
int g_retry_count = 0;
ChannelRecord g_saved{};  // used only by the set-frequency and set-mode paths

void send3(std::uint8_t a, std::uint8_t b) {
    const std::uint8_t f[3] = {a, b, kCr};
    radio_send_now(f, 3);
}

void send_word_frame(std::uint8_t letter, const Tt550Tuning& t) {
    const std::uint8_t f[8] = {letter,
                               static_cast<std::uint8_t>(t.coarse >> 8),
                               static_cast<std::uint8_t>(t.coarse),
                               static_cast<std::uint8_t>(t.fine >> 8),
                               static_cast<std::uint8_t>(t.fine),
                               static_cast<std::uint8_t>(t.third >> 8),
                               static_cast<std::uint8_t>(t.third),
                               kCr};
    radio_send_now(f, 8);
}

// Coarse and fine words from x in MHz.
void coarse_fine(double x, Tt550Tuning* out) {
    double steps = x * 400.0;
    out->coarse = static_cast<int>(std::trunc(steps)) + 18000;
    double frac = steps - std::trunc(steps);
    out->fine = static_cast<int>(std::trunc(frac * 2500.0 * 5.46));
}

void send_modes(int rx_mode, int tx_mode) {
    const std::uint8_t f[4] = {'M', static_cast<std::uint8_t>(cat_tt550_mode_char(rx_mode)),
                               static_cast<std::uint8_t>(cat_tt550_mode_char(tx_mode)), kCr};
    radio_send_now(f, 4);
}

void send_rx_tuning(int hz, int mode) {
    Tt550Tuning t{};
    if (cat_tt550_rx_tuning(hz, mode, &t)) send_word_frame('N', t);
}

void send_tx_tuning(int hz, int mode) {
    Tt550Tuning t{};
    if (cat_tt550_tx_tuning(hz, mode, &t)) send_word_frame('T', t);
}

void send_o_setting(char which) {
    const std::uint8_t f[4] = {'O', static_cast<std::uint8_t>(which), 0x01, kCr};
    radio_send_now(f, 4);
}

void send_reset() {
    send3('X', 'X');
    timer_start(EV_RADIO_CONFIG_TIMER, kResetRetryMs);
}

// The saved record's RX tuning, modes and the wide filter.
void send_saved() {
    send_rx_tuning(g_saved.rx_freq, g_saved.rx_mode);
    send_modes(g_saved.rx_mode, g_saved.tx_mode);
    send3('W', kFreqFilter);
}

// The text after leading blanks.
const char* skip_blanks(const char* line, int length, int* rest) {
    int i = 0;
    while (i < length && line[i] == ' ') ++i;
    if (i == length) i = 0;
    *rest = length - i;
    return line + i;
}

bool begins(const char* text, int n, const char* word) {
    int w = static_cast<int>(std::strlen(word));
    return n >= w && std::memcmp(text, word, static_cast<std::size_t>(w)) == 0;
}

}  // namespace

bool cat_tt550_rx_tuning(int hz, int mode, Tt550Tuning* out) {
    const OffsetRow* r = find_offsets(kRxOffsets, mode);
    if (r == nullptr) return false;
    double x = hz / 1000000.0 - 0.00125 + r->sign * (r->a + r->b) / 1000000.0;
    coarse_fine(x, out);
    out->third = static_cast<int>(std::trunc((r->a + r->b + 8000) * 2.73));
    return true;
}

bool cat_tt550_tx_tuning(int hz, int mode, Tt550Tuning* out) {
    const OffsetRow* r = find_offsets(kTxOffsets, mode);
    if (r == nullptr) return false;
    double x = hz / 1000000.0 - 0.00125 + r->sign * r->a / 1000000.0;
    coarse_fine(x, out);
    out->third = static_cast<int>(std::trunc((r->a + r->b) * 2.73));
    return true;
}

char cat_tt550_mode_char(int mode) {
    for (const ModeRow& r : kModes) {
        if (r.mode == mode) return r.code;
    }
    return '1';
}

char cat_tt550_tx_enable_char(int code) {
    if (code < 0 || code >= static_cast<int>(kTxEnable.size())) return '9';
    return kTxEnable[static_cast<std::size_t>(code)];
}

void cat_tt550_tune(const ChannelRecord& ch) {
    send_modes(ch.rx_mode, ch.tx_mode);
    send3('W', kTuneFilter);
    send_rx_tuning(ch.rx_freq, ch.rx_mode);
    send3('B', ch.attn == 1 ? '1' : '0');
    send3('C', kCSetting);
    send_tx_tuning(ch.tx_freq, ch.tx_mode);
    cat_tt550_set_tx_enable(ch.permission == 1 || ch.permission == 3 ? 1 : 0);
    send3('P', static_cast<std::uint8_t>(ch.tx_audio * 255 / 100));
}

void cat_tt550_set_volume(int level) { send3('V', static_cast<std::uint8_t>(std::trunc(level * 2.55))); }
void cat_tt550_set_att(int value) { send3('B', static_cast<std::uint8_t>(value)); }
void cat_tt550_set_squelch(int level) { send3('S', static_cast<std::uint8_t>(level)); }
void cat_tt550_set_dsp(int nr, int notch) {
    const std::uint8_t f[4] = {'K', static_cast<std::uint8_t>(nr), static_cast<std::uint8_t>(notch), kCr};
    radio_send_now(f, 4);
}
void cat_tt550_set_agc(int arg) { send3('G', arg == 0 ? '1' : arg == 1 ? '2' : '3'); }
void cat_tt550_set_tx_enable(int code) { send3('#', static_cast<std::uint8_t>(cat_tt550_tx_enable_char(code))); }
void cat_tt550_query(int code) {
    char letter = code >= 1 && code < static_cast<int>(kQueryLetters.size())
                      ? kQueryLetters[static_cast<std::size_t>(code)]
                      : 'V';
    send3('?', static_cast<std::uint8_t>(letter));
}

void cat_tt550_ptt_on() { send3('Q', '1'); }
void cat_tt550_ptt_off() { send3('Q', '0'); }
void cat_tt550ma_ptt_on() {
    send3('Q', '1');
    send_o_setting('1');
}
void cat_tt550ma_ptt_off() {
    send3('Q', '0');
    send_o_setting('0');
}

void cat_tt550_set_freq(int hz) {
    g_saved.rx_freq = hz;
    g_saved.tx_freq = hz;
    send_saved();
}

void cat_tt550_set_mode(int mode) {
    g_saved.rx_mode = mode;
    g_saved.tx_mode = mode;
    send_saved();
}

void cat_tt550_init() {
    g_retry_count = kFirstRetries;
    g_start_state = TT550_WAITING;
    send_reset();
}

void cat_tt550_on_timer(int id) {
    switch (g_start_state) {
        case TT550_WAITING:
            if (id != EV_RADIO_CONFIG_TIMER) return;
            if (g_retry_count != 0) {
                --g_retry_count;
                send_reset();
                return;
            }
            // The operator is told without holding the engine thread; the
            // cycle goes on as after the acknowledgement.
            plat_notice("Pegasus does not respond.\nCheck connections.\nRestart Program.");
            radio_no_answer();
            g_retry_count = kLaterRetries;
            send_reset();
            return;
        case TT550_DSP_STARTED: return;
        default: cat_tt550_query(kStatusQuery); return;
    }
}

void cat_tt550_parse_reply(const char* line, int length) {
    if (length > 0) radio_heard();
    int n = 0;
    const char* text = skip_blanks(line, length, &n);
    if (begins(text, n, "DSP START")) {
        send3('P', '1');
        timer_cancel(EV_RADIO_CONFIG_TIMER);
        g_start_state = TT550_DSP_STARTED;
    } else if (begins(text, n, "RADIO START")) {
        timer_cancel(EV_RADIO_CONFIG_TIMER);
        g_start_state = TT550_RADIO_STARTED;
        send_o_setting(db_get_radio_model() == kTt550MaModel ? '0' : '1');
        cat_tt550_set_tx_enable(1);
        cat_tt550_set_tx_enable(8);
        send3('H', 0x00);
        cat_tt550_set_agc(kAgcFastArg);
        timer_start_periodic(EV_RADIO_CONFIG_TIMER, kPollMs);
    }
}

int cat_tt550_start_state() { return g_start_state; }
int cat_tt550_retry_count() { return g_retry_count; }

bool cat_tt550_setup(int model) {
    cat_setup_line(model == kTt550MaModel ? "Pegasus TT550 being initialized for MIC/AUX port"
                                          : "Pegasus TT550 being initialized for AUX port");
    if (!radio_setup_open_cat("57600,N,8,1", kCr, kCr)) return false;
    // The Pegasus paces its port by RTS/CTS.
    if (!radio_cat_port().set_handshaking(SERIAL_HS_RTS)) return false;
    cat_setup_pause();
    cat_tt550_init();
    cat_setup_pause();
    cat_setup_line("Pegasus TT550 AGC set to FAST");
    cat_tt550_set_att(0);
    cat_setup_pause();
    cat_setup_line("Pegasus TT550 ATTENUATOR set to OFF");
    cat_tt550_set_squelch(0);
    cat_setup_pause();
    cat_setup_line("Pegasus TT550 SQUELCH set to OPEN");
    cat_setup_line("Please set your NOISE BLANKER to OFF");
    cat_tt550_set_dsp(0, 0);
    cat_setup_pause();
    cat_setup_line("Pegasus TT550 NOISE REDUCTION set to OFF");
    cat_setup_line("Pegasus TT550 NOTCH set to OFF");
    cat_setup_line("Pegasus TT550 has been initialized for MIC/AUX port");
    return true;
}

// ---- Operations table ------------------------------------------------------------

namespace {

void op_tune(int, const ChannelRecord& ch) { cat_tt550_tune(ch); }

void op_set_volume(int, int level) { cat_tt550_set_volume(level); }

void op_mute(int, bool mute) { cat_tt550_set_volume(mute ? 0 : radio_volume.load()); }

void op_ptt_on(int model, bool) {
    if (model == RADIO_MODEL_TT550MA) cat_tt550ma_ptt_on();
    else cat_tt550_ptt_on();
}

void op_ptt_off(int model, bool) {
    if (model == RADIO_MODEL_TT550MA) cat_tt550ma_ptt_off();
    else cat_tt550_ptt_off();
}

void op_dispatch_reply(int, const char* line, int length) { cat_tt550_parse_reply(line, length); }

void op_on_timer(int, int id) { cat_tt550_on_timer(id); }

}  // namespace

constexpr RadioOps cat_tt550_ops = {
    .family = "TT550",
    .setup = cat_tt550_setup,
    .attenuator = RADIO_NO_OP,
    .antenna = RADIO_NO_OP,
    .atu = RADIO_NO_OP,
    .tune = op_tune,
    .set_volume = op_set_volume,
    .sync_tx_freq = RADIO_NO_OP,
    .program_channel = RADIO_NO_OP,
    .mute = op_mute,
    .scan_mute = RADIO_NO_OP,
    .ptt_on = op_ptt_on,
    .ptt_off = op_ptt_off,
    .atu_tune = RADIO_NO_OP,
    .split_step = RADIO_NO_OP,
    .scan_start = RADIO_NO_OP,
    .scan_stop = RADIO_NO_OP,
    .dispatch_reply = op_dispatch_reply,
    .tx_poll = RADIO_NO_OP,
    .on_timer = op_on_timer,
    .release = RADIO_NO_OP,
};
static_assert(radio_ops_first_empty(cat_tt550_ops) == nullptr, "each entry an operation or RADIO_NO_OP");
