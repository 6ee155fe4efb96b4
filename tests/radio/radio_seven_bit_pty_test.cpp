// The models whose lines use 7 data bits, parity or both, opened on a
// pseudo-terminal (kept to their settings by the serial-line shim of the
// tests): set-up, a tune and a keying reach the line byte for byte as
// they reach the recording port.
#include <gtest/gtest.h>

#include <cctype>
#include <memory>
#include <string>
#include <vector>

#include "platform/plat_serial.h"
#include "radio/cat/ek890.h"
#include "radio/cat/skanti8250.h"
#include "radio/pty_support.h"
#include "radio/radio.h"
#include "radio/radio_fixture_support.h"

namespace {

struct SevenBitModel {
    const char* name;
    int model;
    const char* settings;  // what the model asks of its line
};

const SevenBitModel kModels[] = {
    {"EK890", 112, "2400,O,8,1"},   {"EK896", 113, "9600,O,7,1"},   {"SKANTI8250", 114, "2400,O,7,1"},
    {"RF350KWT", 89, "9600,O,8,2"}, {"RF350ALK", 87, "9600,O,7,1"}, {"RF590", 110, "19200,O,8,2"},
    {"RF590A", 111, "19200,O,7,1"}, {"RA6790GM", 98, "9600,E,7,2"}, {"DRAKER8", 116, "9600,N,8,1"},
};

class SevenBitPty : public RadioFixture, public ::testing::WithParamInterface<SevenBitModel> {
protected:
    void SetUp() override {
        RadioFixture::SetUp();
        // Both remember what they last sent (frequency, mode).
        cat_skanti8250_reset_for_test();
        cat_draker8_reset_for_test();
        ChannelRecord ch = *db_channel(3);
        ch.in_use = 1;
        ch.permission = kPermTxRx;
        ch.rx_freq = ch.tx_freq = 10145000;
        ch.rx_mode = ch.tx_mode = 1;
        db_put_channel(&ch, 3);
        db_select_channel(3);
        cfg().radio_model = GetParam().model;
        cfg().rts_ptt = 0;
        cfg().dtr_ptt = 0;
    }
    void TearDown() override {
        radio_cat_port().set_port_open(false);
        plat_serial_set_device(64, "");
        RadioFixture::TearDown();
    }
    // Set-up, a tune to channel 3, keying and unkeying, the queue drained.
    void operate() {
        radio_setup();
        radio_tune_channel_number(*db_channel(3), 3);
        radio_ptt_on();
        radio_ptt_off();
        radio_test_run_ticks(50);
        ASSERT_TRUE(radio_queue_wait_drained(5000));
    }
};

void PrintTo(const SevenBitModel& m, std::ostream* os) { *os << m.name; }

TEST_P(SevenBitPty, TheLineCarriesWhatTheModelSends) {
    const SevenBitModel& m = GetParam();
    // On the recording port first.
    operate();
    std::string want;
    for (const std::string& w : ports.cat->writes()) want += w;
    EXPECT_EQ(ports.cat->settings(), m.settings);

    // Then on a pseudo-terminal.
    TearDown();
    SetUp();
    TestPty pty;
    ASSERT_TRUE(pty.ok());
    plat_serial_set_device(64, pty.slave_path());
    radio_replace_port(RADIO_PORT_CAT, std::make_unique<SerialPort>());
    cfg().radio_port = 64;
    operate();
    ASSERT_TRUE(radio_cat_port().port_open()) << radio_cat_port().last_error();
    EXPECT_EQ(radio_cat_port().settings(), m.settings);
    std::string got;
    for (std::vector<std::uint8_t> b; !(b = pty.read(1, 200)).empty();) got.append(b.begin(), b.end());
    EXPECT_FALSE(want.empty());
    EXPECT_EQ(got, want) << radio_cat_port().last_error();
}

INSTANTIATE_TEST_SUITE_P(Models, SevenBitPty, ::testing::ValuesIn(kModels),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
