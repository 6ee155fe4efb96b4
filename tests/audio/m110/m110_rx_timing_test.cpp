// Symbol timing through long transmissions: the far station's sound card
// clock a few hundred ppm off this one's. Audio is generated and decoded in
// the process, much faster than real time (100 s of 2400S in well under a
// second of decoding).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "audio/m110/m110_modem.h"
#include "chansim_clock.h"
#include "m110_rx_support.h"

namespace {

// The signal as a sound card whose clock runs `ppm` fast against the
// transmitter's hears it, through the channel simulator's resampler; the
// clock moves on by `drift` ppm a minute (in steps of 0.1 s).
std::vector<float> clock_offset(const std::vector<float>& x, double ppm, double drift) {
    ChansimResampler clock(chansim_clock_ratio(ppm));
    std::vector<double> out;
    constexpr int kStep = 960;
    std::vector<double> in(kStep);
    for (size_t at = 0; at < x.size(); at += kStep) {
        const int n = static_cast<int>(std::min<size_t>(kStep, x.size() - at));
        for (int i = 0; i < n; ++i) in[static_cast<size_t>(i)] = x[at + static_cast<size_t>(i)];
        clock.set_ratio(chansim_clock_ratio(ppm + drift * static_cast<double>(at) / (9600.0 * 60.0)));
        clock.process(in.data(), n, out);
    }
    return {out.begin(), out.end()};
}

// What a fresh receiver makes of `line`, which holds the transmission
// `audio`, at 20 dB in 3 kHz (the noise from the signal's own power) and
// half scale, fed as the sound card's blocks.
struct Reception {
    std::unique_ptr<SerialToneModem> rx;
    std::vector<uint8_t> got;
    int syncs = 0;
    int wrong = 0;  // of the bytes sent, missing or not as sent
};

Reception receive_at_20db(const std::vector<float>& line, const std::vector<float>& audio,
                          const std::vector<uint8_t>& sent, TestRng& rng) {
    double power = 0.0;
    for (float v : audio) power += static_cast<double>(v) * v;
    power /= static_cast<double>(audio.size());
    const double sigma = std::sqrt(power / (0.625 * std::pow(10.0, 20.0 / 10.0)));
    std::vector<int16_t> pcm(line.size());
    for (size_t i = 0; i < line.size(); ++i) pcm[i] = test_to_pcm(0.5 * (line[i] + sigma * rng.gauss()));

    Reception r;
    r.rx = std::make_unique<SerialToneModem>();
    r.rx->set_rx_enable(true);
    r.rx->set_byte_callback([&r](uint8_t b) { r.got.push_back(b); });
    r.rx->set_event_callback([&r](int32_t code, const void*) { r.syncs += code == MODEM_EV_SYNC; });
    for (size_t i = 0; i < pcm.size(); i += 252)
        r.rx->rx_samples(pcm.data() + i, static_cast<int32_t>(std::min<size_t>(252, pcm.size() - i)));
    for (size_t i = 0; i < sent.size(); ++i) r.wrong += i >= r.got.size() || r.got[i] != sent[i];
    // The callbacks name this frame's copy of the result.
    r.rx->set_byte_callback({});
    r.rx->set_event_callback({});
    return r;
}

struct ClockCase {
    int mode;
    double seconds;      // of data
    double ppm;          // the receiver's clock against the transmitter's (fast when positive)
    double drift = 0.0;  // ppm a minute
};

class M110ClockOffset : public testing::TestWithParam<ClockCase> {};

// A transmission of `seconds` of data at 20 dB in 3 kHz with a 20 Hz carrier
// offset arrives whole, once, and nothing after it.
TEST_P(M110ClockOffset, LongTransmissionArrivesWhole) {
    const ClockCase c = GetParam();
    m110_carrier_hz = 1200;
    m110_sample_rate = 6400;
    TestRng rng(test_seed(4000 + static_cast<uint64_t>(c.mode)));
    const int bytes = static_cast<int>(c.seconds * m110_rx_bits_per_step(c.mode) * 5 / 8);
    std::vector<uint8_t> sent(static_cast<size_t>(bytes));
    for (uint8_t& b : sent) b = static_cast<uint8_t>(rng.next());
    auto tx = std::make_unique<SerialToneModem>();
    std::vector<float> line(3333, 0.0f);
    const std::vector<float> audio = test_transmit(*tx, c.mode, sent);
    line.insert(line.end(), audio.begin(), audio.end());
    line.resize(line.size() + 9600 * 6, 0.0f);
    shift_frequency(line, 20.0);
    line = clock_offset(line, c.ppm, c.drift);
    const Reception r = receive_at_20db(line, audio, sent, rng);
    const std::unique_ptr<SerialToneModem>& rx = r.rx;
    const std::vector<uint8_t>& got = r.got;
    const int syncs = r.syncs;
    const int wrong = r.wrong;
    // The loop's rate is the symbols' step in the receiver's samples, less
    std::printf("%d of %d bytes wrong, %zu delivered, rate learnt %.1f ppm\n", wrong, bytes, got.size(),
                rx->rx->timing_rate * 1e6);
    // one: the clock's offset at the end of the transmission, within what
    // the loop has yet to learn (under 7 % after 30 s) or lags a drift by.
    const double end_ppm = c.ppm + c.drift * static_cast<double>(3333 + audio.size()) / (9600.0 * 60.0);
    EXPECT_NEAR(rx->rx->timing_rate * 1e6, end_ppm, 20.0);
    EXPECT_EQ(syncs, 1);
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(got.size(), sent.size());
}

INSTANTIATE_TEST_SUITE_P(PlusMinus200ppm, M110ClockOffset,
                         testing::Values(ClockCase{10, 100.0, 200.0}, ClockCase{10, 100.0, -200.0},
                                         ClockCase{8, 40.0, 200.0}, ClockCase{8, 40.0, -200.0},
                                         ClockCase{7, 40.0, 200.0}, ClockCase{7, 40.0, -200.0},
                                         ClockCase{1, 40.0, 200.0}, ClockCase{1, 40.0, -200.0}),
                         [](const testing::TestParamInfo<ClockCase>& i) {
                             return std::string(kM110Modes[static_cast<size_t>(i.param.mode)].name) +
                                    (i.param.ppm < 0 ? "_minus" : "_plus") +
                                    std::to_string(static_cast<int>(std::fabs(i.param.ppm))) + "ppm";
                         });

// The ends of the range the receiver takes, and a clock that drifts: from
// -300 ppm to -250 over a 50 s 2400L transmission (60 ppm a minute, far
// more than a sound card warming up).
INSTANTIATE_TEST_SUITE_P(Range, M110ClockOffset,
                         testing::Values(ClockCase{10, 30.0, 300.0}, ClockCase{10, 30.0, -300.0},
                                         ClockCase{11, 50.0, -300.0, 60.0}),
                         [](const testing::TestParamInfo<ClockCase>& i) {
                             return std::string(kM110Modes[static_cast<size_t>(i.param.mode)].name) +
                                    (i.param.ppm < 0 ? "_minus" : "_plus") +
                                    std::to_string(static_cast<int>(std::fabs(i.param.ppm))) + "ppm";
                         });

// A long preamble on two fixed paths 2 ms apart, the later one acquired on
// and then fading to a fifth of the earlier, the clocks 200 ppm apart
// either way: over the 4.8 s of preamble the paths move by about 5
// samples, and the data start must follow the path locked on there. The
// faded path stays faded, or comes back for the preamble's last segments
// (by then 4 samples from where it was last seen). A receiver that placed
// the data where the acquired path was last seen, with no rate from its few
// segments, lost the whole message; one that took the returning path for a
// third one lost the track of the other and with it the rate.
TEST(M110PreambleClock, AcquiredPathFadingOutOfALongPreamble) {
    struct Case {
        double ppm;
        int back;  // segment from which the later path is strong again; 0 never
    };
    for (const Case c : {Case{200.0, 0}, Case{-200.0, 0}, Case{200.0, 21}, Case{-200.0, 21}}) {
        SCOPED_TRACE(std::to_string(c.ppm) + " ppm, back at segment " + std::to_string(c.back));
        m110_carrier_hz = 1200;
        m110_sample_rate = 6400;
        TestRng rng(test_seed(4100));
        std::vector<uint8_t> sent(3000);  // 10 s at 2400L
        for (uint8_t& b : sent) b = static_cast<uint8_t>(rng.next());
        auto tx = std::make_unique<SerialToneModem>();
        const std::vector<float> audio = test_transmit(*tx, M110_MODE_2400L, sent);
        constexpr size_t kLead = 3333;
        constexpr size_t kDelay = 19;      // 2 ms at 9,600/s
        constexpr size_t kSegment = 1920;  // samples at 9,600/s
        const size_t fade = kLead + 3 * kSegment;
        const size_t back = c.back > 0 ? kLead + static_cast<size_t>(c.back) * kSegment : SIZE_MAX;
        std::vector<float> line(kLead + audio.size() + 9600 * 6 + kDelay, 0.0f);
        for (size_t i = 0; i < audio.size(); ++i) {
            const size_t at = kLead + i;
            const size_t late = at + kDelay;
            line[at] += 0.6f * audio[i];
            line[late] += (late < fade || late >= back ? 1.0f : 0.12f) * audio[i];
        }
        line = clock_offset(line, c.ppm, 0.0);
        const Reception r = receive_at_20db(line, audio, sent, rng);
        const std::vector<uint8_t>& got = r.got;
        const int syncs = r.syncs;
        const int wrong = r.wrong;
        std::printf("%+.0f ppm, back at %d: %d of %zu bytes wrong, %zu delivered\n", c.ppm, c.back, wrong, sent.size(),
                    got.size());
        EXPECT_EQ(syncs, 1);
        EXPECT_EQ(wrong, 0);
        EXPECT_EQ(got.size(), sent.size());
    }
}

}  // namespace
