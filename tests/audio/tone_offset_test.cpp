// The tone demodulator's frequency-offset estimate: 8-FSK symbol streams
// shifted as an SSB receiver tuned off the transmitter shifts them, in
// seeded white noise.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "audio/channel_model.h"
#include "audio/fsk.h"

namespace {

constexpr int kToneHz[8] = {750, 1000, 1500, 1250, 2500, 2250, 1750, 2000};

// 8 kHz samples of random tribits (their tribits in `sent`), each
// symbol's tone starting at phase 0 as the tone tables have it, the whole
// stream shifted by offset_hz as a receiver tuned off the transmitter
// shifts it, with Gaussian noise at snr_db in 3 kHz (NaN: none), after
// `lead` samples of the noise alone.
std::vector<std::int16_t> shifted_symbols(std::uint64_t seed, int symbols, double offset_hz, double snr_db, int lead,
                                          std::vector<int>* sent = nullptr) {
    ChannelNoise g(seed);
    const double a = 8000.0;
    const double sigma = std::isnan(snr_db) ? 0.0 : std::sqrt(a * a / 2.0 / std::pow(10.0, snr_db / 10.0) / 0.75);
    std::vector<std::int16_t> out;
    long n = 0;
    auto put = [&](double v) {
        v += sigma * g.gaussian();
        out.push_back(static_cast<std::int16_t>(std::lround(std::fmax(-32768.0, std::fmin(32767.0, v)))));
        ++n;
    };
    for (int i = 0; i < lead; ++i) put(0.0);
    for (int s = 0; s < symbols; ++s) {
        const int tribit = static_cast<int>(g.next_u32() % 8);
        if (sent != nullptr) sent->push_back(tribit);
        for (int i = 0; i < kFskWindow; ++i)
            put(a * std::cos(2 * M_PI * (kToneHz[tribit] * i + offset_hz * n) / 8000.0));
    }
    out.resize((out.size() + kFskBlock - 1) / kFskBlock * kFskBlock, 0);
    return out;
}

void feed(AleToneDemodulator& d, const std::vector<std::int16_t>& s) {
    for (std::size_t at = 0; at + kFskBlock <= s.size(); at += kFskBlock) d.demodulate_block(&s[at], kFskBlock);
}

// The estimate settles on the tones' offset within a word's time (49
// symbols), clean and in noise, either way up to the 80 Hz the receiver
// is built for, and stays there.
TEST(ToneOffset, EstimateFollowsTheTones) {
    for (const double snr : {30.0, 0.0}) {
        for (const double offset : {0.0, 20.0, -20.0, 50.0, -50.0, 80.0, -80.0}) {
            SCOPED_TRACE(testing::Message() << offset << " Hz at " << snr << " dB");
            AleToneDemodulator d;
            feed(d, shifted_symbols(3, 49, offset, snr, 4000));
            EXPECT_NEAR(d.offset_hz(), offset, snr > 10 ? 5.0 : 15.0);
            double worst = 0.0;
            const std::vector<std::int16_t> more = shifted_symbols(4, 200, offset, snr, 0);
            for (std::size_t at = 0; at + kFskBlock <= more.size(); at += kFskBlock) {
                d.demodulate_block(&more[at], kFskBlock);
                worst = std::max(worst, std::fabs(d.offset_hz() - offset));
            }
            EXPECT_LE(worst, snr > 10 ? 8.0 : 25.0);
        }
    }
}

// Near the word receiver's threshold the settled estimate lies on the
// tones' offset, not short of it: the pull back towards 0 that keeps
// noise alone near 0 must not hold a weak signal's estimate back (a pull
// as strong as the square of the incoherence held it some 15 Hz short at
// 80 Hz and 10 Hz at 50 Hz).
TEST(ToneOffset, WeakSignalSettlesOnTheOffsetNotShortOfIt) {
    for (const double offset : {50.0, -50.0, 80.0, -80.0}) {
        SCOPED_TRACE(testing::Message() << offset << " Hz");
        double sum = 0.0;
        int n = 0;
        for (const std::uint64_t seed : {21u, 22u, 23u}) {
            AleToneDemodulator d;
            const std::vector<std::int16_t> s = shifted_symbols(seed, 600, offset, -7.0, 0);
            for (std::size_t at = 0; at + kFskBlock <= s.size(); at += kFskBlock) {
                d.demodulate_block(&s[at], kFskBlock);
                if (at >= static_cast<std::size_t>(100 * kFskWindow)) {
                    sum += d.offset_hz();
                    ++n;
                }
            }
        }
        EXPECT_NEAR(sum / n, offset, 7.0);
    }
}

// Noise alone, for a minute: the estimate stays near 0, inside the 45 Hz
// beyond which a signal arriving 80 Hz off the other way would lie more
// than a bin (125 Hz) from it and be read a tone off.
TEST(ToneOffset, NoiseAloneLeavesTheEstimateNearZero) {
    AleToneDemodulator d;
    ChannelNoise g(9);
    std::vector<std::int16_t> v(static_cast<std::size_t>(8000) * 60);
    const double sigma = std::sqrt(8000.0 * 8000.0 / 2.0 / std::pow(10.0, -0.7) / 0.75);
    for (auto& x : v) x = static_cast<std::int16_t>(std::lround(sigma * g.gaussian()));
    double sum2 = 0.0;
    double worst = 0.0;
    int n = 0;
    for (std::size_t at = 0; at + kFskBlock <= v.size(); at += kFskBlock) {
        d.demodulate_block(&v[at], kFskBlock);
        sum2 += d.offset_hz() * d.offset_hz();
        worst = std::max(worst, std::fabs(d.offset_hz()));
        ++n;
    }
    EXPECT_LE(std::sqrt(sum2 / n), 15.0);
    EXPECT_LE(worst, 45.0);
}

// Word sync holds the estimate through the frame, whatever the tones do;
// the reset of the next acquisition starts it from 0 again.
TEST(ToneOffset, HeldWhileSynchronisedAndResetForTheNext) {
    AleToneDemodulator d;
    feed(d, shifted_symbols(5, 100, 50.0, 30.0, 0));
    ASSERT_NEAR(d.offset_hz(), 50.0, 8.0);
    d.set_synchronised();
    d.set_sync_offset(0);
    const double held = d.offset_hz();
    feed(d, shifted_symbols(6, 100, -50.0, 30.0, 0));
    EXPECT_EQ(d.offset_hz(), held);
    d.reset_sync();
    EXPECT_EQ(d.offset_hz(), 0.0);
    feed(d, shifted_symbols(7, 100, -50.0, 30.0, 0));
    EXPECT_NEAR(d.offset_hz(), -50.0, 8.0);
}

// What the estimate is for: the tone decisions 80 Hz off are about as
// good as on frequency (without it two in five symbols were lost at this
// SNR; a whole bin is 125 Hz).
TEST(ToneOffset, DecisionsOffFrequencyAsGoodAsOnIt) {
    auto errors = [](double offset) {
        AleToneDemodulator d;
        std::vector<int> sent;
        const std::vector<std::int16_t> s = shifted_symbols(11, 2000, offset, 0.0, 0, &sent);
        std::vector<int> decided;
        struct Ctx {
            AleToneDemodulator* d;
            std::vector<int>* decided;
        } ctx{&d, &decided};
        d.set_symbol_hook(
            [](void* p) {
                auto* c = static_cast<Ctx*>(p);
                std::uint8_t sym = 0;
                c->d->history_entry(kFskWindow - 1, &sym, nullptr);
                c->decided->push_back(sym);
            },
            &ctx);
        feed(d, s);
        // Period j's newest sample ends symbol j - 1; the first 100 let
        // the estimate settle.
        int wrong = 0;
        for (std::size_t j = 101; j < decided.size() && j - 1 < sent.size(); ++j) wrong += decided[j] != sent[j - 1];
        return wrong;
    };
    const int on = errors(0.0);
    for (const double offset : {80.0, -80.0}) EXPECT_LE(errors(offset), on + on / 4 + 10) << offset;
}

// A second reading of the kept samples at the offset they were first read
// at gives the same tone magnitudes at every history position, period for
// period (its history phase and window stand as the first reading's
// did), across a timing correction and from the window a DFT reset left
// empty; more periods than are kept read nothing.
TEST(ToneOffset, SecondReadingAtTheSameOffsetReadsAsTheFirst) {
    constexpr int kPositions[] = {0, 4, 16, 32, 48, 60, 63};
    using Tones = std::vector<float>;
    auto snapshot = [&](const AleToneDemodulator& d) {
        Tones t;
        for (const int p : kPositions) {
            float v[8];
            d.history_tones(p, v);
            t.insert(t.end(), v, v + 8);
        }
        return t;
    };
    struct Ctx {
        AleToneDemodulator* live;
        AleToneDemodulator* reader;
        std::vector<Tones> first;
        std::vector<Tones> second;
        int at;       // period whose hook reads again
        int periods;  // periods read again
        int read = -1;
        int corrections = 0;
        decltype(snapshot)* snap;
    };
    for (const int at : {20, 150}) {
        SCOPED_TRACE(testing::Message() << "read again at period " << at);
        AleToneDemodulator live;
        AleToneDemodulator reader;
        live.set_offset_hz(80.0);
        live.set_synchronised();  // the estimate held
        live.set_timing_counter(16);
        Ctx ctx{&live, &reader, {}, {}, at, at == 20 ? 20 : 60, -1, 0, &snapshot};
        EXPECT_EQ(live.reread(reader, 80.0, 1, nullptr, nullptr), 0);
        live.set_symbol_hook(
            [](void* p) {
                auto* c = static_cast<Ctx*>(p);
                c->first.push_back((*c->snap)(*c->live));
                if (c->live->pending_correction() != 0) ++c->corrections;
                if (static_cast<int>(c->first.size()) - 1 != c->at) return;
                EXPECT_EQ(c->live->reread(*c->reader, 80.0, kFskKeptPeriods + 1, nullptr, nullptr), 0);
                c->read = c->live->reread(
                    *c->reader, 80.0, c->periods,
                    [](void* q) {
                        auto* e = static_cast<Ctx*>(q);
                        e->second.push_back((*e->snap)(*e->reader));
                    },
                    c);
            },
            &ctx);
        feed(live, shifted_symbols(31, 170, 80.0, 0.0, 0));
        ASSERT_EQ(ctx.read, ctx.periods);
        ASSERT_EQ(static_cast<int>(ctx.second.size()), ctx.periods);
        EXPECT_GE(ctx.corrections, 1);
        for (int j = 0; j < ctx.periods; ++j) {
            const Tones& a = ctx.first[static_cast<std::size_t>(at - ctx.periods + 1 + j)];
            const Tones& b = ctx.second[static_cast<std::size_t>(j)];
            for (std::size_t k = 0; k < a.size(); ++k) ASSERT_NEAR(b[k], a[k], 1e-3f * (1.0f + a[k])) << j << " " << k;
        }
    }
}

}  // namespace
