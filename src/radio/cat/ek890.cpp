// EK890, Drake R8 and AR7030 receivers.
#include "radio/cat/ek890.h"

#include <atomic>
#include <cstdio>

#include "core/db.h"
#include "platform/plat_serial.h"
#include "platform/plat_time.h"
#include "radio/radio.h"
#include "radio/radio_ops.h"

namespace {

constexpr int kModelEk896 = RADIO_MODEL_EK896;
constexpr int kHandshakeRtsCts = 2;
// AR7030 tuning steps per kHz.
constexpr double kAr7030StepsPerKhz = 376.635223;

// Drake R8: the last mode sent (RadioMode, starts at 0).
std::atomic<int> g_r8_mode{0};

bool open_with_lines(const char* settings, std::uint8_t term) {
    if (!radio_setup_open_cat(settings, term, term)) return false;
    radio_cat_port().set_rts_enable(true);
    radio_cat_port().set_dtr_enable(true);
    return true;
}

void log_setup(const char* text) {
    char body[96];
    std::snprintf(body, sizeof body, "Radio Setup: %s]", text);
    radio_log(body);
}

int ar7030_mode_code(int mode) {
    switch (mode) {
        case 0: return 6;  // LSB
        case 1: return 7;  // USB
        case 2: return 5;  // CW
        case 3: return 3;  // FM
        case 5: return 1;  // AM
        case 7: return 4;  // RTTY
        default: return 7;
    }
}

}  // namespace

// The EK896's remote port runs from 9600 baud up, 7 bits, odd parity.
bool cat_ek890_setup(int model) { return open_with_lines(model == kModelEk896 ? "9600,O,7,1" : "2400,O,8,1", '\r'); }

const char* cat_ek890_mode_letters(int mode) {
    switch (mode) {
        case 0: return "I3";
        case 1: return "I2";
        case 2: return "I5";
        case 5: return "I1";
        default: return nullptr;
    }
}

void cat_ek890_tune(const ChannelRecord& ch) {
    const char* letters = cat_ek890_mode_letters(ch.rx_mode);
    if (letters == nullptr) return;
    char buf[32];
    int n = std::snprintf(buf, sizeof buf, "%cA00F%d,%s%c", '\n', ch.rx_freq, letters, '\r');
    radio_send(buf, n);
}

void cat_ek890_remote_on() {}
void cat_ek890_remote_off() {}
void cat_ek890_stub() {}
void cat_ek890_parse_reply(const char* line, int length) {
    (void)line;
    (void)length;
    radio_reply_done();
}

bool cat_draker8_setup() {
    log_setup("DRAKE R8B has being initialized");
    if (!radio_setup_open_cat("9600,N,8,1", '\n', '\n')) return false;
    radio_cat_port().set_handshaking(kHandshakeRtsCts);
    log_setup("DRAKE R8B has been initialized");
    return true;
}

void cat_draker8_set_freq(long long hz) {
    if (hz < 0 || hz > 99999999) return;
    char buf[12];
    int n = std::snprintf(buf, sizeof buf, "F%07lld\r", hz / 10);
    radio_send(buf, n);
}

void cat_draker8_set_mode(int mode) {
    int d;
    switch (mode) {
        case 0: d = 2; break;   // LSB
        case 2: d = 4; break;   // CW
        case 3: d = 5; break;   // FM
        case 5: d = 6; break;   // AM
        case 7: d = 3; break;   // RTTY
        default: d = 1; break;  // USB and the rest
    }
    const char buf[3] = {'M', static_cast<char>('0' + d), '\r'};
    radio_send(buf, 3);
}

void cat_draker8_tune(const ChannelRecord& ch) {
    cat_draker8_set_freq(ch.rx_freq);
    if (ch.rx_mode != g_r8_mode.load()) cat_draker8_set_mode(ch.rx_mode);
    g_r8_mode = ch.rx_mode;
}

void cat_draker8_parse_reply(const char* line, int length) {
    (void)line;
    (void)length;
    radio_reply_done();
}

void cat_draker8_reset_for_test() { g_r8_mode = 0; }

bool cat_ar7030_setup() {
    log_setup("AR7030 being initialized");
    if (!open_with_lines("1200,N,8,1", '\r')) return false;
    log_setup("AR7030 has been initialized");
    return true;
}

void cat_ar7030_command(long long hz, int mode, std::uint8_t out[13]) {
    // hz is at least 0 (the tune stops a negative one), where adding a half rounds as lround does.
    // NOLINTNEXTLINE(bugprone-incorrect-roundings)
    auto v = static_cast<std::uint32_t>(static_cast<double>(hz) / 1000.0 * kAr7030StepsPerKhz + 0.5);
    out[0] = 0x81;
    out[1] = 'P';
    out[2] = '1';
    out[3] = 'J';
    // Six 4-bit groups, most significant first, alternately 0x30 and 0x60 based.
    for (int i = 0; i < 6; ++i) {
        auto nibble = static_cast<std::uint8_t>((v >> (20 - 4 * i)) & 0x0F);
        out[4 + i] = static_cast<std::uint8_t>(nibble + (i % 2 == 0 ? 0x30 : 0x60));
    }
    out[10] = static_cast<std::uint8_t>(ar7030_mode_code(mode) + 0x60);
    out[11] = '$';
    out[12] = 0x80;
}

void cat_ar7030_tune(const ChannelRecord& ch) {
    if (ch.rx_freq < 0) return;
    std::uint8_t cmd[13];
    cat_ar7030_command(ch.rx_freq, ch.rx_mode, cmd);
    radio_send(cmd, 13);
}

// ---- Operations table ------------------------------------------------------------

namespace {

void op_tune(int, const ChannelRecord& ch) { cat_ek890_tune(ch); }

void op_dispatch_reply(int, const char* line, int length) { cat_ek890_parse_reply(line, length); }

}  // namespace

constexpr RadioOps cat_ek890_ops = {
    .family = "EK890",
    .setup = cat_ek890_setup,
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
static_assert(radio_ops_first_empty(cat_ek890_ops) == nullptr, "each entry an operation or RADIO_NO_OP");

// ---- Operations table ------------------------------------------------------------

namespace {

bool ar7030_op_setup(int) { return cat_ar7030_setup(); }

void ar7030_op_tune(int, const ChannelRecord& ch) { cat_ar7030_tune(ch); }

}  // namespace

constexpr RadioOps cat_ar7030_ops = {
    .family = "AR7030",
    .setup = ar7030_op_setup,
    .attenuator = RADIO_NO_OP,
    .antenna = RADIO_NO_OP,
    .atu = RADIO_NO_OP,
    .tune = ar7030_op_tune,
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
    .dispatch_reply = RADIO_NO_OP,
    .tx_poll = RADIO_NO_OP,
    .on_timer = RADIO_NO_OP,
    .release = RADIO_NO_OP,
};
static_assert(radio_ops_first_empty(cat_ar7030_ops) == nullptr, "each entry an operation or RADIO_NO_OP");

// ---- Operations table ------------------------------------------------------------

namespace {

bool draker8_op_setup(int) { return cat_draker8_setup(); }

void draker8_op_tune(int, const ChannelRecord& ch) { cat_draker8_tune(ch); }

void draker8_op_dispatch_reply(int, const char* line, int length) { cat_draker8_parse_reply(line, length); }

}  // namespace

constexpr RadioOps cat_draker8_ops = {
    .family = "Drake R8",
    .setup = draker8_op_setup,
    .attenuator = RADIO_NO_OP,
    .antenna = RADIO_NO_OP,
    .atu = RADIO_NO_OP,
    .tune = draker8_op_tune,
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
    .dispatch_reply = draker8_op_dispatch_reply,
    .tx_poll = RADIO_NO_OP,
    .on_timer = RADIO_NO_OP,
    .release = RADIO_NO_OP,
};
static_assert(radio_ops_first_empty(cat_draker8_ops) == nullptr, "each entry an operation or RADIO_NO_OP");
