#include "ale/frames/ale_frame.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "frame_fixture.h"
#include "platform/plat_time.h"
#include "support/test_console.h"

namespace {

// Own addresses in table order: 0 ABCXY, 1 DEFY, 2 KLM, 3 SELF (the
// current channel's self address).
class FrameTest : public FrameFixture {
protected:
    void SetUp() override {
        FrameFixture::SetUp();
        db_clear_nets();
        for (const char* name : {"ABCXY", "DEFY", "KLM", "SELF"}) add_own(name);
        set_channel_self(3);
        db_config()->wildcards = 1;
    }

    static void add_net(const char* name, int self_index) {
        NetRecord n{};
        std::strncpy(n.name, name, sizeof n.name - 1);
        n.self_index = static_cast<std::uint8_t>(self_index);
        ASSERT_NE(db_put_net(&n), nullptr);
    }

    // A CMD LQA word as three characters.
    static TestWord lqa(int ka1, int sinad, int ber) {
        const int w = ('a' << 14) | (ka1 << 13) | (sinad << 5) | ber;
        return {PRE_CMD,
                std::string{static_cast<char>('a'), static_cast<char>((w >> 7) & 0x7F), static_cast<char>(w & 0x7F)}};
    }

    static LqaCell& cell(const char* station) { return db_find_other(station)->cells[7]; }
};

struct ClassCase {
    const char* address;
    int cls;
    const char* rewritten;
};

const ClassCase kClasses[] = {
    {"", ADDR_INVALID, ""},
    {"ABCDEFGHIJKLMNOP", ADDR_INVALID, "ABCDEFGHIJKLMNOP"},
    {"?@?", ADDR_INLINK, "?@?"},
    {"AB?XY", ADDR_WILD_MATCH, "ABCXY"},
    {"K?M", ADDR_WILD_MATCH, "KLM"},
    {"??M", ADDR_WILD_MATCH, "KLM"},
    {"ZZ?", ADDR_WILD_NO_MATCH, "ZZ?"},
    {"KL?M", ADDR_WILD_NO_MATCH, "KL?M"},  // lengths differ
    {"ABC", ADDR_INDIVIDUAL, "ABC"},
    {"@@@", ADDR_AT_AT_AT, "@@@"},
    {"@?@", ADDR_ALLCALL, "SELF"},
    {"@@?", ADDR_ANYCALL, "SELF"},
    {"@Y@", ADDR_SELECTIVE_ALLCALL, "ABCXY"},  // the first own address ending in Y
    {"@M@", ADDR_SELECTIVE_ALLCALL, "KLM"},
    {"@Q@", ADDR_INVALID, "@Q@"},
    {"@XY", ADDR_SELECTIVE_ANYCALL, "ABCXY"},
    {"@FY", ADDR_SELECTIVE_ANYCALL, "DEFY"},  // passes over ABCXY, which ends in XY
    {"@@Y", ADDR_SELECTIVE_ANYCALL, "ABCXY"},
    {"@ZY", ADDR_INVALID, "@ZY"},
    {"@AB", ADDR_INVALID, "@AB"},
    {"@A", ADDR_INVALID, "@A"},
};

TEST_F(FrameTest, AddressClasses) {
    for (const auto& c : kClasses) {
        SCOPED_TRACE(c.address);
        char a[kRxAddressSize + 1] = {};
        std::strncpy(a, c.address, sizeof a - 1);
        EXPECT_EQ(ale_classify_rx_address(a), c.cls);
        EXPECT_STREQ(a, c.rewritten);
    }
}

TEST_F(FrameTest, WildcardsDisabledMakeWildcardAddressesInvalid) {
    db_config()->wildcards = 0;
    char a[kRxAddressSize] = "AB?XY";
    EXPECT_EQ(ale_classify_rx_address(a), ADDR_INVALID);
    EXPECT_STREQ(a, "AB?XY");
}

TEST_F(FrameTest, SelectiveAnycallKeepsSearchingPastAnOwnAddressThatDoesNotMatch) {
    db_clear_own();
    add_own("DEFY");
    add_own("ABCXY");
    char a[kRxAddressSize] = "@XY";
    EXPECT_EQ(ale_classify_rx_address(a), ADDR_SELECTIVE_ANYCALL);
    EXPECT_STREQ(a, "ABCXY");
}

TEST_F(FrameTest, OwnMatchByPrefix) {
    const std::vector<std::pair<const char*, bool>> cases = {
        {"ABC", true},  {"AB", true}, {"A?C", true},  {"ABCQQQ", true},
        {"ABD", false}, {"KL", true}, {"ZZZ", false}, {"SEL", true},
    };
    for (const auto& [text, expected] : cases) {
        char a[kRxAddressSize] = {};
        std::strncpy(a, text, sizeof a - 1);
        EXPECT_EQ(ale_own_match(a, true), expected) << text;
        EXPECT_STREQ(a, text);  // the prefix test never rewrites
    }
}

TEST_F(FrameTest, AqcShortOwnAddressTests) {
    char out[kRxAddressSize] = {};
    EXPECT_TRUE(aqc_own_by_last_char('M', out));
    EXPECT_STREQ(out, "KLM");
    EXPECT_TRUE(aqc_own_by_last_char('Y', out));
    EXPECT_STREQ(out, "ABCXY");
    EXPECT_FALSE(aqc_own_by_last_char('Q', out));
    EXPECT_TRUE(aqc_is_own_short("SELF"));
    EXPECT_FALSE(aqc_is_own_short("SEL"));
    db_clear_own();
    add_own("LONGNAME");
    EXPECT_FALSE(aqc_is_own_short("LONGNAME"));
    EXPECT_FALSE(aqc_own_by_last_char('E', out));
}

struct EventCase {
    const char* name;
    std::vector<TestWord> words;
    Names dispatched;
    int scan = 1;
};

const TestWord kEnd{PRE_DATA, "###", true, kNoiseVotes};

std::vector<TestWord> join(std::initializer_list<std::vector<TestWord>> parts) {
    std::vector<TestWord> out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

const std::vector<EventCase> kEvents = {
    {"a scanning call for another station is not for me at its first repetition",
     {{PRE_TO, "RST"}, {PRE_TO, "RST"}, {PRE_TO, "RST"}},
     {"EV_FRAME_NOT_FOR_ME"}},
    {"a scanning call whose prefix may be ours waits", {{PRE_TO, "ABC"}, {PRE_TO, "ABC"}, {PRE_TO, "ABC"}}, {}},
    {"a call to an own address with THIS IS",
     {{PRE_TO, "KLM"}, {PRE_TIS, "XYZ"}, kEnd},
     {"EV_FRAME_FOR_ME", "EV_RX_FRAME_END"}},
    {"a call to an own address with THIS WAS",
     {{PRE_TO, "KLM"}, {PRE_TWS, "XYZ"}, kEnd},
     {"EV_FRAME_FOR_ME_CLEAR", "EV_RX_FRAME_END"}},
    {"a call to another station",
     {{PRE_TO, "RST"}, {PRE_TIS, "XYZ"}, kEnd},
     {"EV_FRAME_NOT_FOR_ME", "EV_RX_FRAME_END"}},
    {"a clear to another station",
     {{PRE_TO, "RST"}, {PRE_TWS, "XYZ"}, kEnd},
     {"EV_FRAME_NOT_FOR_ME_CLEAR", "EV_RX_FRAME_END"}},
    {"a call to another station with a FROM section",
     {{PRE_TO, "RST"}, {PRE_FROM, "XYZ"}, {PRE_TIS, "XYZ"}, kEnd},
     {"EV_FRAME_NOT_FOR_ME", "EV_FRAME_NOT_FOR_ME", "EV_RX_FRAME_END"}},
    {"a call to another station repeated in its TIS section",
     {{PRE_TO, "RST"}, {PRE_TIS, "XYZ"}, {PRE_TIS, "XYZ"}, kEnd},
     {"EV_RX_FRAME_END"}},
    {"a group call naming an own address",
     join({address_words(PRE_TO, "RST"), address_words(PRE_TO, "KLM"), {{PRE_TIS, "XYZ"}, kEnd}}),
     {"EV_FRAME_FOR_ME", "EV_RX_FRAME_END"}},
    {"a frame with no terminator ends once",
     {{PRE_TO, "KLM"},
      {PRE_TO, "KLM", true},
      {PRE_TO, "KLM", true},
      {PRE_TO, "KLM", true},
      {PRE_TO, "KLM", true},
      {PRE_TO, "KLM", true},
      {PRE_TO, "KLM", true}},
     {"EV_RX_FRAME_END"}},
    {"a parser error never reaches the state machine", {{PRE_TO, "KLM"}, {PRE_DATA, "DEF"}, {PRE_DATA, "GHI"}}, {}},
    {"an allcall heard while allcalls are off",
     {{PRE_TO, "@?@"}, {PRE_TWS, "XYZ"}, kEnd},
     {"EV_FRAME_NOT_FOR_ME", "EV_FRAME_NOT_FOR_ME_CLEAR", "EV_RX_FRAME_END"}},
    {"an inlink address", {{PRE_TO, "?@?"}, {PRE_TWS, "XYZ"}, kEnd}, {"EV_FRAME_GLOBAL_CLEAR", "EV_RX_FRAME_END"}},
    {"a wildcard call with THIS WAS",
     {{PRE_TO, "K?M"}, {PRE_TWS, "XYZ"}, kEnd},
     {"EV_FRAME_GLOBAL_CLEAR", "EV_RX_FRAME_END"}},
    {"a TIS sounding while scanning: the third section",
     {{PRE_TIS, "XYZ"}, {PRE_TIS, "XYZ"}, {PRE_TIS, "XYZ"}, {PRE_TIS, "XYZ"}, kEnd},
     {"EV_RX_THIS_IS_SOUND", "EV_RX_FRAME_END"},
     2},
    {"a TWS sounding while scanning: the second section",
     {{PRE_TWS, "XYZ"}, {PRE_TWS, "XYZ"}, {PRE_TWS, "XYZ"}, kEnd},
     {"EV_RX_THIS_WAS_SOUND", "EV_RX_FRAME_END"},
     2},
    {"a TIS sounding while not scanning: at the frame end",
     {{PRE_TIS, "XYZ"}, {PRE_TIS, "XYZ"}, kEnd},
     {"EV_RX_THIS_IS_SOUND", "EV_RX_FRAME_END"}},
    {"a TWS sounding while not scanning: at the frame end",
     {{PRE_TWS, "XYZ"}, {PRE_TWS, "XYZ"}, kEnd},
     {"EV_RX_THIS_WAS_SOUND", "EV_RX_FRAME_END"}},
    {"one TIS section is no sounding", {{PRE_TIS, "XYZ"}, kEnd}, {"EV_RX_FRAME_END"}},
    // A caller read once whole and clean, then the start of its next copy
    // read poor: the address ended there.
    {"a three-character sounding read once, then its next copy's start read poor",
     {{PRE_TWS, "XYZ"}, {PRE_TWS, "XYQ", true, 30, 10.0, 4}},
     {"EV_RX_THIS_WAS_SOUND", "EV_RX_FRAME_END"}},
    {"the same while scanning",
     {{PRE_TIS, "XYZ"}, {PRE_TIS, "XQZ", true, 30, 10.0, 4}},
     {"EV_RX_THIS_IS_SOUND", "EV_RX_FRAME_END"},
     2},
    {"a caller read once past the Frame Votes limit (good within the soft allowance) is no sounding",
     {{PRE_TWS, "XYZ", false, 25}, {PRE_TWS, "XYQ", true, 30, 10.0, 4}},
     {"EV_RX_FRAME_END"}},
    {"a caller read once, then a poor word with one character of it",
     {{PRE_TWS, "XYZ"}, {PRE_TWS, "XQQ", true, 30, 10.0, 4}},
     {"EV_RX_FRAME_END"}},
    {"a caller read once, then a word read well that names another",
     {{PRE_TWS, "XYZ"}, {PRE_TWS, "XYQ"}, kEnd},
     {"EV_RX_FRAME_END"}},
    // A caller read once whole and clean, then a poor word no higher than
    // the noise under the frame's words (4 in a bin; a word of noise alone
    // stands at about 2.3 times that): the transmission ended with the
    // caller, so the address ended there.
    {"a three-character sounding read once, then the noise after the transmission",
     {{PRE_TWS, "ABC", false, 3, 10.0, 0, 60.0f, 4.0f}, {PRE_REP, "[/u", true, 34, 10.0, 4, 9.0f, 3.0f}},
     {"EV_RX_THIS_WAS_SOUND", "EV_RX_FRAME_END"}},
    {"the same with THIS IS while scanning",
     {{PRE_TIS, "ABC", false, 3, 10.0, 0, 60.0f, 4.0f}, {PRE_DATA, "Rk_", true, 36, 10.0, 4, 8.0f, 3.0f}},
     {"EV_RX_THIS_IS_SOUND", "EV_RX_FRAME_END"},
     2},
    {"a caller read once, then a faded word above the noise (the transmission went on)",
     {{PRE_TWS, "ABC", false, 3, 10.0, 0, 60.0f, 4.0f}, {PRE_DATA, "D.C", true, 30, 10.0, 4, 15.0f, 3.6f}},
     {"EV_RX_FRAME_END"}},
    {"a caller read once within the soft allowance only, then the noise",
     {{PRE_TWS, "ABC", false, 25, 10.0, 0, 60.0f, 4.0f}, {PRE_REP, "[/u", true, 34, 10.0, 4, 9.0f, 3.0f}},
     {"EV_RX_FRAME_END"}},
    {"a call whose caller is followed by the noise at a third of its level",
     {{PRE_TO, "KLM", false, 18, 10.0, 1, 31.0f, 4.0f},
      {PRE_TO, "KLM", false, 18, 10.0, 1, 31.0f, 4.0f},
      {PRE_TIS, "XYZ", false, 20, 10.0, 2, 31.0f, 4.0f},
      {PRE_DATA, "NoO", true, 34, 10.0, 4, 11.0f, 3.1f}},
     {"EV_FRAME_FOR_ME", "EV_RX_FRAME_END"}},
    // A poor word that reads as the address's continuation (DATA, basic
    // characters, copies agreeing as a signal's do) after it.
    {"a three-character sounding read whole twice, then a poor word",
     {{PRE_TIS, "XYZ"}, {PRE_TIS, "XYZ"}, {PRE_DATA, "DE@", true, 23, 10.0, 2}},
     {"EV_RX_THIS_IS_SOUND", "EV_RX_FRAME_END"}},
    {"a six-character sounding read whole twice, then a poor word",
     {{PRE_TWS, "UVW"}, {PRE_DATA, "XYZ"}, {PRE_TWS, "UVW"}, {PRE_DATA, "XYZ"}, {PRE_REP, "DE@", true, 23}},
     {"EV_RX_THIS_WAS_SOUND", "EV_RX_FRAME_END"}},
    {"a sounding whose first address is read whole and clean, the second cut short by a poor word",
     {{PRE_TIS, "UVW"}, {PRE_DATA, "XYZ"}, {PRE_TIS, "UVW"}, {PRE_DATA, "XYZ", true, 23}},
     {"EV_RX_THIS_IS_SOUND", "EV_RX_FRAME_END"}},
    {"a sounding whose two copies differ, then a poor word",
     {{PRE_TIS, "XYZ"}, {PRE_TIS, "XYQ"}, {PRE_DATA, "DE@", true, 23}},
     {"EV_RX_FRAME_END"}},
    {"a call with a poor word in its caller's address",
     {{PRE_TO, "KLM"}, {PRE_TO, "KLM"}, {PRE_TIS, "XYZ"}, {PRE_DATA, "DE@", true, 23}},
     {"EV_RX_FRAME_END"}},
};

TEST_F(FrameTest, FramesEndInTheirLinkEvents) {
    for (const auto& c : kEvents) {
        SCOPED_TRACE(c.name);
        scan = c.scan;
        ale_parser_reset();
        begin();
        feed(c.words);
        EXPECT_EQ(dispatched_names(), c.dispatched);
    }
}

TEST_F(FrameTest, EnabledAllcallsAndAnycallsAreForMe) {
    db_enable_allcalls();
    db_enable_anycalls();
    const std::vector<std::tuple<const char*, int, const char*, int>> cases = {
        {"@?@", PRE_TWS, "EV_FRAME_GLOBAL_CLEAR", RX_CALL_ALLCALL},
        {"@?@", PRE_TIS, "EV_FRAME_FOR_ME", RX_CALL_ALLCALL},
        {"@@?", PRE_TIS, "EV_FRAME_FOR_ME", RX_CALL_ANYCALL},
        {"@M@", PRE_TIS, "EV_FRAME_FOR_ME", RX_CALL_ALLCALL},
        {"@FY", PRE_TWS, "EV_FRAME_GLOBAL_CLEAR", RX_CALL_ANYCALL},
    };
    for (const auto& [address, terminator, event, kind] : cases) {
        SCOPED_TRACE(address);
        ale_parser_reset();
        begin();
        feed({{PRE_TO, address}, {terminator, "XYZ"}});
        EXPECT_EQ(ale_rx_call_kind(), kind);
        EXPECT_TRUE(ale_rx_addressed_here());
        end_frame();
        EXPECT_EQ(dispatched_names(), (Names{event, "EV_RX_FRAME_END"}));
    }
}

TEST_F(FrameTest, AddressedHereStateOfAnIndividualCall) {
    add_other("XYZ");
    feed({{PRE_TO, "KLM"}, {PRE_TIS, "XYZ"}});
    EXPECT_EQ(ale_rx_call_kind(), RX_CALL_INDIVIDUAL);
    EXPECT_TRUE(ale_rx_addressed_here());
    ASSERT_NE(ale_rx_matched_own(), nullptr);
    EXPECT_STREQ(ale_rx_matched_own()->name, "KLM");
    end_frame();
    EXPECT_STREQ(ale_rx_caller(), "XYZ");
    EXPECT_EQ(other, db_find_other("XYZ"));
    // Link quality heard: mean quality 10 -> 20 dB, no vote errors -> BER 30.
    EXPECT_EQ(lqa_sinad(cell("XYZ").other), 20);
    EXPECT_EQ(lqa_ber(cell("XYZ").other), 30);
    // The next frame begin forgets the frame.
    begin();
    EXPECT_EQ(other, nullptr);
    EXPECT_EQ(ale_rx_call_kind(), RX_CALL_NONE);
    EXPECT_FALSE(ale_rx_addressed_here());
    EXPECT_EQ(ale_rx_matched_own(), nullptr);
}

TEST_F(FrameTest, FrameBeginIsHandedOn) {
    ale_rx_frame_event(EV_RX_FRAME_BEGIN);
    ale_rx_frame_event(EV_AQC_FRAME_BEGIN);
    EXPECT_EQ(dispatched_names(), (Names{"EV_RX_FRAME_BEGIN", "EV_AQC_FRAME_BEGIN"}));
}

TEST_F(FrameTest, GroupCallKindAndNetCall) {
    feed(join({address_words(PRE_TO, "RST"), address_words(PRE_TO, "KLM"), {{PRE_TIS, "XYZ"}}}));
    EXPECT_EQ(ale_rx_call_kind(), RX_CALL_GROUP);
    EXPECT_EQ(ale_rx_called_count(), 2);

    add_net("NETA", 1);
    ale_parser_reset();
    begin();
    feed({{PRE_TO, "NET"}, {PRE_DATA, "A@@"}, {PRE_TIS, "XYZ"}});
    EXPECT_EQ(ale_rx_call_kind(), RX_CALL_NET);
    ASSERT_NE(ale_rx_net(), nullptr);
    EXPECT_STREQ(ale_rx_net()->name, "NETA");
    end_frame();
    ASSERT_NE(ale_rx_matched_own(), nullptr);
    EXPECT_STREQ(ale_rx_matched_own()->name, "DEFY");  // the net's own address, set by THIS IS
    EXPECT_EQ(dispatched_names(), (Names{"EV_FRAME_FOR_ME", "EV_RX_FRAME_END"}));
}

TEST_F(FrameTest, RepeatedCallOfANetPrefixWaits) {
    db_clear_own();
    add_net("RSTNET", 0);
    feed({{PRE_TO, "RST"}, {PRE_TO, "RST"}, {PRE_TO, "RST"}});
    EXPECT_TRUE(dispatched.empty());
}

TEST_F(FrameTest, SecondFrameEndWithoutABeginDecidesNothing) {
    feed({{PRE_TO, "KLM"}, {PRE_TIS, "XYZ"}, kEnd});
    dispatched.clear();
    ale_rx_frame_event(EV_RX_FRAME_END);
    EXPECT_EQ(dispatched_names(), (Names{"EV_RX_FRAME_END"}));
}

TEST_F(FrameTest, LqaReportOfAFrameForMe) {
    add_other("XYZ");
    feed({{PRE_TO, "KLM"}, lqa(1, 20, 5), {PRE_TIS, "XYZ"}, {PRE_TIS, "XYZ"}});
    EXPECT_EQ(lqa_sinad(cell("XYZ").own), 20);
    EXPECT_EQ(lqa_ber(cell("XYZ").own), 25);
    EXPECT_EQ(cell("XYZ").own_age, 0);
    EXPECT_EQ(db_lqa_enabled(), 1);  // KA1 switches the LQA exchange on
    EXPECT_EQ(ale_rx_lqa_value(), 0);
    // The second THIS IS section reports nothing: stale bits do not come back.
    cell("XYZ").own = kLqaNoValue;
    feed({{PRE_TIS, "XYZ"}});
    EXPECT_EQ(cell("XYZ").own, kLqaNoValue);
}

TEST_F(FrameTest, LqaReportWithUnknownValuesKeepsTheCell) {
    add_other("XYZ");
    feed({{PRE_TO, "KLM"}, lqa(0, 31, 31), {PRE_TIS, "XYZ"}, {PRE_TIS, "XYZ"}});
    EXPECT_EQ(cell("XYZ").own, kLqaNoValue);
    EXPECT_EQ(cell("XYZ").own_age, 0);
    EXPECT_EQ(db_lqa_enabled(), 0);
}

TEST_F(FrameTest, LqaReportOfAFrameForAnotherStationIsNotStored) {
    add_other("XYZ");
    feed({{PRE_TO, "RST"}, lqa(1, 20, 5), {PRE_TIS, "XYZ"}, {PRE_TIS, "XYZ"}});
    EXPECT_EQ(cell("XYZ").own, kLqaNoValue);
    EXPECT_EQ(db_lqa_enabled(), 0);
}

TEST_F(FrameTest, AmdOfAFrameForMeIsStored) {
    const int first = db_amd_write_index();
    feed({{PRE_TO, "KLM"}, {PRE_CMD, "HI "}, {PRE_DATA, "YOU"}, {PRE_TIS, "XYZ"}, kEnd});
    const AmdRecord& r = db_amd_store()[first];
    EXPECT_EQ(r.used, 1);
    EXPECT_STREQ(r.sender, "XYZ");
    EXPECT_STREQ(r.text, "HI YOU");
    EXPECT_EQ(r.channel, 7);
    EXPECT_EQ(db_amd_write_index(), (first + 1) % kDbAmdRecords);
    EXPECT_EQ(ale_rx_amd_queued(), 0);
}

TEST_F(FrameTest, AmdOfAFrameForAnotherStationIsOnlyRemembered) {
    const int first = db_amd_write_index();
    feed({{PRE_TO, "RST"}, {PRE_CMD, "HI "}, {PRE_TIS, "XYZ"}, kEnd});
    EXPECT_EQ(db_amd_write_index(), first);
    ASSERT_NE(ale_rx_last_amd(), nullptr);
    EXPECT_STREQ(ale_rx_last_amd(), "HI ");
}

TEST_F(FrameTest, AmdQueueHoldsThirtyTexts) {
    feed({{PRE_TO, "KLM"}, {PRE_TIS, "XYZ"}});
    for (int i = 0; i < 31; ++i) ale_rx_amd_store(i < 30 ? "QUEUED" : "LAST");
    EXPECT_EQ(ale_rx_amd_queued(), 30);
    EXPECT_STREQ(ale_rx_last_amd(), "LAST");
}

TEST_F(FrameTest, CalledLogListGrowsShortAddressesIntoTheFullOne) {
    ale_rx_called_log_clear();
    for (const char* a : {"ABC", "ABC", "ABCDEF", "ABC", "KLM"}) ale_rx_called_log_add(a);
    EXPECT_STREQ(ale_rx_called_text(), "ABCDEF ABC KLM ");
    ale_rx_called_log_clear();
    for (int i = 0; i < 25; ++i) {
        const char name[4] = {'A', static_cast<char>('A' + i), 'Q', 0};
        ale_rx_called_log_add(name);
    }
    std::string expected;
    for (int i = 0; i < 20; ++i) expected += std::string{'A', static_cast<char>('A' + i), 'Q', ' '};
    EXPECT_EQ(ale_rx_called_text(), expected);
}

TEST_F(FrameTest, ParserFillsTheCalledLogListAndItsResetClearsIt) {
    feed({{PRE_TO, "ABC"}, {PRE_TO, "ABC"}, {PRE_TO, "ABC"}, {PRE_DATA, "DE@"}, {PRE_TO, "KLM"}});
    EXPECT_STREQ(ale_rx_called_text(), "ABCDE ");
    feed({{PRE_TIS, "XYZ"}});
    EXPECT_STREQ(ale_rx_called_text(), "ABCDE KLM ");
    end_frame();
    EXPECT_STREQ(ale_rx_called_text(), "");
}

TEST_F(FrameTest, MoreThanTwelveCalledAddressesOverwriteTheList) {
    std::vector<TestWord> words;
    words.reserve(16);
    for (int i = 0; i < 14; ++i) words.push_back({PRE_TO, std::string{'R', static_cast<char>('A' + i), 'Q'}});
    words.push_back({PRE_TO, "KLM"});
    words.push_back({PRE_TIS, "XYZ"});
    feed(words);
    EXPECT_EQ(ale_rx_called_count(), kRxCalledMax);
    EXPECT_STREQ(ale_rx_called(0), "RMQ");  // the 13th address went into entry 0
    EXPECT_TRUE(ale_rx_addressed_here());
}

// The frame begin comes from the audio thread while the engine thread parses
// words: both run one at a time under the frame lock, so the link controller
// sees whole events (the recording sink is a plain vector).
TEST_F(FrameTest, FrameBeginFromAnotherThreadIsSerialisedWithTheWords) {
    constexpr int kBegins = 2000;
    std::thread audio([] {
        for (int i = 0; i < kBegins; ++i) ale_rx_frame_event(EV_RX_FRAME_BEGIN);
    });
    for (int i = 0; i < 300; ++i) feed({{PRE_TO, "KLM"}, {PRE_TIS, "XYZ"}, kEnd});
    audio.join();
    int begins = 0, ends = 0;
    for (int id : dispatched) {
        begins += id == EV_RX_FRAME_BEGIN;
        ends += id == EV_RX_FRAME_END;
    }
    EXPECT_EQ(begins, kBegins);
    EXPECT_EQ(ends, 300);
}

// Log lines of received calls, soundings and AMD texts, at 00:00:00 UTC on
// channel 7 (receive frequency 0).
class FrameLogTest : public FrameTest {
protected:
    void SetUp() override {
        FrameTest::SetUp();
        plat_set_clock([] { return std::time_t{0}; });
    }
    void TearDown() override {
        plat_set_clock(nullptr);
        FrameTest::TearDown();
    }
};

TEST_F(FrameLogTest, CallForAnotherStationIsLoggedWithItsAmd) {
    RecordingConsole console;
    feed({{PRE_TO, "RST"}, {PRE_TO, "RST"}, {PRE_DATA, "U@@"}, {PRE_CMD, "HI "}, {PRE_TIS, "XYZ"}, kEnd});
    EXPECT_EQ(console.lines(),
              (std::vector<std::string>{
                  "[00:00:00][FRQ 00000000][TO ][RSTU           ][TIS][XYZ            ][AL0] BER 30 SN 20 "
                  "[AMD]HI \n"}));
}

TEST_F(FrameLogTest, ClearForAnotherStationIsLogged) {
    RecordingConsole console;
    feed({{PRE_TO, "RST"}, {PRE_TWS, "XYZ"}, kEnd});
    EXPECT_EQ(console.lines(),
              (std::vector<std::string>{
                  "[00:00:00][FRQ 00000000][TO ][RST            ][TWS][XYZ            ][AL0] BER 30 SN 20 \n"}));
}

TEST_F(FrameLogTest, SoundingIsLoggedWhenDisplaySoundsIsOn) {
    for (int display : {1, 0}) {
        RecordingConsole console;
        db_config()->display_sounds = display;
        ale_parser_reset();
        begin();
        feed({{PRE_TWS, "XYZ"}, {PRE_TWS, "XYZ"}, kEnd});
        const std::vector<std::string> expected = {
            "[00:00:00][FRQ 00000000][SND][               ][TWS][XYZ            ][AL0] BER 30 SN 20\n"};
        EXPECT_EQ(console.lines(), display ? expected : std::vector<std::string>{}) << display;
    }
}

TEST_F(FrameLogTest, AmdForMeIsLoggedAndShown) {
    RecordingConsole console;
    feed({{PRE_TO, "KLM"}, {PRE_CMD, "HI "}, {PRE_DATA, "YOU"}, {PRE_TIS, "XYZ"}, kEnd});
    EXPECT_EQ(console.lines(), (std::vector<std::string>{"[00:00:00][FRQ 00000000][AMD][XYZ            ][HI YOU]\n"}));
    EXPECT_EQ(con_message_text(), "HI YOU\n");
}

}  // namespace
