// Yaesu VR5000 binary commands.
#include "radio/cat/vr5000.h"

#include <array>
#include <cstdint>

#include "core/db.h"
#include "radio/cat/cat_text.h"
#include "radio/radio.h"
#include "radio/radio_ops.h"

namespace {

constexpr std::uint8_t kOpFreq = 0x01;
constexpr std::uint8_t kOpMode = 0x07;
constexpr std::uint8_t kRemoteOff = 0x80;

struct ModeRow {
    int mode;
    std::uint8_t code;
    std::uint8_t second;
};
constexpr std::array kModes = {
    ModeRow{0, 0x00, 0x21},   // LSB
    ModeRow{7, 0x00, 0x21},   // RTTY
    ModeRow{1, 0x01, 0x21},   // USB
    ModeRow{2, 0x21, 0x00},   // CW
    ModeRow{3, 0x88, 0x21},   // FM
    ModeRow{5, 0x04, 0x21},   // AM
    ModeRow{11, 0x03, 0x21},  // CW-N
    ModeRow{13, 0x84, 0x21},  // AM-N
    ModeRow{18, 0x48, 0x21},  // FM-W
};

bool g_remembered = false;
int g_last_hz = 0;
int g_last_mode = 0;

}  // namespace

// Five-byte frames, opcode last. The frequency is a binary count of 10 Hz
// steps, most significant byte first.
void cat_vr5000_set_freq(int hz) {
    if (hz < 0) return;
    const auto steps = static_cast<std::uint32_t>(hz / 10);
    const std::uint8_t f[5] = {
        static_cast<std::uint8_t>(steps >> 24),
        static_cast<std::uint8_t>(steps >> 16),
        static_cast<std::uint8_t>(steps >> 8),
        static_cast<std::uint8_t>(steps),
        kOpFreq,
    };
    radio_send(f, 5);
}

void cat_vr5000_set_mode(int mode) {
    for (const ModeRow& r : kModes) {
        if (r.mode == mode) {
            const std::uint8_t f[5] = {r.code, r.second, 0x00, 0x00, kOpMode};
            radio_send(f, 5);
            return;
        }
    }
}

void cat_vr5000_tune(const ChannelRecord& ch) {
    if (!g_remembered || ch.rx_freq != g_last_hz) cat_vr5000_set_freq(ch.rx_freq);
    if (!g_remembered || ch.rx_mode != g_last_mode) cat_vr5000_set_mode(ch.rx_mode);
    g_remembered = true;
    g_last_hz = ch.rx_freq;
    g_last_mode = ch.rx_mode;
}

void cat_vr5000_init() { g_remembered = false; }

void cat_vr5000_remote_on() {
    const std::uint8_t f[5] = {0x00, 0x00, 0x00, 0x00, 0x00};
    radio_send(f, 5);
}

void cat_vr5000_remote_off() {
    const std::uint8_t f[5] = {0x00, 0x00, 0x00, 0x00, kRemoteOff};
    radio_send(f, 5);
}

void cat_vr5000_parse_reply(const char* line, int length) {
    (void)line;
    (void)length;
    radio_reply_done();
}

bool cat_vr5000_setup() {
    cat_setup_line("VR-5000 being initialized");
    if (!radio_setup_open_cat("57600,N,8,1", 0x0A, 0x0A)) return false;
    cat_vr5000_init();
    cat_setup_line("VR-5000 has been initialized");
    return true;
}

// ---- Operations table ------------------------------------------------------------

namespace {

bool op_setup(int) { return cat_vr5000_setup(); }

void op_tune(int, const ChannelRecord& ch) { cat_vr5000_tune(ch); }

void op_dispatch_reply(int, const char* line, int length) { cat_vr5000_parse_reply(line, length); }

void op_release(int) { cat_vr5000_remote_off(); }

}  // namespace

constexpr RadioOps cat_vr5000_ops = {
    .family = "VR5000",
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
static_assert(radio_ops_first_empty(cat_vr5000_ops) == nullptr, "each entry an operation or RADIO_NO_OP");
