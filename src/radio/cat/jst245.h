// JRC JST-245 transceiver (RadioModel 45): short ASCII commands ended by
// CR, queued with radio_send; most builders pause 1 ms after queueing. Its
// answers are not read (each command leaves the queue on its 50 ms timer).
#pragma once

struct ChannelRecord;

bool cat_jst245_setup();
// Writes "F00" and eight digits (10 MHz .. 1 Hz) into out (12 bytes with
// the NUL); false for a frequency outside 0..99,999,999 Hz.
bool cat_jst245_freq_digits(long long hz, char* out);
// The antenna step: ports 1..3, then 100 ms; a higher port is refused
// with an error line; 0 or below: nothing.
void cat_jst245_set_ant(int port);

void cat_jst245_set_freq(long long hz);
void cat_jst245_set_freq_b(long long hz);
void cat_jst245_set_mode(int mode);
void cat_jst245_tune(const ChannelRecord& ch);
void cat_jst245_program_channel(const ChannelRecord& ch, int number);
void cat_jst245_set_agc_fast();
void cat_jst245_set_agc_0();
void cat_jst245_set_agc_2();
void cat_jst245_ptt_on();
void cat_jst245_ptt_off();
void cat_jst245_set_pbt_center();
void cat_jst245_set_ant_1();
void cat_jst245_set_ant_2();
void cat_jst245_set_ant_3();
void cat_jst245_set_filter_wide();
void cat_jst245_set_filter_b1();
void cat_jst245_set_filter_b2();
void cat_jst245_remote_on();
void cat_jst245_remote_off();
void cat_jst245_cmd_x();
void cat_jst245_cmd_p();
void cat_jst245_cmd_n();
void cat_jst245_cmd_h();
void cat_jst245_cmd_n0();
void cat_jst245_cmd_n1();
void cat_jst245_cmd_n2();
void cat_jst245_cmd_mm21();
void cat_jst245_set_volume(int percent);
void cat_jst245_init_level();
void cat_jst245_mute();
void cat_jst245_unmute();
void cat_jst245_release();
void cat_jst245_parse_reply(const char* line, int length);
