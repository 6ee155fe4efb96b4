// RF5022 transceiver (RadioModel 90): plain-text commands ending with CR,
// separate receive and transmit frequencies.
#pragma once

void cat_rf5022_set_rx_freq(int hz);           // RXF + blank + seven digits (10 MHz .. 10 Hz)
void cat_rf5022_set_tx_freq(int hz);           // TXF ...
void cat_rf5022_set_freq(int hz);              // FR ...
void cat_rf5022_set_mode(int mode);            // MODE LS/US/CW/AM; others nothing
void cat_rf5022_set_agc(int speed);            // AG DA/FA/ME/SL/OF for 1..5; others nothing
void cat_rf5022_ptt_on();                      // K On
void cat_rf5022_ptt_off();                     // K Off
void cat_rf5022_set_antenna(int n);            // ANTENNA AU/TU/BN for 1..3
void cat_rf5022_set_squelch_on(int on);        // SQ On / SQ Off
void cat_rf5022_set_squelch_level(int level);  // {SQ nn
void cat_rf5022_set_mute_voice(int on);        // MUTE=VOICE / MUTE=OFF
void cat_rf5022_parse_reply(const char* line, int length);

bool cat_rf5022_setup();
