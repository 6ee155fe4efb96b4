// RA6790GM and RA6830JD receivers.
#include "radio/cat/ra67xx.h"

#include <cmath>
#include <cstdio>

#include "core/db.h"
#include "platform/plat_time.h"
#include "radio/radio.h"
#include "radio/radio_ops.h"

namespace {

constexpr int kStepPauseMs = 200;

struct RaModel {
    const char* label;
    const char* prefix;       // bus address
    const char* freq_suffix;  // after the MHz value
    int filter_decimals;      // kHz decimals of the filter command
    const char* remote_on;    // after the prefix
    char modes[8];            // digit per RadioMode 0..7 ('\0': not sent)
    char agc[5];              // digit per speed 0..3, then above 3
};

constexpr RaModel kRa6790gm{
    "RA6790GM", "$1", "", 2, "*S2", {'6', '7', '3', '2', '2', '1', '\0', '3'}, {'5', '5', '6', '7', '5'}};
constexpr RaModel kRa6830jd{
    "RA6830JD", "$85", "TF", 1, "*S2,M6,A0,S5", {'5', '4', '3', '2', '2', '1', '\0', '5'}, {'7', '7', '6', '5', '5'}};

void sendf(const RaModel& m, const char* body) {
    char buf[48];
    int n = std::snprintf(buf, sizeof buf, "%s%s\r", m.prefix, body);
    if (n > 0 && n < static_cast<int>(sizeof buf)) radio_send(buf, n);
}

void set_freq(const RaModel& m, long long hz) {
    if (hz < 0 || hz > 99999999) return;
    char body[32];
    // The RA6790 reads the frequency right after the F (a blank ends it).
    if (&m == &kRa6790gm)
        std::snprintf(body, sizeof body, "F%2.6f%s", static_cast<double>(hz) / 1000000.0, m.freq_suffix);
    else std::snprintf(body, sizeof body, "F %2.6f%s", static_cast<double>(hz) / 1000000.0, m.freq_suffix);
    sendf(m, body);
}

void set_mode(const RaModel& m, int mode) {
    if (mode < 0 || mode > 7 || m.modes[mode] == '\0') return;
    const char body[3] = {'D', m.modes[mode], '\0'};
    sendf(m, body);
}

void set_filter(const RaModel& m, int hz) {
    double khz = hz <= 100 ? 0.1 : hz >= 16000 ? 16.0 : hz / 1000.0;
    char body[16];
    std::snprintf(body, sizeof body, "I%2.*f", m.filter_decimals, khz);
    sendf(m, body);
}

void set_att_on(const RaModel& m, double db) {
    if (!(db >= 0 && db <= 99)) return;
    char body[8];
    std::snprintf(body, sizeof body, "A%d", static_cast<int>(db));
    sendf(m, body);
}

void set_agc(const RaModel& m, int speed) {
    if (speed < 0) return;
    const char body[3] = {'M', m.agc[speed > 3 ? 4 : speed], '\0'};
    sendf(m, body);
}

void set_passband(const RaModel& m, int hz) {
    double khz = std::fabs(hz / 1000.0);
    if (khz > 2.0) khz = 2.0;
    char body[16];
    std::snprintf(body, sizeof body, hz < 0 ? "P-%1.3f" : "P%1.3f", khz);
    sendf(m, body);
}

void log_setup(const RaModel& m, const char* text) {
    char body[96];
    std::snprintf(body, sizeof body, "Radio Setup: %s %s]", m.label, text);
    radio_log(body);
}

void remote_on(const RaModel& m) { sendf(m, m.remote_on); }
void remote_off(const RaModel& m) { sendf(m, "*S1"); }

}  // namespace

bool cat_ra67xx_setup(int model) {
    const RaModel& m = model == RADIO_MODEL_RA6830JD ? kRa6830jd : kRa6790gm;
    log_setup(m, "being initialized");
    // The RA6790/GM's remote port runs at up to 9600 baud, 7 bits, even
    // parity, two stop bits.
    const char* settings = model == RADIO_MODEL_RA6830JD ? "19200,N,8,1" : "9600,E,7,2";
    if (!radio_setup_open_cat(settings, '\r', '\r')) return false;
    remote_on(m);
    plat_sleep_ms(kStepPauseMs);
    set_filter(m, 3300);
    plat_sleep_ms(kStepPauseMs);
    log_setup(m, "Filter set to 3300hz or closest installed");
    set_agc(m, 3);
    plat_sleep_ms(kStepPauseMs);
    log_setup(m, "AGC set to FAST");
    sendf(m, "A0");
    plat_sleep_ms(kStepPauseMs);
    log_setup(m, "Attenuator set to OFF");
    log_setup(m, "has been initialized");
    return true;
}

void cat_ra6790gm_set_freq(long long hz) { set_freq(kRa6790gm, hz); }
void cat_ra6790gm_set_mode(int mode) { set_mode(kRa6790gm, mode); }
void cat_ra6790gm_remote_on() { remote_on(kRa6790gm); }
void cat_ra6790gm_remote_off() { remote_off(kRa6790gm); }
void cat_ra6790gm_set_filter(int hz) { set_filter(kRa6790gm, hz); }
void cat_ra6790gm_set_att_on(double db) { set_att_on(kRa6790gm, db); }
void cat_ra6790gm_set_att_off() { sendf(kRa6790gm, "A0"); }
void cat_ra6790gm_set_agc(int speed) { set_agc(kRa6790gm, speed); }
void cat_ra6790gm_set_passband(int hz) { set_passband(kRa6790gm, hz); }
void cat_ra6790gm_init() { remote_on(kRa6790gm); }
void cat_ra6790gm_release() { remote_off(kRa6790gm); }
void cat_ra6790gm_parse_reply(const char* line, int length) {
    (void)line;
    (void)length;
    radio_reply_done();
}

void cat_ra6830jd_set_freq(long long hz) { set_freq(kRa6830jd, hz); }
void cat_ra6830jd_set_mode(int mode) { set_mode(kRa6830jd, mode); }
void cat_ra6830jd_remote_on() { remote_on(kRa6830jd); }
void cat_ra6830jd_remote_off() { remote_off(kRa6830jd); }
void cat_ra6830jd_set_filter(int hz) { set_filter(kRa6830jd, hz); }
void cat_ra6830jd_set_att_on(double db) { set_att_on(kRa6830jd, db); }
void cat_ra6830jd_set_att_off() { sendf(kRa6830jd, "A0"); }
void cat_ra6830jd_set_agc(int speed) { set_agc(kRa6830jd, speed); }
void cat_ra6830jd_set_passband(int hz) { set_passband(kRa6830jd, hz); }
void cat_ra6830jd_init() { remote_on(kRa6830jd); }
void cat_ra6830jd_release() { remote_off(kRa6830jd); }
void cat_ra6830jd_parse_reply(const char* line, int length) { cat_ra6790gm_parse_reply(line, length); }

// ---- Operations table ------------------------------------------------------------

namespace {

// The attenuation of a channel's attenuator, dB.
constexpr double kOpAttDb = 20.0;

void op_attenuator(int model, const ChannelRecord& ch) {
    if (model == RADIO_MODEL_RA6830JD) (ch.attn == 1) ? cat_ra6830jd_set_att_on(kOpAttDb) : cat_ra6830jd_set_att_off();
    else (ch.attn == 1) ? cat_ra6790gm_set_att_on(kOpAttDb) : cat_ra6790gm_set_att_off();
}

void op_tune(int model, const ChannelRecord& ch) {
    if (model == RADIO_MODEL_RA6830JD) {
        cat_ra6830jd_set_freq(ch.rx_freq);
        cat_ra6830jd_set_mode(ch.rx_mode);
    } else {
        cat_ra6790gm_set_freq(ch.rx_freq);
        cat_ra6790gm_set_mode(ch.rx_mode);
    }
}

void op_dispatch_reply(int, const char* line, int length) { cat_ra6790gm_parse_reply(line, length); }

void op_release(int model) {
    if (model == RADIO_MODEL_RA6830JD) cat_ra6830jd_release();
    else cat_ra6790gm_release();
}

}  // namespace

constexpr RadioOps cat_ra67xx_ops = {
    .family = "RA67xx",
    .setup = cat_ra67xx_setup,
    .attenuator = op_attenuator,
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
static_assert(radio_ops_first_empty(cat_ra67xx_ops) == nullptr, "each entry an operation or RADIO_NO_OP");
