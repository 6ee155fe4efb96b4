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

// A long preamble over the air, followed until the data begin: the count
// and carrier frequency it was acquired at, and how many of the segments
// after that confirmed its countdown. Only the transmission's first 6 s
// (the preamble's 4.8 s and the first data) go over the air.
struct LongPreambleSeen {
    int acquired_count = -1;
    double acquired_hz = 0.0;
    int confirmations = -1;
};
LongPreambleSeen follow_long_preamble(int mode, ChansimPresetId preset, double snr_db, uint64_t seed) {
    std::vector<float> sent = m110_air_transmit(mode, std::vector<uint8_t>(100, 0x5A));
    sent.resize(4000 + 9600 * 6);
    const std::vector<int16_t> pcm = m110_over_the_air(sent, preset, ChansimFadingModel::Filtered, snr_db, 0.0, seed);
    auto rx = std::make_unique<SerialToneModem>();
    rx->set_rx_enable(true);
    const PreambleTracker& t = rx->rx->tracker;
    LongPreambleSeen seen;
    for (size_t i = 0; i < pcm.size(); i += 252) {
        const RxSyncState before = rx->rx->sync_state;
        rx->rx_samples(pcm.data() + i, static_cast<int32_t>(std::min<size_t>(252, pcm.size() - i)));
        const RxSyncState now = rx->rx->sync_state;
        if (before == M110_RX_SEARCH && now == M110_RX_PREAMBLE) {
            seen.acquired_count = t.expected_count;
            seen.acquired_hz = t.frequency * 4800.0 / (2.0 * M_PI);
        }
        if (before == M110_RX_PREAMBLE && now == M110_RX_DATA) {
            seen.confirmations = t.confirmations;
            break;
        }
    }
    return seen;
}

// 300L on 5 ms / 5 Hz at 6 dB: the carrier's phase turns across the D1/D2
// and count symbols of many segments, and those whose patterns are there
// only by their symbols, not whole, must still confirm the countdown and
// join the clock's track once the preamble is acquired. Held to the whole
// patterns there as well, these four preambles (the table's messages at
// that point) lost 19 of their 87 segments after the acquisition, and the
// timing loop started on a clock rate fitted over fewer points.
TEST(M110LongPreambleOnTheAir, SegmentsReadByTheirSymbolsConfirmTheCountdown) {
    int after = 0;
    int missed = 0;
    for (const uint64_t seed : {3008002u, 3008013u, 3008016u, 3008030u}) {
        const LongPreambleSeen seen = follow_long_preamble(5, CHANSIM_PRESET_5MS_5HZ, 6.0, seed);
        ASSERT_GT(seen.acquired_count, 0) << seed;
        ASSERT_GE(seen.confirmations, 0) << seed << ": the data never began";
        std::printf("seed %llu: acquired at count %d, %d confirmations\n", static_cast<unsigned long long>(seed),
                    seen.acquired_count, seen.confirmations);
        after += seen.acquired_count;
        missed += seen.acquired_count - seen.confirmations;
    }
    EXPECT_LE(missed * 6, after) << missed << " of " << after << " segments missed";
}

// The acquisition itself still waits for a segment whose patterns hold
// whole: 150L on 5 ms / 5 Hz at 4 dB acquired on one read only by its
// symbols at count 22 with the carrier 21 Hz off, and decoded that 60 s
// message with 272 bit errors. The channel has no frequency offset.
TEST(M110LongPreambleOnTheAir, AcquiredOnlyOnWholePatterns) {
    const LongPreambleSeen seen = follow_long_preamble(3, CHANSIM_PRESET_5MS_5HZ, 4.0, 2009102);
    ASSERT_GT(seen.acquired_count, 0);
    std::printf("acquired at count %d, %.1f Hz off\n", seen.acquired_count, seen.acquired_hz);
    EXPECT_LT(std::abs(seen.acquired_hz), 3.0);
    EXPECT_GE(seen.confirmations, 0) << "the data never began";
}

INSTANTIATE_TEST_SUITE_P(Robust, M110OnTheAir, testing::ValuesIn(kAirCases),
                         [](const testing::TestParamInfo<AirCase>& i) { return std::string(i.param.name); });

}  // namespace
