// Icom marine sentences: the Icom marine and land-mobile HF transceivers
// (RadioModel 39 ICM700PRO .. 44 ICF7000), remote-controlled with
// proprietary NMEA 0183 sentences "$PICOA,90,<id>,<command>[,<arg>][*hh]"
// ended by CR LF. Every builder writes one whole sentence into the scratch
// buffer it is given (or one of its own) and queues it with radio_send.
// These radios' answers are not read: each command in flight leaves the
// queue on its 50 ms timer.
#pragma once

#include <cstdint>

struct ChannelRecord;

constexpr int kPicoaScratchSize = 49;

// The two-digit radio id of a marine model ("01" ICM710 ...), or null
// for any other value.
const char* cat_picoa_radio_id(int model);
// The sentence's NMEA checksum: exclusive-or of the characters between
// "$" and "*" (text without "$").
std::uint8_t cat_picoa_checksum(const char* text);

// Set-up of the configured marine model (4800,N,8,1; the reply
// terminators are left as they were). False when the CAT port cannot be had.
bool cat_picoa_setup(int model);
// The frequency-and-mode step of a tune: RXF, MODE (RX), TXF, MODE (TX).
void cat_picoa_tune(const ChannelRecord& ch);
// Release at exit: SP,ON, 200 ms, REMOTE,OFF, 200 ms.
void cat_picoa_release();

void cat_picoa_remote_on();   // then 200 ms
void cat_picoa_remote_off();  // then 200 ms
void cat_picoa_set_rx_freq(std::uint8_t* buf, long long hz);
void cat_picoa_set_tx_freq(std::uint8_t* buf, long long hz);
void cat_picoa_set_mode(std::uint8_t* buf, int mode);
void cat_picoa_set_agc_on();
void cat_picoa_set_agc_off();
void cat_picoa_set_nb_off();
void cat_picoa_set_nb_on();
void cat_picoa_set_squelch_off();
void cat_picoa_set_squelch_on();
void cat_picoa_set_atu_on();
void cat_picoa_set_atu_off();
void cat_picoa_atu_tune();
void cat_picoa_ptt_on();
void cat_picoa_ptt_off();
void cat_picoa_unmute();
void cat_picoa_mute();
void cat_picoa_send_txp(std::uint8_t* buf, int n);
void cat_picoa_send_afg(std::uint8_t* buf, int n);
void cat_picoa_send_all();
