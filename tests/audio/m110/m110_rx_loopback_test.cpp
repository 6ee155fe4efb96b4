#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "audio/m110/m110_modem.h"
#include "audio/snd_tones.h"
#include "chansim_clock.h"
#include "m110_rx_support.h"

namespace {

struct LoopCase {
    int mode;
    double offset_hz;
    double snr_db;  // in 3 kHz
    int bytes;
    double delay_ms = 0.0;  // Watterson channel when the spread is above 0
    double spread_hz = 0.0;
    bool pure_silence = false;  // noise only over the transmission, digital silence around it
    bool via_48k = false;       // through the sound card's 48 kHz interpolator and decimator
    double tail_s = 6.0;        // silence after the transmission
    int lead = 4321;            // samples of silence (with noise) before it
    int fade_first = 0;         // transmitted samples [fade_first, fade_end) 50 dB down (the tail too)
    int fade_end = 0;
    double echo_gain = 0.0;    // a fixed echo of this amplitude delay_ms after the signal (no fading)
    int first_from = -1;       // with the echo: the first path falls from 1 to first_after over
    double first_after = 1.0;  // 0.1 s from this transmitted sample on
    double rolloff = 0.0;      // above 0: the symbols sent again by another pulse (test_remodulate)
    // The preamble's countdown as sent, against the waveform's: +1 reads
    // one high (the first segment left out, every count one more), so that
    // it implies a data start a segment late; -1 one low (every count one
    // less, the last still 0), a segment early. The symbols are sent again
    // by a pulse of roll-off 0.25 (test_remodulate).
    int count_shift = 0;
    // Above -1: a long preamble's segments short_at and short_at + 1 sent
    // with the D1/D2 and counts 2 and 1 of the short preamble of mode
    // `short_mode` (a fade that turned their D1), sent again by a pulse of
    // roll-off 0.25 (test_remodulate).
    int short_at = -1;
    int short_mode = 0;
    double ppm = 0.0;          // the receiving card's clock against the sender's, fast when positive
    int faded_segments = 0;    // preamble segments (bit j: segment j) sent 50 dB down
    bool without_eom = false;  // the data and a block of zeros, no end-of-message pattern
};

struct LoopResult {
    std::vector<uint8_t> sent;
    std::vector<uint8_t> got;
    int syncs = 0;
    std::string rx_mode_name;
    int misreads = 0;     // acquisitions that decoded another mode than the one sent
    int lost = 0;         // MODEM_EV_SYNC_LOST events
    int wrong = 0;        // bytes of the message decoded wrongly or missing
    bool failed = false;  // the reception ended without its end-of-message pattern
};

// The signal as a sound card whose clock runs `ppm` fast against the
// transmitter's hears it, through the channel simulator's resampler.
std::vector<float> clock_offset(const std::vector<float>& x, double ppm) {
    ChansimResampler clock(chansim_clock_ratio(ppm));
    std::vector<double> out;
    constexpr size_t kStep = 960;
    std::vector<double> in(kStep);
    for (size_t at = 0; at < x.size(); at += kStep) {
        const size_t n = std::min(kStep, x.size() - at);
        for (size_t i = 0; i < n; ++i) in[i] = x[at + i];
        clock.process(in.data(), static_cast<int>(n), out);
    }
    return {out.begin(), out.end()};
}

// The countdown of the preamble at the head of `symbols` (the transmitter's
// symbol log) shifted by `shift` (LoopCase::count_shift).
void shift_countdown(std::vector<int32_t>& symbols, int mode, int shift) {
    constexpr int kSegment = 480;
    constexpr int kCountAt = 288 + 64;
    const int segments = m110_count_valid(mode, 3) ? 24 : 3;
    const M110RxReferences& refs = test_references();
    const auto index = [](M110Cpx p) {
        return static_cast<int32_t>((std::lround(std::atan2(p.im, p.re) / (M_PI / 4.0)) + 8) % 8);
    };
    // The log may begin with the modulator's lead; the preamble begins where
    // its sync symbols do.
    size_t head = 0;
    while (head < 64) {
        bool match = true;
        for (size_t k = 0; k < 288 && match; ++k) match = symbols[head + k] == index(refs.sync[k]);
        if (match) break;
        ++head;
    }
    ASSERT_LT(head, 64u) << "no preamble at the head of the symbol log";
    const auto begin = symbols.begin() + static_cast<std::ptrdiff_t>(head);
    int first = 0;
    if (shift > 0) {
        symbols.erase(begin, begin + kSegment);
        first = 1;
    }
    for (int j = first; j < segments; ++j) {
        const int count = segments - 1 - j;
        const int label = shift > 0 ? count + 1 : (count > 0 ? count - 1 : 0);
        const size_t at = head + static_cast<size_t>((j - first) * kSegment + kCountAt);
        for (int k = 0; k < 96; ++k) symbols[at + static_cast<size_t>(k)] = index(refs.count[label][k]);
    }
}

// Two segments of the long preamble at the head of `symbols` relabelled
// as a short preamble's counts 2 and 1 (LoopCase::short_at).
void relabel_as_short(std::vector<int32_t>& symbols, int first, int short_mode) {
    constexpr int kSegment = 480;
    const M110RxReferences& refs = test_references();
    const auto index = [](M110Cpx p) {
        return static_cast<int32_t>((std::lround(std::atan2(p.im, p.re) / (M_PI / 4.0)) + 8) % 8);
    };
    size_t head = 0;
    while (head < 64 && symbols[head] != index(refs.sync[0])) ++head;
    ASSERT_LT(head, 64u) << "no preamble at the head of the symbol log";
    for (int j = 0; j < 2; ++j) {
        const size_t at = head + static_cast<size_t>((first + j) * kSegment + 288);
        for (size_t k = 0; k < 64; ++k) symbols[at + k] = index(refs.d1d2[short_mode][k]);
        for (size_t k = 0; k < 96; ++k) symbols[at + 64 + k] = index(refs.count[2 - j][k]);
    }
}

using ByteHook = std::function<void(SerialToneModem&, LoopResult&)>;

LoopResult run_loop(const LoopCase& c, uint64_t seed, const ByteHook& on_byte = nullptr) {
    m110_carrier_hz = 1200;
    m110_sample_rate = 6400;
    TestRng rng(seed);
    LoopResult r;
    for (int i = 0; i < c.bytes; ++i) r.sent.push_back(static_cast<uint8_t>(rng.next()));
    auto tx = std::make_unique<SerialToneModem>();
    std::vector<int32_t> symbols;
    tx->symbol_log = &symbols;
    std::vector<float> audio;
    if (c.without_eom) {
        tx->set_tx_enable(true);
        EXPECT_TRUE(tx->set_tx_mode(c.mode));
        EXPECT_TRUE(tx->latch_carrier());
        tx->put_tx_bytes(r.sent.data(), static_cast<int32_t>(r.sent.size()));
        const std::vector<uint8_t> fill(static_cast<size_t>(m110_bits_per_block(c.mode) / 8 + 1), 0);
        tx->put_tx_bytes(fill.data(), static_cast<int32_t>(fill.size()));
        for (int guard = 0; guard < 4000; ++guard) {
            tx->tx_tick();
            while (M110TxBlock* b = tx->pop_tx_block()) {
                audio.insert(audio.end(), b->samples.begin(), b->samples.end());
                SerialToneModem::free_tx_block(b);
            }
            if (tx->tx_state() == M110_TX_IDLE) break;
        }
    } else {
        audio = test_transmit(*tx, c.mode, r.sent);
    }
    if (c.count_shift != 0) {
        double own = 0.0;
        for (float v : audio) own += static_cast<double>(v) * v;
        shift_countdown(symbols, c.mode, c.count_shift);
        audio = test_remodulate(symbols, 0.25, own / static_cast<double>(audio.size()));
    }
    if (c.short_at >= 0) {
        double own = 0.0;
        for (float v : audio) own += static_cast<double>(v) * v;
        relabel_as_short(symbols, c.short_at, c.short_mode);
        audio = test_remodulate(symbols, 0.25, own / static_cast<double>(audio.size()));
    }
    for (int j = 0; j < 24; ++j) {
        if ((c.faded_segments >> j & 1) == 0) continue;
        // After the modulator's lead of 8 symbols.
        for (size_t i = 32 + static_cast<size_t>(j) * 1920;
             i < 32 + static_cast<size_t>(j + 1) * 1920 && i < audio.size(); ++i)
            audio[i] *= 0.003f;
    }
    if (c.rolloff > 0.0) {
        double own = 0.0;
        for (float v : audio) own += static_cast<double>(v) * v;
        audio = test_remodulate(symbols, c.rolloff, own / static_cast<double>(audio.size()));
    }
    // Lead-in and tail of silence; the tail lets the last interleaver block
    // through (4.8 s in the long modes) and the decoder flush.
    std::vector<float> line(static_cast<size_t>(c.lead), 0.0f);
    line.insert(line.end(), audio.begin(), audio.end());
    line.resize(line.size() + static_cast<size_t>(9600 * c.tail_s), 0.0f);
    for (int i = c.fade_first; i < c.fade_end && static_cast<size_t>(c.lead + i) < line.size(); ++i)
        line[static_cast<size_t>(c.lead + i)] *= 0.003f;
    // Frequency offset by a single-sideband shift of the analytic signal.
    shift_frequency(line, c.offset_hz);
    if (c.spread_hz > 0.0) watterson_channel(line, c.delay_ms, c.spread_hz, rng);
    if (c.ppm != 0.0) line = clock_offset(line, c.ppm);
    if (c.echo_gain != 0.0) {
        const auto d = static_cast<size_t>(std::lround(c.delay_ms * 9.6));
        const std::vector<float> sent = line;
        for (size_t i = 0; i < line.size(); ++i) {
            double first = 1.0;
            if (c.first_from >= 0) {
                const double t = (static_cast<double>(i) - c.lead - c.first_from) / 960.0;
                first = t <= 0.0 ? 1.0 : (t >= 1.0 ? c.first_after : 1.0 + t * (c.first_after - 1.0));
            }
            line[i] = static_cast<float>(first * sent[i] + (i >= d ? c.echo_gain * sent[i - d] : 0.0));
        }
    }
    double power = 0.0;
    for (float v : audio) power += static_cast<double>(v) * v;
    power /= static_cast<double>(audio.size());
    const double sigma = std::sqrt(power / (0.625 * std::pow(10.0, c.snr_db / 10.0)));
    std::vector<int16_t> pcm(line.size());
    for (size_t i = 0; i < line.size(); ++i) {
        const bool inside = i >= static_cast<size_t>(c.lead) && i < static_cast<size_t>(c.lead) + audio.size();
        const double n = c.pure_silence && !inside ? 0.0 : sigma * rng.gauss();
        pcm[i] = test_to_pcm(0.5 * (line[i] + n));
    }

    if (c.via_48k) {
        // As the station plays and hears it: x5 to 48 kHz, 16-bit, and
        // back to 9,600/s by taking every fifth sample.
        snd_interp_clear();
        std::vector<float> in(pcm.size());
        for (size_t i = 0; i < pcm.size(); ++i) in[i] = pcm[i] >= 0 ? pcm[i] / 32768.0f : (pcm[i] + 1) / 32768.0f;
        std::vector<float> air(in.size() * 5);
        snd_interpolate_x5(in.data(), air.data(), static_cast<int>(in.size()));
        std::vector<int16_t> air16(air.size());
        for (size_t i = 0; i < air.size(); ++i) air16[i] = snd_float_to_pcm16(air[i]);
        std::vector<int16_t> back(air16.size() / 5 + 1);
        int n8k = 0, n9k6 = 0;
        snd_decimate_input(air16.data(), static_cast<int>(air16.size()), nullptr, &n8k, back.data(), &n9k6);
        back.resize(static_cast<size_t>(n9k6));
        pcm.swap(back);
    }

    auto rx = std::make_unique<SerialToneModem>();
    rx->set_rx_enable(true);
    rx->set_byte_callback([&](uint8_t b) { r.got.push_back(b); });
    rx->set_event_callback([&](int32_t code, const void*) {
        r.syncs += code == MODEM_EV_SYNC;
        r.lost += code == MODEM_EV_SYNC_LOST;
        if (code == MODEM_EV_SYNC) {
            r.rx_mode_name = rx->rx_mode_name();
            r.misreads += r.rx_mode_name != kM110Modes[static_cast<size_t>(c.mode)].display;
        }
    });
    if (on_byte)
        rx->set_byte_callback([&](uint8_t b) {
            r.got.push_back(b);
            on_byte(*rx, r);
        });
    for (size_t i = 0; i < pcm.size(); i += 252)
        rx->rx_samples(pcm.data() + i, static_cast<int32_t>(std::min<size_t>(252, pcm.size() - i)));
    r.wrong = 0;
    for (size_t i = 0; i < r.sent.size(); ++i) r.wrong += i >= r.got.size() || r.got[i] != r.sent[i];
    r.failed = rx->rx->reception_failed;
    return r;
}

// A series of transmissions of one case, each under its own fading (seeds
// seed, seed + 1, ...): those decoded exactly with one sync, the bytes
// wrong in all, and the runs that did not sync exactly once.
struct SeriesResult {
    int exact = 0;
    int wrong = 0;
    int not_one_sync = 0;
};

SeriesResult run_series(const LoopCase& c, uint64_t seed, int runs) {
    SeriesResult s;
    for (int run = 0; run < runs; ++run) {
        const LoopResult r = run_loop(c, seed + static_cast<uint64_t>(run));
        s.exact += r.syncs == 1 && r.wrong == 0;
        s.wrong += r.wrong;
        s.not_one_sync += r.syncs != 1;
        std::printf("run %d: sync %d, %d of %zu bytes wrong\n", run, r.syncs, r.wrong, r.sent.size());
    }
    return s;
}

class M110Loopback : public testing::TestWithParam<LoopCase> {};

TEST_P(M110Loopback, DecodesTheSameBytes) {
    const LoopCase c = GetParam();
    const LoopResult r = run_loop(c, test_seed(1000 + static_cast<uint64_t>(c.mode)));
    EXPECT_EQ(r.syncs, 1);
    EXPECT_EQ(r.rx_mode_name, kM110Modes[static_cast<size_t>(c.mode)].display);
    EXPECT_GE(r.got.size(), r.sent.size());
    EXPECT_EQ(r.wrong, 0);
}

INSTANTIATE_TEST_SUITE_P(AllModes, M110Loopback,
                         testing::Values(LoopCase{0, 30.0, 20.0, 12}, LoopCase{1, -30.0, 20.0, 12},
                                         LoopCase{2, 30.0, 20.0, 20}, LoopCase{3, -30.0, 20.0, 20},
                                         LoopCase{4, 30.0, 20.0, 40}, LoopCase{5, -30.0, 20.0, 40},
                                         LoopCase{6, 30.0, 20.0, 60}, LoopCase{7, -30.0, 20.0, 60},
                                         LoopCase{8, 30.0, 20.0, 100}, LoopCase{9, -30.0, 20.0, 100},
                                         LoopCase{10, 30.0, 20.0, 200}, LoopCase{11, -30.0, 20.0, 200},
                                         LoopCase{12, 30.0, 20.0, 200}, LoopCase{13, -30.0, 25.0, 200}),
                         [](const testing::TestParamInfo<LoopCase>& i) {
                             return std::string(kM110Modes[static_cast<size_t>(i.param.mode)].name);
                         });

LoopCase at_48k(LoopCase c) {
    c.via_48k = true;
    return c;
}

// The same through the sound card's sample-rate conversion.
INSTANTIATE_TEST_SUITE_P(AllModesAt48k, M110Loopback,
                         testing::Values(at_48k({0, 30.0, 20.0, 12}), at_48k({1, -30.0, 20.0, 12}),
                                         at_48k({2, 30.0, 20.0, 20}), at_48k({3, -30.0, 20.0, 20}),
                                         at_48k({4, 30.0, 20.0, 40}), at_48k({5, -30.0, 20.0, 40}),
                                         at_48k({6, 30.0, 20.0, 60}), at_48k({7, -30.0, 20.0, 60}),
                                         at_48k({8, 30.0, 20.0, 100}), at_48k({9, -30.0, 20.0, 100}),
                                         at_48k({10, 30.0, 20.0, 200}), at_48k({11, -30.0, 20.0, 200}),
                                         at_48k({12, 30.0, 20.0, 200}), at_48k({13, -30.0, 25.0, 200})),
                         [](const testing::TestParamInfo<LoopCase>& i) {
                             return std::string(kM110Modes[static_cast<size_t>(i.param.mode)].name);
                         });

// The mode decision over many transmissions: every mode, seeds one after the
// other, +30 and -30 Hz, 20 dB, through the 48 kHz path. Only the preamble
// and the first interleaver block are received. Each acquisition must read
// the mode that was sent, and each transmission must be acquired. A wrong
// mode comes from two noise decisions at the edge of a transmission that
// happen to agree, about one run in 1,300 when nothing checks them, so a
// handful of runs rarely shows it: 12 seeds per mode here (336 runs);
// M110_MODE_SEEDS=50 or more for a full check.
class M110ModeDecision : public testing::TestWithParam<int> {};

TEST_P(M110ModeDecision, NoMisreadModeOverManySeeds) {
    const int mode = GetParam();
    int seeds = 12;
    if (const char* s = std::getenv("M110_MODE_SEEDS")) seeds = std::atoi(s);
    const uint64_t base = test_seed(5000);
    int misreads = 0;
    int missed = 0;
    for (int i = 0; i < seeds; ++i) {
        for (double offset : {30.0, -30.0}) {
            LoopCase c{mode, offset, 20.0, 1};
            c.via_48k = true;
            c.tail_s = 1.0;
            const uint64_t seed = base + 10000 * static_cast<uint64_t>(mode) + static_cast<uint64_t>(i);
            // The transmission starts anywhere within a block, after 0.2 to 0.6 s.
            c.lead = 1920 + static_cast<int>(TestRng(seed + (offset > 0 ? 0 : 7777)).next() % 3840);
            const LoopResult r = run_loop(c, seed);
            misreads += r.misreads;
            missed += r.syncs == r.misreads;
            if (r.misreads > 0 || r.syncs == 0)
                std::printf("seed %llu, %+.0f Hz: %d acquisitions, %d misread (%s)\n",
                            static_cast<unsigned long long>(seed), offset, r.syncs, r.misreads, r.rx_mode_name.c_str());
        }
    }
    EXPECT_EQ(misreads, 0);
    EXPECT_EQ(missed, 0);
}

INSTANTIATE_TEST_SUITE_P(AllModes, M110ModeDecision, testing::Range(0, kM110ModeCount),
                         [](const testing::TestParamInfo<int>& i) {
                             return std::string(kM110Modes[static_cast<size_t>(i.param)].name);
                         });

}  // namespace

namespace {

TEST(M110LoopbackChannel, DigitalSilenceThenATransmission) {
    LoopCase c{10, 0.0, 30.0, 150};
    c.pure_silence = true;
    const LoopResult r = run_loop(c, test_seed(41));
    EXPECT_EQ(r.syncs, 1);
    EXPECT_EQ(r.wrong, 0);
}

// 2400 bps long interleave through the CCIR poor channel (2 ms, 1 Hz) with
// a 10 Hz offset at 18 dB: sixteen transmissions of 300 bytes (1 s of data),
// each under its own fading. A run that spends its second in a deep fade may
// lose a few bytes; at least ten of the sixteen must decode exactly and no
// more than 1 % of all the bytes may be wrong. (Measured at this seed: eleven
// exact, 15 of 4,800 bytes wrong with the equaliser's outputs alone, over 64
// runs at other seeds about 70 % exact and 0.5 % of the bytes wrong; with
// the channel fit and the cancelling estimates all sixteen exact.)
TEST(M110LoopbackChannel, CcirPoor2400LongAt18dB) {
    const uint64_t seed = test_seed(77);
    int exact = 0;
    int wrong = 0;
    for (int run = 0; run < 16; ++run) {
        LoopCase c{11, 10.0, 18.0, 300};
        c.delay_ms = 2.0;
        c.spread_hz = 1.0;
        const LoopResult r = run_loop(c, seed + static_cast<uint64_t>(run < 8 ? run : 100 + run - 8));
        exact += r.syncs == 1 && r.wrong == 0;
        wrong += r.wrong;
        std::printf("run %d: sync %d, %d of %zu bytes wrong\n", run, r.syncs, r.wrong, r.sent.size());
    }
    EXPECT_GE(exact, 10);
    EXPECT_LE(wrong, 48);
}

// 2400 bps long interleave on two equal paths 5 ms apart with 1 Hz spread
// at 30 dB (the standard's row: 1e-5): the echo lies 12 symbols from the
// path the preamble locked on, earlier or later, beyond the span that serves
// CCIR poor. Six transmissions of 1,200 bytes (4 s of data), each under its
// own fading, must all decode exactly (with the 24-sample span every one
// lost about half its bits).
TEST(M110LoopbackChannel, FiveMillisecondEchoAt2400Long) {
    LoopCase c{11, 10.0, 30.0, 1200};
    c.delay_ms = 5.0;
    c.spread_hz = 1.0;
    const SeriesResult s = run_series(c, test_seed(83), 6);
    EXPECT_EQ(s.exact, 6);
    EXPECT_EQ(s.wrong, 0);
}

// 4800S (uncoded) on two paths 2 ms apart with 0.5 Hz spread at 27 dB, the
// standard's row (1e-3): eight transmissions of 1,200 bytes (2 s of data),
// each under its own fading, and at most 2e-4 of the bits wrong over all
// (measured at this seed: 71 of 76,800 with the equaliser's outputs alone,
// none through the frames' channel fit).
TEST(M110LoopbackChannel, TwoMillisecondHalfHertzAt4800) {
    const uint64_t seed = test_seed(87);
    int bits_wrong = 0;
    int bits = 0;
    for (int run = 0; run < 8; ++run) {
        LoopCase c{13, 5.0, 27.0, 1200};
        c.delay_ms = 2.0;
        c.spread_hz = 0.5;
        const LoopResult r = run_loop(c, seed + static_cast<uint64_t>(run));
        int wrong = 0;
        for (size_t i = 0; i < r.sent.size(); ++i)
            wrong += i < r.got.size() ? __builtin_popcount(static_cast<unsigned>(r.got[i] ^ r.sent[i])) : 8;
        std::printf("run %d: sync %d, %d bits wrong\n", run, r.syncs, wrong);
        bits_wrong += wrong;
        bits += 8 * static_cast<int>(r.sent.size());
    }
    EXPECT_LE(bits_wrong, bits / 5000);
}

// A fixed echo 5 ms behind the signal, weaker than it (the preamble locks
// on the first path and the echo lies 24 samples later) or stronger (it
// locks on the echo, and the first path lies 24 samples earlier): the span
// is placed over both either way, at 2400S, 2400L and 4800S.
struct EchoCase {
    int mode;
    double gain;
};

class M110LongEcho : public testing::TestWithParam<EchoCase> {};

TEST_P(M110LongEcho, SpanReachesThePathOnEitherSide) {
    const EchoCase e = GetParam();
    LoopCase c{e.mode, 0.0, 24.0, 400};
    c.delay_ms = 5.0;
    c.echo_gain = e.gain;
    const LoopResult r = run_loop(c, test_seed(85 + static_cast<uint64_t>(e.mode)));
    EXPECT_EQ(r.syncs, 1);
    EXPECT_EQ(r.wrong, 0);
}

INSTANTIATE_TEST_SUITE_P(EchoBehind, M110LongEcho,
                         testing::Values(EchoCase{10, 0.8}, EchoCase{10, 1.25}, EchoCase{11, 0.8}, EchoCase{11, 1.25},
                                         EchoCase{13, 0.7}, EchoCase{13, 1.4}),
                         [](const testing::TestParamInfo<EchoCase>& i) {
                             return std::string(kM110Modes[static_cast<size_t>(i.param.mode)].name) +
                                    (i.param.gain < 1.0 ? "_weaker" : "_stronger");
                         });

// The same channel 4 dB lower, at 14 dB: sixteen transmissions of 1,200
// bytes (4 s of data). Here the fades are deep enough that the adaptive
// equaliser's outputs alone leave errors in a third of the runs; they need
// the frame-by-frame channel fit and the estimates with the neighbours'
// echoes taken off (measured at this seed: 10 exact and 252 of 19,200 bytes
// wrong with the equaliser's outputs; 14 exact and 25 wrong now).
TEST(M110LoopbackChannel, CcirPoor2400LongAt14dB) {
    LoopCase c{11, 10.0, 14.0, 1200};
    c.delay_ms = 2.0;
    c.spread_hz = 1.0;
    const SeriesResult s = run_series(c, test_seed(79), 16);
    EXPECT_GE(s.exact, 12);
    EXPECT_LE(s.wrong, 80);
}

// Twenty 60-byte 2400S transmissions at 6 dB white, each with its own noise
// and starting anywhere within a block: how many were acquired once, and
// how many of those arrived whole.
struct ShortFrames {
    int syncs = 0;
    int exact = 0;
};

ShortFrames short_frames_at_6dB(uint64_t seed, double rolloff) {
    ShortFrames f;
    for (int run = 0; run < 20; ++run) {
        LoopCase c{10, 0.0, 6.0, 60};
        c.tail_s = 2.0;
        c.rolloff = rolloff;
        c.lead = 1920 + static_cast<int>(TestRng(seed + 500 + static_cast<uint64_t>(run)).next() % 1920);
        const LoopResult r = run_loop(c, seed + static_cast<uint64_t>(run));
        f.exact += r.syncs == 1 && r.wrong == 0;
        f.syncs += r.syncs == 1;
        std::printf("run %d: sync %d, %d of %zu bytes wrong\n", run, r.syncs, r.wrong, r.sent.size());
    }
    return f;
}

// Short frames at 2400S on white noise at 6 dB: twenty transmissions of 60
// bytes (0.2 s of data, one interleaver block), each with its own noise and
// starting anywhere within a block. Every one is acquired; the errors left
// are those of the receiver's sensitivity near the noise, spread over the
// block (the first frame no worse than the others), and land on the same
// decoded bytes from run to run, where the interleaver puts the coded bits of
// 8-PSK's weaker bit position (all 40 coded bits of a column of its matrix
// share a tribit position, so every third column's 20 decoder steps ride on
// the third bit, which errs about twice as often as the other two: any
// receiver of the waveform meets this). Measured at this seed: 1 of 20 whole
// with the channel fit on hard decisions, 2 with the first frame fitted too,
// 8 with the fit on expected values and the empty taps cleared, 10 with each
// fit taking the earlier frames' equations at the weight the channel's drift
// allows (seeds 1097 and 2097: 8 and 10 before, 13 and 11), 15 with the
// preamble's last segment starting that memory (seeds 1097 and 2097: 13 and
// 14). The same demapper, deinterleaver and decoder fed the sent symbols plus
// white noise at the keyed samples' SNR bring on average 15.9 of these
// messages in 20 through whole (11 to 20 from one noise draw to the next):
// the demodulation is within a few tenths of a decibel of that. Over ten
// seeds 134 of 200 arrive whole (173 at 6.5 dB, 191 at 7 dB). The aim is 18;
// this guards what is reached.
TEST(M110LoopbackChannel, ShortFrames2400ShortAt6dB) {
    const ShortFrames f = short_frames_at_6dB(test_seed(97), 0.0);
    EXPECT_EQ(f.syncs, 20);
    EXPECT_GE(f.exact, 15);
}

// The same messages from another transmitter: the station's symbols sent
// with a root-raised-cosine pulse of roll-off 0.1 or 0.35 in place of its
// own 0.25, which the receive filter is matched to. The pulses' mismatch
// leaves intersymbol interference that the equaliser and the frames' channel
// fit take out; measured at this seed: 11 whole at either roll-off (15 with
// the station's own pulse; seeds 1097 and 2097: 15 and 15 at 0.1, 14 and 13
// at 0.35, against 13 and 14).
class M110ShortFramesOtherPulse : public testing::TestWithParam<double> {};

TEST_P(M110ShortFramesOtherPulse, ShortFrames2400ShortAt6dB) {
    const ShortFrames f = short_frames_at_6dB(test_seed(97), GetParam());
    EXPECT_EQ(f.syncs, 20);
    EXPECT_GE(f.exact, 11);
}

INSTANTIATE_TEST_SUITE_P(Rolloffs, M110ShortFramesOtherPulse, testing::Values(0.1, 0.35),
                         [](const testing::TestParamInfo<double>& i) {
                             return "rolloff_0" + std::to_string(static_cast<int>(std::lround(i.param * 100)));
                         });

// A long preamble whose last six segments (1.2 s) are lost in a fade, after
// eighteen that confirmed the countdown: the receiver keeps the countdown
// through the fade and decodes the data that follow it.
TEST(M110LoopbackChannel, LongPreambleFadingOutBeforeTheData) {
    constexpr int kSamplesPerSymbol = 4;  // at 9,600/s
    LoopCase c{3, 0.0, 12.0, 40};
    c.fade_first = (8 + 18 * 480) * kSamplesPerSymbol;  // after the flush and 18 segments
    c.fade_end = (8 + 24 * 480) * kSamplesPerSymbol;
    const LoopResult r = run_loop(c, test_seed(43));
    EXPECT_EQ(r.syncs, 1);
    EXPECT_EQ(r.wrong, 0);
}

// 300 bps long interleave on two equal paths 5 ms apart with 5 Hz spread
// at 12 dB: the echo lies 12 symbols from the path the preamble locked on,
// which the equaliser's span must reach on either side. Four transmissions
// of 150 bytes, each under its own fading, must all decode exactly.
TEST(M110LoopbackChannel, FiveMillisecondEchoAt300Long) {
    LoopCase c{5, 0.0, 12.0, 150};
    c.delay_ms = 5.0;
    c.spread_hz = 5.0;
    const SeriesResult s = run_series(c, test_seed(91), 4);
    EXPECT_EQ(s.exact, 4);
}

// The same channel at 4 dB, 1 dB below where 300 bps long interleave should
// reach 1e-5: eight transmissions of 600 bytes (16 s of data each), each
// under its own fading. Deep fades of both paths come several times a
// second. A receiver that feeds its decisions inside them back into the
// equaliser as if they were sure, and gives their bits the weight of the
// recent error alone, loses bytes in most runs (measured at this seed: 3
// exact, 134 bytes wrong; with soft feedback 6 exact, 14 wrong; with the
// wider span 6 exact, 9 wrong).
TEST(M110LoopbackChannel, FiveMillisecondEchoAt300LongAt4dB) {
    LoopCase c{5, 0.0, 4.0, 600};
    c.delay_ms = 5.0;
    c.spread_hz = 5.0;
    const SeriesResult s = run_series(c, test_seed(93), 8);
    EXPECT_GE(s.exact, 5);
    EXPECT_LE(s.wrong, 40);
}

// 600 bps long interleave on CCIR poor (two equal paths 2 ms apart, 1 Hz
// spread) at 3 dB, 4 dB below where it should reach 1e-5 on the air:
// eight transmissions of 1,200 bytes (16 s of data each), each under its
// own fading. A receiver that feeds hard decisions back through the fades
// and weights each bit by the decisions' recent error, as at 1,200 bps,
// loses bytes in nearly every run (measured at this seed: 1 exact, 196
// bytes wrong; with the soft feedback and the probes' gain and noise fits
// 4 exact, 51 wrong).
TEST(M110LoopbackChannel, CcirPoorAt600LongAt3dB) {
    LoopCase c{7, 0.0, 3.0, 1200};
    c.delay_ms = 2.0;
    c.spread_hz = 1.0;
    const SeriesResult s = run_series(c, test_seed(95), 8);
    EXPECT_GE(s.exact, 3);
    EXPECT_LE(s.wrong, 100);
}

// 1,200 bps long interleave on CCIR poor at 7 dB, 4 dB below where it
// should reach 1e-5 on the air: six transmissions of 1,200 bytes (8 s of
// data each), each under its own fading. With the decisions fed back hard
// and each bit weighted by their recent error it lost bytes in five of the
// six (measured at this seed: 1 exact, 79 bytes wrong); with the QPSK
// symbols fed back as their expected values, the data equalised again
// through the probes' weights and the bits weighted by the probes' gain
// and noise fits, as at 600 bps, 3 exact and 17 wrong.
TEST(M110LoopbackChannel, CcirPoorAt1200LongAt7dB) {
    LoopCase c{9, 0.0, 7.0, 1200};
    c.delay_ms = 2.0;
    c.spread_hz = 1.0;
    const SeriesResult s = run_series(c, test_seed(99), 6);
    EXPECT_GE(s.exact, 2);
    EXPECT_LE(s.wrong, 40);
    EXPECT_EQ(s.not_one_sync, 0);
}

// 300 bps long interleave on two fixed paths 5 ms (12 symbols) apart. The
// first path is the stronger through the preamble, so the receiver locks on
// it; from the start of the data it falls to 0.3 of the echo's amplitude, and
// the echo carries most of the energy. Its pulse peaks 24 samples ahead of
// the symbol being equalised: a feed-forward window that ends a sample short
// of that (48 taps, -24 to +23) takes in only its flank. Sixteen
// transmissions of 300 bytes at 0 dB (measured at this seed: with that window
// and 14 feedback symbols 1 exact, 71 bytes wrong; now 8 exact, 18 wrong).
TEST(M110LoopbackChannel, EchoAtTheEdgeOfThe300bpsSpan) {
    constexpr int kPreambleSamples = (8 + 24 * 480) * 4;  // flush and 24 segments, at 9,600/s
    LoopCase c{5, 0.0, 0.0, 300};
    c.delay_ms = 5.0;
    c.echo_gain = 0.9;
    c.first_from = kPreambleSamples + 88;
    c.first_after = 0.3;
    const SeriesResult s = run_series(c, test_seed(95), 16);
    EXPECT_EQ(s.not_one_sync, 0);
    EXPECT_GE(s.exact, 5);
    EXPECT_LE(s.wrong, 35);
}

// Two equal paths 2 ms apart that hardly fade (0.01 Hz), no noise: the
// preamble's frequency estimate is then off by up to about 1 Hz from the
// echo's bias alone, which the equaliser by itself lags by a third of a
// radian; with the phase tracker every run decodes exactly.
TEST(M110LoopbackChannel, StaticTwoPathWithoutNoise) {
    LoopCase c{11, 0.0, 60.0, 300};
    c.delay_ms = 2.0;
    c.spread_hz = 0.01;
    const SeriesResult s = run_series(c, test_seed(77), 4);
    EXPECT_EQ(s.exact, 4);
}

// The data link resets the receiver from inside the byte callback when a
// byte is not the frame sync byte: synchronisation is lost at once and the
// receiver searches again from the next block, while the bytes of the
// current block still arrive.
TEST(M110LoopbackChannel, ResetFromTheByteCallback) {
    int lost = 0;
    int bytes_at_reset = -1;
    LoopCase c{6, 0.0, 30.0, 60};
    const LoopResult r = run_loop(c, test_seed(5), [&](SerialToneModem& m, LoopResult& res) {
        if (bytes_at_reset < 0) {
            bytes_at_reset = static_cast<int>(res.got.size());
            m.rx_reset();
            lost = m.rx->sync_state == M110_RX_SEARCH;
        }
    });
    EXPECT_EQ(bytes_at_reset, 1);
    EXPECT_EQ(lost, 1);
    // The rest of that step's bits are still decoded (15 bytes per 0.2 s at
    // 600 bps; in the first step that delivers, 5 once the decoder's delay
    // and the end-of-message window are through), and nothing after it.
    EXPECT_GT(r.got.size(), 1u);
    EXPECT_LT(r.got.size(), 16u);
    EXPECT_EQ(r.syncs, 1);
}

}  // namespace

namespace {

// A transmission that starts right at the beginning of the input (within its
// first 10 ms), or after 115 to 195 ms of exact zeros, when the front end's
// gain has not settled on anything yet: every start decodes.
struct StartCase {
    int mode;
    int lead;    // samples at 9,600/s before the transmission
    bool zeros;  // the lead (and the tail) are exact zeros, not noise
};

class M110StartUp : public testing::TestWithParam<StartCase> {};

TEST_P(M110StartUp, DecodesFromTheFirstSegment) {
    const StartCase s = GetParam();
    LoopCase c{s.mode, 0.0, 30.0, 100};
    c.lead = s.lead;
    c.pure_silence = s.zeros;
    const LoopResult r = run_loop(c, test_seed(300 + static_cast<uint64_t>(s.lead)));
    EXPECT_EQ(r.syncs, 1);
    EXPECT_EQ(r.misreads, 0);
    EXPECT_EQ(r.wrong, 0);
}

std::vector<StartCase> start_cases() {
    std::vector<StartCase> v;
    for (int mode : {6, 10}) {
        for (int lead : {0, 1, 17, 48, 95}) v.push_back({mode, lead, false});
        for (int ms = 115; ms <= 195; ms += 10) v.push_back({mode, ms * 96 / 10, true});
    }
    return v;
}

INSTANTIATE_TEST_SUITE_P(Starts, M110StartUp, testing::ValuesIn(start_cases()),
                         [](const testing::TestParamInfo<StartCase>& i) {
                             return std::string(kM110Modes[static_cast<size_t>(i.param.mode)].name) + "_" +
                                    (i.param.zeros ? "Zeros" : "Noise") + std::to_string(i.param.lead);
                         });

}  // namespace

namespace {

// A transmission followed by seconds of noise: the receiver ends on the
// end-of-message pattern after the text, so exactly the text is delivered
// and the receiver is searching again, in every kind of mode.
TEST(M110LoopbackChannel, NothingAfterTheEndOfMessageIsDelivered) {
    for (int mode : {0, 3, 6, 10, 11, 12, 13}) {
        SCOPED_TRACE(kM110Modes[static_cast<size_t>(mode)].name);
        LoopCase c{mode, 20.0, mode == 13 ? 25.0 : 15.0, mode < 2 ? 10 : 54};
        c.tail_s = 8.0;
        const LoopResult r = run_loop(c, test_seed(900 + static_cast<uint64_t>(mode)));
        EXPECT_EQ(r.syncs, 1);
        EXPECT_EQ(r.wrong, 0);
        EXPECT_EQ(r.got.size(), r.sent.size());
        EXPECT_EQ(r.lost, 1);
    }
}

}  // namespace

namespace {

// A noise-free 2400S transmission through the station's own receive filter,
// with no equalisation at all (the equaliser held at a single tap): at the
// symbol instants the history holds the transmitted symbols, up to a gain
// fitted per frame, with what the pulse and the receive filter add between
// them (their intersymbol interference) more than 30 dB down. The lead puts
// the symbol instants on the history's samples.
TEST(M110LoopbackChannel, CleanSignalWithoutEqualisationMeasuresAbove30dB) {
    m110_carrier_hz = 1200;
    m110_sample_rate = 6400;
    TestRng rng(test_seed(17));
    std::vector<uint8_t> data(600);
    for (uint8_t& b : data) b = static_cast<uint8_t>(rng.next());
    auto tx = std::make_unique<SerialToneModem>();
    std::vector<int32_t> log;
    tx->symbol_log = &log;
    std::vector<float> audio(3001, 0.0f);
    const std::vector<float> sig = test_transmit(*tx, M110_MODE_2400S, data);
    audio.insert(audio.end(), sig.begin(), sig.end());
    std::vector<int16_t> pcm(audio.size());
    for (size_t i = 0; i < audio.size(); ++i) pcm[i] = test_to_pcm(0.5 * audio[i]);
    auto rx = std::make_unique<SerialToneModem>();
    rx->set_rx_enable(true);
    int data_blocks = 0;
    double signal = 0.0;
    double error = 0.0;
    for (size_t i = 0; i + M110_RX_BLOCK <= pcm.size() && data_blocks < 4; i += M110_RX_BLOCK) {
        const bool in_data = rx->rx->sync_state == M110_RX_DATA;
        rx->rx_samples(pcm.data() + i, M110_RX_BLOCK);
        if (!in_data) continue;
        // Symbol j of this block is the re-sampled window's sample
        // window_lead plus two per symbol; the log holds the 8 flush and 1,440 preamble
        // symbols first.
        const size_t first = 8 + 1440 + 480 * static_cast<size_t>(data_blocks);
        ASSERT_LE(first + 480, log.size());
        for (int f = 0; f < 10; ++f) {
            M110Cpx y[48];
            M110Cpx s[48];
            float num_re = 0.0f, num_im = 0.0f, den = 0.0f;
            for (int j = 0; j < 48; ++j) {
                y[j] = rx->rx->window[rx->rx->window_lead + 2 * (48 * f + j)];
                s[j] = test_psk8(log[first + static_cast<size_t>(48 * f + j)]);
                const M110Cpx t = m110_cmulc(y[j], s[j]);
                num_re += t.re;
                num_im += t.im;
                den += m110_cnorm(s[j]);
            }
            const M110Cpx g{num_re / den, num_im / den};
            for (int j = 0; j < 48; ++j) {
                const M110Cpx e = m110_csub(y[j], m110_cmul(g, s[j]));
                signal += m110_cnorm(m110_cmul(g, s[j]));
                error += m110_cnorm(e);
            }
        }
        ++data_blocks;
    }
    ASSERT_EQ(data_blocks, 4);
    const double snr_db = 10.0 * std::log10(signal / error);
    std::printf("SNR estimate %.1f dB\n", snr_db);
    EXPECT_GT(snr_db, 30.0);
}

}  // namespace

namespace {

// A preamble 150 Hz off, twice what the receiver's search takes: whatever
// its sync correlation finds, the data's known probe symbols are not there
// at the frequency it estimates, so the receiver goes back to search and
// delivers nothing.
TEST(M110LoopbackChannel, UnconfirmedPreambleDeliversNothing) {
    for (uint64_t run = 0; run < 4; ++run) {
        LoopCase c{7, 150.0, 20.0, 300};
        const LoopResult r = run_loop(c, test_seed(61) + run);
        std::printf("run %d: %d acquisitions, %zu bytes delivered\n", static_cast<int>(run), r.syncs, r.got.size());
        EXPECT_EQ(r.got.size(), 0u);
        EXPECT_EQ(r.lost, r.syncs);
    }
}

}  // namespace

namespace {

// A transmission that stops in the middle of its data (its end-of-message
// pattern never arrives): once five blocks (1 s) in a row hold none of the
// known probes, the receiver stops delivering and searches again, instead
// of decoding noise until something resets it.
TEST(M110LoopbackChannel, SignalLostWithoutItsEndStopsTheReception) {
    for (int mode : {7, 10}) {
        SCOPED_TRACE(kM110Modes[static_cast<size_t>(mode)].name);
        // 10 s of data, gone after 6 s (past the first 4.8 s interleaver
        // block of 600L).
        const int rate = m110_rx_bits_per_step(mode) * 5;
        const int bytes = rate * 10 / 8;
        LoopCase c{mode, 10.0, 20.0, bytes};
        const int preamble = (8 + (mode == 7 ? 24 : 3) * 480) * 4;  // samples at 9,600/s
        c.fade_first = preamble + 9600 * 6;
        c.fade_end = 1 << 30;
        const LoopResult r = run_loop(c, test_seed(141 + static_cast<uint64_t>(mode)));
        std::printf("%zu bytes delivered of %d sent\n", r.got.size(), bytes);
        EXPECT_EQ(r.syncs, 1);
        EXPECT_EQ(r.lost, 1);
        // What came before the loss, less the interleaver block it cut...
        const int block = m110_bits_per_block(mode) / 8;
        EXPECT_GE(static_cast<int>(r.got.size()), rate * 6 / 8 - block);
        for (size_t i = 0; i + block < static_cast<size_t>(rate * 6 / 8) && i < r.got.size(); ++i)
            ASSERT_EQ(r.got[i], r.sent[i]) << i;
        // ... and at most that block and 1.4 s of what the decoder makes of
        // the noise after it.
        EXPECT_LE(static_cast<int>(r.got.size()), rate * 6 / 8 + block + rate * 14 / 80);
    }
}

}  // namespace

namespace {

// The first data block after a long preamble falls in a deep fade (0.3 s
// 50 dB down, as both paths of a fading channel now and then are): its
// probes are not there, but the next block's are, so the preamble is
// confirmed and the message arrives whole, the faded symbols mended by the
// interleaver and the code.
TEST(M110LoopbackChannel, FadeOverTheFirstDataBlockStillConfirmsThePreamble) {
    const int rate = m110_rx_bits_per_step(7) * 5;
    LoopCase c{7, 10.0, 20.0, rate * 10 / 8};
    const int preamble = (8 + 24 * 480) * 4;  // samples at 9,600/s
    c.fade_first = preamble;
    c.fade_end = preamble + 2880;
    for (uint64_t run = 0; run < 3; ++run) {
        const LoopResult r = run_loop(c, test_seed(171) + run);
        std::printf("run %d: %d acquisitions, %d of %zu bytes wrong\n", static_cast<int>(run), r.syncs, r.wrong,
                    r.sent.size());
        EXPECT_EQ(r.syncs, 1);
        EXPECT_EQ(r.wrong, 0);
    }
}

}  // namespace

namespace {

// Whether a reception delivered its bytes (all of them, at most 1 % wrong,
// as a channel near a row's SNR leaves), or ended as a failed reception
// having delivered nothing wrong past the interleaver block its first wrong
// byte fell in (and nothing past the message).
::testing::AssertionResult delivered_or_refused(const LoopResult& r, int mode) {
    const bool few = static_cast<size_t>(r.wrong) * 100 <= r.sent.size();
    if (few && r.got.size() == r.sent.size() && !r.failed) return ::testing::AssertionSuccess();
    if (!r.failed)
        return ::testing::AssertionFailure()
               << r.wrong << " bytes wrong of " << r.got.size() << " delivered, and the reception did not fail";
    const size_t block = static_cast<size_t>(m110_bits_per_block(mode) / 8) + 1;
    size_t first_bad = r.got.size();
    for (size_t i = 0; i < r.got.size(); ++i)
        if (i >= r.sent.size() || r.got[i] != r.sent[i]) {
            first_bad = i;
            break;
        }
    if (r.got.size() > first_bad + block)
        return ::testing::AssertionFailure() << r.got.size() << " bytes delivered, wrong from byte " << first_bad;
    return ::testing::AssertionSuccess();
}

// A countdown read a segment off, as on two paths of about equal strength
// a settled countdown's misread counts are let through: the data start it
// implies is a whole segment late or early. A segment is three randomiser
// periods and whole frames, so the probes stay aligned there and the whole
// message used to be decoded wrong with nothing to show it. The receiver
// checks the segments about the start it was given and takes the right one.
struct CountdownCase {
    const char* name;
    LoopCase loop;
    uint64_t seed;
};

class M110DataStart : public testing::TestWithParam<CountdownCase> {};

TEST_P(M110DataStart, TheCountdownOffBySegmentStillDeliversTheMessage) {
    const CountdownCase& c = GetParam();
    const LoopResult r = run_loop(c.loop, test_seed(c.seed));
    std::printf("%d acquisitions, %d of %zu bytes wrong, %zu delivered%s\n", r.syncs, r.wrong, r.sent.size(),
                r.got.size(), r.failed ? ", failed" : "");
    EXPECT_EQ(r.syncs, 1);
    EXPECT_EQ(r.wrong, 0);
    EXPECT_EQ(r.got.size(), r.sent.size());
    EXPECT_FALSE(r.failed);
}

LoopCase with_countdown(LoopCase c, int shift, double ppm = 0.0) {
    c.count_shift = shift;
    c.ppm = ppm;
    return c;
}

const CountdownCase kCountdownCases[] = {
    {"Late2400ShortOnTwoMsFiveHz", with_countdown({10, 0.0, 29.0, 1200, 2.0, 5.0}, +1), 5401},
    {"Early2400ShortOnTwoMsFiveHz", with_countdown({10, 0.0, 29.0, 1200, 2.0, 5.0}, -1), 5402},
    {"Late2400LongOnCcirPoorAt200ppm", with_countdown({11, 0.0, 18.0, 3000, 2.0, 1.0}, +1, 200.0), 5403},
    {"Early2400LongOnCcirPoorAtMinus300ppm", with_countdown({11, 0.0, 18.0, 3000, 2.0, 1.0}, -1, -300.0), 5404},
    {"Late2400ShortWhite", with_countdown({10, 20.0, 15.0, 600}, +1), 5407},
    {"Early2400ShortWhite", with_countdown({10, -20.0, 15.0, 600}, -1), 5408},
    {"Late600LongWhite", with_countdown({7, 20.0, 10.0, 300}, +1), 5405},
    {"Early1200ShortWhite", with_countdown({8, -20.0, 10.0, 300}, -1), 5406},
};

INSTANTIATE_TEST_SUITE_P(Countdowns, M110DataStart, testing::ValuesIn(kCountdownCases),
                         [](const testing::TestParamInfo<CountdownCase>& i) { return std::string(i.param.name); });

// 75NS and 75NL differ only in D1: a 75NL preamble whose first segments
// were lost in a fade and two of whose segments after that read as 75NS's
// counts 2 and 1 (on 5 ms / 5 Hz at 1 dB a fade turned D1 so) was acquired as 75NS in the middle of the preamble, and the
// long preamble's segments after it decoded as 75NS data: junk past the
// message's length, no end-of-message pattern. The segment after such a
// hand-over reads as a preamble's: that reception ends with nothing
// delivered and the long preamble is acquired from its next segments.
struct LongAsShortCase {
    const char* name;
    LoopCase loop;
    uint64_t seed;
};

class M110LongAsShort : public testing::TestWithParam<LongAsShortCase> {};

TEST_P(M110LongAsShort, LongPreambleReadAsShortStillDeliversTheMessage) {
    const LongAsShortCase& c = GetParam();
    const LoopResult r = run_loop(c.loop, test_seed(c.seed));
    std::printf("%d acquisitions, %d misread, %d of %zu bytes wrong, %zu delivered%s\n", r.syncs, r.misreads, r.wrong,
                r.sent.size(), r.got.size(), r.failed ? ", failed" : "");
    EXPECT_EQ(r.got, r.sent);
    EXPECT_FALSE(r.failed);
    EXPECT_EQ(r.syncs - r.misreads, 1) << "the long preamble was not acquired once";
}

// The segments before the pair lost in a fade, so that the receiver is
// still searching when the pair comes.
LoopCase read_as_short(LoopCase c, int at) {
    c.short_at = at;
    c.short_mode = 0;
    c.faded_segments = (1 << at) - 1;
    return c;
}

const LongAsShortCase kLongAsShortCases[] = {
    {"EarlyInThePreambleWhite", read_as_short({1, 0.0, 5.0, 40}, 3), 5501},
    {"MidPreambleWhite", read_as_short({1, 12.0, 3.0, 40}, 6), 5502},
    {"LateInThePreambleWhite", read_as_short({1, -12.0, 5.0, 40}, 18), 5503},
    {"MidPreambleOnFiveMsFiveHz", read_as_short({1, 0.0, 12.0, 40, 5.0, 5.0}, 6), 5504},
};

INSTANTIATE_TEST_SUITE_P(Segments, M110LongAsShort, testing::ValuesIn(kLongAsShortCases),
                         [](const testing::TestParamInfo<LongAsShortCase>& i) { return std::string(i.param.name); });

// A short frame whose end-of-message pattern never comes (here it is not
// sent: the data, then a block of zeros, then noise): what the decoder
// makes of the noise after the signal is not delivered, and the reception
// ends as failed. At 6 dB white a 2400S frame whose pattern was lost to the
// noise used to bring about 220 bytes of junk after it. At 4,800 bps the
// demapper's bits are the data, and the second after the signal (until its
// probes were given up as lost) came as about 600 bytes of junk: 10 s
// messages at 17 dB white whose pattern had a bit wrong delivered up to 716
// bytes past their end.
struct WithoutEnd {
    int mode;
    double snr_db;
    int bytes;
    uint64_t seed;
};

TEST(M110LoopbackChannel, NothingAfterAShortFrameWithoutItsEnd) {
    for (const WithoutEnd& w : {WithoutEnd{10, 6.0, 60, 5410}, WithoutEnd{13, 17.0, 600, 5430}}) {
        SCOPED_TRACE(kM110Modes[static_cast<size_t>(w.mode)].name);
        for (uint64_t run = 0; run < 6; ++run) {
            LoopCase c{w.mode, 0.0, w.snr_db, w.bytes};
            c.without_eom = true;
            const LoopResult r = run_loop(c, test_seed(w.seed) + run);
            // The signal: the message and the block of zeros that ends it.
            const size_t signal = r.sent.size() + static_cast<size_t>(m110_bits_per_block(w.mode) / 8 + 1);
            std::printf("run %d: %d acquisitions, %zu bytes delivered, %d wrong%s\n", static_cast<int>(run), r.syncs,
                        r.got.size(), r.wrong, r.failed ? ", failed" : "");
            EXPECT_EQ(r.syncs, 1);
            EXPECT_TRUE(r.failed);
            EXPECT_LE(r.got.size(), signal);
        }
    }
}

// A short preamble of which one segment alone comes through, the other two
// 50 dB down (a fade of both paths over 0.4 s): it is acquired from that
// segment and the message delivered, whichever segment it is.
class M110LoneSegment : public testing::TestWithParam<int> {};

TEST_P(M110LoneSegment, AcquiresOnOneSegmentOfThree) {
    const int good = GetParam();
    for (int mode : {10, 6}) {
        SCOPED_TRACE(kM110Modes[static_cast<size_t>(mode)].name);
        LoopCase c{mode, 10.0, 15.0, 300};
        c.faded_segments = 7 & ~(1 << good);
        const LoopResult r = run_loop(c, test_seed(5420 + static_cast<uint64_t>(good)));
        std::printf("%d acquisitions, %d of %zu bytes wrong\n", r.syncs, r.wrong, r.sent.size());
        EXPECT_EQ(r.syncs, 1);
        EXPECT_TRUE(delivered_or_refused(r, mode));
        EXPECT_EQ(r.wrong, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Segments, M110LoneSegment, testing::Values(0, 1, 2),
                         [](const testing::TestParamInfo<int>& i) { return "Count" + std::to_string(2 - i.param); });

}  // namespace

namespace {

// 10 s 2400S messages on two paths 2 ms apart fading at 5 Hz, at 29 dB: on
// these seeds the preamble was never acquired (its D1/D2 and count symbols,
// correlated whole, lost their pattern to the carrier's phase turning over
// them), and once that was mended, acquired with a fine frequency 35 Hz off
// (the drift at the one path found, carried by its cross terms with the
// other) and decoded wrong from the first byte. Each now delivers its bytes,
// or ends as failed having delivered nothing wrong past its first bad block.
TEST(M110LoopbackChannel, ShortPreamblesOnTwoMsFiveHzAt29dB) {
    int whole = 0;
    for (uint64_t seed : {6000u, 6007u, 6021u, 6028u, 6041u, 6049u, 6050u, 6064u}) {
        LoopCase c{10, 0.0, 29.0, 3000, 2.0, 5.0};
        c.tail_s = 2.0;
        const LoopResult r = run_loop(c, seed);
        std::printf("seed %d: %d acquisitions, %d of %zu bytes wrong, %zu delivered%s\n", static_cast<int>(seed),
                    r.syncs, r.wrong, r.sent.size(), r.got.size(), r.failed ? ", failed" : "");
        EXPECT_EQ(r.syncs, 1) << seed;
        EXPECT_TRUE(delivered_or_refused(r, 10)) << seed;
        whole += r.wrong == 0;
    }
    EXPECT_GE(whole, 7);
}

}  // namespace
