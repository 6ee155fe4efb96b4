/*
 * Feeds SET, ENABLE, DISABLE and style command lines to the interpreter and checks two things for
 * each: the text the console records and the value left behind in the database or console style.
 * The fixture rebuilds a default database before each test, but lines within a test share it, so
 * an earlier line sets the ground for a later one. Tables of cases drive the plain field setters
 * and the error reports; single checks cover values that are clamped, mapped or read through their
 * own accessor.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/db.h"
#include "core/evt.h"
#include "core/queue.h"
#include "core/timer.h"
#include "support/test_console.h"
#include "ui/mmi/mmi_support.h"
#include "ui/mmi/mmi.h"

namespace {

class SetCommands : public ::testing::Test {
protected:
    // The queue, the timer and the default database are set up afresh here, so expected values can
    // lean on defaults without one test leaking into the next.
    void SetUp() override {
        evt_queue_create();
        timer_init_no_tick();
        db_default_all();
    }
    std::string printed(const std::string& text) { return mmi_printed(console, text); }
    RecordingConsole console;
};

StationConfig& cfg() { return *db_config(); }

// The order of the rows matters, as a refused value shows up as the one stored before it: GROUP 16
// leaves the 3 from the row above, and SERRORS 4 leaves the 2.
TEST_F(SetCommands, SetLinesChangeTheirFields) {
    struct Case {
        const char* line;
        // A pointer to member lets one loop check a different int field for each row.
        int StationConfig::*field;
        int expected;
    } cases[] = {
        {"SET SCANNING 5", &StationConfig::scan_rate, 1},
        {"SET SCANNING 2", &StationConfig::scan_rate, 0},
        {"SET SCANNING 10", &StationConfig::scan_rate, 0},
        {"SET INACTIVITY 5", &StationConfig::twa_s, 300},
        {"SET GROUP 3", &StationConfig::scan_group, 3},
        {"SET GROUP 16", &StationConfig::scan_group, 3},
        {"SET SERRORS 2", &StationConfig::sync_errors, 2},
        {"SET SERRORS 4", &StationConfig::sync_errors, 2},
        {"SET FVOTES 48", &StationConfig::frame_votes, 48},
        {"SET LQA TIMEOUT 0", &StationConfig::lqa_timeout_min, 180},
        {"SET LQA TIMEOUT 60", &StationConfig::lqa_timeout_min, 60},
        {"SET PTTD 250", &StationConfig::pttd_ms, 250},
        {"SET SCL 300", &StationConfig::sclc, 256},
        {"SET RXAL 12", &StationConfig::rxal, 12},
        {"SET DTM RETRIES 0", &StationConfig::dtm_retries, 7},
        {"SET DBM RETRIES 3", &StationConfig::dbm_retries, 3},
    };
    for (const Case& c : cases) {
        // Out of range values must print nothing too, so the stored field is the sole sign of what
        // happened: INACTIVITY 5 is stored as 300 (5 * 60), SCL 300 as 256, LQA TIMEOUT 0 as 180.
        EXPECT_EQ(printed(c.line), "") << c.line;
        EXPECT_EQ(cfg().*c.field, c.expected) << c.line;
    }
}

// The mixer gets the number as typed (no mixer is open here) and the line
// says so; the stored level is clamped.
TEST_F(SetCommands, TxalStoresTheClampedLevelAndLogsTheMixerStep) {
    const std::string out = printed("SET TXAL 50");
    const std::string tail = "[mixer_set_tx_audio_level to temp val in mmi]\n";
    // Guards the subtraction below, which would wrap round if the output were shorter than the
    // tail.
    ASSERT_GE(out.size(), tail.size());
    EXPECT_EQ(out.substr(out.size() - tail.size()), tail);
    EXPECT_EQ(out.rfind("[", 0), 0u);
    EXPECT_EQ(cfg().txal, 31);
}

TEST_F(SetCommands, ErrorsAndSilentForms) {
    struct { const char* line; const char* report; } cases[] = {
        {"SET GROUP", "NOT ENOUGH PARAMETERS\n"},
        {"SET RADIO K", "AMBIGUOUS COMMAND -K-"},
        {"SET RADIO X", "SYNTAX ERROR -X-"},
        {"SET LQA X 60", "SYNTAX ERROR -X-"},
        {"SET LQA TIMEOUT", "NOT ENOUGH PARAMETERS\n"},
        {"SET DTM RETRIES", ""},
        {"SET DBM RETRIES", "NOT ENOUGH PARAMETERS\n"},
        {"SET DATE 1 2 3", ""},
        {"SET KEYS 1 2", "NOT ENOUGH PARAMETERS\n"},
        {"SET KEYS 1 2 3", ""},
        {"SET MYADDRESS NOBODY", "* UNKNOWN OWN ADDRESS NOBODY\n"},
        {"SET BOGUS 1", "SYNTAX ERROR -BOGUS-"},
        {"ENABLE", "NOT ENOUGH PARAMETERS\n"},
        {"ENABLE SCAN", "AMBIGUOUS COMMAND -SCAN-"},
        {"ENABLE ALLCALLS", "SYNTAX ERROR -ALLCALLS-"},
        {"ENABLE POLLING", "SYNTAX ERROR -POLLING-"},
        {"ENABLE TRACE", ""},
    };
    for (auto c : cases) EXPECT_EQ(printed(c.line), c.report) << c.line;
}

TEST_F(SetCommands, ModesAndOptions) {
    printed("SET DTM MODE ARQ");
    EXPECT_EQ(db_get_dtm_mode(), 1);
    // An unknown mode word is not refused: it selects mode 2.
    printed("SET DTM MODE XYZ");
    EXPECT_EQ(db_get_dtm_mode(), 2) << "broadcast";
    printed("SET MOTD \"hello world\"");
    EXPECT_STREQ(db_motd(), "HELLO WORLD");
    // DISABLE comes first so that the following ENABLE has a change to show. The word is ALL;
    // ALLCALLS is a syntax error.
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
