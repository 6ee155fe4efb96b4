// RF350 family command sets.
#include "radio/cat/rf350.h"

#include <array>

#include "core/ale_events.h"
#include "core/db.h"
#include "core/timer.h"
#include "radio/cat/cat_text.h"
#include "radio/radio.h"
#include "radio/radio_ops.h"

namespace {

constexpr char kLf = 0x0A;
constexpr char kCr = 0x0D;
constexpr int kKeepAliveMs = 3000;
constexpr int kMinUnits = 1000;  // 10 kHz in 10 Hz units
constexpr int kAgcFastAlk = 4;

constexpr int kRf350 = RADIO_MODEL_RF350;
constexpr int kRf350Alk = RADIO_MODEL_RF350ALK;
constexpr int kRf350AlkAud2 = RADIO_MODEL_RF350ALK_AUD2;
constexpr int kRf350Kwt = RADIO_MODEL_RF350KWT;

struct ModeRow {
    int mode;
    char digit;
};
// LSB and RTTY 2, USB 1, CW 4, AM 3, ISB 6; shared by both command sets.
constexpr std::array kModes = {ModeRow{0, '2'}, ModeRow{7, '2'}, ModeRow{1, '1'},
                               ModeRow{2, '4'}, ModeRow{5, '3'}, ModeRow{15, '6'}};

char mode_digit(int mode) {
    for (const ModeRow& r : kModes) {
        if (r.mode == mode) return r.digit;
    }
    return 0;
}

void keep_alive(char b) {
    cat_text_send("%c", b);
    timer_start(EV_RADIO_TX_POLL_TIMER, kKeepAliveMs);
}

bool is_alk(int model) { return model == kRf350Alk || model == kRf350AlkAud2; }

}  // namespace

void cat_rf350_init() {}
void cat_rf350_set_freq(int hz) { (void)hz; }
void cat_rf350_set_tx_freq(int hz) { (void)hz; }
void cat_rf350_set_mode(int mode) { (void)mode; }
void cat_rf350_ptt_on() {}
void cat_rf350_ptt_off() {}
void cat_rf350_poll() {}
void cat_rf350_parse_reply(const char* line, int length) {
    (void)line;
    (void)length;
}

void cat_rf350alk_init() {
    cat_rf350alk_identify();
    cat_rf350alk_poll_rx();
}

void cat_rf350alk_identify() { cat_text_send("?%c", kLf); }

void cat_rf350alk_set_freq(int hz) {
    int units = hz / 10;
    if (units < kMinUnits) units = kMinUnits;
    cat_text_send("F%07i%c", units, kLf);
}

void cat_rf350alk_set_mode(int mode) {
    char d = mode_digit(mode);
    if (d != 0) cat_text_send("M%c%c", d, kLf);
}

void cat_rf350alk_set_agc(int speed) {
    int n = speed >= 0 && speed <= 3 ? speed + 1 : 4;
    cat_text_send("A%d%c", n, kLf);
}

void cat_rf350alk_set_audio_input(int n) {
    int h = n >= 2 && n <= 4 ? n : 1;
    cat_text_send("H%d%c", h, kLf);
}

void cat_rf350alk_mute() { cat_text_send("(0%c", kLf); }
void cat_rf350alk_unmute() { cat_text_send("(1%c", kLf); }
void cat_rf350alk_bypass_on() { cat_text_send(",1%c", kLf); }
void cat_rf350alk_bypass_off() { cat_text_send(",0%c", kLf); }

void cat_rf350alk_ptt_on() {
    cat_text_send("K%c", kLf);
    cat_rf350alk_poll_tx();
}

void cat_rf350alk_ptt_off() {
    cat_text_send("U");
    cat_rf350alk_poll_rx();
}

void cat_rf350alk_poll_tx() { keep_alive('K'); }
void cat_rf350alk_poll_rx() { keep_alive('U'); }
void cat_rf350alk_on_timer(int id) { (void)id; }
void cat_rf350alk_parse_reply(const char* line, int length) {
    (void)line;
    (void)length;
}

void cat_rf350kwt_init() {}
void cat_rf350kwt_set_freq(int hz) { cat_text_send("$1F%8.6f%c", hz / 1000000.0, kCr); }
void cat_rf350kwt_set_mode(int mode) {
    char d = mode_digit(mode);
    if (d != 0) cat_text_send("$1M%c%c", d, kCr);
}
void cat_rf350kwt_ptt_on() { cat_text_send("$1,K1%c", kCr); }
void cat_rf350kwt_ptt_off() { cat_text_send("$1,K0%c", kCr); }
void cat_rf350kwt_remote_off() { cat_text_send("$1,Q1%c", kCr); }
void cat_rf350kwt_remote_on() { cat_text_send("$1,Q0%c", kCr); }
void cat_rf350kwt_on_timer(int id) { (void)id; }
void cat_rf350kwt_parse_reply(const char* line, int length) {
    (void)line;
    (void)length;
    radio_reply_done();
}

bool cat_rf350_setup(int model) {
    if (is_alk(model)) {
        bool aud2 = model == kRf350AlkAud2;
        cat_setup_line(aud2 ? "RF350ALK AUD2 audio being initialized" : "RF350ALK being initialized");
        if (!radio_setup_open_cat("9600,O,7,1", kLf, kLf)) return false;
        cat_setup_pause();
        cat_rf350alk_init();
        cat_setup_pause();
        cat_setup_line(aud2 ? "RF350ALK AUD2 supports BPF bypass for QS/S" : "RF350ALK supports BPF bypass for QS/S");
        cat_rf350alk_set_agc(kAgcFastAlk);
        cat_setup_pause();
        cat_rf350alk_set_freq(db_current_rx_freq());
        cat_setup_pause();
        cat_setup_line(aud2 ? "RF350ALK AUD2 set AGC to FAST" : "RF350ALK set AGC to FAST");
        cat_setup_line(aud2 ? "RF350ALK AUD2 audio initialization completed" : "RF350ALK initialization completed");
        return true;
    }
    const char* name = model == kRf350Kwt ? "RF350KWT" : "RF350";
    cat_setup_line("%s being initialized", name);
    if (!radio_setup_open_cat("9600,O,8,2", kCr, kCr)) return false;
    cat_setup_pause();
    if (model == kRf350Kwt) cat_rf350kwt_init();
    else cat_rf350_init();
    cat_setup_pause();
    cat_setup_line("%s initialization completed", name);
    return true;
}

void cat_rf350_family_tune(int model, int rx_hz, int tx_hz, int rx_mode) {
    if (is_alk(model)) {
        cat_rf350alk_set_mode(rx_mode);
        cat_rf350alk_set_freq(rx_hz);
    } else if (model == kRf350Kwt) {
        cat_rf350kwt_set_freq(rx_hz);
        cat_rf350kwt_set_mode(rx_mode);
    } else if (model == kRf350) {
        cat_rf350_set_freq(rx_hz);
        cat_rf350_set_tx_freq(tx_hz);
        cat_rf350_set_mode(rx_mode);
    }
}

void cat_rf350_family_ptt_on(int model, bool by_command) {
    if (model == kRf350AlkAud2) cat_rf350alk_set_audio_input(2);
    if (!by_command) return;
    if (is_alk(model)) cat_rf350alk_ptt_on();
    else if (model == kRf350Kwt) cat_rf350kwt_ptt_on();
    else cat_rf350_ptt_on();
}

void cat_rf350_family_ptt_off(int model) {
    if (is_alk(model)) {
        cat_rf350alk_ptt_off();
        cat_rf350alk_bypass_on();
        if (model == kRf350AlkAud2) cat_rf350alk_set_audio_input(1);
    } else if (model == kRf350Kwt) {
        cat_rf350kwt_ptt_off();
    } else {
        cat_rf350_ptt_off();
    }
}

void cat_rf350_family_release(int model) {
    if (is_alk(model)) {
        cat_rf350alk_unmute();
        cat_rf350alk_bypass_off();
        if (model == kRf350AlkAud2) cat_rf350alk_set_audio_input(1);
    } else if (model == kRf350Kwt) {
        cat_rf350kwt_remote_off();
    }
}

void cat_rf350_family_parse_reply(int model, const char* line, int length) {
    if (is_alk(model)) cat_rf350alk_parse_reply(line, length);
    else if (model == kRf350Kwt) cat_rf350kwt_parse_reply(line, length);
    else cat_rf350_parse_reply(line, length);
}

void cat_rf350_family_poll(int model, bool keyed) {
    if (is_alk(model)) {
        if (keyed) cat_rf350alk_poll_tx();
        else cat_rf350alk_poll_rx();
    } else if (model == kRf350) {
        cat_rf350_poll();
    }
}

void cat_rf350_family_mute(int model) {
    if (is_alk(model)) cat_rf350alk_mute();
}

void cat_rf350_family_unmute(int model) {
    if (is_alk(model)) cat_rf350alk_unmute();
}

void cat_rf350_family_bypass(int model, bool on) {
    if (!is_alk(model)) return;
    if (on) cat_rf350alk_bypass_on();
    else cat_rf350alk_bypass_off();
}

// ---- Operations table ------------------------------------------------------------

namespace {

void op_tune(int model, const ChannelRecord& ch) { cat_rf350_family_tune(model, ch.rx_freq, ch.tx_freq, ch.rx_mode); }

void op_mute(int model, bool mute) {
    if (mute) cat_rf350_family_mute(model);
    else cat_rf350_family_unmute(model);
}

void op_scan_mute(int model, bool) { cat_rf350_family_unmute(model); }

void op_ptt_on(int model, bool) {
    // The RF350ALK_AUD2 moves its audio input whatever keys the radio.
    cat_rf350_family_ptt_on(model, radio_ptt_by_command());
}

void op_ptt_off(int model, bool) { cat_rf350_family_ptt_off(model); }

// The RF350 itself has no keying command.
bool op_keyed_by_command(int model, bool) { return model != kRf350; }

void op_split_step(int model, bool) { cat_rf350_family_bypass(model, false); }

void op_scan_start(int model) { cat_rf350_family_bypass(model, true); }

void op_scan_stop(int model) { cat_rf350_family_bypass(model, false); }

void op_dispatch_reply(int model, const char* line, int length) { cat_rf350_family_parse_reply(model, line, length); }

void op_tx_poll(int model) { cat_rf350_family_poll(model, radio_ptt_state.load() == 1); }

void op_release(int model) { cat_rf350_family_release(model); }

}  // namespace

constexpr RadioOps cat_rf350_ops = {
    .family = "RF350",
    .setup = cat_rf350_setup,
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
    .ptt_on_with_lines = true,
    .keyed_by_command = op_keyed_by_command,
    .atu_tune = RADIO_NO_OP,
    .split_step = op_split_step,
    .scan_start = op_scan_start,
    .scan_stop = op_scan_stop,
    .dispatch_reply = op_dispatch_reply,
    .tx_poll = op_tx_poll,
    .on_timer = RADIO_NO_OP,
    .release = op_release,
};
static_assert(radio_ops_first_empty(cat_rf350_ops) == nullptr, "each entry an operation or RADIO_NO_OP");
