// Acquisition of a serial-tone transmission: the preamble search over
// three frequency bins (sync metric at every candidate position, the
// carrier's fine frequency, the D1/D2 and count patterns read), the rules
// that acquire a preamble on the segments found, the tracking of its
// countdown, paths and clock over its segments, and the hand-over to the
// data path (the equaliser's span and the data start, checked).
#pragma once

#include "audio/m110/m110_rx_state.h"

// What one block's search found.
struct M110SearchResult {
    int32_t position = -1;  // -1: nothing found
    float frequency = 0.0f;
    float peak = 0.0f;
    int32_t mode = 0;
    int32_t count = 0;
    float floor = 0.0f;          // the bin's smallest two-segment metric
    float mode_share = 0.0f;     // share of the D1/D2 window the chosen pattern holds
    float count_share = 0.0f;    // likewise the count's
    int32_t sync_position = -1;  // the sync peak's position when it passed its floor test, with a plausible count
    // Found while a long preamble is tracked with its D1/D2 or count there
    // by their symbols alone, not whole: a confirmation of the countdown
    // and a point of the clock's track, but no frequency to take.
    bool symbols_only = false;
    // A short preamble's counts 0, 1 and 2: each one's share of the count's
    // window, its symbols taken apart (0 for a long preamble's mode).
    float short_counts[3] = {};
};
M110SearchResult m110_search_preamble(M110Receiver& rx);
bool m110_count_valid(int mode, int count);
// One 0.2 s step while searching: the search, and the preamble acquired
// when the segments found agree.
void m110_search_step(M110Receiver& rx);
// One 0.2 s step while an acquired preamble is followed: its countdown
// confirmed, its paths and clock tracked, and at its end the hand-over to
// the data path; back to search when it is lost.
void m110_preamble_step(M110Receiver& rx);
