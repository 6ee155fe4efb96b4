// R3030 receiver (RadioModel 102 STX1, 103 STX2, 104 STX3): STX, the
// address "01", a letter with its value as text, CR. The three models
// send the same bytes, so the STX1 set serves all three; only their set-up
// log lines name them apart.
#pragma once

void cat_r3030stx1_set_freq(int hz);       // STX 01F + eight digits, 10 kHz .. 30 MHz
void cat_r3030stx1_set_mode(int mode);     // STX 01M + L/U/C/F/A; FSK, 8 and above nothing
void cat_r3030stx1_remote_on();            // STX 01X1 (the init)
void cat_r3030stx1_remote_off();           // STX 01X0 (the release)
void cat_r3030stx1_set_filter(double hz);  // STX 01W + bandwidth class 0..6
void cat_r3030stx1_set_att_on();           // STX 01G040
void cat_r3030stx1_set_att_off();          // STX 01G000
void cat_r3030stx1_set_agc(int speed);     // STX 01A1 for 0..3, M1 above
void cat_r3030stx1_parse_reply(const char* line, int length);
int cat_r3030stx1_filter_class(double hz);

bool cat_r3030stx1_setup(int model);
