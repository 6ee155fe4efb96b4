#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "platform/plat_notice.h"
#include "platform/plat_time.h"
#include "radio/radio.h"
#include "radio/radio_fixture_support.h"

namespace {

class RadioSetup : public RadioFixture {};

bool contains(const std::vector<std::string>& v, const std::string& s) {
    return std::find(v.begin(), v.end(), s) != v.end();
}

// Position of s in v, or -1.
int index_of(const std::vector<std::string>& v, const std::string& s) {
    auto it = std::find(v.begin(), v.end(), s);
    return it == v.end() ? -1 : static_cast<int>(it - v.begin());
}

struct PortCase {
    const char* name;
    int model;
    int alt_port;
    int dtr_ptt;
    int atu_port;
    int tuner;
    int antsw_port;
    int antsw;
    // Expected: port number opened ("" closed) and settings of each port.
    int cat_open;  // 0 closed, else its port number
    int alt_open;
    int atu_open;
    const char* atu_settings;
    int antsw_open;
    const char* antsw_settings;
};

TEST_F(RadioSetup, PortMatrix) {
    const PortCase cases[] = {
        // name                      model alt dtr atu tuner antsw type  cat alt atu  atu-set        sw  sw-set
        {"NONE alone", 118, 0, 0, 0, 0, 0, 0, 2, 0, 0, nullptr, 0, nullptr},
        {"no radio code 0", 0, 0, 0, 3, 1, 0, 0, 0, 0, 3, "9600,N,8,1", 0, nullptr},
        {"unassigned code 46", 46, 0, 0, 0, 0, 0, 0, 0, 0, 0, nullptr, 0, nullptr},
        {"code above 121", 130, 0, 0, 0, 0, 0, 0, 0, 0, 0, nullptr, 0, nullptr},
        {"alternate PTT on its port", 118, 3, 0, 0, 0, 0, 0, 2, 3, 0, nullptr, 0, nullptr},
        {"alternate PTT = CAT port", 118, 2, 0, 0, 0, 0, 0, 2, 0, 0, nullptr, 0, nullptr},
        {"AT200PC tuner", 118, 0, 0, 4, 1, 0, 0, 2, 0, 4, "9600,N,8,1", 0, nullptr},
        {"SteppIR tuner", 118, 0, 0, 4, 3, 0, 0, 2, 0, 4, "19200,N,8,1", 0, nullptr},
        {"Z100 has no port", 118, 0, 0, 4, 2, 0, 0, 2, 0, 0, nullptr, 0, nullptr},
        {"Z11 has no port", 118, 0, 0, 4, 4, 0, 0, 2, 0, 0, nullptr, 0, nullptr},
        {"tuner type without port", 118, 0, 0, 0, 1, 0, 0, 2, 0, 0, nullptr, 0, nullptr},
        {"LDG DTS4 switch", 118, 0, 0, 0, 0, 5, 1, 2, 0, 0, nullptr, 5, "2400,N,8,1"},
        {"LDG DTS6 switch", 118, 0, 0, 0, 0, 5, 2, 2, 0, 0, nullptr, 5, "2400,N,8,1"},
        {"ACOM 2000S switch", 118, 0, 0, 0, 0, 5, 4, 2, 0, 0, nullptr, 5, "1200,N,8,1"},
        {"RS232 lines switch", 118, 0, 0, 0, 0, 5, 5, 2, 0, 0, nullptr, 5, "9600,N,8,1"},
        {"LDG AT200PC switch type", 118, 0, 0, 0, 0, 5, 3, 2, 0, 0, nullptr, 0, nullptr},
        {"LPT lines switch type", 118, 0, 0, 0, 0, 5, 6, 2, 0, 0, nullptr, 0, nullptr},
    };
    for (const PortCase& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        cfg().radio_model = c.model;
        cfg().radio_port = 2;
        cfg().alt_ptt_port = c.alt_port;
        cfg().dtr_ptt = c.dtr_ptt;
        cfg().atu_port = c.atu_port;
        cfg().tuner_type = c.tuner;
        cfg().antsw_port = c.antsw_port;
        cfg().antsw_type = c.antsw;
        radio_setup();
        EXPECT_EQ(ports.cat->port_open(), c.cat_open != 0);
        if (c.cat_open) {
            EXPECT_EQ(ports.cat->comm_port(), c.cat_open);
        }
        EXPECT_EQ(ports.alt->port_open(), c.alt_open != 0);
        if (c.alt_open) {
            EXPECT_EQ(ports.alt->comm_port(), c.alt_open);
        }
        EXPECT_EQ(ports.atu->port_open(), c.atu_open != 0);
        if (c.atu_open) {
            EXPECT_EQ(ports.atu->comm_port(), c.atu_open);
            EXPECT_EQ(ports.atu->settings(), c.atu_settings);
            EXPECT_EQ(ports.atu->input_mode(), 1);
        }
        EXPECT_EQ(ports.antsw->port_open(), c.antsw_open != 0);
        if (c.antsw_open) {
            EXPECT_EQ(ports.antsw->comm_port(), c.antsw_open);
            EXPECT_EQ(ports.antsw->settings(), c.antsw_settings);
        }
        // No port that opened ever had a line raised while open, except
        // the alternate PTT port's resting DTR.
        for (const char* name : {"CAT", "ATU", "ANTSW"}) {
            bool open = false;
            for (const std::string& e : events_of(name)) {
                if (e.rfind("open", 0) == 0) open = true;
                if (e == "close") open = false;
                if (open) {
                    EXPECT_NE(e, "rts 1") << name;
                    EXPECT_NE(e, "dtr 1") << name;
                }
            }
        }
        EXPECT_EQ(lines_with("NOT Available"), 0);
        TearDown();
    }
}

TEST_F(RadioSetup, NoneOpensAt4800N82WithDtrLowAndSendsNothing) {
    cfg().radio_model = RADIO_MODEL_NONE;
    cfg().radio_port = 1;
    radio_setup();
    std::vector<std::string> cat = events_of("CAT");
    int open = index_of(cat, "open 1");
    ASSERT_GE(open, 0);
    EXPECT_GE(index_of(cat, "settings 4800,N,8,2"), 0);
    EXPECT_LT(index_of(cat, "settings 4800,N,8,2"), open);  // applied by the open
    EXPECT_LT(index_of(cat, "dtr 0"), open);                // DTR never rises
    EXPECT_FALSE(contains(cat, "dtr 1"));
    EXPECT_FALSE(ports.cat->dtr_enable());
    EXPECT_EQ(ports.cat->input_mode(), 1);
    EXPECT_EQ(ports.cat->input_len(), 0);
    EXPECT_EQ(radio_reply_terminators().first, 0x0A);
    EXPECT_EQ(radio_reply_terminators().second, 0x0A);
    EXPECT_TRUE(ports.cat->writes().empty());
    EXPECT_EQ(radio_queue_count(), 0);
    EXPECT_EQ(lines_with("][Radio Type NONE is active. Only RTS/DTR for PTT available.]\n"), 1);
    // The pause comes between the open and the second DTR drop; then the
    // epilogue releases PTT and applies the scan mute.
    std::vector<std::string> t = timeline();
    int opened = index_of(t, "CAT open 1");
    int pause = index_of(t, "pause 200");
    EXPECT_GT(pause, opened);
    // Nothing was keyed: the unkeying says nothing.
    EXPECT_EQ(lines_with("RADIO: PTT now RELEASED]"), 0);
}

TEST_F(RadioSetup, TerminatorsOfTunerAndSwitchStayTheirOwn) {
    cfg().radio_model = RADIO_MODEL_NONE;
    cfg().atu_port = 3;
    cfg().tuner_type = TUNER_STEPPIR;
    cfg().antsw_port = 4;
    cfg().antsw_type = ANTSW_LDG_DTS4;
    radio_setup();
    EXPECT_EQ(radio_reply_terminators().first, 0x0A);  // the CAT pair of NONE
    EXPECT_EQ(atu_reply_terminators().first, 0x0D);
    EXPECT_EQ(antsw_reply_terminators().first, 0xFF);
    cfg().tuner_type = TUNER_AT200PC;
    cfg().antsw_type = ANTSW_ACOM_2000S;
    radio_setup();
    EXPECT_EQ(radio_reply_terminators().second, 0x0A);
    EXPECT_EQ(atu_reply_terminators().second, 0x00);
    EXPECT_EQ(antsw_reply_terminators().second, 0x00);
}

TEST_F(RadioSetup, RS232SwitchOpensWithLinesLowAndFrameUntouched) {
    cfg().radio_model = RADIO_MODEL_NONE;
    cfg().antsw_port = 6;
    cfg().antsw_type = ANTSW_RS232_LINES;
    ports.antsw->set_settings("300,N,8,1");
    radio_setup();
    EXPECT_TRUE(ports.antsw->port_open());
    EXPECT_EQ(ports.antsw->settings(), "300,N,8,1");
    EXPECT_FALSE(ports.antsw->rts_enable());
    EXPECT_FALSE(ports.antsw->dtr_enable());
}

TEST_F(RadioSetup, AlternatePttLinesAtOpen) {
    struct Case {
        int dtr_ptt;
        bool dtr_after;
    };
    for (Case c : {Case{0, true}, Case{1, false}}) {
        SetUp();
        cfg().radio_model = RADIO_MODEL_NONE;
        cfg().alt_ptt_port = 3;
        cfg().dtr_ptt = c.dtr_ptt;
        radio_setup();
        std::vector<std::string> alt = events_of("ALT");
        int open = index_of(alt, "open 3");
        ASSERT_GE(open, 0);
        // Both lines are at rest before the open: DTR-keyed transmitters
        // never see a pulse.
        for (int i = open; i < static_cast<int>(alt.size()); ++i) {
            if (c.dtr_ptt == 1) {
                EXPECT_NE(alt[i], "dtr 1");
            }
            EXPECT_NE(alt[i], "rts 1");
        }
        EXPECT_EQ(ports.alt->dtr_enable(), c.dtr_after);
        EXPECT_FALSE(ports.alt->rts_enable());
        TearDown();
    }
}

TEST_F(RadioSetup, AlternatePttZeroIsNotOpenedButDtrStillDropped) {
    cfg().radio_model = RADIO_MODEL_NONE;
    cfg().alt_ptt_port = 0;
    cfg().dtr_ptt = 1;
    radio_setup();
    EXPECT_FALSE(ports.alt->port_open());
    EXPECT_FALSE(contains(events_of("ALT"), "open 0"));
    EXPECT_FALSE(ports.alt->dtr_enable());
    EXPECT_EQ(lines_with("NOT Available"), 0);
}

struct FailureCase {
    const char* name;
    FakePort* FakePorts::*port;
    int refused;
    const char* notice;
};

// A station with radio type NONE whose port cannot be opened (a first
// start on a machine without that serial port) shows no box: a log line
// says the RTS/DTR lines are missing, and the rest of the set-up runs.
TEST_F(RadioSetup, NoneWithoutItsPortShowsNoNotice) {
    std::vector<std::string> notices;
    plat_set_notice_handler([&](const std::string& text) { notices.push_back(text); });
    cfg().radio_model = RADIO_MODEL_NONE;
    cfg().radio_port = 1;
    ports.cat->refuse_ports = {1};
    radio_setup();
    plat_set_notice_handler(nullptr);
    EXPECT_TRUE(notices.empty());
    EXPECT_EQ(lines_with("NOT Available"), 0);
    EXPECT_EQ(lines_with("][Radio Type NONE: Serial Port 1 not available, no RTS/DTR PTT.]\n"), 1);
    EXPECT_FALSE(ports.cat->port_open());
}

TEST_F(RadioSetup, FailureNoticesEndTheSetup) {
    const FailureCase cases[] = {
        {"radio", &FakePorts::cat, 2, "ERROR: Serial Port 2 NOT Available for Radio 1\n"},
        {"alternate", &FakePorts::alt, 3, "ERROR: Serial Port 3 NOT Available for Alternate PTT\n"},
        {"tuner", &FakePorts::atu, 4, "ERROR: Serial Port 4 NOT Available for External ATU\n"},
        {"switch", &FakePorts::antsw, 5, "ERROR: Serial Port 5 NOT Available for External ATN SW\n"},
    };
    std::vector<std::string> notices;
    plat_set_notice_handler([&](const std::string& text) { notices.push_back(text); });
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        notices.clear();
        // A radio of a model with CAT control (type NONE never warns).
        cfg().radio_model = c.port == &FakePorts::cat ? 6 : RADIO_MODEL_NONE;
        cfg().radio_port = 2;
        cfg().alt_ptt_port = 3;
        cfg().atu_port = 4;
        cfg().tuner_type = TUNER_AT200PC;
        cfg().antsw_port = 5;
        cfg().antsw_type = ANTSW_LDG_DTS4;
        (ports.*(c.port))->refuse_ports = {c.refused};
        radio_setup();
        EXPECT_EQ(console->count_lines(c.notice), 1);
        EXPECT_EQ(notices, (std::vector<std::string>{std::string(c.notice, std::strlen(c.notice) - 1)}));
        EXPECT_EQ(lines_with("NOT Available"), 1);
        // Nothing was keyed: the set-up's unkeying says nothing.
        EXPECT_EQ(lines_with("PTT now RELEASED"), 0);
        EXPECT_FALSE((ports.*(c.port))->port_open());
        // Nothing after the failing step runs: the switch opens last.
        EXPECT_FALSE(ports.antsw->port_open());
        TearDown();
    }
    plat_set_notice_handler(nullptr);
}

TEST_F(RadioSetup, RefusedFrameFailsLikeAMissingPort) {
    // A settings text the port cannot do is refused: the open fails.
    cfg().radio_model = 6;
    cfg().radio_port = 7;
    ports.cat->refuse_ports = {7};
    radio_setup();
    EXPECT_EQ(console->count_lines("ERROR: Serial Port 7 NOT Available for Radio 1\n"), 1);
    EXPECT_FALSE(ports.cat->port_open());
}

TEST_F(RadioSetup, RunningTwiceReopensAndKeepsTheQueue) {
    cfg().radio_model = RADIO_MODEL_NONE;
    cfg().atu_port = 3;
    cfg().tuner_type = TUNER_AT200PC;
    radio_setup();
    radio_send("A", 1);
    radio_send("B", 1);
    timeline_clear();
    // Pauses that leave the timers alone: the set-up itself removes
    // nothing from the queue.
    plat_set_sleeper([](int ms) { timeline_note("pause " + std::to_string(ms)); });
    radio_setup();
    std::vector<std::string> t = timeline();
    EXPECT_LT(index_of(t, "CAT close"), index_of(t, "CAT open 1"));
    EXPECT_LT(index_of(t, "ATU close"), index_of(t, "ATU open 3"));
    EXPECT_EQ(radio_queue_count(), 2);
    EXPECT_EQ(lines_with("Radio Type NONE is active"), 2);
}

TEST_F(RadioSetup, LastTxFrequencyIsTheCurrentChannels) {
    ChannelRecord ch = *db_channel(5);
    ch.in_use = 1;
    ch.tx_freq = 7102000;
    ch.rx_freq = 7102000;
    db_put_channel(&ch, 5);
    db_select_channel(5);
    radio_last_tx_hz = 1;
    radio_setup();
    EXPECT_EQ(radio_last_tx_hz.load(), 7102000);
}

TEST_F(RadioSetup, OpenCatPortByNumber) {
    cfg().cat_port_in_use = 0;
    EXPECT_EQ(radio_open_cat_port(5), 0);
    EXPECT_TRUE(ports.cat->port_open());
    EXPECT_EQ(ports.cat->comm_port(), 5);
    EXPECT_EQ(db_get_cat_port_in_use(), 5);
    EXPECT_EQ(radio_open_cat_port(12), 0);  // opened, not remembered
    EXPECT_EQ(ports.cat->comm_port(), 12);
    EXPECT_EQ(db_get_cat_port_in_use(), 5);
    ports.cat->refuse_ports = {6};
    EXPECT_EQ(radio_open_cat_port(6), -1);
    EXPECT_FALSE(ports.cat->port_open());
    EXPECT_EQ(db_get_cat_port_in_use(), 5);
}

TEST(RadioModels, CodesWithoutASetup) {
    for (int m : {0, 46, 48, 57, 95, 122, -1, 1000}) EXPECT_EQ(radio_model_has_setup(m), 0) << m;
    for (int m : {1, 45, 47, 56, 58, 94, 96, 114, 118, 121}) EXPECT_EQ(radio_model_has_setup(m), 1) << m;
}

}  // namespace
