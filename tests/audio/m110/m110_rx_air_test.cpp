// Messages over the channel simulator's air, as the robustness benchmark
// sends them (BM_M110RxRobust in bench/m110_rx_bench.cpp): the transmitter's
// 9,600/s audio after 0.3 to 0.7 s of silence, through the sound card's x5
// interpolator to 48 kHz, the simulator's two-path channel on the analytic
// signal, white noise through the receiver's passband, 16-bit samples and
// the sound card's decimator back to 9,600/s. Each case is one message whose
// seed the benchmark found never acquired, decoded wrong from its first
// byte with nothing to show it, or delivered with more than 1 % of its
// bytes wrong: each is now acquired once and delivered whole, at most 1 % of
// its bytes wrong (the bit errors a fade leaves).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "audio/m110/m110_modem.h"
#include "m110_air.h"

namespace {

struct AirCase {
    const char* name;
    int mode;
    ChansimPresetId preset;
    ChansimFadingModel model;
    double snr_db;
    double tx_ppm;
    uint64_t seed;
};

class M110OnTheAir : public testing::TestWithParam<AirCase> {};

TEST_P(M110OnTheAir, TenSecondMessageArrivesWhole) {
    const AirCase& c = GetParam();
    M110AirRng rng{c.seed};
    std::vector<uint8_t> data(static_cast<size_t>(m110_bits_per_step(c.mode) * 5 * 10 / 8));
    for (uint8_t& b : data) b = static_cast<uint8_t>(rng.next());
    std::vector<float> audio(2880 + M110AirRng{c.seed}.next() % 3840, 0.0f);
    const std::vector<float> sent = m110_air_transmit(c.mode, data);
    audio.insert(audio.end(), sent.begin(), sent.end());
    const std::vector<int16_t> pcm = m110_over_the_air(audio, c.preset, c.model, c.snr_db, c.tx_ppm, c.seed);
    auto rx = std::make_unique<SerialToneModem>();
    std::vector<uint8_t> got;
    int syncs = 0;
    rx->set_rx_enable(true);
    rx->set_byte_callback([&](uint8_t b) { got.push_back(b); });
    rx->set_event_callback([&](int32_t code, const void*) { syncs += code == MODEM_EV_SYNC; });
    for (size_t i = 0; i < pcm.size(); i += 252)
        rx->rx_samples(pcm.data() + i, static_cast<int32_t>(std::min<size_t>(252, pcm.size() - i)));
    size_t wrong = 0;
    for (size_t i = 0; i < got.size(); ++i) wrong += i >= data.size() || got[i] != data[i];
    std::printf("%d acquisitions, %zu of %zu bytes delivered, %zu wrong%s\n", syncs, got.size(), data.size(), wrong,
                rx->rx->reception_failed ? ", failed" : "");
    EXPECT_EQ(syncs, 1);
    EXPECT_EQ(got.size(), data.size());
    EXPECT_LE(wrong * 100, data.size());
    EXPECT_FALSE(rx->rx->reception_failed);
}

// 2400S on 2 ms / 5 Hz at 29 dB: the segment that acquired lay in a fade
// of both paths (302, 373) or was read on the tail of a peak at the edge
// of the positions searched (45), and its fine frequency alone set the
// carrier 32 to 37 Hz off; every segment's sync peak lay on the path whose
// D1/D2 and count had faded, and the preamble was never acquired (163,
// 120). 2400L on CCIR poor at 18 dB with the sender's clock 300 ppm slow
// (1093): the earlier path drifted across the edge of the positions
// searched and the preamble was lost and acquired again twice. With the
// sender's clock 300 ppm fast (1478) the paths crossed the edge the other
// way and, once the tracker took their segments seen a count low at the
// far edge for confirmations alone, the data start was taken where the
// tracked path had been, samples off, and the message decoded wrong.
// 2400S on 2 ms / 5 Hz at 29 dB through the sum-of-sinusoids fading, every
// byte delivered and the end-of-message pattern found, but 92 (177) and 165
// (223) of 3,000 bytes wrong: the frames' channel fits started from the
// equaliser's decisions, a third to a half of them wrong on this fading,
// and stopped three passes on, and where the first pass's residual put
// every tap under the empty-tap bar the frame was given up and its bits
// taken from the equaliser (the first 19 frames of 223's data). Now 22 and
// 7. On 430 (no byte wrong before) a frame lost in a fade restarted the
// fits' memory with no measure of the drift, and the next fits, made on
// poor decisions, took the channel for still: the memory held a wrong
// channel, and with the more passes a weak memory now takes that went on
// for some 25 frames, 177 bytes wrong, until the drift was kept.
// 2400S on 2 ms / 5 Hz at 29 dB through the sum-of-sinusoids fading: the
// preamble was locked on the later path a few samples past the first
// position searched, and the earlier one, the stronger, lay just before it,
// at the other end of the delay profile; the span was placed from the later
// path on, and the message was decoded wrong from its third byte with its
// probes found (892: 2,955 of 3,038 bytes wrong, then failed). The counts of
// two segments in a row read 0 and 0 for 1 and 0 (568), 0 and 1 for 1 and 0
// (861), their sync patterns and D1/D2 clear on the same paths, and the
// preamble was never acquired. On 434 (filtered), with the preamble now
// acquired at count 1 on such a pair, the count left from it and a segment
// of the message's last data read as 2400S with count 0 agreed once the
// end-of-message pattern had ended the reception, and the noise after it
// was acquired as a second transmission (which then failed).
const AirCase kAirCases[] = {
    {"FadedSegment2400S", 10, CHANSIM_PRESET_2MS_5HZ, ChansimFadingModel::Filtered, 29.0, 0.0, 7000302},
    {"FadedSegmentAgain2400S", 10, CHANSIM_PRESET_2MS_5HZ, ChansimFadingModel::Filtered, 29.0, 0.0, 7000373},
    {"PeakAtTheSearchEdge2400S", 10, CHANSIM_PRESET_2MS_5HZ, ChansimFadingModel::Sos, 29.0, 0.0, 7000045},
    {"PatternsOnTheOtherPath2400S", 10, CHANSIM_PRESET_2MS_5HZ, ChansimFadingModel::Filtered, 29.0, 0.0, 7000163},
    {"PatternsOnTheOtherPathAgain2400S", 10, CHANSIM_PRESET_2MS_5HZ, ChansimFadingModel::Sos, 29.0, 0.0, 7000120},
    {"AcrossTheSearchEdge2400L", 11, CHANSIM_PRESET_POOR, ChansimFadingModel::Filtered, 18.0, -300.0, 7001093},
    {"PathFollowedAcrossTheSearchEdge2400L", 11, CHANSIM_PRESET_POOR, ChansimFadingModel::Filtered, 18.0, 300.0,
     7001478},
    {"FitsFromPoorDecisions2400S", 10, CHANSIM_PRESET_2MS_5HZ, ChansimFadingModel::Sos, 29.0, 0.0, 7000177},
    {"FramesGivenUpOnTheFirstPass2400S", 10, CHANSIM_PRESET_2MS_5HZ, ChansimFadingModel::Sos, 29.0, 0.0, 7000223},
    {"DriftKeptThroughAFade2400S", 10, CHANSIM_PRESET_2MS_5HZ, ChansimFadingModel::Sos, 29.0, 0.0, 7000430},
    {"EarlierPathBeforeTheFirstPosition2400S", 10, CHANSIM_PRESET_2MS_5HZ, ChansimFadingModel::Sos, 29.0, 0.0, 7000892},
    {"CountsMisreadInAFade2400S", 10, CHANSIM_PRESET_2MS_5HZ, ChansimFadingModel::Sos, 29.0, 0.0, 7000568},
    {"CountsMisreadInAFadeAgain2400S", 10, CHANSIM_PRESET_2MS_5HZ, ChansimFadingModel::Sos, 29.0, 0.0, 7000861},
    {"NothingAcquiredAfterTheEnd2400S", 10, CHANSIM_PRESET_2MS_5HZ, ChansimFadingModel::Filtered, 29.0, 0.0, 7000434},
};

INSTANTIATE_TEST_SUITE_P(Robust, M110OnTheAir, testing::ValuesIn(kAirCases),
                         [](const testing::TestParamInfo<AirCase>& i) { return std::string(i.param.name); });

}  // namespace
