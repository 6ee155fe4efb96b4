#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "audio/m110/m110_modem.h"
#include "m110_rx_support.h"

namespace {

// Transmits `data` in `mode` on a fresh modem, without the transmit worker's
// pacing, and returns the audio at 9,600/s.
std::vector<float> transmit_audio(SerialToneModem& m, int mode, const std::vector<uint8_t>& data)
{
    m.set_tx_enable(true);
    EXPECT_TRUE(m.set_tx_mode(mode));
    EXPECT_TRUE(m.latch_carrier());
    m.put_tx_bytes(data.data(), static_cast<int32_t>(data.size()));
    for (int i = 0; i < kM110FlushBits + m110_bits_per_block(mode); ++i)
        m.put_tx_bit(0);
    std::vector<float> audio;
    for (int guard = 0; guard < 2000; ++guard) {
        m.tx_tick();
        while (M110TxBlock* b = m.pop_tx_block()) {
            audio.insert(audio.end(), b->samples.begin(), b->samples.end());
            SerialToneModem::free_tx_block(b);
        }
        if (m.tx_state() == M110_TX_IDLE)
            break;
    }
    return audio;
}

struct LoopCase {
    int mode;
    double offset_hz;
    double snr_db;  // in 3 kHz
    int bytes;
};

struct LoopResult {
    std::vector<uint8_t> sent;
    std::vector<uint8_t> got;
    int syncs = 0;
};

LoopResult run_loop(const LoopCase& c, uint64_t seed)
{
    m110_carrier_hz = 1200;
    m110_sample_rate = 6400;
    TestRng rng(seed);
    LoopResult r;
    for (int i = 0; i < c.bytes; ++i)
        r.sent.push_back(static_cast<uint8_t>(rng.next()));
    auto tx = std::make_unique<SerialToneModem>();
    std::vector<float> audio = transmit_audio(*tx, c.mode, r.sent);
    // Lead-in and tail of silence; the tail lets the last interleaver block
    // through (4.8 s in the long modes) and the decoder flush.
    std::vector<float> line(4321, 0.0f);
    line.insert(line.end(), audio.begin(), audio.end());
    line.resize(line.size() + 9600 * 6, 0.0f);
    // Frequency offset by a single-sideband shift of the analytic signal.
    shift_frequency(line, c.offset_hz);
    double power = 0.0;
    for (float v : audio)
        power += static_cast<double>(v) * v;
    power /= static_cast<double>(audio.size());
    const double sigma = std::sqrt(power / (0.625 * std::pow(10.0, c.snr_db / 10.0)));
    std::vector<int16_t> pcm(line.size());
    for (size_t i = 0; i < line.size(); ++i)
        pcm[i] = test_to_pcm(0.5 * (line[i] + sigma * rng.gauss()));

    auto rx = std::make_unique<SerialToneModem>();
    rx->set_rx_enable(true);
    rx->set_byte_callback([&](uint8_t b) { r.got.push_back(b); });
    rx->set_event_callback([&](int32_t code, const void* p) {
        r.syncs += code == MODEM_EV_SYNC;
        if (std::getenv("M110_TRACE"))
            std::printf("event %d %g state %d mode %d\n", code, code == 4 ? *static_cast<const float*>(p) : 0.0, rx->rx->sync_state, rx->rx->rx_mode);
    });
    for (size_t i = 0; i < pcm.size(); i += 252)
        rx->rx_samples(pcm.data() + i, static_cast<int32_t>(std::min<size_t>(252, pcm.size() - i)));
    return r;
}

class M110Loopback : public testing::TestWithParam<LoopCase> {};

TEST_P(M110Loopback, DecodesTheSameBytes)
{
    const LoopCase c = GetParam();
    const LoopResult r = run_loop(c, test_seed(1000 + static_cast<uint64_t>(c.mode)));
    EXPECT_EQ(r.syncs, 1);
    ASSERT_GE(r.got.size(), r.sent.size());
    const std::vector<uint8_t> head(r.got.begin(), r.got.begin() + static_cast<long>(r.sent.size()));
    EXPECT_EQ(head, r.sent);
}

INSTANTIATE_TEST_SUITE_P(
    AllModes, M110Loopback,
    testing::Values(LoopCase{0, 30.0, 20.0, 12}, LoopCase{1, -30.0, 20.0, 12}, LoopCase{2, 30.0, 20.0, 20},
                    LoopCase{3, -30.0, 20.0, 20}, LoopCase{4, 30.0, 20.0, 40}, LoopCase{5, -30.0, 20.0, 40},
                    LoopCase{6, 30.0, 20.0, 60}, LoopCase{7, -30.0, 20.0, 60}, LoopCase{8, 30.0, 20.0, 100},
                    LoopCase{9, -30.0, 20.0, 100}, LoopCase{10, 30.0, 20.0, 200}, LoopCase{11, -30.0, 20.0, 200},
                    LoopCase{12, 30.0, 20.0, 200}, LoopCase{13, -30.0, 25.0, 200}),
    [](const testing::TestParamInfo<LoopCase>& i) { return std::string(kM110Modes[static_cast<size_t>(i.param.mode)].name) ; });

}  // namespace
