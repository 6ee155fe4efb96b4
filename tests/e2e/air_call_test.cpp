// ALE between station processes on the simulated air: calls, messages,
// clears, an unanswered call and a net call, on a clean channel and
// through noise and fading. Each station logs its own side.
#include <gtest/gtest.h>

#include <sstream>

#include "e2e/air_steps.h"
#include "e2e/air_support.h"

namespace {

class AirCall : public AirPair {};

TEST_F(AirCall, IndividualCallWithAmdLinksDeliversAndClears) {
    ASSERT_NO_FATAL_FAILURE(start_pair({}, true));
    a_->command("AMD BBB \"HELLO THERE\"");
    EXPECT_NE(b_->console().wait_for("[AMD][AAA            ][HELLO THERE", kLinkTime), "");
    expect_linked_pair();
    // Stored: the station lists it again when asked.
    b_->command("AMD");
    EXPECT_NE(b_->console().wait_for("HELLO THERE", AirMs(5000)), "") << "message not stored";
    a_->command("CLEAR BBB");
    EXPECT_NE(a_->console().wait_for("[CLEARED ][BBB", AirMs(20000)), "");
    EXPECT_NE(b_->console().wait_for("[CLEARED ][AAA", AirMs(20000)), "");
    for (AirStation* s : {a_.get(), b_.get()}) {
        s->command("LINKED");
        EXPECT_NE(s->console().wait_for("* SORRY NOT LINKED", AirMs(5000)), "");
    }
    // The message pane's text goes to the daily data log, complete once
    // the station has closed it.
    EXPECT_EQ(b_->console().stop(), 0);
    EXPECT_NE(air_data_log(*b_).find("HELLO THERE"), std::string::npos) << "message text not shown";
}

TEST_F(AirCall, UnansweredCallFails) {
    ASSERT_NO_FATAL_FAILURE(start_pair());
    a_->command("CALL CCC");
    EXPECT_NE(a_->console().wait_for("[FAILED  ][CCC", kLinkTime), "");
    EXPECT_EQ(a_->console().count_lines("LINKED"), 0);
    // The other station heard a call that was not for it.
    EXPECT_NE(b_->console().wait_for("[TO ][CCC            ][TIS][AAA", AirMs(1000), true), "");
    EXPECT_EQ(b_->console().count_lines("LINKED"), 0);
}

TEST_F(AirCall, NetCallLinksToBothMembers) {
    air_ = std::make_unique<AirChannel>(dir_, 3);
    ASSERT_TRUE(air_->ready());
    const std::vector<std::string> net{"ADD NET NET1 AAA BBB CCC"};
    a_ = std::make_unique<AirStation>(dir_, *air_, 1, "a", air_station_setup("AAA", {"BBB", "CCC"}, net));
    b_ = std::make_unique<AirStation>(dir_, *air_, 2, "b", air_station_setup("BBB", {"AAA", "CCC"}, net));
    AirStation c(dir_, *air_, 3, "c", air_station_setup("CCC", {"AAA", "BBB"}, net));
    ASSERT_TRUE(a_->started() && b_->started() && c.started());
    for (AirStation* s : {a_.get(), b_.get(), &c}) ASSERT_NO_FATAL_FAILURE(air_wait_configured(*s, false));
    a_->command("CALL NET1");
    // Each member answers in its own slot (a collision would lose both
    // responses), and the caller links to both.
    EXPECT_NE(a_->console().wait_for("[LINKED  ][BBB", kLinkTime), "") << a_->console().text() << "----\n"
                                                                       << b_->console().text() << "----\n"
                                                                       << c.console().text();
    EXPECT_NE(a_->console().wait_for("[LINKED  ][CCC", kLinkTime, true), "") << a_->console().text();
}

// The LQA rows (own and other measurements) of the station's cell for
// `other` on channel 1.
std::vector<std::string> lqa_rows(AirStation& s, const std::string& other) {
    s.command("OTHER " + other + " 1");
    std::vector<std::string> rows;
    if (s.console().wait_for("BER    SINAD    MP    AGE", AirMs(5000)).empty()) return rows;
    rows.push_back(s.console().wait_for("OWN ", AirMs(2000)));
    rows.push_back(s.console().wait_for("OTHER ", AirMs(2000)));
    return rows;
}

// A row's name, BER and SINAD.
std::vector<std::string> lqa_fields(const std::string& row) {
    std::istringstream in(row);
    std::vector<std::string> f;
    for (std::string w; f.size() < 3 && in >> w;) f.push_back(w);
    return f;
}

// A scanning station sounds on the minute; the one that hears it logs the
// sounding and measures it into its link-quality cell for the sounder.
// The test station's minute is brought forward rather than waited for; on
// a loaded machine a sounding can come late or be lost, so up to three
// minutes are asked for.
TEST_F(AirCall, SoundingIsHeardAndMeasured) {
    ASSERT_NO_FATAL_FAILURE(start_pair({}, true, {"ENABLE SOUNDING", "SET SOUNDING 1"}, "air_station"));
    const std::vector<std::string> before = lqa_rows(*b_, "AAA");
    ASSERT_EQ(before.size(), 2u);
    bool heard = false;
    for (int minute = 0; minute < 3 && !heard; ++minute) {
        a_->command("@MINUTE");
        ASSERT_NE(a_->console().wait_for("@MINUTE", AirMs(5000)), "");
        heard = !b_->console().wait_for("[TIS][AAA", AirMs(60000)).empty();
    }
    EXPECT_TRUE(heard) << a_->console().text() << "----\n" << b_->console().text();
    EXPECT_NE(a_->console().wait_for("SENDING SOUNDING", AirMs(1000), true), "");
    // The cell's row of what was measured of AAA's signal: unmeasured
    // before, a BER and SINAD after.
    EXPECT_EQ(lqa_fields(before[1]), (std::vector<std::string>{"OTHER", "-", "-"})) << before[1];
    const std::vector<std::string> after = lqa_rows(*b_, "AAA");
    ASSERT_EQ(after.size(), 2u);
    const std::vector<std::string> f = lqa_fields(after[1]);
    ASSERT_EQ(f.size(), 3u) << after[1];
    EXPECT_EQ(f[0], "OTHER");
    for (int i : {1, 2})
        EXPECT_TRUE(!f[i].empty() && f[i].find_first_not_of("0123456789") == std::string::npos) << after[1];
}

struct NoisyChannel {
    const char* name;
    std::vector<std::string> options;
};

class AirCallThrough : public AirCall, public ::testing::WithParamInterface<NoisyChannel> {};

TEST_P(AirCallThrough, IndividualCallLinks) {
    ASSERT_NO_FATAL_FAILURE(start_pair(GetParam().options));
    a_->command("CALL BBB");
    expect_linked_pair();
    air_->process().stop();
    // What the channel did over the run, for the log of a failure.
    for (const auto& l : air_->process().lines()) std::printf("%s\n", l.c_str());
}

INSTANTIATE_TEST_SUITE_P(
    Channels, AirCallThrough,
    ::testing::Values(NoisyChannel{"WhiteNoise10dB", {"--snr", "10", "--seed", "3"}},
                      NoisyChannel{"CcirGood15dB", {"--channel", "good", "--snr", "15", "--seed", "3"}},
                      // Atmospheric crashes as loud as the call, ten a second,
                      // over a floor 20 dB under it.
                      NoisyChannel{"ImpulsiveNoise", {"--snr", "20", "--impulse", "10,0", "--seed", "3"}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
