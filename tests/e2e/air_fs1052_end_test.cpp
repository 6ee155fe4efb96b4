// How a file sent under FS-1052 ends between two station processes when
// the air or the other station does not carry it through: delivered at a
// rate the channel carries, or reported failed to the operator ("Message ID
// n failed"), never left without a word; and a file reported delivered is
// the file that was sent, byte for byte.
//
// These tests run on the paced air in real time. Each waits only as long
// as the data link's own waits allow (its retries, the ALE link's
// inactivity time), which the stations set as short as they go.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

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

// Bytes of every value, in an order no run-length or text rule would
// shorten.
std::vector<char> random_bytes(std::size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::vector<char> out(n);
    for (char& c : out) c = static_cast<char>(rng() & 0xFF);
    return out;
}

class AirFs1052End : public AirPair {
protected:
    // Both stations on the modem under FS-1052 with its trace, A's data
    // link with `retries` and starting at `start`; `a_extra` are command
    // lines A runs before it calls. Then A calls B and both link.
    void link_pair(const std::vector<std::string>& channel, int retries, const char* start,
                   const std::vector<std::string>& a_extra = {}) {
        ASSERT_NO_FATAL_FAILURE(set_up_pair(channel, retries, start, a_extra));
        a_->command("CALL BBB");
        ASSERT_NO_FATAL_FAILURE(expect_linked_pair());
        ASSERT_FALSE(HasFailure());
    }

    void set_up_pair(const std::vector<std::string>& channel, int retries, const char* start,
                     const std::vector<std::string>& a_extra = {}) {
        ASSERT_NO_FATAL_FAILURE(start_pair(channel, false, a_extra, "air_station"));
        for (AirStation* s : {a_.get(), b_.get()}) {
            ASSERT_NO_FATAL_FAILURE(air_ready_fs1052(*s, start, {"@RETRIES " + std::to_string(retries)}));
        }
        // The station's folder holds "download" from its set-up; made here
        // when it does not.
        const std::string download = b_->dir() + "/download";
        ASSERT_TRUE(::mkdir(download.c_str(), 0755) == 0 || errno == EEXIST) << download;
    }

    // Writes the file into A's folder and hands it to A's file transfer.
    void send_file(const std::vector<char>& bytes, const std::string& name, const std::string& to = "BBB") {
        path_ = a_->dir() + "/" + name;
        name_ = name;
        sent_ = bytes;
        std::ofstream(path_, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        a_->command("@FILE " + to + " " + path_);
        ASSERT_NE(a_->console().wait_for("@FILE " + to, AirMs(5000)), "");
        // The file transfer runs on the engine thread: its line may come
        // before the reply.
        ASSERT_NE(a_->console().wait_for("[SENDING] " + path_, AirMs(10000), true), "") << a_->console().text();
    }

    // A's verdict on the message within `limit`: the confirm or the failure
    // line, whichever comes first (empty when neither came).
    std::string verdict(AirMs limit) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            for (const std::string& l : a_->console().lines()) {
                if (l.find("[FS-1052 Message Confirm ID 0 BBB]") != std::string::npos) return l;
                if (l.find("[FS-1052 Message ID 0 failed BBB]") != std::string::npos) return l;
            }
            std::this_thread::sleep_for(AirMs(250));
        }
        return "";
    }

    // Whatever the verdict, a file B saved is the file A sent.
    void expect_saved_file_intact() {
        const std::string saved = b_->dir() + "/download/" + name_;
        if (b_->console().count_lines("[SAVED] download/" + name_) == 0) return;
        EXPECT_EQ(file_bytes(saved), sent_) << "the saved file differs from the one sent";
    }

    // The verdict must be exactly one line, and a confirm means B saved the
    // file.
    void expect_one_verdict(const std::string& v) {
        const int confirms = a_->console().count_lines("[FS-1052 Message Confirm ID 0 BBB]");
        const int failures = a_->console().count_lines("[FS-1052 Message ID 0 failed BBB]");
        EXPECT_EQ(confirms + failures, 1) << a_->console().text();
        if (v.find("Confirm") != std::string::npos) {
            EXPECT_NE(b_->console().wait_for("[SAVED] download/" + name_, AirMs(10000), true), "")
                << "confirmed but not saved\n"
                << b_->console().text();
        }
        expect_saved_file_intact();
    }

    std::string path_, name_;
    std::vector<char> sent_;
};

// CCIR poor at 4 dB carries neither 1200 nor 600 bits/s. With one retry
// the data link gives up after at most two announcements, each waited for
// up to 78.8 s before the link is up, and one second more: it ends within
// 170 s of the file being handed over, one way or the other.
TEST_F(AirFs1052End, FileOnAChannelTooPoorFor1200IsDeliveredLowerOrReportedFailed) {
    ASSERT_NO_FATAL_FAILURE(link_pair({"--channel", "poor", "--snr", "4", "--seed", "11"}, 1, "1200S"));
    ASSERT_NO_FATAL_FAILURE(send_file(random_bytes(2048, 11), "poor.bin"));
    const std::string v = verdict(AirMs(170000));
    std::printf("the file's end: %s\n", v.c_str());
    ASSERT_NE(v, "") << "neither confirmed nor reported failed\n"
                     << a_->console().text() << "----\n"
                     << b_->console().text();
    expect_one_verdict(v);
    if (v.find("Confirm") != std::string::npos) {
        // Delivered: only at a rate below the one it started at.
        EXPECT_NE(a_->console().wait_for("DATA RATE 1200S TO 600S", AirMs(1000), true), "") << a_->console().text();
    }
}

// The ALE link's inactivity time (one minute, set before the call: a time
// set later does not shorten the running link) starts again when A keys
// for the series, and runs out while A sends a series longer than that:
// the ALE link goes, and the message is reported failed at once instead of
// staying queued.
TEST_F(AirFs1052End, AleTimeOutDuringASeriesReportsTheMessageFailed) {
    ASSERT_NO_FATAL_FAILURE(link_pair({"--seed", "12"}, 20, "600S", {"SET INACTIVITY 1"}));
    // 64 frames of 100 bytes at 600 bits/s: about 90 s on the air.
    ASSERT_NO_FATAL_FAILURE(send_file(random_bytes(12000, 12), "long.bin"));
    ASSERT_NE(a_->console().wait_for("TIME OUT", AirMs(150000)), "") << a_->console().text();
    const std::string v = verdict(AirMs(15000));
    ASSERT_NE(v, "") << "no word on the message after the time-out\n" << a_->console().text();
    EXPECT_NE(v.find("failed"), std::string::npos) << v;
    expect_one_verdict(v);
}

// The same while A's data link is still calling: B no longer hears the
// modem, A's announcements go unanswered, and the ALE link times out in a
// gap between them longer than its minute. A's keying for each
// announcement starts the minute again, and the resends come 48.8 to
// 78.8 s apart (at 600S 48.9 to 78.8 s in 2.3-s steps), drawn afresh each
// time, about one in three under the minute: the wait covers five gaps
// under the minute in a row after the first announcement's 28 s, and the
// minute after them (six or more in a row come about once in 500 runs).
TEST_F(AirFs1052End, AleTimeOutWhileTheDataLinkCallsReportsTheMessageFailed) {
    ASSERT_NO_FATAL_FAILURE(link_pair({"--seed", "14"}, 20, "600S", {"SET INACTIVITY 1"}));
    b_->command("@MODEM USE 0");
    ASSERT_NE(b_->console().wait_for("@MODEM USE 0", AirMs(5000)), "");
    ASSERT_NO_FATAL_FAILURE(send_file(random_bytes(2048, 14), "calling.bin"));
    const auto sent = std::chrono::steady_clock::now();
    ASSERT_NE(a_->console().wait_for("TIME OUT", AirMs(420000)), "") << a_->console().text();
    // Not before a keying-free minute: the first announcement goes about 6 s
    // after SENDING and the second 28 s later, so the earliest time-out is
    // near 95 s. A station whose keying did not start the minute again
    // would time out a minute after the link came up, before 60 s.
    EXPECT_GT(std::chrono::steady_clock::now() - sent, AirMs(80000)) << a_->console().text();
    const std::string v = verdict(AirMs(15000));
    ASSERT_NE(v, "") << "no word on the message after the time-out\n" << a_->console().text();
    EXPECT_NE(v.find("failed"), std::string::npos) << v;
    expect_one_verdict(v);
}

// A file sent while A is not linked: the file transfer calls the station
// first and hands the file to the data link at once, where it waits for
// the link. The station called is never on the air, the call fails, and
// the file is reported failed with it (it used to wait for whichever link
// came next).
TEST_F(AirFs1052End, FileForACallThatFailsIsReportedFailed) {
    ASSERT_NO_FATAL_FAILURE(set_up_pair({"--seed", "15"}, 20, "600S"));
    ASSERT_NO_FATAL_FAILURE(send_file(random_bytes(512, 15), "unanswered.bin", "CCC"));
    ASSERT_NE(a_->console().wait_for("[FAILED  ][CCC", AirMs(120000)), "") << a_->console().text();
    std::string failed;
    for (int i = 0; i < 40 && failed.empty(); ++i) {
        for (const std::string& l : a_->console().lines())
            if (l.find("[FS-1052 Message ID 0 failed") != std::string::npos) failed = l;
        if (failed.empty()) std::this_thread::sleep_for(AirMs(250));
    }
    EXPECT_NE(failed, "") << "no word on the file after the failed call\n" << a_->console().text();
    EXPECT_EQ(a_->console().count_lines("[FS-1052 Message ID 0 failed"), 1);
    EXPECT_EQ(a_->console().count_lines("[FS-1052 Message Confirm"), 0);
}

// B's operator clears the ALE link while A waits for B's answer to its
// announcement: A learns of it from the clear and reports the message
// failed.
TEST_F(AirFs1052End, LinkClearedByTheOtherStationReportsTheMessageFailed) {
    ASSERT_NO_FATAL_FAILURE(link_pair({"--seed", "13"}, 20, "600S"));
    // B no longer hears the modem: A's announcement stays unanswered.
    b_->command("@MODEM USE 0");
    ASSERT_NE(b_->console().wait_for("@MODEM USE 0", AirMs(5000)), "");
    ASSERT_NO_FATAL_FAILURE(send_file(random_bytes(2048, 13), "cleared.bin"));
    // A's data link has sent its announcement (the link machine calling)
    // and listens for the answer: a clear sent while A is on the air would
    // not be heard.
    ASSERT_NE(a_->console().wait_for("LSM STATE 1 EVENT 22", AirMs(60000)), "") << a_->console().text();
    b_->command("CLEAR AAA");
    ASSERT_NE(a_->console().wait_for("[CLEARED", AirMs(60000)), "") << a_->console().text() << "----\n"
                                                                    << b_->console().text();
    const std::string v = verdict(AirMs(15000));
    ASSERT_NE(v, "") << "no word on the message after the clear\n" << a_->console().text();
    EXPECT_NE(v.find("failed"), std::string::npos) << v;
    expect_one_verdict(v);
}

// QUIT at any point of a series ends the station within 2 s: here 2 s
// into a series of about 90 s on the air (64 frames of 100 bytes at 600
// bits/s), first at the sender, then at the receiver, whose reception is
// then cut short too. (Of the 2 s the TCP interface's stop takes its 1-s
// pause, also without a client.)
TEST_F(AirFs1052End, QuitInTheMiddleOfASeriesEndsTheStationWithinTwoSeconds) {
#if defined(__SANITIZE_THREAD__)
    // ThreadSanitizer sleeps 1 s at exit while another thread still runs
    // (its atexit_sleep_ms), and the sender's modem transmission, left to
    // run out, still runs then.
    constexpr double kSanitizerExitSleep = 1.0;
#else
    constexpr double kSanitizerExitSleep = 0.0;
#endif
    ASSERT_NO_FATAL_FAILURE(link_pair({"--seed", "16"}, 20, "600S"));
    ASSERT_NO_FATAL_FAILURE(send_file(random_bytes(12000, 16), "quit.bin"));
    // The series is handed to the modem (after the announcement and its answer).
    ASSERT_NE(a_->console().wait_for("LSM STATE 3 EVENT 31", AirMs(120000), true), "") << a_->console().text();
    std::this_thread::sleep_for(AirMs(2000));
    for (AirStation* s : {a_.get(), b_.get()}) {
        SCOPED_TRACE(s == a_.get() ? "sender" : "receiver");
        const auto told = std::chrono::steady_clock::now();
        s->command("QUIT");
        const int status = s->console().wait_exit(AirMs(20000));
        const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - told).count();
        std::printf("%s exited %.2f s after QUIT\n", s == a_.get() ? "sender" : "receiver", took);
        ASSERT_NE(status, -2) << "still running 20 s after QUIT\n" << s->console().text();
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        EXPECT_LT(took, 2.0 + (s == a_.get() ? kSanitizerExitSleep : 0.0)) << s->console().text();
    }
}

}  // namespace
