// Fixture of the mail server tests: a station database with the TCP
// address on the loopback, a temporary working folder with "email/", the
// servers on free ports, a console that a test can wait on, and a plain
// socket client that shares no code with the servers.
#pragma once

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/con.h"
#include "datalink/mail/mail.h"
#include "support/test_console.h"

// The SMTP server's replies that name the host.
inline const std::string kGreet = "220 " + mail_domain() + " ESMTP HF station mail queue\r\n";
inline const std::string kHeloOk = "250 " + mail_domain() + "\r\n";
inline const std::string kDataGo = "354 End data with <CR><LF>.<CR><LF>\r\n";
inline const std::string kBye = "221 " + mail_domain() + " closing connection\r\n";

// A console sink whose printed texts a test can wait for.
class WaitingConsole : public ConsoleSink {
public:
    WaitingConsole();
    ~WaitingConsole() override;
    void invalidate() override {}
    void post(int, std::intptr_t, std::intptr_t) override {}
    void line_added(std::string_view text) override;

    std::vector<std::string> lines();
    int count(const std::string& text);
    // Waits (at most 5 s) until text has been printed at least n times.
    bool wait_for(const std::string& text, int n = 1);
    // Every printed text, oldest first, joined.
    std::string joined();

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    std::vector<std::string> lines_;
};

// A TCP client on 127.0.0.1 with 5 s limits on every wait.
class RawClient {
public:
    explicit RawClient(int port);
    ~RawClient();
    RawClient(const RawClient&) = delete;
    RawClient& operator=(const RawClient&) = delete;

    bool connected() const { return fd_ >= 0; }
    void send(std::string_view bytes);
    // Reads until n bytes have come (or the peer closed, or 5 s passed).
    std::string read(std::size_t n);
    // Reads until the text ends with a line feed.
    std::string read_line();
    // True when the server closes the connection within 5 s.
    bool closed_by_peer();
    void close();

private:
    int fd_ = -1;
};

// Reads as many bytes as want holds and compares.
inline void expect_replies(RawClient& c, const std::string& want) { EXPECT_EQ(c.read(want.size()), want); }

class MailTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Starts both servers on free ports of 127.0.0.1.
    void start();
    void write_routes(const std::string& text);
    std::string read_file(const std::string& path);
    bool exists(const std::string& path);

    // Sends one chunk and waits until the server has taken it, so that the
    // next send is a chunk of its own.
    void chunk(RawClient& c, const std::string& text);
    // A connected SMTP client past its greeting.
    std::unique_ptr<RawClient> smtp_client();
    // Runs the real-client script with arguments; its output and exit code.
    std::string run_python(const std::string& args, int* status);
    // Runs a shell command line; its output (standard error too) and status.
    std::string run_shell(const std::string& line, int* status);

    WaitingConsole console_;
    NoSleep no_sleep_;
    std::string old_dir_;
    std::string dir_;
    int smtp_port_ = -1;
    int pop3_port_ = -1;
};
