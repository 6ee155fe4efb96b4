// CODAN text commands.
#include "radio/cat/codan.h"

#include <cstdio>
#include <cstring>

#include "core/db.h"
#include "platform/plat_serial.h"
#include "platform/plat_time.h"
#include "radio/radio.h"
#include "radio/radio_ops.h"

namespace {

constexpr int kHandshakeRtsCts = 2;
constexpr int kSettlePauseMs = 200;

void send_text(const char* text) { radio_send(text, static_cast<int>(std::strlen(text))); }

}  // namespace

bool cat_codan_setup() {
    radio_log("Radio Setup: CODAN being initialized]");
    if (!radio_setup_open_cat("38400,N,8,1", '\r', '\n')) return false;
    radio_cat_port().set_handshaking(kHandshakeRtsCts);
    plat_sleep_ms(kSettlePauseMs);
    radio_log("Radio Setup: CODAN initialization completed]");
    return true;
}

void cat_codan_set_freq(long long hz) {
    if (hz < 0 || hz > 99999999) return;  // five kHz digits at most
    char buf[16];
    long long khz = hz / 1000;
    int n = khz >= 10000 ? std::snprintf(buf, sizeof buf, "freq %05lld\r", khz)
                         : std::snprintf(buf, sizeof buf, "freq %04lld\r", khz);
    radio_send(buf, n);
}

void cat_codan_set_mode(int mode) {
    switch (mode) {
        case 0:  // LSB channels go out as USB too
        case 1: send_text("mode usb\r"); return;
        case 2:
        case 7: send_text("mode lsb\r"); return;
        case 5: send_text("mode am\r"); return;
        default: return;
    }
}

void cat_codan_mute() { send_text("mute selcall\r"); }
void cat_codan_unmute() { send_text("mute off\r"); }
void cat_codan_ptt_on() { send_text("ptt on voice\r"); }
void cat_codan_ptt_off() { send_text("ptt off\r"); }
void cat_codan_mute_voice() { send_text("mute voice\r"); }
void cat_codan_sound_on() { send_text("sound on\r"); }
void cat_codan_sound_off() { send_text("sound off\r"); }
void cat_codan_sound_now() { send_text("sound now\r"); }
void cat_codan_sound() { send_text("sound\r"); }
void cat_codan_parse_reply(const char* line, int length) {
    (void)line;
    (void)length;
    radio_reply_done();
}

// ---- Operations table ------------------------------------------------------------

namespace {

bool op_setup(int) { return cat_codan_setup(); }

void op_tune(int, const ChannelRecord& ch) {
    cat_codan_set_freq(ch.rx_freq);
    cat_codan_set_mode(ch.rx_mode);
}

void op_mute(int, bool mute) {
    if (mute) cat_codan_mute();
    else cat_codan_unmute();
}

void op_scan_mute(int, bool) { cat_codan_unmute(); }

void op_ptt_on(int, bool) { cat_codan_ptt_on(); }

void op_ptt_off(int, bool) { cat_codan_ptt_off(); }

void op_dispatch_reply(int, const char* line, int length) { cat_codan_parse_reply(line, length); }

}  // namespace

constexpr RadioOps cat_codan_ops = {
    .family = "Codan",
    .setup = op_setup,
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
    .atu_tune = RADIO_NO_OP,
    .split_step = RADIO_NO_OP,
    .scan_start = RADIO_NO_OP,
    .scan_stop = RADIO_NO_OP,
    .dispatch_reply = op_dispatch_reply,
    .tx_poll = RADIO_NO_OP,
    .on_timer = RADIO_NO_OP,
    .release = RADIO_NO_OP,
};
static_assert(radio_ops_first_empty(cat_codan_ops) == nullptr, "each entry an operation or RADIO_NO_OP");
