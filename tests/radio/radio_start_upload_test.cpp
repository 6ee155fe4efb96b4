// The channel uploads of the radios that keep channels in their memory,
// at a real start: the station's start-up on a pseudo-terminal, a fake
// radio at the other end counting the records that reach it.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "audio/snd.h"
#include "core/db.h"
#include "core/timer.h"
#include "platform/plat_serial.h"
#include "platform/plat_time.h"
#include "radio/pty_support.h"
#include "radio/radio.h"
#include "station/engine.h"
#include "support/test_console.h"
#include "support/work_dir.h"

namespace {

constexpr int kChannels = 200;
constexpr int kPort = 64;

// Reads the line and counts the memory records it carries. The HF-90M
// answers nothing (its queue drains by the 50 ms time-out alone); the
// TT516 answers each record.
class CountingRadio {
public:
    CountingRadio(TestPty& pty, int model) : pty_(pty), model_(model), thread_([this] { run(); }) {}
    ~CountingRadio() {
        stop_ = true;
        thread_.join();
    }
    int records() const { return records_.load(); }
    bool ended() const { return ended_.load(); }

private:
    void run() {
        std::string buf;
        while (!stop_) {
            std::vector<std::uint8_t> in = pty_.read(1, 20);
            buf.append(in.begin(), in.end());
            if (model_ == 85) hf90m(buf);
            else tt516(buf);
        }
    }
    // Intel-hex lines ":08...\r\n" (one a channel), ":00000001FF" at the end.
    void hf90m(std::string& buf) {
        std::size_t end;
        while ((end = buf.find("\r\n")) != std::string::npos) {
            std::string line = buf.substr(0, end);
            buf.erase(0, end + 2);
            if (line.rfind(":08", 0) == 0 && line.size() == 1 + 2 * 13) ++records_;
            if (line == ":00000001FF") ended_ = true;
        }
    }
    // Binary memory writes "*@" of 23 bytes; other commands end at CR.
    void tt516(std::string& buf) {
        for (;;) {
            if (buf.size() >= 2 && buf[0] == '*' && buf[1] == '@') {
                if (buf.size() < 23) return;
                if (buf[22] == '\r') ++records_;
                buf.erase(0, 23);
                pty_.write(std::string("G\r"));
                continue;
            }
            std::size_t cr = buf.find('\r');
            if (cr == std::string::npos) return;
            if (records_ > 0) ended_ = true;  // the set-up goes on after the upload
            buf.erase(0, cr + 1);
            pty_.write(std::string("G\r"));
        }
    }

    TestPty& pty_;
    int model_;
    std::atomic<int> records_{0};
    std::atomic<bool> ended_{false};
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

class StartUpload : public ::testing::TestWithParam<int> {};

TEST_P(StartUpload, FullChannelTableReachesTheRadio) {
    const int model = GetParam();
    ScopedWorkDir work("start_upload");
    RecordingConsole console;
    TestPty pty;
    ASSERT_TRUE(pty.ok());
    plat_serial_set_device(kPort, pty.slave_path());
    radio_replace_port(RADIO_PORT_CAT, std::make_unique<SerialPort>());
    radio_queues_clear_for_test();  // a fresh process: nothing queued yet
    db_reset_for_test();
    db_load();
    db_default_all();
    for (int n = 0; n < kDbChannels; ++n) {
        ChannelRecord& ch = *db_channel(n);
        ch.in_use = n >= 1 && n <= kChannels ? 1 : 0;
        ch.rx_freq = ch.tx_freq = 2000000 + n * 10000;
        ch.rx_mode = ch.tx_mode = 1;
    }
    db_config()->radio_model = model;
    db_config()->radio_port = kPort;
    engine_set_command_line(CommandLineInfo{});

    CountingRadio radio(pty, model);
    engine_start();  // sets the radio up as the station does at start
    const long long until = plat_monotonic_ms() + 40000;
    while ((radio.records() < kChannels || !radio.ended()) && plat_monotonic_ms() < until) plat_sleep_ms(20);
    engine_stop();
    engine_join();
    snd_close();
    timer_shutdown();
    radio_cat_port().set_port_open(false);
    plat_serial_set_device(kPort, "");

    EXPECT_EQ(radio.records(), kChannels);
    EXPECT_TRUE(radio.ended());
    for (const std::string& l : console.lines()) {
        EXPECT_EQ(l.find("upload stopped"), std::string::npos) << l;
        EXPECT_EQ(l.find("Overflowed"), std::string::npos) << l;
    }
    db_reset_for_test();
}

INSTANTIATE_TEST_SUITE_P(Hf90mAndTt516, StartUpload, ::testing::Values(85, 91),
                         [](const ::testing::TestParamInfo<int>& p) {
                             return std::string(p.param == 85 ? "HF90M" : "TT516");
                         });

}  // namespace
