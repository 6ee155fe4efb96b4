// RA6790GM (RadioModel 98, commands "$1...") and RA6830JD (99, "$85...")
// addressed-bus receivers: ASCII commands ended by CR, queued with
// radio_send; any reply line releases the command in flight. The two
// sets differ in the prefix, the mode and AGC codes, the frequency suffix
// and the filter precision, which are fields of each model's record.
#pragma once

struct ChannelRecord;

bool cat_ra67xx_setup(int model);

void cat_ra6790gm_set_freq(long long hz);
void cat_ra6790gm_set_mode(int mode);
void cat_ra6790gm_remote_on();
void cat_ra6790gm_remote_off();
// Bandwidth in Hz, sent in kHz, limited to 0.1..16 kHz.
void cat_ra6790gm_set_filter(int hz);
// Attenuation in dB (whole dB are sent: "$1A20").
void cat_ra6790gm_set_att_on(double db);
void cat_ra6790gm_set_att_off();
void cat_ra6790gm_set_agc(int speed);
// Passband offset in Hz, limited to 2 kHz either side.
void cat_ra6790gm_set_passband(int hz);
void cat_ra6790gm_init();
void cat_ra6790gm_release();
void cat_ra6790gm_parse_reply(const char* line, int length);

void cat_ra6830jd_set_freq(long long hz);
void cat_ra6830jd_set_mode(int mode);
void cat_ra6830jd_remote_on();
void cat_ra6830jd_remote_off();
void cat_ra6830jd_set_filter(int hz);
void cat_ra6830jd_set_att_on(double db);
void cat_ra6830jd_set_att_off();
void cat_ra6830jd_set_agc(int speed);
void cat_ra6830jd_set_passband(int hz);
void cat_ra6830jd_init();
void cat_ra6830jd_release();
void cat_ra6830jd_parse_reply(const char* line, int length);
