// Stations of different strength on the simulated air: every transmitter
// arrives at the level it played less its pair's path loss, over the
// receiving station's own noise floor, which stays put.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "e2e/air_steps.h"
#include "e2e/air_support.h"

namespace {

// The SNR the simulator reports at station `at` for each transmission of
// station `from` (both from 1), in the order they ended.
std::vector<double> heard_snrs(const AirProcess& p, int from, int at) {
    std::vector<double> out;
    const std::string who = "chansim: transmission: station " + std::to_string(from) + " ";
    const std::string where = "at station " + std::to_string(at) + " SNR ";
    for (const std::string& l : p.lines()) {
        if (l.rfind(who, 0) != 0) continue;
        const std::size_t k = l.find(where);
        double snr = 0.0;
        if (k != std::string::npos && std::sscanf(l.c_str() + k + where.size(), "%lf", &snr) == 1) out.push_back(snr);
    }
    return out;
}

std::string all_lines(const AirProcess& p) {
    std::string s;
    for (const std::string& l : p.lines()) s += l + "\n";
    return s;
}

class AirLevels : public AirPair {};

// AAA and CCC both call BBB, CCC from 10 dB further away: BBB hears AAA's
// call at the floor's 20 dB and CCC's at 10 dB, and links with both in
// turn; AAA and CCC, with no loss between them, hear each other at 20 dB.
TEST_F(AirLevels, WeakStationTenDbBelowAStrongOneCallsTheSameStation) {
    air_ = std::make_unique<AirChannel>(dir_, 3,
                                        std::vector<std::string>{"--snr", "20", "--loss", "2-3:10", "--seed", "9"});
    ASSERT_TRUE(air_->ready());
    a_ = std::make_unique<AirStation>(dir_, *air_, 1, "a", air_station_setup("AAA", {"BBB", "CCC"}));
    b_ = std::make_unique<AirStation>(dir_, *air_, 2, "b", air_station_setup("BBB", {"AAA", "CCC"}));
    AirStation c(dir_, *air_, 3, "c", air_station_setup("CCC", {"AAA", "BBB"}));
    ASSERT_TRUE(a_->started() && b_->started() && c.started());
    for (AirStation* s : {a_.get(), b_.get(), &c}) ASSERT_NO_FATAL_FAILURE(air_wait_configured(*s, false));

    a_->command("CALL BBB");
    ASSERT_NO_FATAL_FAILURE(expect_linked_pair());
    a_->command("CLEAR BBB");
    EXPECT_NE(b_->console().wait_for("[CLEARED ][AAA", AirMs(20000)), "") << b_->console().text();
    c.command("CALL BBB");
    EXPECT_NE(c.console().wait_for("[LINKED  ][BBB", kLinkTime), "") << c.console().text() << "----\n"
                                                                     << b_->console().text();
    EXPECT_NE(b_->console().wait_for("[LINKED  ][CCC", kLinkTime), "") << b_->console().text();

    air_->process().stop();
    const std::vector<double> strong = heard_snrs(air_->process(), 1, 2);
    const std::vector<double> weak = heard_snrs(air_->process(), 3, 2);
    const std::vector<double> across = heard_snrs(air_->process(), 1, 3);
    ASSERT_FALSE(strong.empty()) << all_lines(air_->process());
    ASSERT_FALSE(weak.empty()) << all_lines(air_->process());
    ASSERT_FALSE(across.empty()) << all_lines(air_->process());
    // The calls: ALE tones played at full scale, the floor's reference.
    EXPECT_NEAR(strong.front(), 20.0, 0.3) << all_lines(air_->process());
    EXPECT_NEAR(weak.front(), 10.0, 0.3) << all_lines(air_->process());
    EXPECT_NEAR(across.front(), strong.front(), 0.01) << all_lines(air_->process());
}

// After its ALE call the data link's serial-tone frames go out at the
// modem's own, lower level, and arrive that much nearer the floor: the
// call at 18 dB, the frames about 6 dB under it, and the text block still
// arrives and is confirmed.
TEST_F(AirLevels, ModemFramesAfterTheCallArriveAtTheirOwnLowerLevel) {
    ASSERT_NO_FATAL_FAILURE(start_pair({"--snr", "18", "--seed", "5"}, false, {}, "air_station"));
    for (AirStation* s : {a_.get(), b_.get()}) {
        ASSERT_NO_FATAL_FAILURE(air_select_channel(*s));
        // The command and the start of its echo.
        const std::pair<const char*, const char*> steps[] = {{"@MODEM USE 1", "@MODEM USE 1"},
                                                             {"@BEARER MODEM", "@BEARER MODEM"},
                                                             {"@IMMEDIATE 0", "@IMMEDIATE 0"},
                                                             {"@PROTOCOL FS1052", "@PROTOCOL"}};
        for (const auto& [command, echo] : steps) {
            s->command(command);
            ASSERT_NE(s->console().wait_for(echo, AirMs(5000)), "");
        }
    }
    a_->command("CALL BBB");
    ASSERT_NO_FATAL_FAILURE(expect_linked_pair());
    const char kText[] = "A TEXT BLOCK SENT NEARER THE FLOOR THAN THE CALL BEFORE IT";
    a_->command(std::string("@TEXT ") + kText);
    EXPECT_NE(a_->console().wait_for("[FS-1052 Message Confirm ID 0 BBB]", AirMs(150000)), "")
        << a_->console().text() << "----\n"
        << b_->console().text();
    air_->process().stop();
    const std::vector<double> heard = heard_snrs(air_->process(), 1, 2);
    ASSERT_GE(heard.size(), 2u) << all_lines(air_->process());
    EXPECT_NEAR(heard.front(), 18.0, 0.3) << all_lines(air_->process());
    // Some of what followed the call is the modem's, 3 to 9 dB under it.
    int frames = 0;
    for (std::size_t k = 1; k < heard.size(); ++k) frames += heard[k] < 15.0 && heard[k] > 9.0;
    EXPECT_GE(frames, 1) << all_lines(air_->process());
    EXPECT_EQ(b_->console().stop(), 0);
    EXPECT_NE(air_data_log(*b_).find(kText), std::string::npos) << air_data_log(*b_);
}

}  // namespace
