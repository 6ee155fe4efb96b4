// A channel that carries only the slowest modes: the link steps its rate
// down, a reason for each step in its log, until the message goes through
// at the lowest rate the settings allow, or gives up there.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fs1052_channel.h"

namespace {

constexpr long kSecond = 100;  // ticks

int bps_of(const std::string& mode) {
    if (mode.rfind("75", 0) == 0) return 75;
    return std::stoi(mode.substr(0, mode.size() - 1));
}

struct Outcome {
    bool confirmed = false, failed = false, delivered = false;
    std::string log;
    std::vector<std::string> modes_a;
};

Outcome run(int min_arq_rate, int top_bps) {
    Fs1052LinkSettings p = fs1052_default_parameters();
    p.start_mode = 10;  // 2400S
    p.min_arq_rate = min_arq_rate;
    LinkPair pair(p, true);
    pair.a.link.fs1052_set_debug(true);
    pair.a.link.fs1052_set_log_callback([&](const char* t) { pair.a.log += t; });
    // Everything sent faster than the channel carries is lost, both ways.
    pair.channel = [&](char from, int index, std::vector<std::uint8_t>&) {
        const auto& rates = from == 'A' ? pair.a.rates : pair.b.rates;
        return index < static_cast<int>(rates.size()) && bps_of(rates[static_cast<std::size_t>(index)]) <= top_bps;
    };
    const auto msg = pattern(120, 5);
    pair.a.link.fs1052_queue_message(msg.data(), 120, 0, 3, false);
    pair.run_until(
        [&] {
            return LinkPair::first(pair.ind_a, FS_IND_MESSAGE_CONFIRM) ||
                   LinkPair::first(pair.ind_a, FS_IND_MESSAGE_FAILED);
        },
        4 * 3600 * kSecond);
    Outcome r;
    r.confirmed = LinkPair::first(pair.ind_a, FS_IND_MESSAGE_CONFIRM) != nullptr;
    r.failed = LinkPair::first(pair.ind_a, FS_IND_MESSAGE_FAILED) != nullptr;
    const ReceivedIndication* got = LinkPair::first(pair.ind_b, FS_IND_MESSAGE_RECEIVED);
    r.delivered = got && got->data == msg;
    r.log = pair.a.log;
    r.modes_a = pair.a.rates;
    return r;
}

TEST(Fs1052Adapt, RateStepsDownToWhatTheChannelCarriesWithItsReasons) {
    const Outcome r = run(75, 75);
    EXPECT_TRUE(r.confirmed);
    EXPECT_TRUE(r.delivered);
    // Every step from 2400S to 75NS, each with its reason.
    for (const char* step : {"DATA RATE 2400S TO 1200S: ", "DATA RATE 1200S TO 600S: ", "DATA RATE 600S TO 300S: ",
                             "DATA RATE 300S TO 150S: ", "DATA RATE 150S TO 75NS: "})
        EXPECT_NE(r.log.find(std::string(step) + "ANNOUNCEMENT UNANSWERED TWICE"), std::string::npos) << step;
    ASSERT_FALSE(r.modes_a.empty());
    EXPECT_EQ(r.modes_a.back(), "75NS");
}

TEST(Fs1052Adapt, AtTheMinimumArqRateTheLinkGivesUpAndSaysWhy) {
    const Outcome r = run(300, 75);
    EXPECT_FALSE(r.confirmed);
    EXPECT_TRUE(r.failed);
    EXPECT_FALSE(r.delivered);
    EXPECT_NE(r.log.find("DATA RATE 300S KEPT, MINIMUM ARQ RATE 300 BPS: ANNOUNCEMENT UNANSWERED TWICE"),
              std::string::npos);
    for (const std::string& m : r.modes_a) EXPECT_GE(bps_of(m), 300) << m;
}

}  // namespace
