#include "ale/frames/ale_cmd.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frame_fixture.h"
#include "support/test_console.h"

namespace {

class CmdTest : public FrameFixture {
protected:
    // Parses one CMD word with the given characters (as the parser's
    // current word) and returns the parser's next state.
    static int parse_cmd(int c1, int c2, int c3) {
        RxWordRecord r{};
        r.word = ale_make_word(PRE_CMD, c1, c2, c3);
        return cmd_parse_word(r);
    }
};

struct DispatchCase {
    int c1, c2;
    int state;  // CMD state after the word, from CMD_NONE
    int next;   // the parser's next state
};

const DispatchCase kDispatch[] = {
    {'A', 'B', CMD_AMD, PS_AMD},  // expanded first character: plain AMD, never a function
    {' ', 'B', CMD_AMD, PS_AMD},
    {'_', 'B', CMD_AMD, PS_AMD},
    {0, 'B', CMD_AMD, PS_AMD},  // NUL: coded AMD
    {'a', 0, CMD_LQA, PS_CMD},
    {'b', 0, CMD_DBM, PS_CMD},
    {'c', 0, CMD_CHANNELS, PS_CMD},
    {'d', 0, CMD_DTM, PS_DTM},
    {'f', 0, CMD_FREQUENCY, PS_CMD},
    {'m', 'a', 8, PS_CMD},
    {'m', 'n', 11, PS_CMD},
    {'m', 'z', 13, PS_CMD},
    {'m', 'e', CMD_NONE, PS_CMD},  // not in the family: state left as it was
    {'n', 0, CMD_NOISE, PS_CMD},
    {'p', 0, CMD_POWER, PS_CMD},
    {'r', 0, CMD_LQA_REPORT, PS_CMD},
    {'t', 'a', 17, PS_CMD},
    {'t', 'h', 21, PS_CMD},
    {'t', 'w', 31, PS_CMD},
    {'t', 'z', 34, PS_CMD},
    {'t', 'e', CMD_NONE, PS_CMD},
    {'v', 'c', CMD_V_CAPABILITIES, PS_CMD},
    {'v', 's', CMD_V_VERSIONS, PS_CMD},
    {'v', 'x', CMD_NONE, PS_CMD},
    {'x', 0, CMD_CRC, PS_CMD},
    {'{', 0, CMD_CRC, PS_CMD},
    {'|', 0, CMD_USER, PS_CMD},
    {'e', 0, CMD_NONE, PS_CMD},  // unknown: nothing more, still state 8
    {0x7F, 0, CMD_NONE, PS_CMD},
};

TEST_F(CmdTest, FirstCharacterSelectsStateAndNextParserState) {
    for (const auto& c : kDispatch) {
        SCOPED_TRACE(std::string(1, static_cast<char>(c.c1)) + std::string(1, static_cast<char>(c.c2)));
        cmd_reset_state();
        EXPECT_EQ(parse_cmd(c.c1, c.c2, 'Q'), c.next);
        EXPECT_EQ(cmd_state(), c.state);
    }
}

TEST_F(CmdTest, DataMessageWordsMarkTheDataFrame) {
    for (const int c1 : {int{'b'}, int{'d'}}) {
        data_frame = false;
        parse_cmd(c1, 0, 0);
        EXPECT_TRUE(data_frame) << static_cast<char>(c1);
    }
    data_frame = false;
    parse_cmd('a', 0, 0);
    EXPECT_FALSE(data_frame);
    ale_rx_frame_event(EV_RX_FRAME_BEGIN);
    EXPECT_EQ(cmd_state(), CMD_NONE);  // the frame begin resets the CMD state
}

TEST_F(CmdTest, RingKeepsTheCmdWordAndTheWordsAfterIt) {
    parse_cmd('f', 'A', 'B');
    for (int i = 1; i <= 16; ++i) {
        RxWordRecord r{};
        r.word = ale_make_word(PRE_DATA, 'A', 'A', static_cast<int>('0' + i % 10));
        EXPECT_EQ(cmd_parse_word(r), PS_IDLE);
    }
    // Indices 1..14 hold words 1..14, then words 15 and 16 wrap to 0 and 1.
    EXPECT_EQ(cmd_last_word(2), ale_make_word(PRE_DATA, 'A', 'A', '2'));
    EXPECT_EQ(cmd_last_word(14), ale_make_word(PRE_DATA, 'A', 'A', '4'));
    EXPECT_EQ(cmd_last_word(0), ale_make_word(PRE_DATA, 'A', 'A', '5'));
    EXPECT_EQ(cmd_last_word(1), ale_make_word(PRE_DATA, 'A', 'A', '6'));
    parse_cmd('n', 'A', 'B');
    EXPECT_EQ(cmd_last_word(0), ale_make_word(PRE_CMD, 'n', 'A', 'B'));
    EXPECT_EQ(cmd_last_word(15), 0);  // outside the ring
}

TEST_F(CmdTest, DtmWordsAreNotKeptInTheRing) {
    // Every non-CMD word after CMD 'd' belongs to the DTM, until TIS.
    feed({{PRE_TO, "ABC"}, {PRE_CMD, "d\x01\x02"}, {PRE_DATA, "XYZ"}, {PRE_THRU, "QQQ"}});
    EXPECT_EQ(ale_parser_state(), PS_DTM);
    EXPECT_NE(cmd_last_word(1), ale_make_word(PRE_DATA, 'X', 'Y', 'Z'));
    EXPECT_NE(cmd_last_word(1), ale_make_word(PRE_THRU, 'Q', 'Q', 'Q'));
    feed({{PRE_TIS, "XYZ"}});
    EXPECT_EQ(ale_parser_state(), PS_TIS);
}

TEST_F(CmdTest, LqaWordIsKeptForTheFrame) {
    parse_cmd('a', 0x25, 0x47);
    EXPECT_EQ(cmd_last_lqa_word(), ale_make_word(PRE_CMD, 'a', 0x25, 0x47));
    EXPECT_EQ(ale_rx_lqa_value(), ale_make_word(PRE_CMD, 'a', 0x25, 0x47));
}

TEST_F(CmdTest, RepAsCmdKeepsTheCharacters) {
    RxWordRecord r{};
    r.word = ale_make_word(PRE_REP, 'f', 'A', 'B');
    EXPECT_EQ(cmd_parse_rep_as_cmd(r), PS_CMD);
    EXPECT_EQ(r.word, ale_make_word(PRE_CMD, 'f', 'A', 'B'));
    EXPECT_EQ(cmd_state(), CMD_FREQUENCY);
}

struct DescribeCase {
    const char* name;
    std::vector<AleWord> words;
    std::string text;
};

// An LQA word: KA1 bit 13, multipath bits 10-12, SINAD bits 5-9, BER bits 0-4.
AleWord lqa_word(int ka1, int multipath, int sinad, int ber) {
    return (PRE_CMD << 21) | ('a' << 14) | (ka1 << 13) | (multipath << 10) | (sinad << 5) | ber;
}
AleWord dtm_word(int kd, int d) { return (PRE_CMD << 21) | ('d' << 14) | (kd << 10) | d; }

const std::vector<DescribeCase> kDescribe = {
    {"LQA with every field unknown",
     {lqa_word(1, 7, 31, 31)},
     "LQA KA1 = RESPONSE REQUIRED,MULTIPATH = UNKNOWN,SINAD = UNKNOWN,BER = UNKNOWN"},
    {"LQA with values",
     {lqa_word(0, 2, 17, 13)},
     "LQA KA1 = NO RESPONSE REQUIRED,MULTIPATH = 2 MS,SINAD = 17 dB,BER = 0.1003"},
    {"LQA with the largest multipath and BER",
     {lqa_word(0, 6, 0, 30)},
     "LQA KA1 = NO RESPONSE REQUIRED,MULTIPATH = >6 MS,SINAD = 0 dB,BER = >= 0.3"},
    {"modem negotiation spills onto the next line",
     {ale_make_word(PRE_CMD, 'm', 'n', 2)},
     "MODEM NEGOTIATION SERIAL-TONE HF MIL-STD-188-110\n"},
    {"DTM of the ARQ form with its text",
     {dtm_word(0b1010, 352), ale_make_word(PRE_DATA, 'H', 'I', '!')},
     "DTM KD1=0,KD2=1,KD3=0,KD4=1 ARQ RESERVED DC=160 \"HI!\""},
    {"DTM null form", {dtm_word(0, 0)}, "DTM KD1=0,KD2=0,KD3=0,KD4=0 NULL DC=000 \"\""},
    {"DTM extended form", {dtm_word(1, 2)}, "DTM KD1=1,KD2=0,KD3=0,KD4=0 EXTENDED DC=002 \"\""},
    {"DTM basic form", {dtm_word(15, 0x3FF)}, "DTM KD1=1,KD2=1,KD3=1,KD4=1 BASIC DC=3FF \"\""},
    {"DTM form 1 names no kind", {dtm_word(0, 1)}, "DTM KD1=0,KD2=0,KD3=0,KD4=0 DC=001 \"\""},
    {"CRC word", {ale_make_word(PRE_CMD, 'z', 0x12, 0x34)}, "CRC 8934"},
    {"time exchange", {ale_make_word(PRE_CMD, '~', 0, 0)}, "TIME EXCHANGE "},
    {"slot width", {ale_make_word(PRE_CMD, 't', 'w', 3)}, "SET SLOT WIDTH "},
    {"capabilities", {ale_make_word(PRE_CMD, 'v', 'c', 0)}, "CAPABILITIES "},
    {"crypto negotiation", {ale_make_word(PRE_CMD, 'm', 'c', 0)}, "CRYPTO NEGOTIATION "},
    {"an 'm' without description", {ale_make_word(PRE_CMD, 'm', 'z', 0)}, ""},
    {"a 't' outside the family", {ale_make_word(PRE_CMD, 't', 'e', 0)}, ""},
    {"an unknown first character", {ale_make_word(PRE_CMD, 'e', 0, 0)}, ""},
    {"AMD text with a non-printable character",
     {ale_make_word(PRE_CMD, 'H', 'I', ' '), ale_make_word(PRE_DATA, 'T', 0x07, 'X')},
     "AMD] HI T?X"},
};

TEST_F(CmdTest, TraceDescriptions) {
    for (const auto& c : kDescribe) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(cmd_describe(c.words.data(), static_cast<int>(c.words.size())), c.text);
    }
}

TEST_F(CmdTest, ModemNames) {
    const std::vector<std::pair<int, std::string>> names = {
        {0, "RESERVED"},
        {1, "ALE MODEM"},
        {7, "FSK 850HZ MIL-STD-188-110"},
        {8, "RESERVED"},
        {32, "STANAG 4285 75 BPS SHORT INTERLEAVE"},
        {38, "STANAG 4285 4800 BPS SHORT INTERLEAVE"},
        {39, "RESERVED"},
        {40, "STANAG 4285 75 BPS LONG INTERLEAVE"},
        {46, "STANAG 4285 4800 BPS LONG INTERLEAVE"},
        {48, "STANAG 4529 75 BPS SHORT INTERLEAVE"},
        {52, "STANAG 4529 1200 BPS SHORT INTERLEAVE"},
        {56, "STANAG 4529 75 BPS LONG INTERLEAVE"},
        {62, "STANAG 4529 4800 BPS LONG INTERLEAVE"},
        {63, "RESERVED"},
        {127, "RESERVED"},
        {-1, "RESERVED"},
    };
    for (const auto& [code, name] : names) EXPECT_EQ(cmd_modem_name(code), name) << code;
}

TEST_F(CmdTest, CaptureTracesEachCmdSequenceOnceAtTheNextTerminator) {
    RecordingConsole console;
    set_trace(TRACE_CMD, 1);
    const std::vector<AleWord> words = {
        ale_make_word(PRE_TO, 'A', 'B', 'C'),  // before any CMD: not captured
        ale_make_word(PRE_CMD, 'H', 'E', 'L'), ale_make_word(PRE_DATA, 'L', 'O', ' '),
        ale_make_word(PRE_CMD, 'a', 0, 0x1F),   // flushes the AMD, starts the LQA
        ale_make_word(PRE_TIS, 'X', 'Y', 'Z'),  // flushes the LQA
        ale_make_word(PRE_TIS, 'X', 'Y', 'Z'),  // nothing active
    };
    for (AleWord w : words) cmd_capture_word(w);
    EXPECT_EQ(console.lines(),
              (std::vector<std::string>{
                  "[[CMD AMD] HELLO  ]\n",
                  "[CMD LQA KA1 = NO RESPONSE REQUIRED,MULTIPATH = 0 MS,SINAD = 0 dB,BER = UNKNOWN]\n"}));
}

TEST_F(CmdTest, CaptureIsOffWithTheCommandTrace) {
    RecordingConsole console;
    set_trace(TRACE_CMD, 0);
    cmd_capture_word(ale_make_word(PRE_CMD, 'n', 0, 0));
    cmd_capture_word(ale_make_word(PRE_TIS, 'X', 'Y', 'Z'));
    EXPECT_TRUE(console.lines().empty());
}

TEST_F(CmdTest, CaptureHoldsAtMostThreeHundredWords) {
    RecordingConsole console;
    set_trace(TRACE_CMD, 1);
    cmd_capture_word(ale_make_word(PRE_CMD, 'A', 'A', 'A'));
    for (int i = 0; i < 400; ++i) cmd_capture_word(ale_make_word(PRE_DATA, 'B', 'B', 'B'));
    cmd_capture_word(ale_make_word(PRE_DATA, 'C', 'C', 'C'));  // replaces the last held word
    cmd_capture_word(ale_make_word(PRE_TIS, 'X', 'Y', 'Z'));
    std::string expected = "[[CMD AMD] AAA";
    for (int i = 0; i < 298; ++i) expected += "BBB";
    expected += "CCC ]\n";
    EXPECT_EQ(console.lines(), (std::vector<std::string>{expected}));
}

}  // namespace
