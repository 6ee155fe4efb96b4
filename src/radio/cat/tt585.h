// Ten-Tec Paragon I TT585 (RadioModel 96): keypad keystrokes, one byte at a
// time with radio_send_now and 150 ms after each; no terminator.
#pragma once

struct ChannelRecord;

// Keystrokes of a frequency: 10 MHz and 1 MHz digits, 'W', the 100 kHz to
// 10 Hz digits, '@'. Blocks about 1.35 s.
void cat_tt585_set_freq(int hz);
// The mode key(s) of a RadioMode; FSK is 'X', 200 ms more, 'P'.
void cat_tt585_set_mode(int mode);
// RX frequency, then RX mode; the RX mode is remembered.
void cat_tt585_tune(const ChannelRecord& ch);
void cat_tt585_ptt_on();       // empty: keyed by the lines
void cat_tt585_ptt_off();      // empty
void cat_tt585_key(char key);  // one of 'T', 'S', 'R', 'V', 'U' (no operation uses them)
// Replies are read and ignored.
void cat_tt585_parse_reply(const char* line, int length);
int cat_tt585_last_mode();

bool cat_tt585_setup();
