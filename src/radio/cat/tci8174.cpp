// TCI8174 brace commands.
#include "radio/cat/tci8174.h"

#include <array>

#include "core/db.h"
#include "radio/cat/cat_text.h"
#include "radio/radio.h"
#include "radio/radio_ops.h"

namespace {

constexpr char kBrace = '}';
constexpr int kMaxHz = 30000000;
constexpr int kFilterMinHz = 300;
constexpr int kFilterMaxHz = 6000;
constexpr int kSetupFilterHz = 2700;
constexpr int kSetupSquelch = 127;
constexpr int kAgcFast = 3;

struct ModeRow {
    int mode;
    const char* format;
};
constexpr std::array kModes = {
    ModeRow{0, "{AeL4  %c"},   // LSB
    ModeRow{7, "{AeL4  %c"},   // RTTY
    ModeRow{1, "{AeL3  %c"},   // USB
    ModeRow{2, "{AeL2  %c"},   // CW
    ModeRow{5, "{AeL1  %c"},   // AM
    ModeRow{15, "{AeL5  %c"},  // ISB
};

struct FilterRow {
    int top;  // upper edge, Hz
    char code;
};
constexpr std::array kFilters = {
    FilterRow{300, '5'},  FilterRow{500, '7'},  FilterRow{1000, '9'}, FilterRow{2200, '<'}, FilterRow{2400, ';'},
    FilterRow{2700, '='}, FilterRow{3000, '?'}, FilterRow{3100, '>'}, FilterRow{3200, '@'}, FilterRow{3300, 0},
    FilterRow{3600, 'A'}, FilterRow{4000, 'B'}, FilterRow{6000, '1'},
};

}  // namespace

void cat_tci8174_set_freq(int hz) {
    if (hz < 0 || hz >= kMaxHz) return;
    if (hz >= 10000000) cat_text_send("{Af%8i  %c", hz, kBrace);
    else if (hz >= 1000000) cat_text_send("{Af0%7i  %c", hz, kBrace);
    else cat_text_send("{Af00%6i  %c", hz, kBrace);
}

void cat_tci8174_set_mode(int mode) {
    for (const ModeRow& r : kModes) {
        if (r.mode == mode) {
            cat_text_send(r.format, kBrace);
            return;
        }
    }
}

char cat_tci8174_filter_code(int hz) {
    if (hz < kFilterMinHz) hz = kFilterMinHz;
    if (hz > kFilterMaxHz) hz = kFilterMaxHz;
    for (const FilterRow& r : kFilters) {
        if (hz <= r.top) return r.code;
    }
    return 0;
}

void cat_tci8174_set_filter(int hz) {
    char c = cat_tci8174_filter_code(hz);
    if (c != 0) cat_text_send("{Aef%c  %c", c, kBrace);
}

void cat_tci8174_set_volume(int level) {
    if (level < 0) level = 0;
    cat_text_send("{An3%03i  %c", level, kBrace);
}

void cat_tci8174_set_squelch(int level) {
    if (level < 0) level = 0;
    cat_text_send("{At%03i  %c", level, kBrace);
}

void cat_tci8174_set_att_on() { cat_text_send("{AbA0  %c", kBrace); }
void cat_tci8174_set_att_off() { cat_text_send("{Aba0  %c", kBrace); }

void cat_tci8174_set_agc(int speed) {
    if (speed <= 1) cat_text_send("{Aa2  %c", kBrace);
    else if (speed == 2) cat_text_send("{Aa3  %c", kBrace);
    else cat_text_send("{Aa4  %c", kBrace);
}

void cat_tci8174_parse_reply(const char* line, int length) {
    (void)line;
    (void)length;
    radio_reply_done();
}

bool cat_tci8174_setup() {
    cat_setup_line("TCI8174 being initialized");
    if (!radio_setup_open_cat("19200,N,8,1", kBrace, kBrace)) return false;
    cat_tci8174_set_filter(kSetupFilterHz);
    cat_setup_pause();
    cat_setup_line("TCI8174 Filter set to 2700hz");
    cat_tci8174_set_att_off();
    cat_setup_pause();
    cat_setup_line("TCI8174 Attenuator set to OFF");
    cat_tci8174_set_squelch(kSetupSquelch);
    cat_setup_pause();
    cat_setup_line("TCI8174 SQUELCH set to OFF");
    cat_tci8174_set_agc(kAgcFast);
    cat_setup_pause();
    cat_setup_line("TCI8174 AGC set to FAST");
    cat_setup_line("TCI8174 has been initialized");
    return true;
}

// ---- Operations table ------------------------------------------------------------

namespace {

// Receiver volume of the unmute, 0..100.
constexpr int kOpUnmuteLevel = 58;

bool op_setup(int) { return cat_tci8174_setup(); }

void op_attenuator(int, const ChannelRecord& ch) {
    if (ch.attn == 1) cat_tci8174_set_att_on();
    else cat_tci8174_set_att_off();
}

void op_tune(int, const ChannelRecord& ch) {
    cat_tci8174_set_freq(ch.rx_freq);
    cat_tci8174_set_mode(ch.rx_mode);
}

void op_set_volume(int, int level) { cat_tci8174_set_volume(level); }

void op_mute(int, bool mute) { cat_tci8174_set_volume(mute ? 0 : kOpUnmuteLevel); }

void op_dispatch_reply(int, const char* line, int length) { cat_tci8174_parse_reply(line, length); }

}  // namespace

constexpr RadioOps cat_tci8174_ops = {
    .family = "TCI8174",
    .setup = op_setup,
    .attenuator = op_attenuator,
    .antenna = RADIO_NO_OP,
    .atu = RADIO_NO_OP,
    .tune = op_tune,
    .set_volume = op_set_volume,
    .sync_tx_freq = RADIO_NO_OP,
    .program_channel = RADIO_NO_OP,
    .mute = op_mute,
    .scan_mute = RADIO_NO_OP,
    .ptt_on = RADIO_NO_OP,
    .ptt_off = RADIO_NO_OP,
    .atu_tune = RADIO_NO_OP,
    .split_step = RADIO_NO_OP,
    .scan_start = RADIO_NO_OP,
    .scan_stop = RADIO_NO_OP,
    .dispatch_reply = op_dispatch_reply,
    .tx_poll = RADIO_NO_OP,
    .on_timer = RADIO_NO_OP,
    .release = RADIO_NO_OP,
};
static_assert(radio_ops_first_empty(cat_tci8174_ops) == nullptr, "each entry an operation or RADIO_NO_OP");
