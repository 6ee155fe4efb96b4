// CODAN transceivers (RadioModel 2): lower-case English command words
// ended by CR ("freq 14070", "ptt on voice"), queued with radio_send; any
// reply line releases the command in flight.
#pragma once

bool cat_codan_setup();
// Hz in whole kHz: five digits from 10 MHz up, else four.
void cat_codan_set_freq(long long hz);
void cat_codan_set_mode(int mode);
void cat_codan_mute();
void cat_codan_unmute();
void cat_codan_ptt_on();
void cat_codan_ptt_off();
void cat_codan_mute_voice();
void cat_codan_sound_on();
void cat_codan_sound_off();
void cat_codan_sound_now();
void cat_codan_sound();
void cat_codan_parse_reply(const char* line, int length);
