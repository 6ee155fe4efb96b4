// The POP3 server against poplib, curl and raw sockets.
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/db.h"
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

// The mailbox as a mail client sees it: the message smtplib delivered,
// listed and retrieved by poplib and curl.
class Pop3MailboxTest : public Pop3Test {
protected:
    void SetUp() override {
        Pop3Test::SetUp();
        write_routes("*.example.net SHIP\n");
        db_set_mail_counter(10);
    }
    // The message mail_clients.py sends, as a mail client reads it back.
    static constexpr const char* kDotted =
        "From: op@station\r\nTo: bob@ship.example.net\r\nSubject: dots\r\n\r\n"
        ".leading dot\r\n..two dots\r\n.\r\nplain line\r\nlast\r\n";

    void deliver() {
        int status = 0;
        std::string out = run_python("deliver " + std::to_string(smtp_port_), &status);
        ASSERT_EQ(status, 0) << out;
        ASSERT_EQ(out, "connect 220\nrefused []\nquit 221\n");
    }
    // A client past USER and PASS.
    std::unique_ptr<RawClient> login() {
        auto c = client();
        chunk(*c, "USER operator\r\n");
        chunk(*c, "PASS secret\r\n");
        EXPECT_EQ(c->read(10), "+OK\r\n+OK\r\n");
        return c;
    }
    static void expect_reply(RawClient& c, const std::string& want) { EXPECT_EQ(c.read(want.size()), want); }
    void write(const std::string& path, const std::string& text) {
        std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
    }
};

TEST_F(Pop3MailboxTest, PoplibAndCurlRetrieveTheMessageSmtplibDeliveredAsItWasSent) {
    deliver();
    const std::string stored = read_file("email/m   A.txt");
    const std::string queue = read_file(kMailQueueFile);
    const std::string octets = std::to_string(std::strlen(kDotted));

    int status = 0;
    std::string out = run_python("fetch " + std::to_string(pop3_port_), &status);
    ASSERT_EQ(status, 0) << out;
    EXPECT_EQ(out, "stat (1, " + octets +
                       ")\n"
                       "list +OK 1 messages ['1 " +
                       octets +
                       "']\n"
                       "list 1 +OK 1 " +
                       octets +
                       "\n"
                       "uidl +OK 1 messages ['1 mA']\n"
                       "uidl 1 +OK 1 mA\n"
                       "retr +OK " +
                       octets +
                       " octets same\n"
                       "top 0 +OK ['From: op@station', 'To: bob@ship.example.net', 'Subject: dots', '']\n"
                       "top 2 +OK ['From: op@station', 'To: bob@ship.example.net', 'Subject: dots', '', "
                       "'.leading dot', '..two dots']\n"
                       "dele -ERR messages are kept: they are the station's send queue\n"
                       "retr 2 -ERR no such message\n"
                       "quit +OK\n");

    const std::string url = "pop3://127.0.0.1:" + std::to_string(pop3_port_);
    out = run_shell("curl -sS --max-time 20 -u operator:secret " + url + "/", &status);
    EXPECT_EQ(status, 0) << out;
    EXPECT_EQ(out, "1 " + octets + "\r\n");
    out = run_shell("curl -sS --max-time 20 -u operator:secret " + url + "/1", &status);
    EXPECT_EQ(status, 0) << out;
    EXPECT_EQ(out, kDotted);

    // Reading changed nothing: the files are the HF link's send queue.
    EXPECT_EQ(read_file("email/m   A.txt"), stored);
    EXPECT_EQ(read_file(kMailQueueFile), queue);
    // What was sent is not logged.
    EXPECT_EQ(console_.joined().find("leading dot"), std::string::npos);
}

TEST_F(Pop3MailboxTest, TheMailboxIsTakenAtTheLogInAndKeptForTheSession) {
    auto c = client();
    chunk(*c, "USER operator\r\n");
    expect_reply(*c, "+OK\r\n");
    deliver();  // before PASS: listed
    chunk(*c, "PASS secret\r\n");
    EXPECT_EQ(c->read(5), "+OK\r\n");
    const std::string first = "+OK 1 " + std::to_string(std::strlen(kDotted)) + "\r\n";
    deliver();  // after PASS: not listed in this session
    chunk(*c, "STAT\r\n");
    EXPECT_EQ(c->read(first.size()), first);
    chunk(*c, "UIDL\r\n");
    expect_reply(*c, "+OK 1 messages\r\n1 mA\r\n.\r\n");
    chunk(*c, "QUIT\r\n");
    EXPECT_EQ(c->read(5), "+OK\r\n");
    c.reset();

    auto next = login();
    chunk(*next, "UIDL\r\n");
    expect_reply(*next, "+OK 2 messages\r\n1 mA\r\n2 mB\r\n.\r\n");
}

TEST_F(Pop3MailboxTest, OnlyQueuedMailFilesAreServedInQueueOrderEachOnce) {
    // Stored as the SMTP server stores them: dot-stuffed, with the end.
    write("email/m   A.txt", "Subject: a\r\n\r\n..dot\r\nend\r\n.\r\n");
    write("email/m   B.txt", "Subject: b\r\n\r\nbody\r\n.\r\n");
    // Bare line feeds and no end sequence (not from this server).
    write("email/m   C.txt", "Subject: c\nbare line feeds\nno end");
    write("email/m0001.txt", "not a name the station gives\r\n");
    write("email/m   b.txt", "lower-case digit\r\n");
    ASSERT_EQ(::mkfifo("email/m   E.txt", 0600), 0);
    write(kMailQueueFile,
          "email/m   A.txt SHIP 0\n"
          "email/m   C.txt SHIP 0\n"
          "email/m   A.txt BASE 0\n"
          "/etc/passwd SHIP 0\n"
          "email/m   1.txt/../../ALE.DAT SHIP 0\n"
          "email/m0001.txt SHIP 0\n"
          "email/m   b.txt SHIP 0\n"
          "email/m   D.txt SHIP 0\n"
          "email/m   E.txt SHIP 0\n"
          "email/mroute.txt SHIP 0\n"
          "email/m   B.txt SHIP 0");
    const std::string before_a = read_file("email/m   A.txt");
    const std::string before_queue = read_file(kMailQueueFile);

    const char* a = "Subject: a\r\n\r\n.dot\r\nend\r\n";
    const char* b = "Subject: b\r\n\r\nbody\r\n";
    const char* c = "Subject: c\r\nbare line feeds\r\nno end\r\n";
    auto size = [](const char* m) { return std::to_string(std::strlen(m)); };
    const std::string total = std::to_string(std::strlen(a) + std::strlen(b) + std::strlen(c));
    struct Case {
        std::string command;
        std::string reply;
    } cases[] = {
        {"STAT\r\n", "+OK 3 " + total + "\r\n"},
        {"LIST\r\n", "+OK 3 messages\r\n1 " + size(a) + "\r\n2 " + size(c) + "\r\n3 " + size(b) + "\r\n.\r\n"},
        {"uidl\r\n", "+OK 3 messages\r\n1 mA\r\n2 mC\r\n3 mB\r\n.\r\n"},
        {"LIST 2\r\n", "+OK 2 " + size(c) + "\r\n"},
        {"UIDL 3\r\n", "+OK 3 mB\r\n"},
        {"RETR 1\r\n", "+OK " + size(a) + " octets\r\nSubject: a\r\n\r\n..dot\r\nend\r\n.\r\n"},
        {"retr 2\r\n", "+OK " + size(c) + " octets\r\nSubject: c\r\nbare line feeds\r\nno end\r\n.\r\n"},
        {"TOP 1 0\r\n", "+OK\r\nSubject: a\r\n\r\n.\r\n"},
        {"TOP 1 1\r\n", "+OK\r\nSubject: a\r\n\r\n..dot\r\n.\r\n"},
        {"TOP 2 0\r\n", "+OK\r\nSubject: c\r\nbare line feeds\r\nno end\r\n.\r\n"},
        {"TOP 3 99\r\n", "+OK\r\nSubject: b\r\n\r\nbody\r\n.\r\n"},
        {"TOP 1\r\n", "-ERR TOP takes a message number and a number of lines\r\n"},
        {"TOP 4 0\r\n", "-ERR no such message\r\n"},
        {"LIST 4\r\n", "-ERR no such message\r\n"},
        {"UIDL 0\r\n", "-ERR no such message\r\n"},
        {"RETR 4\r\n", "-ERR no such message\r\n"},
        {"RETR 0\r\n", "-ERR no such message\r\n"},
        {"RETR -1\r\n", "-ERR no such message\r\n"},
        {"RETR one\r\n", "-ERR no such message\r\n"},
        {"RETR 99999999999999999999999\r\n", "-ERR no such message\r\n"},
        {"RETR\r\n", "-ERR no such message\r\n"},
        {"DELE 1\r\n", "-ERR messages are kept: they are the station's send queue\r\n"},
        {"DELE 4\r\n", "-ERR no such message\r\n"},
        {"RSET\r\n", "+OK\r\n"},
        {"STAT\r\n", "+OK 3 " + total + "\r\n"},
        {"QUIT\r\n", "+OK\r\n"},
    };
    auto client = login();
    for (const Case& k : cases) {
        chunk(*client, k.command);
        EXPECT_EQ(client->read(k.reply.size()), k.reply) << k.command;
    }
    // The files that cannot be read are named; nothing was changed.
    EXPECT_EQ(console_.count("[POP3 mail file email/m   D.txt cannot be read: not listed]\n"), 1);
    EXPECT_EQ(console_.count("[POP3 mail file email/m   E.txt cannot be read: not listed]\n"), 1);
    EXPECT_EQ(read_file("email/m   A.txt"), before_a);
    EXPECT_EQ(read_file(kMailQueueFile), before_queue);
}

TEST_F(Pop3MailboxTest, AFileGoneOrChangedAfterTheLogInIsRefusedAndTheSessionGoesOn) {
    write("email/m   A.txt", "Subject: a\r\n\r\nbody\r\n.\r\n");
    write("email/m   B.txt", "Subject: b\r\n\r\nbody\r\n.\r\n");
    write(kMailQueueFile, "email/m   A.txt SHIP 0\nemail/m   B.txt SHIP 0\n");
    auto c = login();
    std::filesystem::remove("email/m   A.txt");
    write("email/m   B.txt", "Subject: b\r\n\r\na longer body\r\n.\r\n");
    for (const char* command : {"RETR 1\r\n", "TOP 1 0\r\n", "RETR 2\r\n"}) {
        chunk(*c, command);
        expect_reply(*c, "-ERR message cannot be read\r\n");
    }
    chunk(*c, "LIST\r\n");
    expect_reply(*c, "+OK 2 messages\r\n1 20\r\n2 20\r\n.\r\n");
    EXPECT_EQ(console_.count("[POP3 mail file email/m   A.txt cannot be read]\n"), 2);
}

TEST_F(Pop3MailboxTest, AClientFromTheNetworkIsShownAnEmptyMailbox) {
    deliver();
    mail_set_loopback_clients_remote_for_test(true);
    struct Case {
        const char* command;
        const char* reply;
    } cases[] = {
        {"STAT\r\n", "+OK 0 0\r\n"},
        {"LIST\r\n", "+OK 0 messages\r\n.\r\n"},
        {"UIDL\r\n", "+OK 0 messages\r\n.\r\n"},
        {"RETR 1\r\n", "-ERR no such message\r\n"},
        {"TOP 1 0\r\n", "-ERR no such message\r\n"},
    };
    {
        auto c = login();
        for (const Case& k : cases) {
            chunk(*c, k.command);
            EXPECT_EQ(c->read(std::strlen(k.reply)), k.reply) << k.command;
        }
    }
    // The same mail, from this machine.
    mail_set_loopback_clients_remote_for_test(false);
    auto c = login();
    chunk(*c, "UIDL\r\n");
    expect_reply(*c, "+OK 1 messages\r\n1 mA\r\n.\r\n");
}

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
    EXPECT_EQ(console_.count("[POP3 USER operator (13 bytes)]\n"), 1);
    EXPECT_EQ(console_.count("[POP3 PASS ... (16 bytes)]\n"), 1);
    EXPECT_EQ(console_.joined().find("secret-word"), std::string::npos);
}

TEST_F(Pop3Test, CurlListsTheEmptyMailboxAndIsRefusedAMessage) {
    const std::string url = "pop3://127.0.0.1:" + std::to_string(pop3_port_);
    int status = 0;
    std::string out = run_shell("curl -sS --max-time 20 -u operator:secret " + url + "/", &status);
    EXPECT_EQ(status, 0) << out;
    // The listing holds no message (curl passes on the line end before the
    // listing's final dot).
    EXPECT_TRUE(out.empty() || out == "\r\n") << out;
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
        {"STLS\r\n", "-ERR TLS is not offered by this server\r\n"},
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

// The network may split a command or merge several: each line is one
// command however it comes, and a line over the limit is answered once.
TEST_F(Pop3Test, CommandsAreLinesHoweverTheyArrive) {
    auto c = client();
    chunk(*c, "US");
    chunk(*c, "ER op\r");
    c->send("\nPASS secret\r\nSTAT\r\n");
    expect_replies(*c, "+OK\r\n+OK\r\n+OK 0 0\r\n");
    const std::string line = "NOOP " + std::string(600, 'u');
    c->send(line.substr(0, 300));
    c->send(line.substr(300) + "\r\nNOOP\r\n");
    expect_replies(*c, "-ERR line too long\r\n+OK\r\n");
    EXPECT_EQ(console_.joined().find(std::string(100, 'u')), std::string::npos);
    // QUIT ends the connection at once; the password was never logged.
    chunk(*c, "QUIT\r\n");
    expect_replies(*c, "+OK\r\n");
    EXPECT_TRUE(c->closed_by_peer());
    EXPECT_EQ(console_.joined().find("secret"), std::string::npos);
}

}  // namespace
