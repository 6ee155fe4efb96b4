// Icom CI-V command set: the Icom transceivers and receivers (RadioModel
// 1 GENERIC ICOM, 4..38) and the Ten-Tec TT586 (97), which speaks the same
// framing with PTT codes of its own.
//
// Frame: FE FE, the radio's address, E0 (this controller), the command,
// its sub-command and data, FD. Every builder composes one frame and
// queues it with radio_send; the radio's FB (OK) or FA (NG) answer
// releases the queue head.
#pragma once

#include <cstdint>

struct ChannelRecord;

// How a model keys by command.
enum CivPtt : int {
    CIV_PTT_NONE = 0,   // keyed by the lines only (IC707, IC735, the receivers)
    CIV_PTT_CIV = 1,    // 1C 00 01 / 1C 00 00 on both keying paths
    CIV_PTT_TT586 = 2,  // 16 00 01 / 16 00 02, sound-card keying only
};

// What the split step sends before keying when the TX frequency changed.
enum CivTxSync : int {
    CIV_SYNC_NONE = 0,
    CIV_SYNC_A0 = 1,           // 07 A0
    CIV_SYNC_B1 = 2,           // 07 B1 (the dual-receiver IC756 series, IC7800)
    CIV_SYNC_A0_IF_SPLIT = 3,  // 07 A0, only with the GENERIC ICOM split option on
};

enum CivRelease : int {
    CIV_RELEASE_NONE = 0,
    CIV_RELEASE_SPLIT_OFF = 1,
    CIV_RELEASE_SPLIT_OFF_PAUSE = 2,  // split off, then 200 ms (IC765)
};

// One step of a model's set-up, in the order the model's row lists them.
enum CivSetupStep : std::uint8_t {
    CIV_STEP_END = 0,
    CIV_STEP_PAUSE,  // 200 ms
    CIV_STEP_INIT,   // cat_civ_init
    CIV_STEP_SPLIT,  // "set SPLIT MODE to OFF"
    CIV_STEP_DUAL,   // "set Dual Watch OFF"
    CIV_STEP_AGC,    // "set AGC to FAST"
    CIV_STEP_AGC_NO_PAUSE,
    CIV_STEP_ATT,          // "set ATT to OFF"
    CIV_STEP_PRE,          // "set PREAMP to OFF"
    CIV_STEP_NR,           // "set Noise Reduction to OFF"
    CIV_STEP_AN,           // "set Auto Notch to OFF"
    CIV_STEP_MN,           // "set Manual Notch to OFF"
    CIV_STEP_RTTY,         // "set RTTY Filter to OFF"
    CIV_STEP_TPF,          // "set Twin Peak Filter to OFF"
    CIV_STEP_WIDE,         // "set Filter to WIDE"
    CIV_STEP_QSS,          // log only: "supports SPLIT MODE for QS/S"
    CIV_STEP_QSS_PARTIAL,  // log only: "partially supports SPLIT MODE for QS/S"
    CIV_STEP_NB,           // log only, without the label: noise blanker advice
};

enum CivClosing : int {
    CIV_CLOSE_COMPLETED = 0,    // "initialization completed"
    CIV_CLOSE_COMPLETE = 1,     // "initialization complete" (IC-706, IC-706MkII)
    CIV_CLOSE_INITIALIZED = 2,  // "has been initialized"
};

constexpr int kCivMaxSetupSteps = 16;

// What a CI-V model is and which optional commands it has.
struct CivModel {
    int model;             // RadioModel
    const char* label;     // name in its set-up log lines ("IC-703")
    std::uint8_t address;  // CI-V address (GENERIC ICOM: from the configuration)
    const char* settings;  // line settings; null: from the configuration (GENERIC ICOM)
    int freq_bytes;        // BCD frequency bytes, 4 or 5
    bool mode_first;       // tune sends the mode before the frequency (IC751)
    bool att;              // has the attenuator command of the tune
    int ant_ports;         // antenna ports it selects (0: no antenna command)
    const char* ant_name;  // its name in the antenna error line
    bool atu;              // has an internal tuner driven by CAT
    CivPtt ptt;
    CivTxSync tx_sync;
    bool scan_split;  // split on while scanning, off when it stops
    CivRelease release;
    CivClosing closing;
    CivSetupStep steps[kCivMaxSetupSteps];  // ends at the first CIV_STEP_END
};

// The record of a CI-V model, null for any other value.
const CivModel* cat_civ_model(int model);

// The configured model's CI-V address (GENERIC ICOM: the configuration's
// address byte; any value outside the family: 0x48).
std::uint8_t cat_civ_address();
// Frequency in Hz as packed BCD, least significant pair first, into out
// (nbytes 4 or 5). Byte 5 holds the 100 MHz digit in its lower nibble and
// the 1 GHz digit in its upper nibble. False (nothing written) for a
// negative frequency.
bool cat_civ_freq_bcd(long long hz, std::uint8_t* out, int nbytes);
// The CI-V mode byte of a RadioMode, or -1 when the family has none.
int cat_civ_mode_byte(int mode);

// The set-up of the configured CI-V model: log lines, opening the CAT port
// with terminators FD, and the model's initial commands with their pauses.
// False when the CAT port cannot be had.
bool cat_civ_setup(int model);

// Builders (each one frame, queued).
void cat_civ_init();
void cat_civ_set_freq(long long hz);
void cat_civ_set_mode(int mode);
void cat_civ_set_split_on();
void cat_civ_set_split_off();
void cat_civ_sync_tx_vfo();
void cat_civ_sync_tx_vfo_b1();
void cat_civ_ptt_on();
void cat_civ_ptt_off();
void cat_civ_set_agc_fast();
void cat_civ_set_agc_2();
void cat_civ_set_agc_3();
void cat_civ_set_ant(int port);  // 1..4
void cat_civ_set_ant_1();
void cat_civ_set_ant_2();
void cat_civ_set_ant_3();
void cat_civ_set_ant_4();
void cat_civ_set_att_on();
void cat_civ_set_att_off();
void cat_civ_set_preamp_on();
void cat_civ_set_preamp_off();
void cat_civ_set_dual_watch_on();
void cat_civ_set_dual_watch_off();
void cat_civ_set_nr_on();
void cat_civ_set_nr_off();
void cat_civ_set_auto_notch_on();
void cat_civ_set_auto_notch_off();
void cat_civ_set_manual_notch_on();
void cat_civ_set_manual_notch_off();
void cat_civ_set_rtty_filter_on();
void cat_civ_set_rtty_filter_off();
void cat_civ_set_twin_peak_on();
void cat_civ_set_twin_peak_off();
void cat_civ_set_filter_wide();
void cat_civ_set_filter_1();
void cat_civ_set_filter_2();
void cat_civ_set_func_22_off();
void cat_civ_set_atu_on();
void cat_civ_set_atu_off();
void cat_civ_atu_tune();
void cat_tt586_ptt_on();
void cat_tt586_ptt_off();
void cat_civ_read_freq();
void cat_civ_read_mode();
void cat_civ_select_vfo(int n);  // 0 or 1
void cat_civ_vfo_mode();
void cat_civ_select_d(int n);             // 0 or 1
void cat_civ_memory_select(int channel);  // 0..99
void cat_civ_memory_write();
void cat_civ_program_channel(const ChannelRecord& record, int number);

// The reply parser: FB releases the command in flight, FA rejects it; an
// echo, an answer to a read and a line shorter than a reply are ignored.
void cat_civ_parse_reply(const char* line, int length);
