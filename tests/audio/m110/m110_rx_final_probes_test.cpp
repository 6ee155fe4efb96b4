// The last interleaver block of a transmission whose D1 and D2 probes hold
// zeros, as a transmitter sends them that writes D1 and D2 only before a
// block that follows: received whole with its end-of-message pattern, at
// several places of the signal in the receiver's 0.2 s blocks.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "audio/m110/m110_modem.h"
#include "m110_rx_support.h"

namespace {

struct FinalCase {
    int mode;
    int bytes;
    int lead;  // samples of silence before the transmission, at 9,600/s
};

std::vector<FinalCase> final_cases() {
    std::vector<FinalCase> cases;
    for (int mode = 2; mode < kM110ModeCount; ++mode)
        for (const int bytes : {60, 300})
            for (const int lead : {960, 2345, 4800}) cases.push_back({mode, bytes, lead});
    return cases;
}

std::vector<int32_t> symbols_sent(bool zero_final_probes, int mode, const std::vector<uint8_t>& data,
                                  std::vector<float>* audio) {
    auto tx = std::make_unique<SerialToneModem>();
    std::vector<int32_t> log;
    tx->symbol_log = &log;
    tx->zero_final_probes = zero_final_probes;
    std::vector<float> a = test_transmit(*tx, mode, data);
    if (audio) *audio = std::move(a);
    return log;
}

class M110FinalProbes : public testing::TestWithParam<FinalCase> {};

TEST_P(M110FinalProbes, ZerosInTheLastBlocksProbesStillDeliverTheWholeMessage) {
    const FinalCase c = GetParam();
    m110_carrier_hz = 1800;
    m110_sample_rate = 9600;
    TestRng rng(test_seed(7100 + static_cast<uint64_t>(100 * c.mode + c.bytes / 60 + c.lead)));
    std::vector<uint8_t> sent(static_cast<size_t>(c.bytes));
    for (uint8_t& b : sent) b = static_cast<uint8_t>(rng.next());
    std::vector<float> audio;
    const std::vector<int32_t> zeroed = symbols_sent(true, c.mode, sent, &audio);
    // The hook changes the last block's D1 and D2 probes and nothing else:
    // the symbols differ where those patterns have a chip 4, within the
    // last two frames' probes.
    const std::vector<int32_t> normal = symbols_sent(false, c.mode, sent, nullptr);
    ASSERT_EQ(zeroed.size(), normal.size());
    size_t first_diff = zeroed.size();
    int diffs = 0;
    for (size_t i = 0; i < zeroed.size(); ++i) {
        if (zeroed[i] == normal[i]) continue;
        diffs += 1;
        if (first_diff == zeroed.size()) first_diff = i;
    }
    const size_t frame = c.mode >= 10 ? 48 : 40;
    ASSERT_GT(diffs, 0);
    ASSERT_GT(first_diff + 2 * frame, zeroed.size() - 8);

    std::vector<float> line(static_cast<size_t>(c.lead), 0.0f);
    line.insert(line.end(), audio.begin(), audio.end());
    line.resize(line.size() + 9600 * 6, 0.0f);
    std::vector<int16_t> pcm(line.size());
    for (size_t i = 0; i < line.size(); ++i) pcm[i] = test_to_pcm(0.5 * line[i] + 0.01 * rng.gauss());
    auto rx = std::make_unique<SerialToneModem>();
    rx->set_rx_enable(true);
    std::vector<uint8_t> got;
    rx->set_byte_callback([&](uint8_t b) { got.push_back(b); });
    for (size_t i = 0; i < pcm.size(); i += 252)
        rx->rx_samples(pcm.data() + i, static_cast<int32_t>(std::min<size_t>(252, pcm.size() - i)));
    EXPECT_EQ(got, sent) << got.size() << " bytes of " << sent.size();
    EXPECT_TRUE(rx->rx->message_ended) << "no end-of-message pattern";
    EXPECT_FALSE(rx->rx->reception_failed);
    EXPECT_EQ(rx->rx->sync_state, M110_RX_SEARCH);
}

INSTANTIATE_TEST_SUITE_P(ModesWithProbes, M110FinalProbes, testing::ValuesIn(final_cases()),
                         [](const testing::TestParamInfo<FinalCase>& i) {
                             return std::string(kM110Modes[static_cast<size_t>(i.param.mode)].name) + "_" +
                                    std::to_string(i.param.bytes) + "bytes_lead" + std::to_string(i.param.lead);
                         });

}  // namespace
