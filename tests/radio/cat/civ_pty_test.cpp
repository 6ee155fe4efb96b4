// The CI-V command set end to end: the station's real serial port on a
// pseudo-terminal, a fake CI-V radio answering at the other end.
#include <gtest/gtest.h>

#include <cstdio>

#include <unistd.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/db.h"
#include "platform/plat_serial.h"
#include "platform/plat_time.h"
#include "radio/cat/fake_civ_radio_support.h"
#include "radio/pty_support.h"
#include "radio/radio.h"
#include "radio/radio_fixture_support.h"

namespace {

std::mutex g_lock;
std::vector<std::string> g_events;
void note(const std::string& e) {
    std::lock_guard<std::mutex> lock(g_lock);
    g_events.push_back(e);
}

// Reads replies until every queued command has been answered (bounded).
// The pacing timer does not run here: only the radio's answers move the
// queue, so a command sent early shows up at the radio as an early frame.
void poll_until_answered() {
    for (int i = 0; i < 10000 && radio_queue_count() > 0; ++i) {
        radio_poll_input();
        if (radio_queue_count() > 0) usleep(200);
    }
}

class CivPty : public RadioFixture {
protected:
    void SetUp() override {
        RadioFixture::SetUp();
        ASSERT_TRUE(pty.ok());
        plat_serial_set_device(63, pty.slave_path());
        radio_replace_port(RADIO_PORT_CAT, std::make_unique<SerialPort>());
        cfg().radio_model = 31;  // IC7800
        cfg().radio_port = 63;
        cfg().rts_ptt = 0;
        cfg().dtr_ptt = 0;
        cfg().tuner_type = TUNER_INTERNAL;
        g_events.clear();
        radio_set_reply_handler(radio_dispatch_reply);
        // A pause lasts until the radio has answered what was sent before it.
        plat_set_sleeper([](int ms) {
            poll_until_answered();
            note("pause " + std::to_string(ms));
        });
    }
    void TearDown() override {
        plat_set_sleeper(nullptr);
        radio_set_reply_handler(nullptr);
        radio_cat_port().set_port_open(false);
        plat_serial_set_device(63, "");
        RadioFixture::TearDown();
    }
    TestPty pty;
};

TEST_F(CivPty, SetUpTuneAndKeying) {
    FakeCivRadio radio(pty, 0x6A, note);
    radio_setup();
    ASSERT_TRUE(radio_cat_port().port_open()) << radio_cat_port().last_error();
    poll_until_answered();

    ChannelRecord& ch = *db_channel(12);
    ch.in_use = 1;
    ch.permission = 3;
    ch.rx_freq = 14070500;
    ch.tx_freq = 14070500;
    ch.rx_mode = 1;
    ch.attn = 1;
    ch.antenna = 2;
    ch.atu = 0;
    radio_tune_channel(ch);
    poll_until_answered();
    radio_ptt_on();
    poll_until_answered();
    radio_ptt_off();
    poll_until_answered();
    ASSERT_EQ(radio_queue_count(), 0) << "the radio answered every command";

    const std::vector<std::string> expect = {
        "pause 200",                 // set-up: before init
        "CAT FE FE 6A E0 07 C0 FD",  // dual watch off
        "pause 200",
        "CAT FE FE 6A E0 16 12 01 FD",  // AGC fast (no pause)
        "CAT FE FE 6A E0 11 00 FD",     // ATT off
        "pause 200",
        "CAT FE FE 6A E0 16 02 00 FD",  // preamp off
        "pause 200",
        "CAT FE FE 6A E0 16 40 00 FD",  // NR off
        "pause 200",
        "CAT FE FE 6A E0 16 41 00 FD",  // auto notch off
        "pause 200",
        "CAT FE FE 6A E0 16 48 00 FD",  // manual notch off
        "pause 200",
        "CAT FE FE 6A E0 16 49 00 FD",  // RTTY filter off
        "pause 200",
        "CAT FE FE 6A E0 16 4F 00 FD",  // twin peak off
        "pause 200",
        "CAT FE FE 6A E0 1C 00 00 FD",  // the set-up's PTT off
        "CAT FE FE 6A E0 11 12 FD",     // tune: ATT on
        "CAT FE FE 6A E0 12 01 FD",     // antenna 2
        "pause 100",
        "CAT FE FE 6A E0 1C 01 00 FD",           // tuner off
        "CAT FE FE 6A E0 05 00 05 07 14 00 FD",  // 14,070,500 Hz
        "CAT FE FE 6A E0 06 01 FD",              // USB
        "CAT FE FE 6A E0 1C 00 01 FD",           // PTT on
        "pause 10",                              // keyed once the radio has taken it
        "CAT FE FE 6A E0 1C 00 00 FD",           // PTT off
    };
    {
        std::lock_guard<std::mutex> lock(g_lock);
        EXPECT_EQ(g_events, expect);
    }
    EXPECT_EQ(radio.early_frames(), 0) << "a command left before the reply to the one before";
    EXPECT_EQ(radio.bad_frames(), 0);
}

struct KeyingRadio {
    int model;
    const char* name;
    std::uint8_t address;  // the radio's factory CI-V address
    bool keys_by_cat;      // false: the radio answers FA to 1C 00 01
};

// Radios without CAT keying answer the key command "not good": the log
// names the model and the command, and never claims the radio is keyed.
TEST_F(CivPty, ARefusedKeyCommandIsLoggedAndNotTakenForKeying) {
    const KeyingRadio radios[] = {
        {4, "IC78", 0x62, false},   {8, "IC706MkIIG", 0x58, false}, {10, "IC718", 0x5E, false},
        {22, "IC756", 0x50, false}, {31, "IC7800", 0x6A, true},
    };
    for (const KeyingRadio& r : radios) {
        SCOPED_TRACE(r.name);
        SetUp();
        cfg().radio_model = r.model;
        FakeCivRadio radio(pty, r.address, note);
        if (!r.keys_by_cat) radio.refuse({0x1C, 0x00, 0x01});
        ChannelRecord ch = *db_channel(1);
        ch.in_use = 1;
        ch.permission = kPermTxRx;
        ch.rx_freq = ch.tx_freq = 7102000;
        db_put_channel(&ch, 1);
        db_select_channel(1);
        radio_setup();
        ASSERT_TRUE(radio_cat_port().port_open()) << radio_cat_port().last_error();
        poll_until_answered();
        radio_ptt_on();
        poll_until_answered();
        char frame[64];
        std::snprintf(frame, sizeof frame, "rejected the command FE FE %02X E0 1C 00 01 FD", r.address);
        const std::string model_named = std::string("RADIO: ") + r.name + " (model " + std::to_string(r.model) + ")";
        if (r.keys_by_cat) {
            EXPECT_EQ(lines_with("rejected the command"), 0);
            EXPECT_EQ(lines_with("PTT now ACTIVE"), 1);
        } else {
            EXPECT_EQ(lines_with(model_named + " " + frame), 1);
            EXPECT_EQ(lines_with("PTT now ACTIVE"), 0);
            EXPECT_EQ(lines_with(std::string("PTT NOT ACTIVE: the ") + r.name + " refused its keying command"), 1);
        }
        radio_ptt_off();
        poll_until_answered();
        // The Push to Talk button the same way.
        radio_plain_ptt_on();
        poll_until_answered();
        EXPECT_EQ(lines_with("PTT now ACTIVE] "), r.keys_by_cat ? 1 : 0);
        EXPECT_EQ(lines_with("PTT NOT ACTIVE"), r.keys_by_cat ? 0 : 2);
        radio_plain_ptt_off();
        poll_until_answered();
        EXPECT_EQ(radio_queue_count(), 0);
        TearDown();
    }
}

}  // namespace
