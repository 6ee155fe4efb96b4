// Kenwood text CAT command set (RadioModel 49..56): two capital letters,
// fixed-width decimal parameters and ";". The set-up asks the radio for
// its identity (ID;); the answer IDnnn; selects a fixed set-up sequence
// and the detected-radio code radio_kenwood_id, which gates the
// attenuator, tuner and antenna commands. Every command goes through
// radio_send.
#pragma once

struct ChannelRecord;

// True for the codes of the TS-870S and later (15, 17, 18, 19, 20), which
// take the attenuator and tuner commands.
bool cat_kenwood_att_atu_allowed();

bool cat_kenwood_setup(int model);
// A reply line of a Kenwood model: the identity answer drives detection
// and the set-up sequence; any other line releases the command in flight.
void cat_kenwood_reply(int model, const char* line, int length);
void cat_kenwood_parse_reply(const char* line, int length);

// The operations (each already gated where the radio must be known).
void cat_kenwood_tune_att(const ChannelRecord& ch);
void cat_kenwood_tune_atu(bool on);
void cat_kenwood_atu_tune_gated();
// FA with the RX frequency (remembered), then MD with the RX mode.
void cat_kenwood_tune(const ChannelRecord& ch);
// The antenna step after frequency and mode: port 1 or 2, 100 ms.
void cat_kenwood_tune_antenna(int model, int port);
// Before keying: receive on VFO B's split, TX mode and frequency.
void cat_kenwood_split_step(int model, int tx_mode);
void cat_kenwood_scan_start(int model);
void cat_kenwood_scan_stop();
void cat_kenwood_release();

// Builders (buf: a 49-byte scratch buffer, or null for one of their own).
void cat_kenwood_set_freq_a(unsigned char* buf, long long hz);
void cat_kenwood_set_freq_b(unsigned char* buf, long long hz);
void cat_kenwood_set_mode(unsigned char* buf, int mode);
void cat_kenwood_set_rx_vfo(unsigned char* buf, int vfo);
void cat_kenwood_set_tx_vfo(unsigned char* buf, int vfo);
void cat_kenwood_set_filter_pair(unsigned char* buf, int first, int second);
void cat_kenwood_set_att_on(unsigned char* buf);
void cat_kenwood_set_att_off(unsigned char* buf);
void cat_kenwood_set_atu_on(unsigned char* buf);
void cat_kenwood_set_atu_off(unsigned char* buf);
void cat_kenwood_atu_tune(unsigned char* buf);
void cat_kenwood_set_ant_1(unsigned char* buf);
void cat_kenwood_set_ant_2(unsigned char* buf);
void cat_kenwood_ptt_on(unsigned char* buf);
void cat_kenwood_ptt_off(unsigned char* buf);
void cat_kenwood_read_id(unsigned char* buf);
