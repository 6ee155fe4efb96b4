// The mail servers against a hostile program on the same machine: clients
// that trickle their bytes, floods without line ends, a crash between two
// messages, and links planted in email/.
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/db.h"
#include "datalink/mail/mail.h"
#include "datalink/mail/mail_support.h"
#include "datalink/svc.h"
#include "platform/plat_file.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

class MailHostile : public MailTest {
protected:
    void SetUp() override {
        MailTest::SetUp();
        write_routes("*.example.net SHIP\n");
        db_set_mail_counter(1);
    }
    // One whole message on an SMTP connection past its greeting.
    void send_message(RawClient& c, const std::string& body) {
        c.send("HELO c\r\nMAIL FROM:<a@b>\r\nRCPT TO:<bob@ship.example.net>\r\nDATA\r\n" + body + "\r\n.\r\n");
        expect_replies(c, kHeloOk + "250 OK\r\n250 OK\r\n" + kDataGo + "250 OK\r\n");
    }
};

// A client that sends a byte a second is never silent and never sends an
// over-long line, yet holds the one slot: the connection's time limit lets
// it go, and the client waiting behind it is served.
TEST_F(MailHostile, AByteASecondClientIsLetGoAtTheConnectionLimit) {
    svc_set_connection_timeout_ms(3000);
    start();
    for (int port : {smtp_port_, pop3_port_}) {
        SCOPED_TRACE(port == smtp_port_ ? "SMTP" : "POP3");
        RawClient slow(port);
        ASSERT_FALSE(slow.read_line().empty());
        const auto connected = Clock::now();
        std::atomic<bool> stop{false};
        std::thread trickle([&] {
            const std::string noop = "NOOP\r\n";
            for (std::size_t i = 0; !stop.load(); ++i) {
                slow.send(noop.substr(i % noop.size(), 1));
                for (int t = 0; t < 10 && !stop.load(); ++t)
                    std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
        });
        RawClient next(port);
        ASSERT_TRUE(next.connected());
        // The waiting client's greeting comes once the slow one is gone.
        const std::string greeting = next.read_line();
        const double waited = std::chrono::duration<double>(Clock::now() - connected).count();
        stop = true;
        trickle.join();
        EXPECT_FALSE(greeting.empty());
        EXPECT_GE(waited, 2.5);
        EXPECT_LT(waited, 4.9);
        next.send("QUIT\r\n");
        EXPECT_FALSE(next.read_line().empty());
    }
    const std::string log = console_.joined();
    EXPECT_NE(log.find("SMTP client connected for 3 s: disconnected]"), std::string::npos) << log;
    EXPECT_NE(log.find("POP3 client connected for 3 s: disconnected]"), std::string::npos) << log;
}

// A command line must end within the command time after its first byte.
TEST_F(MailHostile, ACommandLineThatNeverEndsIsLetGoAtTheCommandLimit) {
    svc_set_command_timeout_ms(1000);
    start();
    RawClient c(smtp_port_);
    ASSERT_FALSE(c.read_line().empty());
    const auto begun = Clock::now();
    c.send("MAIL FROM:<");
    // A byte each 100 ms: never silent, the line never ends.
    for (int i = 0; i < 30; ++i) {
        c.send("x");
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (console_.joined().find("slow on one command line") != std::string::npos) break;
    }
    EXPECT_TRUE(c.closed_by_peer());
    EXPECT_LT(std::chrono::duration<double>(Clock::now() - begun).count(), 3.0);
    EXPECT_NE(console_.joined().find("SMTP client slow on one command line for 1 s: disconnected]"), std::string::npos);
}

// 100 MB without a line end, as an SMTP command, as a message and as a POP3
// command: one refusal each, a few lines of log, no file left.
TEST_F(MailHostile, AHundredMegabytesWithoutALineEndAreRefusedAndBarelyLogged) {
    start();
    const std::size_t log_before = console_.joined().size();
    const std::string piece(1 << 20, 'x');
    {
        RawClient c(smtp_port_);
        ASSERT_FALSE(c.read_line().empty());
        for (int i = 0; i < 100; ++i) c.send(piece);
        c.send("\r\nNOOP\r\n");
        expect_replies(c, "500 5.5.2 Line too long\r\n250 OK\r\n");
        c.send("HELO c\r\nMAIL FROM:<a@b>\r\nRCPT TO:<bob@ship.example.net>\r\nDATA\r\n");
        expect_replies(c, kHeloOk + "250 OK\r\n250 OK\r\n" + kDataGo);
        for (int i = 0; i < 100; ++i) c.send(piece);
        c.send("\r\n.\r\n");
        expect_replies(c, "552 5.3.4 Message size exceeds fixed limit of 16777216 bytes\r\n");
        // The connection goes on: the next message is taken.
        send_message(c, "small");
    }
    // POP3 alike: one refusal, and the next command is answered.
    {
        RawClient p(pop3_port_);
        ASSERT_FALSE(p.read_line().empty());
        for (int i = 0; i < 100; ++i) p.send(piece);
        p.send("\r\nNOOP\r\n");
        expect_replies(p, "-ERR line too long\r\n-ERR log in with USER and PASS first\r\n");
    }
    const std::size_t logged = console_.joined().size() - log_before;
    EXPECT_LT(logged, 1u << 20);
    EXPECT_LT(logged, 4000u) << console_.joined().substr(log_before, 4000);
    std::printf("300 MB without line ends: %zu bytes of log\n", logged);
    // Only the small message is queued; nothing of the refused one stays.
    EXPECT_EQ(read_file(kMailQueueFile), "email/m   2.txt SHIP 0\n");
    std::set<std::string> files;
    for (const auto& e : fs::directory_iterator("email")) files.insert(e.path().filename().string());
    EXPECT_EQ(files, (std::set<std::string>{"m   2.txt", "mroute.txt", "mtxq.txt"}));
}

// The station dies between two messages before it saved its database: the
// counter it starts with again is behind the files. The next message takes
// the next free name and both stay as they were queued.
TEST_F(MailHostile, ACrashBetweenTwoMessagesLosesNeither) {
    db_save();  // the counter as saved: 1
    start();
    {
        RawClient c(smtp_port_);
        ASSERT_FALSE(c.read_line().empty());
        send_message(c, "first");
    }
    const std::string first = read_file("email/m   1.txt");
    // The crash: the servers go, the database is read back from its file.
    mail_stop();
    db_reset_for_test();
    db_load();
    ASSERT_EQ(db_get_mail_counter(), 1);
    start();
    EXPECT_NE(console_.joined().find("mail counter 1 is behind the mail files: the next file is email/m   2.txt"),
              std::string::npos);
    {
        RawClient c(smtp_port_);
        ASSERT_FALSE(c.read_line().empty());
        send_message(c, "second");
        // A counter set back by hand meets a file in its way: the next name.
        db_set_mail_counter(1);
        send_message(c, "third");
    }
    EXPECT_EQ(read_file("email/m   1.txt"), first);
    EXPECT_EQ(first, "first\r\n.\r\n");
    EXPECT_EQ(read_file("email/m   2.txt"), "second\r\n.\r\n");
    EXPECT_EQ(read_file("email/m   3.txt"), "third\r\n.\r\n");
    EXPECT_EQ(read_file(kMailQueueFile), "email/m   1.txt SHIP 0\nemail/m   2.txt SHIP 0\nemail/m   3.txt SHIP 0\n");
}

// A crash in the middle of a message leaves its temporary file; the
// start-up removes exactly those (the message was never acknowledged), and
// leaves mail files, the station's other files, links and other names.
TEST_F(MailHostile, UnfinishedMailFilesAreRemovedAtStartAndNothingElse) {
    // The name a message is written to until it is whole.
    std::string unfinished;
    plat_file_set_step_hook([&](PlatFileStep s, const std::string& path) {
        if (s == PlatFileStep::kCreate && unfinished.empty() && path != kMailQueueFile) unfinished = path;
        return 0;
    });
    start();
    {
        RawClient c(smtp_port_);
        ASSERT_FALSE(c.read_line().empty());
        send_message(c, "kept");
    }
    mail_stop();
    plat_file_set_step_hook(nullptr);
    EXPECT_EQ(unfinished, "email/m   1.txt.tmp");
    const std::vector<std::string> left = {"m   2.txt.tmp", "m   1.txt.tmp", "m  1F.txt.tmp.3"};
    for (const std::string& name : left) std::ofstream("email/" + name) << "part";
    for (const char* name : {"notes.tmp", "m1.txt.tmp", "m   2.txt.tmpx", "mtxq.txt.tmp"})
        std::ofstream(std::string("email/") + name) << name;
    const std::string outside = dir_ + "/outside.txt";
    std::ofstream(outside) << "keep me\n";
    fs::create_symlink(outside, "email/m   3.txt.tmp");
    db_set_email_enabled(0);
    mail_start();
    std::set<std::string> files;
    for (const auto& e : fs::directory_iterator("email")) files.insert(e.path().filename().string());
    EXPECT_EQ(files, (std::set<std::string>{"m   1.txt", "mroute.txt", "mtxq.txt", "notes.tmp", "m1.txt.tmp",
                                            "m   2.txt.tmpx", "mtxq.txt.tmp", "m   3.txt.tmp"}));
    EXPECT_EQ(read_file("email/m   1.txt"), "kept\r\n.\r\n");
    EXPECT_EQ(read_file(outside), "keep me\n");
    for (const std::string& name : left)
        EXPECT_EQ(
            console_.count("[SMTP unfinished mail file email/" + name + " left by an interrupted message: removed]\n"),
            1)
            << console_.joined();
}

// Links planted in email/ are never followed: not for a mail file, not for
// the queue file, not for reading mail out over POP3.
TEST_F(MailHostile, LinksInTheMailFolderAreNotFollowed) {
    const std::string outside = dir_ + "/outside.txt";
    std::ofstream(outside) << "keep me\n";
    fs::create_symlink(outside, "email/m   1.txt");
    start();
    {
        RawClient c(smtp_port_);
        ASSERT_FALSE(c.read_line().empty());
        send_message(c, "mail");
    }
    EXPECT_EQ(read_file(outside), "keep me\n");
    EXPECT_TRUE(fs::is_symlink("email/m   1.txt"));
    EXPECT_EQ(read_file("email/m   2.txt"), "mail\r\n.\r\n");
    // The queue file as a link: refused, the outside file untouched.
    fs::rename(kMailQueueFile, "email/saved.txt");
    fs::create_symlink(outside, kMailQueueFile);
    {
        RawClient c(smtp_port_);
        ASSERT_FALSE(c.read_line().empty());
        c.send("RCPT TO:<bob@ship.example.net>\r\n");
        expect_replies(c, "451 Unable to open ALE Queue File\r\n");
    }
    EXPECT_EQ(read_file(outside), "keep me\n");
    // POP3 lists a queued name that is a link as unreadable, never its target.
    fs::remove(kMailQueueFile);
    std::ofstream(kMailQueueFile) << "email/m   1.txt SHIP 0\nemail/m   2.txt SHIP 0\n";
    RawClient p(pop3_port_);
    ASSERT_FALSE(p.read_line().empty());
    p.send("USER a\r\nPASS b\r\nSTAT\r\nQUIT\r\n");
    expect_replies(p, "+OK\r\n+OK\r\n+OK 1 6\r\n+OK\r\n");
}

}  // namespace
