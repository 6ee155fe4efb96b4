// The end of a message: the end-of-message pattern found by the byte
// assembly whole, or through up to three wrong bits where the coder's flush
// after it confirms it; nothing of the pattern or after it delivered.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "audio/m110/m110_modem.h"
#include "m110_rx_support.h"

namespace {

struct EomCase {
    const char* name;
    int data_bits;           // random data bits before the pattern
    std::vector<int> wrong;  // bits of the pattern inverted (0 its first)
    uint32_t after;          // the 24 bits after the pattern (the flush is 0)
    bool ends;
};

// Feeds data, pattern and what follows it into the byte assembly of a
// receiver in data; returns the bytes delivered and whether it ended.
struct Fed {
    std::vector<uint8_t> bytes;
    bool ended = false;
};

Fed feed_bits(const std::vector<int>& bits) {
    auto modem = std::make_unique<SerialToneModem>();
    M110Receiver& rx = *modem->rx;
    Fed fed;
    rx.sink = M110RxSink{&fed.bytes,
                         [](void* ctx, uint8_t b) { static_cast<std::vector<uint8_t>*>(ctx)->push_back(b); }, nullptr};
    rx.bits_to_skip = 0;
    rx.sync_state = M110_RX_DATA;
    for (const int b : bits) m110_put_bit(rx, b);
    fed.ended = rx.message_ended;
    return fed;
}

class M110Eom : public testing::TestWithParam<EomCase> {};

TEST_P(M110Eom, PatternEndsTheMessageOnlyWhereItsFlushConfirmsIt) {
    const EomCase& c = GetParam();
    TestRng rng(test_seed(6200 + static_cast<uint64_t>(c.data_bits)));
    std::vector<int> bits;
    bits.reserve(static_cast<size_t>(c.data_bits) + 32 + 24 + 120 + 400);
    for (int i = 0; i < c.data_bits; ++i) bits.push_back(rng.bit());
    uint32_t pattern = kM110Eom;
    for (const int w : c.wrong) pattern ^= 1u << (31 - w);
    for (int i = 31; i >= 0; --i) bits.push_back(static_cast<int>(pattern >> i & 1));
    for (int i = 23; i >= 0; --i) bits.push_back(static_cast<int>(c.after >> i & 1));
    // The rest of the flush and what the noise after the signal decodes to.
    for (int i = 0; i < 120; ++i) bits.push_back(0);
    for (int i = 0; i < 400; ++i) bits.push_back(rng.bit());
    const Fed fed = feed_bits(bits);
    ASSERT_EQ(fed.ended, c.ends);
    if (!c.ends) {
        // Everything is data to the assembly: it goes on delivering.
        EXPECT_GT(fed.bytes.size() * 8, static_cast<size_t>(c.data_bits + 32 + 24 + 120));
        return;
    }
    // The data and nothing after them: the last partial byte completed
    // with 0 bits.
    std::vector<uint8_t> want((static_cast<size_t>(c.data_bits) + 7) / 8, 0);
    for (int i = 0; i < c.data_bits; ++i)
        want[static_cast<size_t>(i / 8)] |= static_cast<uint8_t>(bits[static_cast<size_t>(i)] << (7 - i % 8));
    EXPECT_EQ(fed.bytes, want);
}

const EomCase kEomCases[] = {
    {"Whole", 480, {}, 0, true},
    {"WholeThoughNoFlushFollows", 483, {}, 0xA5A5A5, true},
    {"OneBitWrong", 480, {17}, 0, true},
    {"TwoBitsWrongAtItsEnds", 301, {0, 31}, 0, true},
    {"ThreeBitsWrong", 480, {3, 12, 29}, 0, true},
    {"ThreeBitsWrongAndTwoOfTheFlush", 77, {4, 5, 6}, 0x800001, true},
    {"FourBitsWrong", 480, {1, 9, 20, 30}, 0, false},
    {"OneBitWrongAndThreeOfTheFlush", 480, {8}, 0x010101, false},
    {"OneBitWrongAndDataAfterIt", 480, {8}, 0xC3A55A, false},
};

INSTANTIATE_TEST_SUITE_P(Patterns, M110Eom, testing::ValuesIn(kEomCases),
                         [](const testing::TestParamInfo<EomCase>& i) { return std::string(i.param.name); });

// Short 2400S frames at 6 dB white: a frame whose pattern the decoder left
// with at most three wrong bits ends there; only one whose pattern came
// with more may run on past its 60 bytes. Those with the pattern found
// deliver nothing past their end. Before, a single wrong bit let the
// flush, the fill and what the noise decoded to through, 95 bytes past the
// end: at this seed 12 frames of 400, 4 of them with 2 or 3 wrong bits
// (runs 70 and 181 of these 200); now 8 of 400, each with 4 to 10.
TEST(M110EomOnTheAir, ShortFramesAt6dBEndWherePatternHasAtMostThreeWrongBits) {
    m110_carrier_hz = 1200;
    m110_sample_rate = 6400;
    const uint64_t seed = test_seed(6300);
    int ended = 0;
    int past = 0;
    constexpr int kRuns = 200;
    for (int run = 0; run < kRuns; ++run) {
        TestRng rng(seed + static_cast<uint64_t>(run));
        std::vector<uint8_t> sent(60);
        for (uint8_t& b : sent) b = static_cast<uint8_t>(rng.next());
        auto tx = std::make_unique<SerialToneModem>();
        const std::vector<float> audio = test_transmit(*tx, 10, sent);
        double power = 0.0;
        for (const float v : audio) power += static_cast<double>(v) * v;
        power /= static_cast<double>(audio.size());
        const double sigma = std::sqrt(power / (0.625 * std::pow(10.0, 6.0 / 10.0)));
        const size_t lead = 1920 + rng.next() % 1920;
        std::vector<float> line(lead, 0.0f);
        line.insert(line.end(), audio.begin(), audio.end());
        line.resize(line.size() + 9600 * 2, 0.0f);
        std::vector<int16_t> pcm(line.size());
        for (size_t i = 0; i < line.size(); ++i) pcm[i] = test_to_pcm(0.5 * (line[i] + sigma * rng.gauss()));
        auto rx = std::make_unique<SerialToneModem>();
        rx->set_rx_enable(true);
        std::vector<uint8_t> got;
        rx->set_byte_callback([&](uint8_t b) { got.push_back(b); });
        for (size_t i = 0; i < pcm.size(); i += 252)
            rx->rx_samples(pcm.data() + i, static_cast<int32_t>(std::min<size_t>(252, pcm.size() - i)));
        ended += rx->rx->message_ended;
        if (got.size() <= sent.size()) continue;
        past += 1;
        // The frame's 60 bytes are whole bytes: the four after them are the
        // pattern as decoded.
        ASSERT_GE(got.size(), sent.size() + 4);
        uint32_t pattern = 0;
        for (size_t i = 0; i < 4; ++i) pattern = pattern << 8 | got[sent.size() + i];
        const int wrong = __builtin_popcount(pattern ^ kM110Eom);
        std::printf("run %d: %zu bytes past the end, the pattern %d bits wrong\n", run, got.size() - sent.size(),
                    wrong);
        EXPECT_GT(wrong, M110_EOM_MOST_WRONG) << "run " << run;
        EXPECT_FALSE(rx->rx->message_ended) << "run " << run;
    }
    std::printf("%d of %d frames ended by their pattern, %d ran on past their end\n", ended, kRuns, past);
    EXPECT_GE(ended * 100, kRuns * 97);
}

}  // namespace
