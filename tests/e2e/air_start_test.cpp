// Two stations come up on the air: each opens the simulator's streams as
// its sound card and runs its command file.
#include <gtest/gtest.h>

#include <string>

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

}  // namespace
