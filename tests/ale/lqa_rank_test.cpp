// Ranking the current scan group's channels for a call from the stations'
// link-quality cells, and the best single channel for allcalls.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "ale/lqa.h"
#include "core/db.h"

namespace {

constexpr std::int32_t lqa_value(int ber, int sinad) { return ber | (sinad << 6) | (kLqaNoMultipath << 12); }

class LqaRank : public ::testing::Test {
protected:
    void SetUp() override {
        db_default_all();
        db_set_scan_group(1);
    }
    // Channel n in group 1 (or another) with its receive frequency.
    void channel(int n, int rx_hz, int permission = kPermTxRx, int groups = 1 << 1) {
        ChannelRecord r{};
        r.number = static_cast<std::uint8_t>(n);
        r.permission = permission;
        r.groups = groups;
        r.rx_freq = rx_hz;
        r.tx_freq = rx_hz;
        r.rx_mode = r.tx_mode = 1;
        ASSERT_NE(db_put_channel(&r, n), nullptr);
    }
    OtherAddressRecord* station(const char* name) {
        OtherAddressRecord r{};
        std::strncpy(r.name, name, sizeof r.name - 1);
        OtherAddressRecord* o = db_add_other(&r);
        EXPECT_NE(o, nullptr);
        return o;
    }
    std::vector<int> rank(std::vector<const char*> names, int* result) {
        int out[256];
        int n = -1;
        *result = lqa_rank_channels(names.data(), static_cast<int>(names.size()), out, &n);
        return std::vector<int>(out, out + (n > 0 ? n : 0));
    }
};

TEST_F(LqaRank, OneStationHeardChannelsFirstThenByFrequency) {
    channel(1, 3000000);
    channel(2, 5000000);
    channel(3, 4000000);
    channel(4, 7000000);
    channel(5, 9000000, kPermRxOnly);  // receive only: never a candidate
    channel(6, 8000000, kPermTxRx, 1 << 3);  // another scan group
    channel(7, 6000000);
    OtherAddressRecord* s = station("KLM");
    for (auto& cell : s->cells) cell.other = kLqaNoValue;
    s->cells[1].other = lqa_value(10, 10);
    s->cells[3].other = lqa_value(10, 20);
    s->cells[7].other = lqa_value(10, 10);  // equal to channel 1: keeps channel order
    s->cells[5].other = lqa_value(0, 30);
    int r = -1;
    const std::vector<int> got = rank({"KLM"}, &r);
    EXPECT_EQ(r, 0);
    EXPECT_EQ(got, (std::vector<int>{3, 1, 7, 4, 2}));
}

TEST_F(LqaRank, FailsForUnknownStationOrNoCandidate) {
    int r = -1;
    EXPECT_TRUE(rank({"XYZ"}, &r).empty());
    EXPECT_EQ(r, 1) << "no candidate channel";
    channel(1, 3000000);
    channel(2, 5000000);
    rank({"XYZ"}, &r);
    EXPECT_EQ(r, 1) << "unknown station";
    station("KLM");
    rank({"KLM", "XYZ"}, &r);
    EXPECT_EQ(r, 1) << "one of several stations unknown";
    EXPECT_EQ(lqa_rank_channels(nullptr, 1, nullptr, &r), 1);
}

TEST_F(LqaRank, SingleCandidateNeedsNoLinkQuality) {
    channel(4, 3000000);
    channel(5, 5000000, kPermRxOnly);
    int r = -1;
    EXPECT_EQ(rank({"UNKNOWN"}, &r), (std::vector<int>{4}));
    EXPECT_EQ(r, 0);
    EXPECT_EQ(rank({"A", "B"}, &r), (std::vector<int>{4}));
    EXPECT_EQ(r, 0);
}

TEST_F(LqaRank, SeveralStationsBySummedBerLowestFirst) {
    channel(1, 3000000);
    channel(2, 5000000);
    channel(3, 4000000);
    OtherAddressRecord* a = station("AAA");
    OtherAddressRecord* b = station("BBB");
    station("CCC");  // not called: not counted
    for (auto* s : {a, b}) {
        for (auto& cell : s->cells) cell.other = cell.own = kLqaNoValue;
    }
    // Channel 1: 49 + 49 + 2 + 3 = 103; channel 2: 5 + 5 + 5 + 5 = 20;
    // channel 3: 1 + 4 + 10 + 5 = 20 (equal to 2: channel order kept).
    b->cells[1].own = lqa_value(2, 0);
    b->cells[1].other = lqa_value(3, 0);
    a->cells[2] = {lqa_value(5, 0), 0, lqa_value(5, 0), 0, 0, {}};
    b->cells[2] = {lqa_value(5, 0), 0, lqa_value(5, 0), 0, 0, {}};
    a->cells[3] = {lqa_value(1, 0), 0, lqa_value(4, 0), 0, 0, {}};
    b->cells[3] = {lqa_value(10, 0), 0, lqa_value(5, 0), 0, 0, {}};
    int r = -1;
    EXPECT_EQ(rank({"AAA", "BBB"}, &r), (std::vector<int>{2, 3, 1}));
    EXPECT_EQ(r, 0);
}

TEST_F(LqaRank, BestChannelOverAllStations) {
    EXPECT_EQ(lqa_best_channel(), 0) << "no candidate";
    channel(2, 3000000);
    channel(5, 5000000);
    channel(9, 4000000, kPermRxOnly);
    EXPECT_EQ(lqa_best_channel(), 2) << "no stations: equal scores, lower number";
    OtherAddressRecord* a = station("AAA");
    for (auto& cell : a->cells) cell.other = cell.own = kLqaNoValue;
    a->cells[5] = {lqa_value(3, 0), 0, lqa_value(3, 0), 0, 0, {}};
    a->cells[9] = {lqa_value(0, 0), 0, lqa_value(0, 0), 0, 0, {}};
    EXPECT_EQ(lqa_best_channel(), 5);
}

}  // namespace
