// Yaesu FT-DX9000 text command set.
#include "radio/cat/ftdx9000.h"

#include <array>
#include <cstring>

#include "core/con.h"
#include "core/db.h"
#include "platform/plat_serial.h"
#include "platform/plat_time.h"
#include "radio/cat/cat_text.h"
#include "radio/radio.h"
#include "radio/radio_ops.h"

namespace {

constexpr std::uint8_t kSemicolon = ';';
constexpr int kAntennaSettleMs = 100;
constexpr int kAntennaPorts = 4;
constexpr int kFreqModulus = 100000000;  // FA/FB carry eight digits

struct FtdxRow {
    FtdxCommand id;
    const char* text;  // terminator included
};

constexpr std::array kCommands = {
    // frequency
    FtdxRow{FTDX_FA, "FA;"},
    FtdxRow{FTDX_FB, "FB;"},
    // antenna tuner
    FtdxRow{FTDX_AC1, "AC1;"},
    FtdxRow{FTDX_AC0, "AC0;"},
    FtdxRow{FTDX_AC2, "AC2;"},
    // AF gain
    FtdxRow{FTDX_AG0, "AG0;"},
    FtdxRow{FTDX_AG0000, "AG0000;"},
    FtdxRow{FTDX_AG1, "AG1;"},
    FtdxRow{FTDX_AG1000, "AG1000;"},
    // beat canceller
    FtdxRow{FTDX_BC, "BC;"},
    FtdxRow{FTDX_BC01, "BC01;"},
    FtdxRow{FTDX_BC00, "BC00;"},
    FtdxRow{FTDX_BC11, "BC11;"},
    FtdxRow{FTDX_BC10, "BC10;"},
    FtdxRow{FTDX_BC1, "BC1;"},
    FtdxRow{FTDX_BC2, "BC2;"},
    FtdxRow{FTDX_BC0, "BC0;"},
    // band and step
    FtdxRow{FTDX_BD0, "BD0;"},
    FtdxRow{FTDX_BD1, "BD1;"},
    FtdxRow{FTDX_BU0, "BU0;"},
    FtdxRow{FTDX_BU1, "BU1;"},
    FtdxRow{FTDX_BY, "BY;"},
    FtdxRow{FTDX_BY01, "BY01;"},
    FtdxRow{FTDX_BY00, "BY00;"},
    FtdxRow{FTDX_BY11, "BY11;"},
    FtdxRow{FTDX_BY10, "BY10;"},
    FtdxRow{FTDX_DN, "DN;"},
    FtdxRow{FTDX_UP, "UP;"},
    // manual notch
    FtdxRow{FTDX_BP0, "BP0;"},
    FtdxRow{FTDX_BP1, "BP1;"},
    // channel and data
    FtdxRow{FTDX_CH0, "CH0;"},
    FtdxRow{FTDX_DA0, "DA0;"},
    // VFO
    FtdxRow{FTDX_FR, "FR;"},
    FtdxRow{FTDX_FT, "FT;"},
    // AGC
    FtdxRow{FTDX_GT0, "GT0;"},
    FtdxRow{FTDX_GT1, "GT1;"},
    FtdxRow{FTDX_GT00, "GT00;"},
    FtdxRow{FTDX_GT10, "GT10;"},
    FtdxRow{FTDX_GT01, "GT01;"},
    FtdxRow{FTDX_GT11, "GT11;"},
    FtdxRow{FTDX_GT03, "GT03;"},
    FtdxRow{FTDX_GT13, "GT13;"},
    FtdxRow{FTDX_GT02, "GT02;"},
    FtdxRow{FTDX_GT12, "GT12;"},
    FtdxRow{FTDX_GT04, "GT04;"},
    FtdxRow{FTDX_GT14, "GT14;"},
    // information
    FtdxRow{FTDX_IF, "IF;"},
    FtdxRow{FTDX_ID, "ID;"},
    FtdxRow{FTDX_TY, "TY;"},
    FtdxRow{FTDX_AI, "AI;"},
    FtdxRow{FTDX_AI1, "AI1;"},
    FtdxRow{FTDX_AI0, "AI0;"},
    // filters
    FtdxRow{FTDX_FL, "FL;"},
    FtdxRow{FTDX_FL009007, "FL009007;"},
    FtdxRow{FTDX_FL007010, "FL007010;"},
    // noise limiter
    FtdxRow{FTDX_DL100, "DL100;"},
    FtdxRow{FTDX_DL101, "DL101;"},
    FtdxRow{FTDX_DL102, "DL102;"},
    FtdxRow{FTDX_DL000, "DL000;"},
    // other
    // TX1; keys by CAT, TX0; releases: on this radio "TX;" only reads the
    // state and there is no "RX;".
    FtdxRow{FTDX_TX, "TX1;"},
    FtdxRow{FTDX_RX, "TX0;"},
    FtdxRow{FTDX_DT1, "DT1;"},
    FtdxRow{FTDX_DT0, "DT0;"},
    FtdxRow{FTDX_PS1, "PS1;"},
    FtdxRow{FTDX_PS0, "PS0;"},
    FtdxRow{FTDX_RC, "RC;"},
    FtdxRow{FTDX_RD, "RD;"},
    FtdxRow{FTDX_RU, "RU;"},
    FtdxRow{FTDX_SP1, "SP1;"},
    FtdxRow{FTDX_SP0, "SP0;"},
    FtdxRow{FTDX_SM, "SM;"},
    FtdxRow{FTDX_VR, "VR;"},
    FtdxRow{FTDX_PL, "PL;"},
    FtdxRow{FTDX_EQ1, "EQ1;"},
    FtdxRow{FTDX_EQ0, "EQ0;"},
    // lock
    FtdxRow{FTDX_LK, "LK;"},
    // noise blanker and reduction
    FtdxRow{FTDX_NB, "NB;"},
    FtdxRow{FTDX_NB1, "NB1;"},
    FtdxRow{FTDX_NB0, "NB0;"},
    FtdxRow{FTDX_NL1, "NL1;"},
    FtdxRow{FTDX_NR, "NR;"},
    FtdxRow{FTDX_NR1, "NR1;"},
    FtdxRow{FTDX_NR0, "NR0;"},
    // auto mode, AIP
    FtdxRow{FTDX_AM, "AM;"},
    FtdxRow{FTDX_AM0, "AM0;"},
    FtdxRow{FTDX_AM1, "AM1;"},
    FtdxRow{FTDX_MX, "MX;"},
    FtdxRow{FTDX_MX1, "MX1;"},
    FtdxRow{FTDX_MX0, "MX0;"},
    // tone and pre-amplifier
    FtdxRow{FTDX_PT, "PT;"},
    FtdxRow{FTDX_PA, "PA;"},
    FtdxRow{FTDX_PA1, "PA1;"},
    FtdxRow{FTDX_PA0, "PA0;"},
    // DSP slope, width, shift
    FtdxRow{FTDX_SH, "SH;"},
    FtdxRow{FTDX_SH00, "SH00;"},
    FtdxRow{FTDX_SL, "SL;"},
    FtdxRow{FTDX_SL00, "SL00;"},
    FtdxRow{FTDX_FW, "FW;"},
    FtdxRow{FTDX_IS, "IS;"},
    // RF gain and power
    FtdxRow{FTDX_RG, "RG;"},
    FtdxRow{FTDX_RG1, "RG1;"},
    FtdxRow{FTDX_RG0125, "RG0125;"},
    FtdxRow{FTDX_RG0255, "RG0255;"},
    FtdxRow{FTDX_PC, "PC;"},
    FtdxRow{FTDX_PR, "PR;"},
    FtdxRow{FTDX_PR1, "PR1;"},
    FtdxRow{FTDX_PR0, "PR0;"},
    // RIT, XIT, scan
    FtdxRow{FTDX_RT1, "RT1;"},
    FtdxRow{FTDX_RT0, "RT0;"},
    FtdxRow{FTDX_XT1, "XT1;"},
    FtdxRow{FTDX_XT0, "XT0;"},
    FtdxRow{FTDX_SC1, "SC1;"},
    FtdxRow{FTDX_SC0, "SC0;"},
    // sub receiver, voice
    FtdxRow{FTDX_SB1, "SB1;"},
    FtdxRow{FTDX_SB0, "SB0;"},
    FtdxRow{FTDX_VB00, "VB00;"},
};
static_assert(kCommands.size() == kFtdxCommandCount);
constexpr bool rows_in_order() {
    for (std::size_t i = 0; i < kCommands.size(); ++i) {
        if (kCommands[i].id != static_cast<FtdxCommand>(i)) return false;
    }
    return true;
}
static_assert(rows_in_order());

struct ValueRow {
    FtdxValueCommand id;
    const char* prefix;
    int digits;
};
constexpr std::array kValueCommands = {
    ValueRow{FTDX_VALUE_AG0, "AG0", 3}, ValueRow{FTDX_VALUE_AG1, "AG1", 3}, ValueRow{FTDX_VALUE_BP0, "BP0", 3},
    ValueRow{FTDX_VALUE_BP1, "BP1", 3}, ValueRow{FTDX_VALUE_NL, "NL", 3},   ValueRow{FTDX_VALUE_PT, "PT", 2},
    ValueRow{FTDX_VALUE_TN, "TN", 2},   ValueRow{FTDX_VALUE_RM, "RM", 1},   ValueRow{FTDX_VALUE_SH, "SH", 2},
    ValueRow{FTDX_VALUE_SL, "SL", 2},   ValueRow{FTDX_VALUE_FW, "FW", 4},   ValueRow{FTDX_VALUE_IS, "IS", 4},
    ValueRow{FTDX_VALUE_RG0, "RG0", 3}, ValueRow{FTDX_VALUE_PC, "PC", 3},   ValueRow{FTDX_VALUE_PR, "PR", 3},
    ValueRow{FTDX_VALUE_VB, "VB", 2},
};
static_assert(kValueCommands.size() == kFtdxValueCommandCount);
constexpr bool value_rows_in_order() {
    for (std::size_t i = 0; i < kValueCommands.size(); ++i) {
        if (kValueCommands[i].id != static_cast<FtdxValueCommand>(i)) return false;
    }
    return true;
}
static_assert(value_rows_in_order());

constexpr std::array kFlagPrefixes = {"LK", "MX", "RT", "XT", "SC"};
static_assert(kFlagPrefixes.size() == kFtdxFlagCount);

constexpr std::array kFilterCodes = {0, 2, 3, 5, 7, 9, 10};
constexpr int kMeterMax = 3;

struct ModeRow {
    int mode;  // RadioMode
    char code;
};
// LSB 1, USB 2, CW 3, FM 4, AM 5, FSK 6, CW_R 7, FSK_R 9, AM-N D, PKT 8, 17 B.
constexpr std::array kModes = {
    ModeRow{0, '1'}, ModeRow{1, '2'},  ModeRow{2, '3'},  ModeRow{3, '4'},  ModeRow{5, '5'},  ModeRow{6, '6'},
    ModeRow{8, '7'}, ModeRow{10, '9'}, ModeRow{13, 'D'}, ModeRow{16, '8'}, ModeRow{17, 'B'},
};

void send_mode(std::uint8_t* slot, char vfo, int mode) {
    char c = cat_ftdx9000_mode_char(mode);
    if (c == 0) return;
    cat_text_send_in(slot, "MD%c%c%c", vfo, c, kSemicolon);
}

void send_vfo(std::uint8_t* slot, const char* letters, int vfo) {
    if (vfo < 0 || vfo > 2) return;
    cat_text_send_in(slot, "%s%d;", letters, vfo);
}

}  // namespace

char cat_ftdx9000_mode_char(int mode) {
    for (const ModeRow& r : kModes) {
        if (r.mode == mode) return r.code;
    }
    return 0;
}

void cat_ftdx9000_send(std::uint8_t* slot, FtdxCommand id) {
    if (id < 0 || id >= kFtdxCommandCount) return;
    const char* text = kCommands[static_cast<std::size_t>(id)].text;
    int n = static_cast<int>(std::strlen(text));
    std::memcpy(slot, text, static_cast<std::size_t>(n));
    radio_send(slot, n);
}

void cat_ftdx9000_send_value(std::uint8_t* slot, FtdxValueCommand id, int value) {
    if (id < 0 || id >= kFtdxValueCommandCount) return;
    const ValueRow& r = kValueCommands[static_cast<std::size_t>(id)];
    int limit = 1;
    for (int i = 0; i < r.digits; ++i) limit *= 10;
    if (id == FTDX_VALUE_RM) limit = kMeterMax + 1;
    if (value < 0 || value >= limit) return;
    cat_text_send_in(slot, "%s%0*d;", r.prefix, r.digits, value);
}

void cat_ftdx9000_send_flag(std::uint8_t* slot, FtdxFlagCommand id, int flag) {
    if (id < 0 || id >= kFtdxFlagCount) return;
    cat_text_send_in(slot, "%s%c;", kFlagPrefixes[static_cast<std::size_t>(id)], flag != 0 ? '0' : '1');
}

void cat_ftdx9000_set_filters(std::uint8_t* slot, int first, int second) {
    int n = static_cast<int>(kFilterCodes.size());
    if (first < 0 || first >= n || second < 0 || second >= n) return;
    cat_text_send_in(slot, "FL%03d%03d;", kFilterCodes[static_cast<std::size_t>(first)],
                     kFilterCodes[static_cast<std::size_t>(second)]);
}

void cat_ftdx9000_set_data(std::uint8_t* slot, int a, int b) {
    if (a < 0 || a > 99 || b < 0 || b > 99) return;
    cat_text_send_in(slot, "DA%02d%02d;", a, b);
}

void cat_ftdx9000_set_data_char(std::uint8_t* slot, char c) { cat_text_send_in(slot, "DA%c;", c); }

void cat_ftdx9000_memory_channel(std::uint8_t* slot, int channel) {
    if (channel < 0 || channel > 99) return;
    cat_text_send_in(slot, "MC %02d;", channel);
}

void cat_ftdx9000_memory_read(std::uint8_t* slot, int flag, int channel) {
    if (channel < 0 || channel > 99) return;
    cat_text_send_in(slot, "MR%c %02d;", flag != 0 ? '1' : '0', channel);
}

void cat_ftdx9000_memory_write(std::uint8_t* slot, int memory_flag, int channel, int hz, int mode, int lockout,
                               int shift, int extra) {
    char m = cat_ftdx9000_mode_char(mode);
    if (m == 0 || channel < 0 || channel > 99 || hz < 0 || extra < 0 || extra > 99) return;
    cat_text_send_in(slot, "MW%c %02d00%09d%c%c%c%02d ;", memory_flag != 0 ? '1' : '0', channel, hz, m,
                     lockout != 0 ? '1' : '0', shift == 1 ? '0' : '1', extra);
}

void cat_ftdx9000_set_freq_a(std::uint8_t* slot, int hz) {
    if (hz < 0) return;
    cat_text_send_in(slot, "FA%08d;", hz % kFreqModulus);
}
void cat_ftdx9000_set_freq_b(std::uint8_t* slot, int hz) {
    if (hz < 0) return;
    cat_text_send_in(slot, "FB%08d;", hz % kFreqModulus);
}
void cat_ftdx9000_set_mode(std::uint8_t* slot, int mode) { send_mode(slot, '0', mode); }
void cat_ftdx9000_set_mode_sub(std::uint8_t* slot, int mode) { send_mode(slot, '1', mode); }

void cat_ftdx9000_set_ant(std::uint8_t* slot, int port) {
    if (port < 1 || port > kAntennaPorts) return;
    // AN, the main-band parameter '0', the fixed 0, the antenna digit.
    cat_text_send_in(slot, "AN00%d;", port);
}

void cat_ftdx9000_set_rx_vfo(std::uint8_t* slot, int vfo) { send_vfo(slot, "FR", vfo); }
void cat_ftdx9000_set_tx_vfo(std::uint8_t* slot, int vfo) { send_vfo(slot, "FT", vfo); }
void cat_ftdx9000_set_rf_gain_low(std::uint8_t* slot) { cat_ftdx9000_send(slot, FTDX_RG0125); }
void cat_ftdx9000_set_rf_gain_full(std::uint8_t* slot) { cat_ftdx9000_send(slot, FTDX_RG0255); }
void cat_ftdx9000_set_atu_on(std::uint8_t* slot) { cat_ftdx9000_send(slot, FTDX_AC1); }
void cat_ftdx9000_set_atu_off(std::uint8_t* slot) { cat_ftdx9000_send(slot, FTDX_AC0); }
void cat_ftdx9000_atu_tune(std::uint8_t* slot) { cat_ftdx9000_send(slot, FTDX_AC2); }
void cat_ftdx9000_ptt_on(std::uint8_t* slot) { cat_ftdx9000_send(slot, FTDX_TX); }
void cat_ftdx9000_ptt_off(std::uint8_t* slot) { cat_ftdx9000_send(slot, FTDX_RX); }
void cat_ftdx9000_set_split_off(std::uint8_t* slot) { cat_ftdx9000_send(slot, FTDX_SP0); }
void cat_ftdx9000_set_rit_off(std::uint8_t* slot) { cat_ftdx9000_send(slot, FTDX_RT0); }
void cat_ftdx9000_set_xit_off(std::uint8_t* slot) { cat_ftdx9000_send(slot, FTDX_XT0); }

void cat_ftdx9000_parse_reply(const char* line, int length) {
    // "?;": the radio did not take the command.
    if (line != nullptr && length == 2 && line[0] == '?' && line[1] == ';') radio_reply_rejected();
    else radio_reply_done();
}

void cat_ftdx9000_tune_antenna(int port) {
    if (port < 1) return;
    if (port > kAntennaPorts) {
        con_print("[%s][%s][ANT SW ERROR: No ANT port change. FTdx9000 only supports 4 ports, 5 is RX only.\n",
                  con_time_text().c_str(), con_channel_text(db_current_channel()).c_str());
        return;
    }
    cat_ftdx9000_set_ant(radio_next_slot(), port);
    plat_sleep_ms(kAntennaSettleMs);
}

bool cat_ftdx9000_setup() {
    cat_setup_line("FTdx-9000 being initialized");
    if (!radio_setup_open_cat("38400,N,8,2", kSemicolon, kSemicolon)) return false;
    // The radio's CAT port waits for RTS and paces by CTS.
    if (!radio_cat_port().set_handshaking(SERIAL_HS_RTS)) return false;
    cat_setup_pause();
    cat_setup_line("FTdx-9000 SPLIT set to OFF");
    cat_ftdx9000_set_split_off(radio_next_slot());
    cat_setup_pause();
    cat_setup_line("FTdx-9000 RX CLARIFIER set to OFF");
    cat_ftdx9000_set_rit_off(radio_next_slot());
    cat_setup_pause();
    cat_setup_line("FTdx-9000 TX CLARIFIER set to OFF");
    cat_ftdx9000_set_xit_off(radio_next_slot());
    cat_setup_pause();
    cat_setup_line("Please select FILTERS of 2.4Khz or wider");
    cat_setup_line("Please set your AGC to FAST");
    cat_setup_line("Please set your SPEECH PROCESSOR (PROC) to OFF");
    cat_setup_line("Please set your NOTCH FILTER to OFF");
    cat_setup_line("Please set your NOISE BLANKER to OFF");
    cat_setup_pause();
    cat_setup_line("FTdx-9000 has been initialized");
    return true;
}

// ---- Operations table ------------------------------------------------------------

namespace {

bool op_setup(int) { return cat_ftdx9000_setup(); }

void op_attenuator(int, const ChannelRecord& ch) {
    if (ch.attn == 1) cat_ftdx9000_set_rf_gain_low(radio_next_slot());
    else cat_ftdx9000_set_rf_gain_full(radio_next_slot());
}

void op_antenna(int, int port) { cat_ftdx9000_tune_antenna(port); }

void op_atu(int, bool on) {
    if (on) cat_ftdx9000_set_atu_on(radio_next_slot());
    else cat_ftdx9000_set_atu_off(radio_next_slot());
}

void op_tune(int, const ChannelRecord& ch) {
    cat_ftdx9000_set_freq_a(radio_next_slot(), ch.rx_freq);
    cat_ftdx9000_set_mode(radio_next_slot(), ch.rx_mode);
}

void op_ptt_on(int, bool) { cat_ftdx9000_ptt_on(radio_next_slot()); }

void op_ptt_off(int, bool) { cat_ftdx9000_ptt_off(radio_next_slot()); }

void op_atu_tune(int) { cat_ftdx9000_atu_tune(radio_next_slot()); }

void op_dispatch_reply(int, const char* line, int length) { cat_ftdx9000_parse_reply(line, length); }

}  // namespace

constexpr RadioOps cat_ftdx9000_ops = {
    .family = "FTDX9000",
    .setup = op_setup,
    .attenuator = op_attenuator,
    .antenna = op_antenna,
    .atu = op_atu,
    .tune = op_tune,
    .set_volume = RADIO_NO_OP,
    .sync_tx_freq = RADIO_NO_OP,
    .program_channel = RADIO_NO_OP,
    .mute = RADIO_NO_OP,
    .scan_mute = RADIO_NO_OP,
    .ptt_on = op_ptt_on,
    .ptt_off = op_ptt_off,
    .atu_tune = op_atu_tune,
    .split_step = RADIO_NO_OP,
    .scan_start = RADIO_NO_OP,
    .scan_stop = RADIO_NO_OP,
    .dispatch_reply = op_dispatch_reply,
    .tx_poll = RADIO_NO_OP,
    .on_timer = RADIO_NO_OP,
    .release = RADIO_NO_OP,
};
static_assert(radio_ops_first_empty(cat_ftdx9000_ops) == nullptr, "each entry an operation or RADIO_NO_OP");
