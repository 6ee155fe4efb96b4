// Yaesu FT-DX9000 text command set.
#include "radio/cat/ftdx9000.h"

#include <array>
#include <cstring>

#include "core/con.h"
#include "core/db.h"
#include "platform/plat_time.h"
#include "radio/cat/cat_text.h"
#include "radio/radio.h"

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
    FtdxRow{FTDX_ATU_ON, "AC1;"},           // antenna tuner on
    FtdxRow{FTDX_ATU_OFF, "AC0;"},          // antenna tuner off
    FtdxRow{FTDX_ATU_TUNE, "AC2;"},         // antenna tuner start
    FtdxRow{FTDX_BEAT_CANCEL_OFF, "BC0;"},  // beat canceller off
    FtdxRow{FTDX_BAND_DOWN, "BD0;"},        // band down
    FtdxRow{FTDX_BAND_UP, "BU0;"},          // band up
    FtdxRow{FTDX_DOWN, "DN;"},              // frequency step down
    FtdxRow{FTDX_UP, "UP;"},                // frequency step up
    FtdxRow{FTDX_READ_FREQ_A, "FA;"},       // read VFO A
    FtdxRow{FTDX_READ_FREQ_B, "FB;"},       // read VFO B
    FtdxRow{FTDX_INFO, "IF;"},              // information
    FtdxRow{FTDX_ID, "ID;"},                // identification
    FtdxRow{FTDX_AUTO_INFO_OFF, "AI0;"},    // auto information off
    FtdxRow{FTDX_AUTO_INFO_ON, "AI1;"},     // auto information on
    FtdxRow{FTDX_NB_OFF, "NB0;"},           // noise blanker off
    FtdxRow{FTDX_NR_OFF, "NR0;"},           // noise reduction off
    FtdxRow{FTDX_PREAMP_OFF, "PA0;"},       // pre-amplifier off
    FtdxRow{FTDX_RF_GAIN_LOW, "RG0125;"},   // RF gain 125 (the tune's attenuator)
    FtdxRow{FTDX_RF_GAIN_FULL, "RG0255;"},  // RF gain full
    FtdxRow{FTDX_RIT_OFF, "RT0;"},          // RX clarifier off
    FtdxRow{FTDX_XIT_OFF, "XT0;"},          // TX clarifier off
    FtdxRow{FTDX_SCAN_OFF, "SC0;"},         // scan off
    FtdxRow{FTDX_SPLIT_OFF, "SP0;"},        // split off
    FtdxRow{FTDX_SPLIT_ON, "SP1;"},         // split on
    FtdxRow{FTDX_TX, "TX;"},                // transmit
    FtdxRow{FTDX_RX, "RX;"},                // receive
    FtdxRow{FTDX_SUB_RX_OFF, "SB0;"},       // sub receiver off
    FtdxRow{FTDX_SUB_RX_ON, "SB1;"},        // sub receiver on
};
static_assert(kCommands.size() == kFtdxCommandCount);
constexpr bool rows_in_order() {
    for (std::size_t i = 0; i < kCommands.size(); ++i) {
        if (kCommands[i].id != static_cast<FtdxCommand>(i)) return false;
    }
    return true;
}
static_assert(rows_in_order());

struct ModeRow {
    int mode;  // RadioMode
    char code;
};
// LSB 1, USB 2, CW 3, FM 4, AM 5, FSK 6, CW_R 7, FSK_R 9, AM-N D, PKT 8, 17 B.
constexpr std::array kModes = {
    ModeRow{0, '1'}, ModeRow{1, '2'}, ModeRow{2, '3'},  ModeRow{3, '4'},  ModeRow{5, '5'},  ModeRow{6, '6'},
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
void cat_ftdx9000_set_rf_gain_low(std::uint8_t* slot) { cat_ftdx9000_send(slot, FTDX_RF_GAIN_LOW); }
void cat_ftdx9000_set_rf_gain_full(std::uint8_t* slot) { cat_ftdx9000_send(slot, FTDX_RF_GAIN_FULL); }
void cat_ftdx9000_set_atu_on(std::uint8_t* slot) { cat_ftdx9000_send(slot, FTDX_ATU_ON); }
void cat_ftdx9000_set_atu_off(std::uint8_t* slot) { cat_ftdx9000_send(slot, FTDX_ATU_OFF); }
void cat_ftdx9000_atu_tune(std::uint8_t* slot) { cat_ftdx9000_send(slot, FTDX_ATU_TUNE); }
void cat_ftdx9000_ptt_on(std::uint8_t* slot) { cat_ftdx9000_send(slot, FTDX_TX); }
void cat_ftdx9000_ptt_off(std::uint8_t* slot) { cat_ftdx9000_send(slot, FTDX_RX); }
void cat_ftdx9000_set_split_off(std::uint8_t* slot) { cat_ftdx9000_send(slot, FTDX_SPLIT_OFF); }
void cat_ftdx9000_set_rit_off(std::uint8_t* slot) { cat_ftdx9000_send(slot, FTDX_RIT_OFF); }
void cat_ftdx9000_set_xit_off(std::uint8_t* slot) { cat_ftdx9000_send(slot, FTDX_XIT_OFF); }

void cat_ftdx9000_parse_reply(const char* line, int length) {
    (void)line;
    (void)length;
    radio_reply_done();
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
