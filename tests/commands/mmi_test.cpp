#include "commands/mmi.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "commands/mmi_support.h"
#include "core/con.h"
#include "core/db.h"
#include "core/evt.h"
#include "core/queue.h"
#include "core/timer.h"
#include "station/dispatch.h"
#include "support/test_console.h"

namespace {

// Runs lines through the interpreter against a default database, with the
// events it posts taken from the ApiQueue.
class Interpreter : public ::testing::Test {
protected:
    void SetUp() override {
        evt_queue_create();
        drain();
        timer_init_no_tick();
        db_default_all();
        mmi_reset_text_mode();
    }
    void TearDown() override {
        drain();
        mmi_reset_text_mode();
    }
    int run(const std::string& text) { return mmi_run(text); }
    std::string printed(const std::string& text) { return mmi_printed(console, text); }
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

TEST(KeywordLookup, PrefixesAndAmbiguity) {
    struct {
        const char* token;
        int code;
    } cases[] = {
        {"Q", MMI_KW_QUIT},     {"QUIT", MMI_KW_QUIT},   {"H", MMI_KW_HELP},
        {"N", MMI_KW_NET},      {"EX", MMI_KW_EXIT},     {"STO", MMI_KW_STOP},
        {"STAR", MMI_KW_START}, {"S", MMI_AMBIGUOUS},    {"SCAN", MMI_AMBIGUOUS},
        {"AL", MMI_AMBIGUOUS},  {"", MMI_AMBIGUOUS},     {"END", MMI_NONE},
        {"QUITX", MMI_NONE},    {"quit", MMI_NONE},      {"SCANGROUP", MMI_KW_SCANGROUP},
        {"LIS", MMI_KW_LIST},   {"ANY", MMI_KW_ANYCALL}, {"A", MMI_AMBIGUOUS},
    };
    for (auto c : cases) EXPECT_EQ(mmi_lookup_keyword(c.token), c.code) << '"' << c.token << '"';
}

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
        std::string copy = c.line;
        char* tokens[kMmiMaxTokens];
        int n = mmi_tokenise(copy.data(), tokens, kMmiMaxTokens);
        ASSERT_EQ(n, static_cast<int>(c.tokens.size())) << c.line;
        for (int i = 0; i < n; ++i) EXPECT_EQ(tokens[i], c.tokens[i]) << c.line;
    }
    std::string twenty, twenty_five;
    for (int i = 0; i < 20; ++i) twenty += "W ";
    for (int i = 0; i < 25; ++i) twenty_five += "W ";
    char* tokens[kMmiMaxTokens];
    EXPECT_EQ(mmi_tokenise(twenty.data(), tokens, kMmiMaxTokens), 20);
    EXPECT_EQ(mmi_tokenise(twenty_five.data(), tokens, kMmiMaxTokens), -1);
}

TEST(Numbers, LeadingDigitsOnly) {
    struct {
        const char* token;
        int value;
    } cases[] = {
        {"12AB", 12},
        {"AB", 0},
        {"-5", -5},
        {"+7", 7},
        {" 42", 42},
        {"99999999999", 2147483647},
        {"-2147483648", -2147483647 - 1},
    };
    for (auto c : cases) EXPECT_EQ(mmi_number(c.token), c.value) << c.token;
}

TEST_F(Interpreter, OneReportPerLineAndNoneForCommentsOrBlankLines) {
    struct {
        const char* line;
        const char* report;
    } cases[] = {
        {"# comment", ""},
        {"   ", ""},
        {"  # not a comment", "SYNTAX ERROR -#-\n"},
        {"\"quit\"", "SYNTAX ERROR -quit-\n"},
        {"S", "AMBIGUOUS COMMAND -S-\n"},
        {"SCAN", "AMBIGUOUS COMMAND -SCAN-\n"},
        {"LIS", "SYNTAX ERROR -LIS-\n"},
        {"END", "SYNTAX ERROR -END-\n"},
        {"\"\"", "AMBIGUOUS COMMAND --\n"},
        {"CALL", "NOT ENOUGH PARAMETERS\n"},
        {"ON", "SYNTAX ERROR -ON-\n"},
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
    con_set_echo_sender(nullptr);
    EXPECT_EQ(sent, (std::vector<std::string>{"SYNTAX ERROR -LIS-\n"}));
}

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
        {"GLOBAL ANY 256 ignored", API_GLOBAL_ANYCALL, {}, 256, ""},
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
        EXPECT_EQ(std::string(ev->payload(), static_cast<std::size_t>(ev->payload_length)), c.payload) << c.line;
        evt_free(ev);
        EXPECT_EQ(take(), nullptr) << "one event per line";
    }
}

TEST_F(Interpreter, BadCallLinesPostNothing) {
    struct {
        const char* line;
        const char* report;
    } cases[] = {
        {"CALL", "NOT ENOUGH PARAMETERS\n"},
        {"AMD K1ABC", "NOT ENOUGH PARAMETERS\n"},
        {"GLOBAL ALLCALL", "NOT ENOUGH PARAMETERS\n"},
        {"GLOBAL A 12", "AMBIGUOUS COMMAND -A-\n"},
        {"GLOBAL CALL 12", "SYNTAX ERROR -CALL-\n"},
        {"SELECTIVE ALLCALL ABC 3", "* A SELECTOR IS 1 OR 2 CHARACTERS OF A TO Z, 0 TO 9, @ AND ?: ABC\n"},
        {"SELECTIVE ALLCALL K", "NOT ENOUGH PARAMETERS\n"},
        {"SELECTIVE ALLCALL k! 3", "* A SELECTOR IS 1 OR 2 CHARACTERS OF A TO Z, 0 TO 9, @ AND ?: K!\n"},
        {"SELECTIVE ANYCALL K 257", "* CHANNEL MUST BE A WHOLE NUMBER FROM 0 TO 256: 257\n"},
        {"GLOBAL ANYCALL 999", "* CHANNEL MUST BE A WHOLE NUMBER FROM 0 TO 256: 999\n"},
        {"GLOBAL ALLCALL ABC", "* CHANNEL MUST BE A WHOLE NUMBER FROM 0 TO 256: ABC\n"},
        {"CALL ABCDEFGHIJKLMNOP", "* AN ADDRESS IS 1 TO 15 CHARACTERS OF A TO Z, 0 TO 9, @ AND ?: ABCDEFGHIJKLMNOP\n"},
        {"CALL K1ABC K1-UI", "* AN ADDRESS IS 1 TO 15 CHARACTERS OF A TO Z, 0 TO 9, @ AND ?: K1-UI\n"},
        {"CLEAR ABCDEFGHIJKLMNOP", "* AN ADDRESS IS 1 TO 15 CHARACTERS OF A TO Z, 0 TO 9, @ AND ?: ABCDEFGHIJKLMNOP\n"},
        {"AMD K1-UI \"text\"", "* AN ADDRESS IS 1 TO 15 CHARACTERS OF A TO Z, 0 TO 9, @ AND ?: K1-UI\n"},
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
    EXPECT_EQ(std::string(ev->payload()), std::string(90, 'X'));
    EXPECT_EQ(ev->payload_length, 90);
    evt_free(ev);
}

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
        ASSERT_EQ(ev->payload_length, static_cast<int>(sizeof(ChannelRecord)));
        ChannelRecord r;
        std::memcpy(&r, ev->payload(), sizeof r);
        EXPECT_EQ(r.rx_freq, c.rx) << c.line;
        EXPECT_EQ(r.tx_freq, c.tx) << c.line;
        EXPECT_EQ(r.rx_mode, c.rx_mode) << c.line;
        EXPECT_EQ(r.tx_mode, c.tx_mode) << c.line;
        EXPECT_EQ(r.groups, c.groups) << c.line;
        EXPECT_EQ(r.permission, c.permission) << c.line;
        EXPECT_EQ(r.self_index, 0) << c.line;
        EXPECT_EQ(r.antenna, c.antenna) << c.line;
        EXPECT_EQ(r.usage, c.usage) << c.line;
        EXPECT_EQ(r.key_index, c.key) << c.line;
        evt_free(ev);
    }
}

// A table command refuses what its dialog refuses: the reply names the
// field and its range, the line reports failure, nothing is posted and no
// table or setting changes.
TEST_F(Interpreter, BadTableLinesAnswerWithTheFieldAndChangeNothing) {
    run("ADD OWN K1ABC");
    run("ADD OTHER W2XYZ");
    run("ADD NET NET1 W2XYZ K1ABC");
    ChannelRecord ch{};
    ch.rx_freq = ch.tx_freq = 7102000;
    ch.rx_mode = ch.tx_mode = 1;
    ch.groups = 1;
    ch.permission = kPermTxRx;
    ASSERT_NE(db_put_channel(&ch, 1), nullptr);
    const std::string n = "RX FREQUENCY (HZ) MUST BE A WHOLE NUMBER FROM 1500000 TO 1000000000: ";
    const std::string t = "TX FREQUENCY (HZ) MUST BE A WHOLE NUMBER FROM 1500000 TO 1000000000: ";
    const std::string f = "ADD CHANNELS 7102000 USB 7102000 USB ";
    struct {
        std::string line, reply;
    } cases[] = {
        {"ADD CHANNELS", "NOT ENOUGH PARAMETERS\n"},
        {"ADD CHANNELS 0", "* " + n + "0\n"},
        {"ADD CHANNELS -14000000", "* " + n + "-14000000\n"},
        {"ADD CHANNELS 7.102", "* " + n + "7.102\n"},
        {"ADD CHANNELS 99999999999", "* " + n + "99999999999\n"},
        {"ADD CHANNELS 1499999", "* " + n + "1499999\n"},
        {"ADD CHANNELS 1000000001", "* " + n + "1000000001\n"},
        {"ADD CHANNELS 7102000 XYZ", "SYNTAX ERROR -XYZ-\n"},
        {"ADD CHANNELS 7102000 CWR", "SYNTAX ERROR -CWR-\n"},
        {"ADD CHANNELS 7102000 USB 0", "* " + t + "0\n"},
        {"ADD CHANNELS 7102000 USB 7.2", "* " + t + "7.2\n"},
        {f + "65536", "* SCAN GROUP MASK MUST BE A WHOLE NUMBER FROM 0 TO 65535: 65536\n"},
        {f + "-1", "* SCAN GROUP MASK MUST BE A WHOLE NUMBER FROM 0 TO 65535: -1\n"},
        {f + "1 2", "* PERMISSION (0 RX, 1 TX, 3 TX AND RX) MUST BE 0, 1 OR 3: 2\n"},
        {f + "1 3 X 11", "* ANTENNA PORT MUST BE A WHOLE NUMBER FROM 0 TO 10: 11\n"},
        {f + "1 3 X 0 101", "* TX AUDIO LEVEL MUST BE A WHOLE NUMBER FROM 0 TO 100: 101\n"},
        {f + "1 3 X 0 0 3", "* USAGE (0 BOTH, 1 VOICE, 2 DATA) MUST BE A WHOLE NUMBER FROM 0 TO 2: 3\n"},
        {f + "1 3 X 0 0 0 5", "* KEY MUST BE A WHOLE NUMBER FROM 0 TO 4: 5\n"},
        {f + "1 3 X 0 0 0 4 EXTRA", "* TOO MANY PARAMETERS FROM -EXTRA-\n"},
        {"DELETE CHANNELS ABC", "* CHANNEL MUST BE A WHOLE NUMBER FROM 0 TO 256: ABC\n"},
        {"DELETE CHANNELS 999", "* CHANNEL MUST BE A WHOLE NUMBER FROM 0 TO 256: 999\n"},
        {"DELETE CHANNELS 5", "* CHANNEL NOT IN USE\n"},
        {"DELETE OWN NOBODY", "* UNKNOWN OWN ADDRESS NOBODY\n"},
        {"DELETE NET NOBODY", "* UNKNOWN NET ADDRESS NOBODY\n"},
        {"SET CHANNELS RXFREQ 1 -5", "* " + n + "-5\n"},
        {"SET CHANNELS TXFREQ 1 0", "* " + t + "0\n"},
        {"SET CHANNELS RXFREQ 1 7.1", "* " + n + "7.1\n"},
        {"SET CHANNELS GROUP 1 65536", "* SCAN GROUP MASK MUST BE A WHOLE NUMBER FROM 0 TO 65535: 65536\n"},
        {"SET CHANNELS KEYS 1 9", "* KEY MUST BE A WHOLE NUMBER FROM 0 TO 4: 9\n"},
        {"SET CHANNELS SELF 1 NOBODY", "* UNKNOWN OWN ADDRESS NOBODY\n"},
        {"SET CHANNELS RXMODE 1 XYZ", "SYNTAX ERROR -XYZ-\n"},
        {"SET CHANNELS FOO 1 2", "SYNTAX ERROR -FOO-\n"},
        {"SET CHANNELS RXFREQ 300 7102000", "* CHANNEL MUST BE A WHOLE NUMBER FROM 0 TO 256: 300\n"},
        {"SET CHANNELS RXFREQ 5 7102000", "* CHANNEL NOT IN USE\n"},
        {"SET CHANNELS RXFREQ 1 7102000 9", "* TOO MANY PARAMETERS FROM -9-\n"},
        {"SET CHANNELS 999", "* CHANNEL MUST BE A WHOLE NUMBER FROM 0 TO 256: 999\n"},
        {"SET CHANNELS 5", "* CHANNEL NOT IN USE\n"},
        {"SCANGROUP 17 LABEL X", "* SCAN GROUP MUST BE A WHOLE NUMBER FROM 1 TO 16: 17\n"},
        {"SCANGROUP 0 LABEL X", "* SCAN GROUP MUST BE A WHOLE NUMBER FROM 1 TO 16: 0\n"},
        {"SCANGROUP 3 LABEL " + std::string(40, 'L'), "* A SCAN GROUP LABEL IS AT MOST 39 CHARACTERS\n"},
        {"ADD OTHER K9ZZ 20000 100", "* TWR MUST BE A WHOLE NUMBER FROM 0 TO 10000: 20000\n"},
        {"ADD OTHER K9ZZ 100 -1", "* TT MUST BE A WHOLE NUMBER FROM 0 TO 10000: -1\n"},
        {"ADD OTHER K9ZZ 100 100 100", "* TOO MANY PARAMETERS FROM -100-\n"},
        {"ADD OTHER K9ZZZZZZZZZZZZZZZ",
         "* AN ADDRESS IS 1 TO 15 CHARACTERS OF A TO Z, 0 TO 9, @ AND ?: K9ZZZZZZZZZZZZZZZ\n"},
        {"ADD NET ABCDEFGHIJKLMNOP W2XYZ K1ABC",
         "* AN ADDRESS IS 1 TO 15 CHARACTERS OF A TO Z, 0 TO 9, @ AND ?: ABCDEFGHIJKLMNOP\n"},
    };
    // The whole image but the LQA ageing fields, which no command touches.
    std::vector<unsigned char> before(sizeof(StationDatabase));
    std::memcpy(before.data(), &db_image(), before.size());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const std::size_t mark = console.lines().size();
        EXPECT_EQ(run(c.line), 0);
        std::string out;
        const auto lines = console.lines();
        for (std::size_t i = mark; i < lines.size(); ++i) out += lines[i];
        EXPECT_EQ(out, c.reply);
        EXPECT_EQ(queue_count(evt_queue()), 0) << "nothing posted";
        drain();
        EXPECT_EQ(std::memcmp(before.data(), &db_image(), before.size()), 0) << "the station changed";
    }
}

TEST_F(Interpreter, AddressAndNetTables) {
    EXPECT_EQ(printed("ADD OWN K1ABC"), "");
    ASSERT_NE(db_find_own("K1ABC"), nullptr);
    EXPECT_EQ(printed("ADD SELF K1ABC"), "SYNTAX ERROR -SELF-\n");
    EXPECT_EQ(printed("ADD OWN K1!BC"), "* AN ADDRESS IS 1 TO 15 CHARACTERS OF A TO Z, 0 TO 9, @ AND ?: K1!BC\n");
    EXPECT_EQ(printed("ADD OWN K1-UI"), "* AN ADDRESS IS 1 TO 15 CHARACTERS OF A TO Z, 0 TO 9, @ AND ?: K1-UI\n");
    EXPECT_EQ(printed("ADD OWN K1ABC K2ABC"), "* TOO MANY PARAMETERS FROM -K2ABC-\n");
    EXPECT_EQ(printed("ADD OTHER W2XYZ"), "");
    ASSERT_NE(db_find_other("W2XYZ"), nullptr);
    EXPECT_EQ(db_find_other("W2XYZ")->twr_ms, 2048);
    EXPECT_EQ(db_find_other("W2XYZ")->dynamic, 0);
    EXPECT_EQ(printed("ADD OTHER N3Q 3000 1500"), "");
    EXPECT_EQ(db_find_other("N3Q")->twr_ms, 3000);
    EXPECT_EQ(db_find_other("N3Q")->tt_ms, 1500);
    EXPECT_EQ(printed("ADD OTHER K9ZZ 2000"), "NOT ENOUGH PARAMETERS\n");
    EXPECT_EQ(printed("ADD OTHER ABCDEFGHIJKLMNOP"),
              "* AN ADDRESS IS 1 TO 15 CHARACTERS OF A TO Z, 0 TO 9, @ AND ?: ABCDEFGHIJKLMNOP\n");
    EXPECT_EQ(db_find_other("ABCDEFGHIJKLMNOP"), nullptr);
    EXPECT_EQ(printed("ADD NET NET1 W2XYZ K1ABC N3Q"), "");
    NetRecord* net = db_find_net("NET1");
    ASSERT_NE(net, nullptr);
    EXPECT_EQ(net->member_count, 3);
    EXPECT_EQ(printed("ADD NET NET2 W2XYZ BAD!"),
              "* AN ADDRESS IS 1 TO 15 CHARACTERS OF A TO Z, 0 TO 9, @ AND ?: BAD!\n");
    EXPECT_EQ(db_find_net("NET2"), nullptr);

    // Records a net still names are not deleted.
    EXPECT_NE(printed("DELETE OTHER W2XYZ").find("OTHER Address In Use"), std::string::npos);
    EXPECT_NE(db_find_other("W2XYZ"), nullptr);
    EXPECT_NE(printed("DELETE SELF K1ABC").find("OWN Address In Use"), std::string::npos);
    EXPECT_EQ(run("DELETE NET NET1"), 1);
    EXPECT_EQ(db_find_net("NET1"), nullptr);
    EXPECT_EQ(run("DELETE OTHER W2XYZ"), 1);
    EXPECT_EQ(db_find_other("W2XYZ"), nullptr);
    EXPECT_EQ(run("DELETE SELF K1ABC"), 1);
    EXPECT_EQ(db_find_own("K1ABC"), nullptr);
    EXPECT_EQ(printed("DELETE OTHER NOBODY"), "UNKNOWN OTHER ADDRESS -NOBODY-\n");
    EXPECT_EQ(printed("DELETE OWN NOBODY"), "* UNKNOWN OWN ADDRESS NOBODY\n");
    EXPECT_EQ(printed("DELETE NET NOBODY"), "* UNKNOWN NET ADDRESS NOBODY\n");
    EXPECT_EQ(printed("DELETE"), "NOT ENOUGH PARAMETERS\n");
}

TEST_F(Interpreter, FullOwnTableIsANoticeAndNoOk) {
    for (int i = 0; i < kDbOwnAddresses; ++i) ASSERT_EQ(run("ADD OWN OWN" + std::to_string(i)), 1);
    std::string out = printed("ADD OWN ONEMORE");
    EXPECT_NE(out.find("FULL"), std::string::npos);
    EXPECT_EQ(run("ADD OWN ONEMORE2"), 0);
}

TEST_F(Interpreter, ResetAndScanGroupAndSetChannelFields) {
    run("ADD OTHER STATIC1");
    db_find_other("STATIC1")->dynamic = 0;
    run("ADD OTHER DYN1");
    db_find_other("DYN1")->dynamic = 1;
    run("RESET OTHER");
    EXPECT_NE(db_find_other("STATIC1"), nullptr);
    EXPECT_EQ(db_find_other("DYN1"), nullptr);
    EXPECT_EQ(printed("RESET"), "NOT ENOUGH PARAMETERS\n");
    EXPECT_EQ(printed("RESET BOGUS"), "SYNTAX ERROR -BOGUS-\n");

    run("SCANGROUP 3 LABEL \"Night band\"");
    EXPECT_STREQ(db_config()->groups[2].label, "Night band");
    EXPECT_EQ(printed("SCANGROUP 3 LABEL"), "NOT ENOUGH PARAMETERS\n");
    EXPECT_STREQ(db_config()->groups[2].label, "Night band");

    run("ADD CHANNELS 7102000 USB 7102000 USB 1");
    execute_queued();
    int n = 0;
    for (int i = 1; i <= 256 && !n; ++i) {
        if (db_channel_valid(i)) n = i;
    }
    ASSERT_GT(n, 0);
    run("SET CHANNELS GROUP " + std::to_string(n) + " 6");
    EXPECT_EQ(db_channel(n)->groups, 7);
    run("SET CHANNELS RXMODE " + std::to_string(n) + " LSB");
    EXPECT_EQ(db_channel(n)->rx_mode, 0);
    EXPECT_EQ(printed("SET CHANNELS TXMODE " + std::to_string(n) + " XYZ"), "SYNTAX ERROR -XYZ-\n");
    run("SET CHANNELS KEYS " + std::to_string(n) + " 3");
    EXPECT_EQ(db_channel(n)->key_index, 3);
    run("SET CHANNELS RXFREQ " + std::to_string(n) + " 14100000");
    EXPECT_EQ(db_channel(n)->rx_freq, 14100000);
    EXPECT_EQ(printed("SET CHANNELS GROUP 200 1"), "* CHANNEL NOT IN USE\n");
    EXPECT_EQ(printed("SET CHANNELS GROUP 5"), "NOT ENOUGH PARAMETERS\n");
    run("DELETE CHANNELS " + std::to_string(n));
    execute_queued();
    EXPECT_FALSE(db_channel_valid(n));
}

}  // namespace

namespace {

// A report reads top to bottom in the log pane, which stays newest first:
// OPTIONS starts with VERSION and ends with RADIO TYPE, the channel header
// stands above its dashes, the own-address slots run 00 to 19, and the
// next line's text stands above the whole report.
TEST_F(Interpreter, ReportsKeepTheirOrderInTheNewestFirstLog) {
    con_clear_screen();
    run("OPTIONS");
    std::string log = con_log_text();
    EXPECT_EQ(log.rfind("VERSION       1.02", 0), 0u) << log;
    EXPECT_LT(log.find("SCAN RATE"), log.find("RADIO TYPE"));
    EXPECT_EQ(log.find("RADIO TYPE"), log.rfind('\n', log.size() - 2) + 1) << "the last line";

    con_clear_screen();
    ChannelRecord ch{};
    ch.rx_freq = ch.tx_freq = 7102000;
    ch.rx_mode = ch.tx_mode = 1;
    ch.groups = 1;
    ch.permission = kPermTxRx;
    ASSERT_NE(db_put_channel(&ch, 1), nullptr);
    run("CHANNELS 1");
    run("OWN");
    run("BOGUS");
    log = con_log_text();
    EXPECT_EQ(log.rfind("SYNTAX ERROR -BOGUS-\n", 0), 0u) << "the newest line is on top";
    const auto own00 = log.find("00 ...............");
    const auto own19 = log.find("19 ...............");
    const auto header = log.find("ID RX FREQ");
    const auto dashes = log.find("-- ----");
    const auto row = log.find("01 7102000");
    ASSERT_NE(own00, std::string::npos);
    EXPECT_LT(own00, own19);
    EXPECT_LT(own19, header) << "the OWN report came later, so it stands above";
    EXPECT_LT(header, dashes);
    EXPECT_LT(dashes, row);
}

TEST_F(Interpreter, ReportCommandsReachTheirReports) {
    struct {
        const char* line;
        const char* contains;
    } cases[] = {
        {"MYADDRESS", "* MY ADDRESS NOT SET\n"},
        {"NET NOSUCH", "* UNKNOWN NET ADDRESS NOSUCH\n"},
        {"KEYS", "ID   KEY            APP LEVEL\n"},
        {"HELP", "CALL      {address ...}"},
        {"OTHER NOBODY 3", "UNKNOWN OTHER ADDRESS -NOBODY-\n"},
        {"OPTIONS", "VERSION       1.02   "},
    };
    for (auto c : cases) EXPECT_NE(printed(c.line).find(c.contains), std::string::npos) << c.line;
    run("ADD OWN K1ABC");
    run("SET MYADDRESS K1ABC");
    EXPECT_EQ(printed("MYADDRESS"), "* MY ADDRESS K1ABC\n");
    EXPECT_NE(printed("SELF").find("K1ABC"), std::string::npos);
}

}  // namespace

#include "ale/link/ale_ctrl.h"

namespace {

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
    run("SET CHANNELS 2");
    EXPECT_EQ(ale_link_state(), ST_SCANNING_STOPPED);
    EXPECT_EQ(db_current_channel(), 2);
    run("KILL");
    EXPECT_EQ(ale_link_state(), ST_SCANNING_STOPPED);
}

}  // namespace
