// The channel between stations: SNR in 3 kHz, gain, routing, seeds.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "chansim/spectrum_support.h"
#include "chansim_channel.h"

namespace {

constexpr int kBlock = 1260;

// A station's transmit audio like an ALE transmission: full-scale tones of
// the eight ALE frequencies, one per 8 ms symbol, keyed for 30 blocks and
// silent for 10.
class AleLikeSource {
public:
    explicit AleLikeSource(std::uint64_t seed) : rng_(seed) {}
    bool keyed(long block) const { return block % 40 < 30; }
    void fill(long block, std::int16_t* out) {
        for (int i = 0; i < kBlock; ++i, ++n_) {
            if (n_ % 384 == 0) tone_ = 750.0 + 250.0 * static_cast<double>(rng_.next_u64() % 8);
            phase_ += 2.0 * std::numbers::pi * tone_ / 48000.0;
            out[i] = keyed(block) ? static_cast<std::int16_t>(std::lround(32766.0 * std::cos(phase_))) : 0;
        }
    }

private:
    ChansimRng rng_;
    long long n_ = 0;
    double tone_ = 750.0;
    double phase_ = 0.0;
};

// Station 0 transmits, station 1 hears it; returns station 1's audio.
std::vector<std::int16_t> run_pair(const ChansimConfig& c, int blocks, std::vector<bool>* keyed = nullptr) {
    ChansimMixer m(c, 2);
    AleLikeSource src(99);
    std::vector<std::int16_t> tx(kBlock), silent(kBlock, 0), rx0(kBlock), out;
    for (long b = 0; b < blocks; ++b) {
        src.fill(b, tx.data());
        const std::int16_t* txs[] = {tx.data(), silent.data()};
        std::vector<std::int16_t> rx1(kBlock);
        std::int16_t* rxs[] = {rx0.data(), rx1.data()};
        m.process(txs, rxs, kBlock);
        out.insert(out.end(), rx1.begin(), rx1.end());
        // A received block is all signal when it and the one before were
        // keyed (the channel's delay is under a block).
        if (keyed) keyed->push_back(src.keyed(b) && b > 0 && src.keyed(b - 1));
    }
    return out;
}

struct SnrCase {
    const char* name;
    ChansimPresetId preset;
    double snr_db;
    int blocks;
    bool white = false;  // noise white to 24 kHz
};

class SnrIn3kHz : public ::testing::TestWithParam<SnrCase> {};

// The SNR a receiver sees, measured independently: the same channel run
// once without noise gives the signal (its power over the keyed blocks),
// the difference gives the noise (its power in 3 kHz from its density in
// the flat middle of the passband).
TEST_P(SnrIn3kHz, MeasuredSnrIsTheSetting) {
    const SnrCase& t = GetParam();
    ChansimConfig c;
    chansim_apply_preset(c, kChansimPresets[t.preset]);
    c.seed = 4242;
    c.level_db = -24.0;
    ChansimConfig clean_config = c;
    c.noise = true;
    c.snr_db = t.snr_db;
    c.white_to_24k = t.white;
    std::vector<bool> keyed;
    const std::vector<std::int16_t> noisy = run_pair(c, t.blocks);
    const std::vector<std::int16_t> clean = run_pair(clean_config, t.blocks, &keyed);
    double signal = 0.0;
    long count = 0;
    for (std::size_t b = 0; b < keyed.size(); ++b) {
        if (!keyed[b]) continue;
        for (int i = 0; i < kBlock; ++i) signal += std::pow(clean[b * kBlock + i], 2);
        count += kBlock;
    }
    signal /= static_cast<double>(count);
    const double noise_3k = difference_band_power(noisy, clean, 1000.0, 2500.0) * 2.0;
    const double ratio = signal / noise_3k / std::pow(10.0, t.snr_db / 10.0);
    EXPECT_NEAR(ratio, 1.0, 0.1) << t.name << ": measured " << 10.0 * std::log10(signal / noise_3k) << " dB";
}

INSTANTIATE_TEST_SUITE_P(Channels, SnrIn3kHz,
                         ::testing::Values(SnrCase{"awgn_minus5", CHANSIM_PRESET_AWGN, -5.0, 800},
                                           SnrCase{"awgn_0", CHANSIM_PRESET_AWGN, 0.0, 800},
                                           SnrCase{"awgn_10", CHANSIM_PRESET_AWGN, 10.0, 800},
                                           SnrCase{"awgn_30", CHANSIM_PRESET_AWGN, 30.0, 800},
                                           SnrCase{"flutter_6", CHANSIM_PRESET_FLUTTER, 6.0, 1600},
                                           SnrCase{"awgn_white_0", CHANSIM_PRESET_AWGN, 0.0, 800, true},
                                           SnrCase{"flutter_white_6", CHANSIM_PRESET_FLUTTER, 6.0, 1600, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// The noise a station hears has passed the radio's 250-3,500 Hz filter:
// flat at the white noise's own density inside, gone outside.
TEST(ReceiverPassband, NoiseIsFlatInsideAndGoneOutside) {
    ChansimPassband band;
    ChansimRng rng(77);
    std::vector<Cpx> x(1 << 19);
    for (auto& v : x) v = band.process(rng.gaussian());
    const std::vector<double> psd = welch_psd(x, 4096);
    auto density = [&](double hz) {
        const auto k = static_cast<std::size_t>(std::lround(hz * 4096.0 / 48000.0));
        double sum = 0.0;
        for (std::size_t i = k - 4; i <= k + 4; ++i) sum += psd[i] + psd[psd.size() - i];
        return sum / 9.0;
    };
    // Unit-variance white noise puts 1/4096 of its power in each bin.
    const double mid = density(1800.0);
    EXPECT_NEAR(10.0 * std::log10(mid * 4096.0 / 2.0), 0.0, 0.2);
    for (double hz : {600.0, 1000.0, 2500.0}) EXPECT_NEAR(10.0 * std::log10(density(hz) / mid), 0.0, 0.4) << hz;
    EXPECT_NEAR(10.0 * std::log10(density(3000.0) / mid), 0.0, 1.0);
    EXPECT_LT(10.0 * std::log10(density(60.0) / mid), -30.0);
    EXPECT_LT(10.0 * std::log10(density(8000.0) / mid), -30.0);
    EXPECT_LT(10.0 * std::log10(density(20000.0) / mid), -60.0);
}

// Noise left white to 24 kHz has the passband noise's density at every
// frequency, far outside the radio's passband too.
TEST(ReceiverPassband, WhiteNoiseOptionKeepsTheDensityUpTo24kHz) {
    ChansimConfig c;
    c.seed = 31;
    c.level_db = -24.0;
    ChansimConfig clean_config = c;
    c.noise = true;
    c.snr_db = 0.0;
    const std::vector<std::int16_t> passband = run_pair(c, 400);
    c.white_to_24k = true;
    const std::vector<std::int16_t> white = run_pair(c, 400);
    const std::vector<std::int16_t> clean = run_pair(clean_config, 400);
    const double inside = difference_band_power(white, clean, 1000.0, 2500.0) / 1500.0;
    const double inside_passband = difference_band_power(passband, clean, 1000.0, 2500.0) / 1500.0;
    EXPECT_NEAR(10.0 * std::log10(inside / inside_passband), 0.0, 0.3);
    for (double f : {8000.0, 12000.0, 21000.0}) {
        const double band = difference_band_power(white, clean, f, f + 1500.0) / 1500.0;
        EXPECT_NEAR(10.0 * std::log10(band / inside), 0.0, 0.5) << f << " Hz";
        const double shaped = difference_band_power(passband, clean, f, f + 1500.0) / 1500.0;
        EXPECT_LT(10.0 * std::log10(shaped / inside), -25.0) << f << " Hz";
    }
}

// The floor is fixed by the setting alone: a full-scale tone (times the
// gain) SNR dB over the noise in 3 kHz, the same for every receiver and
// unchanged by what is sent.
TEST(MixerReference, FloorIsAFullScaleToneSnrBelow) {
    ChansimConfig c;
    c.noise = true;
    c.snr_db = 10.0;
    c.level_db = -20.0;
    ChansimMixer m(c, 2);
    const double floor_3k = 32767.0 * 32767.0 / 2.0 * 0.01 / 10.0;
    EXPECT_NEAR(m.noise_3k() / floor_3k, 1.0, 1e-9);
    EXPECT_NEAR(m.noise_sigma() * m.noise_sigma(), 8.0 * floor_3k, 1e-6 * floor_3k);
    std::vector<std::int16_t> tx(kBlock), silent(kBlock, 0), r0(kBlock), r1(kBlock);
    for (int i = 0; i < kBlock; ++i) tx[i] = static_cast<std::int16_t>(std::lround(16383.0 * std::cos(0.1 * i)));
    for (int b = 0; b < 40; ++b) {
        const std::int16_t* txs[] = {b % 2 ? tx.data() : silent.data(), silent.data()};
        std::int16_t* rxs[] = {r0.data(), r1.data()};
        m.process(txs, rxs, kBlock);
    }
    EXPECT_NEAR(m.noise_3k() / floor_3k, 1.0, 1e-9);
}

// Without fading the channel is the gain alone; with fading the two paths'
// mean power sums to one, so the mean received power is the same.
TEST(MixerGain, MeanReceivedPowerIsTheLevel) {
    for (const ChansimPresetId id : {CHANSIM_PRESET_AWGN, CHANSIM_PRESET_FLUTTER}) {
        ChansimConfig c;
        chansim_apply_preset(c, kChansimPresets[id]);
        c.level_db = -10.0;
        std::vector<bool> keyed;
        const std::vector<std::int16_t> rx = run_pair(c, 1600, &keyed);
        double p = 0.0;
        long count = 0;
        for (std::size_t b = 0; b < keyed.size(); ++b) {
            if (!keyed[b]) continue;
            for (int i = 0; i < kBlock; ++i) p += std::pow(rx[b * kBlock + i], 2);
            count += kBlock;
        }
        p /= static_cast<double>(count);
        EXPECT_NEAR(10.0 * std::log10(p / (32766.0 * 32766.0 / 2.0)), -10.0, 0.3) << kChansimPresets[id].name;
    }
}

// Every station hears every other station's audio, summed, and never its
// own.
TEST(MixerRouting, EachStationHearsTheOthers) {
    ChansimConfig c;
    c.level_db = -6.0;
    ChansimMixer m(c, 3);
    std::vector<std::int16_t> t0(kBlock), t1(kBlock), t2(kBlock, 0);
    std::vector<std::vector<std::int16_t>> rx(3, std::vector<std::int16_t>(kBlock));
    for (int b = 0; b < 4; ++b) {
        for (int i = 0; i < kBlock; ++i) {
            const double t = (b * kBlock + i) / 48000.0;
            t0[i] = static_cast<std::int16_t>(std::lround(20000.0 * std::cos(2.0 * std::numbers::pi * 800.0 * t)));
            t1[i] = static_cast<std::int16_t>(std::lround(20000.0 * std::cos(2.0 * std::numbers::pi * 1600.0 * t)));
        }
        const std::int16_t* txs[] = {t0.data(), t1.data(), t2.data()};
        std::int16_t* rxs[] = {rx[0].data(), rx[1].data(), rx[2].data()};
        m.process(txs, rxs, kBlock);
    }
    const double a2 = std::pow(20000.0 * std::pow(10.0, -6.0 / 20.0), 2);  // received amplitude squared
    auto heard = [&](int station, double hz) { return tone_power(rx[station].data(), kBlock, hz) / a2; };
    EXPECT_NEAR(heard(0, 1600.0), 1.0, 0.02);
    EXPECT_LT(heard(0, 800.0), 1e-4);
    EXPECT_NEAR(heard(1, 800.0), 1.0, 0.02);
    EXPECT_LT(heard(1, 1600.0), 1e-4);
    EXPECT_NEAR(heard(2, 800.0), 1.0, 0.02);
    EXPECT_NEAR(heard(2, 1600.0), 1.0, 0.02);
}

// A seed gives the same channel every time; another seed another one.
TEST(MixerSeed, SameSeedSameAudio) {
    ChansimConfig c;
    chansim_apply_preset(c, kChansimPresets[CHANSIM_PRESET_ALE_POOR]);
    c.noise = true;
    c.snr_db = 5.0;
    c.offset_hz = 30.0;
    c.seed = 17;
    const std::vector<std::int16_t> a = run_pair(c, 100);
    const std::vector<std::int16_t> b = run_pair(c, 100);
    c.seed = 18;
    const std::vector<std::int16_t> d = run_pair(c, 100);
    EXPECT_EQ(a, b);
    EXPECT_NE(a, d);
}

TEST(ChansimConfigCheck, RejectsWhatCannotRun) {
    struct Case {
        const char* what;
        void (*set)(ChansimConfig&);
        bool ok;
    };
    const Case cases[] = {
        {"defaults", [](ChansimConfig&) {}, true},
        {"snr nan",
         [](ChansimConfig& c) {
             c.noise = true;
             c.snr_db = NAN;
         },
         false},
        {"snr huge",
         [](ChansimConfig& c) {
             c.noise = true;
             c.snr_db = 200;
         },
         false},
        {"spread zero",
         [](ChansimConfig& c) {
             c.fading = true;
             c.spread_hz = 0;
         },
         false},
        {"delay negative",
         [](ChansimConfig& c) {
             c.fading = true;
             c.spread_hz = 1;
             c.delay_ms = -1;
         },
         false},
        {"offset", [](ChansimConfig& c) { c.offset_hz = 5000; }, false},
        {"level positive", [](ChansimConfig& c) { c.level_db = 3; }, false},
        {"poor", [](ChansimConfig& c) { chansim_apply_preset(c, *chansim_find_preset("ale-poor")); }, true},
    };
    for (const Case& t : cases) {
        ChansimConfig c;
        t.set(c);
        EXPECT_EQ(chansim_check_config(c).empty(), t.ok) << t.what;
    }
    EXPECT_EQ(chansim_find_preset("bad"), nullptr);
}

}  // namespace
