#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "commands/mmi.h"
#include "commands/mmi_support.h"
#include "core/db.h"
#include "core/evt.h"
#include "core/queue.h"
#include "core/timer.h"
#include "support/test_console.h"

namespace {

class SetCommands : public ::testing::Test {
protected:
    void SetUp() override {
        evt_queue_create();
        timer_init_no_tick();
        db_default_all();
    }
    std::string printed(const std::string& text) { return mmi_printed(console, text); }
    RecordingConsole console;
};

StationConfig& cfg() { return *db_config(); }

TEST_F(SetCommands, SetLinesChangeTheirFields) {
    struct Case {
        const char* line;
        int StationConfig::*field;
        int expected;
    } cases[] = {
        {"SET SCANNING 5", &StationConfig::scan_rate, 1},
        {"SET SCANNING 2", &StationConfig::scan_rate, 0},
        {"SET SCANNING 10", &StationConfig::scan_rate, 0},
        {"SET INACTIVITY 5", &StationConfig::twa_s, 300},
        {"SET INACTIVITY 0", &StationConfig::twa_s, 0},
        {"SET GROUP 3", &StationConfig::scan_group, 3},
        {"SET GROUP 15", &StationConfig::scan_group, 15},
        {"SET SERRORS 2", &StationConfig::sync_errors, 2},
        {"SET FVOTES 30", &StationConfig::frame_votes, 30},
        {"SET LQA TIMEOUT 0", &StationConfig::lqa_timeout_min, 180},
        {"SET LQA TIMEOUT 60", &StationConfig::lqa_timeout_min, 60},
        {"SET PTTD 250", &StationConfig::pttd_ms, 250},
        {"SET SOUNDING 30", &StationConfig::sound_every_min, 30},
        {"SET SCL 100", &StationConfig::sclc, 100},
        {"SET RXAL 12", &StationConfig::rxal, 12},
        {"SET DCD 20", &StationConfig::dcd_threshold, 20},
        {"SET DTM RETRIES 0", &StationConfig::dtm_retries, 7},
        {"SET DBM RETRIES 3", &StationConfig::dbm_retries, 3},
        {"SET DBM RETRIES +4", &StationConfig::dbm_retries, 4},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(printed(c.line), "") << c.line;
        EXPECT_EQ(cfg().*c.field, c.expected) << c.line;
    }
}

// The mixer gets the number as typed (no mixer is open here) and the line
// tells the operator the level; the stored level is clamped.
TEST_F(SetCommands, TxalStoresTheClampedLevelAndSaysSo) {
    const std::string out = printed("SET TXAL 50");
    const std::string tail = "[TX AUDIO LEVEL SET TO 50]\n";
    ASSERT_GE(out.size(), tail.size());
    EXPECT_EQ(out.substr(out.size() - tail.size()), tail);
    EXPECT_EQ(out.rfind('[', 0), 0u);
    EXPECT_EQ(cfg().txal, 31);
}

// Every setting refuses what its dialog refuses: the reply names the field
// and what it takes, the line reports failure and no setting changes.
TEST_F(SetCommands, BadValuesAreRefusedWithTheFieldAndChangeNothing) {
    const std::string long_motd = "SET MOTD " + std::string(91, 'A');
    struct {
        std::string line;
        const char* reply;
    } cases[] = {
        {"SET GROUP 16", "* SCAN GROUP MUST BE A WHOLE NUMBER FROM 0 TO 15: 16\n"},
        {"SET GROUP 99", "* SCAN GROUP MUST BE A WHOLE NUMBER FROM 0 TO 15: 99\n"},
        {"SET GROUP -1", "* SCAN GROUP MUST BE A WHOLE NUMBER FROM 0 TO 15: -1\n"},
        {"SET GROUP 2X", "* SCAN GROUP MUST BE A WHOLE NUMBER FROM 0 TO 15: 2X\n"},
        {"SET SERRORS 3", "* SYNC ERRORS MUST BE A WHOLE NUMBER FROM 0 TO 2: 3\n"},
        {"SET SVOTES 31", "* SYNC VOTES MUST BE A WHOLE NUMBER FROM 0 TO 30: 31\n"},
        {"SET FERRORS 4", "* FRAME ERRORS MUST BE A WHOLE NUMBER FROM 0 TO 3: 4\n"},
        {"SET FVOTES 48", "* FRAME VOTES MUST BE A WHOLE NUMBER FROM 0 TO 30: 48\n"},
        {"SET SCANNING 0", "* SCAN RATE (C/S) MUST BE A WHOLE NUMBER FROM 1 TO 10: 0\n"},
        {"SET INACTIVITY 17", "* INACTIVITY (MINUTES) MUST BE A WHOLE NUMBER FROM 0 TO 16: 17\n"},
        {"SET INACTIVITY -1", "* INACTIVITY (MINUTES) MUST BE A WHOLE NUMBER FROM 0 TO 16: -1\n"},
        {"SET LQA TIMEOUT 5", "* LQA TIMEOUT (MINUTES) MUST BE 0 (180) OR FROM 10 TO 1000\n"},
        {"SET LQA TIMEOUT 1001", "* LQA TIMEOUT (MINUTES) MUST BE A WHOLE NUMBER FROM 0 TO 1000: 1001\n"},
        {"SET SOUNDING -5", "* SOUNDING PERIOD (MINUTES) MUST BE A WHOLE NUMBER FROM 1 TO 300: -5\n"},
        {"SET SOUNDING 0", "* SOUNDING PERIOD (MINUTES) MUST BE A WHOLE NUMBER FROM 1 TO 300: 0\n"},
        {"SET PTTD -50", "* PTTD (MS) MUST BE A WHOLE NUMBER FROM 3 TO 100000: -50\n"},
        {"SET PTTD 2.5", "* PTTD (MS) MUST BE A WHOLE NUMBER FROM 3 TO 100000: 2.5\n"},
        {"SET PTTD 99999999999", "* PTTD (MS) MUST BE A WHOLE NUMBER FROM 3 TO 100000: 99999999999\n"},
        {"SET SCL 101", "* SCL MUST BE A WHOLE NUMBER FROM 0 TO 100: 101\n"},
        {"SET RESOUND 301", "* RESOUND PERIOD (MINUTES) MUST BE A WHOLE NUMBER FROM 0 TO 300: 301\n"},
        {"SET DCD 21", "* DCD THRESHOLD MUST BE A WHOLE NUMBER FROM 0 TO 20: 21\n"},
        {"SET TXAL -1", "* TX AUDIO LEVEL MUST BE A WHOLE NUMBER FROM 0 TO 255: -1\n"},
        {"SET RXAL 256", "* RX AUDIO LEVEL MUST BE A WHOLE NUMBER FROM 0 TO 255: 256\n"},
        {"SET MXAL ABC", "* MIXER AUDIO LEVEL MUST BE A WHOLE NUMBER FROM 0 TO 255: ABC\n"},
        {"SET DTM RETRIES 31", "* DTM RETRIES MUST BE A WHOLE NUMBER FROM 0 TO 30: 31\n"},
        {"SET DBM RETRIES -1", "* DBM RETRIES MUST BE A WHOLE NUMBER FROM 0 TO 30: -1\n"},
        {"SET DTM MODE XYZ", "* DTM MODE MUST BE ARQ OR BROADCAST\n"},
        {"SET DBM MODE XYZ", "* DBM MODE MUST BE ARQ OR BROADCAST\n"},
        {"SET DTM FOO 1", "SYNTAX ERROR -FOO-\n"},
        {"SET DTM RETRIES", "NOT ENOUGH PARAMETERS\n"},
        {"SET PTTD 50 60", "* TOO MANY PARAMETERS FROM -60-\n"},
        {long_motd, "* MOTD IS AT MOST 90 CHARACTERS\n"},
        {"SET MYADDRESS NOBODY", "* UNKNOWN OWN ADDRESS NOBODY\n"},
        {"SET OTHER K1ABC K1-UI", "* AN ADDRESS IS 1 TO 15 CHARACTERS OF A TO Z, 0 TO 9, @ AND ?: K1-UI\n"},
        {"SET KEYS 1 2 3", "* KEYS ARE SET IN CONFIGURATION > LINKING PROTECTION KEYS; NOTHING CHANGED\n"},
    };
    const StationConfig before = cfg();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const std::size_t mark = console.lines().size();
        EXPECT_EQ(mmi_run(c.line), 0);
        std::string out;
        const auto lines = console.lines();
        for (std::size_t i = mark; i < lines.size(); ++i) out += lines[i];
        EXPECT_EQ(out, c.reply);
        EXPECT_EQ(std::memcmp(&before, db_config(), sizeof before), 0) << "a setting changed";
    }
}

TEST_F(SetCommands, ErrorsAndSilentForms) {
    struct {
        const char* line;
        const char* report;
    } cases[] = {
        {"SET GROUP", "NOT ENOUGH PARAMETERS\n"},
        {"SET RADIO K", "AMBIGUOUS COMMAND -K-\n"},
        {"SET RADIO X", "SYNTAX ERROR -X-\n"},
        {"SET LQA X 60", "SYNTAX ERROR -X-\n"},
        {"SET LQA TIMEOUT", "NOT ENOUGH PARAMETERS\n"},
        {"SET DBM RETRIES", "NOT ENOUGH PARAMETERS\n"},
        {"SET DATE 1 2 3", ""},
        {"SET KEYS 1 2", "NOT ENOUGH PARAMETERS\n"},
        {"SET BOGUS 1", "SYNTAX ERROR -BOGUS-\n"},
        {"ENABLE", "NOT ENOUGH PARAMETERS\n"},
        {"ENABLE SCAN", "AMBIGUOUS COMMAND -SCAN-\n"},
        {"ENABLE ALLCALLS", "SYNTAX ERROR -ALLCALLS-\n"},
        {"ENABLE POLLING", "SYNTAX ERROR -POLLING-\n"},
        {"ENABLE TRACE", ""},
    };
    for (auto c : cases) EXPECT_EQ(printed(c.line), c.report) << c.line;
}

// Every word the HELP summary offers after ENABLE and DISABLE is taken.
TEST_F(SetCommands, HelpSummaryWordsAreTaken) {
    for (const char* word : {"SCANNING", "SOUNDING", "VOICE", "GPS", "ALLCALL", "ANYCALL", "POLL", "LQA", "ECHO",
                             "BELLS", "IS", "MOTD", "LP", "AUTO", "TRACE"}) {
        for (const char* verb : {"DISABLE ", "ENABLE "}) {
            const std::string line = std::string(verb) + word;
            const std::string out = printed(line);
            EXPECT_EQ(out.find("ERROR"), std::string::npos) << line << ": " << out;
            EXPECT_EQ(out.find("AMBIGUOUS"), std::string::npos) << line << ": " << out;
        }
    }
    con_style_human();
}

TEST_F(SetCommands, ModesAndOptions) {
    printed("SET DTM MODE ARQ");
    EXPECT_EQ(db_get_dtm_mode(), 1);
    printed("SET DTM MODE BROADCAST");
    EXPECT_EQ(db_get_dtm_mode(), 2) << "broadcast";
    printed("SET DTM MODE AR");
    EXPECT_EQ(db_get_dtm_mode(), 1) << "an abbreviation";
    printed("SET MOTD \"hello world\"");
    EXPECT_STREQ(db_motd(), "HELLO WORLD");
    printed("DISABLE ALL");
    EXPECT_EQ(cfg().allcalls, 0);
    printed("ENABLE ALL");
    EXPECT_EQ(cfg().allcalls, 1);
    printed("ENABLE AUTO");
    EXPECT_EQ(con_style(), STYLE_AUTO);
    printed("DISABLE AUTO");
    EXPECT_EQ(con_style(), STYLE_HUMAN);
    printed("MANUAL");
    printed("UPLOAD");
    EXPECT_EQ(con_style(), STYLE_UPLOAD);
    printed("MANUAL");
    printed("DISABLE IS");
    EXPECT_EQ(cfg().tis_sounding, 0);
}

}  // namespace
