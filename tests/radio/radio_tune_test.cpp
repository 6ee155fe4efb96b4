#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/ale_events.h"
#include "core/db.h"
#include "core/db_scan.h"
#include "core/timer.h"
#include "radio/radio.h"
#include "radio/radio_fixture_support.h"
#include "radio/wire_support.h"

namespace {

int g_scan_state = 1;
int scan_state() { return g_scan_state; }

class RadioTune : public RadioFixture {
protected:
    void SetUp() override {
        RadioFixture::SetUp();
        ports.cat->set_port_open(true);
        ports.atu->set_port_open(true);
        ports.antsw->set_port_open(true);
        g_scan_state = 1;
        radio_set_scan_state_source(scan_state);
        db_reset_scan_pointer();
        timeline_clear();
    }
    void TearDown() override {
        radio_set_scan_state_source(nullptr);
        db_reset_scan_pointer();
        RadioFixture::TearDown();
    }
    // Channel 5: 7,000,000 Hz USB, no attenuator, antenna, tuner.
    ChannelRecord& channel(int n = 5) {
        ChannelRecord& ch = *db_channel(n);
        ch.in_use = 1;
        ch.rx_freq = 7000000;
        ch.tx_freq = 7000000;
        ch.rx_mode = 1;
        ch.tx_mode = 1;
        ch.attn = 0;
        ch.antenna = 0;
        ch.atu = 0;
        return ch;
    }
    // The timeline without the fakes' line journal of the CAT port.
    std::vector<std::string> wire() {
        wire_drain_cat();
        std::vector<std::string> out;
        for (const std::string& e : wire_timeline()) {
            if (e.rfind("CAT ", 0) == 0 && e.rfind("CAT FE", 0) != 0) continue;
            out.push_back(e);
        }
        return out;
    }
};

TEST_F(RadioTune, CivTuneSteps) {
    struct Case {
        const char* what;
        int model;
        int attn, antenna, atu;
        std::vector<std::string> expect;
        const char* error;  // the antenna error text, or null
    };
    const Case cases[] = {
        {"IC-746: ATT off, antenna 2, freq, mode",
         19,
         0,
         2,
         0,
         {"CAT FE FE 56 E0 11 00 FD", "pause 100", "CAT FE FE 56 E0 12 01 FD", "CAT FE FE 56 E0 05 00 00 00 07 00 FD",
          "CAT FE FE 56 E0 06 01 FD"},
         nullptr},
        {"IC-746 port 3: error, no antenna command",
         19,
         1,
         3,
         0,
         {"CAT FE FE 56 E0 11 20 FD", "CAT FE FE 56 E0 05 00 00 00 07 00 FD", "CAT FE FE 56 E0 06 01 FD"},
         "[ANT SW ERROR: No ANT port change. IC-746 only supports 2 ports.\n"},
        {"IC-7800 antenna 4, tuner on",
         31,
         0,
         4,
         1,
         {"CAT FE FE 6A E0 11 00 FD", "pause 100", "CAT FE FE 6A E0 12 03 FD", "CAT FE FE 6A E0 1C 01 01 FD",
          "CAT FE FE 6A E0 05 00 00 00 07 00 FD", "CAT FE FE 6A E0 06 01 FD"},
         nullptr},
        {"IC-7800 port 5",
         31,
         0,
         5,
         0,
         {"CAT FE FE 6A E0 11 00 FD", "CAT FE FE 6A E0 1C 01 00 FD", "CAT FE FE 6A E0 05 00 00 00 07 00 FD",
          "CAT FE FE 6A E0 06 01 FD"},
         "IC-7800 only supports 4 ports.\n"},
        {"IC-756PROII names itself PRO2",
         24,
         0,
         3,
         0,
         {"CAT FE FE 64 E0 11 00 FD", "CAT FE FE 64 E0 1C 01 00 FD", "CAT FE FE 64 E0 05 00 00 00 07 00 FD",
          "CAT FE FE 64 E0 06 01 FD"},
         "IC-756PRO2 only supports 2 ports.\n"},
        {"IC-751: mode before frequency, no ATT",
         21,
         1,
         1,
         1,
         {"CAT FE FE 1C E0 06 01 FD", "CAT FE FE 1C E0 05 00 00 00 07 00 FD"},
         nullptr},
        {"IC-735: 4-byte frequency",
         15,
         0,
         0,
         0,
         {"CAT FE FE 04 E0 05 00 00 00 07 FD", "CAT FE FE 04 E0 06 01 FD"},
         nullptr},
        {"NONE: nothing on the CAT port", 118, 1, 1, 1, {}, nullptr},
    };
    for (const Case& c : cases) {
        SetUp();
        cfg().radio_model = c.model;
        ChannelRecord& ch = channel();
        ch.attn = c.attn;
        ch.antenna = c.antenna;
        ch.atu = c.atu;
        radio_tune_channel(ch);
        EXPECT_EQ(wire(), c.expect) << c.what;
        EXPECT_EQ(db_current_channel(), 5) << c.what;
        if (c.error) {
            EXPECT_EQ(lines_with(c.error), 1) << c.what;
        } else {
            EXPECT_EQ(lines_with("ANT SW ERROR"), 0) << c.what;
        }
    }
}

TEST_F(RadioTune, ExternalAntennaSwitches) {
    struct Case {
        const char* what;
        int type;
        int port;
        std::vector<std::string> expect;  // ANT SW / ATU timeline entries and pauses
        const char* error;
    };
    const Case cases[] = {
        {"DTS-4 port 3", ANTSW_LDG_DTS4, 3, {"ANTSW 52 04", "pause 100"}, nullptr},
        {"DTS-4 port 5", ANTSW_LDG_DTS4, 5, {}, "DTS-4 only supports 4 ports.\n"},
        {"DTS-6 port 6", ANTSW_LDG_DTS6, 6, {"ANTSW 52 07", "pause 100"}, nullptr},
        {"DTS-6 port 7", ANTSW_LDG_DTS6, 7, {}, "DTS-6 only supports 6 ports.\n"},
        {"ACOM port 10", ANTSW_ACOM_2000S, 10, {"ANTSW 51 71 57 33 39 00", "pause 100"}, nullptr},
        {"ACOM port 1", ANTSW_ACOM_2000S, 1, {"ANTSW 51 71 57 33 30 00", "pause 100"}, nullptr},
        {"ACOM port 11", ANTSW_ACOM_2000S, 11, {}, "ACOM 2000S only supports 10 ports.\n"},
        {"AT200PC outputs port 2",
         ANTSW_LDG_AT200PC,
         2,
         {"ATU rts 1", "pause 15", "ATU rts 0", "pause 15", "ATU 0B", "pause 50"},
         nullptr},
        {"AT200PC outputs port 3", ANTSW_LDG_AT200PC, 3, {}, "AT200PC only supports 2 ports.\n"},
        {"RS-232 lines port 1",
         ANTSW_RS232_LINES,
         1,
         {"ANTSW dtr 0", "pause 100", "ANTSW rts 1", "pause 100"},
         nullptr},
        {"RS-232 lines port 2",
         ANTSW_RS232_LINES,
         2,
         {"ANTSW rts 0", "pause 100", "ANTSW dtr 1", "pause 100"},
         nullptr},
        {"RS-232 lines port 3", ANTSW_RS232_LINES, 3, {}, "RS-232 ANT SW LINES 2 ports.\n"},
        {"port 0 selects nothing", ANTSW_LDG_DTS4, 0, {}, nullptr},
        {"unknown switch type", 9, 1, {}, nullptr},
    };
    for (const Case& c : cases) {
        SetUp();
        cfg().radio_model = 118;
        cfg().antsw_type = c.type;
        cfg().tuner_type = TUNER_Z100;  // no tuner bytes
        ChannelRecord& ch = channel();
        ch.antenna = c.port;
        radio_tune_channel(ch);
        std::vector<std::string> got;
        for (const std::string& e : wire_timeline()) {
            if (e.rfind("ANTSW ", 0) == 0 || e.rfind("ATU ", 0) == 0 || e.rfind("pause", 0) == 0) got.push_back(e);
        }
        EXPECT_EQ(got, c.expect) << c.what;
        if (c.error) {
            EXPECT_EQ(lines_with(std::string("[ANT SW ERROR: No ANT port change. ") + c.error), 1) << c.what;
        } else {
            EXPECT_EQ(lines_with("ANT SW ERROR"), 0) << c.what;
        }
    }
}

TEST_F(RadioTune, LptLinesOnlyWriteTheirTestLine) {
    cfg().radio_model = 118;
    cfg().antsw_type = ANTSW_LPT_LINES;
    cfg().tuner_type = TUNER_Z100;
    radio_tune_channel(channel());  // antenna port 0: the line still comes
    EXPECT_EQ(lines_with("TEST MSG: LPT LINES ANT SW SELECTED\n"), 1);
    EXPECT_TRUE(ports.antsw->writes().empty());
}

TEST_F(RadioTune, At200pcTuner) {
    const std::vector<std::string> pulse10 = {"ATU rts 1", "pause 10", "ATU rts 0", "pause 10"};
    const std::vector<std::string> pulse50 = {"ATU rts 1", "pause 50", "ATU rts 0", "pause 50"};
    auto seq = [](std::initializer_list<std::vector<std::string>> parts) {
        std::vector<std::string> out;
        for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
        return out;
    };
    struct Case {
        const char* what;
        int scan_state;
        int atu;
        int rx_hz;
        std::vector<std::string> expect;
        int pending;
    };
    const std::vector<Case> cases = {
        // The short reset's second byte waits in the tuner queue for the
        // first one's 50 ms pacing, so it leaves during the last wait.
        {"scanning, ATU on: short reset, tune owed", 2, 1, 7000000,
         seq({pulse10, {"ATU 3B", "pause 20"}, pulse10, {"pause 20", "ATU 2C"}}), 1},
        {"scanning, ATU off: short reset", 2, 0, 7000000,
         seq({pulse10, {"ATU 3B", "pause 20"}, pulse10, {"pause 20", "ATU 2C"}}), 0},
        {"not scanning, ATU off: slow reset", 1, 0, 7000000,
         seq({pulse50, {"ATU 3B", "pause 100"}, pulse50, {"ATU 2C", "pause 100"}}), 0},
        {"not scanning, ATU on: full tune at 7 MHz (2,925)", 1, 1, 7000000,
         seq({pulse50,
              {"ATU 2D", "pause 100"},
              pulse50,
              {"ATU 3A", "pause 100"},
              pulse50,
              {"ATU 43 0B 6D", "pause 100"}}),
         0},
        {"full tune at 10 MHz (2,048)", 1, 1, 10000000,
         seq({pulse50,
              {"ATU 2D", "pause 100"},
              pulse50,
              {"ATU 3A", "pause 100"},
              pulse50,
              {"ATU 43 08 00", "pause 100"}}),
         0},
        {"full tune at 0 Hz: no tune", 1, 1, 0, {}, 0},
        {"full tune at 100 kHz: word too large", 1, 1, 100000, {}, 0},
    };
    for (const Case& c : cases) {
        SetUp();
        cfg().radio_model = 118;
        cfg().tuner_type = TUNER_AT200PC;
        g_scan_state = c.scan_state;
        radio_tune_pending = 1;  // a channel change clears or re-arms it
        ChannelRecord& ch = channel();
        ch.atu = c.atu;
        ch.rx_freq = c.rx_hz;
        radio_tune_channel(ch);
        for (int i = 0; i < 20; ++i) radio_test_run_ticks(5);  // let the tuner queue write
        std::vector<std::string> got;
        for (const std::string& e : wire_timeline()) {
            if (e.rfind("ATU ", 0) == 0 || e.rfind("pause", 0) == 0) got.push_back(e);
        }
        EXPECT_EQ(got, c.expect) << c.what;
        EXPECT_EQ(radio_tune_pending.load(), c.pending) << c.what;
        if (c.expect.empty()) {
            EXPECT_EQ(lines_with("AT200PC not tuned"), 1) << c.what;
        }
    }
}

TEST_F(RadioTune, OtherTunerTypes) {
    struct Case {
        int type;
        const char* line;
    };
    const Case cases[] = {{TUNER_STEPPIR, "TEST MSG: SteppIR ATU\n"}, {TUNER_Z11, "TEST MSG: Z11 ATU\n"}};
    for (const Case& c : cases) {
        SetUp();
        cfg().radio_model = 118;
        cfg().tuner_type = c.type;
        radio_tune_channel(channel());
        EXPECT_EQ(lines_with(c.line), 1);
        EXPECT_TRUE(ports.atu->writes().empty());
    }
}

TEST_F(RadioTune, Channel256IsTunedByItsNumber) {
    cfg().radio_model = 23;
    ChannelRecord& ch = channel(256);
    ASSERT_EQ(ch.number, 0);  // the byte cannot hold 256
    radio_tune_channel(ch);
    EXPECT_EQ(db_current_channel(), 256);
    radio_tune_channel(*db_current_record());  // the current-channel copy
    EXPECT_EQ(db_current_channel(), 256);
}

TEST_F(RadioTune, ScanStep) {
    cfg().radio_model = 23;
    cfg().scan_group = 2;
    for (int n = 1; n < kDbChannels; ++n) db_channel(n)->in_use = 0;
    channel(7).groups = 1 << 2;

    db_set_scanning_off();
    radio_scan_step();
    EXPECT_TRUE(ports.cat->writes().empty());
    EXPECT_FALSE(timer_running(EV_RADIO_SCAN_COMMAND_SENT));
    EXPECT_EQ(db_scan_pointer(), 0) << "the scan pointer does not move";

    db_set_scanning_on();
    radio_scan_step();
    EXPECT_EQ(db_current_channel(), 7);
    EXPECT_FALSE(ports.cat->writes().empty());
    EXPECT_TRUE(timer_running(EV_RADIO_SCAN_COMMAND_SENT));
    EXPECT_EQ(timer_remaining(EV_RADIO_SCAN_COMMAND_SENT), 2);  // 20 ms
    timer_cancel(EV_RADIO_SCAN_COMMAND_SENT);

    channel(7).groups = 1;  // the group is empty now
    radio_scan_step();
    EXPECT_FALSE(timer_running(EV_RADIO_SCAN_COMMAND_SENT));
}

TEST_F(RadioTune, StepForwardAndBack) {
    cfg().radio_model = 23;
    cfg().scan_group = 0;
    for (int n = 1; n < kDbChannels; ++n) db_channel(n)->in_use = 0;
    channel(3).groups = 1;
    channel(9).groups = 1;
    channel(256).groups = 1;
    radio_step_forward();
    EXPECT_EQ(db_current_channel(), 3);
    radio_step_forward();
    EXPECT_EQ(db_current_channel(), 9);
    radio_step_back();
    EXPECT_EQ(db_current_channel(), 3);
    radio_step_back();
    EXPECT_EQ(db_current_channel(), 256) << "channel 256 by its number";
    EXPECT_FALSE(timer_running(EV_RADIO_SCAN_COMMAND_SENT));
}

TEST_F(RadioTune, VolumeIsKeptWhileMuted) {
    radio_muted = 1;
    radio_set_volume(40);
    EXPECT_EQ(radio_get_volume(), 40);
    radio_muted = 0;
    radio_set_volume(70);
    EXPECT_EQ(radio_get_volume(), 70);
}

}  // namespace
