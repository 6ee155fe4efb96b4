// Golden texts of the table reports in the three console styles, from the
// small station of ReportTest. Expected texts are written one printed
// field per line where the report prints them piece by piece.
#include <string>

#include "con_report_fixture.h"
#include "core/con.h"
#include "core/con_report.h"
#include "core/db.h"

namespace {

using ConReport = ReportTest;

const std::string kHeader =
    "ID RX FREQ    MODE TX FREQ    MODE T/R GRPS SND SELF            ANT PWR USE KEY\n"
    "-- --------------- --------------- --- ---- --- --------------- --- --- --- ---\n";
//                      number rx freq      mode tx freq      mode perm grps snd self             ant pwr   use   key
const std::string kRow0 = "00 10000000 Hz USB 10000000 Hz USB BX  FFFF 000 MYCALL          000 000  B  000\n";
const std::string kRow1 = "01 7100000  Hz USB 7100500  Hz LSB BX  0003 012 MYCALL          002 050  D  001\n";
const std::string kRow2 = "02 14109000 Hz USB 14109000 Hz TUNE RX  0002 007                 010 000  V  000\n";
const std::string kRow256 = "256 29000000 Hz USB 29000000 Hz USB TX  8001 000 BASE            000 100  B  004\n";

// "NN ............... " for unused slots from..to-1, a line end after every fourth.
std::string unused_slots(int from, int to) {
    std::string out;
    for (int i = from; i < to; ++i) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "%.2d ............... ", i);
        out += buf;
        if (i % 4 == 3) out += "\n";
    }
    return out;
}

const std::string kOthersTable = std::string("00 ") + "K1ABC           " + "01 ............... " + "02 " +
                                 "N3Q             " + "03 ............... \n" + unused_slots(4, 100) + "\n";

TEST_F(ConReport, OptionsHuman) {
    StationConfig& c = *db_config();
    c.scan_group = 10;
    c.scan_rate = 0;
    c.aqc_mode = 0;
    c.twa_s = 600;
    c.pttd_ms = 30;
    c.sclc = 4;
    c.sync_errors = 0;
    c.sync_votes = 20;
    c.frame_errors = 3;
    c.frame_votes = 20;
    c.sound_every_min = 60;
    c.resound_after_min = 30;
    c.lqa_timeout_min = 180;
    c.dbm_mode = 1;
    c.dbm_retries = 3;
    c.dtm_mode = 2;
    c.dtm_retries = 5;
    c.scanning = 1;
    c.sounding = 0;
    c.voice_detect = 0;
    c.lqa = 1;
    c.polling = 0;
    c.gps = 1;
    c.echo = 0;
    c.bells = 1;
    c.allcalls = 1;
    c.anycalls = 0;
    c.tis_sounding = 1;
    c.motd_on = 0;
    c.lp = 0;
    c.clock_age_min = 21;
    c.dcd_threshold = 4;
    c.txal = 10;
    c.rxal = 5;
    c.mxal = 15;
    db_set_motd("HELLO WORLD");
    c.radio_model = 51;
    printed();

    con_print_options();
    EXPECT_EQ(pieces(), 12u) << "one text per item";
    EXPECT_EQ(printed(),
              "VERSION       1.02   CURRENT GROUP A \n"
              "SCAN RATE     1c/s   INACT (TWA)   10m    PTTD PERIOD   30 ms  SCL           4 \n"
              "SYNC  ERRORS  0      SYNC  VOTES   20     FRAME ERRORS  3      FRAME VOTES   20\n"
              "SOUND EVERY   60 m   RESOUND AFTER 30m    LQA TIMEOUT   180m\n"
              "DBM MODE      ARQ    DBM RETRIES   3      DTM MODE      BRD    DTM RETRIES   5 \n"
              "SCANNING      E      SOUNDING      D      VOICE DETECT  D      LQA           E\n"
              "POLLING       D      GPS           E      ECHO          D      BELLS         E\n"
              "ALLCALLS      E      ANYCALLS      D      THIS IS       E      MOTD          D\n"
              "LP            D      TIME QUALITY  2\n"
              "DCD THRESHOLD 4      TXAL          10     RXAL          5      MXAL          15 \n"
              "MOTD          \"HELLO WORLD\"\n"
              "RADIO TYPE    KENWOOD @ 9600\n");

    const std::string record =
        "[ P 00 "
        "10 "      // current group
        "0 "       // scan rate index
        "10 "      // TWA, minutes
        "0 "       // sync errors
        "20 "      // sync votes
        "3 "       // frame errors
        "20 "      // frame votes
        "60 "      // sound every
        "E "       // scanning
        "D "       // sounding
        "N "       // voice detect
        "Y "       // LQA
        "N "       // polling
        "Y "       // GPS
        "MYCALL "  // my address
        "TS2000"   // short radio name
        " ]\n";
    con_style_upload();
    con_print_options();
    EXPECT_EQ(printed(), record);
    con_style_auto();
    con_print_options();
    EXPECT_EQ(printed(), record);
}

TEST_F(ConReport, OptionsScanRateAndRadioNames) {
    struct Case {
        int scan_rate, aqc, rate;
    };
    for (const Case& c : {Case{0, 0, 1}, Case{1, 0, 2}, Case{2, 0, 5}, Case{3, 0, 10}, Case{0, 1, 5}}) {
        db_config()->scan_rate = c.scan_rate;
        db_config()->aqc_mode = c.aqc;
        printed();
        con_print_options();
        const std::string text = printed();
        EXPECT_NE(text.find("SCAN RATE     " + std::to_string(c.rate) + "c/s   "), std::string::npos)
            << c.scan_rate << " " << c.aqc;
    }

    struct Radio {
        int model;
        const char* human;
        const char* machine;
    };
    const Radio radios[] = {
        {2, "CODAN\n", "CODAN "},
        {3, "ALINCO DX77T\n", "UNKNOWN "},
        {4, "ICOM IC78\n", "UNKNOWN "},
        {6, "ICOM IC706\n", "IC706 "},
        {8, "ICOM IC706MkIIG\n", "IC706MkIIG "},
        {14, "ICOM IC729\n", "UNKNOWN "},
        {15, "UNKNOWN RADIO\n", "UNKNOWN "},
        {16, "ICOM IC736\n", "UNKNOWN "},
        {29, "ICOM IC781\n", "UNKNOWN "},
        {39, "ICOM ICF700PRO\n", "UNKNOWN "},
        {45, "JRC JST245\n", "UNKNOWN "},
        {46, "UNKNOWN RADIO\n", "UNKNOWN "},
        {47, "KACHAINA 505DSP\n", "UNKNOWN "},
        {53, "KENWOOD @ 4800\n", "TS850 "},
        {54, "KENWOOD @ 57600\n", "TS870 "},
        {56, "KENWOOD @ 115200\n", "TS480 "},
        {58, "SG2000\n", "SG2000 "},
        {86, "HARRIS RF350\n", "RF350 "},
        {88, "HARRIS RF350ALK AUD2\n", "RF350ALK AUD2 "},
        {90, "HARRIS RF5022\n", "RF5022 "},
        {110, "HARRIS RF590\n", "RF590 "},
        {118, "UNKNOWN RADIO\n", "UNKNOWN "},
        {-1, "UNKNOWN RADIO\n", "UNKNOWN "},
    };
    for (const Radio& r : radios) {
        SCOPED_TRACE(r.model);
        db_config()->radio_model = r.model;
        con_style_human();
        printed();
        con_print_options();
        const std::string human = printed();
        EXPECT_EQ(human.substr(human.rfind("RADIO TYPE")), std::string("RADIO TYPE    ") + r.human);
        con_style_upload();
        con_print_options();
        const std::string machine = printed();
        EXPECT_EQ(machine.substr(machine.rfind("MYCALL ")), std::string("MYCALL ") + r.machine + " ]\n");
    }
}

TEST_F(ConReport, ChannelsFromInEachStyle) {
    printed();
    con_print_channels_from(0);
    EXPECT_EQ(printed(), kHeader + kRow0 + kRow1 + kRow2 + kRow256 + "\n");
    con_print_channels_from(250);
    EXPECT_EQ(printed(), kHeader + kRow256 + "\n");
    con_print_channels_from(257);
    con_print_channels_from(-1);
    EXPECT_EQ(printed(), "");

    con_style_upload();
    con_print_channels_from(1);
    EXPECT_EQ(printed(), kRow1 + kRow2 + kRow256 + "\n") << "UPLOAD: human rows, no header";

    con_style_auto();
    con_print_channels_from(0);
    EXPECT_EQ(printed(), "[ C 00 [ C 01 [ C 02 [ C 256 \n");
}

TEST_F(ConReport, ChannelsFromStopsAfterSixteen) {
    for (int n = 10; n < 40; ++n) channel(n, 3000000 + n, 3000000 + n, 1, 1, kPermTxRx, 1, 0, 0, 0, 0, 0, 0);
    con_style_auto();
    printed();
    con_print_channels_from(5);
    std::string expected;
    for (int n = 10; n < 26; ++n) expected += "[ C " + std::to_string(n) + " ";
    EXPECT_EQ(printed(), expected + "\n");
}

TEST_F(ConReport, ChannelRowOfUnusedRecordAndGroupChannels) {
    printed();
    con_print_channel(db_channel(3));
    EXPECT_EQ(printed(), "* NOT IN USE\n");
    con_print_group_channels();
    EXPECT_EQ(printed(), kHeader + kRow1 + kRow256) << "group 0, channel 0 left out";
    db_set_scan_group(1);
    con_print_group_channels();
    EXPECT_EQ(printed(), kHeader + kRow1 + kRow2);
}

TEST_F(ConReport, OthersTableIsTheSameInEveryStyle) {
    const char* args[] = {"OTHER", ""};
    for (auto style : {STYLE_HUMAN, STYLE_UPLOAD, STYLE_AUTO}) {
        SCOPED_TRACE(style);
        style == STYLE_HUMAN ? con_style_human() : style == STYLE_UPLOAD ? con_style_upload() : con_style_auto();
        printed();
        con_print_others(args, 1);
        EXPECT_EQ(printed(), kOthersTable);
        con_print_others(args, 2);
        EXPECT_EQ(printed(), kOthersTable) << "an empty address is the same";
    }
}

TEST_F(ConReport, OtherOnChannel) {
    const std::string station =
        "ID OTHER ADDRESS   TYPE TWR(ms) TT(ms)  DD:HH:MM  CH\n"
        "-- --------------- ---- ------- ------- --------  --\n"
        "00 "               // index
        "K1ABC           "  // name
        "  S  "             // static
        "2048    "          // TWR
        "1045    "          // TT
        "01:01:05  "        // age
        "01\n"              // last channel
        "\n";
    const std::string lqa =
        "\n"
        "\n        BER    SINAD    MP    AGE\n"
        "OWN      -       20     -     00:01:01\n"
        "OTHER    5       12     2     00:00:03\n";
    const char* args[] = {"OTHER", "K1ABC", "1"};
    printed();
    con_print_others(args, 3);
    EXPECT_EQ(printed(), station + kHeader + kRow1 + lqa);

    con_style_upload();
    con_print_others(args, 3);
    EXPECT_EQ(printed(), station + kRow1 + lqa) << "UPLOAD: no channel header";

    con_style_auto();
    con_print_others(args, 3);
    EXPECT_EQ(printed(), "");
}

TEST_F(ConReport, OtherArgumentsThatPrintLittleOrNothing) {
    struct Case {
        const char* address;
        const char* channel;
        int count;
        const char* expected;
    };
    const Case cases[] = {
        {"K1ABC", nullptr, 2, ""},  // address without channel
        {"ZZZ", "1", 3, "UNKNOWN OTHER ADDRESS -ZZZ-\n"},
        {"W2XYZ", "1", 3, "UNKNOWN OTHER ADDRESS -W2XYZ-\n"},  // slot freed
        {"k1abc", "1", 3, "UNKNOWN OTHER ADDRESS -k1abc-\n"},
        {"K1ABC", "257", 3, ""},
        {"K1ABC", "-1", 3, ""},
        {"K1ABC", "1X", 3, ""},
        {"K1ABC", "5", 3, "* CHANNEL NOT IN USE\n"},
    };
    for (auto style : {STYLE_HUMAN, STYLE_AUTO}) {
        style == STYLE_HUMAN ? con_style_human() : con_style_auto();
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.address) + " " + (c.channel ? c.channel : "-"));
            const char* args[] = {"OTHER", c.address, c.channel};
            printed();
            con_print_others(args, c.count);
            const bool unknown = std::string(c.expected).rfind("UNKNOWN", 0) == 0;
            EXPECT_EQ(printed(), style == STYLE_AUTO && !unknown ? "" : c.expected);
        }
    }
}

TEST_F(ConReport, OwnAddresses) {
    printed();
    con_print_own();
    EXPECT_EQ(printed(), std::string("\n") +
                             "00 MYCALL          01 ............... 02 ............... 03 BASE            \n" +
                             unused_slots(4, 20));
    for (auto style : {STYLE_UPLOAD, STYLE_AUTO}) {
        style == STYLE_UPLOAD ? con_style_upload() : con_style_auto();
        con_print_own();
        EXPECT_EQ(printed(), "\n[ S 00 MYCALL ]\n[ S 03 BASE ]\n");
    }
}

TEST_F(ConReport, Nets) {
    const std::string detailed =
        "NET  [00] : NET1            \n"
        "Slot [00] : \n"
        "Slot [01] : K1ABC          \n"
        "Slot [02] : MYCALL         \n"
        "Slot [03] : N3Q            \n"
        "Self [02] : MYCALL         \n";
    std::string record = "[ N 00 NET1 K1ABC MYCALL N3Q ";
    for (int i = 3; i < 20; ++i) record += "! ";
    record += "]\n";

    printed();
    con_print_net(db_net(0));
    EXPECT_EQ(printed(), detailed);
    con_print_net(db_net(1));
    EXPECT_EQ(printed(), "* NOT IN USE\n");
    con_print_nets();
    EXPECT_EQ(printed(),
              "00 NET1            01 ............... 02 ............... 03 ............... \n" + unused_slots(4, 20));

    con_style_upload();
    con_print_nets();
    EXPECT_EQ(printed(), detailed);

    con_style_auto();
    con_print_net(db_net(0));
    EXPECT_EQ(printed(), record);
    con_print_nets();
    EXPECT_EQ(printed(), record);
}

TEST_F(ConReport, NetWithBadIndicesPrintsEmptyNames) {
    NetRecord* net = db_net(0);
    net->members[0] = 150;   // no such other address
    net->member_count = 40;  // more than the 20 slots
    net->self_index = 77;    // no such own address
    con_style_auto();
    printed();
    con_print_net(net);
    const std::string text = printed();
    EXPECT_EQ(text.rfind("[ N 00 NET1  ", 0), 0u) << text;
    EXPECT_EQ(text.find('!'), std::string::npos) << "all 20 slots count as used";
}

TEST_F(ConReport, KeysShowLevelsAndNeverAKeyDigit) {
    for (auto style : {STYLE_HUMAN, STYLE_UPLOAD, STYLE_AUTO}) {
        style == STYLE_HUMAN ? con_style_human() : style == STYLE_UPLOAD ? con_style_upload() : con_style_auto();
        printed();
        con_print_keys();
        const std::string text = printed();
        EXPECT_EQ(text,
                  "ID   KEY            APP LEVEL\n"
                  "--   ---            ---------\n"
                  "00   ************** AL0   AL2   \n"
                  "01   ************** AL0     \n"
                  "02   ************** AL0     \n"
                  "03   ************** AL0  AL1  AL2  AL3  AL4 \n"
                  "04   ************** AL0     \n");
        for (const char* digits : {"ABCDEF", "abcdef", "12345678", "987654", "11259375", "305419896"})
            EXPECT_EQ(text.find(digits), std::string::npos) << digits;
    }
}

TEST_F(ConReport, HelpIsSilentInTheAutoStyle) {
    printed();
    con_print_help();
    const std::string help = printed();
    EXPECT_EQ(help.rfind("ADD ", 0), 0u) << help;
    EXPECT_NE(help.find("\nSET "), std::string::npos);
    EXPECT_EQ(help.find("TXLA"), std::string::npos);  // no word the interpreter refuses
    con_style_upload();
    con_print_help();
    EXPECT_EQ(printed(), help);
    con_style_auto();
    con_print_help();
    EXPECT_EQ(printed(), "");
}

TEST_F(ConReport, AllInTheAutoStyle) {
    con_style_auto();
    printed();
    con_print_options();
    const std::string options = printed();
    con_print_all();
    std::string nets = "[ N 00 NET1 K1ABC MYCALL N3Q ";
    for (int i = 3; i < 20; ++i) nets += "! ";
    nets += "]\n";
    EXPECT_EQ(printed(), options +                                   // OPTIONS
                             "[ C 01 [ C 256 " +                     // channels of the current group
                             kOthersTable +                          // all other addresses
                             "\n[ S 00 MYCALL ]\n[ S 03 BASE ]\n" +  // own addresses
                             nets);                                  // nets
}

TEST_F(ConReport, LqaUpdateRecordOnlyInTheAutoStyle) {
    printed();
    db_lqa_reported("K1ABC", 1, 20, 31);  // 31: no BER value
    EXPECT_EQ(printed(), "");
    con_style_auto();
    db_lqa_reported("K1ABC", 1, 24, 31);
    EXPECT_EQ(printed(),
              "[ L 00 "          // other address index
              "1 "               // channel
              "5 12 2 3 "        // OTHER BER, SINAD, multipath, age
              "49 24 7 0 ]\n");  // OWN BER, SINAD, multipath, age
    db_lqa_reported("NOBODY", 1, 24, 31);
    EXPECT_EQ(printed(), "");
}

TEST_F(ConReport, NameTexts) {
    EXPECT_STREQ(con_permission_name(0), "RX ");
    EXPECT_STREQ(con_permission_name(1), "TX ");
    EXPECT_STREQ(con_permission_name(2), "???");
    EXPECT_STREQ(con_permission_name(3), "BX ");
    EXPECT_STREQ(con_usage_name(0), "B");
    EXPECT_STREQ(con_usage_name(1), "V");
    EXPECT_STREQ(con_usage_name(2), "D");
    EXPECT_STREQ(con_usage_name(3), "U");
    EXPECT_STREQ(con_lp_level_name(0), "AL0");
    EXPECT_STREQ(con_lp_level_name(4), "AL4");
    EXPECT_STREQ(con_lp_level_name(5), "???");
    EXPECT_STREQ(con_lp_level_name(-1), "???");
    EXPECT_EQ(con_age_text(0), "00:00:00");
    EXPECT_EQ(con_age_text(59), "00:00:59");
    EXPECT_EQ(con_age_text(1439), "00:23:59");
    EXPECT_EQ(con_age_text(1440 * 123 + 61), "123:01:01");
    EXPECT_EQ(con_age_text(kAgeNever), "??:??:??");
    EXPECT_EQ(con_group_letters(0), "................");
    EXPECT_EQ(con_group_letters(0x8005), "A.C............P");
    EXPECT_EQ(con_group_letters(0xFFFF), "ABCDEFGHIJKLMNOP");
}

}  // namespace
