// Following the signal in data: the symbol timing loop (the window
// re-sampled from the history, the block's timing profile, the loop's
// step; m110_rx.h's first note) and the tests on the known symbols (how
// much of a block or a segment its probes or the sync pattern explain, a
// step's signal test, a completed interleaver block's verdict).
#pragma once

#include "audio/m110/m110_rx_state.h"

// Symbol timing pieces: the window re-sampled at the read position and rate
// (false when it would leave the history), and the last block's timing
// profile (energy by lag across the span, floor removed; returns the
// number of lags, at most M110_RX_TIMING_SPAN).
bool m110_timing_resample(M110Receiver& rx);
// Notes a probe symbol for the block's timing measure: its window and its
// unit channel point (randomiser included).
void m110_timing_note_probe(M110Receiver& rx, const M110Cpx* samples, M110Cpx k);
int m110_timing_profile(const M110Receiver& rx, float* profile);
// The share of the window's energy that the block's known probe symbols
// explain at the best lag of the span (each frame's probes correlated
// coherently, the frames' energies summed): about S / (S + N) of the
// strongest path for a signal, 1 / (probes per frame) for noise; 0 in the
// 75 bps modes.
float m110_probe_share(const M110Receiver& rx);
// The probe symbols' share of a segment read as the first data segment of
// a transmission (symbol n's window at w + 2n, lags 0 to lags - 1), and the
// sync pattern's share of it read as a preamble segment: each the best
// lag's energy that the known symbols explain, coherent over a frame or a
// sync symbol and summed over the segment. A data segment gives the first
// about S / (S + N) of its strongest path and the second what noise gives,
// a preamble segment the other way round.
float m110_segment_probe_share(const M110Receiver& rx, const M110Cpx* w, int lags);
float m110_segment_sync_share(const M110Receiver& rx, const M110Cpx* w, int lags);
// Whether the segment at w (lags as above) reads as the first data segment
// of a transmission, or as a preamble segment: the one share at least
// 0.15 and more than twice the other. The data start's check.
bool m110_segment_reads_as_data(const M110Receiver& rx, const M110Cpx* w, int lags);
bool m110_segment_reads_as_preamble(const M110Receiver& rx, const M110Cpx* w, int lags);
// A data step's signal test on its probes, before its interleaver block,
// if it completes, is judged.
void m110_step_signal(M110Receiver& rx);
// What the interleaver block just completed holds, by its steps' probes
// and its D1 and D2 probes:
// - Lost: its steps' probes were not found (the signal has gone); it is
//   not decoded and the reception ends as failed.
// - Marked: its D1 and D2 probes are the mode's; decoded as it comes.
// - Unmarked: they read as the all-zero probes of a block's other frames.
//   That is a data start a segment off, or the last block of a transmitter
//   that writes D1 and D2 only before a block that follows (the standard
//   lets the last block end either way). It is decoded with its bytes
//   held: its end-of-message pattern delivers them, and without one they
//   are dropped and the reception ends as failed.
enum class M110BlockVerdict { Lost, Marked, Unmarked };
M110BlockVerdict m110_block_verdict(M110Receiver& rx);
// One loop step after a data block; false when the read position has left
// the history.
bool m110_timing_update(M110Receiver& rx);
