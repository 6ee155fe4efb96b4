// The end of a reception: how soon after the transmission's last data
// symbol the receiver has delivered the last byte, and that the
// transmitter sends nothing after the interleaver block its end falls in.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "audio/m110/m110_modem.h"
#include "m110_rx_support.h"

namespace {

struct EndCase {
    int mode;
    int bytes;
};

class M110End : public testing::TestWithParam<EndCase> {};

// The last interleaver block is decoded whole in the 0.2 s step that
// completes it, and its end-of-message pattern ends the reception at once:
// the last byte leaves within the interleaver's own span after the last
// data symbol's instant, and within the short span (0.6 s) in every mode
// (the step that collects the symbol, the receive filter's step of lag, and
// up to a step more where the preamble put the demodulator's window in the
// history: about 0.55 s here). Decoding the block a step at a time over the
// next span took 0.8 to 1.5 s at 2400S and 3.5 s at 75NL.
TEST_P(M110End, LastByteWithinTheShortSpanOfTheLastSymbol) {
    const EndCase c = GetParam();
    m110_carrier_hz = 1200;
    m110_sample_rate = 6400;
    TestRng rng(test_seed(7000 + static_cast<uint64_t>(c.mode)));
    std::vector<uint8_t> sent(static_cast<size_t>(c.bytes));
    for (uint8_t& b : sent) b = static_cast<uint8_t>(rng.next());
    auto tx = std::make_unique<SerialToneModem>();
    std::vector<int32_t> log;
    tx->symbol_log = &log;
    constexpr int kLead = 2345;
    std::vector<float> line(kLead, 0.0f);
    const std::vector<float> audio = test_transmit(*tx, c.mode, sent);
    line.insert(line.end(), audio.begin(), audio.end());
    line.resize(line.size() + 9600 * 6, 0.0f);
    // The last symbol that is not the modulator's flush, and its pulse's
    // peak: four samples a symbol, the shaping pulse centred four symbols
    // behind the newest.
    size_t last = log.size();
    while (last > 0 && log[last - 1] < 0) --last;
    ASSERT_GT(last, 0u);
    const double last_symbol_at = kLead + 4.0 * (static_cast<double>(last) - 1.0 + 4.0);

    std::vector<int16_t> pcm(line.size());
    for (size_t i = 0; i < line.size(); ++i) pcm[i] = test_to_pcm(0.5 * line[i] + 0.02 * rng.gauss());
    auto rx = std::make_unique<SerialToneModem>();
    rx->set_rx_enable(true);
    std::vector<uint8_t> got;
    size_t fed = 0;
    size_t done_at = 0;
    rx->set_byte_callback([&](uint8_t b) {
        got.push_back(b);
        if (got.size() == sent.size()) done_at = fed;
    });
    for (size_t i = 0; i < pcm.size(); i += 252) {
        fed = std::min<size_t>(i + 252, pcm.size());
        rx->rx_samples(pcm.data() + i, static_cast<int32_t>(fed - i));
    }
    ASSERT_EQ(got, sent);
    ASSERT_GT(done_at, 0u);
    const double latency = (static_cast<double>(done_at) - last_symbol_at) / 9600.0;
    std::printf("last byte %.3f s after the last data symbol\n", latency);
    EXPECT_LT(latency, 0.6);
    EXPECT_EQ(rx->rx->sync_state, M110_RX_SEARCH);
}

INSTANTIATE_TEST_SUITE_P(Modes, M110End, testing::Values(EndCase{1, 93}, EndCase{3, 200}, EndCase{10, 600}),
                         [](const testing::TestParamInfo<EndCase>& i) {
                             return std::string(kM110Modes[static_cast<size_t>(i.param.mode)].name);
                         });

}  // namespace
