// JRC JST-245 transceiver.
#include "radio/cat/jst245.h"

#include <array>
#include <atomic>
#include <cstdio>

#include "core/con.h"
#include "core/db.h"
#include "platform/plat_time.h"
#include "radio/cat/cat_common.h"
#include "radio/cat/cat_text.h"
#include "radio/radio.h"
#include "radio/radio_ops.h"

namespace {

constexpr int kAntennaSettleMs = 100;

// ---- Command table ----------------------------------------------------------------

enum JstCommand : int {
    CMD_VFO_A,
    CMD_VFO_B,
    CMD_ANT_1,
    CMD_ANT_2,
    CMD_ANT_3,
    CMD_FILTER_WIDE,
    CMD_FILTER_B1,
    CMD_FILTER_B2,
    CMD_AGC_0,
    CMD_AGC_FAST,
    CMD_AGC_2,
    CMD_H,
    CMD_REMOTE_OFF,
    CMD_REMOTE_ON,
    CMD_MM21,
    CMD_N,
    CMD_N0,
    CMD_N1,
    CMD_N2,
    CMD_P,
    CMD_PBT_CENTER,
    CMD_X,
    CMD_PTT_OFF,
    CMD_PTT_ON,
    kJstCommandCount
};

// What a command does to the computer-control flag.
enum JstFlag : int { FLAG_KEEP, FLAG_SET, FLAG_CLEAR };

struct JstCommandRow {
    JstCommand id;
    const char* text;  // without the CR
    bool pause;        // 1 ms after queueing (and computer control is on)
    JstFlag flag;
};

constexpr std::array kCommands = {
    JstCommandRow{CMD_VFO_A, "A", false, FLAG_KEEP},  // ends the frequency field: VFO A
    JstCommandRow{CMD_VFO_B, "B", false, FLAG_KEEP},  // ends the frequency field: VFO B
    JstCommandRow{CMD_ANT_1, "A1", true, FLAG_SET},   // antenna 1
    JstCommandRow{CMD_ANT_2, "A2", true, FLAG_SET},
    JstCommandRow{CMD_ANT_3, "A3", true, FLAG_SET},
    JstCommandRow{CMD_FILTER_WIDE, "B0", true, FLAG_SET},  // SSB filter wide
    JstCommandRow{CMD_FILTER_B1, "B1", true, FLAG_SET},
    JstCommandRow{CMD_FILTER_B2, "B2", true, FLAG_SET},
    JstCommandRow{CMD_AGC_0, "G0", true, FLAG_SET},
    JstCommandRow{CMD_AGC_FAST, "G1", true, FLAG_SET},  // AGC fast
    JstCommandRow{CMD_AGC_2, "G2", true, FLAG_SET},
    JstCommandRow{CMD_H, "H", false, FLAG_CLEAR},
    JstCommandRow{CMD_REMOTE_OFF, "H0", false, FLAG_CLEAR},  // computer control off
    JstCommandRow{CMD_REMOTE_ON, "H1", true, FLAG_SET},      // computer control on
    JstCommandRow{CMD_MM21, "MM21", false, FLAG_KEEP},
    JstCommandRow{CMD_N, "N", true, FLAG_SET},
    JstCommandRow{CMD_N0, "N0", true, FLAG_SET},
    JstCommandRow{CMD_N1, "N1", true, FLAG_SET},
    JstCommandRow{CMD_N2, "N2", true, FLAG_SET},
    JstCommandRow{CMD_P, "P", true, FLAG_SET},
    JstCommandRow{CMD_PBT_CENTER, "P0000", true, FLAG_SET},  // passband tuning centre
    JstCommandRow{CMD_X, "X", true, FLAG_SET},
    JstCommandRow{CMD_PTT_OFF, "X0", true, FLAG_SET},  // receive
    JstCommandRow{CMD_PTT_ON, "X1", true, FLAG_SET},   // transmit
};
static_assert(kCommands.size() == kJstCommandCount);
static_assert(cat_rows_in_order(kCommands), "row i must hold command i");

// Family state: computer control on (1) or off; the remembered AF level
// 0..255; the last mode sent by the tune (RadioMode, starts at 0).
std::atomic<int> g_remote{0};
std::atomic<int> g_level{0};
std::atomic<int> g_last_mode{0};

void send(JstCommand id) {
    const JstCommandRow& row = kCommands[static_cast<std::size_t>(id)];
    char buf[16];
    int n = std::snprintf(buf, sizeof buf, "%s\r", row.text);
    radio_send(buf, n);
    if (row.flag == FLAG_SET) g_remote = 1;
    else if (row.flag == FLAG_CLEAR) g_remote = 0;
    if (row.pause) plat_sleep_ms(1);
}

void send_freq(long long hz, JstCommand vfo) {
    char buf[16];
    if (!cat_jst245_freq_digits(hz, buf)) return;
    buf[11] = kCommands[static_cast<std::size_t>(vfo)].text[0];
    buf[12] = '\r';
    radio_send(buf, 13);
}

void send_level() {
    if (g_remote.load() != 1) cat_jst245_remote_on();
    char buf[16];
    int n = std::snprintf(buf, sizeof buf, "JJ%.3d\r", g_level.load());
    radio_send(buf, n);
}

}  // namespace

bool cat_jst245_setup() {
    cat_setup_line("JST-245 being initialized");
    if (!radio_setup_open_cat("4800,N,8,1", '\r', '\r')) return false;
    cat_setup_pause();
    const CatSetupStep steps[] = {
        {"JST-245 Remote Control ENABLED", cat_jst245_remote_on},
        {"Please set your NOISE BLANKER to OFF", nullptr},
        {"JST-245 SSB filter set to WIDE", cat_jst245_set_filter_wide},
        {"JST-245 SSB Passband set to CENTER", cat_jst245_set_pbt_center},
        {"JST-245 AGC set to FAST", cat_jst245_set_agc_fast},
    };
    cat_setup_announced(steps);
    cat_setup_line("JST-245 initialization completed");
    return true;
}

bool cat_jst245_freq_digits(long long hz, char* out) {
    if (hz < 0 || hz > 99999999) return false;
    std::snprintf(out, 12, "F00%08lld", hz);
    return true;
}

void cat_jst245_set_ant(int port) {
    if (port < 1) return;
    if (port > 3) {
        con_print("[%s][%s][ANT SW ERROR: No ANT port change. JRC radios only support 3 ports.\n",
                  con_time_text().c_str(), con_channel_text(db_current_channel()).c_str());
        return;
    }
    send(static_cast<JstCommand>(CMD_ANT_1 + port - 1));
    plat_sleep_ms(kAntennaSettleMs);
}

void cat_jst245_set_freq(long long hz) { send_freq(hz, CMD_VFO_A); }
void cat_jst245_set_freq_b(long long hz) { send_freq(hz, CMD_VFO_B); }

void cat_jst245_set_mode(int mode) {
    int d = cat_jrc_mode_digit(mode);
    if (d < 0) return;
    char buf[4] = {'D', static_cast<char>('0' + d), '\r', '\0'};
    radio_send(buf, 3);
}

void cat_jst245_tune(const ChannelRecord& ch) {
    cat_tune_mode_on_change(ch, g_last_mode, cat_jst245_set_freq, cat_jst245_set_mode);
}

void cat_jst245_program_channel(const ChannelRecord& ch, int number) { cat_jrc_program_channel(ch, number, 0); }

void cat_jst245_set_agc_fast() { send(CMD_AGC_FAST); }
void cat_jst245_set_agc_0() { send(CMD_AGC_0); }
void cat_jst245_set_agc_2() { send(CMD_AGC_2); }
void cat_jst245_ptt_on() { send(CMD_PTT_ON); }
void cat_jst245_ptt_off() { send(CMD_PTT_OFF); }
void cat_jst245_set_pbt_center() { send(CMD_PBT_CENTER); }
void cat_jst245_set_ant_1() { send(CMD_ANT_1); }
void cat_jst245_set_ant_2() { send(CMD_ANT_2); }
void cat_jst245_set_ant_3() { send(CMD_ANT_3); }
void cat_jst245_set_filter_wide() { send(CMD_FILTER_WIDE); }
void cat_jst245_set_filter_b1() { send(CMD_FILTER_B1); }
void cat_jst245_set_filter_b2() { send(CMD_FILTER_B2); }
void cat_jst245_remote_on() { send(CMD_REMOTE_ON); }
void cat_jst245_remote_off() { send(CMD_REMOTE_OFF); }
void cat_jst245_cmd_x() { send(CMD_X); }
void cat_jst245_cmd_p() { send(CMD_P); }
void cat_jst245_cmd_n() { send(CMD_N); }
void cat_jst245_cmd_h() { send(CMD_H); }
void cat_jst245_cmd_n0() { send(CMD_N0); }
void cat_jst245_cmd_n1() { send(CMD_N1); }
void cat_jst245_cmd_n2() { send(CMD_N2); }
void cat_jst245_cmd_mm21() { send(CMD_MM21); }
void cat_jst245_set_volume(int percent) {
    if (percent < 0 || percent > 100) return;
    g_level = static_cast<int>(percent * 2.55);
    send_level();
}
void cat_jst245_init_level() {
    g_level = 0;
    cat_jst245_remote_on();
}
void cat_jst245_mute() {
    int kept = g_level.load();
    g_level = 0;
    send_level();
    g_level = kept;
}
void cat_jst245_unmute() { send_level(); }
void cat_jst245_release() { cat_jst245_remote_off(); }
void cat_jst245_parse_reply(const char* line, int length) {
    (void)line;
    (void)length;
    radio_reply_done();
}

// ---- Operations table ------------------------------------------------------------

namespace {

bool op_setup(int) { return cat_jst245_setup(); }

void op_antenna(int, int port) { cat_jst245_set_ant(port); }

void op_tune(int, const ChannelRecord& ch) {
    cat_jst245_set_freq(ch.rx_freq);
    cat_jst245_set_mode(ch.rx_mode);
}

void op_ptt_on(int, bool) { cat_jst245_ptt_on(); }

void op_ptt_off(int, bool) { cat_jst245_ptt_off(); }

void op_release(int) { cat_jst245_remote_off(); }

}  // namespace

constexpr RadioOps cat_jst245_ops = {
    .family = "JST245",
    .setup = op_setup,
    .attenuator = RADIO_NO_OP,
    .antenna = op_antenna,
    .atu = RADIO_NO_OP,
    .tune = op_tune,
    .set_volume = RADIO_NO_OP,
    .sync_tx_freq = RADIO_NO_OP,
    .program_channel = RADIO_NO_OP,
    .mute = RADIO_NO_OP,
    .scan_mute = RADIO_NO_OP,
    .ptt_on = op_ptt_on,
    .ptt_off = op_ptt_off,
    .atu_tune = RADIO_NO_OP,
    .split_step = RADIO_NO_OP,
    .scan_start = RADIO_NO_OP,
    .scan_stop = RADIO_NO_OP,
    .dispatch_reply = RADIO_NO_OP,
    .tx_poll = RADIO_NO_OP,
    .on_timer = RADIO_NO_OP,
    .release = op_release,
};
static_assert(radio_ops_first_empty(cat_jst245_ops) == nullptr, "each entry an operation or RADIO_NO_OP");
