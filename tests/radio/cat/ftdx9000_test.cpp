// FT-DX9000 text commands through radio control's operations. Expected
// texts are written out here.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "radio/cat/cat_set_fixture_support.h"
#include "radio/cat/ftdx9000.h"
#include "radio/radio.h"

namespace {

using Texts = std::vector<std::string>;

class Ftdx9000 : public CatSet {
protected:
    void SetUp() override {
        CatSet::SetUp();
        use_model(73);
        cfg().rts_ptt = 0;
        cfg().dtr_ptt = 0;
        radio_set_reply_terminators(';', ';');
        channel(5, 7050000, 7050000, 1, 1);
        db_select_channel(5);
    }
};

TEST_F(Ftdx9000, TuneSteps) {
    struct Case {
        const char* what;
        int hz, mode, attn, antenna, atu, tuner;
        Texts expect;
    };
    const Case cases[] = {
        {"plain USB, external tuner type", 14070000, 1, 0, 0, 0, 2, {"RG0255;", "FA14070000;", "MD02;"}},
        {"frequency modulo 100 MHz", 144300000, 0, 0, 0, 0, 2, {"RG0255;", "FA44300000;", "MD01;"}},
        {"attenuator, antenna 3, internal tuner on",
         7050000,
         2,
         1,
         3,
         1,
         0,
         {"RG0125;", "AN003;", "AC1;", "FA07050000;", "MD03;"}},
        {"internal tuner off", 7050000, 13, 0, 0, 0, 0, {"RG0255;", "AC0;", "FA07050000;", "MD0D;"}},
        {"FMW has no mode character", 29600000, 4, 0, 0, 0, 2, {"RG0255;", "FA29600000;"}},
        {"antenna 5 is refused", 3600000, 10, 0, 5, 0, 2, {"RG0255;", "FA03600000;", "MD09;"}},
    };
    for (const Case& c : cases) {
        SetUp();
        cfg().tuner_type = c.tuner;
        ChannelRecord& ch = channel(5, c.hz, c.hz, c.mode, c.mode);
        ch.attn = c.attn;
        ch.antenna = c.antenna;
        ch.atu = c.atu;
        radio_tune_channel(ch);
        EXPECT_EQ(text_writes(), c.expect) << c.what;
        EXPECT_EQ(lines_with("FTdx9000 only supports 4 ports, 5 is RX only."), c.antenna == 5 ? 1 : 0) << c.what;
        TearDown();
    }
}

TEST_F(Ftdx9000, AntennaWaitsAfterItsCommand) {
    ChannelRecord& ch = channel(5, 7050000, 7050000, 1, 1);
    ch.antenna = 3;
    cfg().tuner_type = 2;
    radio_tune_channel(ch);
    std::vector<std::string> t = events_of("pause");
    ASSERT_FALSE(t.empty());
    EXPECT_EQ(t.front(), "100");
}

TEST_F(Ftdx9000, KeyingByCommandOnlyWithoutKeyingLines) {
    radio_ptt_on();
    radio_ptt_off();
    EXPECT_EQ(text_writes(), (Texts{"TX1;", "TX0;"}));
    cfg().dtr_ptt = 1;
    radio_ptt_on();
    radio_ptt_off();
    EXPECT_EQ(text_writes(), (Texts{"TX0;"}));
}

TEST_F(Ftdx9000, OwedTunerTuneGoesBeforeKeying) {
    cfg().tuner_type = 0;
    radio_tune_pending = 1;
    radio_ptt_on();
    EXPECT_EQ(text_writes(), (Texts{"AC2;", "TX1;"}));
}

TEST_F(Ftdx9000, SetUp) {
    radio_setup();
    EXPECT_EQ(text_writes(), (Texts{"SP0;", "RT0;", "XT0;", "TX0;"}));
    EXPECT_EQ(ports.cat->settings(), "38400,N,8,2");
    EXPECT_EQ(radio_reply_terminators().first, ';');
    EXPECT_EQ(lines_with("[Radio Setup: FTdx-9000 being initialized]"), 1);
    EXPECT_EQ(lines_with("[Radio Setup: Please set your NOISE BLANKER to OFF]"), 1);
    EXPECT_EQ(lines_with("[Radio Setup: FTdx-9000 has been initialized]"), 1);
}

TEST_F(Ftdx9000, AnyReplyReleasesTheCommandInFlight) {
    cat_ftdx9000_set_split_off(radio_next_slot());
    cat_ftdx9000_set_rit_off(radio_next_slot());
    EXPECT_EQ(ports.cat->writes().size(), 1u);
    radio_says("?;");
    EXPECT_EQ(ports.cat->writes().size(), 2u);
}

TEST_F(Ftdx9000, LibraryCommands) {
    struct Case {
        const char* what;
        std::function<void(std::uint8_t*)> build;
        Texts expect;
    };
    const std::vector<Case> cases = {
        {"fixed row", [](std::uint8_t* s) { cat_ftdx9000_send(s, FTDX_GT04); }, {"GT04;"}},
        {"AF gain three digits", [](std::uint8_t* s) { cat_ftdx9000_send_value(s, FTDX_VALUE_AG0, 7); }, {"AG0007;"}},
        {"width four digits", [](std::uint8_t* s) { cat_ftdx9000_send_value(s, FTDX_VALUE_FW, 2400); }, {"FW2400;"}},
        {"value too wide", [](std::uint8_t* s) { cat_ftdx9000_send_value(s, FTDX_VALUE_SH, 100); }, {}},
        {"meter 0..3", [](std::uint8_t* s) { cat_ftdx9000_send_value(s, FTDX_VALUE_RM, 4); }, {}},
        {"flag set puts 0", [](std::uint8_t* s) { cat_ftdx9000_send_flag(s, FTDX_FLAG_LK, 1); }, {"LK0;"}},
        {"flag clear puts 1", [](std::uint8_t* s) { cat_ftdx9000_send_flag(s, FTDX_FLAG_SC, 0); }, {"SC1;"}},
        {"filters by index", [](std::uint8_t* s) { cat_ftdx9000_set_filters(s, 5, 4); }, {"FL009007;"}},
        {"filter index 7 refused", [](std::uint8_t* s) { cat_ftdx9000_set_filters(s, 7, 0); }, {}},
        {"VFO digit 0..2",
         [](std::uint8_t* s) {
             cat_ftdx9000_set_rx_vfo(s, 2);
             cat_ftdx9000_set_tx_vfo(s, 3);
         },
         {"FR2;"}},
        {"memory channel", [](std::uint8_t* s) { cat_ftdx9000_memory_channel(s, 7); }, {"MC 07;"}},
        {"memory read", [](std::uint8_t* s) { cat_ftdx9000_memory_read(s, 1, 42); }, {"MR1 42;"}},
        {"memory write, 24 characters",
         [](std::uint8_t* s) { cat_ftdx9000_memory_write(s, 0, 12, 14070000, 1, 0, 1, 5); },
         {"MW0 120001407000020005 ;"}},
    };
    for (const Case& c : cases) {
        c.build(radio_next_slot());
        Texts got = text_writes();
        EXPECT_EQ(got, c.expect) << c.what;
        for (const std::string& t : got) EXPECT_LE(t.size(), 49u);
    }
    EXPECT_EQ(std::string("MW0 120001407000020005 ;").size(), 24u);
}

}  // namespace
