// HF2050 receiver (RadioModel 77): two-letter ASCII commands with a blank
// and a value, ended by CR ("FR    14.07", "MO US"); several may share a
// line separated by ";". Queued with radio_send; any reply line releases
// the command in flight.
#pragma once

struct ChannelRecord;

bool cat_hf2050_setup();
// Squelch 0..15 from a level 0..255 (the receiver's own ladder).
int cat_hf2050_squelch_step(double level);

void cat_hf2050_set_freq(long long hz);
void cat_hf2050_set_mode(int mode);
void cat_hf2050_send_defaults();
void cat_hf2050_init();
void cat_hf2050_set_squelch(double level);
void cat_hf2050_set_att_on();
void cat_hf2050_set_att_off();
void cat_hf2050_set_agc(int speed);
// Rounds up to 300, 1000, 3200 or 6000 Hz.
void cat_hf2050_set_bandwidth(int hz);
void cat_hf2050_release();
void cat_hf2050_stub_a();
void cat_hf2050_stub_b();
void cat_hf2050_stub_c();
void cat_hf2050_parse_reply(const char* line, int length);
