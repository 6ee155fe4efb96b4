#include "core/con.h"

#include <gtest/gtest.h>

#include <memory>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/db.h"
#include "platform/plat_file.h"
#include "platform/plat_notice.h"
#include "support/test_console.h"
#include "support/work_dir.h"

namespace {

TEST(Console, LogIsNewestFirstAndMessagesInOrder) {
    RecordingConsole console;
    con_print("A\n");
    con_print("%s", "");
    con_print("B\n");
    EXPECT_EQ(con_log_text(), "B\nA\n");
    con_message("A\n");
    con_message("%s", "");
    con_message("B\n");
    EXPECT_EQ(con_message_text(), "A\nB\n");
    EXPECT_EQ(console.lines(), (std::vector<std::string>{"A\n", "B\n"}));
}

// A block of texts (a report) goes in front of the log as one text in the
// order printed, while the log stays newest first around it. What another
// thread prints meanwhile goes in on its own, and the TCP client and
// line_added still see every text at once, in order.
TEST(Console, ABlockKeepsItsOwnOrderInTheNewestFirstLog) {
    RecordingConsole console;
    con_print("before\n");
    {
        ConBlock block;
        con_print("HEAD\n");
        {
            ConBlock inner;  // a report inside a report stores with the outer one
            con_print("row 1\n");
            con_print("row 2\n");
        }
        EXPECT_EQ(con_log_text(), "before\n") << "held until the block closes";
        std::thread other([] { con_print("other thread\n"); });
        other.join();
        con_print("END\n");
    }
    con_print("after\n");
    EXPECT_EQ(con_log_text(), "after\nHEAD\nrow 1\nrow 2\nEND\nother thread\nbefore\n");
    EXPECT_EQ(console.lines(), (std::vector<std::string>{"before\n", "HEAD\n", "row 1\n", "row 2\n", "other thread\n",
                                                         "END\n", "after\n"}));

    // A flush stores what is held so far and keeps the block open.
    con_clear_screen();
    {
        ConBlock block;
        con_print("one\n");
        con_block_flush();
        con_print("two\n");
        con_print("three\n");
    }
    EXPECT_EQ(con_log_text(), "two\nthree\none\n");
}

TEST(Console, NothingIsStoredBeforeTheDocumentExists) {
    { RecordingConsole console; }  // clears the texts, then detaches
    EXPECT_EQ(con_print("lost %d\n", 1), 7);
    EXPECT_EQ(con_message("lost\n"), 5);
    EXPECT_EQ(con_log_text(), "");
    EXPECT_EQ(con_message_text(), "");
}

TEST(Console, TextIsCutAt4095AndLengthReported) {
    RecordingConsole console;
    std::string big(5000, 'x');
    EXPECT_EQ(con_print("%s", big.c_str()), kConMaxText);
    EXPECT_EQ(con_log_text().size(), static_cast<std::size_t>(kConMaxText));
}

TEST(Console, LongMessageGoesInPiecesAndNulEndsAPieceEarly) {
    RecordingConsole console;
    std::string text(9000, 'm');
    con_message_long(text.data(), text.size());
    EXPECT_EQ(con_message_text(), text);
    con_clear_screen();
    std::string with_nul = std::string(10, 'a') + '\0' + std::string(4100, 'b');
    con_message_long(with_nul.data(), with_nul.size());
    // First piece stops at the NUL; the second starts at offset 4095.
    EXPECT_EQ(con_message_text(), std::string(10, 'a') + std::string(4111 - 4095, 'b'));
}

TEST(Console, TraceAppendsAtTheEndOnlyWhenSwitchedOn) {
    RecordingConsole console;
    con_print("top\n");
    con_trace("hidden\n");
    EXPECT_EQ(con_log_text(), "top\n");
    con_set_trace_output(true);
    con_trace("trace\n");
    con_print("newest\n");
    con_set_trace_output(false);
    EXPECT_EQ(con_log_text(), "newest\ntop\ntrace\n");
}

TEST(Console, ClearScreenEmptiesBothPanes) {
    RecordingConsole console;
    con_print("x\n");
    con_message("y\n");
    con_clear_screen();
    EXPECT_EQ(con_log_text(), "");
    EXPECT_EQ(con_message_text(), "");
}

TEST(Console, ChannelTagIsNumberOrFrequency) {
    db_default_all();
    db_config()->freq_display = 0;
    EXPECT_EQ(con_channel_text(5), "CHN 05");
    EXPECT_EQ(con_channel_text(123), "CHN 123");
    db_config()->freq_display = 1;
    db_channel(7)->rx_freq = 7102000;
    EXPECT_EQ(con_channel_text(7), "FRQ 07102000");
    db_channel(7)->rx_freq = 29999000;
    EXPECT_EQ(con_channel_text(7), "FRQ 29999000");
    EXPECT_EQ(con_channel_text(400), "CHN 400") << "no record, no frequency";
}

// Runs in a fresh working directory, as the station does.
class DailyLog : public ::testing::Test {
protected:
    void SetUp() override {
        work_ = std::make_unique<ScopedWorkDir>("con_log");
        db_default_all();
        // 23:59:30 UTC on 2026-03-04: the files keep that day's name.
        plat_set_clock([this] { return now_; });
    }
    void TearDown() override {
        log_close_daily();
        plat_set_clock(nullptr);
        work_.reset();
    }
    static std::string read(const char* path) {
        std::ifstream in(path);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    std::time_t now_ = 1772668770;
    std::unique_ptr<ScopedWorkDir> work_;
};

TEST_F(DailyLog, HeaderAndEveryLineGoToTheDaysFilesAsPrintedFoldersCreated) {
    RecordingConsole console;
    db_config()->log_to_disk = 1;
    log_open_daily();
    const char* header = "\nSTARTED Mar-04-2026 23:59 Greenich Mean Time\n\n";
    EXPECT_EQ(read("owlog/03042026.ow"), header) << "the header is written at once";
    now_ += 60;  // past midnight: still the first day's files
    con_print("A\n");
    con_print("B\n");
    con_message("msg\n");
    log_sync_daily();
    // In the order they were printed, before any Clear Screen.
    EXPECT_EQ(read("owlog/03042026.ow"), std::string(header) + "A\nB\n");
    EXPECT_EQ(read("dalog/03042026.da"), std::string(header) + "msg\n");
    // Clear Screen empties the panes and writes nothing twice.
    con_clear_screen();
    con_print("C\n");
    log_close_daily();
    EXPECT_EQ(read("owlog/03042026.ow"), std::string(header) + "A\nB\nC\n");
    EXPECT_EQ(read("dalog/03042026.da"), std::string(header) + "msg\n");
}

TEST_F(DailyLog, LinesReachTheFileWithinASecondWithoutAFlush) {
    RecordingConsole console;
    db_config()->log_to_disk = 1;
    log_open_daily();
    con_print("WAITING LINE\n");
    // Generous on a loaded machine; the writer's period is half a second.
    bool seen = false;
    for (int i = 0; i < 100 && !seen; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        seen = read("owlog/03042026.ow").find("WAITING LINE\n") != std::string::npos;
    }
    EXPECT_TRUE(seen);
}

TEST_F(DailyLog, MemoryKeepsTheNewestPartTheFileKeepsEverything) {
    RecordingConsole console;
    db_config()->log_to_disk = 1;
    log_open_daily();
    const std::string line(999, 'x');
    for (int i = 0; i < 10000; ++i) {  // 10 MB of log and of messages
        con_print("%05d%s\n", i, line.c_str());
        con_message("%05d%s\n", i, line.c_str());
    }
    const std::string log = con_log_text();
    const std::string messages = con_message_text();
    EXPECT_LE(log.size(), 4u << 20);
    EXPECT_GT(log.size(), 3u << 20);
    EXPECT_EQ(log.substr(0, 5), "09999") << "the newest line stays on top";
    EXPECT_LE(messages.size(), 4u << 20);
    EXPECT_GE(messages.size(), 3u << 20);
    EXPECT_EQ(messages.substr(messages.size() - 1005, 5), "09999");
    EXPECT_EQ(messages.substr(5, 999), line) << "the pane starts with a whole line";
    log_close_daily();
    const std::string file = read("owlog/03042026.ow");
    EXPECT_NE(file.find("00000" + line), std::string::npos);
    EXPECT_NE(file.find("09999" + line), std::string::npos);
    EXPECT_EQ(read("dalog/03042026.da").size(), file.size());
}

// A station killed with SIGKILL: every line logged up to a second before
// the kill is in the day's file. The child, a program of its own started
// afresh (a fork of this threaded process could not start the log's
// writer thread under ThreadSanitizer), prints numbered lines and tells
// the parent, through a pipe, when it printed each; the parent kills it at
// a moment of its choosing and then reads the file.
TEST_F(DailyLog, KillNineLosesNothingLoggedASecondBeforeTheKill) {
    struct Record {
        int number;
        std::int64_t at_ns;  // steady clock: one clock for both processes
    };
    auto now_ns = [] {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count();
    };
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const std::string fd_text = std::to_string(fds[1]);
    const std::string now_text = std::to_string(static_cast<long long>(now_));
    const char* child_argv[] = {LOG_KILL_CHILD, fd_text.c_str(), now_text.c_str(), nullptr};
    posix_spawn_file_actions_t actions;
    ASSERT_EQ(posix_spawn_file_actions_init(&actions), 0);
    ASSERT_EQ(posix_spawn_file_actions_addclose(&actions, fds[0]), 0);
    pid_t child = -1;
    const int spawned =
        posix_spawn(&child, LOG_KILL_CHILD, &actions, nullptr, const_cast<char* const*>(child_argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    ASSERT_EQ(spawned, 0) << std::strerror(spawned);
    ::close(fds[1]);
    std::vector<Record> printed;
    Record r{};
    // The run is timed from the child's first line in the file: a program
    // started afresh under a sanitizer on a loaded machine may take seconds
    // before its writer thread first runs, which is the start-up, not the
    // half second the log promises. Then it prints for 2.5 s and is killed.
    const std::int64_t waited_from = now_ns();
    while (read("owlog/03042026.ow").find("[KILL TEST LINE ") == std::string::npos &&
           now_ns() - waited_from < 60000000000LL && ::read(fds[0], &r, sizeof r) == sizeof r)
        printed.push_back(r);
    ASSERT_NE(read("owlog/03042026.ow").find("[KILL TEST LINE "), std::string::npos)
        << "the child's log wrote nothing in 60 s";
    const std::int64_t start = now_ns();
    while (now_ns() - start < 2500000000LL && ::read(fds[0], &r, sizeof r) == sizeof r) printed.push_back(r);
    const std::int64_t killed_at = now_ns();
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    while (::read(fds[0], &r, sizeof r) == sizeof r) printed.push_back(r);
    ::close(fds[0]);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);

    const std::string file = read("owlog/03042026.ow");
    int due = 0, missing = 0, first_missing = -1;
    for (const Record& p : printed) {
        if (p.at_ns > killed_at - 1000000000LL) continue;
        ++due;
        char line[64];
        std::snprintf(line, sizeof line, "[KILL TEST LINE %06d]\n", p.number);
        if (file.find(line) == std::string::npos) {
            if (first_missing < 0) first_missing = p.number;
            ++missing;
        }
    }
    EXPECT_GT(due, 100) << "the child printed too little to tell";
    EXPECT_EQ(missing, 0) << missing << " of " << due << " lines lost, the first " << first_missing;
}

// A folder or file that the log makes is synced into its parent, so the
// day's lines are not lost with a directory entry at a power cut.
TEST_F(DailyLog, NewFoldersAndFilesAreSyncedIntoTheirParents) {
    RecordingConsole console;
    db_config()->log_to_disk = 1;
    std::mutex mutex;
    std::vector<std::string> synced;
    plat_file_set_step_hook([&](PlatFileStep s, const std::string& path) {
        std::lock_guard<std::mutex> lock(mutex);
        if (s == PlatFileStep::kSyncDir) synced.push_back(path);
        return 0;
    });
    log_open_daily();
    log_close_daily();
    log_open_daily();  // the same day again: nothing new to sync
    log_close_daily();
    plat_file_set_step_hook(nullptr);
    EXPECT_EQ(synced, (std::vector<std::string>{".", "owlog", ".", "dalog"}));
}

// A daily log file that cannot be written: reported once, in a notice and
// its log line, its lines kept and written, in order, once it can be.
class FailingDailyLog : public DailyLog {
protected:
    void SetUp() override {
        DailyLog::SetUp();
        db_config()->log_to_disk = 1;
        // As the station's wiring: a notice is a log line too.
        plat_set_notice_log([](const std::string& text) { con_print("%s\n", text.c_str()); });
        plat_set_notice_handler([this](const std::string& text) {
            std::lock_guard<std::mutex> lock(mutex_);
            notices_.push_back(text);
        });
    }
    void TearDown() override {
        plat_set_notice_handler(nullptr);
        plat_set_notice_log(nullptr);
        DailyLog::TearDown();
    }
    std::vector<std::string> notices() {
        std::lock_guard<std::mutex> lock(mutex_);
        return notices_;
    }
    static int count(const std::string& text, const std::string& what) {
        int n = 0;
        for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
        return n;
    }
    // Prints lines 0..n-1 and lets the writer fail on them more than once.
    void print_while_failing(int n) {
        for (int i = 0; i < n; ++i) {
            con_print("[LINE %04d]\n", i);
            if (i % 5 == 0) log_sync_daily();  // a try, as the writer's
        }
        con_message("message while the event log fails\n");
        log_sync_daily();
    }
    void expect_all_lines_in_order(const std::string& file, int n) {
        std::size_t at = 0;
        for (int i = 0; i < n; ++i) {
            char line[32];
            std::snprintf(line, sizeof line, "[LINE %04d]\n", i);
            const std::size_t found = file.find(line, at);
            ASSERT_NE(found, std::string::npos) << line;
            at = found;
        }
    }
    RecordingConsole console_;
    std::mutex mutex_;
    std::vector<std::string> notices_;
};

// The disk full: the file is /dev/full until the operator frees space
// (here: the link goes and a plain file takes its place).
TEST_F(FailingDailyLog, DiskFullIsReportedOnceAndTheLinesWaitForSpace) {
    std::filesystem::create_directories("owlog");
    std::filesystem::create_symlink("/dev/full", "owlog/03042026.ow");
    log_open_daily();
    print_while_failing(20);
    const std::vector<std::string> told = notices();
    ASSERT_EQ(told.size(), 1u);
    EXPECT_NE(told[0].find("owlog/03042026.ow"), std::string::npos) << told[0];
    EXPECT_NE(told[0].find(std::strerror(ENOSPC)), std::string::npos) << told[0];
    EXPECT_EQ(count(con_log_text(), "CANNOT BE WRITTEN"), 1);
    // The other file is not held up.
    EXPECT_NE(read("dalog/03042026.da").find("message while the event log fails\n"), std::string::npos);

    std::filesystem::remove("owlog/03042026.ow");
    log_sync_daily();
    const std::string file = read("owlog/03042026.ow");
    EXPECT_EQ(file.rfind("\nSTARTED Mar-04-2026 23:59 Greenich Mean Time\n\n", 0), 0u) << file.substr(0, 80);
    expect_all_lines_in_order(file, 20);
    EXPECT_EQ(count(file, "CANNOT BE WRITTEN"), 1) << "the report is kept as a line of the log";
    EXPECT_EQ(count(file, "LINES LOST"), 0);
    EXPECT_EQ(count(con_log_text(), "DAILY LOG owlog/03042026.ow IS WRITTEN AGAIN"), 1);
    // Once written, the file is written as before.
    con_print("[AFTER]\n");
    log_close_daily();
    EXPECT_NE(read("owlog/03042026.ow").find("WRITTEN AGAIN\n[AFTER]\n"), std::string::npos);
    EXPECT_EQ(notices().size(), 1u);
}

// The folder cannot be written or made (here a file stands in its way, as
// root writes through a read-only mode): tried again until it can.
TEST_F(FailingDailyLog, AFolderThatCannotBeUsedIsTriedAgainUntilItCan) {
    std::ofstream("dalog") << "not a folder";
    log_open_daily();
    for (int i = 0; i < 20; ++i) {
        con_message("[LINE %04d]\n", i);
        if (i % 5 == 0) log_sync_daily();
    }
    log_sync_daily();
    ASSERT_EQ(notices().size(), 1u);
    EXPECT_NE(notices()[0].find("dalog/03042026.da CANNOT BE WRITTEN (open: "), std::string::npos) << notices()[0];
    std::filesystem::remove("dalog");
    // The writer's own retry: within its period, but a loaded machine may
    // hold the thread back for seconds.
    std::string file;
    for (int i = 0; i < 1200 && file.find("[LINE 0019]\n") == std::string::npos; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
        file = read("dalog/03042026.da");
    }
    EXPECT_EQ(file.rfind("\nSTARTED ", 0), 0u);
    expect_all_lines_in_order(file, 20);
    EXPECT_EQ(notices().size(), 1u);
}

// Past the bound the oldest lines go; the file then says how many.
TEST_F(FailingDailyLog, PastItsBoundTheOldestLinesGoAndTheirCountIsWritten) {
    std::filesystem::create_directories("owlog");
    std::filesystem::create_symlink("/dev/full", "owlog/03042026.ow");
    log_open_daily();
    log_sync_daily();  // the failure is known from here on
    const std::string pad(990, 'p');
    const int n = 6000;  // about 6 MB of lines, 4 MB kept
    for (int i = 0; i < n; ++i) con_print("[LINE %04d]%s\n", i, pad.c_str());
    std::filesystem::remove("owlog/03042026.ow");
    log_sync_daily();
    const std::string file = read("owlog/03042026.ow");
    const std::size_t lost_at = file.find(" LINES LOST: THE DAILY LOG COULD NOT BE WRITTEN");
    ASSERT_NE(lost_at, std::string::npos) << file.substr(0, 200);
    const int lost = std::atoi(file.c_str() + file.rfind('[', lost_at) + 1);
    const int first_kept = std::atoi(file.c_str() + file.find("[LINE ") + 6);
    EXPECT_LT(file.find(" LINES LOST"), file.find("[LINE ")) << "the count comes first";
    // The header's three lines and the report line went before line 0.
    EXPECT_GE(lost, first_kept);
    EXPECT_LE(lost, first_kept + 4);
    EXPECT_GT(first_kept, 1000);
    std::size_t at = 0;
    for (int i = first_kept; i < n; ++i) {
        char line[32];
        std::snprintf(line, sizeof line, "[LINE %04d]", i);
        at = file.find(line, at);
        ASSERT_NE(at, std::string::npos) << line;
    }
    EXPECT_EQ(count(file, " LINES LOST"), 1);
}

TEST_F(DailyLog, LogToDiskOffWritesNothing) {
    RecordingConsole console;
    db_config()->log_to_disk = 0;
    std::filesystem::create_directories("owlog");
    std::filesystem::create_directories("dalog");
    log_open_daily();
    con_print("A\n");
    con_clear_screen();
    EXPECT_EQ(con_log_text(), "");
    EXPECT_EQ(read("owlog/03042026.ow"), "");
    EXPECT_EQ(read("dalog/03042026.da"), "");
}

TEST(Console, StatusFieldShowsChannelTagAndReceiveMode) {
    RecordingConsole console;
    db_default_all();
    db_config()->freq_display = 0;
    db_select_channel(0);
    con_update_status();
    EXPECT_EQ(con_status().channel_field, "CHN 00 USB");
    ASSERT_FALSE(console.posts().empty());
    EXPECT_EQ(console.posts().back().message, WM_ALE_STATUS);
}

TEST(Console, ModeNames) {
    const char* expected[] = {"LSB", "USB", "CW ", "FM ", "FMW", "AM ", "FSK", "RTTY", "CWR", "TUNE", "FSKR"};
    for (int m = 0; m < 11; ++m) EXPECT_STREQ(con_mode_name(m), expected[m]);
    EXPECT_STREQ(con_mode_name(11), "???");
    EXPECT_STREQ(con_mode_name(-1), "???");
}

TEST(Console, TimeFieldsAreUtc) {
    plat_set_clock([] { return std::time_t{1700000000}; });  // 2023-11-14 22:13:20 UTC
    EXPECT_EQ(con_time_text(), "22:13:20");
    EXPECT_EQ(con_date_time_text(plat_utc_now()), "11-14-23 22:13");
    plat_set_clock(nullptr);
}

TEST(Console, FrequencyOffsetText) {
    struct {
        double hz;
        const char* text;
    } cases[] = {
        {0.0, ".000000 hz"},       {12.5, "12.500000 hz"}, {-0.05, "-.050000 hz"},
        {-37.25, "-37.250000 hz"}, {1.0, "1.000000 hz"},
    };
    for (auto c : cases) EXPECT_EQ(con_freq_offset_text(c.hz), c.text) << c.hz;
}

TEST(Console, LinkStateWordsKeepTheirWidths) {
    struct {
        int state;
        const char* word;
    } cases[] = {
        {0, "STOPPED    "},  {2, "SCANNING   "},   {4, "PAUSING "},      {8, "ACKING    "},
        {9, "WAIT ACK  "},   {11, "LINKED     "},  {13, "HANDSHAKING "}, {25, "HANDSHAKING "},
        {20, "ACKING     "}, {30, "SOUNDING    "}, {40, "ERROR       "}, {-1, "ERROR       "},
    };
    for (auto c : cases) EXPECT_STREQ(con_link_state_word(c.state), c.word) << c.state;
}

TEST(Console, FrameTextsArePostedOnlyWithAWindow) {
    con_set_modem_status("RX 600S", "");  // no window: nothing kept
    EXPECT_EQ(con_status().modem_rx, "");
    RecordingConsole console;
    con_set_modem_status("RX 600S", "");
    con_set_freq_offset(12.5f);
    con_set_recording_text("REC");
    con_set_frame_mode_text("NORMAL");
    con_set_tx_indicator();
    con_post_tone_display(1, 0);
    ConsoleStatus s = con_status();
    EXPECT_EQ(s.modem_rx, "RX 600S");
    EXPECT_EQ(s.freq_offset, "12.500000 hz");
    EXPECT_EQ(s.recording, "REC");
    EXPECT_EQ(s.frame_mode, "NORMAL");
    EXPECT_EQ(s.tx_rx, "TX");
    std::vector<int> messages;
    for (auto p : console.posts()) messages.push_back(p.message);
    EXPECT_EQ(messages, (std::vector<int>{WM_ALE_MODEM_TEXT, WM_ALE_MODEM_TEXT, WM_ALE_RECORD_TEXT, WM_ALE_MODE_TEXT,
                                          WM_ALE_STATUS, WM_ALE_TONES}));
    EXPECT_EQ(console.posts().back().a, 1);
    con_set_rx_indicator();
}

TEST(Console, EchoSendsPiecesInOrderWithoutBlockingThePrinter) {
    RecordingConsole console;
    NoSleep no_sleep;
    std::vector<std::string> sent;
    std::mutex m;
    con_set_echo_sender([&](const std::string& t) {
        std::lock_guard<std::mutex> lock(m);
        sent.push_back(t);
    });
    con_print("before echo\n");
    con_echo_on();
    for (int i = 0; i < 5; ++i) con_print("line %d\n", i);
    con_echo_off();
    con_print("after echo\n");
    con_flush_echo();
    con_set_echo_sender(nullptr);
    EXPECT_EQ(sent, (std::vector<std::string>{"line 0\n", "line 1\n", "line 2\n", "line 3\n", "line 4\n"}));
    // The texts go as fast as the sender takes them: no pause between.
    EXPECT_TRUE(no_sleep.pauses().empty());
}

}  // namespace
