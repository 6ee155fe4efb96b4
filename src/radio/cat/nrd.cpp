// JRC NRD receivers.
#include "radio/cat/nrd.h"

#include <array>
#include <atomic>
#include <cstdio>

#include "core/db.h"
#include "platform/plat_time.h"
#include "radio/cat/cat_common.h"
#include "radio/radio.h"
#include "radio/radio_ops.h"

namespace {

constexpr int kModelNrd545 = RADIO_MODEL_NRD545;
constexpr int kModelNrd525 = RADIO_MODEL_NRD525;

struct NrdModel {
    int model;
    const char* label;
    const char* settings;
};
constexpr std::array kModels = {
    NrdModel{RADIO_MODEL_NRD345, "NRD345", "4800,N,8,1"}, NrdModel{RADIO_MODEL_NRD525, "NRD525", "4800,N,8,1"},
    NrdModel{RADIO_MODEL_NRD535, "NRD535", "4800,N,8,1"}, NrdModel{RADIO_MODEL_NRD535D, "NRD535D", "4800,N,8,1"},
    NrdModel{RADIO_MODEL_NRD545, "NRD545", "4800,N,8,1"},
};

// NRD545 state: the last mode sent (RadioMode), the remembered AF level
// 0..255, computer control on (1) or off.
std::atomic<int> g_545_mode{0};
std::atomic<int> g_545_level{0};
std::atomic<int> g_545_remote{0};

void send_text(const char* text, int n) { radio_send(text, n); }

void log_setup(const char* label, const char* text) {
    char body[96];
    std::snprintf(body, sizeof body, "Radio Setup: %s %s]", label, text);
    radio_log(body);
}

void send_jj(int level) {
    char buf[16];
    int n = std::snprintf(buf, sizeof buf, "JJ%.3d\r", level);
    send_text(buf, n);
}

}  // namespace

bool cat_nrd_setup(int model) {
    for (const NrdModel& m : kModels) {
        if (m.model != model) continue;
        log_setup(m.label, "being initialized");
        if (!radio_setup_open_cat(m.settings, '\r', '\r')) return false;
        if (model == kModelNrd545) cat_nrd545_init();
        else cat_nrd535_init();
        log_setup(m.label, "has been initialized");
        return true;
    }
    return true;
}

void cat_nrd_tune(const ChannelRecord& ch) {
    if (db_get_radio_model() == kModelNrd545) {
        cat_nrd545_tune(ch);
        return;
    }
    if (db_get_radio_model() == kModelNrd525) {
        cat_nrd525_set_freq(ch.rx_freq);
        cat_nrd525_set_mode(ch.rx_mode);
        return;
    }
    cat_nrd535_set_freq(ch.rx_freq);
    cat_nrd535_set_mode(ch.rx_mode);
}

bool cat_nrd535_freq_digits(long long hz, char* out) {
    if (hz < 0 || hz > 99999999) return false;
    std::snprintf(out, 10, "F%08lld", hz);
    return true;
}

void cat_nrd535_set_freq(long long hz) {
    char buf[12];
    if (!cat_nrd535_freq_digits(hz, buf)) return;
    buf[9] = '\r';
    send_text(buf, 10);
}

void cat_nrd535_set_mode(int mode) {
    int d = cat_jrc_mode_digit(mode);
    if (d < 0) return;
    const char buf[3] = {'D', static_cast<char>('0' + d), '\r'};
    send_text(buf, 3);
}

void cat_nrd535_remote_on() { send_text("H1\r", 3); }
void cat_nrd535_remote_off() { send_text("H0\r", 3); }
void cat_nrd535_init() { cat_nrd535_remote_on(); }
void cat_nrd535_parse_reply(const char* line, int length) {
    (void)line;
    (void)length;
    radio_reply_done();
}

void cat_nrd345_set_freq(long long hz) { cat_nrd535_set_freq(hz); }
void cat_nrd345_set_mode(int mode) { cat_nrd535_set_mode(mode); }
void cat_nrd345_remote_on() { cat_nrd535_remote_on(); }
void cat_nrd345_remote_off() { cat_nrd535_remote_off(); }
void cat_nrd345_init() { cat_nrd535_remote_on(); }
void cat_nrd345_release() { cat_nrd535_remote_off(); }
// The NRD-525 reads "F" and eight digits of 10 Hz, with no terminator.
void cat_nrd525_set_freq(long long hz) {
    if (hz < 0 || hz > 999999999) return;
    char buf[12];
    int n = std::snprintf(buf, sizeof buf, "F%08lld", hz / 10);
    send_text(buf, n);
}
// The NRD-525's commands carry no terminator: "D" and the mode digit.
void cat_nrd525_set_mode(int mode) {
    int d = cat_jrc_mode_digit(mode);
    if (d < 0) return;
    const char buf[2] = {'D', static_cast<char>('0' + d)};
    send_text(buf, 2);
}
void cat_nrd525_remote_on() { cat_nrd535_remote_on(); }
void cat_nrd525_remote_off() { cat_nrd535_remote_off(); }
void cat_nrd525_init() { cat_nrd535_remote_on(); }
void cat_nrd535d_set_freq(long long hz) { cat_nrd535_set_freq(hz); }
void cat_nrd535d_set_mode(int mode) { cat_nrd535_set_mode(mode); }
void cat_nrd535d_remote_on() { cat_nrd535_remote_on(); }
void cat_nrd535d_remote_off() { cat_nrd535_remote_off(); }
void cat_nrd535d_init() { cat_nrd535_remote_on(); }

void cat_nrd545_set_freq(long long hz) {
    if (hz < 0 || hz > 99999999) return;
    char buf[16];
    int n = std::snprintf(buf, sizeof buf, "F00%08lld\r", hz);
    send_text(buf, n);
}
void cat_nrd545_set_mode(int mode) { cat_nrd535_set_mode(mode); }

void cat_nrd545_tune(const ChannelRecord& ch) {
    cat_nrd545_set_freq(ch.rx_freq);
    if (ch.rx_mode != g_545_mode.load()) cat_nrd545_set_mode(ch.rx_mode);
    g_545_mode = ch.rx_mode;
}

void cat_nrd545_set_volume(int percent) {
    if (percent < 0 || percent > 100) return;
    int level = static_cast<int>(percent * 2.55);
    g_545_level = level;
    cat_nrd545_send_level(level);
}

void cat_nrd545_send_level(int level) {
    if (g_545_remote.load() != 1) cat_nrd545_remote_on();
    send_jj(level);
}

void cat_nrd545_remote_on() {
    send_text("H1\r", 3);
    g_545_remote = 1;
    plat_sleep_ms(1);
    send_jj(g_545_level.load());
}

void cat_nrd545_remote_off() {
    send_text("H0\r", 3);
    g_545_remote = 0;
}

void cat_nrd545_init() {
    g_545_level = 0;
    cat_nrd545_remote_on();
}
void cat_nrd545_release() { cat_nrd545_remote_off(); }

void cat_nrd545_program_channel(const ChannelRecord& ch, int number) { cat_jrc_program_channel(ch, number, 2); }
void cat_nrd545_cmd_mm21() { send_text("MM21\r", 5); }
void cat_nrd545_mute() { cat_nrd545_set_volume(0); }
void cat_nrd545_unmute() { cat_nrd545_send_level(g_545_level.load()); }
void cat_nrd545_parse_reply(const char* line, int length) { cat_nrd535_parse_reply(line, length); }
void cat_nrd545_reset_for_test() {
    g_545_mode = 0;
    g_545_level = 0;
    g_545_remote = 0;
}

// ---- Operations table ------------------------------------------------------------

namespace {

void op_tune(int, const ChannelRecord& ch) { cat_nrd_tune(ch); }

void op_set_volume(int model, int level) {
    if (model == RADIO_MODEL_NRD545) cat_nrd545_set_volume(level);
}

void op_mute(int model, bool mute) {
    // The NRD545 mutes by its volume; the remembered level unmutes.
    if (model == RADIO_MODEL_NRD545) cat_nrd545_set_volume(mute ? 0 : radio_volume.load());
}

void op_dispatch_reply(int, const char* line, int length) { cat_nrd535_parse_reply(line, length); }

void op_release(int model) {
    if (model == RADIO_MODEL_NRD545) cat_nrd545_release();
    else cat_nrd535_remote_off();
}

}  // namespace

constexpr RadioOps cat_nrd_ops = {
    .family = "NRD",
    .setup = cat_nrd_setup,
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
    .on_timer = RADIO_NO_OP,
    .release = op_release,
};
static_assert(radio_ops_first_empty(cat_nrd_ops) == nullptr, "each entry an operation or RADIO_NO_OP");
