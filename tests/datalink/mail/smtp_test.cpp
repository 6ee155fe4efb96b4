// The SMTP server against smtplib and raw sockets.
#include <sys/wait.h>

#include <filesystem>
#include <string>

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
        EXPECT_EQ(c.read(4), "250\n");
        chunk(c, "MAIL FROM:<op@station>\r\n");
        EXPECT_EQ(c.read(7), "250 OK\n");
        chunk(c, "RCPT TO:<bob@ship.example.net>\r\n");
        EXPECT_EQ(c.read(7), "250 OK\n");
    }
};

TEST_F(SmtpTest, SmtplibSendsTwoMessagesOnOneConnectionIntoFilesOfTheirOwn) {
    int status = 0;
    std::string out = run_python("send " + std::to_string(smtp_port_), &status);
    ASSERT_EQ(status, 0) << out;
    EXPECT_EQ(out,
              "connect 220\n"
              "helo 250\n"
              "first refused [('x@nowhere.org', 550)]\n"
              "second refused []\n"
              "quit 221\n");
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
              "helo 250\n"
              "refused [('x@nowhere.org', 550, 'No ALE Address map')]\n"
              "quit 221\n");
    EXPECT_FALSE(exists(kMailQueueFile));
}

TEST_F(SmtpTest, UnknownOrLowerCaseCommandsGetNoReply) {
    auto c = smtp_client();
    // Each unanswered chunk is followed by one that is answered: the first
    // bytes that come back must be that reply.
    for (const char* silent : {"EHLO client\r\n", "helo client\r\n", "HE", "NOOP\r\n", "\r\n"}) {
        chunk(*c, silent);
        chunk(*c, "MAIL FROM:<a@b>\r\n");
        EXPECT_EQ(c->read(7), "250 OK\n") << silent;
    }
}

TEST_F(SmtpTest, DataGetsExactlyOne354AndTheEndOneReply) {
    auto c = smtp_client();
    open_message(*c);
    chunk(*c, "DATA\r\n");
    chunk(*c, "Subject: x\r\n\r\nDATA\r\nRCPT TO:<x@ship.example.net>\r\n");
    chunk(*c, "\r\n.\r\n");
    EXPECT_EQ(c->read(11), "354\n250 OK\n");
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
        EXPECT_EQ(c->read(4), "354\n");
        chunk(*c, k.first);
        chunk(*c, std::string(k.second) + "ignored after the end");
        EXPECT_EQ(c->read(7), "250 OK\n");
        std::string name = mail_file_name(static_cast<std::uint32_t>(10 + n));
        EXPECT_EQ(read_file(name), "text\r\n.\r\n") << name;
        ++n;
    }
}

TEST_F(SmtpTest, QuitOrRsetAfterTheEndInTheSameChunkIsAnswered) {
    auto c = smtp_client();
    open_message(*c);
    chunk(*c, "DATA\r\n");
    EXPECT_EQ(c->read(4), "354\n");
    chunk(*c, "body\r\n.\r\nRSET\r\nQUIT\r\n");
    EXPECT_EQ(c->read(15), "250 OK\n250\n221\n");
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
    EXPECT_EQ(c->read(11), "354\n250 OK\n");
    EXPECT_EQ(read_file(kMailQueueFile), "email/m   B.txt SHIP 0\n");
    EXPECT_EQ(read_file("email/m   B.txt"), "whole\r\n.\r\n");
}

TEST_F(SmtpTest, RecipientsBeforeHeloOrAfterAMessageGetANewFile) {
    auto c = smtp_client();
    chunk(*c, "RCPT TO:<bob@ship.example.net>\r\n");
    chunk(*c, "DATA\r\n");
    chunk(*c, "one\r\n.\r\n");
    EXPECT_EQ(c->read(18), "250 OK\n354\n250 OK\n");
    chunk(*c, "RCPT TO:<amy@base.example.net>\r\n");
    chunk(*c, "RCPT TO:<cat@base.example.net>\r\n");
    chunk(*c, "DATA\r\n");
    chunk(*c, "two\r\n.\r\n");
    EXPECT_EQ(c->read(25), "250 OK\n250 OK\n354\n250 OK\n");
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
    EXPECT_EQ(c->read(4 + 4 + 24), "250\n354\n554 No valid recipients\n");
    EXPECT_EQ(read_file(kMailQueueFile), "");
}

TEST_F(SmtpTest, RefusedRecipientsAndFilesThatCannotBeOpened) {
    auto c = smtp_client();
    chunk(*c, "HELO client\r\n");
    EXPECT_EQ(c->read(4), "250\n");
    // No route, no domain, a domain over 39 characters (cut by no buffer).
    for (std::string rcpt : {std::string("RCPT TO:<bob@ship.example.org>\r\n"), std::string("RCPT TO:<bob>\r\n"),
                             "RCPT TO:<bob@" + std::string(40, 'x') + ".example.net>\r\n"}) {
        chunk(*c, rcpt);
        EXPECT_EQ(c->read(23), "550 No ALE Address map\n") << rcpt;
    }
    // A queue file that cannot be opened (a folder in its place).
    std::filesystem::create_directory(kMailQueueFile);
    chunk(*c, "RCPT TO:<bob@ship.example.net>\r\n");
    EXPECT_EQ(c->read(34), "550 Unable to open ALE Queue File\n");
    std::filesystem::remove(kMailQueueFile);
    // A mail file that cannot be created: the data is read and dropped.
    std::filesystem::create_directory("email/m   B.txt");
    chunk(*c, "RSET\r\n");
    chunk(*c, "RCPT TO:<bob@ship.example.net>\r\n");
    chunk(*c, "DATA\r\n");
    chunk(*c, "RCPT TO:<x@ship.example.net>\r\n.\r\n");
    EXPECT_EQ(c->read(4 + 7 + 4 + 29), "250\n250 OK\n354\n451 Unable to open Mail File\n");
    EXPECT_EQ(read_file(kMailQueueFile), "");
    // The dialogue goes on as usual.
    chunk(*c, "QUIT\r\n");
    EXPECT_EQ(c->read(4), "221\n");
}

TEST_F(SmtpTest, AHundredRecipientsPerMessageAtMost) {
    auto c = smtp_client();
    chunk(*c, "HELO client\r\n");
    EXPECT_EQ(c->read(4), "250\n");
    for (int i = 0; i < 100; ++i) {
        chunk(*c, "RCPT TO:<r" + std::to_string(i) + "@ship.example.net>\r\n");
        ASSERT_EQ(c->read(7), "250 OK\n") << i;
    }
    chunk(*c, "RCPT TO:<last@ship.example.net>\r\n");
    EXPECT_EQ(c->read(24), "452 Too many recipients\n");
}

TEST_F(SmtpTest, OverlongAndBinaryChunksAreTakenInPiecesSafely) {
    auto c = smtp_client();
    // 3000 bytes: three chunks of 1000; only the first is a command.
    std::string rcpt = "RCPT TO:<bob@" + std::string(2987, 'x');
    c->send(rcpt);
    ASSERT_TRUE(console_.wait_for(std::string(1000, 'x')));
    ASSERT_TRUE(console_.wait_for(rcpt.substr(0, 1000)));
    ASSERT_TRUE(console_.wait_for(std::string(1000, 'x'), 2));
    // A command with NUL bytes is logged up to the first one and taken by
    // its first four bytes.
    chunk(*c, std::string("MAIL\0FROM\0\r\n", 12));
    EXPECT_EQ(c->read(23 + 7), "550 No ALE Address map\n250 OK\n");
    // Binary message bytes are stored unchanged.
    open_message(*c);
    chunk(*c, "DATA\r\n");
    chunk(*c, std::string("\xff\0\x80\r\n.\r\n", 8));
    EXPECT_EQ(c->read(11), "354\n250 OK\n");
    EXPECT_EQ(read_file("email/m   A.txt"), std::string("\xff\0\x80\r\n.\r\n", 8));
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
