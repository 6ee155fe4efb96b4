// WJ8711 and HF1000 text commands.
#include "radio/cat/wj8711.h"

#include <array>

#include "core/db.h"
#include "radio/cat/cat_text.h"
#include "radio/radio.h"
#include "radio/radio_ops.h"

namespace {

constexpr char kLf = 0x0A;
constexpr int kHf1000 = 84;

struct ModeRow {
    int mode;
    const char* format;
};
constexpr std::array kModes = {
    ModeRow{0, "DET 5%c"},  // LSB
    ModeRow{1, "DET 4%c"},  // USB
    ModeRow{7, "DET 4%c"},  // RTTY
    ModeRow{2, "DET 3%c"},  // CW
    ModeRow{3, "DET 2%c"},  // FM
    ModeRow{4, "DET 2%c"},  // FMW
    ModeRow{5, "DET 1%c"},  // AM
};

}  // namespace

void cat_wj8711_set_freq(int hz) { cat_text_send("FRQ %8.6f%c", hz / 1000000.0, kLf); }

void cat_wj8711_set_mode(int mode) {
    for (const ModeRow& r : kModes) {
        if (r.mode == mode) {
            cat_text_send(r.format, kLf);
            return;
        }
    }
}

void cat_wj8711_init() {}

void cat_wj8711_parse_reply(const char* line, int length) {
    (void)line;
    (void)length;
    radio_reply_done();
}

bool cat_wj8711_setup(int model) {
    const char* name = model == kHf1000 ? "HF1000" : "WJ8711";
    cat_setup_line("%s being initialized", name);
    if (!radio_setup_open_cat("9600,N,8,1", kLf, kLf)) return false;
    cat_wj8711_init();
    cat_setup_line("%s has been initialized", name);
    return true;
}

// ---- Operations table ------------------------------------------------------------

namespace {

void op_tune(int, const ChannelRecord& ch) {
    cat_wj8711_set_freq(ch.rx_freq);
    cat_wj8711_set_mode(ch.rx_mode);
}

void op_dispatch_reply(int, const char* line, int length) { cat_wj8711_parse_reply(line, length); }

}  // namespace

constexpr RadioOps cat_wj8711_ops = {
    .family = "WJ8711",
    .setup = cat_wj8711_setup,
    .attenuator = RADIO_NO_OP,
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
    .release = RADIO_NO_OP,
};
static_assert(radio_ops_first_empty(cat_wj8711_ops) == nullptr, "each entry an operation or RADIO_NO_OP");
