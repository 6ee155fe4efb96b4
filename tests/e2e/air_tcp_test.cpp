// A client of the TCP command interface drives one of two stations on the
// simulated air: what it hands the station goes out, in order.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "e2e/air_steps.h"
#include "e2e/air_support.h"
#include "e2e/loopback_support.h"

namespace {

// One connection to the interface; each text goes out as one command.
class TcpClient {
public:
    ~TcpClient() {
        if (fd_ >= 0) close(fd_);
    }
    bool connect_to(int port, AirMs timeout) {
        const auto until = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < until) {
            fd_ = socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_port = htons(static_cast<std::uint16_t>(port));
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            if (connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) return true;
            close(fd_);
            fd_ = -1;
            std::this_thread::sleep_for(AirMs(200));
        }
        return false;
    }
    // Sends a command, then leaves the station time to take it alone.
    void command(const std::string& text) {
        ASSERT_EQ(send(fd_, text.data(), text.size(), MSG_NOSIGNAL), static_cast<ssize_t>(text.size()));
        std::this_thread::sleep_for(AirMs(300));
    }

private:
    int fd_ = -1;
};

class AirTcp : public ::testing::Test {
protected:
    AirDir dir_;
};

// Both texts are given once the link stands; the second arrives while the
// first is still being exchanged, and goes out after it.
TEST_F(AirTcp, TwoAmdTextsQueuedOverTcpAreBothDelivered) {
    AirChannel air(dir_, 2);
    ASSERT_TRUE(air.ready());
    const int port = loopback_free_port();
    ASSERT_GT(port, 0);
    AirStation a(dir_, air, 1, "a", air_station_setup("AAA", {"BBB"}), "hfstation-headless",
                 {"/P" + std::to_string(port)});
    AirStation b(dir_, air, 2, "b", air_station_setup("BBB", {"AAA"}));
    ASSERT_TRUE(a.started() && b.started());
    ASSERT_NO_FATAL_FAILURE(air_wait_configured(a, false));
    ASSERT_NO_FATAL_FAILURE(air_wait_configured(b, false));
    TcpClient client;
    ASSERT_TRUE(client.connect_to(port, AirMs(10000))) << a.console().text();
    client.command("CALLTI:BBB");
    ASSERT_NE(a.console().wait_for("[LINKED  ][BBB", kLinkTime), "") << a.console().text();
    ASSERT_NE(b.console().wait_for("[LINKED  ][AAA", kLinkTime), "") << b.console().text();
    client.command("AMD:FIRST MESSAGE");
    std::this_thread::sleep_for(AirMs(300));
    client.command("AMD:SECOND MESSAGE");
    EXPECT_NE(b.console().wait_for("][FIRST MESSAGE", kLinkTime), "") << b.console().text();
    EXPECT_NE(b.console().wait_for("][SECOND MESSAGE", kLinkTime), "") << "----- AAA\n"
                                                                       << a.console().text() << "----- BBB\n"
                                                                       << b.console().text();
    EXPECT_EQ(a.console().count_lines("NEW CALL REFUSED"), 0) << a.console().text();
    EXPECT_EQ(a.console().stop(), 0);
    EXPECT_EQ(b.console().stop(), 0);
}

}  // namespace
