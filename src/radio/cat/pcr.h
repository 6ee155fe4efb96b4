// Icom PCR computer-controlled receivers: PCR1000 (RadioModel 100) and
// PCR1500 (101). Short ASCII commands ended by LF; one command tunes
// frequency, mode and filter together. Every builder queues with
// radio_send; any reply line releases the command in flight.
#pragma once

struct ChannelRecord;

// Set-up: 9600 (PCR1000) or 38400 (PCR1500) baud with RTS/CTS
// handshaking, reply lines end at LF. False when the CAT port cannot be had.
bool cat_pcr1000_setup(int model);

void cat_pcr1000_tune(long long hz, int mode);
void cat_pcr1000_remote_on();
void cat_pcr1000_remote_off();
void cat_pcr1000_set_att_on();
void cat_pcr1000_set_att_off();
void cat_pcr1000_set_agc_on();
void cat_pcr1000_set_agc_off();
// Power on (H101), then AF level 7F; both queued.
void cat_pcr1000_init();
// Volume and IF shift 0..100 %, sent as percent x 2.55 in hexadecimal.
void cat_pcr1000_set_volume(int percent);
void cat_pcr1000_set_if_shift(int percent);
void cat_pcr1000_set_if_shift_center();
void cat_pcr1000_cmd_j4100();
void cat_pcr1000_release();
void cat_pcr1000_parse_reply(const char* line, int length);
