// TCI8174 receiver (RadioModel 117): '{A', a letter with its value, two
// blanks and '}'; '}' also ends the replies.
#pragma once

void cat_tci8174_set_freq(int hz);        // {Af + eight places; 30 MHz and above nothing
void cat_tci8174_set_mode(int mode);      // {AeL1..5; others nothing
void cat_tci8174_set_filter(int hz);      // {Aef + code by bandwidth (300 .. 6,000 Hz)
void cat_tci8174_set_volume(int level);   // {An3 + three digits
void cat_tci8174_set_squelch(int level);  // {At + three digits
void cat_tci8174_set_att_on();            // {AbA0
void cat_tci8174_set_att_off();           // {Aba0
void cat_tci8174_set_agc(int speed);      // {Aa2 (0, 1), {Aa3 (2), {Aa4 (3 and above)
void cat_tci8174_parse_reply(const char* line, int length);
// Code character of a bandwidth, 0 when none (3,201 .. 3,300 Hz).
char cat_tci8174_filter_code(int hz);

bool cat_tci8174_setup();
