// Ten-Tec RX320 command set and tuning factors.
#include "radio/cat/rx320.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "core/db.h"
#include "platform/plat_serial.h"
#include "radio/cat/cat_text.h"
#include "radio/radio.h"
#include "radio/radio_ops.h"

namespace {

constexpr std::uint8_t kCr = 0x0D;
constexpr int kAm = 5;
constexpr int kStartFilter = 0x0C;  // 2,700 Hz
constexpr int kStartAgcArg = 2;     // fast
constexpr int kFirstTuneAgcArg = 0;
constexpr int kStartFreqHz = 10000000;
constexpr int kStartLineLevel = 50;     // percent
constexpr int kStartSpeakerLevel = 31;  // percent
constexpr int kSetupVolume = 70;        // percent

struct OffsetRow {
    int mode;
    int sign;
    int a;  // Hz
    int b;  // Hz
};
constexpr std::array kOffsets = {
    OffsetRow{0, -1, 1550, 0}, OffsetRow{1, +1, 1550, 0}, OffsetRow{2, -1, 450, 500}, OffsetRow{3, 0, 1550, 0},
    OffsetRow{4, 0, 1550, 0},  OffsetRow{5, 0, 3200, 0},  OffsetRow{6, 0, 1550, 0},   OffsetRow{7, 0, 1550, 0},
    OffsetRow{8, 0, 1550, 0},  OffsetRow{9, 0, 1550, 0},  OffsetRow{10, 0, 1550, 0},  OffsetRow{13, 0, 1700, 0},
    OffsetRow{23, 0, 1550, 0},
};

struct ModeRow {
    int mode;
    char code;
    int filter;  // code of a first tune, 0 none
};
// Unlisted codes: mode '1', no filter.
constexpr std::array kModes = {
    ModeRow{0, '2', 16}, ModeRow{1, '1', 16}, ModeRow{2, '3', 27},  ModeRow{3, '1', 0},
    ModeRow{4, '1', 0},  ModeRow{5, '0', 33}, ModeRow{6, '2', 12},  ModeRow{7, '2', 12},
    ModeRow{8, '3', 27}, ModeRow{9, '2', 12}, ModeRow{10, '2', 12}, ModeRow{13, '0', 27},
};

const ModeRow* find_mode(int mode) {
    for (const ModeRow& r : kModes) {
        if (r.mode == mode) return &r;
    }
    return nullptr;
}

int g_stored_volume = 0;
bool g_tuned_since_start = false;
int g_last_channel = -1;

int attenuation(int level) { return static_cast<int>(std::trunc((100 - level) * 0.63)); }

void send_level(std::uint8_t letter, int level) {
    const std::uint8_t f[4] = {letter, 0x00, static_cast<std::uint8_t>(attenuation(level)), kCr};
    radio_send(f, 4);
}

}  // namespace

bool cat_rx320_tuning(int hz, int mode, Rx320Tuning* out) {
    const OffsetRow* r = nullptr;
    for (const OffsetRow& row : kOffsets) {
        if (row.mode == mode) r = &row;
    }
    if (r == nullptr) return false;
    double x = hz / 1000000.0 - 0.00125 + r->sign * (r->a + r->b) / 1000000.0;
    double steps = x * 400.0;
    out->coarse = static_cast<int>(std::trunc(steps)) + 18000;
    out->fine = static_cast<int>(std::trunc((steps - std::trunc(steps)) * 2500.0 * 5.46));
    out->bfo = static_cast<int>(std::trunc((r->a + r->b + 8000) * 2.73));
    return true;
}

char cat_rx320_mode_char(int mode) {
    const ModeRow* r = find_mode(mode);
    return r != nullptr ? r->code : '1';
}

void cat_rx320_set_mode(int mode) {
    const std::uint8_t f[3] = {'M', static_cast<std::uint8_t>(cat_rx320_mode_char(mode)), kCr};
    radio_send(f, 3);
}

void cat_rx320_set_filter(int code) {
    const std::uint8_t f[3] = {'W', static_cast<std::uint8_t>(code), kCr};
    radio_send(f, 3);
}

void cat_rx320_set_agc(int arg) {
    const std::uint8_t f[3] = {'G', static_cast<std::uint8_t>(arg == 0 ? '1' : arg == 2 ? '3' : '2'), kCr};
    radio_send(f, 3);
}

void cat_rx320_set_tuning(int hz, int mode) {
    Rx320Tuning t{};
    if (!cat_rx320_tuning(hz, mode, &t)) return;
    const std::uint8_t f[8] = {'N',
                               static_cast<std::uint8_t>(t.coarse >> 8),
                               static_cast<std::uint8_t>(t.coarse),
                               static_cast<std::uint8_t>(t.fine >> 8),
                               static_cast<std::uint8_t>(t.fine),
                               static_cast<std::uint8_t>(t.bfo >> 8),
                               static_cast<std::uint8_t>(t.bfo),
                               kCr};
    radio_send(f, 8);
}

void cat_rx320_set_line_level(int level) { send_level('A', level); }

void cat_rx320_set_volume(int level) {
    g_stored_volume = level;
    send_level('V', level);
}

void cat_rx320_mute() { send_level('V', 0); }
void cat_rx320_unmute() { send_level('V', g_stored_volume); }

void cat_rx320_tune(const ChannelRecord& ch) {
    if (!g_tuned_since_start) {
        cat_rx320_set_mode(ch.rx_mode);
        const ModeRow* r = find_mode(ch.rx_mode);
        if (r != nullptr && r->filter != 0) cat_rx320_set_filter(r->filter);
        cat_rx320_set_agc(kFirstTuneAgcArg);
        cat_rx320_set_tuning(ch.rx_freq, ch.rx_mode);
        send_level('V', g_stored_volume);
    } else {
        cat_rx320_set_tuning(ch.rx_freq, ch.rx_mode);
        cat_rx320_set_mode(ch.rx_mode);
    }
    g_tuned_since_start = true;
    g_last_channel = ch.number;
}

void cat_rx320_init() {
    cat_rx320_set_mode(kAm);
    cat_rx320_set_filter(kStartFilter);
    cat_rx320_set_agc(kStartAgcArg);
    cat_rx320_set_tuning(kStartFreqHz, kAm);
    cat_rx320_set_line_level(kStartLineLevel);
    send_level('V', kStartSpeakerLevel);
    g_stored_volume = 0;
    g_tuned_since_start = false;
    g_last_channel = -1;
}

void cat_rx320_on_timer(int id) { (void)id; }

void cat_rx320_parse_reply(const char* line, int length) {
    int i = 0;
    while (i < length && line[i] == ' ') ++i;
    if (length - i >= 9 && std::memcmp(line + i, "DSP START", 9) == 0) cat_rx320_init();
}

int cat_rx320_stored_volume() { return g_stored_volume; }

bool cat_rx320_setup() {
    cat_setup_line("RX-320 being initialized");
    if (!radio_setup_open_cat("1200,N,8,1", kCr, kCr)) return false;
    CommPort& cat = radio_cat_port();
    if (!cat.set_rts_enable(true) || !cat.set_dtr_enable(true)) return false;
    cat_rx320_init();
    cat_setup_line("RX-320 Filter set to 2700hz");
    cat_setup_line("RX-320 AGC set to FAST");
    cat_setup_line("RX-320 LINE OUT set to 50%%");
    radio_set_volume(kSetupVolume);
    cat_setup_line("RX-320 SPEAK OUT set to 70%%");
    cat_setup_line("RX-320 has been initialized");
    return true;
}

// ---- Operations table ------------------------------------------------------------

namespace {

bool op_setup(int) { return cat_rx320_setup(); }

void op_tune(int, const ChannelRecord& ch) { cat_rx320_tune(ch); }

void op_set_volume(int, int level) { cat_rx320_set_volume(level); }

void op_mute(int, bool mute) {
    if (mute) cat_rx320_mute();
    else cat_rx320_unmute();
}

void op_dispatch_reply(int, const char* line, int length) { cat_rx320_parse_reply(line, length); }

void op_on_timer(int, int id) { cat_rx320_on_timer(id); }

void op_release(int) { cat_rx320_mute(); }

}  // namespace

constexpr RadioOps cat_rx320_ops = {
    .family = "RX320",
    .setup = op_setup,
    .attenuator = RADIO_NO_OP,
    .antenna = RADIO_NO_OP,
    .atu = RADIO_NO_OP,
    .tune = op_tune,
    .set_volume = op_set_volume,
    .sync_tx_freq = RADIO_NO_OP,
    .program_channel = RADIO_NO_OP,
    .mute = op_mute,
    .scan_mute = RADIO_NO_OP,
    .ptt_on = RADIO_NO_OP,
    .ptt_off = RADIO_NO_OP,
    .atu_tune = RADIO_NO_OP,
    .split_step = RADIO_NO_OP,
    .scan_start = RADIO_NO_OP,
    .scan_stop = RADIO_NO_OP,
    .dispatch_reply = op_dispatch_reply,
    .tx_poll = RADIO_NO_OP,
    .on_timer = op_on_timer,
    .release = op_release,
};
static_assert(radio_ops_first_empty(cat_rx320_ops) == nullptr, "each entry an operation or RADIO_NO_OP");
