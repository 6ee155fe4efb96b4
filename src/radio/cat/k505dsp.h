// Kachina 505DSP computer-only transceiver (RadioModel 47): binary frames
// STX, a command letter, data, ETX, each written at once with
// radio_send_now (the radio's status byte is logged, nothing is queued).
// A 15 s poll keeps the radio's link alive.
#pragma once

#include <cstdint>

struct ChannelRecord;

constexpr int kK505PollMs = 15000;

bool cat_k505dsp_setup();
// Tuning word of a frequency in Hz, as the four data bytes (top byte
// carries 0x40 and six bits of the word).
void cat_k505dsp_tuning_word(long long hz, std::uint8_t out[4]);
// The filter code of a bandwidth in hundreds of Hz (unknown: 1).
int cat_k505dsp_filter_code(int hundreds_hz);
// The frequency-and-mode step: R (RX), T (TX), then the RX mode.
void cat_k505dsp_tune_step(const ChannelRecord& ch);

void cat_k505dsp_set_freq(long long hz);
void cat_k505dsp_set_tx_freq(long long hz);
void cat_k505dsp_set_mode(int mode);
void cat_k505dsp_set_att_on();
void cat_k505dsp_set_att_off();
void cat_k505dsp_set_preamp_on();
void cat_k505dsp_set_preamp_off();
void cat_k505dsp_ptt_on();
void cat_k505dsp_ptt_off();
void cat_k505dsp_set_volume(int percent);
void cat_k505dsp_set_power(int watts);
// Poll frame, then EV_RADIO_TX_POLL_TIMER for 15 s.
void cat_k505dsp_poll();
void cat_k505dsp_init();
void cat_k505dsp_on_timer(int id);
// RX frequency, TX frequency, then the TX mode.
void cat_k505dsp_tune(const ChannelRecord& ch);
void cat_k505dsp_parse_reply(const char* line, int length);
