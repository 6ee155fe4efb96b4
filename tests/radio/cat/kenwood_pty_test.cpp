// The Kenwood identification end to end: the station's real serial port on
// a pseudo-terminal and, at the far end, a small TS-2000 that answers the
// identity query the way the radio does and takes every other command
// silently. The radio knows only its side of the protocol.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/db.h"
#include "platform/plat_serial.h"
#include "platform/plat_time.h"
#include "radio/pty_support.h"
#include "radio/radio.h"
#include "radio/radio_fixture_support.h"

namespace {

class FakeTs2000 {
public:
    explicit FakeTs2000(TestPty& pty) : pty_(pty), thread_([this] { run(); }) {}
    ~FakeTs2000() {
        stop_ = true;
        thread_.join();
    }
    std::vector<std::string> commands() {
        std::lock_guard<std::mutex> lock(lock_);
        return commands_;
    }

private:
    void run() {
        std::string pending;
        while (!stop_.load()) {
            for (std::uint8_t b : pty_.read(1, 20)) pending += static_cast<char>(b);
            std::size_t end;
            while ((end = pending.find(';')) != std::string::npos) {
                std::string cmd = pending.substr(0, end + 1);
                pending.erase(0, end + 1);
                {
                    std::lock_guard<std::mutex> lock(lock_);
                    commands_.push_back(cmd);
                }
                if (cmd == "ID;") pty_.write(std::string("ID019;"));
            }
        }
    }
    TestPty& pty_;
    std::atomic<bool> stop_{false};
    std::mutex lock_;
    std::vector<std::string> commands_;
    std::thread thread_;
};

// Reads replies and lets the pacing timer run until the queue is empty.
void drain() {
    for (int i = 0; i < 20000 && radio_queue_count() > 0; ++i) {
        radio_poll_input();
        radio_test_run_ticks(1);
        usleep(100);
    }
}

class KenwoodPty : public RadioFixture {
protected:
    void SetUp() override {
        RadioFixture::SetUp();
        ASSERT_TRUE(pty.ok());
        plat_serial_set_device(62, pty.slave_path());
        radio_replace_port(RADIO_PORT_CAT, std::make_unique<SerialPort>());
        cfg().radio_model = 49;
        cfg().radio_port = 62;
        radio_set_reply_handler(radio_dispatch_reply);
        plat_set_sleeper([](int) {});
    }
    void TearDown() override {
        plat_set_sleeper(nullptr);
        radio_set_reply_handler(nullptr);
        radio_cat_port().set_port_open(false);
        plat_serial_set_device(62, "");
        RadioFixture::TearDown();
    }
    TestPty pty;
};

TEST_F(KenwoodPty, IdentifiesTheTs2000AndRunsItsSequence) {
    FakeTs2000 radio(pty);
    radio_setup();
    ASSERT_TRUE(radio_cat_port().port_open()) << radio_cat_port().last_error();
    drain();
    // The answer may arrive after the queue emptied: read until detected.
    for (int i = 0; i < 2000 && radio_kenwood_id.load() == 0; ++i) {
        radio_poll_input();
        usleep(500);
    }
    drain();
    for (int i = 0; i < 200 && radio.commands().size() < 17; ++i) usleep(1000);
    EXPECT_EQ(radio_kenwood_id.load(), 19);
    const std::vector<std::string> expect = {
        "ID;",  "FR0;", "FT0;", "RX;",                               // set-up, then the unkeying
        "AI0;", "SC0;", "RT0;", "XT0;",  "AL000;", "AM0;",  "BC0;",  // the TS-2000 sequence
        "NR0;", "NT0;", "PR0;", "RA00;", "SL04;",  "SH08;",
    };
    EXPECT_EQ(radio.commands(), expect);
}

}  // namespace
