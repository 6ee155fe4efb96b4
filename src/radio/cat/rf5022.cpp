// RF5022 text commands.
#include "radio/cat/rf5022.h"

#include <array>

#include "core/db.h"
#include "radio/cat/cat_text.h"
#include "radio/radio.h"
#include "radio/radio_ops.h"

namespace {

constexpr char kCr = 0x0D;
constexpr int kAgcFast = 2;

struct ModeRow {
    int mode;
    const char* format;
};
constexpr std::array kModes = {
    ModeRow{0, "MODE LS%c"},  // LSB
    ModeRow{7, "MODE LS%c"},  // RTTY
    ModeRow{1, "MODE US%c"},  // USB
    ModeRow{2, "MODE CW%c"},  // CW
    ModeRow{5, "MODE AM%c"},  // AM
};

// AGC speeds 1..5.
constexpr std::array kAgc = {"AG DA%c", "AG FA%c", "AG ME%c", "AG SL%c", "AG OF%c"};
constexpr std::array kAntennas = {"ANTENNA AU%c", "ANTENNA TU%c", "ANTENNA BN%c"};

// Seven digits from the 10 MHz to the 10 Hz digit; the 1 Hz digit is dropped.
int freq_digits(int hz) { return (hz < 0 ? 0 : hz) / 10 % 10000000; }

}  // namespace

void cat_rf5022_set_rx_freq(int hz) { cat_text_send("RXF %07d%c", freq_digits(hz), kCr); }
void cat_rf5022_set_tx_freq(int hz) { cat_text_send("TXF %07d%c", freq_digits(hz), kCr); }
void cat_rf5022_set_freq(int hz) { cat_text_send("FR %07d%c", freq_digits(hz), kCr); }

void cat_rf5022_set_mode(int mode) {
    for (const ModeRow& r : kModes) {
        if (r.mode == mode) {
            cat_text_send(r.format, kCr);
            return;
        }
    }
}

void cat_rf5022_set_agc(int speed) {
    if (speed < 1 || speed > static_cast<int>(kAgc.size())) return;
    cat_text_send(kAgc[static_cast<std::size_t>(speed - 1)], kCr);
}

void cat_rf5022_ptt_on() { cat_text_send("K On%c", kCr); }
void cat_rf5022_ptt_off() { cat_text_send("K Off%c", kCr); }

void cat_rf5022_set_antenna(int n) {
    if (n < 1 || n > static_cast<int>(kAntennas.size())) return;
    cat_text_send(kAntennas[static_cast<std::size_t>(n - 1)], kCr);
}

void cat_rf5022_set_squelch_on(int on) { cat_text_send(on == 1 ? "SQ On%c" : "SQ Off%c", kCr); }

void cat_rf5022_set_squelch_level(int level) {
    if (level < 10) cat_text_send("{SQ 0%i%c", level, kCr);
    else cat_text_send("{SQ %i%c", level, kCr);
}

void cat_rf5022_set_mute_voice(int on) { cat_text_send(on == 1 ? "MUTE=VOICE%c" : "MUTE=OFF%c", kCr); }

void cat_rf5022_parse_reply(const char* line, int length) {
    (void)line;
    (void)length;
    radio_reply_done();
}

bool cat_rf5022_setup() {
    cat_setup_line("RF5022 being initialized");
    if (!radio_setup_open_cat("9600,N,8,1", kCr, kCr)) return false;
    cat_setup_pause();
    cat_rf5022_set_agc(kAgcFast);
    cat_setup_pause();
    cat_setup_line("RF5022 set AGC to FAST");
    cat_setup_line("RF5022 initialization completed");
    return true;
}

// ---- Operations table ------------------------------------------------------------

namespace {

bool op_setup(int) { return cat_rf5022_setup(); }

void op_tune(int, const ChannelRecord& ch) {
    cat_rf5022_set_mode(ch.rx_mode);
    cat_rf5022_set_rx_freq(ch.rx_freq);
    cat_rf5022_set_tx_freq(ch.tx_freq);
}

void op_ptt_on(int, bool) { cat_rf5022_ptt_on(); }

void op_ptt_off(int, bool) { cat_rf5022_ptt_off(); }

void op_split_step(int, bool) { cat_rf5022_set_tx_freq(db_current_tx_freq()); }

void op_dispatch_reply(int, const char* line, int length) { cat_rf5022_parse_reply(line, length); }

}  // namespace

constexpr RadioOps cat_rf5022_ops = {
    .family = "RF5022",
    .setup = op_setup,
    .attenuator = RADIO_NO_OP,
    .antenna = RADIO_NO_OP,
    .atu = RADIO_NO_OP,
    .tune = op_tune,
    .set_volume = RADIO_NO_OP,
    .sync_tx_freq = RADIO_NO_OP,
    .program_channel = RADIO_NO_OP,
    .mute = RADIO_NO_OP,
    .scan_mute = RADIO_NO_OP,
    .ptt_on = op_ptt_on,
    .ptt_off = op_ptt_off,
    .atu_tune = RADIO_NO_OP,
    .split_step = op_split_step,
    .scan_start = RADIO_NO_OP,
    .scan_stop = RADIO_NO_OP,
    .dispatch_reply = op_dispatch_reply,
    .tx_poll = RADIO_NO_OP,
    .on_timer = RADIO_NO_OP,
    .release = RADIO_NO_OP,
};
static_assert(radio_ops_first_empty(cat_rf5022_ops) == nullptr, "each entry an operation or RADIO_NO_OP");
