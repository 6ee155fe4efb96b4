// Soft-decision Viterbi decoder for the serial-tone modem's rate-1/2,
// constraint-length-7 convolutional code (generators 133 and 171 octal, the
// 133 output first).
//
// Soft values: positive means coded bit 0, negative coded bit 1, the
// magnitude is the confidence. Path metrics are leaky (×0.999 per step plus a
// thousandth of the branch metric), so they stay bounded without
// renormalisation; larger metrics are better.
#pragma once

#include <cstdint>

constexpr int M110_VITERBI_STATES = 64;
// Survivor columns kept; the decision is read 143 steps back (one less).
constexpr int M110_VITERBI_DEPTH = 144;
constexpr int M110_VITERBI_DELAY = M110_VITERBI_DEPTH - 1;

struct M110Viterbi {
    float pm[M110_VITERBI_STATES] = {};  // path metric per encoder state
    // Predecessor chosen, per column and state (column-major, one byte
    // each: the whole memory is 9 KB, and a traceback step reads one byte of
    // the column before).
    uint8_t surv[M110_VITERBI_DEPTH][M110_VITERBI_STATES] = {};
    int32_t col = 0;  // write column, 0 to 143; survives a reset
};

// Coded pair of the register R = (input bit << 6) | state: bit 1 the 133
// output (sent first), bit 0 the 171 output.
int m110_code_pair(int reg);

// Metrics to 0 with a head start of 0.1 for state 0; survivors to 0.
void m110_viterbi_reset(M110Viterbi& v);

// One trellis step with soft values a (first coded bit) and b (second);
// returns the input bit decided 143 steps earlier.
int m110_viterbi_step(M110Viterbi& v, float a, float b);
