// Yaesu FT-DX9000 text command set (RadioModel 73): two capital letters,
// fixed-width ASCII parameters with leading zeros, ';'. Builders take the
// 49-byte scratch slot of radio_next_slot and queue with radio_send.
#pragma once

#include <cstdint>

// Fixed commands of the radio's library, in the manual's order.
enum FtdxCommand : int {
    FTDX_ATU_ON,           // AC1;
    FTDX_ATU_OFF,          // AC0;
    FTDX_ATU_TUNE,         // AC2;
    FTDX_BEAT_CANCEL_OFF,  // BC0;
    FTDX_BAND_DOWN,        // BD0;
    FTDX_BAND_UP,          // BU0;
    FTDX_DOWN,             // DN;
    FTDX_UP,               // UP;
    FTDX_READ_FREQ_A,      // FA;
    FTDX_READ_FREQ_B,      // FB;
    FTDX_INFO,             // IF;
    FTDX_ID,               // ID;
    FTDX_AUTO_INFO_OFF,    // AI0;
    FTDX_AUTO_INFO_ON,     // AI1;
    FTDX_NB_OFF,           // NB0;
    FTDX_NR_OFF,           // NR0;
    FTDX_PREAMP_OFF,       // PA0;
    FTDX_RF_GAIN_LOW,      // RG0125;
    FTDX_RF_GAIN_FULL,     // RG0255;
    FTDX_RIT_OFF,          // RT0;
    FTDX_XIT_OFF,          // XT0;
    FTDX_SCAN_OFF,         // SC0;
    FTDX_SPLIT_OFF,        // SP0;
    FTDX_SPLIT_ON,         // SP1;
    FTDX_TX,               // TX;
    FTDX_RX,               // RX;
    FTDX_SUB_RX_OFF,       // SB0;
    FTDX_SUB_RX_ON,        // SB1;
    kFtdxCommandCount
};

void cat_ftdx9000_send(std::uint8_t* slot, FtdxCommand id);

// Operations of radio control.
void cat_ftdx9000_set_freq_a(std::uint8_t* slot, int hz);   // FA + 8 digits (Hz mod 100 MHz)
void cat_ftdx9000_set_freq_b(std::uint8_t* slot, int hz);   // FB + 8 digits
void cat_ftdx9000_set_mode(std::uint8_t* slot, int mode);   // MD0 + mode character
void cat_ftdx9000_set_mode_sub(std::uint8_t* slot, int mode);  // MD1 + mode character
// Antenna 1..4; any other port sends nothing.
void cat_ftdx9000_set_ant(std::uint8_t* slot, int port);
void cat_ftdx9000_set_rx_vfo(std::uint8_t* slot, int vfo);  // FR0..FR2
void cat_ftdx9000_set_tx_vfo(std::uint8_t* slot, int vfo);  // FT0..FT2
void cat_ftdx9000_set_rf_gain_low(std::uint8_t* slot);
void cat_ftdx9000_set_rf_gain_full(std::uint8_t* slot);
void cat_ftdx9000_set_atu_on(std::uint8_t* slot);
void cat_ftdx9000_set_atu_off(std::uint8_t* slot);
void cat_ftdx9000_atu_tune(std::uint8_t* slot);
void cat_ftdx9000_ptt_on(std::uint8_t* slot);
void cat_ftdx9000_ptt_off(std::uint8_t* slot);
void cat_ftdx9000_set_split_off(std::uint8_t* slot);
void cat_ftdx9000_set_rit_off(std::uint8_t* slot);
void cat_ftdx9000_set_xit_off(std::uint8_t* slot);
// Any reply releases the command in flight; its content is not read.
void cat_ftdx9000_parse_reply(const char* line, int length);

// The mode character of a RadioMode, 0 when the radio has none.
char cat_ftdx9000_mode_char(int mode);

// Model 73's set-up. False when the CAT port cannot be had.
bool cat_ftdx9000_setup();
// The tune's antenna step with AntennaSwitchType INTERNAL: ports 1..4
// select the antenna and wait 100 ms; 5 and above write the error line.
void cat_ftdx9000_tune_antenna(int port);
