// Ranking the current scan group's channels for a call from the stations'
// link-quality cells, and the best single channel for allcalls.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "ale/coding/lqa.h"
#include "core/ale_chars.h"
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
    channel(5, 9000000, kPermRxOnly);        // receive only: never a candidate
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

TEST_F(LqaRank, UnheardChannelsOfEqualFrequencyKeepChannelOrder) {
    channel(1, 5000000);
    channel(2, 5000000);
    channel(3, 7000000);
    channel(4, 5000000);
    channel(5, 3000000);
    channel(6, 5000000);
    OtherAddressRecord* s = station("KLM");
    for (auto& cell : s->cells) cell.other = kLqaNoValue;
    s->cells[5].other = lqa_value(10, 10);
    int r = -1;
    EXPECT_EQ(rank({"KLM"}, &r), (std::vector<int>{5, 3, 1, 2, 4, 6}));
    EXPECT_EQ(r, 0);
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

// The cells as the received-frame handler fills them: what this station
// measured of a word (BER 30 less the mean vote errors, SINAD in dB) and
// what the other reported of this station (30 less its BER code).
struct Heard {
    const char* station;
    int channel;
    int sinad;
    int vote_errors;
};

void fill(const std::vector<Heard>& heard) {
    for (const Heard& h : heard) {
        db_lqa_heard(h.station, h.channel, h.sinad, ale_lqa_complement(h.vote_errors), 0);
        db_lqa_reported(h.station, h.channel, h.sinad, 30 - h.vote_errors);
    }
}

TEST_F(LqaRank, SeveralStationsBestHeardChannelFirst) {
    channel(1, 3000000);
    channel(2, 5000000);
    channel(3, 4000000);
    channel(4, 6000000);
    station("AAA");
    station("BBB");
    station("CCC");  // not called: not counted
    // Channel 1 heard well both ways, channel 2 barely, channel 3 only
    // from one station, channel 4 never: heard channels first, best first.
    fill({{"AAA", 1, 30, 0},
          {"BBB", 1, 25, 1},
          {"AAA", 2, 5, 20},
          {"BBB", 2, 3, 24},
          {"AAA", 3, 20, 2},
          {"CCC", 4, 30, 0}});
    int r = -1;
    EXPECT_EQ(rank({"AAA", "BBB"}, &r), (std::vector<int>{1, 3, 2, 4}));
    EXPECT_EQ(r, 0);
    // Equal sums keep channel order.
    fill({{"BBB", 3, 25, 1}});
    EXPECT_EQ(rank({"AAA", "BBB"}, &r), (std::vector<int>{1, 3, 2, 4}));
    fill({{"AAA", 3, 30, 0}});
    EXPECT_EQ(rank({"AAA", "BBB"}, &r), (std::vector<int>{1, 3, 2, 4})) << "channel 3 equals channel 1: order kept";
    fill({{"AAA", 4, 30, 0}, {"BBB", 4, 30, 0}});
    EXPECT_EQ(rank({"AAA", "BBB"}, &r), (std::vector<int>{4, 1, 3, 2}));
}

TEST_F(LqaRank, AReportOfNoMeasurementCountsAsNone) {
    channel(1, 3000000);
    channel(2, 5000000);
    station("AAA");
    station("BBB");
    // BER code 31 in a report: the other station measured nothing.
    db_lqa_reported("AAA", 1, 0, 31);
    db_lqa_reported("BBB", 1, 0, 31);
    fill({{"AAA", 2, 3, 28}});
    int r = -1;
    EXPECT_EQ(rank({"AAA", "BBB"}, &r), (std::vector<int>{2, 1}));
}

TEST_F(LqaRank, BestChannelOverAllStations) {
    EXPECT_EQ(lqa_best_channel(), 0) << "no candidate";
    channel(2, 3000000);
    channel(5, 5000000);
    channel(7, 6000000);
    channel(9, 4000000, kPermRxOnly);
    EXPECT_EQ(lqa_best_channel(), 2) << "no stations: equal scores, lower number";
    station("AAA");
    station("BBB");
    fill({{"AAA", 2, 5, 22}, {"AAA", 5, 28, 1}, {"BBB", 7, 20, 3}, {"AAA", 9, 30, 0}, {"BBB", 9, 30, 0}});
    EXPECT_EQ(lqa_best_channel(), 5) << "best heard, the receive-only channel never";
    fill({{"AAA", 7, 28, 1}});
    EXPECT_EQ(lqa_best_channel(), 7);
}

}  // namespace
