// The data path's 0.2 s step and its start: the equaliser and the channel
// fits trained on the preamble's last segment, the data start's check on
// the segments about it, then each block re-sampled, demodulated
// (m110_rx_demod.h) and followed by the timing loop (m110_rx_signal.h).
#pragma once

#include "audio/m110/m110_rx_state.h"

// The history's samples first to first + n - 1 turned back by the
// tracker's carrier frequency, the phase going on from derot_phase.
void m110_derotate(M110Receiver& rx, int first, int n);
// The equaliser (cleared), the low rates' first fit and the 2,400 bps frames'
// fit memory, trained on the preamble's last segment at history index
// `first` (its first symbol's window), the frame counter at 0.
void m110_start_data(M110Receiver& rx, int first);
// One 0.2 s step in data: the newest section derotated (unless the
// hand-over did it), the data start's pending check, then the window
// demodulated and the timing loop stepped. A lost signal, a block refused
// or a window that has left the history ends the reception as failed.
void m110_data_step(M110Receiver& rx, bool derotate);
