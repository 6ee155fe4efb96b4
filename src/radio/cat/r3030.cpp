// R3030 command set.
#include "radio/cat/r3030.h"

#include <array>

#include "core/db.h"
#include "radio/cat/cat_common.h"
#include "radio/cat/cat_text.h"
#include "radio/radio.h"
#include "radio/radio_ops.h"

namespace {

constexpr char kStx = 0x02;
constexpr char kCr = 0x0D;
constexpr int kMinHz = 10000;
constexpr int kMaxHz = 30000000;
constexpr double kSetupFilterHz = 2700.0;
constexpr int kAgcFast = 3;

struct ModeRow {
    int mode;
    const char* format;  // STX, CR
};
constexpr std::array kModes = {
    ModeRow{0, "%c01ML%c"},  // LSB
    ModeRow{1, "%c01MU%c"},  // USB
    ModeRow{2, "%c01MC%c"},  // CW
    ModeRow{3, "%c01MF%c"},  // FM
    ModeRow{4, "%c01MF%c"},  // FMW
    ModeRow{5, "%c01MA%c"},  // AM
    ModeRow{7, "%c01ML%c"},  // RTTY
};

// Upper bandwidth edge of each class, Hz (class 5 ends below 8,000).
constexpr std::array kClassTop = {500.0, 1000.0, 2000.0, 2700.0, 3200.0};

const char* log_name(int model) {
    switch (model) {
        case RADIO_MODEL_R3030STX2: return "R3030 STX2";
        case RADIO_MODEL_R3030STX3: return "R3030 STX3";
        default: return "R3030 STX1";
    }
}

}  // namespace

void cat_r3030stx1_set_freq(int hz) {
    if (hz < kMinHz) hz = kMinHz;
    if (hz > kMaxHz) hz = kMaxHz;
    cat_text_send("%c01F%08i%c", kStx, hz, kCr);
}

void cat_r3030stx1_set_mode(int mode) {
    for (const ModeRow& r : kModes) {
        if (r.mode == mode) {
            cat_text_send(r.format, kStx, kCr);
            return;
        }
    }
}

void cat_r3030stx1_remote_on() { cat_text_send("%c01X1%c", kStx, kCr); }
void cat_r3030stx1_remote_off() { cat_text_send("%c01X0%c", kStx, kCr); }

int cat_r3030stx1_filter_class(double hz) {
    for (std::size_t i = 0; i < kClassTop.size(); ++i) {
        if (hz <= kClassTop[i]) return static_cast<int>(i);
    }
    return hz < 8000.0 ? 5 : 6;
}

void cat_r3030stx1_set_filter(double hz) { cat_text_send("%c01W%1i%c", kStx, cat_r3030stx1_filter_class(hz), kCr); }
void cat_r3030stx1_set_att_on() { cat_text_send("%c01G040%c", kStx, kCr); }
void cat_r3030stx1_set_att_off() { cat_text_send("%c01G000%c", kStx, kCr); }

void cat_r3030stx1_set_agc(int speed) {
    if (speed >= 0 && speed <= 3) cat_text_send("%c01A1%c", kStx, kCr);
    else cat_text_send("M1%c", kCr);
}

void cat_r3030stx1_parse_reply(const char* line, int length) {
    (void)line;
    (void)length;
    radio_reply_done();
}

bool cat_r3030stx1_setup(int model) {
    const CatSetupStep steps[] = {
        {nullptr, cat_r3030stx1_remote_on},
        {"Filter set to 2700hz", [] { cat_r3030stx1_set_filter(kSetupFilterHz); }},
        {"Attenuator set to OFF", cat_r3030stx1_set_att_off},
        {"AGC set to FAST", [] { cat_r3030stx1_set_agc(kAgcFast); }},
    };
    return cat_setup_reported(log_name(model), "19200,N,8,1", steps);
}

// ---- Operations table ------------------------------------------------------------

namespace {

void op_attenuator(int, const ChannelRecord& ch) {
    if (ch.attn == 1) cat_r3030stx1_set_att_on();
    else cat_r3030stx1_set_att_off();
}

void op_tune(int, const ChannelRecord& ch) {
    cat_r3030stx1_set_freq(ch.rx_freq);
    cat_r3030stx1_set_mode(ch.rx_mode);
}

void op_dispatch_reply(int, const char* line, int length) { cat_r3030stx1_parse_reply(line, length); }

void op_release(int) { cat_r3030stx1_remote_off(); }

}  // namespace

constexpr RadioOps cat_r3030_ops = {
    .family = "R3030",
    .setup = cat_r3030stx1_setup,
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
static_assert(radio_ops_first_empty(cat_r3030_ops) == nullptr, "each entry an operation or RADIO_NO_OP");
