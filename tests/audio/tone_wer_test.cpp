// One point of the decoding threshold, with a generous band: at 0 dB SNR in
// 3 kHz on white noise most words come through; at -15 dB almost none do.
#include <gtest/gtest.h>

#include <cstdlib>

#include "audio/wer_model.h"

namespace {

TEST(ToneWer, WordsDecodeInTheExpectedBand) {
    const char* seed_text = std::getenv("WER_SEED");
    const std::uint64_t seed = seed_text ? std::strtoull(seed_text, nullptr, 10) : 188;
    wer_setup();
    const WerResult at0 = wer_measure(0.0, 20, 10, seed);
    EXPECT_GE(at0.rate(), 0.80) << at0.correct << "/" << at0.sent << " at 0 dB, seed " << seed;
    const WerResult low = wer_measure(-15.0, 10, 10, seed);
    EXPECT_LE(low.rate(), 0.20) << low.correct << "/" << low.sent << " at -15 dB, seed " << seed;
}

}  // namespace
