// The data path's demodulation and decoding: per-mode set-up, frame
// demodulation with the equaliser, demappers, the 75 bps Walsh path, the
// deinterleaver pair, Viterbi decoding and byte assembly.
#pragma once

#include "audio/m110/m110_rx_state.h"

// Decision record of one data symbol.
struct DemapResult {
    int32_t decision = 0;  // bit, dibit or tribit
    M110Cpx y;             // equaliser output
    M110Cpx r;             // reference: 0.01 × decided point × randomiser point
    M110Cpx e;             // r - y
};

void m110_set_rx_mode(M110Receiver& rx, int mode);
void m110_rx_setup_mode(M110Receiver& rx, int mode);
void m110_demodulate_block(M110Receiver& rx, const M110Cpx* samples);
DemapResult m110_demap(M110Receiver& rx, M110Cpx y, M110Cpx s);
void m110_walsh_symbol(M110Receiver& rx, const M110Cpx* samples, int position, bool exceptional);
void m110_walsh_init_profile(M110Receiver& rx);
void m110_deint_write(M110Receiver& rx, float value);
float m110_deint_read(M110Receiver& rx);
void m110_decode_block(M110Receiver& rx, int bits);
void m110_put_bit(M110Receiver& rx, int bit);
void m110_check_lock(M110Receiver& rx);
// 2,400 and 4,800 bps: the frames' fit track started from n known symbols
// before the first frame (the preamble's last segment), `samples` holding
// symbol 0's window, fitted a frame's length at a time as the data frames
// are, the last of them ending at symbol n - 1.
void m110_fit_track_seed(M110Receiver& rx, const M110Cpx* samples, const M110Cpx* known, int n);
// 150, 300 and 600 bps (modes 2 to 7), whose BPSK data take the
// soft-feedback path and whose blocks are not tested on their D1/D2 probes.
bool m110_low_rate_mode(int mode);
// 150 to 1,200 bps (modes 2 to 9): the soft-feedback path of
// m110_demodulate_block, 1,200 bps with QPSK data.
bool m110_soft_feedback_mode(int mode);
// Their first fit, on the outputs z of the known points k of the preamble's
// closing segment.
void m110_low_rate_fit_preamble(M110Receiver& rx, const M110Cpx* z, const M110Cpx* k, int n);
// One of their BPSK data symbols on the window `samples` with randomiser point s:
// equalised, fed back and adapted on as its expected value given the
// output; returns the output's projection on the randomiser point.
float m110_low_rate_data_symbol(M110Receiver& rx, const M110Cpx* samples, M110Cpx s);
// A D1 or D2 probe symbol of the block's end: the equaliser's output z with
// the randomiser removed against the pattern's point k.
void m110_note_pattern_probe(M110Receiver& rx, M110Cpx z, M110Cpx k);
// 4,800 bps, after the step's signal test: the bits held go to the byte
// assembly when the step showed the signal, are dropped when the signal is
// lost, and wait otherwise.
void m110_release_held_bits(M110Receiver& rx);
// Data bits per 0.2 s step of a mode (15 at 75 bps up to 960 at 4,800 bps);
// 0 outside 0 to 13.
int m110_rx_bits_per_step(int mode);
