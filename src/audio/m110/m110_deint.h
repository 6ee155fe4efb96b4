// Deinterleaver buffer of the serial-tone receiver: the soft values of one
// interleaver block, written in the order the transmitter's interleaver
// fetches bits and read in the order it loads them, which restores the coded
// bit order.
#pragma once

#include <cstdint>

constexpr int M110_DEINT_MAX_ROWS = 40;
constexpr int M110_DEINT_MAX_COLS = 576;

// Interleaver matrix of one mode. A row increment of 0 means the mode does
// not interleave: the buffer is then a plain first-in first-out store.
struct M110DeintGeometry {
    int32_t rows = 0;
    int32_t cols = 0;
    int32_t row_inc = 0;  // rows stepped per loaded bit, 7 or 9; 0 without interleaving
    int32_t col_dec = 0;  // columns stepped back per fetched bit, 7 or 17
};

// Geometry of ModemMode 0 to 13; any other index gives an empty geometry.
M110DeintGeometry m110_deint_geometry(int mode);

struct M110DeintBuffer {
    float m[M110_DEINT_MAX_ROWS][M110_DEINT_MAX_COLS] = {};
    M110DeintGeometry geo;
    int32_t row = 0;  // shared by writing and reading when interleaving
    int32_t col = 0;
    int32_t col_start = 0;  // first column of the current write pass
    int32_t plain_row = 0;  // read position without interleaving
    int32_t plain_col = 0;
    int32_t capacity = 0;  // rows × columns
    int32_t count = 0;     // values held
};

// New geometry, positions and count 0, matrix cleared.
void m110_deint_setup(M110DeintBuffer& b, const M110DeintGeometry& geo);
void m110_deint_put(M110DeintBuffer& b, float value);
float m110_deint_get(M110DeintBuffer& b);
