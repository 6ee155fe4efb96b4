// TCP command interface against real TCP clients on 127.0.0.1 (a raw
// socket client here, and Python's socket module).
#include "datalink/quelm/quelm.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "ale/link/ale_ctrl.h"
#include "ale/send/ale_compose.h"
#include "core/con.h"
#include "core/db.h"
#include "datalink/svc.h"
#include "support/test_console.h"

namespace {

// What the interface asked of the station.
struct Calls {
    std::mutex lock;
    std::vector<std::string> log;
    bool linked_quiet = false;
    bool busy = false;
    int cat_result = 0;
    void add(std::string s) {
        std::lock_guard<std::mutex> g(lock);
        log.push_back(std::move(s));
    }
    std::vector<std::string> take() {
        std::lock_guard<std::mutex> g(lock);
        auto out = log;
        log.clear();
        return out;
    }
};
Calls& calls() {
    static Calls c;
    return c;
}

QuelmActions recorder() {
    QuelmActions a{};
    a.is_linked_quiet = [] { return calls().linked_quiet; };
    a.call_one = [](const char* ad, const char* t) { calls().add(std::string("call_one ") + ad + "|" + t); };
    a.call_individual = [](const char* ad, const char* t) {
        calls().add(std::string("call_individual ") + ad + "|" + t);
    };
    a.call = [](const char* const* list, int n, const char* t) {
        calls().add("call " + std::to_string(n) + " " + list[0] + "|" + t);
    };
    a.call_busy = [] { return calls().busy; };
    a.clear_one = [](const char* ad, const char* t) { calls().add(std::string("clear_one ") + ad + "|" + t); };
    a.set_tis_termination = [] { calls().add("tis"); };
    a.set_tws_termination = [] { calls().add("tws"); };
    a.open_cat_port = [](int n) {
        calls().add("com " + std::to_string(n));
        return calls().cat_result;
    };
    a.execute_line = [](char* line) {
        calls().add(std::string("line ") + line);
        // The interpreter's own output, echoed while the line runs.
        con_echo_on();
        con_print("ran %s", line);
        con_echo_off();
        return 1;
    };
    a.post_start_scan = [] { calls().add("scan"); };
    return a;
}

// A plain TCP client with bounded reads.
class Client {
public:
    explicit Client(int port) {
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<std::uint16_t>(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected_ = connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    }
    ~Client() { close(fd_); }
    bool connected() const { return connected_; }
    int fd() const { return fd_; }
    // True when the server closes the connection within ms.
    bool closed_by_peer(int ms) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < end) {
            pollfd p{fd_, POLLIN, 0};
            if (poll(&p, 1, 10) <= 0) continue;
            char buf[4096];
            const long n = recv(fd_, buf, sizeof buf, 0);
            if (n <= 0) return true;
            got_.append(buf, static_cast<std::size_t>(n));
        }
        return false;
    }
    void send_text(const std::string& s) { ASSERT_EQ(::send(fd_, s.data(), s.size(), 0), (long)s.size()); }
    // Reads until the stream received so far holds want (at most 5 s).
    // The bound is time, not reads: the replies of a burst arrive a few bytes
    // a read when the reader is quicker than the interface.
    bool wait_for(const std::string& want, int ms = 5000) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (got_.find(want) == std::string::npos && std::chrono::steady_clock::now() < end) read_some(10);
        return got_.find(want) != std::string::npos;
    }
    // Everything received until 200 ms pass with nothing new (at most 5 s).
    std::string drain() {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        auto quiet_until = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
        while (std::chrono::steady_clock::now() < std::min(quiet_until, end)) {
            if (read_some(10)) quiet_until = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
        }
        return got_;
    }
    std::string got() const { return got_; }
    void forget() { got_.clear(); }
    // Sends text and waits for reply after it.
    std::string ask(const std::string& text, const std::string& reply) {
        forget();
        send_text(text);
        EXPECT_TRUE(wait_for(reply)) << text << " got " << got_;
        return got_;
    }

private:
    // True when bytes came.
    bool read_some(int ms) {
        pollfd p{fd_, POLLIN, 0};
        if (poll(&p, 1, ms) <= 0) return false;
        char buf[512];
        const long n = recv(fd_, buf, sizeof buf, 0);
        if (n <= 0) {
            // Closed: what poll reports from now on is the end, not data.
            std::this_thread::sleep_for(std::chrono::milliseconds(ms));
            return false;
        }
        got_.append(buf, static_cast<std::size_t>(n));
        return true;
    }
    int fd_ = -1;
    bool connected_ = false;
    std::string got_;
};

class QuelmTest : public ::testing::Test {
protected:
    void SetUp() override {
        db_reset_for_test();
        db_config()->tcp_address = htonl(INADDR_LOOPBACK);
        db_set_tcp_port(0);
        db_set_tcp_enabled(1);
        calls().take();
        calls().linked_quiet = false;
        calls().cat_result = 0;
        quelm_set_actions(recorder());
        quelm_reset_state();
        quelm_start_if_enabled();
        for (int i = 0; i < 500 && quelm_listen_port() <= 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_GT(quelm_listen_port(), 0);
    }
    void TearDown() override {
        quelm_stop();
        quelm_set_actions(quelm_default_actions());
        svc_set_idle_timeout_ms(-1);
        svc_set_command_timeout_ms(-1);
        svc_set_connection_timeout_ms(-1);
    }
    bool console_has(const std::string& part, int wait_ms) {
        for (int waited = 0; waited <= wait_ms; waited += 10) {
            for (const std::string& line : console.lines())
                if (line.find(part) != std::string::npos) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
    // A client the interface serves (it has answered one command).
    std::unique_ptr<Client> connect_client() {
        auto c = std::make_unique<Client>(quelm_listen_port());
        EXPECT_TRUE(c->connected());
        c->ask("CH", "OK");
        c->forget();
        return c;
    }
    RecordingConsole console;
    NoSleep no_sleep;
};

TEST_F(QuelmTest, RepliesFollowTheCommandTable) {
    auto c = connect_client();
    struct Case {
        const char* command;
        const char* reply;
        const char* action;  // "" none
    } cases[] = {
        {"HELLO", "ERROR Command not supported: HELLO", ""},
        {"CONNECTVELMIX:DSAPI", "READY", ""},
        {"COM7", "OK", "com 7"},
        {"COM", "OK", "com 0"},
        {"COM99999999999", "ERROR", ""},
        {"DISCONNECT", "OK", "clear_one @?@|"},
        {"SCAN", "OK", "scan"},
        {"ERASE:ALL", "OK", ""},
        {"LQA", "OK", ""},
        {"WAITRX:99999999", "ERROR", ""},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.command);
        c->forget();
        c->send_text(k.command);
        ASSERT_TRUE(c->wait_for(k.reply));
        EXPECT_EQ(c->drain(), std::string(k.reply) + "\r\n");
        auto log = calls().take();
        if (*k.action) {
            ASSERT_EQ(log.size(), 1u);
            EXPECT_EQ(log[0], k.action);
        } else {
            EXPECT_TRUE(log.empty());
        }
    }
    calls().cat_result = -1;
    c->forget();
    c->send_text("COM3");
    ASSERT_TRUE(c->wait_for("ERROR"));
    EXPECT_EQ(c->drain(), "ERROR\r\n");
}

TEST_F(QuelmTest, SettingsCommandsReachTheDatabase) {
    auto c = connect_client();
    c->ask("LINKTIMEOUT:0", "OK");
    EXPECT_EQ(db_get_twa(), 10000);
    c->ask("LINKTIMEOUT:45x", "OK");
    EXPECT_EQ(db_get_twa(), 45);
    c->ask("RXAUTOFILL:1", "OK");
    EXPECT_EQ(db_config()->rx_auto_fill, 1);
    c->ask("RXAUTOFILL:0", "OK");
    EXPECT_EQ(db_config()->rx_auto_fill, 0);
    c->ask("RXAUTOFILL:", "OK");  // no character: nothing changes
    EXPECT_EQ(db_config()->rx_auto_fill, 0);
    c->ask("SELF", "OK");  // shorter than its fields: nothing is read past it
    c->ask("SELF02:K1ABC", "OK");
    ASSERT_NE(db_my_address(), nullptr);
    EXPECT_STREQ(db_my_address()->name, "K1ABC");
    c->ask("TXSILENT:1", "OK");
    EXPECT_EQ(db_channel_table()[1].permission, 0);
    c->ask("TXSILENT:0", "OK");
    EXPECT_EQ(db_channel_table()[1].permission, 3);
    c->ask("WAITRX:3", "OK");
}

TEST_F(QuelmTest, CallTisTakesThePendingTextAndLinkedDoesNotResendIt) {
    auto c = connect_client();
    c->ask("AMD:HELLO THERE", "OK");
    EXPECT_EQ(quelm_pending_amd(), "HELLO THERE");
    c->ask("CALLTI:*", "OK");
    EXPECT_EQ(calls().take(), (std::vector<std::string>{"tis", "call_individual @?@|HELLO THERE"}));
    EXPECT_EQ(quelm_current_address(), "@?@");
    EXPECT_EQ(quelm_pending_amd(), "");
    c->forget();
    quelm_notify_linked("");
    ASSERT_TRUE(c->wait_for("LINKED"));
    EXPECT_TRUE(calls().take().empty());
}

TEST_F(QuelmTest, CallTwsKeepsThePendingTextForTheLink) {
    auto c = connect_client();
    c->ask("AMD:QRV", "OK");
    c->ask("CALLTW:K1ABCDEFGHIJKLMNOP", "OK");
    // The address is cut to 15 characters.
    EXPECT_EQ(calls().take(), (std::vector<std::string>{"tws", "call_individual K1ABCDEFGHIJKLM|QRV"}));
    EXPECT_EQ(quelm_pending_amd(), "QRV");
    quelm_notify_linked("");
    EXPECT_EQ(calls().take(), (std::vector<std::string>{"call 1 K1ABCDEFGHIJKLM|QRV"}));
    EXPECT_EQ(quelm_pending_amd(), "");
}

TEST_F(QuelmTest, AmdTextsWaitingForTheLinkGoOutOneByOneInOrder) {
    auto c = connect_client();
    quelm_notify_linked_to("BBB");
    ASSERT_TRUE(c->wait_for("LINKED:BBB"));
    c->ask("AMD:FIRST MESSAGE", "OK");
    c->ask("AMD:SECOND MESSAGE", "OK");
    EXPECT_EQ(quelm_pending_amd_count(), 2u);
    // Each notification sends the oldest waiting text, one call each.
    quelm_notify_linked("");
    EXPECT_EQ(calls().take(), (std::vector<std::string>{"call 1 BBB|FIRST MESSAGE"}));
    quelm_notify_amd_sent("");
    EXPECT_EQ(calls().take(), (std::vector<std::string>{"call 1 BBB|SECOND MESSAGE"}));
    quelm_notify_amd_sent("");
    EXPECT_TRUE(calls().take().empty());
    // While the station could not place it, a text stays queued for the
    // link's next idle moment.
    c->ask("AMD:THIRD MESSAGE", "OK");
    calls().busy = true;
    quelm_notify_amd_sent("");
    quelm_notify_link_idle();
    EXPECT_TRUE(calls().take().empty());
    EXPECT_EQ(quelm_pending_amd(), "THIRD MESSAGE");
    calls().busy = false;
    quelm_notify_link_idle();
    EXPECT_EQ(calls().take(), (std::vector<std::string>{"call 1 BBB|THIRD MESSAGE"}));
    // A full queue refuses the text instead of dropping one.
    for (std::size_t i = 0; i < kQuelmPendingAmds; ++i) c->ask("AMD:M" + std::to_string(i), "OK");
    c->ask("AMD:ONE TOO MANY", "ERROR");
    EXPECT_EQ(quelm_pending_amd(), "M0");
    EXPECT_EQ(quelm_pending_amd_count(), kQuelmPendingAmds);
}

TEST_F(QuelmTest, AmdInAQuietLinkGoesToTheCurrentAddress) {
    auto c = connect_client();
    quelm_notify_linked_to("W1AW");
    ASSERT_TRUE(c->wait_for("LINKED:W1AW"));
    calls().linked_quiet = true;
    c->ask("AMD:TEST", "OK");
    EXPECT_EQ(calls().take(), (std::vector<std::string>{"call_one W1AW|TEST"}));
    EXPECT_EQ(quelm_pending_amd(), "");
    // A long text waiting for a link is cut to 99 characters.
    calls().linked_quiet = false;
    c->ask("AMD:" + std::string(150, 'X'), "OK");
    EXPECT_EQ(quelm_pending_amd(), std::string(99, 'X'));
}

// A client that never sends a line end writes one command per write.
TEST_F(QuelmTest, WithoutLineEndsOneWriteIsOneCommand) {
    auto c = connect_client();
    c->send_text("SCANCH");
    ASSERT_TRUE(c->wait_for("OK"));
    EXPECT_EQ(c->drain(), "OK\r\n");
    EXPECT_EQ(calls().take(), (std::vector<std::string>{"scan"}));
}

// Once a client ends its commands with line ends, each line is one command
// however the network splits or merges the writes.
TEST_F(QuelmTest, LinesAreCommandsHoweverTheyArrive) {
    auto c = connect_client();
    c->send_text("SCAN\r\nCMDA\nCMD");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // longer than the pause of a client without line ends
    c->send_text("B\r");
    c->send_text("\nCOM5\n\n" + std::string(250, 'X') + "\nDISCONNECT\r\n");
    ASSERT_TRUE(c->wait_for("ERROR Command too long\r\nOK\r\n"));
    EXPECT_EQ(c->drain(), "OK\r\nran A\r\nOK\r\nran B\r\nOK\r\nOK\r\nERROR Command too long\r\nOK\r\n");
    EXPECT_EQ(calls().take(), (std::vector<std::string>{"scan", "line A", "line B", "com 5", "clear_one @?@|"}));
}

// A client that sends 5,000 commands at once, without waiting for any
// reply, and reads them as they come gets every one answered, in order.
TEST_F(QuelmTest, FiveThousandCommandsSentAtOnceAreAllAnswered) {
    auto c = connect_client();
    std::string all;
    for (int i = 0; i < 5000; ++i) all += "CMDL" + std::to_string(i) + "\n";
    c->forget();
    c->send_text(all);
    ASSERT_TRUE(c->wait_for("ran L4999\r\nOK\r\n", 60000)) << c->got().size();
    std::string want;
    for (int i = 0; i < 5000; ++i) want += "ran L" + std::to_string(i) + "\r\nOK\r\n";
    EXPECT_TRUE(c->got() == want) << c->got().substr(0, 300);
    EXPECT_EQ(calls().take().size(), 5000u);
}

// A client that sends a command every 30 ms and reads every reply is never
// cut off, whatever the console echoes beside the replies.
TEST_F(QuelmTest, AClientThatReadsEveryReplyIsAnsweredEveryCommand) {
    auto c = connect_client();
    int answered = 0;
    for (int i = 0; i < 150; ++i) {
        c->send_text("CMDN" + std::to_string(i) + "\n");
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        if (c->wait_for("ran N" + std::to_string(i) + "\r\nOK\r\n")) ++answered;
    }
    EXPECT_EQ(answered, 150) << c->got().substr(0, 2000);
    EXPECT_FALSE(console_has("TCP interface client", 0));
}

TEST_F(QuelmTest, NotificationsReachTheClient) {
    auto c = connect_client();
    struct Case {
        void (*raise)();
        const char* sent;
    } cases[] = {
        {[] { quelm_notify_disconnected("@?@"); }, "DISCONNECTED:*"},
        {[] { quelm_notify_disconnected("K9XYZ"); }, "DISCONNECTED:K9XYZ"},
        {[] { quelm_notify_amd("HI"); }, "AMD:HI"},
        {[] { quelm_notify_scanning(); }, "SCANNING"},
        {[] {
             quelm_set_amd_flag();
             quelm_notify_amd_sent("");
         },
         "SENTAMD"},
        {[] {
             quelm_notify_amd_sent("");
             quelm_notify_scanning();
         },
         "SCANNING"},  // flag cleared
        {[] { quelm_send_pair("AB", "CD"); }, "ABCD"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.sent);
        c->forget();
        k.raise();
        ASSERT_TRUE(c->wait_for(k.sent));
        EXPECT_EQ(c->drain(), std::string(k.sent) + "\r\n");
    }
    EXPECT_FALSE(quelm_amd_flag());
}

TEST_F(QuelmTest, CommandLineEchoArrivesBeforeItsOk) {
    auto c = connect_client();
    c->send_text("CMDSCAN");
    ASSERT_TRUE(c->wait_for("OK"));
    EXPECT_EQ(c->drain(), "ran SCAN\r\nOK\r\n");
    EXPECT_EQ(calls().take(), (std::vector<std::string>{"line SCAN"}));
}

TEST_F(QuelmTest, NextClientIsServedAndStateStays) {
    {
        auto c = connect_client();
        c->ask("AMD:KEEP", "OK");
        quelm_notify_linked_to("N0CALL");
        ASSERT_TRUE(c->wait_for("LINKED:N0CALL"));
    }
    auto c = connect_client();
    EXPECT_EQ(quelm_pending_amd(), "KEEP");
    EXPECT_EQ(quelm_current_address(), "N0CALL");
    c->ask("HELLO", "ERROR Command not supported: HELLO");
}

TEST_F(QuelmTest, StopTellsTheClientExit) {
    auto c = connect_client();
    quelm_stop();
    ASSERT_TRUE(c->wait_for("EXIT"));
    EXPECT_FALSE(quelm_started());
    // Stopped: notifications do nothing, a pending text is not sent.
    quelm_reset_state();
    quelm_notify_linked("");
    EXPECT_TRUE(calls().take().empty());
}

TEST_F(QuelmTest, PythonClient) {
    const std::string script =
        "import socket,sys\n"
        "s=socket.create_connection(('127.0.0.1'," +
        std::to_string(quelm_listen_port()) +
        "),timeout=5)\n"
        "s.sendall(b'CONNECTVELMIX:DSAPI')\n"
        "sys.stdout.write(s.recv(100).decode())\n";
    FILE* p = popen(("python3 -c \"" + script + "\"").c_str(), "r");
    ASSERT_NE(p, nullptr);
    char buf[128] = {};
    const std::size_t n = fread(buf, 1, sizeof buf - 1, p);
    EXPECT_EQ(pclose(p), 0);
    EXPECT_EQ(std::string(buf, n), "READY\r\n");
}

TEST_F(QuelmTest, ASilentClientIsLetGoAndTheNextIsServed) {
    quelm_stop();
    svc_set_idle_timeout_ms(300);
    quelm_start_if_enabled();
    for (int i = 0; i < 500 && quelm_listen_port() <= 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    auto idle = connect_client();
    // The next client waits in the backlog until the silent one is let go.
    Client next(quelm_listen_port());
    ASSERT_TRUE(next.connected());
    next.send_text("CH");
    EXPECT_TRUE(idle->closed_by_peer(10000));
    EXPECT_TRUE(console_has("TCP interface client silent for 0 s: disconnected", 5000));
    EXPECT_TRUE(next.wait_for("OK"));
}

// 100 MB without a line end from a client that ends its lines: refused
// once, a line of log, and the next command is answered.
TEST_F(QuelmTest, AHundredMegabytesWithoutALineEndAreRefusedOnceAndBarelyLogged) {
    auto c = connect_client();
    std::size_t logged_before = 0;
    for (const std::string& line : console.lines()) logged_before += line.size();
    std::thread writer([&] {
        c->send_text("CH\n");
        const std::string piece(1 << 20, 'X');
        for (int i = 0; i < 100; ++i) c->send_text(piece);
        c->send_text("\nDISCONNECT\n");
    });
    const bool answered = c->wait_for("ERROR Command too long\r\nOK\r\n", 60000);
    writer.join();
    ASSERT_TRUE(answered) << c->got().substr(0, 300);
    EXPECT_EQ(c->drain(), "OK\r\nERROR Command too long\r\nOK\r\n");
    std::size_t logged = 0;
    for (const std::string& line : console.lines()) logged += line.size();
    EXPECT_LT(logged - logged_before, 1000u);
    EXPECT_EQ(calls().take(), (std::vector<std::string>{"clear_one @?@|"}));
}

// A client that never sends a line end and writes a megabyte at once: the
// command is refused once, the rest of that write passed over, and the
// command after its pause runs as usual.
TEST_F(QuelmTest, AMegabyteFromAClientWithoutLineEndsIsRefusedOnce) {
    auto c = connect_client();
    c->send_text("CH");
    ASSERT_TRUE(c->wait_for("OK\r\n"));
    std::size_t logged_before = 0;
    for (const std::string& line : console.lines()) logged_before += line.size();
    c->send_text(std::string(1 << 20, 'X'));
    ASSERT_TRUE(c->wait_for("ERROR Command too long\r\n", 60000)) << c->got().substr(0, 300);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // longer than the pause that ends a command
    c->send_text("DISCONNECT");
    ASSERT_TRUE(c->wait_for("ERROR Command too long\r\nOK\r\n"));
    EXPECT_EQ(c->drain(), "OK\r\nERROR Command too long\r\nOK\r\n");
    std::size_t logged = 0;
    for (const std::string& line : console.lines()) logged += line.size();
    EXPECT_LT(logged - logged_before, 1000u);
    EXPECT_EQ(calls().take(), (std::vector<std::string>{"clear_one @?@|"}));
}

// A command line that is not complete within the command time is refused
// with an error line and the rest of it passed over; nothing of it runs,
// and the connection goes on.
TEST_F(QuelmTest, ACommandLineNotCompleteInTimeIsRefusedAndTheConnectionStays) {
    svc_set_command_timeout_ms(1000);
    auto c = connect_client();
    c->send_text("CH\r\nCMDSC");
    ASSERT_TRUE(c->wait_for("ERROR Command not complete within 1 s\r\n", 10000)) << c->got();
    c->send_text("AN\r\nDISCONNECT\r\n");
    ASSERT_TRUE(c->wait_for("ERROR Command not complete within 1 s\r\nOK\r\n"));
    EXPECT_EQ(c->drain(), "OK\r\nERROR Command not complete within 1 s\r\nOK\r\n");
    EXPECT_EQ(calls().take(), (std::vector<std::string>{"clear_one @?@|"}));
    EXPECT_TRUE(console_has("TCP interface command line not complete within 1 s: dropped]", 0));
}

// A client that sends a byte a second is never silent, yet never completes
// a command: it is let go at the connection time after its last command,
// and the client waiting behind it is served. Both kinds of client: one
// that ends its lines (each line takes longer than the command time) and
// one without line ends (each byte is a command no one knows).
TEST_F(QuelmTest, AByteASecondClientIsLetGoAtTheConnectionLimitAndTheNextIsServed) {
    svc_set_command_timeout_ms(1000);
    svc_set_connection_timeout_ms(3000);
    struct Case {
        const char* name;
        const char* first;    // a command the interface runs
        const char* trickle;  // then sent a byte a second, over and over
        bool refused_lines;   // the client hears its lines refused
    } cases[] = {
        {"line ends", "CH\r\n", "CMDSCAN\r\n", true},
        {"no line ends", "CH", "CMDSCAN", false},
    };
    int let_go = 0;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Client slow(quelm_listen_port());
        ASSERT_TRUE(slow.connected());
        slow.ask(k.first, "OK\r\n");
        const auto last_command = std::chrono::steady_clock::now();
        std::atomic<bool> stop{false};
        std::thread trickle([&] {
            const std::string text = k.trickle;
            for (std::size_t i = 0; !stop.load(); ++i) {
                if (::send(slow.fd(), text.data() + i % text.size(), 1, MSG_NOSIGNAL) != 1) break;
                for (int t = 0; t < 10 && !stop.load(); ++t)
                    std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
        });
        Client next(quelm_listen_port());
        ASSERT_TRUE(next.connected());
        next.send_text("CH");
        const bool served = next.wait_for("OK\r\n", 20000);
        const double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - last_command).count();
        const bool closed = slow.closed_by_peer(5000);
        stop = true;
        trickle.join();
        EXPECT_TRUE(served);
        EXPECT_TRUE(closed);
        EXPECT_GE(waited, 2.5);
        EXPECT_LT(waited, 8.0);
        int lines = 0;
        for (const std::string& line : console.lines())
            lines += line.find("TCP interface client ran no command for 3 s: disconnected]") != std::string::npos;
        EXPECT_EQ(lines, ++let_go);
        EXPECT_EQ(slow.got().find("ERROR Command not complete within 1 s") != std::string::npos, k.refused_lines)
            << slow.got();
        // Nothing of the trickled lines ran.
        EXPECT_TRUE(calls().take().empty());
    }
}

TEST_F(QuelmTest, AFloodThatReadsNoRepliesIsLetGoAndTheServiceIsBack) {
    Client flood(quelm_listen_port());
    ASSERT_TRUE(flood.connected());
    // 100 MB of commands from a client that reads none of the replies:
    // lines the interface does not know, each answered with an error.
    std::atomic<bool> done{false};
    std::size_t sent = 0;
    std::thread writer([&] {
        std::string chunk;
        while (chunk.size() < 65536) chunk += "HELLO\n";
        while (sent < (100u << 20) && !done.load()) {
            const long n = ::send(flood.fd(), chunk.data(), chunk.size(), MSG_NOSIGNAL);
            if (n <= 0) break;
            sent += static_cast<std::size_t>(n);
        }
    });
    ASSERT_TRUE(console_has("TCP interface client reads no replies: disconnected", 60000));
    const auto cut = std::chrono::steady_clock::now();
    auto next = connect_client();
    const double back_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - cut).count();
    done = true;
    writer.join();
    EXPECT_LT(sent, 100u << 20) << "the flood was never refused";
    std::printf("service back %.3f s after the cut-off; %zu bytes of flood taken\n", back_s, sent);
    next->ask("HELLO", "ERROR Command not supported: HELLO");
}

TEST_F(QuelmTest, ListensOnLoopbackUnlessAnAddressIsSet) {
    quelm_stop();
    // An address never set is 127.0.0.1, and the console names it.
    db_config()->tcp_address = 0;
    quelm_start_if_enabled();
    for (int i = 0; i < 500 && quelm_listen_port() <= 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_GT(quelm_listen_port(), 0);
    EXPECT_TRUE(console_has("TCP interface listening on 127.0.0.1 port " + std::to_string(quelm_listen_port()), 5000));
    quelm_stop();
    // A set address is the one used: 127.0.0.2 (loopback too, so the test
    // binds nothing outside the machine) does not answer on 127.0.0.1.
    db_config()->tcp_address = inet_addr("127.0.0.2");
    quelm_start_if_enabled();
    for (int i = 0; i < 500 && quelm_listen_port() <= 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_GT(quelm_listen_port(), 0);
    EXPECT_TRUE(console_has("TCP interface listening on 127.0.0.2 port " + std::to_string(quelm_listen_port()), 5000));
    Client wrong(quelm_listen_port());
    EXPECT_FALSE(wrong.connected());
}

TEST(QuelmDisabled, NotStartedWhenTheSettingIsOff) {
    db_reset_for_test();
    db_set_tcp_enabled(0);
    quelm_start_if_enabled();
    EXPECT_FALSE(quelm_started());
    EXPECT_EQ(quelm_listen_port(), -1);
}

}  // namespace

namespace {

// The link protocol's own teardown reaches the client.
TEST_F(QuelmTest, LinkTeardownTellsTheClient) {
    auto c = connect_client();
    ale_link_down();
    ASSERT_TRUE(c->wait_for("DISCONNECTED:"));
    // Composing an AMD for sending raises the flag that SENTAMD reports.
    AleWord words[64];
    ale_compose_amd("HELLO", words);
    EXPECT_TRUE(quelm_amd_flag());
}

}  // namespace
