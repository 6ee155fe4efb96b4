// The SMTP server against smtplib and raw sockets.
#include <sys/wait.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "core/db.h"
#include "datalink/mail/mail.h"
#include "datalink/mail/mail_support.h"

namespace {

class SmtpTest : public MailTest {
protected:
    void SetUp() override {
        MailTest::SetUp();
        write_routes("base.example.net BASE\n*.example.net SHIP\n");
        db_set_mail_counter(10);
        start();
    }
    // HELO, MAIL and one RCPT for a routed recipient.
    void open_message(RawClient& c) {
        chunk(c, "HELO client\r\n");
        EXPECT_EQ(c.read(kHeloOk.size()), kHeloOk);
        chunk(c, "MAIL FROM:<op@station>\r\n");
        EXPECT_EQ(c.read(8), "250 OK\r\n");
        chunk(c, "RCPT TO:<bob@ship.example.net>\r\n");
        EXPECT_EQ(c.read(8), "250 OK\r\n");
    }
};

TEST_F(SmtpTest, SmtplibSendsTwoMessagesOnOneConnectionIntoFilesOfTheirOwn) {
    int status = 0;
    std::string out = run_python("send " + std::to_string(smtp_port_), &status);
    ASSERT_EQ(status, 0) << out;
    EXPECT_EQ(out,
              "connect 220\n"
              "ehlo " +
                  mail_domain() +
                  "\nSIZE 16777216\n"
                  "first refused [('x@nowhere.org', 550)]\n"
                  "second refused []\n"
                  "noop 250\n"
                  "quit 221\n");
    // smtplib greets with EHLO and speaks lower case.
    EXPECT_NE(console_.joined().find("ehlo "), std::string::npos);
    EXPECT_NE(console_.joined().find("mail FROM:<op@station>"), std::string::npos);
    // Counter 10 names the first file: three blanks and "A". The message is
    // stored as sent, dot-stuffing and end sequence included.
    EXPECT_EQ(read_file("email/m   A.txt"), "Subject: first\r\n\r\n..dot line\r\nplain\r\n.\r\n");
    EXPECT_EQ(read_file("email/m   B.txt"), "Subject: second\r\n\r\nbody\r\n.\r\n");
    EXPECT_EQ(read_file(kMailQueueFile),
              "email/m   A.txt SHIP 0\n"
              "email/m   B.txt BASE 0\n");
    EXPECT_EQ(db_get_mail_counter(), 12);
}

TEST_F(SmtpTest, SmtplibSeesARecipientWithoutRouteRefused) {
    int status = 0;
    std::string out = run_python("refused " + std::to_string(smtp_port_), &status);
    ASSERT_EQ(status, 0) << out;
    EXPECT_EQ(out,
              "connect 220\n"
              "refused [('x@nowhere.org', 550, 'No ALE Address map')]\n"
              "quit 221\n");
    EXPECT_FALSE(exists(kMailQueueFile));
}

TEST_F(SmtpTest, CurlDeliversAMessageAsItComes) {
    std::ofstream("letter.txt", std::ios::binary) << "Subject: by curl\r\n\r\nhello\r\n";
    int status = 0;
    std::string out = run_shell("curl -sS --max-time 20 smtp://127.0.0.1:" + std::to_string(smtp_port_) +
                                    " --mail-from op@station --mail-rcpt bob@ship.example.net -T letter.txt",
                                &status);
    ASSERT_EQ(status, 0) << out;
    EXPECT_EQ(read_file("email/m   A.txt"), "Subject: by curl\r\n\r\nhello\r\n.\r\n");
    EXPECT_EQ(read_file(kMailQueueFile), "email/m   A.txt SHIP 0\n");
    // curl greets with EHLO.
    EXPECT_NE(console_.joined().find("EHLO "), std::string::npos);
}

TEST_F(SmtpTest, TenMegabytesAreTakenAtSocketSpeedAndNeverLogged) {
    const std::size_t before = console_.joined().size();
    int status = 0;
    const std::size_t size = 10u << 20;
    std::string out = run_python("big " + std::to_string(smtp_port_) + " " + std::to_string(size), &status);
    ASSERT_EQ(status, 0) << out;
    EXPECT_NE(out.find("refused []"), std::string::npos) << out;
    std::printf("10 MB message through smtplib: %s", out.substr(out.find("seconds")).c_str());
    const std::string stored = read_file("email/m   A.txt");
    EXPECT_GT(stored.size(), size - 1000);
    EXPECT_EQ(stored.substr(0, 14), "Subject: big\r\n");
    // The log has the commands and the size, never the text: a few hundred
    // bytes for ten megabytes.
    const std::string log = console_.joined().substr(before);
    EXPECT_EQ(log.find("xxxxxxxx"), std::string::npos);
    EXPECT_EQ(log.find("Subject"), std::string::npos);
    EXPECT_LT(log.size(), 2000u) << log.substr(0, 2000);
    EXPECT_NE(log.find("SMTP message of " + std::to_string(stored.size()) +
                       " bytes for 1 recipients, saved as email/m   A.txt"),
              std::string::npos)
        << log;
}

TEST_F(SmtpTest, EveryCommandGetsAReplyInEitherCase) {
    const std::string ehlo = "250-" + mail_domain() + "\r\n250 SIZE " + std::to_string(mail_max_message()) + "\r\n";
    struct Case {
        std::string command;
        std::string reply;
    } cases[] = {
        {"EHLO client\r\n", ehlo},
        {"ehlo client\n", ehlo},
        {"helo client\r\n", kHeloOk},
        {"mail FROM:<a@b>\r\n", "250 OK\r\n"},
        {"MAIL FROM:<a@b> SIZE=16777216\r\n", "250 OK\r\n"},
        {"MAIL FROM:<a@b> SIZE=16777217\r\n", "552 5.3.4 Message size exceeds fixed limit of 16777216 bytes\r\n"},
        {"Rcpt TO:<bob@ship.example.net>\r\n", "250 OK\r\n"},
        {"RCPT TO:<Bob@SHIP.Example.NET>\r\n", "250 OK\r\n"},
        {"rset\r\n", "250 OK\r\n"},
        {"noop\r\n", "250 OK\r\n"},
        {"VRFY bob\r\n", "502 Command not implemented\r\n"},
        {"starttls\r\n", "502 Command not implemented\r\n"},
        {"AUTH PLAIN AHVzZXIAc2VjcmV0\r\n", "502 Command not implemented\r\n"},
        {"NO", ""},
        {"PE\r\n", "500 Command not recognised\r\n"},
        // A verb is the whole word: one with more letters is none of ours.
        {"HELOX client\r\n", "500 Command not recognised\r\n"},
        {"EHLOX client\r\n", "500 Command not recognised\r\n"},
        {"MAILX FROM:<a@b>\r\n", "500 Command not recognised\r\n"},
        {"RCPTX TO:<bob@ship.example.net>\r\n", "500 Command not recognised\r\n"},
        {"DATAX\r\n", "500 Command not recognised\r\n"},
        {"RSETX\r\n", "500 Command not recognised\r\n"},
        {"NOOPX\r\n", "500 Command not recognised\r\n"},
        {"STAR\r\n", "500 Command not recognised\r\n"},
        {"VRFYX bob\r\n", "500 Command not recognised\r\n"},
        {"QUITX\r\n", "500 Command not recognised\r\n"},
        {"\r\n", "500 Command not recognised\r\n"},
        {"quit\r\n", kBye},
    };
    auto c = smtp_client();
    for (const Case& k : cases) {
        chunk(*c, k.command);
        if (!k.reply.empty()) {
            EXPECT_EQ(c->read(k.reply.size()), k.reply) << k.command;
        }
    }
    // QUIT ends the connection at once.
    EXPECT_TRUE(c->closed_by_peer());
    // One line per command with its size; an AUTH line's data never.
    EXPECT_EQ(console_.count("[SMTP AUTH ... (27 bytes)]\n"), 1);
    EXPECT_EQ(console_.joined().find("AHVzZXIAc2VjcmV0"), std::string::npos);
    EXPECT_EQ(console_.count("[SMTP rset (4 bytes)]\n"), 1);
}

TEST_F(SmtpTest, DataGetsExactlyOne354AndTheEndOneReply) {
    auto c = smtp_client();
    open_message(*c);
    chunk(*c, "DATA\r\n");
    chunk(*c, "Subject: x\r\n\r\nDATA\r\nRCPT TO:<x@ship.example.net>\r\n");
    chunk(*c, "\r\n.\r\n");
    expect_replies(*c, kDataGo + "250 OK\r\n");
    EXPECT_EQ(read_file("email/m   A.txt"), "Subject: x\r\n\r\nDATA\r\nRCPT TO:<x@ship.example.net>\r\n\r\n.\r\n");
    EXPECT_EQ(read_file(kMailQueueFile), "email/m   A.txt SHIP 0\n");
}

TEST_F(SmtpTest, EndSequenceSplitOverChunksClosesAtTheRightByte) {
    struct Case {
        const char* first;
        const char* second;
    } cases[] = {{"text\r\n.\r", "\n"}, {"text\r", "\n.\r\n"}, {"text\r\n", ".\r\n"}};
    auto c = smtp_client();
    int n = 0;
    for (const Case& k : cases) {
        open_message(*c);
        chunk(*c, "DATA\r\n");
        EXPECT_EQ(c->read(kDataGo.size()), kDataGo);
        chunk(*c, k.first);
        chunk(*c, std::string(k.second) + "NOOP\r\n");
        expect_replies(*c, "250 OK\r\n250 OK\r\n");
        std::string name = mail_file_name(static_cast<std::uint32_t>(10 + n));
        EXPECT_EQ(read_file(name), "text\r\n.\r\n") << name;
        ++n;
    }
}

TEST_F(SmtpTest, QuitOrRsetAfterTheEndInTheSameChunkIsAnswered) {
    auto c = smtp_client();
    open_message(*c);
    chunk(*c, "DATA\r\n");
    EXPECT_EQ(c->read(kDataGo.size()), kDataGo);
    chunk(*c, "body\r\n.\r\nRSET\r\nQUIT\r\n");
    expect_replies(*c, "250 OK\r\n250 OK\r\n" + kBye);
    EXPECT_EQ(read_file("email/m   A.txt"), "body\r\n.\r\n");
}

TEST_F(SmtpTest, ClientGoneInTheMiddleOfAMessageQueuesNothing) {
    {
        auto c = smtp_client();
        open_message(*c);
        chunk(*c, "DATA\r\n");
        chunk(*c, "half a message\r\n");
    }
    // The next client is served from a clean state.
    auto c = smtp_client();
    open_message(*c);
    chunk(*c, "DATA\r\n");
    chunk(*c, "whole\r\n.\r\n");
    expect_replies(*c, kDataGo + "250 OK\r\n");
    EXPECT_EQ(read_file(kMailQueueFile), "email/m   B.txt SHIP 0\n");
    EXPECT_EQ(read_file("email/m   B.txt"), "whole\r\n.\r\n");
}

TEST_F(SmtpTest, RecipientsBeforeHeloOrAfterAMessageGetANewFile) {
    auto c = smtp_client();
    chunk(*c, "RCPT TO:<bob@ship.example.net>\r\n");
    chunk(*c, "DATA\r\n");
    chunk(*c, "one\r\n.\r\n");
    expect_replies(*c, "250 OK\r\n" + kDataGo + "250 OK\r\n");
    chunk(*c, "RCPT TO:<amy@base.example.net>\r\n");
    chunk(*c, "RCPT TO:<cat@base.example.net>\r\n");
    chunk(*c, "DATA\r\n");
    chunk(*c, "two\r\n.\r\n");
    expect_replies(*c, "250 OK\r\n250 OK\r\n" + kDataGo + "250 OK\r\n");
    EXPECT_EQ(read_file("email/m   A.txt"), "one\r\n.\r\n");
    EXPECT_EQ(read_file("email/m   B.txt"), "two\r\n.\r\n");
    EXPECT_EQ(read_file(kMailQueueFile),
              "email/m   A.txt SHIP 0\n"
              "email/m   B.txt BASE 0\n"
              "email/m   B.txt BASE 0\n");
}

TEST_F(SmtpTest, RsetForgetsTheRecipients) {
    auto c = smtp_client();
    open_message(*c);
    chunk(*c, "RSET\r\n");
    chunk(*c, "DATA\r\n");
    chunk(*c, "nobody\r\n.\r\n");
    expect_replies(*c, "250 OK\r\n" + kDataGo + "554 No valid recipients\r\n");
    EXPECT_EQ(read_file(kMailQueueFile), "");
}

TEST_F(SmtpTest, RefusedRecipientsAndFilesThatCannotBeOpened) {
    auto c = smtp_client();
    chunk(*c, "HELO client\r\n");
    EXPECT_EQ(c->read(kHeloOk.size()), kHeloOk);
    // No route, no domain, a domain over 39 characters (cut by no buffer).
    for (const std::string& rcpt : {std::string("RCPT TO:<bob@ship.example.org>\r\n"), std::string("RCPT TO:<bob>\r\n"),
                                    "RCPT TO:<bob@" + std::string(40, 'x') + ".example.net>\r\n"}) {
        chunk(*c, rcpt);
        EXPECT_EQ(c->read(24), "550 No ALE Address map\r\n") << rcpt;
    }
    // A route file that is there and cannot be read (a folder in its
    // place): nothing is refused for good.
    std::filesystem::remove(kMailRouteFile);
    std::filesystem::create_directory(kMailRouteFile);
    chunk(*c, "RCPT TO:<bob@ship.example.net>\r\n");
    EXPECT_EQ(c->read(40), "451 Unable to read the ALE Address map\r\n");
    std::filesystem::remove(kMailRouteFile);
    chunk(*c, "RCPT TO:<bob@ship.example.net>\r\n");
    EXPECT_EQ(c->read(24), "550 No ALE Address map\r\n") << "no route file: no route";
    write_routes("base.example.net BASE\n*.example.net SHIP\n");
    // A queue file that cannot be opened (a folder in its place).
    std::filesystem::create_directory(kMailQueueFile);
    chunk(*c, "RCPT TO:<bob@ship.example.net>\r\n");
    EXPECT_EQ(c->read(35), "451 Unable to open ALE Queue File\r\n");
    std::filesystem::remove(kMailQueueFile);
    // Something in the way of a mail file's name (here a folder) is left
    // alone: the message goes under the next free name.
    std::filesystem::create_directory("email/m   B.txt");
    chunk(*c, "RSET\r\n");
    chunk(*c, "RCPT TO:<bob@ship.example.net>\r\n");
    chunk(*c, "DATA\r\n");
    chunk(*c, "RCPT TO:<x@ship.example.net>\r\n.\r\n");
    expect_replies(*c, "250 OK\r\n250 OK\r\n" + kDataGo + "250 OK\r\n");
    EXPECT_TRUE(std::filesystem::is_directory("email/m   B.txt"));
    EXPECT_EQ(read_file(kMailQueueFile), "email/m   C.txt SHIP 0\n");
    EXPECT_EQ(read_file("email/m   C.txt"), "RCPT TO:<x@ship.example.net>\r\n.\r\n");
    // The dialogue goes on as usual.
    chunk(*c, "QUIT\r\n");
    EXPECT_EQ(c->read(kBye.size()), kBye);
}

// The queue turns unusable after the recipient was taken: the client hears
// 451 at the end of the data, the log says once why, and nothing of the
// message is kept, so that the client's retry, once the queue is mended,
// leaves exactly one copy and one queue line.
TEST_F(SmtpTest, A451AfterTheDataKeepsNothingTheRetryWouldDouble) {
    const std::string queue_refused = "451 Unable to open ALE Queue File\r\n";
    const std::string message = "Subject: once\r\n\r\nonly once\r\n.\r\n";
    auto mail_files = [] {
        std::vector<std::string> out;
        for (const auto& e : std::filesystem::directory_iterator("email"))
            if (e.path().filename() != "mroute.txt" && e.path().filename() != "mtxq.txt")
                out.push_back(e.path().filename().string());
        return out;
    };
    auto c = smtp_client();
    open_message(*c);
    std::filesystem::remove(kMailQueueFile);
    std::filesystem::create_directory(kMailQueueFile);
    chunk(*c, "DATA\r\n");
    chunk(*c, message);
    expect_replies(*c, kDataGo + queue_refused);
    EXPECT_EQ(mail_files(), std::vector<std::string>{});
    const std::string why = "[SMTP 451 Unable to open ALE Queue File: email/mtxq.txt: Is a directory]\n";
    EXPECT_TRUE(console_.wait_for("[SMTP message of 31 bytes for 1 recipients, not saved]\n"));
    EXPECT_TRUE(console_.wait_for(why));
    // A RCPT refused for the same cause is logged the same way.
    chunk(*c, "RCPT TO:<bob@ship.example.net>\r\n");
    EXPECT_EQ(c->read(queue_refused.size()), queue_refused);
    EXPECT_TRUE(console_.wait_for(why, 2));

    // Mended: the client sends the message again.
    std::filesystem::remove(kMailQueueFile);
    chunk(*c, "RSET\r\n");
    EXPECT_EQ(c->read(8), "250 OK\r\n");
    open_message(*c);
    chunk(*c, "DATA\r\n");
    chunk(*c, message);
    expect_replies(*c, kDataGo + "250 OK\r\n");
    const std::vector<std::string> files = mail_files();
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(read_file("email/" + files[0]), message);
    EXPECT_EQ(read_file(kMailQueueFile), "email/" + files[0] + " SHIP 0\n");
    EXPECT_EQ(console_.count(why), 2);
}

TEST_F(SmtpTest, AHundredRecipientsPerMessageAtMost) {
    auto c = smtp_client();
    chunk(*c, "HELO client\r\n");
    EXPECT_EQ(c->read(kHeloOk.size()), kHeloOk);
    for (int i = 0; i < 100; ++i) {
        chunk(*c, "RCPT TO:<r" + std::to_string(i) + "@ship.example.net>\r\n");
        ASSERT_EQ(c->read(8), "250 OK\r\n") << i;
    }
    chunk(*c, "RCPT TO:<last@ship.example.net>\r\n");
    EXPECT_EQ(c->read(25), "452 Too many recipients\r\n");
}

TEST_F(SmtpTest, OverlongAndBinaryLinesAreTakenSafely) {
    auto c = smtp_client();
    // A command line over the limit is answered once, in whatever pieces it
    // comes, and passed over up to its line end; the next line is a command.
    const std::string rcpt = "RCPT TO:<bob@" + std::string(2987, 'x');
    c->send(rcpt.substr(0, 700));
    c->send(rcpt.substr(700));
    ASSERT_TRUE(console_.wait_for("[SMTP command line over 1000 bytes: refused]\n"));
    c->send("\r\nNOOP\r\n");
    expect_replies(*c, "500 5.5.2 Line too long\r\n250 OK\r\n");
    EXPECT_EQ(console_.joined().find(std::string(100, 'x')), std::string::npos);
    // A command with NUL bytes is logged with dots for them and taken by
    // its first four bytes.
    chunk(*c, std::string("MAIL\0FROM\0\r\n", 12));
    EXPECT_EQ(c->read(8), "250 OK\r\n");
    // Binary message bytes are stored unchanged.
    open_message(*c);
    chunk(*c, "DATA\r\n");
    chunk(*c, std::string("\xff\0\x80\r\n.\r\n", 8));
    expect_replies(*c, kDataGo + "250 OK\r\n");
    EXPECT_EQ(read_file("email/m   A.txt"), std::string("\xff\0\x80\r\n.\r\n", 8));
}

// The SMTP thread takes mail file names while the engine saves the
// database: the counter is read and written under the database's lock (a
// ThreadSanitizer build of this test reports the unlocked form), and every
// name is taken once.
TEST_F(SmtpTest, CounterTakenWhileTheDatabaseIsSavedLosesNoNumber) {
    db_set_file_name((dir_ + "/ALE.DAT").c_str());
    std::atomic<bool> done{false};
    std::thread saver([&] {
        while (!done.load()) db_save();
    });
    auto c = smtp_client();
    for (int i = 0; i < 200; ++i) {
        chunk(*c, "HELO client\r\n");
        ASSERT_EQ(c->read(kHeloOk.size()), kHeloOk) << i;
    }
    done = true;
    saver.join();
    EXPECT_EQ(db_get_mail_counter(), 210);
}

TEST_F(SmtpTest, MailFileNamesFollowTheCounter) {
    EXPECT_EQ(mail_file_name(10), "email/m   A.txt");
    EXPECT_EQ(mail_file_name(0xFFF), "email/m FFF.txt");
    EXPECT_EQ(mail_file_name(0x12345), "email/m12345.txt");
    db_set_mail_counter(-1);  // 0xFFFFFFFF, the last before the wrap
    EXPECT_EQ(mail_take_file_name(), "email/mFFFFFFFF.txt");
    EXPECT_EQ(db_get_mail_counter(), 0);
    EXPECT_EQ(mail_take_file_name(), "email/m   0.txt");
}

}  // namespace
