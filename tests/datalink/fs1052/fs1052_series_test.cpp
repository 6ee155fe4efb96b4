#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "datalink/fs1052/fs1052_support.h"

namespace {

std::vector<std::uint8_t> bytes(int n) {
    std::vector<std::uint8_t> v(n);
    for (int i = 0; i < n; ++i) v[i] = static_cast<std::uint8_t>(i % 251 + 1);
    return v;
}

void set_ack(std::uint8_t* map, int s) { map[(255 - s) / 8] |= static_cast<std::uint8_t>(1 << (7 - s % 8)); }

struct Fs1052Series : ::testing::Test {
    Fs1052Link link;
    std::vector<std::uint8_t> msg;
    void start(int n) {
        link.fs1052_set_parameters(fs1052_default_parameters());
        msg = bytes(n);
        ASSERT_GE(link.fs1052_queue_message(msg.data(), n, 0, 1, false), 0);
        link.fs1052_start_next_message();
    }
};

TEST_F(Fs1052Series, MessageIsCutIntoPaddedFramesNumberedDownToOne) {
    start(250);
    ASSERT_EQ(link.tx_series().frames, 3);
    EXPECT_EQ(link.tx_series().bytes_per_frame, 100);
    const std::uint32_t offsets[] = {0, 100, 200};
    for (int i = 0; i < 3; ++i) {
        const Fs1052DataFrame& f = link.frame_slot(i);
        EXPECT_EQ(f.in_use, 1);
        EXPECT_EQ(f.offset, offsets[i]);
        EXPECT_EQ(f.sequence, 3 - i);
        EXPECT_EQ(f.data_length, 100);
        EXPECT_EQ(f.rate_code, 7);
    }
    const Fs1052DataFrame& last = link.frame_slot(2);
    EXPECT_EQ(std::memcmp(last.data, msg.data() + 200, 50), 0);
    for (int k = 50; k < 100; ++k) EXPECT_EQ(last.data[k], 0) << k;
    EXPECT_EQ(link.frame_slot(3).in_use, 0);
    EXPECT_EQ(link.tx_slot(0).next_position, 300u);
}

TEST_F(Fs1052Series, AcknowledgedFramesLeaveAndTheRestMoveToTheFront) {
    start(250);
    std::uint8_t map[32] = {};
    set_ack(map, 3);
    set_ack(map, 1);
    set_ack(map, 200);  // beyond the series: releases nothing
    link.fs1052_read_ack_map(map);
    EXPECT_EQ(link.tx_slot(0).complete, 100u);  // only the first range joins the start
    EXPECT_FALSE(link.fs1052_tx_complete());
    EXPECT_EQ(link.fs1052_build_series(), 1);
    EXPECT_EQ(link.frame_slot(0).offset, 100u);
    EXPECT_EQ(link.frame_slot(0).sequence, 1);
    std::memset(map, 0, sizeof map);
    set_ack(map, 1);
    link.fs1052_read_ack_map(map);
    // The range of the third frame waited in the table; the count runs past
    // the size by the padding.
    EXPECT_EQ(link.tx_slot(0).complete, 300u);
    EXPECT_TRUE(link.fs1052_tx_complete());
}

TEST_F(Fs1052Series, SlowerRateSendsTheFirstFramesAndKeepsTheOthers) {
    start(10000);  // 100 frames; 64 per series at 600S
    ASSERT_EQ(link.tx_series().frames, 64);
    fs1052_set_rate_record(link.tx_data_rate_mut(), 4);  // 300S: 32 per series
    EXPECT_EQ(link.fs1052_build_series(), 32);
    EXPECT_EQ(link.frame_slot(0).offset, 0u);
    EXPECT_EQ(link.frame_slot(0).sequence, 32);
    EXPECT_EQ(link.frame_slot(31).sequence, 1);
    EXPECT_EQ(link.frame_slot(63).in_use, 1);  // waits for a later series
    EXPECT_EQ(link.frame_slot(63).offset, 6300u);
    EXPECT_EQ(link.tx_slot(0).next_position, 6400u);
}

TEST_F(Fs1052Series, NoCurrentMessageBuildsNothing) {
    EXPECT_EQ(link.fs1052_build_series(), 0);
    EXPECT_TRUE(link.fs1052_tx_complete());
    EXPECT_FALSE(link.fs1052_rx_complete());
}

// The first frame's acknowledgements lost series after series while all the
// others come back: the acknowledged ranges beyond it outgrow the table. A
// frame whose range finds no room stays in its slot and goes again; released
// unrecorded, the message could never complete.
TEST_F(Fs1052Series, AnAcknowledgementTheTableHasNoRoomForKeepsTheFrame) {
    start(100 * 1000);
    fs1052_set_rate_record(link.tx_data_rate_mut(), 10);  // 2400S
    bool kept = false;
    for (int series = 0; series < 20 && !kept; ++series) {
        const int n = link.fs1052_build_series();
        ASSERT_GT(n, 1);
        ASSERT_EQ(link.frame_slot(0).offset, 0u);
        std::uint8_t map[32] = {};
        for (int s = 1; s < n; ++s) set_ack(map, s);  // all but the first
        link.fs1052_read_ack_map(map);
        for (int i = 1; i < n; ++i) kept = kept || link.frame_slot(i).in_use;
    }
    ASSERT_TRUE(kept);
    EXPECT_EQ(link.tx_slot(0).ranges.in_use, kFs1052RangeEntries);
    EXPECT_EQ(link.tx_slot(0).complete, 0u);
    // From now on every frame comes back.
    for (int series = 0; series < 40 && !link.fs1052_tx_complete(); ++series) {
        const int n = link.fs1052_build_series();
        ASSERT_GT(n, 0);
        std::uint8_t map[32] = {};
        for (int s = 1; s <= n; ++s) set_ack(map, s);
        link.fs1052_read_ack_map(map);
    }
    EXPECT_TRUE(link.fs1052_tx_complete());
    EXPECT_EQ(link.tx_slot(0).complete, 100u * 1000);
}

// A receiving link with a message of `size` bytes open.
void open_rx(Fs1052Link& link, std::uint32_t size) {
    Fs1052ControlFrame f;
    f.control_type = 3;
    f.frames_in_series = 3;
    f.bytes_per_frame = 100;
    f.rate_code = 3;
    f.tx_message_id = 9;
    f.tx_message_size_bits = size * 8;
    f.herald_present = f.message_info_present = true;
    link.fs1052_take_control_info(f);
    link.fs1052_accept_herald(f);
}

Fs1052DataFrame rx_frame(int seq, std::uint32_t offset, std::uint8_t fill) {
    Fs1052DataFrame d;
    d.sequence = seq;
    d.offset = offset;
    d.data_length = 100;
    std::memset(d.data, fill, 100);
    return d;
}

TEST(Fs1052SeriesRx, StoredFramesMarkTheMapAndCompleteInAnyOrderOnce) {
    Fs1052Link link;
    open_rx(link, 250);
    ASSERT_GE(link.current_rx(), 0);
    EXPECT_EQ(link.rx_series().frames, 3);
    link.fs1052_store_data_frame(rx_frame(2, 100, 0xB));
    link.fs1052_store_data_frame(rx_frame(2, 100, 0xB));  // the same frame again
    EXPECT_EQ(link.rx_slot(link.current_rx()).complete, 0u);
    link.fs1052_store_data_frame(rx_frame(3, 0, 0xA));
    EXPECT_EQ(link.rx_slot(link.current_rx()).complete, 200u);  // merged once
    EXPECT_FALSE(link.fs1052_rx_complete());
    link.fs1052_store_data_frame(rx_frame(1, 200, 0xC));
    EXPECT_TRUE(link.fs1052_rx_complete());
    const auto& m = link.rx_slot(link.current_rx());
    EXPECT_EQ(m.data[0], 0xA);
    EXPECT_EQ(m.data[199], 0xB);
    EXPECT_EQ(m.data[249], 0xC);
    EXPECT_EQ(link.rx_map()[31], 0x40 | 0x20 | 0x10);  // sequence numbers 1, 2, 3
    // Beyond the size nothing is copied.
    link.fs1052_store_data_frame(rx_frame(1, 5000, 0xD));
    EXPECT_EQ(m.size_bytes, 250u);
}

TEST(Fs1052SeriesRx, EveryRateMarksReceivedFrames) {
    Fs1052Link link;
    fs1052_set_rate_record(link.tx_data_rate_mut(), 13);  // 4800S
    open_rx(link, 250);
    link.fs1052_store_data_frame(rx_frame(3, 0, 1));
    EXPECT_EQ(link.rx_map()[31], 0x10);
}

bool acked(const Fs1052Link& link, int s) { return (link.rx_map()[(255 - s) / 8] & (1 << (7 - s % 8))) != 0; }

// A series sent again and again (its acknowledgements lost) brings copies of
// frames the receiver holds already; then a gap, and the frames beyond it.
// Every frame is acknowledged, so every one must count: the copies used to
// fill the range table, the frames beyond the gap were dropped from it while
// acknowledged, and the sender took the message for delivered.
TEST(Fs1052SeriesRx, CopiesOfFramesInLeaveRoomForTheFramesBeyondAGap) {
    struct Row {
        int sequence;
        std::uint32_t offset;
        int copies;
        std::uint32_t complete;  // after the row
    };
    const Row rows[] = {
        {3, 0, 1, 100},                      // the first frame
        {3, 0, 255, 100},                    // the same frame in every repeated series
        {2, 200, 1, 100},                    // beyond the gap
        {1, 300, 1, 100}, {4, 100, 1, 400},  // the gap
    };
    Fs1052Link link;
    open_rx(link, 400);
    for (const Row& r : rows) {
        for (int k = 0; k < r.copies; ++k)
            link.fs1052_store_data_frame(rx_frame(r.sequence, r.offset, static_cast<std::uint8_t>(r.offset / 100)));
        EXPECT_TRUE(acked(link, r.sequence)) << "frame at " << r.offset;
        EXPECT_EQ(link.rx_slot(link.current_rx()).complete, r.complete) << "after the frame at " << r.offset;
    }
    EXPECT_TRUE(link.fs1052_rx_complete());
    const auto& m = link.rx_slot(link.current_rx());
    for (std::uint32_t b = 0; b < 400; b += 100) EXPECT_EQ(m.data[b], b / 100) << b;
    EXPECT_EQ(m.ranges.in_use, 0);
}

// More frames beyond a gap than the table holds: the one it has no room for
// is not acknowledged (the sender keeps it and sends it again) and counts
// when it comes again after the gap has joined.
TEST(Fs1052SeriesRx, AFrameTheTableHasNoRoomForIsNotAcknowledged) {
    Fs1052Link link;
    const std::uint32_t beyond = 100 * (2 + kFs1052RangeEntries);  // the first frame with no room
    open_rx(link, beyond + 100);
    for (int k = 0; k < kFs1052RangeEntries; ++k)
        link.fs1052_store_data_frame(rx_frame(255 - k, 100 * static_cast<std::uint32_t>(k + 2), 1));
    open_rx(link, beyond + 100);  // the next series' herald: a new map
    link.fs1052_store_data_frame(rx_frame(3, beyond, 0xEE));
    EXPECT_FALSE(acked(link, 3));
    link.fs1052_store_data_frame(rx_frame(2, 0, 1));
    link.fs1052_store_data_frame(rx_frame(1, 100, 1));
    EXPECT_TRUE(acked(link, 2));
    EXPECT_TRUE(acked(link, 1));
    EXPECT_EQ(link.rx_slot(link.current_rx()).complete, beyond);
    EXPECT_FALSE(link.fs1052_rx_complete());
    link.fs1052_store_data_frame(rx_frame(3, beyond, 0xEE));  // sent again
    EXPECT_TRUE(acked(link, 3));
    EXPECT_TRUE(link.fs1052_rx_complete());
    EXPECT_EQ(link.rx_slot(link.current_rx()).data[beyond], 0xEE);
}

// The ranges as a table of 255 entries scanned whole at every merge: a new
// range that starts before the complete part's end is not kept, any other
// takes the first free entry (none free: it joins when it starts at the end,
// or else is dropped), then every entry
// that starts where the complete part ends joins it, until none does, and
// every entry starting before the new end is freed.
struct WholeTableRanges {
    std::int64_t offset[kFs1052RangeEntries];
    std::uint32_t length[kFs1052RangeEntries];
    std::uint32_t complete = 0;
    WholeTableRanges() {
        for (auto& o : offset) o = -1;
        for (auto& l : length) l = 0;
    }
    void merge(std::uint32_t off, std::uint32_t len) {
        if (off < complete) return;
        bool placed = false;
        for (int i = 0; i < kFs1052RangeEntries && !placed; ++i)
            if (offset[i] < 0) {
                offset[i] = off;
                length[i] = len;
                placed = true;
            }
        if (!placed && off == complete) complete += len;
        for (bool changed = true; changed;) {
            changed = false;
            for (int i = 0; i < kFs1052RangeEntries; ++i)
                if (offset[i] >= 0 && offset[i] == static_cast<std::int64_t>(complete)) {
                    complete += length[i];
                    offset[i] = -1;
                    changed = true;
                }
        }
        for (int i = 0; i < kFs1052RangeEntries; ++i)
            if (offset[i] >= 0 && offset[i] < static_cast<std::int64_t>(complete)) offset[i] = -1;
    }
};

// Frames acknowledged or received in any order, again, with changing
// lengths, and more of them outstanding than the table holds: the complete
// part grows exactly as with the whole-table scan.
TEST(Fs1052SeriesRanges, MergingMatchesAWholeTableScan) {
    std::mt19937 rng(1052);
    struct Shape {
        const char* what;
        int frames;
        int bpf;
        int repeat_percent;  // a frame given again
        int window;          // how far out of order
    };
    const Shape shapes[] = {
        {"in order", 400, 1, 0, 1},           {"shuffled in series", 400, 2, 0, 40},       {"repeats", 300, 5, 30, 20},
        {"beyond the table", 700, 1, 5, 700}, {"wide frames, repeats", 200, 100, 50, 200},
    };
    for (const Shape& shape : shapes) {
        for (int trial = 0; trial < 20; ++trial) {
            std::vector<std::uint32_t> offsets;
            offsets.reserve(static_cast<std::size_t>(shape.frames));
            for (int f = 0; f < shape.frames; ++f) offsets.push_back(static_cast<std::uint32_t>(f * shape.bpf));
            for (std::size_t i = 0; i < offsets.size(); ++i) {
                const std::size_t j =
                    std::min(offsets.size() - 1, i + rng() % static_cast<std::uint32_t>(shape.window));
                std::swap(offsets[i], offsets[j]);
            }
            Fs1052Link link;
            Fs1052MessageSlot msg;
            WholeTableRanges ref;
            for (std::size_t i = 0; i < offsets.size(); ++i) {
                // Now and then a frame of another length (a rate change between series).
                const std::uint32_t len = rng() % 16 == 0 ? 1 + rng() % 200 : static_cast<std::uint32_t>(shape.bpf);
                link.fs1052_merge_range(offsets[i], len, msg);
                ref.merge(offsets[i], len);
                ASSERT_EQ(msg.complete, ref.complete) << shape.what << ", trial " << trial << ", merge " << i;
                if (static_cast<int>(rng() % 100) < shape.repeat_percent) {
                    const std::uint32_t again = offsets[rng() % (i + 1)];
                    link.fs1052_merge_range(again, len, msg);
                    ref.merge(again, len);
                    ASSERT_EQ(msg.complete, ref.complete) << shape.what << ", trial " << trial << ", repeat " << i;
                }
            }
        }
    }
}

}  // namespace
