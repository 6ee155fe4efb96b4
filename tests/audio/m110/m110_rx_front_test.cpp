#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "audio/m110/m110_rx.h"
#include "m110_rx_support.h"

namespace {

struct Fixture {
    std::unique_ptr<M110Receiver> rx = std::make_unique<M110Receiver>();
    RxRecorder rec;
    Fixture() {
        rec.rx = rx.get();
        m110_rx_init(*rx, &test_references(), rec.sink());
    }
    // Feeds in the sound card's 252-sample pieces, 1800 Hz carrier.
    void feed(const std::vector<int16_t>& s) {
        for (size_t i = 0; i < s.size(); i += 252)
            m110_rx_samples(*rx, s.data() + i, static_cast<int>(std::min<size_t>(252, s.size() - i)), 1200, 6400);
    }
    bool history_finite() const {
        for (const M110Cpx& c : rx->history_ext)
            if (!std::isfinite(c.re) || !std::isfinite(c.im)) return false;
        for (const M110Cpx& c : rx->eq.w)
            if (!std::isfinite(c.re) || !std::isfinite(c.im)) return false;
        return std::isfinite(rx->eq.err_sum);
    }
};

std::vector<int16_t> transmission(int mode, double offset_hz, uint64_t seed, int data_symbols = 4800) {
    std::vector<int> t = test_preamble_tribits(mode);
    TestRng rng(seed);
    // Random data in the mode's frames, each followed by its probes (all
    // channel symbol 0 here, randomised as the waveform does): the receiver
    // checks that the first data block holds its probes.
    const int data = mode >= 10 ? 32 : 20;
    const int probes = mode >= 10 ? 16 : 20;
    const M110RxReferences& refs = test_references();
    const int frames = kM110Modes[static_cast<size_t>(mode)].frames;
    for (int i = 0; i < data_symbols; ++i) {
        const M110Cpx r = refs.randomiser[i % M110_RANDOMISER_LEN];
        const int rand = static_cast<int>(std::lround(std::atan2(r.im, r.re) / (M_PI / 4.0)) + 8) % 8;
        const int at = i % (data + probes);
        if (at < data) {
            t.push_back(static_cast<int>(rng.next() % 8));
            continue;
        }
        // The last two frames of each interleaver block carry the mode's D1
        // and D2 in their first 16 probes.
        const int frame = (i / (data + probes)) % frames;
        const int k = at - data;
        int chip = 0;
        if (k < 16 && frame == frames - 2) chip = refs.channel_chips[refs.d1[mode] & 7][k % 8];
        if (k < 16 && frame == frames - 1) chip = refs.channel_chips[refs.d2[mode] & 7][k % 8];
        t.push_back((rand + chip) % 8);
    }
    std::vector<int16_t> s(3000, 0);  // lead-in of silence, not a block multiple
    const std::vector<int16_t> m = test_modulate(t, 1800.0, offset_hz);
    s.insert(s.end(), m.begin(), m.end());
    return s;
}

TEST(M110RxFront, SampleConversion) {
    EXPECT_EQ(m110_sample_to_float(0), 0.0f);
    EXPECT_EQ(m110_sample_to_float(16384), 0.5f);
    EXPECT_EQ(m110_sample_to_float(-1), 0.0f);
    EXPECT_EQ(m110_sample_to_float(-32768), -32767.0f / 32768.0f);
    EXPECT_EQ(m110_sample_to_float(32767), 32767.0f / 32768.0f);
}

TEST(M110RxFront, PhaseStepWindows) {
    const float step = m110_rx_phase_step(1200, 6400);
    EXPECT_FLOAT_EQ(step, 6.2831855f * 1200.0f / 6400.0f);
    EXPECT_FLOAT_EQ(m110_rx_phase_step(1800, 9700), 6.2831855f * 1800.0f / 9600.0f);
    EXPECT_FLOAT_EQ(m110_rx_phase_step(1500, 7900), 6.2831855f * 1500.0f / 8000.0f);
    EXPECT_EQ(m110_rx_phase_step(1200, 9000), 0.0f);
    EXPECT_EQ(m110_rx_phase_step(1200, 0), 0.0f);
}

TEST(M110RxFront, CountPlausibility) {
    EXPECT_TRUE(m110_count_valid(6, 2));
    EXPECT_FALSE(m110_count_valid(6, 3));
    EXPECT_TRUE(m110_count_valid(7, 23));
    EXPECT_FALSE(m110_count_valid(12, 5));
    EXPECT_TRUE(m110_count_valid(1, 17));
}

TEST(M110RxFront, RemainderIsKeptAcrossCalls) {
    Fixture f;
    std::vector<int16_t> s(1000, 100);
    m110_rx_samples(*f.rx, s.data(), 1000, 1200, 6400);
    EXPECT_EQ(f.rx->input_fill, 1000);
    m110_rx_samples(*f.rx, s.data(), 1000, 1200, 6400);
    EXPECT_EQ(f.rx->input_fill, 80);
}

// Mode, preamble length and carrier offset: short modes acquire at count 1,
// long ones at count 22; the reported offset is within 2 Hz.
struct AcqCase {
    int mode;
    double offset_hz;
    int expected_at_sync;
};

class M110RxAcquire : public testing::TestWithParam<AcqCase> {};

TEST_P(M110RxAcquire, FindsModeCountAndOffset) {
    const AcqCase c = GetParam();
    Fixture f;
    f.feed(std::vector<int16_t>(9600, 0));  // a second of digital silence first
    EXPECT_TRUE(f.history_finite());
    f.feed(transmission(c.mode, c.offset_hz, 99));
    ASSERT_FALSE(f.rec.expected_at_sync.empty());
    EXPECT_EQ(f.rec.expected_at_sync.front(), c.expected_at_sync);
    EXPECT_EQ(f.rx->rx_mode, c.mode);
    EXPECT_EQ(f.rx->sync_state, M110_RX_DATA);
    ASSERT_EQ(f.rec.offsets.size(), 2u);  // at acquisition and at hand-over
    EXPECT_NEAR(f.rec.offsets.back(), c.offset_hz, 2.0);
    EXPECT_EQ(std::count(f.rec.events.begin(), f.rec.events.end(), M110_RX_EV_SYNC_LOST), 0);
    EXPECT_TRUE(f.history_finite());
}

INSTANTIATE_TEST_SUITE_P(Modes, M110RxAcquire,
                         testing::Values(AcqCase{6, 0.0, 1}, AcqCase{6, 50.0, 1}, AcqCase{6, -50.0, 1},
                                         AcqCase{10, 30.0, 1}, AcqCase{0, -30.0, 1}, AcqCase{13, 12.0, 1},
                                         AcqCase{11, 0.0, 22}, AcqCase{1, 45.0, 22}));

TEST(M110RxFront, NoiseAloneIsNoDetection) {
    Fixture f;
    TestRng rng(test_seed(3));
    std::vector<int16_t> s(9600 * 5);
    for (int16_t& v : s) v = static_cast<int16_t>(3000.0 * rng.gauss());
    f.feed(s);
    EXPECT_TRUE(f.rec.events.empty());
    EXPECT_EQ(f.rx->sync_state, M110_RX_SEARCH);
}

// Sync symbols at full strength but random chips where D1/D2 and the count
// belong: the sync peak passes its floor test in every segment, and no
// pattern of either decision is there, so no segment is a detection (the
// tracker's previous mode and count are left as they were).
TEST(M110RxFront, SyncWithoutItsModeAndCountIsNoDetection) {
    Fixture f;
    f.rx->tracker.prev_mode = -7;
    f.rx->tracker.prev_count = -7;
    std::vector<int> t = test_preamble_tribits(11);
    TestRng rng(test_seed(21));
    for (size_t seg = 0; seg < t.size(); seg += 480)
        for (size_t i = 288; i < 448; ++i) t[seg + i] = static_cast<int>(rng.next() % 8);
    std::vector<int16_t> s(3000, 0);
    const std::vector<int16_t> m = test_modulate(t, 1800.0, 20.0);
    s.insert(s.end(), m.begin(), m.end());
    s.resize(s.size() + 9600, 0);
    f.feed(s);
    EXPECT_TRUE(f.rec.events.empty());
    EXPECT_EQ(f.rx->sync_state, M110_RX_SEARCH);
    EXPECT_EQ(f.rx->tracker.prev_mode, -7);
    EXPECT_EQ(f.rx->tracker.prev_count, -7);
}

// Preambles in which only the segments of counts 2 and 0 hold their mode
// and count (the others' D1/D2 and count symbols random, as a misread on a
// two-path channel leaves them, or, in the short preamble's middle segment,
// the count symbols of 0): a short preamble is acquired on the two, with
// the segment between undetected or misread, and handed over at once; a
// long one is not (it keeps the rule of two segments in a row).
TEST(M110RxFront, ShortPreambleAcquiredAcrossOneMisreadSegment) {
    for (const auto& [mode, misread] :
         {std::pair{10, false}, std::pair{6, false}, std::pair{10, true}, std::pair{11, false}}) {
        Fixture f;
        std::vector<int> t = test_preamble_tribits(mode);
        const int segments = static_cast<int>(t.size()) / 480;
        TestRng rng(test_seed(23));
        for (int seg = 0; seg < segments; ++seg) {
            const int count = segments - 1 - seg;
            if (count == 2 || count == 0) continue;
            if (misread) {
                // The count symbols of the last segment in place of its own.
                for (int i = 352; i < 448; ++i)
                    t[static_cast<size_t>(480 * seg + i)] = t[static_cast<size_t>(480 * (segments - 1) + i)];
                continue;
            }
            for (int i = 288; i < 448; ++i) t[static_cast<size_t>(480 * seg + i)] = static_cast<int>(rng.next() % 8);
        }
        std::vector<int16_t> s(3000, 0);
        const std::vector<int16_t> m = test_modulate(t, 1800.0, 20.0);
        s.insert(s.end(), m.begin(), m.end());
        s.resize(s.size() + 9600, 0);
        f.feed(s);
        const bool long_mode = segments == 24;
        const auto syncs = std::count(f.rec.events.begin(), f.rec.events.end(), M110_RX_EV_SYNC);
        EXPECT_EQ(syncs, long_mode ? 0 : 1) << "mode " << mode;
        if (!long_mode) {
            ASSERT_FALSE(f.rec.expected_at_sync.empty());
            EXPECT_EQ(f.rec.expected_at_sync.front(), 0) << "mode " << mode;
            EXPECT_EQ(f.rx->rx_mode, mode);
        }
    }
}

TEST(M110RxFront, ResetFromOutsideActsAtTheNextBlock) {
    Fixture f;
    f.feed(transmission(6, 0.0, 7));
    ASSERT_EQ(f.rx->sync_state, M110_RX_DATA);
    const size_t events = f.rec.events.size();
    m110_rx_reset(*f.rx);
    EXPECT_EQ(f.rx->sync_state, M110_RX_DATA);
    EXPECT_EQ(f.rec.events.size(), events);
    f.feed(std::vector<int16_t>(1920, 0));
    EXPECT_EQ(f.rx->sync_state, M110_RX_SEARCH);
    ASSERT_EQ(f.rec.events.size(), events + 1);
    EXPECT_EQ(f.rec.events.back(), M110_RX_EV_SYNC_LOST);
}

}  // namespace
