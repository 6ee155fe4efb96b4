#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "datalink/fs1052/fs1052.h"
#include "datalink/fs1052/fs1052_support.h"

namespace {

struct RateRow {
    int index;
    const char* name;
    int code;
    int bits;
    int interleaver_long;
    float duration;
    int frames;
};

TEST(Fs1052Rate, TableOfModes) {
    const RateRow rows[] = {
        {0, "75NS", 0, 45, 0, 0.6f, 8},       {1, "75NL", 0, 360, 1, 4.8f, 8},
        {2, "150S", 1, 90, 0, 0.6f, 16},      {3, "150L", 1, 720, 1, 4.8f, 16},
        {4, "300S", 2, 180, 0, 0.6f, 32},     {5, "300L", 2, 1440, 1, 4.8f, 32},
        {6, "600S", 3, 360, 0, 0.6f, 64},     {7, "600L", 3, 2880, 1, 4.8f, 64},
        {8, "1200S", 4, 720, 0, 0.6f, 128},   {9, "1200L", 4, 5760, 1, 4.8f, 128},
        {10, "2400S", 5, 1440, 0, 0.6f, 255}, {11, "2400L", 5, 11520, 1, 4.8f, 255},
        {12, "2400V", 5, 1440, 0, 0.6f, 255}, {13, "4800S", 6, 2880, 0, 0.6f, 510},
    };
    for (const auto& r : rows) {
        Fs1052RateRecord rec;
        fs1052_set_rate_record(rec, r.index);
        EXPECT_EQ(rec.mode_index, r.index);
        EXPECT_STREQ(rec.name, r.name);
        EXPECT_EQ(rec.rate_code, r.code) << r.name;
        EXPECT_EQ(rec.bits_per_block, r.bits) << r.name;
        EXPECT_EQ(rec.interleaver_long, r.interleaver_long) << r.name;
        EXPECT_FLOAT_EQ(rec.block_duration, r.duration) << r.name;
        EXPECT_EQ(rec.frames_per_series, r.frames) << r.name;
    }
    // An unknown index keeps the index and the bits per block, 600S otherwise.
    Fs1052RateRecord rec;
    fs1052_set_rate_record(rec, 1);
    fs1052_set_rate_record(rec, 20);
    EXPECT_EQ(rec.mode_index, 20);
    EXPECT_STREQ(rec.name, "600S");
    EXPECT_EQ(rec.bits_per_block, 360);
    EXPECT_EQ(rec.frames_per_series, 255);
}

int stepped(Fs1052Link& link, int from, bool up) {
    Fs1052RateRecord r;
    fs1052_set_rate_record(r, from);
    if (up) link.fs1052_rate_step_up(r);
    else link.fs1052_rate_step_down(r);
    return r.mode_index;
}

TEST(Fs1052Rate, StepsUpAndDownWithinTheMinimumArqRate) {
    Fs1052Link link;
    Fs1052LinkSettings p = fs1052_default_parameters();
    p.min_arq_rate = 75;
    link.fs1052_set_parameters(p);
    const int up[14] = {2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 10, 11, 12, 13};
    const int down[14] = {0, 1, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 8, 10};
    for (int i = 0; i < 14; ++i) {
        EXPECT_EQ(stepped(link, i, true), up[i]) << "up from " << i;
        EXPECT_EQ(stepped(link, i, false), down[i]) << "down from " << i;
    }
    p.min_arq_rate = 600;
    link.fs1052_set_parameters(p);
    EXPECT_EQ(stepped(link, 6, false), 6);  // 600S stays at a 600 bit/s floor
    EXPECT_EQ(stepped(link, 8, false), 6);
    p.min_arq_rate = 150;
    link.fs1052_set_parameters(p);
    EXPECT_EQ(stepped(link, 2, false), 2);
    EXPECT_EQ(stepped(link, 4, false), 2);
}

struct CodeCase {
    int from;
    int relative;
    int code;
    int interleaver_long;
    int expect;
};

TEST(Fs1052Rate, AppliesAbsoluteAndRelativeCodes) {
    Fs1052Link link;
    Fs1052LinkSettings p = fs1052_default_parameters();
    p.min_arq_rate = 75;
    link.fs1052_set_parameters(p);
    const CodeCase cases[] = {
        {6, 0, 7, 1, 6},  // no recommendation
        {6, 1, 7, 0, 6},   {6, 0, 0, 0, 0},  {6, 0, 0, 1, 1},
        {0, 0, 4, 1, 9},   {0, 0, 5, 0, 10}, {0, 0, 6, 1, 13},  // 4800 has no long interleaver
        {8, 1, 1, 1, 5},                                        // 1200S, long -> 1200L, DIV 4 -> 300L
        {9, 1, 3, 0, 8},                                        // long to short, SAME
        {12, 1, 3, 1, 11},                                      // 2400V long -> 2400L
        {2, 1, 6, 0, 8},                                        // MUL 8 from 150S: 300S, 600S, 1200S
        {4, 1, 0, 0, 0},                                        // DIV 8 from 300S stops at 75NS
        {6, 1, 4, 0, 8},   {6, 1, 2, 0, 4},
    };
    for (const auto& c : cases) {
        Fs1052RateRecord r;
        fs1052_set_rate_record(r, c.from);
        link.fs1052_apply_rate_code(c.relative, c.code, c.interleaver_long, r);
        EXPECT_EQ(r.mode_index, c.expect) << "from " << c.from << " rel " << c.relative << " code " << c.code;
    }
}

TEST(Fs1052Rate, AdaptationAfterAnAcknowledgement) {
    struct Case {
        int sent, acked, from, expect;
    };
    const Case cases[] = {
        {8, 8, 6, 8}, {4, 4, 6, 6}, {8, 3, 6, 4}, {8, 4, 6, 6}, {5, 5, 6, 8}, {0, 0, 6, 6},
    };
    for (const auto& c : cases) {
        CapturedLink cl;
        cl.link.fs1052_set_parameters(fs1052_default_parameters());
        fs1052_set_rate_record(cl.link.tx_data_rate_mut(), c.from);
        cl.link.tx_series_mut().frames = c.sent;
        // Acknowledge `acked` frames through the map reader.
        std::uint8_t map[32] = {};
        for (int s = 1; s <= c.acked; ++s) map[(255 - s) / 8] |= 1 << ((255 - s) % 8);
        cl.link.fs1052_read_ack_map(map);
        cl.link.fs1052_adapt_rate();
        EXPECT_EQ(cl.link.tx_data_rate().mode_index, c.expect) << c.sent << "/" << c.acked;
        EXPECT_NE(cl.log.find("BLOCKS SENT " + std::to_string(c.sent) + " ACKED " + std::to_string(c.acked) + "\n"),
                  std::string::npos);
    }
}

TEST(Fs1052Rate, AirTimes) {
    Fs1052RateRecord r600, r75;
    fs1052_set_rate_record(r600, 6);
    fs1052_set_rate_record(r75, 0);
    // 8 frames of 100 bytes: 7104 bits + 176 flush = 21 blocks of 360 bits.
    EXPECT_EQ(fs1052_data_frame_bits(8, 100), 7104);
    EXPECT_NEAR(fs1052_air_time(r600, 7104), 12.6, 1e-4);
    EXPECT_EQ(fs1052_data_frame_bits(0, 100), 0);
    // A type-3 control frame at 75NS: 456 + 176 = 632 bits, 15 blocks.
    EXPECT_NEAR(fs1052_air_time(r75, fs1052_control_frame_bits(3)), 9.0, 1e-4);
    EXPECT_EQ(fs1052_control_frame_bits(1), 80);
    EXPECT_EQ(fs1052_control_frame_bits(2), 360);
    EXPECT_EQ(fs1052_control_frame_bits(4), 520);

    Fs1052Link link;
    link.tx_series_mut().frames = 8;
    link.tx_series_mut().bytes_per_frame = 100;
    EXPECT_NEAR(link.fs1052_series_wait(), 38.6, 1e-4);
    link.pending_frame_mut().control_type = 3;
    EXPECT_NEAR(link.fs1052_control_wait(), 1.2 + 0.6 + 25.4, 1e-4);  // at 600S

    link.rx_series_mut().frames = 8;
    link.rx_series_mut().bytes_per_frame = 100;
    EXPECT_FLOAT_EQ(link.fs1052_remaining_series_time(1), 0.0f);
    EXPECT_FLOAT_EQ(link.fs1052_remaining_series_time(0), 0.0f);
    // 2 frames still to come: 1776 + 176 bits = 6 blocks.
    EXPECT_NEAR(link.fs1052_remaining_series_time(3), 3.6, 1e-4);
    EXPECT_NEAR(link.fs1052_expected_series_time(), 12.6 + 0.6, 1e-4);
}

// The resend back-off before the link is up: waits from 48.8 s to 78.8 s,
// 63.8 s on average, lying at least one announcement's time on the air
// apart (type 3 and its preamble: 1.2 s and 0.6 s at 600S, 4.8 s and
// 4.8 s at 600L, 9.6 s and 4.8 s at 75NL, 0.6 s and 0.6 s at 2400V).
TEST(Fs1052Rate, ResendDelaysSpreadOverTheirRangeAroundTheMean) {
    struct Case {
        int mode;
        float on_air;
        int at_least_waits;
    };
    const Case cases[] = {{6, 1.8f, 10}, {7, 9.6f, 3}, {1, 14.4f, 3}, {12, 1.2f, 15}};
    for (const Case& c : cases) {
        Fs1052Link link;
        link.fs1052_seed_backoff(7);
        fs1052_set_rate_record(link.tx_data_rate_mut(), c.mode);
        link.fs1052_compose_announce();
        ASSERT_EQ(link.pending_frame().control_type, 3);
        std::vector<float> seen;
        double sum = 0;
        constexpr int kDraws = 6000;
        for (int i = 0; i < kDraws; ++i) {
            const float d = link.fs1052_random_resend_delay();
            ASSERT_GE(d, 48.8f - 1e-3f) << c.mode;
            ASSERT_LE(d, 78.8f + 1e-3f) << c.mode;
            sum += d;
            if (std::find(seen.begin(), seen.end(), d) == seen.end()) seen.push_back(d);
        }
        std::sort(seen.begin(), seen.end());
        EXPECT_NEAR(sum / kDraws, 63.8, 1.0) << c.mode;
        EXPECT_GE(static_cast<int>(seen.size()), c.at_least_waits) << c.mode;
        for (std::size_t i = 1; i < seen.size(); ++i) EXPECT_GE(seen[i] - seen[i - 1], c.on_air - 1e-3f) << c.mode;
    }
}

TEST(Fs1052Rate, LinkTimeoutCode) {
    Fs1052Link link;
    Fs1052LinkSettings p = fs1052_default_parameters();
    const int retries[] = {1, 2, 5, 9, 10, 20, 100};
    const int codes[] = {1, 3, 8, 14, 15, 15, 15};
    for (int i = 0; i < 7; ++i) {
        p.retries = retries[i];
        link.fs1052_set_parameters(p);
        EXPECT_EQ(link.fs1052_link_timeout_code(), codes[i]) << retries[i];
    }
}

TEST(Fs1052Rate, SeriesCappedToWhatOneTransmissionCarries) {
    Fs1052Link link;
    Fs1052RateRecord r;
    fs1052_set_rate_record(r, 6);
    EXPECT_EQ(link.fs1052_max_series_frames(r, 100), 64);
    fs1052_set_rate_record(r, 13);
    EXPECT_EQ(link.fs1052_max_series_frames(r, 100), 255);
    // 1023-byte frames: 8272 bits each; 400,000 - 176 - 11520 - 544 leaves 46.
    fs1052_set_rate_record(r, 11);
    EXPECT_EQ(link.fs1052_max_series_frames(r, 1023), 46);
    const int n = link.fs1052_max_series_frames(r, 1023);
    EXPECT_LE(fs1052_data_frame_bits(n, 1023) + 544 + 176 + 11520, 400000);
}

}  // namespace
