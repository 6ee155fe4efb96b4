// Fixed event-log lines, operator messages and warnings, on the fixed clock
// (12:00:00 UTC) with channel 1 current.
#include <functional>
#include <string>
#include <vector>

#include "con_report_fixture.h"
#include "core/con.h"
#include "core/con_log.h"
#include "core/db.h"

namespace {

using ConLines = ReportTest;

AmdRecord amd(const char* sender, const char* text, int channel) {
    AmdRecord r{};
    r.used = 1;
    r.time = 1797595200 - 3600;
    std::strncpy(r.sender, sender, sizeof r.sender - 1);
    std::strncpy(r.text, text, sizeof r.text - 1);
    r.channel = channel;
    return r;
}

TEST_F(ConLines, EventLines) {
    struct Case {
        std::function<void()> print;
        std::string expected;
    };
    const Case cases[] = {
        {[] { con_log_linked("K1ABC"); }, "[12:00:00][CHN 01][LINKED  ][K1ABC          ]\n"},
        {[] { con_log_aqc_linked("K1A"); }, "[12:00:00][CHN 01][AQC LINKED  ][K1A   ]\n"},
        {[] { con_log_failed("K1ABC"); }, "[12:00:00][CHN 01][FAILED  ][K1ABC          ]\n"},
        {[] { con_log_unknown_address("ZZZ"); }, "[12:00:00][FAILED  ] - UNKNOWN ADDRESS ZZZ\n"},
        {[] { con_log_cleared("K1ABC"); }, "[12:00:00][CHN 01][CLEARED ][K1ABC          ]\n"},
        {[] { con_log_time_out("K1ABC"); }, "[12:00:00][CHN 01][TIME OUT][K1ABC          ]\n"},
        {[] { con_log_polled("K1ABC"); }, "[12:00:00][CHN 01][POLLED  ][K1ABC          ]\n"},
        {[] { con_log_respond("K1ABC"); }, "[12:00:00][CHN 01][RESPOND ][K1ABC          ]\n"},
        {[] { con_log_msg_sent("K1ABC"); }, "[12:00:00][CHN 01][MSG SENT][K1ABC          ]\n"},
        {[] { con_log_dbm_fail(); }, "[12:00:00][CHN 01][DBM FAIL]\n"},
        {[] { con_log_dtm_fail(); }, "[12:00:00][CHN 01][DTM FAIL]\n"},
        {[] { con_handshake_failed(); }, "[12:00:00] * HANDSHAKE FAILED\n"},
        {[] { con_log_nak("K1A"); }, "[12:00:00][CHN 01][NAK][K1A   ]\n"},
        {[] { con_log_ack("K1A"); }, "[12:00:00][CHN 01][ACK][K1A   ]\n"},
        {[] { con_log_operator_nak("K1A"); }, "[12:00:00][CHN 01][OPERATOR NAK][K1A   ]\n"},
        {[] { con_log_operator_ack("K1A"); }, "[12:00:00][CHN 01][OPERATOR ACK][K1A   ]\n"},
        {[] { con_log_send_operator_ack_now("K1A"); }, "[12:00:00][CHN 01][SEND OPERATOR ACK NOW][K1A   ]\n"},
        {[] { con_log_failed(nullptr); }, "[12:00:00][CHN 01][FAILED  ][               ]\n"},
        // Received soundings: LP level, BER text, SINAD.
        {[] { con_log_sound_tws("K1ABC", 5, 7, 0); },
         "[12:00:00][CHN 01][SND][               ][TWS][K1ABC          ][AL0] BER  5 SN 07\n"},
        {[] { con_log_sound_tis("K1ABC", kLqaNoBer, 25, 2); },
         "[12:00:00][CHN 01][SND][               ][TIS][K1ABC          ][AL2] BER  - SN 25\n"},
        {[] { con_log_aqc_sound_tws("K1A", 12, 3, 9, 1); },
         "[12:00:00][CHN 01][AQC SND][               ][TWS][K1A            ][AL1] BER 12 SN 03 NOISE 09\n"},
        {[] { con_log_aqc_sound_tis("K1A", kLqaBerF, 3, 9, 7); },
         "[12:00:00][CHN 01][AQC SND][               ][TIS][K1A            ][???] BER  F SN 03 NOISE 09\n"},
        // Received calls: with an AMD text "[AMD]" and the text end the
        // line; without one, a blank before the line end.
        {[] { con_log_call_tis("MYCALL", "K1ABC", 3, 21, "HELLO THERE", 0); },
         "[12:00:00][CHN 01][TO ][MYCALL         ][TIS][K1ABC          ][AL0] BER  3 SN 21 [AMD]HELLO THERE\n"},
        {[] { con_log_call_tws("MYCALL", "K1ABC", 3, 21, "", 1); },
         "[12:00:00][CHN 01][TO ][MYCALL         ][TWS][K1ABC          ][AL1] BER  3 SN 21 \n"},
        {[] { con_log_call_tws("MYCALL", "K1ABC", 3, 21, nullptr, 1); },
         "[12:00:00][CHN 01][TO ][MYCALL         ][TWS][K1ABC          ][AL1] BER  3 SN 21 \n"},
        // Operator messages.
        {[] { con_not_in_use(); }, "* NOT IN USE\n"},
        {[] { con_channel_not_in_use(); }, "* CHANNEL NOT IN USE\n"},
        {[] { con_syntax_error("FOO"); }, "SYNTAX ERROR -FOO-\n"},
        {[] { con_ambiguous_command("DI"); }, "AMBIGUOUS COMMAND -DI-\n"},
        {[] { con_unknown_other("ZZZ"); }, "UNKNOWN OTHER ADDRESS -ZZZ-\n"},
        {[] { con_not_enough_parameters(); }, "NOT ENOUGH PARAMETERS\n"},
        {[] { con_file_not_found("X.QRG"); }, " FILE NOT FOUND X.QRG\n"},
        {[] { con_unknown_own("ZZZ"); }, "* UNKNOWN OWN ADDRESS ZZZ\n"},
        {[] { con_unknown_net("ZZZ"); }, "* UNKNOWN NET ADDRESS ZZZ\n"},
        {[] { con_invalid_net("ZZZ"); }, "* INVALID NET ADDRESS ZZZ\n"},
        {[] { con_my_address_not_set(); }, "* MY ADDRESS NOT SET\n"},
        {[] { con_my_address("MYCALL"); }, "* MY ADDRESS MYCALL\n"},
        {[] { con_syntax_error("100%s"); }, "SYNTAX ERROR -100%s-\n"},
    };
    for (const Case& c : cases) {
        printed();
        c.print();
        EXPECT_EQ(printed(), c.expected);
    }
}

TEST_F(ConLines, LinkedLinesRingThreeBellsAsASeparateText) {
    db_enable_bells();
    printed();
    con_log_linked("K1ABC");
    con_log_aqc_linked("K1A");
    std::vector<std::string> lines = console_.lines();
    lines.erase(lines.begin(), lines.end() - 4);
    EXPECT_EQ(lines, (std::vector<std::string>{"[12:00:00][CHN 01][LINKED  ][K1ABC          ]\n", "\a\a\a",
                                               "[12:00:00][CHN 01][AQC LINKED  ][K1A   ]\n", "\a\a\a"}));
}

TEST_F(ConLines, ChannelTagFollowsTheFrequencySetting) {
    db_config()->freq_display = 1;
    db_select_channel(256);
    printed();
    con_log_cleared("K1ABC");
    EXPECT_EQ(printed(), "[12:00:00][FRQ 29000000][CLEARED ][K1ABC          ]\n");
}

TEST_F(ConLines, AmdGoesToTheLogAndTheMessagePane) {
    const std::string before = con_message_text();
    const AmdRecord r = amd("K1ABC", "MEET AT 1400", 2);
    printed();
    con_log_amd(&r);
    EXPECT_EQ(printed(), "[12:00:00][CHN 02][AMD][K1ABC          ][MEET AT 1400]\n")
        << "time of printing, channel of the record";
    EXPECT_EQ(con_message_text().substr(before.size()), "MEET AT 1400\n");

    struct Crc {
        int crc;
        const char* tag;
    };
    for (const Crc& c : {Crc{0, "[NO CRC]"}, Crc{1, "[CRC OK]"}, Crc{2, "[CRC BAD]"}, Crc{3, "[NO CRC]"}}) {
        const AmdRecord q = amd("K1A", "QSL", 256);
        con_log_aqc_amd(&q, c.crc);
        EXPECT_EQ(printed(), std::string("[12:00:00][CHN 01][AMD][K1A   ][QSL]") + c.tag + "\n") << c.crc;
    }

    // Dictionary-coded: 0x80, then codes with 128 added: the built-in word
    // 2 ("A"), then the characters "H" and "I".
    const AmdRecord coded = amd("K1A", "\x80\x82\xC8\xC9", 1);
    const std::size_t pane = con_message_text().size();
    con_log_aqc_amd(&coded, 1);
    EXPECT_EQ(printed(), "[12:00:00][CHN 01][AMD][K1A   ][A HI][CRC OK]\n");
    EXPECT_EQ(con_message_text().substr(pane), "A HI\n");
}

TEST_F(ConLines, AmdReportListsTheStoreInOrder) {
    printed();
    db_print_amd();
    EXPECT_EQ(printed(), " NO AMD HAS BEEN RECEIVED\n");
    const AmdRecord a = amd("K1ABC", "FIRST", 1);
    const AmdRecord b = amd("N3Q", "SECOND", 2);
    db_store_amd(&a);
    db_store_amd(&b);
    db_print_amd();
    EXPECT_EQ(printed(),
              "[12:00:00][CHN 01][AMD][K1ABC          ][FIRST]\n"
              "[12:00:00][CHN 02][AMD][N3Q            ][SECOND]\n");
}

TEST_F(ConLines, WarningsReachTheOperatorAndTheLog) {
    notices_.clear();
    printed();
    con_box_one_own_only("BASE");
    con_box_missing_own();
    con_box_missing_net();
    con_box_other_in_use();
    con_box_own_in_use();
    const std::vector<std::string> expected = {"Only One OWN Address Allowed BASE", "Missing OWN Address",
                                               "Missing NET Address", "OTHER Address In Use", "OWN Address In Use"};
    EXPECT_EQ(notices_, expected);
    EXPECT_EQ(printed(),
              "Only One OWN Address Allowed BASE\nMissing OWN Address\nMissing NET Address\n"
              "OTHER Address In Use\nOWN Address In Use\n");
}

TEST_F(ConLines, NetEntryUsesTheMessagesAndWarnings) {
    notices_.clear();
    printed();
    const char* two_own[] = {"NET2", "MYCALL", "BASE"};
    EXPECT_EQ(db_add_net_from_names(two_own, 3), 0);
    const char* no_own[] = {"NET3", "K1ABC"};
    EXPECT_EQ(db_add_net_from_names(no_own, 2), 0);
    const char* no_name[] = {""};
    EXPECT_EQ(db_add_net_from_names(no_name, 1), 0);
    const char* taken[] = {"K1ABC", "MYCALL"};
    EXPECT_EQ(db_add_net_from_names(taken, 2), 0);
    EXPECT_EQ(notices_, (std::vector<std::string>{"Only One OWN Address Allowed BASE", "Missing OWN Address",
                                                  "Missing NET Address"}));
    const std::string text = printed();
    EXPECT_NE(text.find("* INVALID NET ADDRESS K1ABC\n"), std::string::npos) << text;
}

}  // namespace
