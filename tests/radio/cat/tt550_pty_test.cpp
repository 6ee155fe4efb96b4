// The TT550 start handshake end to end: the station's real serial port on
// a pseudo-terminal, a fake Pegasus at the other end.
#include <gtest/gtest.h>

#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "core/db.h"
#include "platform/plat_serial.h"
#include "platform/plat_time.h"
#include "radio/cat/fake_pegasus_support.h"
#include "radio/cat/tt550.h"
#include "radio/pty_support.h"
#include "radio/radio.h"
#include "radio/radio_fixture_support.h"

namespace {

class Tt550Pty : public RadioFixture {
protected:
    void SetUp() override {
        RadioFixture::SetUp();
        ASSERT_TRUE(pty.ok());
        plat_serial_set_device(62, pty.slave_path());
        radio_replace_port(RADIO_PORT_CAT, std::make_unique<SerialPort>());
        cfg().radio_model = 93;
        cfg().radio_port = 62;
        cfg().rts_ptt = 0;
        cfg().dtr_ptt = 0;
        radio_set_reply_handler(radio_dispatch_reply);
    }
    void TearDown() override {
        radio_set_reply_handler(nullptr);
        radio_cat_port().set_port_open(false);
        plat_serial_set_device(62, "");
        RadioFixture::TearDown();
    }
    // Reads the radio's lines until the start state is reached (bounded).
    void poll_until(int state) {
        for (int i = 0; i < 2000 && cat_tt550_start_state() != state; ++i) {
            radio_poll_input();
            usleep(500);
        }
    }
    TestPty pty;
};

TEST_F(Tt550Pty, HandshakeThenPolling) {
    FakePegasus radio(pty, false);
    radio_setup();
    ASSERT_TRUE(radio_cat_port().port_open()) << radio_cat_port().last_error();
    poll_until(TT550_RADIO_STARTED);
    ASSERT_EQ(cat_tt550_start_state(), TT550_RADIO_STARTED);
    radio_test_run_ticks(60);  // the 200 ms status poll, three times
    for (int i = 0; i < 2000 && radio.status_queries() < 3; ++i) usleep(500);
    EXPECT_EQ(radio.received(), (std::vector<std::string>{
                                    "58 58 0D",     // reset
                                    "42 00 0D",     // attenuator off
                                    "53 00 0D",     // squelch open
                                    "4B 00 00 0D",  // noise reduction, notch off
                                    "51 30 0D",     // the set-up's PTT off
                                    "50 31 0D",     // answer to DSP START
                                    "4F 31 01 0D",  // answer to RADIO START (AUX wiring)
                                    "23 31 0D",     // TX enable 1
                                    "23 35 0D",     // TX enable code 8
                                    "48 00 0D",
                                    "47 33 0D",  // AGC fast
                                    "3F 53 0D",  // status polls
                                    "3F 53 0D",
                                    "3F 53 0D",
                                }));
}

TEST_F(Tt550Pty, SilentRadioKeepsBeingReset) {
    FakePegasus radio(pty, true);
    radio_setup();
    ASSERT_TRUE(radio_cat_port().port_open());
    radio_test_run_ticks(300);
    for (int i = 0; i < 2000 && radio.received().size() < 8; ++i) usleep(500);
    std::vector<std::string> r = radio.received();
    ASSERT_EQ(r.size(), 8u);
    EXPECT_EQ(r[5], "58 58 0D");  // first retry, after the set-up's commands
    EXPECT_EQ(r[7], "58 58 0D");
    EXPECT_EQ(cat_tt550_start_state(), TT550_WAITING);
    // The first round of resets ends in the operator's notice (about 6 s
    // after the set-up), and the log says so once, through later rounds.
    EXPECT_EQ(lines_with("no answer from the radio"), 0);
    radio_test_run_ticks(2000);
    EXPECT_EQ(lines_with("Pegasus does not respond."), 2);
    EXPECT_EQ(lines_with("RADIO: no answer from the radio on port 62]"), 1);
    ChannelRecord ch = *db_channel(1);
    ch.in_use = 1;
    ch.permission = kPermTxRx;
    ch.rx_freq = ch.tx_freq = 7102000;
    db_put_channel(&ch, 1);
    db_select_channel(1);
    radio_ptt_on();
    EXPECT_EQ(lines_with("RADIO: PTT NOT CONFIRMED: no answer from the radio on port 62]"), 1);
    EXPECT_EQ(lines_with("PTT now ACTIVE"), 0);
    radio_ptt_off();
}

TEST_F(Tt550Pty, ARadioThatStartsIsNotToldSilent) {
    FakePegasus radio(pty, false);
    radio_setup();
    ASSERT_TRUE(radio_cat_port().port_open());
    poll_until(TT550_RADIO_STARTED);
    ASSERT_EQ(cat_tt550_start_state(), TT550_RADIO_STARTED);
    radio_test_run_ticks(100);
    EXPECT_EQ(lines_with("no answer from the radio"), 0);
    EXPECT_FALSE(radio_silent());
}

}  // namespace
