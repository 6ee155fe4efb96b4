// Yaesu FT-DX9000 text command set (RadioModel 73): two capital letters,
// fixed-width ASCII parameters with leading zeros, ';'. Builders take the
// 49-byte scratch slot of radio_next_slot and queue with radio_send.
#pragma once

#include <cstdint>

// Fixed commands of the radio's library, in the manual's order; each id
// is the command's text without its ';'.
enum FtdxCommand : int {
    // frequency
    FTDX_FA,
    FTDX_FB,
    // antenna tuner
    FTDX_AC1,
    FTDX_AC0,
    FTDX_AC2,
    // AF gain
    FTDX_AG0,
    FTDX_AG0000,
    FTDX_AG1,
    FTDX_AG1000,
    // beat canceller
    FTDX_BC,
    FTDX_BC01,
    FTDX_BC00,
    FTDX_BC11,
    FTDX_BC10,
    FTDX_BC1,
    FTDX_BC2,
    FTDX_BC0,
    // band and step
    FTDX_BD0,
    FTDX_BD1,
    FTDX_BU0,
    FTDX_BU1,
    FTDX_BY,
    FTDX_BY01,
    FTDX_BY00,
    FTDX_BY11,
    FTDX_BY10,
    FTDX_DN,
    FTDX_UP,
    // manual notch
    FTDX_BP0,
    FTDX_BP1,
    // channel and data
    FTDX_CH0,
    FTDX_DA0,
    // VFO
    FTDX_FR,
    FTDX_FT,
    // AGC
    FTDX_GT0,
    FTDX_GT1,
    FTDX_GT00,
    FTDX_GT10,
    FTDX_GT01,
    FTDX_GT11,
    FTDX_GT03,
    FTDX_GT13,
    FTDX_GT02,
    FTDX_GT12,
    FTDX_GT04,
    FTDX_GT14,
    // information
    FTDX_IF,
    FTDX_ID,
    FTDX_TY,
    FTDX_AI,
    FTDX_AI1,
    FTDX_AI0,
    // filters
    FTDX_FL,
    FTDX_FL009007,
    FTDX_FL007010,
    // noise limiter
    FTDX_DL100,
    FTDX_DL101,
    FTDX_DL102,
    FTDX_DL000,
    // other
    FTDX_TX,
    FTDX_RX,
    FTDX_DT1,
    FTDX_DT0,
    FTDX_PS1,
    FTDX_PS0,
    FTDX_RC,
    FTDX_RD,
    FTDX_RU,
    FTDX_SP1,
    FTDX_SP0,
    FTDX_SM,
    FTDX_VR,
    FTDX_PL,
    FTDX_EQ1,
    FTDX_EQ0,
    // lock
    FTDX_LK,
    // noise blanker and reduction
    FTDX_NB,
    FTDX_NB1,
    FTDX_NB0,
    FTDX_NL1,
    FTDX_NR,
    FTDX_NR1,
    FTDX_NR0,
    // auto mode, AIP
    FTDX_AM,
    FTDX_AM0,
    FTDX_AM1,
    FTDX_MX,
    FTDX_MX1,
    FTDX_MX0,
    // tone and pre-amplifier
    FTDX_PT,
    FTDX_PA,
    FTDX_PA1,
    FTDX_PA0,
    // DSP slope, width, shift
    FTDX_SH,
    FTDX_SH00,
    FTDX_SL,
    FTDX_SL00,
    FTDX_FW,
    FTDX_IS,
    // RF gain and power
    FTDX_RG,
    FTDX_RG1,
    FTDX_RG0125,
    FTDX_RG0255,
    FTDX_PC,
    FTDX_PR,
    FTDX_PR1,
    FTDX_PR0,
    // RIT, XIT, scan
    FTDX_RT1,
    FTDX_RT0,
    FTDX_XT1,
    FTDX_XT0,
    FTDX_SC1,
    FTDX_SC0,
    // sub receiver, voice
    FTDX_SB1,
    FTDX_SB0,
    FTDX_VB00,
    kFtdxCommandCount
};

void cat_ftdx9000_send(std::uint8_t* slot, FtdxCommand id);

// Commands with a fixed-width decimal value, in the manual's order.
enum FtdxValueCommand : int {
    FTDX_VALUE_AG0,  // AF gain main, 3 digits
    FTDX_VALUE_AG1,  // AF gain sub, 3 digits
    FTDX_VALUE_BP0,  // manual notch on/off, 3 digits
    FTDX_VALUE_BP1,  // manual notch level, 3 digits
    FTDX_VALUE_NL,   // noise blanker level, 3 digits
    FTDX_VALUE_PT,   // tone, 2 digits
    FTDX_VALUE_TN,   // tone number, 2 digits
    FTDX_VALUE_RM,   // meter, 1 digit 0..3
    FTDX_VALUE_SH,   // DSP high cut, 2 digits
    FTDX_VALUE_SL,   // DSP low cut, 2 digits
    FTDX_VALUE_FW,   // DSP width, 4 digits
    FTDX_VALUE_IS,   // IF shift, 4 digits
    FTDX_VALUE_RG0,  // RF gain, 3 digits
    FTDX_VALUE_PC,   // power, 3 digits
    FTDX_VALUE_PR,   // speech processor level, 3 digits
    FTDX_VALUE_VB,   // voice, 2 digits
    kFtdxValueCommandCount
};
// A value that does not fit the command's digits sends nothing.
void cat_ftdx9000_send_value(std::uint8_t* slot, FtdxValueCommand id, int value);

// Flag commands LK, MX, RT, XT, SC: the radio's digit is 0 when flag is
// non-zero and 1 otherwise.
enum FtdxFlagCommand : int { FTDX_FLAG_LK, FTDX_FLAG_MX, FTDX_FLAG_RT, FTDX_FLAG_XT, FTDX_FLAG_SC, kFtdxFlagCount };
void cat_ftdx9000_send_flag(std::uint8_t* slot, FtdxFlagCommand id, int flag);

// FL with two filter codes, each chosen by 0..6 (000 002 003 005 007 009 010).
void cat_ftdx9000_set_filters(std::uint8_t* slot, int first, int second);
void cat_ftdx9000_set_data(std::uint8_t* slot, int a, int b);              // DA + 2 digits + 2 digits
void cat_ftdx9000_set_data_char(std::uint8_t* slot, char c);               // DA + one character
void cat_ftdx9000_memory_channel(std::uint8_t* slot, int channel);         // MC, blank, 2 digits
void cat_ftdx9000_memory_read(std::uint8_t* slot, int flag, int channel);  // MR digit, blank, 2 digits
// MW: memory flag digit, blank, channel, 00, frequency in Hz (9 digits),
// mode character, lockout digit, a digit 0 when shift is 1 else 1, two
// digits, blank: 24 characters.
void cat_ftdx9000_memory_write(std::uint8_t* slot, int memory_flag, int channel, int hz, int mode, int lockout,
                               int shift, int extra);

// Operations of radio control.
void cat_ftdx9000_set_freq_a(std::uint8_t* slot, int hz);      // FA + 8 digits (Hz mod 100 MHz)
void cat_ftdx9000_set_freq_b(std::uint8_t* slot, int hz);      // FB + 8 digits
void cat_ftdx9000_set_mode(std::uint8_t* slot, int mode);      // MD0 + mode character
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
