// The POP3 responder against poplib and raw sockets.
#include <sys/wait.h>

#include <cstring>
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
        EXPECT_EQ(c->read_line(), "+OK POP3 Server Ready\r\n");
        return c;
    }
};

TEST_F(Pop3Test, PoplibLogsInAndFindsAnEmptyMailbox) {
    int status = 0;
    std::string out = run_python("pop3 " + std::to_string(pop3_port_), &status);
    ASSERT_EQ(status, 0) << out;
    EXPECT_EQ(out,
              "welcome +OK POP3 Server Ready\n"
              "capa ['TOP', 'UIDL', 'USER']\n"
              "user +OK\n"
              "pass +OK\n"
              "stat (0, 0)\n"
              "list +OK 0 messages []\n"
              "retr -ERR no such message\n"
              "quit +OK\n");
    // The user name is logged, the password never.
    EXPECT_EQ(console_.count("USER operator\r\n"), 1);
    EXPECT_EQ(console_.count("PASS\n"), 1);
    EXPECT_EQ(console_.joined().find("secret-word"), std::string::npos);
}

TEST_F(Pop3Test, CurlListsTheEmptyMailboxAndIsRefusedAMessage) {
    const std::string url = "pop3://127.0.0.1:" + std::to_string(pop3_port_);
    int status = 0;
    std::string out = run_shell("curl -sS --max-time 20 -u operator:secret " + url + "/", &status);
    EXPECT_EQ(status, 0) << out;
    // The listing holds no message (curl passes on the line end before the
    // listing's final dot).
    EXPECT_TRUE(out == "" || out == "\r\n") << out;
    // Message 1 does not exist: curl reports the -ERR reply at once (its
    // status for a timeout is 28).
    out = run_shell("curl -sS --max-time 20 -u operator:secret " + url + "/1", &status);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_NE(WEXITSTATUS(status), 0) << out;
    EXPECT_NE(WEXITSTATUS(status), 28) << out;
    EXPECT_EQ(console_.joined().find("secret"), std::string::npos);
}

TEST_F(Pop3Test, EveryCommandGetsAReplyAndTheMailboxIsEmpty) {
    struct Case {
        const char* command;
        const char* reply;
    } cases[] = {
        // Before the log-in only the log-in, CAPA and QUIT are taken.
        {"STAT\r\n", "-ERR log in with USER and PASS first\r\n"},
        {"LIST\r\n", "-ERR log in with USER and PASS first\r\n"},
        {"capa\r\n", "+OK\r\nUSER\r\nUIDL\r\nTOP\r\n.\r\n"},
        {"user any\r\n", "+OK\r\n"},
        {"pass any\r\n", "+OK\r\n"},
        {"stat\r\n", "+OK 0 0\r\n"},
        {"LIST\r\n", "+OK 0 messages\r\n.\r\n"},
        {"list 1\r\n", "-ERR no such message\r\n"},
        {"UIDL\r\n", "+OK 0 messages\r\n.\r\n"},
        {"RETR 1\r\n", "-ERR no such message\r\n"},
        {"TOP 1 0\r\n", "-ERR no such message\r\n"},
        {"DELE 1\r\n", "-ERR no such message\r\n"},
        {"NOOP\r\n", "+OK\r\n"},
        {"RSET\r\n", "+OK\r\n"},
        {"APOP x y\r\n", "-ERR command not supported\r\n"},
        {"USER x\r\n", "-ERR command not supported\r\n"},
        {"quit\r\n", "+OK\r\n"},
    };
    auto c = client();
    for (const Case& k : cases) {
        chunk(*c, k.command);
        EXPECT_EQ(c->read(std::strlen(k.reply)), k.reply) << k.command;
    }
}

TEST_F(Pop3Test, EachClientStartsLoggedOut) {
    {
        auto c = client();
        chunk(*c, "PASS any\r\n");
        EXPECT_EQ(c->read(5), "+OK\r\n");
    }
    auto c = client();
    chunk(*c, "STAT\r\n");
    chunk(*c, "QUIT\r\n");
    EXPECT_EQ(c->read(38 + 5), "-ERR log in with USER and PASS first\r\n+OK\r\n");
}

TEST_F(Pop3Test, LongLinesAreTakenInChunksOfTwoHundredBytes) {
    auto c = client();
    std::string line = "USER " + std::string(395, 'u');  // 400 bytes
    c->send(line);
    ASSERT_TRUE(console_.wait_for(line.substr(0, 200)));
    ASSERT_TRUE(console_.wait_for(line.substr(200)));
    EXPECT_EQ(c->read(5 + 38), "+OK\r\n-ERR log in with USER and PASS first\r\n");
    chunk(*c, "QUIT\r\n");
    EXPECT_EQ(c->read(5), "+OK\r\n");
}

}  // namespace
