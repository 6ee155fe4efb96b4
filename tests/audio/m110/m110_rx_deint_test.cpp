#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "audio/m110/m110_deint.h"
#include "m110_rx_support.h"

namespace {

// For every mode, two interleaver blocks in a row: values loaded by the
// transmitter's interleaver in order 0, 1, 2 ... and fetched in its
// transmit order must come out of the deinterleaver in the loaded order.
TEST(M110Deint, InvertsTheInterleaverForEveryMode) {
    for (int mode = 0; mode < 14; ++mode) {
        SCOPED_TRACE(testing::Message() << "mode " << mode);
        RefInterleaver il(mode);
        const M110DeintGeometry geo = m110_deint_geometry(mode);
        ASSERT_EQ(geo.rows, il.rows);
        ASSERT_EQ(geo.cols, il.cols);
        auto buf = std::make_unique<M110DeintBuffer>();
        m110_deint_setup(*buf, geo);
        const int n = geo.rows * geo.cols;
        for (int block = 0; block < 2; ++block) {
            for (int i = 0; i < n; ++i) il.load(block * n + i);
            for (int i = 0; i < n; ++i) m110_deint_put(*buf, static_cast<float>(il.fetch()));
            ASSERT_EQ(buf->count, n);
            EXPECT_EQ(buf->row, 0);
            EXPECT_EQ(buf->col, 0);
            int wrong = 0;
            for (int i = 0; i < n; ++i) wrong += m110_deint_get(*buf) != static_cast<float>(block * n + i);
            EXPECT_EQ(wrong, 0) << "block " << block;
            EXPECT_EQ(buf->count, 0);
        }
    }
}

TEST(M110Deint, InterleavingSpreadsNeighbouringBits) {
    // Adjacent coded bits of 2400L leave the transmitter far apart.
    RefInterleaver il(11);
    const int n = il.rows * il.cols;
    for (int i = 0; i < n; ++i) il.load(i);
    std::vector<int> pos(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) pos[static_cast<size_t>(il.fetch())] = i;
    for (int i = 0; i + 1 < n; ++i)
        ASSERT_GT(std::abs(pos[static_cast<size_t>(i + 1)] - pos[static_cast<size_t>(i)]), 30) << i;
}

TEST(M110Deint, UnknownModeHasNoGeometry) {
    EXPECT_EQ(m110_deint_geometry(14).rows, 0);
    EXPECT_EQ(m110_deint_geometry(-1).cols, 0);
    EXPECT_EQ(m110_deint_geometry(12).row_inc, 0);
}

}  // namespace
