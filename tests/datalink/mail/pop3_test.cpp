// The POP3 responder against poplib and raw sockets.
#include <string>

#include "datalink/mail/mail.h"
#include "datalink/mail/mail_support.h"

namespace {

class Pop3Test : public MailTest {
protected:
    void SetUp() override {
        MailTest::SetUp();
        start();
    }
    std::unique_ptr<RawClient> client() {
        auto c = std::make_unique<RawClient>(pop3_port_);
        EXPECT_TRUE(c->connected());
        EXPECT_EQ(c->read_line(), "+OK POP3 Server Ready\n");
        return c;
    }
};

TEST_F(Pop3Test, PoplibLogsInAndFindsAnEmptyMailbox) {
    int status = 0;
    std::string out = run_python("pop3 " + std::to_string(pop3_port_), &status);
    ASSERT_EQ(status, 0) << out;
    EXPECT_EQ(out,
              "welcome +OK POP3 Server Ready\n"
              "user +OK\n"
              "pass +OK\n"
              "stat (0, 0)\n"
              "quit +OK\n");
    // The user name is logged, the password never.
    EXPECT_EQ(console_.count("USER operator\r\n"), 1);
    EXPECT_EQ(console_.count("PASS\n"), 1);
    EXPECT_EQ(console_.joined().find("secret-word"), std::string::npos);
}

TEST_F(Pop3Test, NothingButStatAfterTheLogInIsAnswered) {
    auto c = client();
    // Before the log-in STAT is not answered; mailbox commands never are.
    for (const char* silent : {"STAT\r\n", "LIST\r\n", "RETR 1\r\n", "CAPA\r\n"}) {
        chunk(*c, silent);
        chunk(*c, "USER any\r\n");
        EXPECT_EQ(c->read(4), "+OK\n") << silent;
    }
    chunk(*c, "PASS any\r\n");
    EXPECT_EQ(c->read(4), "+OK\n");
    for (const char* silent : {"LIST\r\n", "RETR 1\r\n", "TOP 1 0\r\n", "UIDL\r\n", "USER x\r\n", "PASS y\r\n"}) {
        chunk(*c, silent);
        chunk(*c, "STAT\r\n");
        EXPECT_EQ(c->read(8), "+OK 0 0\n") << silent;
    }
    chunk(*c, "QUIT\r\n");
    EXPECT_EQ(c->read(4), "+OK\n");
}

TEST_F(Pop3Test, EachClientStartsLoggedOut) {
    {
        auto c = client();
        chunk(*c, "PASS any\r\n");
        EXPECT_EQ(c->read(4), "+OK\n");
    }
    auto c = client();
    chunk(*c, "STAT\r\n");
    chunk(*c, "QUIT\r\n");
    EXPECT_EQ(c->read(4), "+OK\n");
}

TEST_F(Pop3Test, LongLinesAreTakenInChunksOfTwoHundredBytes) {
    auto c = client();
    std::string line = "USER " + std::string(395, 'u');  // 400 bytes
    c->send(line);
    ASSERT_TRUE(console_.wait_for(line.substr(0, 200)));
    ASSERT_TRUE(console_.wait_for(line.substr(200)));
    EXPECT_EQ(c->read(4), "+OK\n");
    chunk(*c, "QUIT\r\n");
    EXPECT_EQ(c->read(4), "+OK\n");
}

}  // namespace
