#include "audio/m110/m110_deint.h"

#include <array>
#include <cstddef>

namespace {

struct GeometryRow {
    int mode;
    M110DeintGeometry geo;
};

// Interleaver matrices of the fourteen modes: 75 bps 10 × 9 and 20 × 36 with
// row increment and column decrement 7; 150 to 2400 bps 40 rows with row
// increment 9 and column decrement 17, columns by rate and interleave
// length; 2400V and 4800S 40 × 72 without interleaving.
constexpr auto kGeometry = std::to_array<GeometryRow>({
    {0, {10, 9, 7, 7}},      // 75NS
    {1, {20, 36, 7, 7}},     // 75NL
    {2, {40, 18, 9, 17}},    // 150S
    {3, {40, 144, 9, 17}},   // 150L
    {4, {40, 18, 9, 17}},    // 300S
    {5, {40, 144, 9, 17}},   // 300L
    {6, {40, 18, 9, 17}},    // 600S
    {7, {40, 144, 9, 17}},   // 600L
    {8, {40, 36, 9, 17}},    // 1200S
    {9, {40, 288, 9, 17}},   // 1200L
    {10, {40, 72, 9, 17}},   // 2400S
    {11, {40, 576, 9, 17}},  // 2400L
    {12, {40, 72, 0, 0}},    // 2400V
    {13, {40, 72, 0, 0}},    // 4800S
});

constexpr bool rows_in_order() {
    for (std::size_t i = 0; i < kGeometry.size(); ++i)
        if (kGeometry[i].mode != static_cast<int>(i)) return false;
    return true;
}
static_assert(rows_in_order(), "row i of the geometry table must hold mode i");
static_assert(kGeometry.size() == 14, "one row per ModemMode");

}  // namespace

M110DeintGeometry m110_deint_geometry(int mode) {
    if (mode < 0 || mode >= static_cast<int>(kGeometry.size())) return {};
    return kGeometry[mode].geo;
}

void m110_deint_setup(M110DeintBuffer& b, const M110DeintGeometry& geo) {
    b.geo = geo;
    b.row = b.col = b.col_start = 0;
    b.plain_row = b.plain_col = 0;
    b.capacity = geo.rows * geo.cols;
    b.count = 0;
    for (auto& r : b.m)
        for (float& v : r) v = 0.0f;
}

void m110_deint_put(M110DeintBuffer& b, float value) {
    const M110DeintGeometry& g = b.geo;
    if (g.rows <= 0 || g.cols <= 0) return;
    b.m[b.row][b.col] = value;
    b.row = (b.row + 1) % g.rows;
    if (g.row_inc != 0) {
        b.col = ((b.col - g.col_dec) % g.cols + g.cols) % g.cols;
        if (b.row == 0) {
            b.col = (b.col_start + 1) % g.cols;
            b.col_start = b.col;
        }
    } else if (b.row == 0) {
        b.col = (b.col + 1) % g.cols;
    }
    b.count += 1;
}

float m110_deint_get(M110DeintBuffer& b) {
    const M110DeintGeometry& g = b.geo;
    if (g.rows <= 0 || g.cols <= 0) return 0.0f;
    float value;
    if (g.row_inc != 0) {
        value = b.m[b.row][b.col];
        b.row = (b.row + g.row_inc) % g.rows;
        if (b.row == 0) b.col = (b.col + 1) % g.cols;
    } else {
        value = b.m[b.plain_row][b.plain_col];
        b.plain_row = (b.plain_row + 1) % g.rows;
        if (b.plain_row == 0) b.plain_col = (b.plain_col + 1) % g.cols;
    }
    b.count -= 1;
    return value;
}
