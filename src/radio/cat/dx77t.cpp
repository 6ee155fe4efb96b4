// Alinco DX-77T.
#include "radio/cat/dx77t.h"

#include <array>
#include <atomic>
#include <cstdio>

#include "core/db.h"
#include "platform/plat_time.h"
#include "radio/cat/cat_common.h"
#include "radio/cat/cat_text.h"
#include "radio/radio.h"
#include "radio/radio_ops.h"

namespace {

constexpr int kStepPauseMs = 200;

// ---- Command table ----------------------------------------------------------------

enum Dx77tCommand : int {
    CMD_VFO_SPLIT_1,
    CMD_VFO_SPLIT_2,
    CMD_C0,
    CMD_C1,
    CMD_SCAN_OFF,
    CMD_SCAN_ON,
    CMD_PRIORITY_OFF,
    CMD_PRIORITY_ON,
    CMD_SPLIT_OFF,
    CMD_SPLIT_ON,
    CMD_ATT_OFF,
    CMD_ATT_01,
    CMD_ATT_ON,
    CMD_ATT_11,
    CMD_AGC_FAST,
    CMD_AGC_02,
    CMD_J00,
    CMD_J01,
    CMD_K0,
    CMD_K1,
    CMD_ATU_OFF,
    CMD_ATU_ON,
    CMD_ATU_TUNE,
    CMD_PROC_OFF,
    CMD_SSB_AUTO_OFF,
    CMD_X,
    kDx77tCommandCount
};

struct Dx77tCommandRow {
    Dx77tCommand id;
    const char* text;  // without the CR
};

constexpr std::array kCommands = {
    Dx77tCommandRow{CMD_VFO_SPLIT_1, "AL1A1"},  // before the VFO A and B frequencies
    Dx77tCommandRow{CMD_VFO_SPLIT_2, "AL1A2"},
    Dx77tCommandRow{CMD_C0, "AL2C0"},
    Dx77tCommandRow{CMD_C1, "AL2C1"},
    Dx77tCommandRow{CMD_SCAN_OFF, "AL2D0"},
    Dx77tCommandRow{CMD_SCAN_ON, "AL2D1"},
    Dx77tCommandRow{CMD_PRIORITY_OFF, "AL2E0"},
    Dx77tCommandRow{CMD_PRIORITY_ON, "AL2E1"},
    Dx77tCommandRow{CMD_SPLIT_OFF, "AL2F0"},
    Dx77tCommandRow{CMD_SPLIT_ON, "AL2F1"},
    Dx77tCommandRow{CMD_ATT_OFF, "AL2H00"},
    Dx77tCommandRow{CMD_ATT_01, "AL2H01"},
    Dx77tCommandRow{CMD_ATT_ON, "AL2H10"},
    Dx77tCommandRow{CMD_ATT_11, "AL2H11"},
    Dx77tCommandRow{CMD_AGC_FAST, "AL2I01"},
    Dx77tCommandRow{CMD_AGC_02, "AL2I02"},
    Dx77tCommandRow{CMD_J00, "AL2J00"},
    Dx77tCommandRow{CMD_J01, "AL2J01"},
    Dx77tCommandRow{CMD_K0, "AL2K0"},
    Dx77tCommandRow{CMD_K1, "AL2K1"},
    Dx77tCommandRow{CMD_ATU_OFF, "AL2M0"},
    Dx77tCommandRow{CMD_ATU_ON, "AL2M1"},
    Dx77tCommandRow{CMD_ATU_TUNE, "AL2N1"},
    Dx77tCommandRow{CMD_PROC_OFF, "AL2WC01"},  // speech processor off
    Dx77tCommandRow{CMD_SSB_AUTO_OFF, "AL2WE01"},
    Dx77tCommandRow{CMD_X, "X"},
};
static_assert(kCommands.size() == kDx77tCommandCount);
static_assert(cat_rows_in_order(kCommands), "row i must hold command i");

// The last mode sent by the tune (RadioMode, starts at 0).
std::atomic<int> g_last_mode{0};

void send(Dx77tCommand id) {
    char buf[16];
    int n = std::snprintf(buf, sizeof buf, "%s\r", kCommands[static_cast<std::size_t>(id)].text);
    radio_send(buf, n);
}

bool freq_field(long long hz, char vfo, char* buf) {
    if (hz < 0 || hz > 99999999) return false;
    std::snprintf(buf, 13, "AL0%c%08lld", vfo, hz);
    return true;
}

void send_freq(Dx77tCommand split, long long hz) {
    char a[16], b[16];
    if (!cat_dx77t_freq_a(hz, a) || !cat_dx77t_freq_b(hz, b)) return;
    send(split);
    a[12] = '\r';
    radio_send(a, 13);
    plat_sleep_ms(kStepPauseMs);
    b[12] = '\r';
    radio_send(b, 13);
}

int mode_digit(int mode) {
    switch (mode) {
        case 0:
        case 7: return 0;  // LSB, RTTY
        case 1: return 1;  // USB
        case 2: return 2;  // CW
        case 8: return 3;  // CW reverse
        case 5: return 4;  // AM
        case 3:
        case 4: return 5;  // FM
        default: return -1;
    }
}

}  // namespace

bool cat_dx77t_setup() {
    cat_setup_line("DX-77T being initialized");
    if (!radio_setup_open_cat("9600,N,8,2", '\r', '\r')) return false;
    const CatSetupStep steps[] = {
        {"DX-77T SPLIT VFO set to OFF", cat_dx77t_set_split_off},
        {"DX-77T PRIORITY set to OFF", cat_dx77t_set_priority_off},
        {"DX-77T SCANNING set to OFF", cat_dx77t_set_scan_off},
        {"DX-77T SSB AUTO set OFF", cat_dx77t_set_ssb_auto_off},
        {"DX-77T SPEECH PROCESSOR set OFF", cat_dx77t_set_proc_off},
        {"Please set your NOISE BLANKER to OFF", nullptr},
        {"DX-77T ATTN set to OFF", cat_dx77t_set_att_off},
        {"DX-77T AGC set to FAST", cat_dx77t_set_agc_fast},
    };
    cat_setup_announced(steps);
    cat_setup_line("Please set your RIT to OFF/CENTER");
    cat_setup_line("Please set your IF SHIFT to CENTER");
    cat_setup_line("Please set your NOTCH FILTER to OFF");
    cat_setup_line("DX-77T has been initialized");
    return true;
}

bool cat_dx77t_freq_a(long long hz, char* buf) { return freq_field(hz, 'A', buf); }
bool cat_dx77t_freq_b(long long hz, char* buf) { return freq_field(hz, 'B', buf); }

void cat_dx77t_set_freq(long long hz) { send_freq(CMD_VFO_SPLIT_1, hz); }
void cat_dx77t_set_freq_2(long long hz) { send_freq(CMD_VFO_SPLIT_2, hz); }

void cat_dx77t_set_mode(int mode) {
    int d = mode_digit(mode);
    if (d < 0) return;
    char buf[8];
    int n = std::snprintf(buf, sizeof buf, "AL2G%d\r", d);
    radio_send(buf, n);
}

void cat_dx77t_tune(const ChannelRecord& ch) {
    cat_tune_mode_on_change(ch, g_last_mode, cat_dx77t_set_freq, cat_dx77t_set_mode);
}

// The memory write takes the JRC-style digits.
void cat_dx77t_program_channel(const ChannelRecord& ch, int number) { cat_jrc_program_channel(ch, number, 0); }

void cat_dx77t_set_agc_fast() { send(CMD_AGC_FAST); }
void cat_dx77t_set_agc_02() { send(CMD_AGC_02); }
void cat_dx77t_set_att_on() { send(CMD_ATT_ON); }
void cat_dx77t_set_att_off() { send(CMD_ATT_OFF); }
void cat_dx77t_set_att_11() { send(CMD_ATT_11); }
void cat_dx77t_set_att_01() { send(CMD_ATT_01); }
void cat_dx77t_set_priority_off() { send(CMD_PRIORITY_OFF); }
void cat_dx77t_set_priority_on() { send(CMD_PRIORITY_ON); }
void cat_dx77t_set_scan_off() { send(CMD_SCAN_OFF); }
void cat_dx77t_set_scan_on() { send(CMD_SCAN_ON); }
void cat_dx77t_set_split_off() { send(CMD_SPLIT_OFF); }
void cat_dx77t_set_split_on() { send(CMD_SPLIT_ON); }
void cat_dx77t_set_atu_on() { send(CMD_ATU_ON); }
void cat_dx77t_set_atu_off() { send(CMD_ATU_OFF); }
void cat_dx77t_atu_tune() { send(CMD_ATU_TUNE); }
void cat_dx77t_set_ssb_auto_off() { send(CMD_SSB_AUTO_OFF); }
void cat_dx77t_set_proc_off() { send(CMD_PROC_OFF); }
void cat_dx77t_cmd_x() { send(CMD_X); }
void cat_dx77t_set_k0() { send(CMD_K0); }
void cat_dx77t_set_k1() { send(CMD_K1); }
void cat_dx77t_set_c0() { send(CMD_C0); }
void cat_dx77t_set_c1() { send(CMD_C1); }
void cat_dx77t_set_j00() { send(CMD_J00); }
void cat_dx77t_set_j01() { send(CMD_J01); }
void cat_dx77t_parse_reply(const char* line, int length) {
    (void)line;
    (void)length;
    radio_reply_done();
}

// ---- Operations table ------------------------------------------------------------

namespace {

bool op_setup(int) { return cat_dx77t_setup(); }

void op_attenuator(int, const ChannelRecord& ch) {
    if (ch.attn == 1) cat_dx77t_set_att_on();
    else cat_dx77t_set_att_off();
}

void op_atu(int, bool on) {
    if (on) cat_dx77t_set_atu_on();
    else cat_dx77t_set_atu_off();
}

void op_tune(int, const ChannelRecord& ch) {
    cat_dx77t_set_freq(ch.rx_freq);
    cat_dx77t_set_mode(ch.rx_mode);
}

void op_atu_tune(int) { cat_dx77t_atu_tune(); }

}  // namespace

constexpr RadioOps cat_dx77t_ops = {
    .family = "DX77T",
    .setup = op_setup,
    .attenuator = op_attenuator,
    .antenna = RADIO_NO_OP,
    .atu = op_atu,
    .tune = op_tune,
    .set_volume = RADIO_NO_OP,
    .sync_tx_freq = RADIO_NO_OP,
    .program_channel = RADIO_NO_OP,
    .mute = RADIO_NO_OP,
    .scan_mute = RADIO_NO_OP,
    .ptt_on = RADIO_NO_OP,
    .ptt_off = RADIO_NO_OP,
    .atu_tune = op_atu_tune,
    .split_step = RADIO_NO_OP,
    .scan_start = RADIO_NO_OP,
    .scan_stop = RADIO_NO_OP,
    .dispatch_reply = RADIO_NO_OP,
    .tx_poll = RADIO_NO_OP,
    .on_timer = RADIO_NO_OP,
    .release = RADIO_NO_OP,
};
static_assert(radio_ops_first_empty(cat_dx77t_ops) == nullptr, "each entry an operation or RADIO_NO_OP");
