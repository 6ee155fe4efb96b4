// Alinco DX-77T transceiver (RadioModel 3): ASCII commands "AL", a group
// digit, a command letter and data, ended by CR; queued with radio_send.
// Keyed by the serial lines only. Its answers are not read.
#pragma once

struct ChannelRecord;

bool cat_dx77t_setup();
// "AL0A" / "AL0B" and eight digits (10 MHz .. 1 Hz) into buf (13 bytes
// with the NUL); false outside 0..99,999,999 Hz.
bool cat_dx77t_freq_a(long long hz, char* buf);
bool cat_dx77t_freq_b(long long hz, char* buf);

// AL1A1, VFO A digits, 200 ms, VFO B digits.
void cat_dx77t_set_freq(long long hz);
void cat_dx77t_set_freq_2(long long hz);
void cat_dx77t_set_mode(int mode);
void cat_dx77t_tune(const ChannelRecord& ch);
void cat_dx77t_program_channel(const ChannelRecord& ch, int number);
void cat_dx77t_set_agc_fast();
void cat_dx77t_set_agc_02();
void cat_dx77t_set_att_on();
void cat_dx77t_set_att_off();
void cat_dx77t_set_att_11();
void cat_dx77t_set_att_01();
void cat_dx77t_set_priority_off();
void cat_dx77t_set_priority_on();
void cat_dx77t_set_scan_off();
void cat_dx77t_set_scan_on();
void cat_dx77t_set_split_off();
void cat_dx77t_set_split_on();
void cat_dx77t_set_atu_on();
void cat_dx77t_set_atu_off();
void cat_dx77t_atu_tune();
void cat_dx77t_set_ssb_auto_off();
void cat_dx77t_set_proc_off();
void cat_dx77t_cmd_x();
void cat_dx77t_set_k0();
void cat_dx77t_set_k1();
void cat_dx77t_set_c0();
void cat_dx77t_set_c1();
void cat_dx77t_set_j00();
void cat_dx77t_set_j01();
void cat_dx77t_parse_reply(const char* line, int length);
