// A full data-link series between two station processes whose sound cards
// do not share a clock: 255 frames of 100 bytes under FS-1052 at 2400S,
// one transmission of about 95 s, on a fading channel. The receiver has to
// hold symbol timing and the equaliser through the whole transmission,
// across the two clocks' drift, and deliver the file byte for byte.
//
// This test runs on the paced air in real time and takes two to four
// minutes: the series alone is 95 s on the air, after the ALE call, the
// announcement and its answer, and any frames lost to a fade go again in a
// second, shorter series.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "e2e/air_steps.h"
#include "e2e/air_support.h"

namespace {

std::vector<char> file_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class AirFs1052Series : public AirPair {
protected:
    void set_up_stations(const std::vector<std::string>& channel, const char* start) {
        ASSERT_NO_FATAL_FAILURE(start_pair(channel, false, {}, "air_station"));
        for (AirStation* s : {a_.get(), b_.get()}) ASSERT_NO_FATAL_FAILURE(air_ready_fs1052(*s, start));
        const std::string download = b_->dir() + "/download";
        ASSERT_TRUE(::mkdir(download.c_str(), 0755) == 0 || errno == EEXIST) << download;
    }

    // The sender's first "BLOCKS SENT n ACKED m" line within `limit`, as
    // {n, m}; {-1, -1} when none came.
    std::pair<int, int> first_series(AirMs limit) {
        const std::string line = a_->console().wait_for("BLOCKS SENT ", limit, true);
        int sent = -1, acked = -1;
        if (line.empty() || std::sscanf(line.c_str(), "BLOCKS SENT %d ACKED %d", &sent, &acked) != 2) return {-1, -1};
        return {sent, acked};
    }
};

// The two cards 100 ppm apart (+50 and -50 against the air), the series
// on CCIR poor at 18 dB: the floor 23.8 dB under a full-scale tone, as the
// station plays its serial-tone frames 5.8 dB under full scale. 25,500
// bytes in 100-byte frames fill exactly one series of 255.
TEST_F(AirFs1052Series, FullSeriesAt2400SAcrossTwoClocksOnCcirPoor) {
    ASSERT_NO_FATAL_FAILURE(
        set_up_stations({"--channel", "poor", "--snr", "23.8", "--ppm", "50,-50", "--seed", "21"}, "2400S"));
    a_->command("CALL BBB");
    ASSERT_NO_FATAL_FAILURE(expect_linked_pair());
    ASSERT_FALSE(HasFailure());

    std::mt19937 rng(21);
    std::vector<char> sent(25500);
    for (char& c : sent) c = static_cast<char>(rng() & 0xFF);
    const std::string path = a_->dir() + "/series.bin";
    std::ofstream(path, std::ios::binary).write(sent.data(), static_cast<std::streamsize>(sent.size()));
    a_->command("@FILE BBB " + path);
    ASSERT_NE(a_->console().wait_for("[SENDING] " + path, AirMs(10000), true), "") << a_->console().text();

    // The announcement, its answer and 95 s of series, with a resend of
    // the announcement if a fade takes it: well within 200 s.
    const auto [frames, acked] = first_series(AirMs(200000));
    ASSERT_EQ(frames, 255) << a_->console().text() << "----\n" << b_->console().text();
    std::printf("first series: %d frames, %d acknowledged\n", frames, acked);
    // A fade at 18 dB costs a few frames; a receiver that loses timing or
    // the equaliser partway loses every frame after it.
    EXPECT_GE(acked, 230) << b_->console().text();

    // What the first series lost goes again in a second one.
    const std::string confirm = a_->console().wait_for("[FS-1052 Message Confirm ID 0 BBB]", AirMs(120000), true);
    ASSERT_NE(confirm, "") << a_->console().text() << "----\n" << b_->console().text();
    ASSERT_NE(b_->console().wait_for("[SAVED] download/series.bin", AirMs(10000), true), "") << b_->console().text();
    EXPECT_EQ(file_bytes(b_->dir() + "/download/series.bin"), sent) << "the saved file differs from the one sent";
    EXPECT_EQ(a_->console().count_lines("[FS-1052 Message ID 0 failed"), 0);
}

}  // namespace
