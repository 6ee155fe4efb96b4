// Radio control over a pseudo-terminal: the CAT port is a real serial port
// object and the test holds the radio's end of the line.
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <iterator>
#include <memory>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

#include "platform/plat_serial.h"
#include "platform/plat_time.h"
#include "platform/plat_wake.h"
#include "radio/pty_support.h"
#include "radio/radio.h"
#include "radio/radio_fixture_support.h"

namespace {

// Plays a reply parser: every line the radio sends releases the command
// in flight.
std::vector<std::string> g_lines;
void release_on_line(const char* line, int length) {
    g_lines.emplace_back(line, static_cast<std::size_t>(length));
    radio_reply_done();
}

class RadioPty : public RadioFixture {
protected:
    void SetUp() override {
        RadioFixture::SetUp();
        ASSERT_TRUE(pty.ok());
        plat_serial_set_device(61, pty.slave_path());
        radio_replace_port(RADIO_PORT_CAT, std::make_unique<SerialPort>());
        cfg().radio_model = RADIO_MODEL_NONE;
        cfg().radio_port = 61;
        g_lines.clear();
        radio_set_reply_handler(release_on_line);
    }
    void TearDown() override {
        radio_set_reply_handler(nullptr);
        radio_cat_port().set_port_open(false);
        plat_serial_set_device(61, "");
        RadioFixture::TearDown();
    }
    std::string wire(std::size_t min = 1, int wait_ms = 1000) {
        std::vector<std::uint8_t> b = pty.read(min, wait_ms);
        return std::string(b.begin(), b.end());
    }
    // Polls until a line has been handed over (bounded).
    void poll_for_line(std::size_t count) {
        for (int i = 0; i < 2000 && g_lines.size() < count; ++i) {
            radio_poll_input();
            if (g_lines.size() < count) usleep(500);
        }
    }

    TestPty pty;
};

TEST_F(RadioPty, NoneSetUpShowsItsFrameOnTheLine) {
    radio_setup();
    ASSERT_TRUE(radio_cat_port().port_open()) << radio_cat_port().last_error();
    std::string stty = test_run_command("stty -F " + pty.slave_path() + " -a");
    EXPECT_NE(stty.find("speed 4800 baud"), std::string::npos) << stty;
    EXPECT_NE(stty.find(" cs8"), std::string::npos) << stty;
    EXPECT_NE(stty.find(" cstopb"), std::string::npos) << stty;
    EXPECT_NE(stty.find("-parenb"), std::string::npos) << stty;
    EXPECT_NE(stty.find(" hupcl"), std::string::npos) << stty;
    EXPECT_EQ(wire(1, 50), "");  // NONE sends nothing
}

TEST_F(RadioPty, SequenceReachesTheRadioInOrderAndPaced) {
    radio_setup();
    ASSERT_TRUE(radio_cat_port().port_open());
    const std::string a("\xFE\xFE\x58\xE0\x05\x00\x00\x07\x14\x00\xFD", 11);  // binary, NULs included
    radio_send(a.data(), static_cast<int>(a.size()));
    radio_send("B1;", 3);
    radio_send("C22;", 4);
    EXPECT_EQ(wire(a.size()), a);
    EXPECT_EQ(wire(1, 30), "");  // B waits for the reply or 50 ms

    pty.write(std::string("OK\n"));  // the radio answers A
    poll_for_line(1);
    ASSERT_EQ(g_lines, (std::vector<std::string>{"OK\n"}));
    EXPECT_EQ(wire(3), "B1;");

    radio_test_run_ticks(4);  // 40 ms without a reply: C still waits
    EXPECT_EQ(wire(1, 30), "");
    radio_test_run_ticks(1);  // 50 ms
    EXPECT_EQ(wire(4), "C22;");
    radio_test_run_ticks(5);
    EXPECT_EQ(radio_queue_count(), 0);
}

TEST_F(RadioPty, ReplyInPiecesIsOneLine) {
    radio_setup();
    radio_set_reply_terminators(';', '\r');
    radio_send("FA;", 3);
    wire(3);
    pty.write(std::string("FA0001"));
    for (int i = 0; i < 20; ++i) radio_poll_input();
    EXPECT_TRUE(g_lines.empty());
    pty.write(std::string("4070500;ID019\r"));
    poll_for_line(2);
    EXPECT_EQ(g_lines, (std::vector<std::string>{"FA00014070500;", "ID019\r"}));
}

// The engine's wait on the radio ports, on a thread of its own: it sleeps
// in poll on the ports' descriptors until told to look at them again. On a
// loaded machine the engine may not run at all between a set-up's close
// and its reopen, so the test wakes it only once the set-up has returned.
class PortWaiter {
public:
    PortWaiter() {
        thread_ = std::thread([this] { run(); });
    }
    ~PortWaiter() {
        running_ = false;
        wake_.signal();
        thread_.join();
    }
    void look_again() { wake_.signal(); }
    // Waits begun so far.
    int passes() const { return passes_.load(); }
    // True once a wait after the first `after` sleeps in poll on at least
    // one port descriptor (bounded wait).
    bool asleep_on_a_port(int after = 0) {
        const long long deadline = plat_monotonic_ms() + 5000;
        while (plat_monotonic_ms() < deadline) {
            if (passes_.load() > after && fds_in_wait_.load() > 0 && thread_state() == 'S') return true;
            usleep(1000);
        }
        return false;
    }

private:
    void run() {
        tid_ = static_cast<int>(syscall(SYS_gettid));
        while (running_.load()) {
            const PlatWakeToken token = wake_.prepare();
            int fds[4];
            int n = radio_input_fds(fds, 4);
            if (n < 0) n = 0;
            fds_in_wait_ = n;
            ++passes_;
            wake_.wait(token, n > 0 ? -1 : plat_monotonic_ns() + 1000000, fds, n);
            fds_in_wait_ = 0;
        }
    }
    char thread_state() const {
        std::ifstream in("/proc/self/task/" + std::to_string(tid_.load()) + "/stat");
        std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::size_t paren = stat.rfind(')');
        return paren == std::string::npos || paren + 2 >= stat.size() ? '?' : stat[paren + 2];
    }

    PlatWake wake_;
    std::atomic<bool> running_{true};
    std::atomic<int> tid_{0};
    std::atomic<int> fds_in_wait_{0};
    std::atomic<int> passes_{0};
    std::thread thread_;
};

// The radio type changed after start-up (a command file, the options
// dialog) while the engine sleeps on the old port's descriptor: the set-up
// closes the port and must have it again at once on the same device.
TEST_F(RadioPty, ChangedRadioReopensThePortAWaiterSleepsOn) {
    struct Case {
        int from;
        int to;
        std::string first_bytes;  // what the new radio's set-up puts on the line first
    };
    const Case cases[] = {
        {RADIO_MODEL_NONE, RADIO_MODEL_IC746, std::string("\xFE\xFE\x56\xE0", 4)},
        {RADIO_MODEL_IC746, RADIO_MODEL_KENWOOD, "ID;"},
        {RADIO_MODEL_KENWOOD, RADIO_MODEL_NONE, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("model " + std::to_string(c.from) + " to " + std::to_string(c.to));
        cfg().radio_model = c.from;
        radio_setup();
        ASSERT_TRUE(radio_cat_port().port_open()) << radio_cat_port().last_error();
        PortWaiter waiter;
        ASSERT_TRUE(waiter.asleep_on_a_port());
        wire(1, 50);  // the first radio's own set-up
        while (radio_queue_count() > 0) radio_test_run_ticks(5);
        wire(1, 20);

        const int refused = lines_with("NOT Available");
        const int none_active = lines_with("Radio Type NONE is active.");
        cfg().radio_model = c.to;
        radio_setup();
        ASSERT_TRUE(radio_cat_port().port_open()) << radio_cat_port().last_error();
        EXPECT_EQ(lines_with("NOT Available"), refused);
        if (c.first_bytes.empty()) {
            EXPECT_EQ(lines_with("Radio Type NONE is active."), none_active + 1);
        } else {
            EXPECT_EQ(wire(c.first_bytes.size()).substr(0, c.first_bytes.size()), c.first_bytes);
        }
        // The waiter sleeps on the new descriptor, and the radio's replies reach the station.
        const int passes = waiter.passes();
        waiter.look_again();
        ASSERT_TRUE(waiter.asleep_on_a_port(passes));
        pty.write(std::string("OK\n"));
        radio_set_reply_terminators('\n', '\n');
        g_lines.clear();
        poll_for_line(1);
        EXPECT_EQ(g_lines, (std::vector<std::string>{"OK\n"}));
        radio_cat_port().set_port_open(false);
        while (radio_queue_count() > 0) radio_test_run_ticks(5);
    }
}

}  // namespace
