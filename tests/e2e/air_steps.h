// Steps the end-to-end tests share: a station's command file, waiting
// until it has run it, its daily data log, and a pair of stations AAA and
// BBB on the simulated air.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "e2e/air_support.h"

// A command file: the own address, the others, `extra`, one channel.
std::vector<std::string> air_station_setup(const std::string& own, const std::vector<std::string>& others,
                                           const std::vector<std::string>& extra = {});
// Waits until the station has run its command file (its own address is
// set and its channel listed) and, when asked, starts it scanning.
void air_wait_configured(AirStation& s, bool scan);
// Makes channel 1, the command file's channel (which may transmit), the
// station's current channel, as an operator selects one before a call: a
// station that was only set up sits on channel 0, which only receives, and
// its keying then neither keys the radio nor keeps the link up. For the
// test station, which answers "@CHANNEL".
void air_select_channel(AirStation& s);
// Readies the test station for an FS-1052 transfer on channel 1: the modem
// while linked, traced, the data link's bearer and protocol, not in
// immediate mode, `extra` test-station commands, then the data link's
// first rate `start` (for example "2400S"). Each command is answered, and
// none as BAD.
void air_ready_fs1052(AirStation& s, const char* start, const std::vector<std::string>& extra = {});
// The station's data text as its daily log holds it.
std::string air_data_log(const AirStation& s);

// A call's scanning-call phase and handshake take 10 to 20 s here.
constexpr AirMs kLinkTime(40000);

class AirPair : public ::testing::Test {
protected:
    // Two stations AAA and BBB, each knowing the other (and CCC, who is
    // never on the air).
    void start_pair(const std::vector<std::string>& channel_options = {}, bool scan = false,
                    const std::vector<std::string>& a_extra = {}, const std::string& program = "hfstation-headless") {
        air_ = std::make_unique<AirChannel>(dir_, 2, channel_options);
        ASSERT_TRUE(air_->ready()) << "chansim did not start (run from the build directory)";
        a_ = std::make_unique<AirStation>(dir_, *air_, 1, "a", air_station_setup("AAA", {"BBB", "CCC"}, a_extra),
                                          program);
        b_ = std::make_unique<AirStation>(dir_, *air_, 2, "b", air_station_setup("BBB", {"AAA"}), program);
        ASSERT_TRUE(a_->started() && b_->started());
        ASSERT_NO_FATAL_FAILURE(air_wait_configured(*a_, scan));
        ASSERT_NO_FATAL_FAILURE(air_wait_configured(*b_, scan));
    }
    // The call's LINKED lines: the caller's first, the called station's
    // once the acknowledgement has reached it.
    void expect_linked_pair() {
        EXPECT_NE(a_->console().wait_for("[LINKED  ][BBB", kLinkTime), "") << "caller not linked\n"
                                                                           << a_->console().text();
        EXPECT_NE(b_->console().wait_for("[LINKED  ][AAA", kLinkTime), "") << "called station not linked\n"
                                                                           << b_->console().text();
    }

    AirDir dir_;
    std::unique_ptr<AirChannel> air_;
    std::unique_ptr<AirStation> a_, b_;
};
