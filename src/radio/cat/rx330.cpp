// Ten-Tec RX-330 / RX-331 / RX-340 command set.
#include "radio/cat/rx330.h"

#include <array>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "core/db.h"

#include "radio/cat/cat_common.h"
#include "radio/cat/cat_text.h"
#include "radio/radio.h"
#include "radio/radio_ops.h"

namespace {

constexpr char kCr = 0x0D;
constexpr int kModelRx340 = RADIO_MODEL_RX340;

// Formats and queues one command. The RX-340's serial port takes its
// commands without the "$1" address that the RX-330 and RX-331 need.
void rx_send(const char* format, ...) __attribute__((format(printf, 1, 2)));
void rx_send(const char* format, ...) {
    char text[kCatSlotSize];
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (n < 0 || n >= static_cast<int>(sizeof text)) return;
    const char* out = text;
    if (db_get_radio_model() == kModelRx340 && n >= 2 && text[0] == '$' && text[1] == '1') {
        out += 2;
        n -= 2;
    }
    radio_send(out, n);
}
constexpr double kSetupFilterHz = 2700.0;
constexpr int kAgcFast = 3;
constexpr double kPassbandLimitKhz = 2.0;
constexpr int kNotchLimitHz = 2000;

struct ModeRow {
    int mode;
    const char* format;  // "%c" takes CR
};
constexpr std::array kModes = {
    ModeRow{0, "$1D6%c"},  // LSB
    ModeRow{1, "$1D7%c"},  // USB
    ModeRow{2, "$1D3%c"},  // CW
    ModeRow{3, "$1D2%c"},  // FM
    ModeRow{4, "$1D2%c"},  // FMW
    ModeRow{5, "$1D1%c"},  // AM
    ModeRow{7, "$1D3%c"},  // RTTY
};

const char* log_name(int model) {
    switch (model) {
        case RADIO_MODEL_RX331: return "RX-331";
        case RADIO_MODEL_RX340: return "RX-340";
        default: return "RX-330";
    }
}

}  // namespace

void cat_rx330_set_freq(int hz) { rx_send("$1F%8.6f%c", hz / 1000000.0, kCr); }

void cat_rx330_set_mode(int mode) {
    for (const ModeRow& r : kModes) {
        if (r.mode == mode) {
            rx_send(r.format, kCr);
            return;
        }
    }
}

void cat_rx330_remote_on() { rx_send("$1*R1%c", kCr); }
void cat_rx330_remote_off() { rx_send("$1*R0%c", kCr); }
void cat_rx330_init() { cat_rx330_remote_on(); }
void cat_rx330_release() { cat_rx330_remote_off(); }

void cat_rx330_set_filter(double hz) {
    double khz = hz / 1000.0;
    if (hz <= 100.0) khz = 0.1;
    if (hz >= 16000.0) khz = 16.0;
    rx_send("$1I%2.2f%c", khz, kCr);
}

void cat_rx330_set_passband(double khz) {
    if (khz > kPassbandLimitKhz) khz = kPassbandLimitKhz;
    if (khz < -kPassbandLimitKhz) khz = -kPassbandLimitKhz;
    if (khz < 0) rx_send("$1P-%1.3f%c", -khz, kCr);
    else rx_send("$1P%1.3f%c", khz, kCr);
}

void cat_rx330_set_notch(int hz) {
    if (hz > kNotchLimitHz) hz = kNotchLimitHz;
    if (hz < -kNotchLimitHz) hz = -kNotchLimitHz;
    if (hz < 0) rx_send("$1N-%i%c", -hz, kCr);
    else rx_send("$1N%i%c", hz, kCr);
}

void cat_rx330_set_squelch(double level) {
    (void)level;
    rx_send("$1Q%i%c", 0, kCr);
}

void cat_rx330_set_att_on() { rx_send("$1K1%c", kCr); }
void cat_rx330_set_att_off() { rx_send("$1K3%c", kCr); }

void cat_rx330_set_agc(int speed) {
    if (speed <= 1) rx_send("M3%c", kCr);
    else if (speed == 2) rx_send("M2%c", kCr);
    else rx_send("M1%c", kCr);
}

void cat_rx330_parse_reply(const char* line, int length) {
    (void)line;
    (void)length;
    radio_reply_done();
}

bool cat_rx330_setup(int model) {
    const CatSetupStep steps[] = {
        {nullptr, cat_rx330_init},
        {"Filter set to 2700hz", [] { cat_rx330_set_filter(kSetupFilterHz); }},
        {"Attenuator set to OFF", cat_rx330_set_att_off},
        {"SQUELCH set to OFF", [] { cat_rx330_set_squelch(0.0); }},
        {"AGC set to FAST", [] { cat_rx330_set_agc(kAgcFast); }},
        {"NOTCH set to OFF", [] { cat_rx330_set_notch(0); }},
        {"PBS set to OFF", [] { cat_rx330_set_passband(0.0); }},
    };
    return cat_setup_reported(log_name(model), "9600,N,8,1", steps);
}

// ---- Operations table ------------------------------------------------------------

namespace {

void op_attenuator(int, const ChannelRecord& ch) {
    if (ch.attn == 1) cat_rx330_set_att_on();
    else cat_rx330_set_att_off();
}

void op_tune(int, const ChannelRecord& ch) {
    cat_rx330_set_freq(ch.rx_freq);
    cat_rx330_set_mode(ch.rx_mode);
}

void op_dispatch_reply(int, const char* line, int length) { cat_rx330_parse_reply(line, length); }

void op_release(int) { cat_rx330_release(); }

}  // namespace

constexpr RadioOps cat_rx33x_ops = {
    .family = "RX33x",
    .setup = cat_rx330_setup,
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
static_assert(radio_ops_first_empty(cat_rx33x_ops) == nullptr, "each entry an operation or RADIO_NO_OP");
