// The headless station killed with SIGKILL between two messages, in the
// middle of the second, and started again in the same folder: the first
// message stays queued whole, the unfinished second leaves nothing behind,
// the mail counter moves past every file, and the second message, sent
// again, is queued under a name of its own.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/db.h"
#include "e2e/air_support.h"
#include "e2e/loopback_support.h"

namespace {

namespace fs = std::filesystem;

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::set<std::string> names_in(const std::string& folder) {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.insert(e.path().filename().string());
    return names;
}

// The queue file's lines, each "file address 0".
std::vector<std::string> queue_lines(const std::string& home) {
    std::vector<std::string> lines;
    std::ifstream in(home + "/email/mtxq.txt");
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    return lines;
}

// The reply to DATA, then the one to the message's end.
constexpr const char* kDataThen250 = "<CR><LF>.<CR><LF>\r\n250 OK\r\n";

// The envelope of one message, up to DATA.
std::string envelope() { return "HELO client\r\nMAIL FROM:<op@here>\r\nRCPT TO:<bob@ship.example.net>\r\nDATA\r\n"; }

class MailCrash : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(air_.ready());
        ASSERT_TRUE(fs::create_directory(home_));
        ASSERT_TRUE(fs::create_directory(home_ + "/email"));
        std::ofstream(home_ + "/email/mroute.txt") << "*.example.net SHIP\n";
        // A station database with the e-mail switch on, as the e-mail
        // dialog leaves it.
        db_reset_for_test();
        db_set_file_name((home_ + "/ALE.DAT").c_str());
        db_load();
        db_set_email_enabled(1);
        db_save();
        db_reset_for_test();
        db_set_file_name(nullptr);
    }
    void TearDown() override {
        db_reset_for_test();
        db_set_file_name(nullptr);
    }
    bool start(AirProcess& station) {
        const bool started = station.start(
            {air_program("hfstation-headless")}, home_,
            {"HFSTATION_AUDIO=stream", "HFSTATION_AUDIO_TX=" + air_.tx_path(1), "HFSTATION_AUDIO_RX=" + air_.rx_path(1),
             "HFSTATION_SMTP_PORT=" + std::to_string(smtp_), "HFSTATION_POP3_PORT=" + std::to_string(pop3_)});
        return started &&
               !station.wait_for("POP3 listening on 127.0.0.1 port " + std::to_string(pop3_), AirMs(30000), true)
                    .empty() &&
               !station.wait_for("SMTP listening on 127.0.0.1 port " + std::to_string(smtp_), AirMs(30000), true)
                    .empty();
    }

    AirDir dir_;
    AirChannel air_{dir_, 2};
    std::string home_ = dir_.path() + "/A";
    int smtp_ = loopback_free_port();
    int pop3_ = loopback_free_port();
};

TEST_F(MailCrash, AKillBetweenTwoMessagesLosesNeither) {
    const std::string first = "Subject: one\r\n\r\nThe first message, acknowledged.\r\n.\r\n";
    const std::string second = "Subject: two\r\n\r\nThe second message, sent again after the crash.\r\n.\r\n";
    {
        AirProcess station;
        ASSERT_TRUE(start(station)) << station.text();
        {
            LoopbackClient c(smtp_);
            ASSERT_TRUE(c.ok());
            ASSERT_NE(c.ask("", "\r\n").find("220 "), std::string::npos);
            const std::string got = c.ask(envelope() + first, kDataThen250);
            ASSERT_NE(got.find(kDataThen250), std::string::npos) << got;
        }
        // The second message is under way: its data is on the disk under
        // a temporary name when the station dies.
        LoopbackClient c(smtp_);
        ASSERT_TRUE(c.ok());
        ASSERT_NE(c.ask("", "\r\n").find("220 "), std::string::npos);
        ASSERT_NE(c.ask(envelope() + second.substr(0, 20), "354").find("354"), std::string::npos);
        bool unfinished = false;
        for (int i = 0; i < 300 && !unfinished; ++i) {
            for (const std::string& name : names_in(home_ + "/email"))
                unfinished = unfinished || name.ends_with(".txt.tmp");
            if (!unfinished) std::this_thread::sleep_for(AirMs(100));
        }
        ASSERT_TRUE(unfinished) << station.text();
        const int status = station.kill_now();
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
    }
    // What the crash left: one queued message, the unfinished one, and the
    // database as saved before either (its counter behind the files).
    const std::vector<std::string> queued = queue_lines(home_);
    ASSERT_EQ(queued.size(), 1u);
    const std::string first_file = queued[0].substr(0, queued[0].find(".txt") + 4);
    ASSERT_EQ(read_file(home_ + "/" + first_file), first);
    // A received file that a transfer left unfinished too, and one whose
    // name merely ends in .tmp.
    ASSERT_TRUE(fs::is_directory(home_ + "/download"));  // made by the first start
    std::ofstream(home_ + "/download/log.txt:tmp") << "part";
    std::ofstream(home_ + "/download/notes.tmp") << "a received file";

    AirProcess again;
    ASSERT_TRUE(start(again)) << again.text();
    EXPECT_FALSE(again.wait_for("left by an interrupted message: removed]", AirMs(1000), true).empty()) << again.text();
    EXPECT_FALSE(
        again.wait_for("download/log.txt:tmp left by an interrupted transfer: removed", AirMs(1000), true).empty());
    for (const std::string& name : names_in(home_ + "/email")) EXPECT_FALSE(name.ends_with(".tmp")) << name;
    EXPECT_EQ(names_in(home_ + "/download"), std::set<std::string>{"notes.tmp"});
    {
        LoopbackClient c(smtp_);
        ASSERT_TRUE(c.ok());
        ASSERT_NE(c.ask("", "\r\n").find("220 "), std::string::npos);
        const std::string got = c.ask(envelope() + second, kDataThen250);
        EXPECT_NE(got.find(kDataThen250), std::string::npos) << got;
        EXPECT_NE(c.ask("QUIT\r\n", "221").find("221"), std::string::npos);
    }
    // Both queued whole, each in a file of its own; nothing temporary.
    const std::vector<std::string> after = queue_lines(home_);
    ASSERT_EQ(after.size(), 2u);
    EXPECT_EQ(after[0], queued[0]);
    const std::string second_file = after[1].substr(0, after[1].find(".txt") + 4);
    EXPECT_NE(second_file, first_file);
    EXPECT_EQ(after[1], second_file + " SHIP 0");
    EXPECT_EQ(read_file(home_ + "/" + first_file), first);
    EXPECT_EQ(read_file(home_ + "/" + second_file), second);
    EXPECT_EQ(names_in(home_ + "/email"),
              (std::set<std::string>{first_file.substr(6), second_file.substr(6), "mroute.txt", "mtxq.txt"}));
    // A mail client sees the two messages and no more.
    {
        LoopbackClient p(pop3_);
        ASSERT_TRUE(p.ok());
        ASSERT_NE(p.ask("", "\r\n").find("+OK"), std::string::npos);
        const std::string stat = p.ask("USER op\r\nPASS x\r\nSTAT\r\n", "+OK 2 ");
        EXPECT_NE(stat.find("+OK 2 "), std::string::npos) << stat;
    }
    // A clean stop saves the counter past both files.
    again.send("QUIT");
    const int status = again.stop(AirMs(30000));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    db_reset_for_test();
    db_set_file_name((home_ + "/ALE.DAT").c_str());
    db_load();
    const auto counter = static_cast<std::uint32_t>(db_get_mail_counter());
    for (const std::string& file : {first_file, second_file}) {
        const std::uint32_t n = std::stoul(file.substr(7, 4), nullptr, 16);
        EXPECT_GT(counter, n) << file;
    }
}

}  // namespace
