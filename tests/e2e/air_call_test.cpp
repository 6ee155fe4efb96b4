// ALE between station processes on the simulated air: calls, messages,
// clears, an unanswered call and a net call, on a clean channel and
// through noise and fading. Each station logs its own side.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "e2e/air_support.h"

namespace {

// A call's scanning-call phase and handshake take 10 to 20 s here.
constexpr AirMs kLinkTime(40000);

std::vector<std::string> station_setup(const std::string& own, const std::vector<std::string>& others,
                                       const std::vector<std::string>& extra = {}) {
    std::vector<std::string> lines{"ADD OWN " + own};
    for (const auto& o : others) lines.push_back("ADD OTHER " + o);
    lines.insert(lines.end(), extra.begin(), extra.end());
    lines.push_back("ADD CHANNELS 7102000");
    return lines;
}

// The station's data text as its daily log holds it.
std::string data_log(const AirStation& s) {
    std::string all;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(s.dir() + "/dalog", ec)) {
        std::ifstream f(e.path());
        std::stringstream text;
        text << f.rdbuf();
        all += text.str();
    }
    return all;
}

class AirCall : public ::testing::Test {
protected:
    // Two stations AAA and BBB, each knowing the other (and CCC, who is
    // never on the air).
    void start_pair(const std::vector<std::string>& channel_options = {}) {
        air_ = std::make_unique<AirChannel>(dir_, 2, channel_options);
        ASSERT_TRUE(air_->ready()) << "chansim did not start (run from the build directory)";
        a_ = std::make_unique<AirStation>(dir_, *air_, 1, "a", station_setup("AAA", {"BBB", "CCC"}));
        b_ = std::make_unique<AirStation>(dir_, *air_, 2, "b", station_setup("BBB", {"AAA"}));
        ASSERT_TRUE(a_->started() && b_->started());
        wait_on_air(*a_);
        wait_on_air(*b_);
    }
    static void wait_on_air(AirStation& s) {
        ASSERT_NE(s.console().wait_for("Soundcard Output: stream tx", AirMs(10000), true), "");
    }
    // The call's LINKED lines: the caller's first, the called station's
    // once the acknowledgement has reached it.
    void expect_linked_pair() {
        EXPECT_NE(a_->console().wait_for("[LINKED  ][BBB", kLinkTime), "") << "caller not linked";
        EXPECT_NE(b_->console().wait_for("[LINKED  ][AAA", kLinkTime), "") << "called station not linked";
    }

    AirDir dir_;
    std::unique_ptr<AirChannel> air_;
    std::unique_ptr<AirStation> a_, b_;
};

TEST_F(AirCall, IndividualCallWithAmdLinksDeliversAndClears) {
    start_pair();
    a_->command("AMD BBB \"HELLO THERE\"");
    EXPECT_NE(b_->console().wait_for("[AMD][AAA            ][HELLO THERE", kLinkTime), "");
    expect_linked_pair();
    // Stored: the station lists it again when asked.
    b_->command("AMD");
    EXPECT_NE(b_->console().wait_for("HELLO THERE", AirMs(5000)), "") << "message not stored";
    a_->command("CLEAR BBB");
    EXPECT_NE(a_->console().wait_for("[CLEARED ][BBB", AirMs(20000)), "");
    EXPECT_NE(b_->console().wait_for("[CLEARED ][AAA", AirMs(20000)), "");
    // The message pane's text goes to the daily data log, complete once
    // the station has closed it.
    EXPECT_EQ(b_->console().stop(), 0);
    EXPECT_NE(data_log(*b_).find("HELLO THERE"), std::string::npos) << "message text not shown";
}

TEST_F(AirCall, UnansweredCallFails) {
    start_pair();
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
    a_ = std::make_unique<AirStation>(dir_, *air_, 1, "a", station_setup("AAA", {"BBB", "CCC"}, net));
    b_ = std::make_unique<AirStation>(dir_, *air_, 2, "b", station_setup("BBB", {"AAA", "CCC"}, net));
    AirStation c(dir_, *air_, 3, "c", station_setup("CCC", {"AAA", "BBB"}, net));
    ASSERT_TRUE(a_->started() && b_->started() && c.started());
    wait_on_air(*a_);
    wait_on_air(*b_);
    wait_on_air(c);
    a_->command("CALL NET1");
    // Each member answers in its own slot (a collision would lose both
    // responses), and the caller links to both.
    EXPECT_NE(a_->console().wait_for("[LINKED  ][BBB", kLinkTime), "");
    EXPECT_NE(a_->console().wait_for("[LINKED  ][CCC", kLinkTime, true), "");
}

struct NoisyChannel {
    const char* name;
    std::vector<std::string> options;
};

class AirCallThrough : public AirCall, public ::testing::WithParamInterface<NoisyChannel> {};

TEST_P(AirCallThrough, IndividualCallLinks) {
    start_pair(GetParam().options);
    a_->command("CALL BBB");
    expect_linked_pair();
    air_->process().stop();
    // What the channel did over the run, for the log of a failure.
    for (const auto& l : air_->process().lines()) std::printf("%s\n", l.c_str());
}

INSTANTIATE_TEST_SUITE_P(Channels, AirCallThrough,
                         ::testing::Values(NoisyChannel{"WhiteNoise10dB", {"--snr", "10", "--seed", "3"}},
                                           NoisyChannel{"CcirGood15dB",
                                                        {"--channel", "good", "--snr", "15", "--seed", "3"}}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
