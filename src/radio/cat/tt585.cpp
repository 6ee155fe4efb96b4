// Ten-Tec TT585 Paragon keypad commands.
#include "radio/cat/tt585.h"

#include <array>
#include <cstdint>

#include "core/db.h"
#include "platform/plat_time.h"
#include "radio/cat/cat_text.h"
#include "radio/radio.h"
#include "radio/radio_ops.h"

namespace {

constexpr int kKeyPauseMs = 150;  // the radio takes one keystroke per 150 ms
constexpr int kFskExtraPauseMs = 200;
constexpr std::uint8_t kMhzSeparator = 'W';
constexpr std::uint8_t kEnter = 0x40;
constexpr int kFsk = 6;

struct ModeRow {
    int mode;
    char key;
};
// LSB N, USB O, CW P, FM L, AM M, TUNE Q; FSK separately; the rest O.
constexpr std::array kModes = {ModeRow{0, 'N'}, ModeRow{1, 'O'}, ModeRow{2, 'P'},
                               ModeRow{3, 'L'}, ModeRow{5, 'M'}, ModeRow{9, 'Q'}};

int g_last_mode = 0;

void key(std::uint8_t b) {
    radio_send_now(&b, 1);
    plat_sleep_ms(kKeyPauseMs);
}

void digit(int d) { key(static_cast<std::uint8_t>('0' + d)); }

}  // namespace

void cat_tt585_set_freq(int hz) {
    if (hz < 0 || hz > 99999999) return;
    digit(hz / 10000000);
    digit(hz % 10000000 / 1000000);
    key(kMhzSeparator);
    int r = hz % 1000000;
    digit(r / 100000);
    digit(r % 100000 / 10000);
    digit(r % 10000 / 1000);
    digit(r % 1000 / 100);
    digit(r % 100 / 10);
    key(kEnter);
}

void cat_tt585_set_mode(int mode) {
    if (mode == kFsk) {
        key('X');
        plat_sleep_ms(kFskExtraPauseMs);
        key('P');
        return;
    }
    for (const ModeRow& r : kModes) {
        if (r.mode == mode) {
            key(static_cast<std::uint8_t>(r.key));
            return;
        }
    }
    key('O');
}

void cat_tt585_tune(const ChannelRecord& ch) {
    cat_tt585_set_freq(ch.rx_freq);
    cat_tt585_set_mode(ch.rx_mode);
    g_last_mode = ch.rx_mode;
}

void cat_tt585_ptt_on() {}
void cat_tt585_ptt_off() {}

void cat_tt585_key(char k) {
    if (k == 'T' || k == 'S' || k == 'R' || k == 'V' || k == 'U') key(static_cast<std::uint8_t>(k));
}

void cat_tt585_parse_reply(const char* line, int length) {
    (void)line;
    (void)length;
}

int cat_tt585_last_mode() { return g_last_mode; }

bool cat_tt585_setup() {
    cat_setup_line("Ten-Tec Paragon I TT585 being initialized");
    if (!radio_setup_open_cat("1200,N,8,1", 0x0D, 0x0A)) return false;
    cat_setup_pause();
    cat_setup_line("Ten-Tec Paragon I TT585 has been initialized");
    return true;
}

// ---- Operations table ------------------------------------------------------------

namespace {

bool op_setup(int) { return cat_tt585_setup(); }

void op_tune(int, const ChannelRecord& ch) { cat_tt585_tune(ch); }

void op_ptt_on(int, bool) { cat_tt585_ptt_on(); }

// The keying builders send nothing: the radio is keyed by its lines only.
bool op_keyed_by_command(int, bool) { return false; }

void op_ptt_off(int, bool) { cat_tt585_ptt_off(); }

void op_dispatch_reply(int, const char* line, int length) { cat_tt585_parse_reply(line, length); }

}  // namespace

constexpr RadioOps cat_tt585_ops = {
    .family = "TT585",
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
    .keyed_by_command = op_keyed_by_command,
    .atu_tune = RADIO_NO_OP,
    .split_step = RADIO_NO_OP,
    .scan_start = RADIO_NO_OP,
    .scan_stop = RADIO_NO_OP,
    .dispatch_reply = op_dispatch_reply,
    .tx_poll = RADIO_NO_OP,
    .on_timer = RADIO_NO_OP,
    .release = RADIO_NO_OP,
};
static_assert(radio_ops_first_empty(cat_tt585_ops) == nullptr, "each entry an operation or RADIO_NO_OP");
