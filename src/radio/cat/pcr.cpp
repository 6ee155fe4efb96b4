// Icom PCR receivers.
#include "radio/cat/pcr.h"

#include <array>
#include <cstdio>

#include "core/db.h"
#include "platform/plat_serial.h"
#include "platform/plat_time.h"
#include "radio/radio.h"
#include "radio/radio_ops.h"

namespace {

constexpr int kStepPauseMs = 200;
constexpr int kModelPcr1500 = RADIO_MODEL_PCR1500;
constexpr int kHandshakeRtsCts = 2;

// ---- Command table ----------------------------------------------------------------

enum PcrCommand : int {
    CMD_REMOTE_OFF,
    CMD_REMOTE_ON,
    CMD_IF_SHIFT_CENTER,
    CMD_J4100,
    CMD_AGC_OFF,
    CMD_AGC_ON,
    CMD_ATT_OFF,
    CMD_ATT_ON,
    CMD_AF_LEVEL_7F,
    kPcrCommandCount
};

struct PcrCommandRow {
    PcrCommand id;
    const char* text;  // without the LF
};

constexpr std::array kCommands = {
    PcrCommandRow{CMD_REMOTE_OFF, "H100"},        // power off
    PcrCommandRow{CMD_REMOTE_ON, "H101"},         // power on
    PcrCommandRow{CMD_IF_SHIFT_CENTER, "J4380"},  // IF shift centre
    PcrCommandRow{CMD_J4100, "J4100"},           PcrCommandRow{CMD_AGC_OFF, "J4500"},
    PcrCommandRow{CMD_AGC_ON, "J4501"},          PcrCommandRow{CMD_ATT_OFF, "J4700"},
    PcrCommandRow{CMD_ATT_ON, "J4701"},          PcrCommandRow{CMD_AF_LEVEL_7F, "J407F"},  // AF level about half
};
static_assert(kCommands.size() == kPcrCommandCount);
constexpr bool commands_in_order() {
    for (std::size_t i = 0; i < kCommands.size(); ++i) {
        if (kCommands[i].id != static_cast<int>(i)) return false;
    }
    return true;
}
static_assert(commands_in_order(), "row i must hold command i");

void send_text(const char* text, int n) { radio_send(text, n); }

void send(PcrCommand id) {
    char buf[16];
    int n = std::snprintf(buf, sizeof buf, "%s\n", kCommands[static_cast<std::size_t>(id)].text);
    send_text(buf, n);
}

// Mode and filter digits that follow the frequency, then "00".
const char* mode_digits(int mode) {
    switch (mode) {
        case 0: return "000000";   // LSB, 2.8 kHz
        case 1: return "010000";   // USB
        case 2: return "030000";   // CW
        case 3: return "050200";   // FM, 15 kHz filter
        case 4: return "060000";   // FM wide
        case 5: return "020100";   // AM, 6 kHz filter
        case 7: return "000000";   // RTTY on LSB
        case 13: return "020000";  // AM narrow
        default: return nullptr;
    }
}

void send_level(const char* prefix, int percent) {
    int level = static_cast<int>(percent * 2.55);
    char buf[16];
    int n = std::snprintf(buf, sizeof buf, "%s%X\n", prefix, static_cast<unsigned>(level));
    send_text(buf, n);
}

void log_setup(const char* label, const char* text) {
    char body[112];
    std::snprintf(body, sizeof body, "Radio Setup: %s %s]", label, text);
    radio_log(body);
}

}  // namespace

bool cat_pcr1000_setup(int model) {
    bool pcr1500 = model == kModelPcr1500;
    const char* label = pcr1500 ? "PCR-1500" : "PCR-1000";
    if (!pcr1500) log_setup(label, "being initialized");
    if (!radio_setup_open_cat(pcr1500 ? "38400,N,8,1" : "9600,N,8,1", '\n', '\n')) return false;
    plat_sleep_ms(kStepPauseMs);
    radio_cat_port().set_handshaking(kHandshakeRtsCts);
    cat_pcr1000_init();
    plat_sleep_ms(kStepPauseMs);
    log_setup(label, "Filter set to 2800hz");
    cat_pcr1000_set_att_on();
    plat_sleep_ms(kStepPauseMs);
    log_setup(label, "PREAMP set to OFF");
    cat_pcr1000_set_agc_on();
    plat_sleep_ms(kStepPauseMs);
    log_setup(label, "AGC set to ON");
    plat_sleep_ms(kStepPauseMs);
    log_setup(label, "SPEAKER OUT set to 50 percent, adjust using ZARU");
    cat_pcr1000_set_if_shift_center();
    plat_sleep_ms(kStepPauseMs);
    log_setup(label, "IF SHIFT set to CENTER");
    log_setup(label, "has been initialized");
    return true;
}

void cat_pcr1000_tune(long long hz, int mode) {
    const char* digits = mode_digits(mode);
    if (digits == nullptr || hz < 0 || hz > 99999999999LL) return;
    char buf[32];
    int n;
    if (hz < 1000000) n = std::snprintf(buf, sizeof buf, "K00000%6lld%s\n", hz, digits);
    else if (hz < 10000000) n = std::snprintf(buf, sizeof buf, "K0000%7lld%s\n", hz, digits);
    else n = std::snprintf(buf, sizeof buf, "K000%8lld%s\n", hz, digits);
    send_text(buf, n);
}

void cat_pcr1000_remote_on() { send(CMD_REMOTE_ON); }
void cat_pcr1000_remote_off() { send(CMD_REMOTE_OFF); }
void cat_pcr1000_set_att_on() { send(CMD_ATT_ON); }
void cat_pcr1000_set_att_off() { send(CMD_ATT_OFF); }
void cat_pcr1000_set_agc_on() { send(CMD_AGC_ON); }
void cat_pcr1000_set_agc_off() { send(CMD_AGC_OFF); }
void cat_pcr1000_init() {
    cat_pcr1000_remote_on();
    send(CMD_AF_LEVEL_7F);
}
void cat_pcr1000_set_volume(int percent) {
    if (percent < 0 || percent > 100) return;
    send_level("J40", percent);
}
void cat_pcr1000_set_if_shift(int percent) {
    if (percent < 0 || percent > 100) return;
    send_level("J43", percent);
}
void cat_pcr1000_set_if_shift_center() { send(CMD_IF_SHIFT_CENTER); }
void cat_pcr1000_cmd_j4100() { send(CMD_J4100); }
void cat_pcr1000_release() { cat_pcr1000_remote_off(); }
void cat_pcr1000_parse_reply(const char* line, int length) {
    (void)line;
    (void)length;
    radio_reply_done();
}

// ---- Operations table ------------------------------------------------------------

namespace {

void op_attenuator(int, const ChannelRecord& ch) {
    if (ch.attn == 1) cat_pcr1000_set_att_on();
    else cat_pcr1000_set_att_off();
}

void op_tune(int, const ChannelRecord& ch) { cat_pcr1000_tune(ch.rx_freq, ch.rx_mode); }

void op_set_volume(int, int level) { cat_pcr1000_set_volume(level); }

void op_dispatch_reply(int, const char* line, int length) { cat_pcr1000_parse_reply(line, length); }

void op_release(int) { cat_pcr1000_release(); }

}  // namespace

constexpr RadioOps cat_pcr_ops = {
    .family = "PCR",
    .setup = cat_pcr1000_setup,
    .attenuator = op_attenuator,
    .antenna = RADIO_NO_OP,
    .atu = RADIO_NO_OP,
    .tune = op_tune,
    .set_volume = op_set_volume,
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
static_assert(radio_ops_first_empty(cat_pcr_ops) == nullptr, "each entry an operation or RADIO_NO_OP");
