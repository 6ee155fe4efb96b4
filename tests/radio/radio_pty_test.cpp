// Radio control over a pseudo-terminal: the CAT port is a real serial port
// object and the test holds the radio's end of the line.
#include <gtest/gtest.h>

#include <memory>
#include <unistd.h>

#include "platform/plat_serial.h"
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

}  // namespace
