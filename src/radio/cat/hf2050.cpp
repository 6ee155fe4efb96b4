// HF2050 receiver.
#include "radio/cat/hf2050.h"

#include <array>
#include <cstdio>

#include "core/db.h"
#include "platform/plat_time.h"
#include "radio/radio.h"
#include "radio/radio_ops.h"

namespace {

constexpr int kStepPauseMs = 200;

void send_text(const char* text, int n) {
    if (n > 0) radio_send(text, n);
}

// Squelch ladder: inclusive ranges of the 0..255 level, evaluated in this
// order with the last match winning (so a shared end such as 68 or 238
// takes the lower step); a level between two ranges gives 0.
struct SquelchRange {
    double low;
    double high;
    int step;
};
constexpr std::array kSquelch = {
    SquelchRange{255, 1e300, 15}, SquelchRange{238, 255, 15}, SquelchRange{222, 238, 14}, SquelchRange{205, 221, 13},
    SquelchRange{188, 204, 12},   SquelchRange{171, 187, 11}, SquelchRange{154, 170, 10}, SquelchRange{137, 153, 9},
    SquelchRange{120, 136, 8},    SquelchRange{103, 119, 7},  SquelchRange{86, 102, 6},   SquelchRange{67, 85, 5},
    SquelchRange{52, 68, 4},      SquelchRange{35, 51, 3},    SquelchRange{18, 34, 2},    SquelchRange{1, 17, 1},
    SquelchRange{-1e300, 0, 0},
};

void log_setup(const char* text) {
    char body[96];
    std::snprintf(body, sizeof body, "Radio Setup: HF2050 %s]", text);
    radio_log(body);
}

}  // namespace

bool cat_hf2050_setup() {
    log_setup("being initialized");
    if (!radio_setup_open_cat("19200,N,8,1", '\r', '\r')) return false;
    cat_hf2050_init();
    plat_sleep_ms(kStepPauseMs);
    log_setup("Filter set to 3200hz");
    cat_hf2050_set_att_off();
    plat_sleep_ms(kStepPauseMs);
    log_setup("Attenuator set to OFF");
    cat_hf2050_set_squelch(0);
    plat_sleep_ms(kStepPauseMs);
    log_setup("SQUELCH set to OFF");
    cat_hf2050_set_agc(3);
    plat_sleep_ms(kStepPauseMs);
    log_setup("AGC set to FAST");
    log_setup("has been initialized");
    return true;
}

int cat_hf2050_squelch_step(double level) {
    int step = 0;
    for (const SquelchRange& r : kSquelch) {
        if (level >= r.low && level <= r.high) step = r.step;
    }
    return step;
}

void cat_hf2050_set_freq(long long hz) {
    if (hz < 0 || hz > 99999999) return;  // the field holds 8 characters
    char buf[16];
    send_text(buf, std::snprintf(buf, sizeof buf, "FR %8.2f\r", static_cast<double>(hz) / 1000000.0));
}

void cat_hf2050_set_mode(int mode) {
    const char* text;
    switch (mode) {
        case 0: text = "MO LS\r"; break;
        case 1: text = "MO US\r"; break;
        case 2: text = "MO CW\r"; break;
        case 5: text = "MO AM\r"; break;
        case 7: text = "MO LS\r"; break;   // RTTY on LSB
        case 15: text = "MO IS\r"; break;  // independent sidebands
        default: return;
    }
    send_text(text, 6);
}

void cat_hf2050_send_defaults() {
    static constexpr char kDefaults[] = "UN 00; BW 3200; SQ 0; NB 0; BF 0; RF 0;\r";
    send_text(kDefaults, static_cast<int>(sizeof kDefaults) - 1);
}

void cat_hf2050_init() { cat_hf2050_send_defaults(); }

void cat_hf2050_set_squelch(double level) {
    char buf[8];
    send_text(buf, std::snprintf(buf, sizeof buf, "SQ %d\r", cat_hf2050_squelch_step(level)));
}

void cat_hf2050_set_att_on() { send_text("RF 40\r", 6); }
void cat_hf2050_set_att_off() { send_text("RF 0\r", 5); }

void cat_hf2050_set_agc(int speed) {
    if (speed < 0) return;
    const char* text = speed == 0 ? "AG OF\r" : speed == 3 ? "AG FA\r" : "AG SL\r";
    send_text(text, 6);
}

void cat_hf2050_set_bandwidth(int hz) {
    int bw = hz <= 300 ? 300 : hz <= 1001 ? 1000 : hz <= 3201 ? 3200 : 6000;
    char buf[12];
    send_text(buf, std::snprintf(buf, sizeof buf, "BW %d\r", bw));
}

void cat_hf2050_release() { cat_hf2050_stub_a(); }
void cat_hf2050_stub_a() {}
void cat_hf2050_stub_b() {}
void cat_hf2050_stub_c() {}

void cat_hf2050_parse_reply(const char* line, int length) {
    (void)line;
    (void)length;
    radio_reply_done();
}

// ---- Operations table ------------------------------------------------------------

namespace {

bool op_setup(int) { return cat_hf2050_setup(); }

void op_attenuator(int, const ChannelRecord& ch) {
    if (ch.attn == 1) cat_hf2050_set_att_on();
    else cat_hf2050_set_att_off();
}

void op_tune(int, const ChannelRecord& ch) {
    cat_hf2050_set_freq(ch.rx_freq);
    cat_hf2050_set_mode(ch.rx_mode);
}

void op_dispatch_reply(int, const char* line, int length) { cat_hf2050_parse_reply(line, length); }

void op_release(int) { cat_hf2050_release(); }

}  // namespace

constexpr RadioOps cat_hf2050_ops = {
    .family = "HF2050",
    .setup = op_setup,
    .attenuator = op_attenuator,
    .antenna = RADIO_NO_OP,
    .atu = RADIO_NO_OP,
    .tune = op_tune,
    .set_volume = RADIO_NO_OP,
    .sync_tx_freq = RADIO_NO_OP,
    .program_channel = RADIO_NO_OP,
    .mute = RADIO_NO_OP,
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
    .release = op_release,
};
static_assert(radio_ops_first_empty(cat_hf2050_ops) == nullptr, "each entry an operation or RADIO_NO_OP");
