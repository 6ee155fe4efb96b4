// The setting texts of status panes 3 to 17.
#include <gtest/gtest.h>

#include "ui/ui_status.h"

namespace {

SettingPaneInput defaults() {
    SettingPaneInput in;
    in.modem_use = 1;
    in.data_link_protocol = 1;
    in.carrier_hz = 1800;
    in.modem_rate = 7200;
    in.immediate_mode = 0;
    in.negotiate_mode = 0;
    in.arq_mode = 3;
    in.start_mode = 7;
    in.bytes_per_frame = 1023;
    in.retries = 100;
    in.broadcast_rate = 13;
    in.broadcast_count = 50;
    in.min_arq_rate = 75;
    in.data_rate = "2400L";
    return in;
}

TEST(SettingPanes, EachSettingHasItsText) {
    bool fix_use = true;
    bool fix_protocol = true;
    auto t = ui_setting_pane_texts(defaults(), &fix_use, &fix_protocol);
    EXPECT_FALSE(fix_use);
    EXPECT_FALSE(fix_protocol);
    EXPECT_EQ(t[PANE_MODEM_USE], " LINKED   ");
    EXPECT_EQ(t[PANE_DATA_LINK], " FS1052   ");
    EXPECT_EQ(t[PANE_CARRIER], "1800hz");
    EXPECT_EQ(t[PANE_SYMBOL_RATE], "2.25Khz");
    EXPECT_EQ(t[PANE_DESIGNATOR], kStationDesignator);
    EXPECT_EQ(std::string(kStationDesignator).size(), 10u);
    EXPECT_EQ(t[PANE_BROADCAST_COUNT], "BRDT=50");  // the stored value itself
    EXPECT_EQ(t[PANE_BROADCAST_RATE], " BRD4800S ");
    EXPECT_EQ(t[PANE_IMMEDIATE], " ");
    EXPECT_EQ(t[PANE_NEGOTIATE], " ");
    EXPECT_EQ(t[PANE_ARQ_MODE], "F");
    EXPECT_EQ(t[PANE_START_MODE], "L");
    EXPECT_EQ(t[PANE_MIN_RATE], "MIN=75");
    EXPECT_EQ(t[PANE_FRAME_SIZE], "FS=1023");
    EXPECT_EQ(t[PANE_RETRIES], "RC=100");
    EXPECT_EQ(t[PANE_DATA_RATE], "ARQ2400L");
}

TEST(SettingPanes, ValuesOutsideTheirTablesLeaveThePaneEmptyOrFallBack) {
    struct Case {
        const char* what;
        void (*set)(SettingPaneInput&);
        int pane;
        const char* text;
        bool fix_use;
        bool fix_protocol;
    };
    const Case cases[] = {
        {"carrier 1000", [](SettingPaneInput& i) { i.carrier_hz = 1000; }, PANE_CARRIER, "", false, false},
        {"rate 5000", [](SettingPaneInput& i) { i.modem_rate = 5000; }, PANE_SYMBOL_RATE, "", false, false},
        {"protocol 7", [](SettingPaneInput& i) { i.data_link_protocol = 7; }, PANE_DATA_LINK, " ASYNC    ", false,
         true},
        {"protocol -1", [](SettingPaneInput& i) { i.data_link_protocol = -1; }, PANE_DATA_LINK, " ASYNC    ", false,
         true},
        {"modem use 3", [](SettingPaneInput& i) { i.modem_use = 3; }, PANE_MODEM_USE, " OFF      ", true, false},
        {"broadcast rate 14", [](SettingPaneInput& i) { i.broadcast_rate = 14; }, PANE_BROADCAST_RATE, "", false,
         false},
        {"broadcast rate 0", [](SettingPaneInput& i) { i.broadcast_rate = 0; }, PANE_BROADCAST_RATE, " BRD75S ", false,
         false},
        {"ARQ mode 1", [](SettingPaneInput& i) { i.arq_mode = 1; }, PANE_ARQ_MODE, "", false, false},
        {"ARQ mode 0", [](SettingPaneInput& i) { i.arq_mode = 0; }, PANE_ARQ_MODE, "V", false, false},
        {"ARQ mode 2", [](SettingPaneInput& i) { i.arq_mode = 2; }, PANE_ARQ_MODE, "C", false, false},
        {"start mode 5", [](SettingPaneInput& i) { i.start_mode = 5; }, PANE_START_MODE, "", false, false},
        {"immediate 1", [](SettingPaneInput& i) { i.immediate_mode = 1; }, PANE_IMMEDIATE, "I", false, false},
        {"negotiate 1", [](SettingPaneInput& i) { i.negotiate_mode = 1; }, PANE_NEGOTIATE, "N", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SettingPaneInput in = defaults();
        c.set(in);
        bool fix_use = false;
        bool fix_protocol = false;
        auto t = ui_setting_pane_texts(in, &fix_use, &fix_protocol);
        EXPECT_EQ(t[static_cast<std::size_t>(c.pane)], c.text);
        EXPECT_EQ(fix_use, c.fix_use);
        EXPECT_EQ(fix_protocol, c.fix_protocol);
    }
}

TEST(StatusTexts, OnlyPanesThreeToSeventeenAreStoredHere) {
    ui_set_status_text(PANE_TX_RX, "XX");
    ui_set_status_text(kStatusTextPanes, "XX");
    EXPECT_EQ(ui_status_text(PANE_TX_RX), "");
    ui_set_status_text(PANE_RETRIES, "RC=7");
    EXPECT_EQ(ui_status_text(PANE_RETRIES), "RC=7");
    EXPECT_EQ(ui_status_texts()[PANE_RETRIES], "RC=7");
}

}  // namespace
