// The report dialogs: their texts, column by column, and how they show them.
#include <QFontInfo>
#include <QLabel>
#include <QPlainTextEdit>

#include "ale/frames/amd.h"
#include "ale/link/ale_ctrl.h"
#include "ui/dialogs/dlg_test_support.h"
#include "ui/dialogs/info_dlg.h"

namespace {

class InfoDlgTest : public DlgTest {
protected:
    void TearDown() override { ale_ctrl_reset_for_test(); }
    static std::int32_t lqa(int ber, int sinad, int mp) { return ber | (sinad << 6) | (mp << 12); }
};

const std::string kAbsent = "  A  ";

TEST_F(InfoDlgTest, OneStationShowsItsLineMatrixRankingAndCell) {
    db_set_scan_group(0);
    put_channel(1, 7000000, 7000000, 1);
    put_channel(2, 9000000, 9000000, 1);
    put_channel(3, 5000000, 5000000, 2);  // in use, not in the current group
    put_channel(12, 3000000, 3000000, 1);
    put_channel(150, 4000000, 4000000, 1);  // beyond the matrix, still ranked
    add_other("ZERO");
    OtherAddressRecord* o = add_other("K1ABC");
    ASSERT_EQ(o->index, 1);
    o->cells[1].other = lqa(3, 15, 7);
    o->cells[1].other_age = 61;
    o->cells[12].other = lqa(kLqaNoBer, 7, 2);
    o->cells[150].other = lqa(1, 20, 0);
    o->last_channel = 12;

    const std::string rule(53, '-');
    std::string expected =
        "ID OTHER ADDRESS   TYPE TWR(ms) TT(ms)  DD:HH:MM  CH\r\n"
        "-- --------------- ---- ------- ------- --------  --\r\n"
        // slot, name, type, TWR, TT, age, last channel
        "01 K1ABC           "
        "  S  "
        "2048    "
        "1045    "
        "??:??:??  "
        "12\r\n" +
        rule + "\r\n" + "     0    1    2    3    4    5    6    7    8    9  \r\n" + rule + "\r\n" + "0  " + kAbsent +
        " 15  " + "  -  " + "  N  " + kAbsent + kAbsent + kAbsent + kAbsent + kAbsent + kAbsent + " \r\n" + "1  " +
        kAbsent + kAbsent + "  7  " + kAbsent + kAbsent + kAbsent + kAbsent + kAbsent + kAbsent + kAbsent + " \r\n";
    for (int r = 2; r < 10; ++r) {
        expected += std::to_string(r) + "  ";
        for (int c = 0; c < 10; ++c) expected += kAbsent;
        expected += " \r\n";
    }
    expected += rule + "\r\n";
    // Best heard first, the unheard channel last.
    expected += "Channel Rankings\r\n----------------\r\n150 01 12 02 \r\n";
    const std::string cell =
        "\r\nLQA Cell for Channel 1\r\n"
        "\r\n        BER    SINAD    MP    AGE\r\n"
        "OWN      -       -      -     ??:??:??\r\n"
        "OTHER    3       15     -     00:01:01\r\n";
    EXPECT_EQ(info_address_report(1, 1), expected + cell);
    // No cell for a channel outside the current scan group, or not in use.
    EXPECT_EQ(info_address_report(1, 3), expected);
    EXPECT_EQ(info_address_report(1, 50), expected);
}

TEST_F(InfoDlgTest, OneStationOfADynamicEntryAndASingleRankableChannel) {
    put_channel(9, 7000000, 7000000, 1);
    OtherAddressRecord* o = add_other("DYN", true);
    o->age = 1 * 1440 + 2 * 60 + 3;
    const std::string report = info_address_report(o->index, 0);
    EXPECT_NE(report.find("00 DYN               D  2048    1045    01:02:03  00\r\n"), std::string::npos) << report;
    EXPECT_NE(report.find("----------------\r\n09 \r\n"), std::string::npos) << report;
    // No channel at all: the ranking section is left out.
    db_delete_channel(9);
    EXPECT_EQ(info_address_report(o->index, 0).find("Channel Rankings"), std::string::npos);
}

TEST_F(InfoDlgTest, SlotDirectoriesListFourEntriesALine) {
    add_own("SELF1");
    add_own("SELF2");
    db_own(1)->in_use = 0;
    const std::string own = info_own_report();
    EXPECT_EQ(own.substr(0, 78), "00 SELF1           01 ............... 02 ............... 03 ............... \r\n");
    EXPECT_EQ(own.size(), 5u * 78u);
    add_other("AAA", true);
    const std::string all = info_address_report(-1, 0);
    EXPECT_EQ(all.substr(0, 19), "00 AAA             ");
    EXPECT_EQ(all.size(), 25u * 78u);
    EXPECT_EQ(info_net_report(-1).size(), 5u * 78u);
}

TEST_F(InfoDlgTest, ChannelRowsCarryEveryColumn) {
    add_own("ALPHA");
    ChannelRecord r{};
    r.rx_freq = 7102500;
    r.tx_freq = 7102600;
    r.rx_mode = 1;
    r.tx_mode = 0;
    r.permission = kPermTxRx;
    r.groups = 1 | (1 << 15);
    r.sound_countdown = 45;
    r.self_index = 0;
    r.antenna = 3;
    r.tx_audio = 55;
    r.usage = kUsageData;
    r.attn = 1;
    db_put_channel(&r, 5);
    r = ChannelRecord{};
    r.rx_freq = 14000000;
    r.tx_freq = 14000000;
    r.rx_mode = 12;
    r.tx_mode = 7;
    r.permission = 2;
    r.usage = 9;
    r.atu = 1;
    r.self_index = 1;  // an unused slot: its old name is shown
    dlg_copy_field(db_own(1)->name, "OLD");
    db_put_channel(&r, 200);
    put_channel(0, 1, 1);  // channel 0 is not listed
    EXPECT_EQ(info_channels_header(),
              "ID RX FREQ    MODE TX FREQ    MODE T/R GROUPS.......... SND OWN/SELF        ANT PWR USE ATTN ATU\r\n");
    EXPECT_EQ(info_channels_rows(),
              "05 7102500  Hz USB 7102600  Hz LSB BX  A..............P  45 ALPHA           003 055  D  YES  NO \r\n"
              "200 14000000 Hz ??? 14000000 Hz RTTY ??? ................   0 OLD             000 000  U  NO   YES\r\n");
}

TEST_F(InfoDlgTest, AmdReportStartsWithTheOldestSurvivingMessage) {
    EXPECT_EQ(info_amd_report(), " NO AMD HAS BEEN RECEIVED\r\n");
    for (int i = 0; i < 102; ++i) {
        AmdRecord r{};
        r.time = 86400 * 31 + 3600 * 5 + 60 * 7;  // 02-01-70 05:07 UTC
        r.channel = i % 7;
        dlg_copy_field(r.sender, "S" + std::to_string(i));
        dlg_copy_field(r.text, "TEXT " + std::to_string(i));
        db_store_amd(&r);
    }
    const std::string report = info_amd_report();
    EXPECT_EQ(report.substr(0, report.find("\r\n") + 2), "[02-01-70 05:07][CH 02][S2             ][TEXT 2]\r\n");
    const std::string newest = "[02-01-70 05:07][CH 03][S101           ][TEXT 101]\r\n";
    EXPECT_EQ(report.substr(report.size() - newest.size()), newest);
    EXPECT_EQ(std::count(report.begin(), report.end(), '\n'), 100);
    // A dictionary-coded text is decoded.
    db_clear_amd();
    const std::uint8_t codes[] = {'H', 'I', 2};
    AmdRecord r{};
    dlg_copy_field(r.sender, "CODED");
    r.text[0] = static_cast<char>(0x80);
    for (int i = 0; i < 3; ++i) r.text[i + 1] = static_cast<char>(codes[i]);
    db_store_amd(&r);
    EXPECT_EQ(info_amd_report(), "[01-01-70 00:00][CH 00][CODED          ][" + amd_decode_text(codes, 3) + "]\r\n");
}

TEST_F(InfoDlgTest, OneNetListsItsMembersAndItsSelf) {
    add_own("SELF1");
    add_other("K1ABC");
    add_other("DYN1");
    const char* names[] = {"NET1", "K1ABC", "SELF1", "DYN1"};
    ASSERT_EQ(db_add_net_from_names(names, 4), 1);
    EXPECT_EQ(info_net_report(db_find_net("NET1")->index),
              "NET  [00] : NET1            \r\n"
              "Slot [00] : \r\n"
              "Slot [01] : K1ABC          \r\n"
              "Slot [02] : SELF1          \r\n"
              "Slot [03] : DYN1           \r\n"
              "Self [02] : SELF1          \r\n");
}

TEST_F(InfoDlgTest, StationsLinkedByLinkState) {
    EXPECT_EQ(info_linked_report(), "NOT LINKED\r\n");
    add_other("AAA");
    add_other("BBB");
    ale_ctrl().link_state = ST_LINKED_IDLE;
    ale_ctrl().linked[3] = db_find_other("BBB");
    ale_ctrl().linked[7] = db_find_other("AAA");
    EXPECT_EQ(info_linked_report(), "BBB\r\nAAA\r\n");
    // A call being placed: the table as it stands, here empty.
    ale_ctrl_reset_for_test();
    ale_ctrl().link_state = ST_IND_WAIT_RESPONSE;
    EXPECT_EQ(info_linked_report(), "");
}

TEST_F(InfoDlgTest, ReportsShowReadOnlyInEightPointCourier) {
    put_channel(1, 7000000, 7000000, 1);
    put_channel(2, 10000000, 10000000, 3);
    CChannelsInfoDlg channels;
    channels.show();
    EXPECT_EQ(channels.windowTitle(), "Channels Information");
    EXPECT_TRUE(channels.header->text().startsWith("ID RX FREQ"));
    EXPECT_TRUE(channels.text->isReadOnly());
    EXPECT_EQ(channels.text->font().pointSize(), 8);
    EXPECT_TRUE(QFontInfo(channels.text->font()).fixedPitch());
    EXPECT_EQ(channels.text->toPlainText().toStdString(), [] {
        std::string s = info_channels_rows();
        for (std::size_t p; (p = s.find("\r\n")) != std::string::npos;) s.erase(p, 1);
        return s;
    }());
    shoot(channels, "channels-info");

    add_other("K1ABC")->cells[1].other = lqa(2, 12, 1);
    CAddressInfoDlg station;
    station.m_slot = 0;
    station.m_channel = 1;
    station.show();
    EXPECT_EQ(station.m_text, info_address_report(0, 1));
    shoot(station, "address-info");
    station.accept();  // OK closes, nothing else
    EXPECT_FALSE(station.isVisible());
}

}  // namespace
