// Two stations come up on the air: each opens the simulator's streams as
// its sound card and runs its command file.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "e2e/air_steps.h"
#include "e2e/air_support.h"

namespace {

TEST(AirStart, StationsOpenTheChannelAndRunTheirCommandFiles) {
    AirDir dir;
    ASSERT_FALSE(dir.path().empty());
    AirChannel air(dir, 2);
    ASSERT_TRUE(air.ready()) << "chansim did not start (run from the build directory)";
    AirStation a(dir, air, 1, "a", {"ADD OWN AAA", "ADD OTHER BBB", "ADD CHANNELS 7102000"});
    AirStation b(dir, air, 2, "b", {"ADD OWN BBB", "ADD OTHER AAA", "ADD CHANNELS 7102000"});
    ASSERT_TRUE(a.started() && b.started());
    for (AirStation* s : {&a, &b}) {
        EXPECT_NE(s->console().wait_for("Soundcard Input: stream rx", AirMs(10000), true), "");
        EXPECT_NE(s->console().wait_for("Soundcard Output: stream tx", AirMs(10000), true), "");
    }
    a.command("OWN");
    b.command("OWN");
    EXPECT_NE(a.console().wait_for("AAA", AirMs(5000)), "");
    EXPECT_NE(b.console().wait_for("BBB", AirMs(5000)), "");
    // Each was on the air from its first block until it ended, without a
    // break (it came on once), and heard everything.
    EXPECT_EQ(a.console().stop(), 0);
    EXPECT_EQ(b.console().stop(), 0);
    air.process().stop();
    for (const char* station : {"station 1: ", "station 2: "}) {
        const std::string line = air.process().wait_for(station, AirMs(1000), true);
        EXPECT_NE(line.find("on the air 1 time(s)"), std::string::npos) << air.process().text();
        EXPECT_NE(line.find(" 0 receive blocks dropped"), std::string::npos) << line;
    }
}

// Started on the machine's own sound system (none in CI, or a real card),
// the station's first lines are its own: nothing of what ALSA and JACK
// print while PortAudio probes for cards and servers.
TEST(AirStart, ASoundSystemWithoutCardsPrintsOnlyTheStationsOwnLines) {
    AirDir dir;
    ASSERT_FALSE(dir.path().empty());
    AirProcess station;
    station.set_name("station on the machine's sound system");
    ASSERT_TRUE(station.start({air_program("hfstation-headless")}, dir.path(), {"HFSTATION_AUDIO=portaudio"}));
    // The sound card is opened (or not) before the radio is set up.
    ASSERT_NE(station.wait_for("Radio Type", AirMs(20000), true), "") << station.text();
    EXPECT_EQ(station.stop(), 0);
    const std::string text = station.text();
    for (const char* foreign : {"ALSA lib", "jack", "Jack", "JACK"})
        EXPECT_EQ(text.find(foreign), std::string::npos) << foreign << " in:\n" << text;
}

// A station with no sound device at all (stream audio chosen, no stream
// given): each notice once, and a call to a station that is not there is
// sent into nothing and fails in its usual time, as with a sound card;
// KILL during a call says what it ended.
TEST(AirStart, WithoutAnOutputDeviceACallFailsInItsUsualTimeAndKillSaysWhatItEnded) {
    AirDir dir;
    ASSERT_FALSE(dir.path().empty());
    AirProcess station;
    station.set_name("station without sound devices");
    ASSERT_TRUE(station.start({air_program("hfstation-headless")}, dir.path(), {"HFSTATION_AUDIO=stream"}));
    ASSERT_NE(station.wait_for("Radio Type", AirMs(20000), true), "") << station.text();
    for (const std::string& line : air_station_setup("AAA", {"BBB"})) station.send(line);
    bool listed = false;
    for (int tries = 0; tries < 50 && !listed; ++tries) {
        station.send("CHANNELS");
        listed = !station.wait_for("01 7102000  Hz USB", AirMs(200)).empty();
    }
    ASSERT_TRUE(listed) << station.text();
    const auto asked = std::chrono::steady_clock::now();
    station.send("CALL BBB");
    EXPECT_NE(station.wait_for("[FAILED  ][BBB", AirMs(60000)), "") << station.text();
    const auto took = std::chrono::steady_clock::now() - asked;
    // The usual time of an unanswered call on one channel is about 11 s.
    EXPECT_GT(took, std::chrono::seconds(5));
    EXPECT_LT(took, std::chrono::seconds(30));
    station.send("CALL BBB");
    // Well inside the call (it is armed after 100 ms and lasts seconds).
    std::this_thread::sleep_for(std::chrono::seconds(2));
    station.send("KILL");
    EXPECT_NE(station.wait_for("][KILL: ", AirMs(5000)), "") << station.text();
    EXPECT_EQ(station.count_lines("ended]"), 1);
    EXPECT_EQ(station.count_lines("Unable to Open Soundcard Output NODRIVER"), 1) << station.text();
    EXPECT_EQ(station.count_lines("Unable to Open Soundcard Input NODRIVER"), 1) << station.text();
    EXPECT_EQ(station.stop(), 0);
}

}  // namespace
