// Ten-Tec star command set: the TT538 Jupiter (RadioModel 92) and the RX350
// receiver (109). '*' setting or '?' query, one letter, binary argument
// bytes, CR. Both models share one set of builders; the cat_rx350_ names
// are the receiver's entry points to the same bytes.
#pragma once

#include <cstdint>

struct ChannelRecord;

// The mode character of a RadioMode (ASCII digit; unknown codes '1').
char cat_tt538_mode_char(int mode);

// TT538 entry points.
void cat_tt538_tune(const ChannelRecord& ch);  // *A RX, *B TX, *M RX TX
void cat_tt538_set_freq(int hz);               // *A
void cat_tt538_set_tx_freq(int hz);            // *B
void cat_tt538_set_mode(int mode);             // *M mode mode
void cat_tt538_ptt_on();                       // empty: keyed by the lines
void cat_tt538_ptt_off();                      // empty
void cat_tt538_set_volume(int level);          // *U level (one byte)
void cat_tt538_set_filter(int code);           // *W code (12: 2,850 Hz)
void cat_tt538_set_agc(int speed);             // *G '1'..'3'; other speeds nothing
void cat_tt538_set_rf_gain(int level);         // *I level (127 full)
void cat_tt538_set_squelch(int level);         // *H level (0 open)
void cat_tt538_set_att_off();                  // *J0
void cat_tt538_set_att_on();                   // *J1
void cat_tt538_set_dsp_off(int unused);        // *K 00 00 00
void cat_tt538_set_two_byte(int value);        // *P high low
void cat_tt538_set_s(int value);               // *S byte
void cat_tt538_set_r(int value);               // *R byte
// Queries '?' + letter + CR; letters other than A B C E F H J K M O P R S V W X Y send nothing.
void cat_tt538_query(char letter);
// '?C', then EV_RADIO_TX_POLL_TIMER one-shot 60,000 ms (no operation runs it).
void cat_tt538_poll();
void cat_tt538_parse_reply(const char* line, int length);

// RX350 entry points.
void cat_rx350_set_freq(int hz);               // *A
void cat_rx350_set_mode(int mode);             // *M mode mode
void cat_rx350_set_volume(int level);          // *U level
void cat_rx350_remote_on();                    // XX CR
void cat_rx350_tune(const ChannelRecord& ch);  // the TT538 tune's bytes
void cat_rx350_parse_reply(const char* line, int length);

// The operations of radio control for models 92 and 109.
void cat_tt538_family_tune(int model, const ChannelRecord& ch);
void cat_tt538_family_parse_reply(int model, const char* line, int length);
// Scan mute and link unmute: volume 58 on the TT538, nothing on the RX350.
void cat_tt538_family_scan_volume(int model);
// The receiver mute: volume 0, unmute 58, on both models.
void cat_tt538_family_mute(int model, bool mute);
// Set-up of model 92 or 109. False when the CAT port cannot be had.
bool cat_tt538_setup(int model);
