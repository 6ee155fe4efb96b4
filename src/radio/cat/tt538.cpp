// Ten-Tec star command set (TT538, RX350).
#include "radio/cat/tt538.h"

#include <array>

#include "core/ale_events.h"
#include "core/con.h"
#include "core/db.h"
#include "core/timer.h"
#include "platform/plat_serial.h"
#include "radio/cat/cat_text.h"
#include "radio/radio.h"
#include "radio/radio_ops.h"

namespace {

constexpr std::uint8_t kCr = 0x0D;
constexpr int kRx350Model = RADIO_MODEL_RX350;
// Handshaking value of the serial control for RTS/CTS.
constexpr int kHandshakeRts = 2;
constexpr int kFilter2850Hz = 12;
constexpr int kRfGainFull = 127;
constexpr int kAgcFast = 3;
// Volume byte of the unmuted receiver.
constexpr int kUnmuteVolume = 58;

// Letters of the star commands, in the manual's order.
enum StarLetter : std::uint8_t {
    STAR_VFO_A = 'A',
    STAR_VFO_B = 'B',
    STAR_AGC = 'G',
    STAR_SQUELCH = 'H',
    STAR_RF_GAIN = 'I',
    STAR_ATT = 'J',
    STAR_DSP = 'K',
    STAR_MODE = 'M',
    STAR_TWO_BYTE = 'P',
    STAR_R = 'R',
    STAR_S = 'S',
    STAR_VOLUME = 'U',
    STAR_FILTER = 'W',
};

constexpr std::array kQueryLetters = {'A', 'B', 'C', 'E', 'F', 'H', 'J', 'K', 'M',
                                      'O', 'P', 'R', 'S', 'V', 'W', 'X', 'Y'};

struct ModeRow {
    int mode;
    char code;
};
// LSB '2', USB '1', CW '3', FM '4', AM '0', CW_R '3'; the rest '1'.
constexpr std::array kModes = {ModeRow{0, '2'}, ModeRow{1, '1'}, ModeRow{2, '3'},
                               ModeRow{3, '4'}, ModeRow{5, '0'}, ModeRow{8, '3'}};

void send_byte_setting(StarLetter letter, int value) {
    const std::uint8_t f[4] = {'*', letter, static_cast<std::uint8_t>(value), kCr};
    radio_send(f, 4);
}

void send_char_setting(StarLetter letter, char c) {
    const std::uint8_t f[4] = {'*', letter, static_cast<std::uint8_t>(c), kCr};
    radio_send(f, 4);
}

void send_freq(StarLetter vfo, int hz) {
    auto u = static_cast<std::uint32_t>(hz);
    const std::uint8_t f[7] = {'*',
                               vfo,
                               static_cast<std::uint8_t>(u >> 24),
                               static_cast<std::uint8_t>(u >> 16),
                               static_cast<std::uint8_t>(u >> 8),
                               static_cast<std::uint8_t>(u),
                               kCr};
    radio_send(f, 7);
}

void send_modes(int rx_mode, int tx_mode) {
    const std::uint8_t f[5] = {'*', STAR_MODE, static_cast<std::uint8_t>(cat_tt538_mode_char(rx_mode)),
                               static_cast<std::uint8_t>(cat_tt538_mode_char(tx_mode)), kCr};
    radio_send(f, 5);
}

void full_tune(const ChannelRecord& ch) {
    send_freq(STAR_VFO_A, ch.rx_freq);
    send_freq(STAR_VFO_B, ch.tx_freq);
    send_modes(ch.rx_mode, ch.tx_mode);
}

void parse_reply(const char* line, int length, const char* name) {
    if (length > 0 && line[0] == 'Z') {
        con_print("[%s][%s][%s command not recognized]\n", con_time_text().c_str(),
                  con_channel_text(db_current_channel()).c_str(), name);
        radio_reply_rejected();
        return;
    }
    radio_reply_done();
}

}  // namespace

char cat_tt538_mode_char(int mode) {
    for (const ModeRow& r : kModes) {
        if (r.mode == mode) return r.code;
    }
    return '1';
}

void cat_tt538_tune(const ChannelRecord& ch) { full_tune(ch); }
void cat_tt538_set_freq(int hz) { send_freq(STAR_VFO_A, hz); }
void cat_tt538_set_tx_freq(int hz) { send_freq(STAR_VFO_B, hz); }
void cat_tt538_set_mode(int mode) { send_modes(mode, mode); }
void cat_tt538_ptt_on() {}
void cat_tt538_ptt_off() {}
void cat_tt538_set_volume(int level) { send_byte_setting(STAR_VOLUME, level); }
void cat_tt538_set_filter(int code) { send_byte_setting(STAR_FILTER, code); }
void cat_tt538_set_agc(int speed) {
    if (speed < 1 || speed > 3) return;
    send_char_setting(STAR_AGC, static_cast<char>('0' + speed));
}
void cat_tt538_set_rf_gain(int level) { send_byte_setting(STAR_RF_GAIN, level); }
void cat_tt538_set_squelch(int level) { send_byte_setting(STAR_SQUELCH, level); }
void cat_tt538_set_att_off() { send_char_setting(STAR_ATT, '0'); }
void cat_tt538_set_att_on() { send_char_setting(STAR_ATT, '1'); }
void cat_tt538_set_dsp_off(int unused) {
    (void)unused;
    const std::uint8_t f[6] = {'*', STAR_DSP, 0x00, 0x00, 0x00, kCr};
    radio_send(f, 6);
}
void cat_tt538_set_two_byte(int value) {
    const std::uint8_t f[5] = {'*', STAR_TWO_BYTE, static_cast<std::uint8_t>(value >> 8),
                               static_cast<std::uint8_t>(value), kCr};
    radio_send(f, 5);
}
void cat_tt538_set_s(int value) { send_byte_setting(STAR_S, value); }
void cat_tt538_set_r(int value) { send_byte_setting(STAR_R, value); }

void cat_tt538_query(char letter) {
    for (char q : kQueryLetters) {
        if (q == letter) {
            const std::uint8_t f[3] = {'?', static_cast<std::uint8_t>(letter), kCr};
            radio_send(f, 3);
            return;
        }
    }
}

void cat_tt538_poll() {
    cat_tt538_query('C');
    timer_start(EV_RADIO_TX_POLL_TIMER, 60000);
}

void cat_tt538_parse_reply(const char* line, int length) { parse_reply(line, length, "Jupiter"); }

void cat_rx350_set_freq(int hz) { send_freq(STAR_VFO_A, hz); }
void cat_rx350_set_mode(int mode) { send_modes(mode, mode); }
void cat_rx350_set_volume(int level) { send_byte_setting(STAR_VOLUME, level); }
void cat_rx350_remote_on() {
    const std::uint8_t f[3] = {'X', 'X', kCr};
    radio_send(f, 3);
}
void cat_rx350_tune(const ChannelRecord& ch) { full_tune(ch); }
void cat_rx350_parse_reply(const char* line, int length) { parse_reply(line, length, "rx350"); }

bool cat_tt538_setup(int model) {
    bool rx350 = model == kRx350Model;
    const char* name = rx350 ? "RX350" : "TT538";
    cat_setup_line("%s being initialized", name);
    if (!radio_setup_open_cat("57600,N,8,1", kCr, kCr)) return false;
    CommPort& cat = radio_cat_port();
    if (rx350) {
        // Paced by RTS/CTS, as the TT-538 is.
        if (!cat.set_handshaking(kHandshakeRts)) return false;
        cat_setup_pause();
    } else {
        if (!cat.set_handshaking(kHandshakeRts)) return false;
        cat_setup_pause();
        cat_setup_line("SPLIT must be manually selected as desired");
    }
    cat_setup_line("%s ATTN set to OFF", name);
    cat_tt538_set_att_off();
    cat_setup_pause();
    cat_tt538_set_dsp_off(1);
    cat_setup_pause();
    cat_setup_line("%s NOISE BLANKER set to OFF", name);
    cat_setup_line("%s NOISE REDUCTION set to OFF", name);
    cat_setup_line("%s AUTO NOTCH set to OFF", name);
    cat_setup_line("%s SQUELCH set to OPEN", name);
    cat_tt538_set_squelch(0);
    cat_setup_pause();
    cat_setup_line("%s RF GAIN set to FULL", name);
    cat_tt538_set_rf_gain(kRfGainFull);
    cat_setup_pause();
    cat_setup_line("%s AGC set to FAST", name);
    cat_tt538_set_agc(kAgcFast);
    cat_setup_pause();
    cat_setup_line("%s BAND WIDTH set to 2850hz", name);
    cat_tt538_set_filter(kFilter2850Hz);
    cat_setup_pause();
    cat_setup_line("Please set your PBT to OFF");
    if (rx350) {
        cat_setup_line("Please set your RIT to OFF");
    } else {
        cat_setup_line("Please set your RIT/XIT to OFF");
        cat_setup_line("Please set your SPEECH PROCESSOR (PROC) to OFF");
    }
    cat_setup_line("Please set your NOTCH FILTER to OFF");
    cat_setup_line("%s has been initialized", name);
    return true;
}

void cat_tt538_family_tune(int model, const ChannelRecord& ch) {
    if (model == kRx350Model) {
        cat_rx350_set_freq(ch.rx_freq);
        cat_rx350_set_mode(ch.rx_mode);
    } else {
        cat_tt538_tune(ch);
    }
}

void cat_tt538_family_parse_reply(int model, const char* line, int length) {
    if (model == kRx350Model) cat_rx350_parse_reply(line, length);
    else cat_tt538_parse_reply(line, length);
}

void cat_tt538_family_scan_volume(int model) {
    if (model != kRx350Model) cat_tt538_set_volume(kUnmuteVolume);
}

void cat_tt538_family_mute(int model, bool mute) {
    int level = mute ? 0 : kUnmuteVolume;
    if (model == kRx350Model) cat_rx350_set_volume(level);
    else cat_tt538_set_volume(level);
}

// ---- Operations table ------------------------------------------------------------

namespace {

void op_tune(int model, const ChannelRecord& ch) { cat_tt538_family_tune(model, ch); }

void op_mute(int model, bool mute) { cat_tt538_family_mute(model, mute); }

void op_scan_mute(int model, bool) { cat_tt538_family_scan_volume(model); }

void op_ptt_on(int, bool) { cat_tt538_ptt_on(); }

// The keying builders send nothing: the radio is keyed by its lines only.
bool op_keyed_by_command(int, bool) { return false; }

void op_ptt_off(int, bool) { cat_tt538_ptt_off(); }

void op_dispatch_reply(int model, const char* line, int length) { cat_tt538_family_parse_reply(model, line, length); }

}  // namespace

constexpr RadioOps cat_tt538_ops = {
    .family = "TT538",
    .setup = cat_tt538_setup,
    .attenuator = RADIO_NO_OP,
    .antenna = RADIO_NO_OP,
    .atu = RADIO_NO_OP,
    .tune = op_tune,
    .set_volume = RADIO_NO_OP,
    .sync_tx_freq = RADIO_NO_OP,
    .program_channel = RADIO_NO_OP,
    .mute = op_mute,
    .scan_mute = op_scan_mute,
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
static_assert(radio_ops_first_empty(cat_tt538_ops) == nullptr, "each entry an operation or RADIO_NO_OP");
