// Ten-Tec TT550 Pegasus (RadioModel 93 TT550, audio on AUX; 94 TT550MA,
// audio on MIC and AUX). The program computes the synthesiser's tuning
// factors; every command is written at once with radio_send_now. The
// radio announces "DSP START" and "RADIO START"; a reset is retried every
// second until it answers, then it is polled every 200 ms.
#pragma once

#include <cstdint>

struct ChannelRecord;

// Start handshake state.
enum Tt550StartState : int {
    TT550_WAITING = 0,        // reset sent, no answer yet
    TT550_DSP_STARTED = 1,    // "DSP START" received
    TT550_RADIO_STARTED = 2,  // "RADIO START" received: polled
};

// RX and TX tuning words; false for a mode without offsets.
struct Tt550Tuning {
    int coarse;
    int fine;
    int third;  // RX: BFO, TX: offset
};
bool cat_tt550_rx_tuning(int hz, int mode, Tt550Tuning* out);
bool cat_tt550_tx_tuning(int hz, int mode, Tt550Tuning* out);

char cat_tt550_mode_char(int mode);
char cat_tt550_tx_enable_char(int code);

void cat_tt550_tune(const ChannelRecord& ch);
void cat_tt550_set_volume(int level);       // V trunc(level x 2.55)
void cat_tt550_set_att(int value);          // B value (binary)
void cat_tt550_set_squelch(int level);      // S level
void cat_tt550_set_dsp(int nr, int notch);  // K nr notch
void cat_tt550_set_agc(int arg);            // G '1'/'2'/'3'
void cat_tt550_set_tx_enable(int code);     // # code character
void cat_tt550_query(int code);             // ? letter
void cat_tt550_ptt_on();                    // Q1
void cat_tt550_ptt_off();                   // Q0
void cat_tt550ma_ptt_on();                  // Q1, O '1' 01
void cat_tt550ma_ptt_off();                 // Q0, O '0' 01
void cat_tt550_set_freq(int hz);            // through the saved record
void cat_tt550_set_mode(int mode);
// Reset 'XX', retry count 5, state 0, EV_RADIO_CONFIG_TIMER one-shot 1 s.
void cat_tt550_init();
void cat_tt550_on_timer(int id);
void cat_tt550_parse_reply(const char* line, int length);

int cat_tt550_start_state();
int cat_tt550_retry_count();

// Set-up of model 93 or 94. False when the CAT port cannot be had.
bool cat_tt550_setup(int model);
