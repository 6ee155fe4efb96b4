// The SNR of each transmission against the receiver's fixed noise floor,
// path losses between station pairs, and the mixer's per-direction gate
// and offset.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "chansim/spectrum_support.h"
#include "chansim_channel.h"

namespace {

constexpr int kBlock = 1260;
constexpr double kRate = 48000.0;

// A stretch of a transmitter's audio.
struct Piece {
    enum Kind { Silence, Ale, Psk } kind;
    double seconds;
    double level_db = 0.0;  // against a full-scale tone
};

// The station's two kinds of transmission: ALE tones (one of eight
// frequencies per 8 ms symbol, full scale) and a serial-tone-like 8-PSK
// carrier at 1800 Hz, 2400 symbols a second, usually 5.8 dB lower.
std::vector<std::int16_t> compose(const std::vector<Piece>& pieces, std::vector<std::pair<long, long>>* keyed) {
    ChansimRng rng(5);
    std::vector<std::int16_t> out;
    double phase = 0.0, tone = 750.0, symbol_phase = 0.0;
    for (const Piece& p : pieces) {
        const long n = std::lround(p.seconds * kRate);
        const double amplitude = 32766.0 * std::pow(10.0, p.level_db / 20.0);
        if (p.kind != Piece::Silence && keyed)
            keyed->emplace_back(static_cast<long>(out.size()), static_cast<long>(out.size()) + n);
        for (long i = 0; i < n; ++i) {
            double v = 0.0;
            if (p.kind == Piece::Ale) {
                if (i % 384 == 0) tone = 750.0 + 250.0 * static_cast<double>(rng.next_u64() % 8);
                phase += 2.0 * std::numbers::pi * tone / kRate;
                v = std::cos(phase);
            } else if (p.kind == Piece::Psk) {
                if (i % 20 == 0) symbol_phase = 2.0 * std::numbers::pi * static_cast<double>(rng.next_u64() % 8) / 8.0;
                phase += 2.0 * std::numbers::pi * 1800.0 / kRate;
                v = std::cos(phase + symbol_phase);
            }
            out.push_back(static_cast<std::int16_t>(std::lround(amplitude * v)));
        }
    }
    out.resize((out.size() + kBlock - 1) / kBlock * kBlock, 0);
    return out;
}

struct Carried {
    std::vector<std::int16_t> heard;  // station 1's audio
    std::vector<ChansimTransmission> transmissions;
};

// Station 0 sends `audio`, station 1 is silent and hears it.
Carried carry(const ChansimConfig& c, const std::vector<std::int16_t>& audio) {
    ChansimMixer m(c, 2);
    Carried out;
    std::vector<std::int16_t> silent(kBlock, 0), r0(kBlock), r1(kBlock);
    for (std::size_t at = 0; at < audio.size(); at += kBlock) {
        const std::int16_t* txs[] = {audio.data() + at, silent.data()};
        std::int16_t* rxs[] = {r0.data(), r1.data()};
        m.process(txs, rxs, kBlock);
        out.heard.insert(out.heard.end(), r1.begin(), r1.end());
        for (const auto& t : m.take_transmissions()) out.transmissions.push_back(t);
    }
    m.finish();
    for (const auto& t : m.take_transmissions()) out.transmissions.push_back(t);
    return out;
}

struct SnrCase {
    const char* name;
    ChansimPresetId preset;
    double snr_db;
    std::vector<Piece> pieces;
};

class TransmissionSnr : public ::testing::TestWithParam<SnrCase> {};

// Each transmission measured on its own: the signal's average power as
// sent over the transmission (times the channel's gain), against the noise
// in 3 kHz over the same samples, taken from the difference between the
// run with noise and the same channel without it. The floor stays put, so
// every transmission arrives at the setting plus its own level against a
// full-scale tone (the modem frames 5.8 dB under the call before them),
// within 0.2 dB, and the simulator's own report of it says the same.
TEST_P(TransmissionSnr, EachTransmissionArrivesAtItsOwnLevelOverTheFloor) {
    const SnrCase& t = GetParam();
    ChansimConfig c;
    chansim_apply_preset(c, kChansimPresets[t.preset]);
    c.seed = 808;
    c.level_db = -24.0;
    const ChansimConfig clean_config = c;
    c.noise = true;
    c.snr_db = t.snr_db;
    std::vector<std::pair<long, long>> keyed;
    const std::vector<std::int16_t> audio = compose(t.pieces, &keyed);
    const Carried noisy = carry(c, audio);
    const Carried clean = carry(clean_config, audio);
    const double gain2 = std::pow(10.0, c.level_db / 10.0);
    constexpr double kFullScaleTone = 32767.0 * 32767.0 / 2.0;
    ASSERT_EQ(noisy.transmissions.size(), keyed.size());
    for (std::size_t k = 0; k < keyed.size(); ++k) {
        const auto [from, to] = keyed[k];
        double sent = 0.0;
        for (long i = from; i < to; ++i) sent += std::pow(audio[static_cast<std::size_t>(i)], 2);
        const double sent_power = sent / static_cast<double>(to - from);
        const double expected = t.snr_db + 10.0 * std::log10(sent_power / kFullScaleTone);
        const double signal = gain2 * sent_power;
        const std::vector<std::int16_t> a(noisy.heard.begin() + from, noisy.heard.begin() + to);
        const std::vector<std::int16_t> b(clean.heard.begin() + from, clean.heard.begin() + to);
        const double noise_3k = difference_band_power(a, b, 1000.0, 2500.0) * 2.0;
        EXPECT_NEAR(10.0 * std::log10(signal / noise_3k), expected, 0.2) << t.name << ", transmission " << k;

        const ChansimTransmission& r = noisy.transmissions[k];
        EXPECT_EQ(r.station, 0);
        EXPECT_EQ(r.receivers, 1);
        EXPECT_NEAR(r.snr_at(1), expected, 0.1) << t.name << ", transmission " << k;
        EXPECT_TRUE(std::isnan(r.snr_at(0)));
        // It holds the blocks of its samples; where one follows another
        // without a gap, the block holding both goes to one of them.
        EXPECT_LE(std::abs(r.start - from), kBlock) << k;
        EXPECT_LE(std::abs(r.start + r.samples - to), kBlock) << k;
        EXPECT_NEAR(10.0 * std::log10(r.power * static_cast<double>(r.samples) / sent), 0.0, 0.3) << k;
    }
}

const Piece kAle{Piece::Ale, 1.8};
const Piece kModem{Piece::Psk, 3.0, -5.8};

INSTANTIATE_TEST_SUITE_P(Sequences, TransmissionSnr,
                         ::testing::Values(
                             // The frames follow the call without a gap: the step in level
                             // begins a transmission of their own.
                             SnrCase{"AleThenModemAtOnce10dB",
                                     CHANSIM_PRESET_AWGN,
                                     10.0,
                                     {{Piece::Silence, 0.011}, kAle, kModem, {Piece::Silence, 0.4}}},
                             SnrCase{
                                 "AleGapModem0dB",
                                 CHANSIM_PRESET_AWGN,
                                 0.0,
                                 {{Piece::Silence, 0.3}, kAle, {Piece::Silence, 0.2}, kModem, {Piece::Silence, 0.3}}},
                             SnrCase{"ModemThenLouderAle5dB",
                                     CHANSIM_PRESET_AWGN,
                                     5.0,
                                     {{Piece::Silence, 0.05}, kModem, kAle, {Piece::Silence, 0.3}}},
                             SnrCase{"QuietModemThenAleThenModem10dB",
                                     CHANSIM_PRESET_AWGN,
                                     10.0,
                                     {{Piece::Silence, 0.1},
                                      {Piece::Psk, 2.0, -15.0},
                                      {Piece::Silence, 0.1},
                                      kAle,
                                      kModem,
                                      {Piece::Silence, 0.2}}},
                             // Fading changes what arrives, not what was sent: the SNR is still
                             // the transmission's own.
                             SnrCase{"PoorChannelAleThenModem10dB",
                                     CHANSIM_PRESET_POOR,
                                     10.0,
                                     {{Piece::Silence, 0.2}, kAle, kModem, {Piece::Silence, 0.4}}}),
                         [](const auto& info) { return std::string(info.param.name); });

// The floor is the receiver's and stays put: the noise measured in the
// silence before a transmission, during a loud call and during the quieter
// frames after it is one level, that of a full-scale tone SNR dB down.
TEST(TransmissionNoise, FloorIsTheSameOutsideAndDuringTransmissions) {
    ChansimConfig c;
    c.level_db = -20.0;
    const ChansimConfig clean_config = c;
    c.noise = true;
    c.snr_db = 10.0;
    const Piece quiet{Piece::Psk, 2.0, -20.0};
    const std::vector<std::int16_t> audio = compose({{Piece::Silence, 2.0}, kAle, kModem, quiet}, nullptr);
    const Carried noisy = carry(c, audio);
    const Carried clean = carry(clean_config, audio);
    const double floor_3k = std::pow(10.0, -2.0) * 32767.0 * 32767.0 / 2.0 * 0.1;
    auto noise_between = [&](double from_s, double to_s) {
        const auto from = static_cast<std::ptrdiff_t>(from_s * kRate), to = static_cast<std::ptrdiff_t>(to_s * kRate);
        const std::vector<std::int16_t> a(noisy.heard.begin() + from, noisy.heard.begin() + to);
        const std::vector<std::int16_t> b(clean.heard.begin() + from, clean.heard.begin() + to);
        return 10.0 * std::log10(difference_band_power(a, b, 1000.0, 2500.0) * 2.0 / floor_3k);
    };
    EXPECT_NEAR(noise_between(0.1, 1.9), 0.0, 0.3) << "before";
    EXPECT_NEAR(noise_between(2.1, 3.7), 0.0, 0.3) << "during the call";
    EXPECT_NEAR(noise_between(3.9, 6.7), 0.0, 0.3) << "during the frames";
    EXPECT_NEAR(noise_between(7.0, 8.7), 0.0, 0.3) << "during the quiet frames";
}

// Path losses by station pair: station 0 10 dB from station 1, station 2
// at none; a tone from each arrives at station 1 10 dB apart, both ways
// of the pair, and each transmission's reported SNR says the same.
TEST(TransmissionNoise, PathLossSetsEachPairsLevel) {
    ChansimConfig c;
    c.level_db = -10.0;
    c.noise = true;
    c.snr_db = 20.0;
    c.loss.push_back({0, 1, 10.0});
    ChansimMixer m(c, 3);
    EXPECT_NEAR(20.0 * std::log10(m.path_gain(0, 1) / m.path_gain(2, 1)), -10.0, 1e-9);
    EXPECT_EQ(m.path_gain(1, 0), m.path_gain(0, 1));
    EXPECT_EQ(m.path_gain(0, 2), m.path_gain(2, 1));
    std::vector<std::int16_t> tone(kBlock), silent(kBlock, 0);
    std::vector<std::vector<std::int16_t>> rx(3, std::vector<std::int16_t>(kBlock));
    double heard[3] = {0.0, 0.0, 0.0};
    long long n = 0;
    // Station 0 sends 1 kHz for 40 blocks, then station 2 sends 1.5 kHz,
    // then station 1 sends 1 kHz: the tone's power where it is alone.
    for (int who : {0, 2, 1}) {
        for (int b = 0; b < 42; ++b) {
            const double hz = who == 2 ? 1500.0 : 1000.0;
            for (int i = 0; i < kBlock; ++i, ++n)
                tone[i] = b < 40 ? static_cast<std::int16_t>(
                                       std::lround(16000.0 * std::cos(2.0 * std::numbers::pi * hz * n / kRate)))
                                 : 0;
            const std::int16_t* txs[3] = {silent.data(), silent.data(), silent.data()};
            txs[who] = tone.data();
            std::int16_t* rxs[] = {rx[0].data(), rx[1].data(), rx[2].data()};
            m.process(txs, rxs, kBlock);
            const int at = who == 1 ? 0 : 1;
            if (b >= 2 && b < 40) heard[who] += tone_power(rx[static_cast<std::size_t>(at)].data(), kBlock, hz);
        }
    }
    EXPECT_NEAR(10.0 * std::log10(heard[0] / heard[2]), -10.0, 0.1);
    EXPECT_NEAR(10.0 * std::log10(heard[1] / heard[2]), -10.0, 0.1);
    m.finish();
    const std::vector<ChansimTransmission> t = m.take_transmissions();
    ASSERT_EQ(t.size(), 3u);
    const double tone_db = 10.0 * std::log10(16000.0 * 16000.0 / (32767.0 * 32767.0));
    EXPECT_NEAR(t[0].snr_at(1), 20.0 + tone_db - 10.0, 0.05);
    EXPECT_NEAR(t[0].snr_at(2), 20.0 + tone_db, 0.05);
    EXPECT_NEAR(t[1].snr_at(1), 20.0 + tone_db, 0.05);
    EXPECT_NEAR(t[2].snr_at(0), 20.0 + tone_db - 10.0, 0.05);
}

// A direction can be shut (the receiver's radio is tuned elsewhere) and
// given an offset of its own (the dials' difference); the other directions
// go on as before, and a transmission nobody hears is reported as such.
TEST(MixerPaths, GateAndOffsetActOnOneDirection) {
    ChansimConfig c;
    c.level_db = -6.0;
    ChansimMixer m(c, 3);
    std::vector<std::int16_t> t0(kBlock), silent(kBlock, 0);
    std::vector<std::vector<std::int16_t>> rx(3, std::vector<std::int16_t>(kBlock));
    const double a2 = std::pow(20000.0 * std::pow(10.0, -6.0 / 20.0), 2);
    long long n = 0;
    auto step = [&] {
        for (int i = 0; i < kBlock; ++i, ++n)
            t0[i] =
                static_cast<std::int16_t>(std::lround(20000.0 * std::cos(2.0 * std::numbers::pi * 1000.0 * n / kRate)));
        const std::int16_t* txs[] = {t0.data(), silent.data(), silent.data()};
        std::int16_t* rxs[] = {rx[0].data(), rx[1].data(), rx[2].data()};
        m.process(txs, rxs, kBlock);
    };
    m.set_path(0, 1, false, 0.0);
    m.set_path(0, 2, true, 75.0);
    for (int b = 0; b < 3; ++b) step();
    EXPECT_FALSE(m.heard(0, 1));
    EXPECT_TRUE(m.heard(1, 0));
    for (double hz : {1000.0, 1075.0}) EXPECT_LT(tone_power(rx[1].data(), kBlock, hz) / a2, 1e-6) << hz;
    EXPECT_NEAR(tone_power(rx[2].data(), kBlock, 1075.0) / a2, 1.0, 0.02);
    EXPECT_LT(tone_power(rx[2].data(), kBlock, 1000.0) / a2, 1e-3);
    // Opened again: heard at once, at its own offset (none).
    m.set_path(0, 1, true, 0.0);
    m.set_path(0, 2, true, -50.0);
    step();
    step();
    EXPECT_NEAR(tone_power(rx[1].data(), kBlock, 1000.0) / a2, 1.0, 0.02);
    EXPECT_NEAR(tone_power(rx[2].data(), kBlock, 950.0) / a2, 1.0, 0.02);
    m.finish();
    const std::vector<ChansimTransmission> t = m.take_transmissions();
    ASSERT_EQ(t.size(), 1u);
    EXPECT_EQ(t[0].receivers, 2);
    EXPECT_EQ(t[0].samples, 5 * kBlock);

    // Heard by nobody: no SNR, no receivers.
    ChansimConfig noisy = c;
    noisy.noise = true;
    noisy.snr_db = 10.0;
    ChansimMixer quiet(noisy, 2);
    quiet.set_path(0, 1, false, 0.0);
    const std::int16_t* txs[] = {t0.data(), silent.data()};
    std::int16_t* rxs[] = {rx[0].data(), rx[1].data()};
    for (int b = 0; b < 4; ++b) quiet.process(txs, rxs, kBlock);
    quiet.finish();
    const std::vector<ChansimTransmission> q = quiet.take_transmissions();
    ASSERT_EQ(q.size(), 1u);
    EXPECT_EQ(q[0].receivers, 0);
    EXPECT_TRUE(std::isnan(q[0].snr_at(1)));
}

}  // namespace
