// Start and stop of the mail servers, ports and bind failures.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "core/db.h"
#include "datalink/mail/mail.h"
#include "datalink/mail/mail_support.h"
#include "datalink/svc.h"

namespace {

using MailServerTest = MailTest;

TEST_F(MailServerTest, StartsAtSystemStartOnlyWithTheEmailSwitchOn) {
    mail_set_ports(0, 0);
    db_set_email_enabled(0);
    mail_start();
    EXPECT_FALSE(mail_running());
    EXPECT_EQ(mail_smtp_port(), -1);

    db_set_email_enabled(1);
    mail_start();
    EXPECT_TRUE(mail_running());
    RawClient c(mail_smtp_port());
    EXPECT_EQ(c.read(kGreet.size()), kGreet);
}

TEST_F(MailServerTest, StopEndsAServedClientAndStartAgainServesOnTheSamePort) {
    start();
    RawClient smtp(smtp_port_);
    RawClient pop3(pop3_port_);
    EXPECT_EQ(smtp.read(kGreet.size()), kGreet);
    EXPECT_EQ(pop3.read_line(), "+OK POP3 Server Ready\r\n");
    mail_stop();
    EXPECT_FALSE(mail_running());
    EXPECT_TRUE(smtp.closed_by_peer());
    EXPECT_TRUE(pop3.closed_by_peer());
    EXPECT_EQ(mail_smtp_port(), -1);
    mail_stop();  // a second stop does nothing

    mail_set_ports(smtp_port_, pop3_port_);
    mail_start_servers();
    mail_start_servers();  // already running: nothing
    EXPECT_EQ(mail_smtp_port(), smtp_port_);
    RawClient again(smtp_port_);
    EXPECT_EQ(again.read(kGreet.size()), kGreet);
}

TEST_F(MailServerTest, OneClientAtATimeTheNextWaitsForItsGreeting) {
    start();
    auto first = std::make_unique<RawClient>(smtp_port_);
    EXPECT_EQ(first->read(kGreet.size()), kGreet);
    RawClient second(smtp_port_);
    ASSERT_TRUE(second.connected());
    chunk(*first, "QUIT\r\n");
    EXPECT_EQ(first->read(kBye.size()), kBye);
    first.reset();
    EXPECT_EQ(second.read(kGreet.size()), kGreet);
}

TEST_F(MailServerTest, APortInUseIsReportedAndTheOtherServerRuns) {
    int blocker = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(blocker, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(::listen(blocker, 1), 0);
    socklen_t len = sizeof a;
    ::getsockname(blocker, reinterpret_cast<sockaddr*>(&a), &len);
    const int taken = ntohs(a.sin_port);

    mail_set_ports(taken, 0);
    mail_start_servers();
    EXPECT_EQ(mail_smtp_port(), -1);
    ASSERT_GT(mail_pop3_port(), 0);
    std::string log = console_.joined();
    EXPECT_NE(log.find("SMTP server not started: cannot listen on 127.0.0.1 port " + std::to_string(taken) +
                       " (Address already in use)]\n"),
              std::string::npos)
        << log;
    RawClient pop3(mail_pop3_port());
    EXPECT_EQ(pop3.read_line(), "+OK POP3 Server Ready\r\n");
    mail_stop();
    ::close(blocker);
}

TEST(MailPort, SettingTextsAreWholeNumbersOneTo65535) {
    struct Case {
        const char* text;
        int port;
    } cases[] = {{"2525", 2525}, {"1", 1},    {"65535", 65535}, {"0", -1}, {"65536", -1},
                 {"-25", -1},    {"25x", -1}, {" 25", -1},      {"", -1},  {"99999999999999999999", -1}};
    for (const Case& c : cases) EXPECT_EQ(mail_parse_port(c.text), c.port) << c.text;
    EXPECT_EQ(mail_parse_port(nullptr), -1);
}

TEST_F(MailServerTest, PortsComeFromTheEnvironmentWhenNotSet) {
    // Two free ports: bound by the servers once, then given by name.
    start();
    const int smtp = smtp_port_;
    mail_stop();
    mail_set_ports(-1, 0);
    ::setenv("HFSTATION_SMTP_PORT", std::to_string(smtp).c_str(), 1);
    mail_start_servers();
    EXPECT_EQ(mail_smtp_port(), smtp);
    mail_stop();

    // A setting that is no port falls back to the default; an address that
    // is not this machine's keeps the default port from being bound at all.
    ::setenv("HFSTATION_SMTP_PORT", "smtp", 1);
    mail_set_ports(-1, 0);
    db_config()->tcp_address = inet_addr("192.0.2.1");
    mail_start_servers();
    ::unsetenv("HFSTATION_SMTP_PORT");
    std::string log = console_.joined();
    EXPECT_NE(log.find("SMTP port setting HFSTATION_SMTP_PORT=\"smtp\" is not a port 1 to 65535; port 25 used]\n"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("SMTP server not started: cannot listen on 192.0.2.1 port 25 (Cannot assign requested "
                       "address)]\n"),
              std::string::npos)
        << log;
    EXPECT_EQ(mail_smtp_port(), -1);
}

TEST_F(MailServerTest, BothListenOnLoopbackUnlessAnAddressIsSet) {
    // An address never set is 127.0.0.1; the console names where each listens.
    db_config()->tcp_address = 0;
    start();
    std::string log = console_.joined();
    EXPECT_NE(log.find("SMTP listening on 127.0.0.1 port " + std::to_string(smtp_port_) + "]"), std::string::npos)
        << log;
    EXPECT_NE(log.find("POP3 listening on 127.0.0.1 port " + std::to_string(pop3_port_) + "]"), std::string::npos)
        << log;
    mail_stop();
    // A set address is the one used (127.0.0.2: loopback too, so that the
    // test opens nothing to the network); 127.0.0.1 gets no answer there.
    db_config()->tcp_address = inet_addr("127.0.0.2");
    start();
    log = console_.joined();
    EXPECT_NE(log.find("SMTP listening on 127.0.0.2 port " + std::to_string(smtp_port_) + "]"), std::string::npos)
        << log;
    RawClient wrong(smtp_port_);
    EXPECT_FALSE(wrong.connected());
}

TEST_F(MailServerTest, ASilentClientIsLetGoAndTheNextIsServed) {
    svc_set_idle_timeout_ms(300);
    start();
    RawClient silent(smtp_port_);
    ASSERT_EQ(silent.read(kGreet.size()), kGreet);
    // The next client waits in the backlog until the silent one is let go.
    RawClient next(smtp_port_);
    EXPECT_TRUE(silent.closed_by_peer());
    EXPECT_EQ(next.read(kGreet.size()), kGreet);
    EXPECT_NE(console_.joined().find("SMTP client silent for 0 s: disconnected]"), std::string::npos);
    svc_set_idle_timeout_ms(-1);
}

}  // namespace
