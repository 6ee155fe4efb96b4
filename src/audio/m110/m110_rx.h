// Receive chain of the serial-tone modem: front end (mixing, AGC, decimation
// to two samples per symbol, preamble search and tracking), demodulation with
// the decision-feedback equaliser, demapping, deinterleaving, Viterbi
// decoding and byte assembly.
//
// Its files, from the top down, each calling only those below it:
// m110_rx (the front end and each block's step), m110_acquire (preamble
// search, acquisition, tracking and the hand-over to data), m110_rx_data
// (the data step and its start), m110_rx_demod (demodulation and
// decoding), m110_rx_signal (the timing loop below and the tests on the
// known symbols) and m110_rx_state (M110Receiver, the events and the
// reset). This header includes them all.
//
// Everything here runs on the sound card's receiving thread, one 0.2 s block of 1,920 samples
// at 9,600 per second at a time, and allocates nothing: all storage is in
// M110Receiver. Bytes and events leave through M110RxSink.
//
// Symbol timing. The far station's sound card runs on its own clock, a few
// hundred ppm off this one's and drifting with temperature: at 200 ppm the
// symbols slide by one history sample every 5 s, and a window held where
// the preamble put it loses a 2,400 bps transmission after a few seconds.
// So the demodulator does not read the history directly. Each data block
// it reads a window re-sampled from the history (a 10-tap windowed-sinc
// interpolator, 256 fractional phases) at the read position timing_pos and
// the step 1 + timing_rate history samples per window sample; the block
// then moves the read position on by 960 × (1 + timing_rate), plus the
// correction below.
//
// The timing error is measured on a profile of where the signal's energy
// lies across the demodulator's span, in samples:
// - in the probe modes, the channel's |h[t]|² at each lag t of the
//   equaliser's span, h estimated by correlating the block's probe symbols
//   (160 or 240) with the window, less its smallest value (the noise);
// - in the 75 bps modes, the Walsh timing profile above its floor.
// The first data block's profile starts a template, which then follows each
// block's profile at 5 %. The error is the peak offset of the profile's
// cross-correlation with the template (a parabola through lags -1, 0 and
// +1): paths that fade up and down change the profile's shape but not where
// its paths lie, so the error stays near zero on a fading channel, whereas
// the profile's centroid wanders by half the paths' spacing with the fades
// (on CCIR poor a centroid-driven loop lost a third of the 2400L runs that
// a fixed window decodes). The equaliser's weight energy was tried as the
// measure too: at two samples a symbol its components outside the signal's
// band wander freely and move its centroid by several samples from block
// to block on a clean line. The error drives a second-order loop,
// proportional on the read position and integral on the rate, with gains
// per block of 0.15 and 0.004 in every mode (at 75 bps, where the profile's
// 1 % update lags by about 7 blocks, a slower loop lost bits at 200 ppm on
// 5 ms / 5 Hz at 2 dB that this one does not): an offset
// of 300 ppm is followed from the first block with under 2 samples of
// error, the rate is learnt within 10 to 20 s (after a long preamble it
// starts from the rate its segments show: the slope of the straight lines
// through the refined sync peak positions of each path's segments, shared
// by the two paths followed), and drift of a few ppm a minute is followed
// with no lasting error. The history keeps one more
// section (0.2 s) behind its oldest, so the read position can fall behind
// where the preamble was found as far as it can run ahead; a position that
// leaves the history (more than about 900 samples of drift, several
// minutes at 300 ppm) ends the reception.
#pragma once
#include <cstdint>

#include "audio/m110/m110_acquire.h"
#include "audio/m110/m110_rx_data.h"
#include "audio/m110/m110_rx_demod.h"
#include "audio/m110/m110_rx_signal.h"
#include "audio/m110/m110_rx_state.h"

// Builds the receiver with its references; `refs` must outlive it.
void m110_rx_init(M110Receiver& rx, const M110RxReferences* refs, M110RxSink sink);

// 16-bit sample to float: s / 32,768, or (s + 1) / 32,768 below zero.
float m110_sample_to_float(int16_t s);

// Appends samples at 9,600/s; runs one step per 1,920 collected.
void m110_rx_samples(M110Receiver& rx, const int16_t* samples, int count, int carrier_hz, int sample_rate);
// One 0.2 s step on 1,920 samples.
void m110_process_rx_block(M110Receiver& rx, const float* block, int carrier_hz, int sample_rate);

// Mixer phase step per 9,600/s sample for the carrier and rate settings;
// 0 for a rate outside the four supported windows.
float m110_rx_phase_step(int carrier_hz, int sample_rate);
