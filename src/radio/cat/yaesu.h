// Yaesu five-byte CAT command sets (RadioModel 59..72, 74, 75, 119 and the
// reply parser of 118 NONE): every command is four parameter bytes and an
// opcode, queued with radio_send. Each set remembers the channel it last
// tuned so that a tune to the same mode sends only the frequency.
#pragma once

#include <cstdint>

struct ChannelRecord;

constexpr int kYaesuBlockBytes = 5;

// Frequency packing; the 1 Hz digit is dropped.
void cat_yaesu_freq_le(long long hz, std::uint8_t out[4]);
void cat_yaesu_freq_be(long long hz, std::uint8_t out[4]);

bool cat_yaesu_setup(int model);
void cat_yaesu_tune(int model, const ChannelRecord& ch);
void cat_yaesu_ptt_on(int model);
void cat_yaesu_ptt_off(int model);
// The radio's own tuner (FT890, FT920, FT920DATA, FT990, FT1000MP, _QSS).
bool cat_yaesu_has_atu(int model);
void cat_yaesu_atu(int model, bool on);
void cat_yaesu_atu_tune(int model);
// Before keying. tx_changed: the TX frequency differs from the last one
// sent; rx_hz the current RX frequency; the scan channel's modes.
void cat_yaesu_split_step(int model, bool tx_changed, long long rx_hz, int scan_rx_mode, int scan_tx_mode);
void cat_yaesu_scan_start(int model);
void cat_yaesu_scan_stop(int model);
void cat_yaesu_release(int model);
void cat_yaesu_parse_reply(int model, const char* line, int length);
// Forgets every set's remembered channel (tests only).
void cat_yaesu_reset_for_test();

// The FT-817 tune, also called by the manual control panel for FT817DIG.
void cat_ft817_tune(const ChannelRecord& ch);
void cat_ft1000mp_parse_reply(const char* line, int length);
