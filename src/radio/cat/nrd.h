// JRC NRD communications receivers: NRD345 (RadioModel 78), NRD525 (79),
// NRD535 (80), NRD535D (81) and NRD545 (82). ASCII commands ended by CR,
// queued with radio_send; any reply line releases the command in flight.
// The first four share the NRD535's commands (the per-model names below
// are the same builders); the NRD545 has a longer frequency command, an
// AF level and remembers its mode.
#pragma once

struct ChannelRecord;

bool cat_nrd_setup(int model);
// The frequency-and-mode step of the configured member.
void cat_nrd_tune(const ChannelRecord& ch);

// "F" and eight digits (10 MHz .. 1 Hz) into out (10 bytes with the NUL);
// false outside 0..99,999,999 Hz.
bool cat_nrd535_freq_digits(long long hz, char* out);
void cat_nrd535_set_freq(long long hz);
void cat_nrd535_set_mode(int mode);
void cat_nrd535_remote_on();
void cat_nrd535_remote_off();
void cat_nrd535_init();
void cat_nrd535_parse_reply(const char* line, int length);

void cat_nrd345_set_freq(long long hz);
void cat_nrd345_set_mode(int mode);
void cat_nrd345_remote_on();
void cat_nrd345_remote_off();
void cat_nrd345_init();
void cat_nrd345_release();
void cat_nrd525_set_freq(long long hz);
void cat_nrd525_set_mode(int mode);
void cat_nrd525_remote_on();
void cat_nrd525_remote_off();
void cat_nrd525_init();
void cat_nrd535d_set_freq(long long hz);
void cat_nrd535d_set_mode(int mode);
void cat_nrd535d_remote_on();
void cat_nrd535d_remote_off();
void cat_nrd535d_init();

void cat_nrd545_set_freq(long long hz);
void cat_nrd545_set_mode(int mode);
// Frequency every time, mode only when it differs from the last one sent.
void cat_nrd545_tune(const ChannelRecord& ch);
// Volume 0..100 %: remembered as percent x 2.55 and sent as "JJnnn".
void cat_nrd545_set_volume(int percent);
void cat_nrd545_send_level(int level);
void cat_nrd545_remote_on();
void cat_nrd545_remote_off();
void cat_nrd545_init();
void cat_nrd545_release();
void cat_nrd545_program_channel(const ChannelRecord& ch, int number);
void cat_nrd545_cmd_mm21();
void cat_nrd545_mute();
void cat_nrd545_unmute();
void cat_nrd545_parse_reply(const char* line, int length);
// Forgets the NRD545's remembered mode, level and flag (tests only).
void cat_nrd545_reset_for_test();
