/*
 * Drives the command interpreter from its parts up to its effects: keyword lookup, tokenising and
 * number parsing first, then whole lines. A line ends in one of three ways that the tests tell
 * apart: a report on the console, a direct change to the database, or an event put on the queue.
 * Tests that check the event take it off and free it; those that need its effect dispatch the
 * queue first. Text mode and the queue outlive a single line, so the fixture clears both around
 * each test.
 */
#include "ui/mmi/mmi.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/con.h"
#include "core/db.h"
#include "core/evt.h"
#include "core/queue.h"
#include "core/timer.h"
#include "support/test_console.h"
#include "ui/mmi/mmi_support.h"

namespace {

// Runs lines through the interpreter against a default database, with the
// events it posts taken from the ApiQueue.
class Interpreter : public ::testing::Test {
protected:
    void SetUp() override {
        evt_queue_create();
        // Runs after the queue is created, since it reads from it, and throws away events left by
        // earlier work that a test would otherwise take for its own.
        drain();
        timer_init_no_tick();
        db_default_all();
        mmi_reset_text_mode();
    }
    // A test may end while still in text mode, as the DTM and DBM one does. Without the reset, the
    // next test's commands would be sent as data.
    void TearDown() override {
        drain();
        mmi_reset_text_mode();
    }
    // Gives the interpreter's result, 1 for a line that was carried out and 0 for one such as an
    // ADD OWN into a full table; printed() gives the console text instead.
    int run(const std::string& text) { return mmi_run(text); }
    std::string printed(const std::string& text) { return mmi_printed(console, text); }
    // Null means the queue is empty, which ends the loops below. A caller that gets an event must
    // free it or dispatch it.
    static ApiEvent* take() { return static_cast<ApiEvent*>(queue_get(evt_queue())); }
    static void drain() {
        while (ApiEvent* ev = take()) evt_free(ev);
    }
    // Executes every queued event as the engine thread would.
    static void execute_queued() {
        while (ApiEvent* ev = take()) evt_dispatch(ev);
    }
    RecordingConsole console;
};

// A token matches the keywords it is a prefix of: one match gives its code, several give
// MMI_AMBIGUOUS, none gives MMI_NONE. STO can only be STOP and STAR only START, while S fits both.
// The empty token is a prefix of every keyword, so it is ambiguous. Lookup is case sensitive and
// relies on the tokeniser to raise unquoted words.
TEST(KeywordLookup, PrefixesAndAmbiguity) {
    struct { const char* token; int code; } cases[] = {
        {"Q", MMI_KW_QUIT},         {"QUIT", MMI_KW_QUIT},     {"H", MMI_KW_HELP},
        {"N", MMI_KW_NET},          {"EX", MMI_KW_EXIT},       {"STO", MMI_KW_STOP},
        {"STAR", MMI_KW_START},     {"S", MMI_AMBIGUOUS},      {"SCAN", MMI_AMBIGUOUS},
        {"AL", MMI_AMBIGUOUS},      {"", MMI_AMBIGUOUS},       {"END", MMI_NONE},
        {"QUITX", MMI_NONE},        {"quit", MMI_NONE},        {"SCANGROUP", MMI_KW_SCANGROUP},
        {"LIS", MMI_KW_LIST},       {"ANY", MMI_KW_ANYCALL},   {"A", MMI_AMBIGUOUS},
    };
    for (auto c : cases) EXPECT_EQ(mmi_lookup_keyword(c.token), c.code) << '"' << c.token << '"';
}

// Unquoted words are raised to upper case and quoted text is kept as typed. Characters stuck to a
// closing quote are dropped up to the next blank, an unclosed quote runs to the end of the line
// with its newline, and a quote inside a word is an ordinary character.
TEST(Tokeniser, QuotesCaseAndLimits) {
    struct Case {
        const char* line;
        std::vector<std::string> tokens;
    } cases[] = {
        {"amd a \"Hello there\"", {"AMD", "A", "Hello there"}},
        {"AMD A \"Hi\"dropped next", {"AMD", "A", "Hi", "NEXT"}},
        {"\"\" x", {"", "X"}},
        {"call \"open to the end\n", {"CALL", "open to the end\n"}},
        {" \t\r\n ", {}},
        {"a\"b c", {"A\"B", "C"}},
    };
    for (const Case& c : cases) {
        // The tokeniser takes a writable buffer, so the literal is copied, and the copy outlives
        // the comparison of its tokens.
        std::string copy = c.line;
        char* tokens[kMmiMaxTokens];
        int n = mmi_tokenise(copy.data(), tokens, kMmiMaxTokens);
        // Must stop the test on a mismatch, as the loop below indexes the expected tokens by n.
        ASSERT_EQ(n, static_cast<int>(c.tokens.size())) << c.line;
        for (int i = 0; i < n; ++i) EXPECT_EQ(tokens[i], c.tokens[i]) << c.line;
    }
    std::string twenty, twenty_five;
    for (int i = 0; i < 20; ++i) twenty += "W ";
    for (int i = 0; i < 25; ++i) twenty_five += "W ";
    char* tokens[kMmiMaxTokens];
    EXPECT_EQ(mmi_tokenise(twenty.data(), tokens, kMmiMaxTokens), 20);
    // Too many words give -1, not a shortened list, so a long line cannot run with its end
    // missing.
    EXPECT_EQ(mmi_tokenise(twenty_five.data(), tokens, kMmiMaxTokens), -1);
}

TEST(Numbers, LeadingDigitsOnly) {
    // Parsing stops at the first non-digit, gives 0 when there are no digits, and holds at the int
    // limit on overflow. The lowest int is written as a subtraction because 2147483648 does not
    // fit an int.
    struct { const char* token; int value; } cases[] = {
        {"12AB", 12}, {"AB", 0}, {"-5", -5}, {"+7", 7}, {" 42", 42}, {"99999999999", 2147483647},
        {"-2147483648", -2147483647 - 1},
    };
    for (auto c : cases) EXPECT_EQ(mmi_number(c.token), c.value) << c.token;
}

// A # starts a comment only in the first column; after blanks it is a token like any other. Quoted
// "quit" stays in lower case and so matches no keyword. LIS is found by the lookup as LIST but is
// still refused as a command.
TEST_F(Interpreter, OneReportPerLineAndNoneForCommentsOrBlankLines) {
    struct { const char* line; const char* report; } cases[] = {
        {"# comment", ""},
        {"   ", ""},
        {"  # not a comment", "SYNTAX ERROR -#-"},
        {"\"quit\"", "SYNTAX ERROR -quit-"},
        {"S", "AMBIGUOUS COMMAND -S-"},
        {"SCAN", "AMBIGUOUS COMMAND -SCAN-"},
        {"LIS", "SYNTAX ERROR -LIS-"},
        {"END", "SYNTAX ERROR -END-"},
        {"\"\"", "AMBIGUOUS COMMAND --"},
        {"CALL", "NOT ENOUGH PARAMETERS\n"},
        {"ON", "SYNTAX ERROR -ON-"},
    };
    for (auto c : cases) EXPECT_EQ(printed(c.line), c.report) << c.line;
    EXPECT_EQ(queue_count(evt_queue()), 0);
}

TEST_F(Interpreter, EchoIsOnOnlyWhileALineRuns) {
    NoSleep no_sleep;
    std::vector<std::string> sent;
    con_set_echo_sender([&](const std::string& t) { sent.push_back(t); });
    run("LIS");
    EXPECT_FALSE(con_echo_enabled());
    con_print("after\n");
    run("# comment");
    EXPECT_FALSE(con_echo_enabled());
    con_flush_echo();
    // The sender captures the local vector by reference, so it is removed before the test returns,
    // and after the flush so that pending text still arrives.
    con_set_echo_sender(nullptr);
    // One entry proves both halves: the report was echoed, while "after", printed between lines,
    // was not.
    EXPECT_EQ(sent, (std::vector<std::string>{"SYNTAX ERROR -LIS-"}));
}

// For AMD the last token is the message and those before it are addresses, so the unquoted "two
// words" yields a second address TWO and the payload WORDS. Unquoted words after a GLOBAL number
// yield an empty payload.
TEST_F(Interpreter, CallsAndMessagesPostTheirEvents) {
    struct Case {
        const char* line;
        int type;
        std::vector<std::string> params;
        int id;
        const char* payload;
    } cases[] = {
        {"CALL K1ABC W2XYZ N3Q", API_CALL, {"K1ABC", "W2XYZ", "N3Q"}, 0, ""},
        {"clear k1abc", API_CLEAR, {"K1ABC"}, 0, ""},
        {"AMD K1ABC \"hello there\"", API_AMD, {"K1ABC"}, 0, "HELLO THERE"},
        {"AMD K1ABC two words", API_AMD, {"K1ABC", "TWO"}, 0, "WORDS"},
        {"GLOBAL ALLCALL 12 \"all stations\"", API_GLOBAL_ALLCALL, {}, 12, "ALL STATIONS"},
        {"GLOBAL ALLCALL 12 two words", API_GLOBAL_ALLCALL, {}, 12, ""},
        {"GLOBAL ANY 999 ignored", API_GLOBAL_ANYCALL, {}, 999, ""},
        {"SELECTIVE ALLCALL K 3 \"msg\"", API_SELECTIVE_ALLCALL, {"K"}, 3, "MSG"},
        {"SELECTIVE ANYCALL KX 4", API_SELECTIVE_ANYCALL, {"KX"}, 4, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(printed(c.line), "") << c.line;
        ApiEvent* ev = take();
        ASSERT_NE(ev, nullptr) << c.line;
        EXPECT_EQ(ev->type, c.type) << c.line;
        ASSERT_EQ(ev->param_count, static_cast<int>(c.params.size())) << c.line;
        for (int i = 0; i < ev->param_count; ++i) EXPECT_EQ(ev->params[i], c.params[i]) << c.line;
        EXPECT_EQ(ev->id, c.id) << c.line;
        // Built from payload_length, so a wrong length fails even when the text itself is right.
        EXPECT_EQ(std::string(ev->payload(), static_cast<std::size_t>(ev->payload_length)), c.payload) << c.line;
        evt_free(ev);
        EXPECT_EQ(take(), nullptr) << "one event per line";
    }
}

// Malformed addresses get the same report as absent ones: the 16 letter call and k! both count as
// missing parameters. SELECTIVE also refuses the three letter ABC, though K and KX pass in the
// test above.
TEST_F(Interpreter, BadCallLinesPostNothing) {
    struct { const char* line; const char* report; } cases[] = {
        {"CALL", "NOT ENOUGH PARAMETERS\n"},
        {"AMD K1ABC", "NOT ENOUGH PARAMETERS\n"},
        {"GLOBAL ALLCALL", "NOT ENOUGH PARAMETERS\n"},
        {"GLOBAL A 12", "AMBIGUOUS COMMAND -A-"},
        {"GLOBAL CALL 12", "SYNTAX ERROR -CALL-"},
        {"SELECTIVE ALLCALL ABC 3", "NOT ENOUGH PARAMETERS\n"},
        {"SELECTIVE ALLCALL K", "NOT ENOUGH PARAMETERS\n"},
        {"SELECTIVE ALLCALL k! 3", "NOT ENOUGH PARAMETERS\n"},
        {"CALL ABCDEFGHIJKLMNOP", "NOT ENOUGH PARAMETERS\n"},
    };
    for (auto c : cases) {
        EXPECT_EQ(printed(c.line), c.report) << c.line;
        EXPECT_EQ(queue_count(evt_queue()), 0) << c.line;
    }
}

TEST_F(Interpreter, LongAmdTextIsCutTo90UpperCase) {
    std::string text(100, 'x');
    run("AMD K1ABC \"" + text + "\"");
    ApiEvent* ev = take();
    ASSERT_NE(ev, nullptr);
    // Reads up to the terminator, so the cut text must also end in a null after its 90 characters.
    EXPECT_EQ(std::string(ev->payload()), std::string(90, 'X'));
    EXPECT_EQ(ev->payload_length, 90);
    evt_free(ev);
}

// DTM or DBM alone on a line enters text mode, where each non-empty line becomes the payload of
// one event. Exactly +++ leaves it and posts nothing.
TEST_F(Interpreter, TextModeSendsLinesUntilEscape) {
    run("DTM");
    EXPECT_EQ(mmi_text_mode(), MMI_TEXT_DTM);
    EXPECT_EQ(printed("CALL X"), "") << "sent as data, not executed";
    ApiEvent* ev = take();
    ASSERT_NE(ev, nullptr);
    EXPECT_EQ(ev->type, API_DTM);
    EXPECT_EQ(ev->sub_operation, 0);
    EXPECT_EQ(std::string(ev->payload(), static_cast<std::size_t>(ev->payload_length)), "CALL X");
    evt_free(ev);
    run("");
    EXPECT_EQ(take(), nullptr) << "an empty line sends nothing";
    run("++++");
    ev = take();
    ASSERT_NE(ev, nullptr) << "four pluses are text";
    evt_free(ev);
    run("+++");
    EXPECT_EQ(mmi_text_mode(), MMI_TEXT_OFF);
    EXPECT_EQ(take(), nullptr);
    run("DBM");
    run("hello");
    ev = take();
    ASSERT_NE(ev, nullptr);
    EXPECT_EQ(ev->type, API_DBM);
    evt_free(ev);
}

// Fields left out take defaults: the transmit side copies the receive frequency and mode, groups
// is 1 and permission 3. In the last row, 6 1 NOBODY 2 50 2 4 fills groups, permission, self
// address, antenna, a value not checked here, usage and key.
TEST_F(Interpreter, AddChannelsBuildsTheRecord) {
    struct Case {
        const char* line;
        int rx, tx, rx_mode, tx_mode, groups, permission, antenna, usage, key;
    } cases[] = {
        {"ADD CHANNELS 7102000", 7102000, 7102000, 1, 1, 1, 3, 0, 0, 0},
        {"ADD CHANNELS 7102000 LSB", 7102000, 7102000, 0, 0, 1, 3, 0, 0, 0},
        {"ADD CHANNELS 7102000 LSB 7200000 USB", 7102000, 7200000, 0, 1, 1, 3, 0, 0, 0},
        {"ADD CH 3596000 CW_R 3596000 FSK_R 6 1 NOBODY 2 50 2 4", 3596000, 3596000, 8, 10, 6, 1, 2, 2, 4},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(printed(c.line), "") << c.line;
        ApiEvent* ev = take();
        ASSERT_NE(ev, nullptr) << c.line;
        EXPECT_EQ(ev->type, API_CHANNEL);
        EXPECT_EQ(ev->sub_operation, API_SUB_ADD);
        // The payload is the raw record, so its size is checked before the bytes are copied out.
        ASSERT_EQ(ev->payload_length, static_cast<int>(sizeof(ChannelRecord)));
        ChannelRecord r;
        std::memcpy(&r, ev->payload(), sizeof r);
        EXPECT_EQ(r.rx_freq, c.rx) << c.line;
        EXPECT_EQ(r.tx_freq, c.tx) << c.line;
        EXPECT_EQ(r.rx_mode, c.rx_mode) << c.line;
        EXPECT_EQ(r.tx_mode, c.tx_mode) << c.line;
        EXPECT_EQ(r.groups, c.groups) << c.line;
        EXPECT_EQ(r.permission, c.permission) << c.line;
        // NOBODY is not in the own address table, and that gives index 0 instead of an error.
        EXPECT_EQ(r.self_index, 0) << c.line;
        EXPECT_EQ(r.antenna, c.antenna) << c.line;
        EXPECT_EQ(r.usage, c.usage) << c.line;
        EXPECT_EQ(r.key_index, c.key) << c.line;
        evt_free(ev);
    }
}

// Fields are read by position, so each longer row keeps the earlier ones valid and breaks just the
// last. The report names the offending token, and nothing is posted.
TEST_F(Interpreter, AddChannelsRefusesBadFields) {
    struct { const char* line; const char* report; } cases[] = {
        {"ADD CHANNELS", "NOT ENOUGH PARAMETERS\n"},
        {"ADD CHANNELS 7102000 XYZ", "SYNTAX ERROR -XYZ-"},
        {"ADD CHANNELS 7102000 CWR", "SYNTAX ERROR -CWR-"},
        {"ADD CHANNELS 7102000 USB 0", "SYNTAX ERROR -0-"},
        {"ADD CHANNELS 7102000 USB 7102000 USB 1 2", "SYNTAX ERROR -2-"},
        {"ADD CHANNELS 7102000 USB 7102000 USB 1 3 X 11", "SYNTAX ERROR -11-"},
        {"ADD CHANNELS 7102000 USB 7102000 USB 1 3 X 0 101", "SYNTAX ERROR -101-"},
        {"ADD CHANNELS 7102000 USB 7102000 USB 1 3 X 0 0 3", "SYNTAX ERROR -3-"},
        {"ADD CHANNELS 7102000 USB 7102000 USB 1 3 X 0 0 0 5", "SYNTAX ERROR -5-"},
    };
    for (auto c : cases) {
        EXPECT_EQ(printed(c.line), c.report) << c.line;
        EXPECT_EQ(queue_count(evt_queue()), 0) << c.line;
    }
}

// These commands change the tables at once, without the queue, so each result can be looked up
// straight after its line. The order counts: the net is built from stored addresses and later
// blocks their deletion.
TEST_F(Interpreter, AddressAndNetTables) {
    EXPECT_EQ(printed("ADD OWN K1ABC"), "");
    ASSERT_NE(db_find_own("K1ABC"), nullptr);
    // ADD knows this table as OWN, while DELETE below takes SELF.
    EXPECT_EQ(printed("ADD SELF K1ABC"), "SYNTAX ERROR -SELF-");
    EXPECT_EQ(printed("ADD OWN K1!BC"), "NOT ENOUGH PARAMETERS\n");
    EXPECT_EQ(printed("ADD OTHER W2XYZ"), "");
    ASSERT_NE(db_find_other("W2XYZ"), nullptr);
    EXPECT_EQ(db_find_other("W2XYZ")->twr_ms, 2048);
    EXPECT_EQ(db_find_other("W2XYZ")->dynamic, 0);
    EXPECT_EQ(printed("ADD OTHER N3Q 3000 1500"), "");
    EXPECT_EQ(db_find_other("N3Q")->twr_ms, 3000);
    EXPECT_EQ(db_find_other("N3Q")->tt_ms, 1500);
    // The two times go together: both or neither, and one alone is refused.
    EXPECT_EQ(printed("ADD OTHER K9ZZ 2000"), "NOT ENOUGH PARAMETERS\n");
    // An address of 16 characters is dropped without a report, so the lookup is what shows that it
    // was not stored.
    EXPECT_EQ(printed("ADD OTHER ABCDEFGHIJKLMNOP"), "");
    EXPECT_EQ(db_find_other("ABCDEFGHIJKLMNOP"), nullptr);
    EXPECT_EQ(printed("ADD NET NET1 W2XYZ K1ABC N3Q"), "");
    NetRecord* net = db_find_net("NET1");
    ASSERT_NE(net, nullptr);
    EXPECT_EQ(net->member_count, 3);
    EXPECT_EQ(printed("ADD NET NET2 W2XYZ BAD!"), "SYNTAX ERROR -BAD!-");
    // One bad member refuses the whole net; no partial record stays behind.
    EXPECT_EQ(db_find_net("NET2"), nullptr);

    // Records a net still names are not deleted.
    EXPECT_NE(printed("DELETE OTHER W2XYZ").find("OTHER Address In Use"), std::string::npos);
    EXPECT_NE(db_find_other("W2XYZ"), nullptr);
    EXPECT_NE(printed("DELETE SELF K1ABC").find("OWN Address In Use"), std::string::npos);
    // The net goes first, which releases its members for the deletions that follow.
    EXPECT_EQ(run("DELETE NET NET1"), 1);
    EXPECT_EQ(db_find_net("NET1"), nullptr);
    EXPECT_EQ(run("DELETE OTHER W2XYZ"), 1);
    EXPECT_EQ(db_find_other("W2XYZ"), nullptr);
    EXPECT_EQ(run("DELETE SELF K1ABC"), 1);
    EXPECT_EQ(db_find_own("K1ABC"), nullptr);
    EXPECT_EQ(printed("DELETE OTHER NOBODY"), "");
    EXPECT_EQ(printed("DELETE"), "NOT ENOUGH PARAMETERS\n");
}

TEST_F(Interpreter, FullOwnTableIsANoticeAndNoOk) {
    // Each name is distinct so that every ADD takes a new slot, leaving the table exactly full.
    for (int i = 0; i < kDbOwnAddresses; ++i) ASSERT_EQ(run("ADD OWN OWN" + std::to_string(i)), 1);
    std::string out = printed("ADD OWN ONEMORE");
    EXPECT_NE(out.find("FULL"), std::string::npos);
    EXPECT_EQ(run("ADD OWN ONEMORE2"), 0);
}

// RESET OTHER removes the records marked dynamic and keeps the rest, so the flag is set by hand on
// each record first.
TEST_F(Interpreter, ResetAndScanGroupAndSetChannelFields) {
    run("ADD OTHER STATIC1");
    db_find_other("STATIC1")->dynamic = 0;
    run("ADD OTHER DYN1");
    db_find_other("DYN1")->dynamic = 1;
    run("RESET OTHER");
    EXPECT_NE(db_find_other("STATIC1"), nullptr);
    EXPECT_EQ(db_find_other("DYN1"), nullptr);
    EXPECT_EQ(printed("RESET"), "NOT ENOUGH PARAMETERS\n");
    EXPECT_EQ(printed("RESET BOGUS"), "SYNTAX ERROR -BOGUS-");

    run("SCANGROUP 3 LABEL \"Night band\"");
    // Group numbers start at 1, so group 3 is groups[2]. Numbers 0 and 17 and a missing label are
    // ignored without a report.
    EXPECT_STREQ(db_config()->groups[2].label, "Night band");
    for (const char* line : {"SCANGROUP 17 LABEL X", "SCANGROUP 0 LABEL X", "SCANGROUP 3 LABEL"}) {
        EXPECT_EQ(printed(line), "") << line;
        EXPECT_STREQ(db_config()->groups[2].label, "Night band") << line;
    }

    run("ADD CHANNELS 7102000 USB 7102000 USB 1");
    // ADD CHANNELS just posts an event; the channel does not exist until that event is dispatched.
    // The deletion at the end needs the same step.
    execute_queued();
    int n = 0;
    // Finds the number the new channel was given instead of assuming it; the loop ends once n is
    // set.
    for (int i = 1; i <= 256 && !n; ++i) {
        if (db_channel_valid(i)) n = i;
    }
    ASSERT_GT(n, 0);
    run("SET CHANNELS GROUP " + std::to_string(n) + " 6");
    // The 6 joins the 1 the channel was added with, giving 7, and does not replace it.
    EXPECT_EQ(db_channel(n)->groups, 7);
    run("SET CHANNELS RXMODE " + std::to_string(n) + " LSB");
    EXPECT_EQ(db_channel(n)->rx_mode, 0);
    EXPECT_EQ(printed("SET CHANNELS TXMODE " + std::to_string(n) + " XYZ"), "SYNTAX ERROR -XYZ-");
    run("SET CHANNELS KEYS " + std::to_string(n) + " 9");
    // 9 is out of range for a key, so the field keeps its 0.
    EXPECT_EQ(db_channel(n)->key_index, 0);
    EXPECT_EQ(printed("SET CHANNELS GROUP 300 1"), "* CHANNEL NOT IN USE\n");
    EXPECT_EQ(printed("SET CHANNELS GROUP 5"), "NOT ENOUGH PARAMETERS\n");
    run("DELETE CHANNELS " + std::to_string(n));
    execute_queued();
    EXPECT_FALSE(db_channel_valid(n));
}

}  // namespace

namespace {

TEST_F(Interpreter, ReportCommandsReachTheirReports) {
    struct { const char* line; const char* contains; } cases[] = {
        {"MYADDRESS", "* MY ADDRESS NOT SET\n"},
        {"NET NOSUCH", "* UNKNOWN NET ADDRESS NOSUCH\n"},
        {"KEYS", "ID   KEY            APP LEVEL\n"},
        {"HELP", "CALL    {Address ... 'AMD'}\n"},
        {"OTHER NOBODY 3", "UNKNOWN OTHER ADDRESS -NOBODY-"},
        {"OPTIONS", "VERSION       1.02   "},
    };
    for (auto c : cases) EXPECT_NE(printed(c.line).find(c.contains), std::string::npos) << c.line;
    // The address must be in the own table before SET MYADDRESS can select it.
    run("ADD OWN K1ABC");
    run("SET MYADDRESS K1ABC");
    EXPECT_EQ(printed("MYADDRESS"), "* MY ADDRESS K1ABC\n");
    EXPECT_NE(printed("SELF").find("K1ABC"), std::string::npos);
}

}  // namespace

#include "ale/ale_ctrl.h"

namespace {

// Each command is checked by the link state it leaves, so the steps build on one another. Two
// channels are added and dispatched before the controller starts, and the later SET CHANNELS 2
// relies on the second one.
TEST_F(Interpreter, ScanCommandsDriveTheLinkStateMachine) {
    run("ADD CHANNELS 7102000");
    run("ADD CHANNELS 10142000");
    execute_queued();
    ale_controller_init();
    ASSERT_EQ(ale_link_state(), ST_SCANNING_STOPPED);
    EXPECT_NE(printed("START").find("[SCANNING: SCANNING STARTED]"), std::string::npos);
    EXPECT_EQ(ale_link_state(), ST_SCANNING);
    run("DISABLE SCANNING");
    EXPECT_EQ(ale_link_state(), ST_SCANNING_STOPPED);
    run("ENABLE SCANNING");
    EXPECT_EQ(ale_link_state(), ST_SCANNING);
    // Choosing a channel while scanning stops the scan as well as making that channel current.
    run("SET CHANNELS 2");
    EXPECT_EQ(ale_link_state(), ST_SCANNING_STOPPED);
    EXPECT_EQ(db_current_channel(), 2);
    run("KILL");
    EXPECT_EQ(ale_link_state(), ST_SCANNING_STOPPED);
}

}  // namespace
