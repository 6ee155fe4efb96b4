/*
 * Scripts sequences of received ALE words, plays them into the parser and compares the events it
 * raises with what is expected, in order and with their text. The fixture turns short word
 * descriptions into records and collects the events. The parser holds its section, open address,
 * counters, frame mode and CRC behind free functions, so state lasts from one feed to the next,
 * and a loop over cases has to reset the parser and then begin a new recording. An address is
 * reported when a later word shows that it is finished, so what a word raises often concerns the
 * word before it. The remaining tests read frame quality, CRC, capture state and trace lines
 * directly.
 */
#include "ale/frames/ale_parser.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/crc16.h"
#include "frame_fixture.h"
#include "support/test_console.h"

namespace {

// TEST_F names a suite after its fixture class, so this empty subclass gives these tests a suite
// name of their own while inheriting begin, feed, sink and the list of raised events.
class ParserTest : public FrameFixture {};

// One scripted run: the words go in from an idle parser, and the events must match as a whole
// list, so an extra or misplaced event fails just as a missing one does.
struct SequenceCase {
    const char* name;
    // Trailing values left out of a word mean good reception: not poor, with no vote errors and no
    // Golay corrections. The trace test below shows such words as VOTES 0 and GOLAY 0.
    std::vector<TestWord> words;
    // Each entry is the event's name, followed by a space and its text where it carries one.
    // Trailing spaces belong to the text, as in "EV_RX_AMD HI ".
    Names raised;
};

// The usual end of a frame: one poor word whose votes look like noise. After a TIS or TWS address
// a single one is enough to end the frame, and the high vote count is what lets the address
// complete. A poor DATA word with fewer votes, such as 12 or 23, counts as a cut-off continuation
// and suppresses the caller's address.
const TestWord kEnd{PRE_DATA, "###", true, kNoiseVotes};

// In the first case the second TO reports the first copy. TIS then reports the second copy and
// opens the message section, and the caller XYZ appears at kEnd, just before the frame end. Rows
// without kEnd may leave a frame open, or end it by the poor-word count or by a stray word. Fill
// is the '@' at the end of an address: "ABC" with "D@@" gives ABCD.
const std::vector<SequenceCase> kSequences = {
    {"repeated TO completes each copy; TIS completes the second",
     {{PRE_TO, "ABC"}, {PRE_TO, "ABC"}, {PRE_TIS, "XYZ"}, kEnd},
     {"EV_RX_TO ABC", "EV_RX_TO ABC", "EV_RX_MESSAGE_SECTION", "EV_RX_THIS_IS XYZ", "EV_RX_FRAME_END"}},
    {"two-word TO address has its fill cut",
     {{PRE_TO, "ABC"}, {PRE_DATA, "D@@"}, {PRE_TIS, "XYZ"}, kEnd},
     {"EV_RX_TO ABCD", "EV_RX_MESSAGE_SECTION", "EV_RX_THIS_IS XYZ", "EV_RX_FRAME_END"}},
    {"three-word addresses alternate DATA and REP",
     {{PRE_TO, "ABC"}, {PRE_DATA, "DEF"}, {PRE_REP, "GH@"}, {PRE_TIS, "XYZ"}, {PRE_DATA, "123"}, kEnd},
     {"EV_RX_TO ABCDEFGH", "EV_RX_MESSAGE_SECTION", "EV_RX_THIS_IS XYZ123", "EV_RX_FRAME_END"}},
    {"TO DATA DATA is a parser error", {{PRE_TO, "ABC"}, {PRE_DATA, "DEF"}, {PRE_DATA, "GHI"}}, {"EV_PARSER_ERROR"}},
    {"THRU then CMD reports no THRU address", {{PRE_THRU, "ABC"}, {PRE_CMD, "aAA"}}, {"EV_RX_MESSAGE_SECTION"}},
    {"CMD right after TIS loses the TIS address",
     {{PRE_TIS, "XYZ"}, {PRE_CMD, "aAA"}, {PRE_TIS, "QRS"}, kEnd},
     {"EV_RX_THIS_IS QRS", "EV_RX_FRAME_END"}},
    {"five poor words in a TO section are parsed, the sixth ends the frame",
     {{PRE_TO, "ABC"},
      {PRE_TO, "ABC", true},
      {PRE_TO, "ABC", true},
      {PRE_TO, "ABC", true},
      {PRE_TO, "ABC", true},
      {PRE_TO, "ABC", true},
      {PRE_TO, "ABC", true}},
     {"EV_RX_TO ABC", "EV_RX_TO ABC", "EV_RX_TO ABC", "EV_RX_TO ABC", "EV_RX_TO ABC", "EV_RX_FRAME_END"}},
    {"a clean word in between restarts the poor-word count",
     {{PRE_TO, "ABC"},
      {PRE_TO, "ABC", true},
      {PRE_TO, "ABC", true},
      {PRE_TO, "ABC", true},
      {PRE_TO, "ABC", true},
      {PRE_TO, "ABC", true},
      {PRE_TO, "ABC"},
      {PRE_TO, "ABC", true}},
     {"EV_RX_TO ABC", "EV_RX_TO ABC", "EV_RX_TO ABC", "EV_RX_TO ABC", "EV_RX_TO ABC", "EV_RX_TO ABC", "EV_RX_TO ABC"}},
    {"a parser error counts as a poor word",
     {{PRE_TO, "ABC"},
      {PRE_DATA, "DEF"},
      {PRE_DATA, "GHI"},
      {PRE_THRU, "ABC", true},
      {PRE_THRU, "ABC", true},
      {PRE_THRU, "ABC", true}},
     {"EV_PARSER_ERROR", "EV_PARSER_ERROR", "EV_PARSER_ERROR", "EV_RX_FRAME_END"}},
    {"one poor word after TIS ends the frame with the address completed",
     {{PRE_TO, "ABC"}, {PRE_TIS, "XYZ"}, kEnd},
     {"EV_RX_TO ABC", "EV_RX_MESSAGE_SECTION", "EV_RX_THIS_IS XYZ", "EV_RX_FRAME_END"}},
    {"THIS WAS terminates",
     {{PRE_TO, "ABC"}, {PRE_TWS, "XYZ"}, kEnd},
     {"EV_RX_TO ABC", "EV_RX_MESSAGE_SECTION", "EV_RX_THIS_WAS XYZ", "EV_RX_FRAME_END"}},
    {"FROM section before TIS",
     {{PRE_TO, "ABC"}, {PRE_FROM, "XYZ"}, {PRE_TIS, "XYZ"}, kEnd},
     {"EV_RX_TO ABC", "EV_RX_MESSAGE_SECTION", "EV_RX_FROM XYZ", "EV_RX_THIS_IS XYZ", "EV_RX_FRAME_END"}},
    {"THRU then TO: group section",
     {{PRE_THRU, "ABC"}, {PRE_TO, "DEF"}, {PRE_TIS, "XYZ"}, kEnd},
     {"EV_RX_THRU ABC", "EV_RX_TO DEF", "EV_RX_MESSAGE_SECTION", "EV_RX_THIS_IS XYZ", "EV_RX_FRAME_END"}},
    {"an address word that is no sync word is an error and completes nothing",
     {{PRE_TO, "abc"}, {PRE_TIS, "XYZ"}, kEnd},
     {"EV_PARSER_ERROR", "EV_RX_MESSAGE_SECTION", "EV_RX_THIS_IS XYZ", "EV_RX_FRAME_END"}},
    {"a received NUL does not shorten an address into a valid one",
     {{PRE_TO, std::string("AB\0", 3)}, {PRE_TIS, "XYZ"}, kEnd},
     {"EV_PARSER_ERROR", "EV_RX_MESSAGE_SECTION", "EV_RX_THIS_IS XYZ", "EV_RX_FRAME_END"}},
    {"words that start no section leave nothing behind",
     {{PRE_DATA, "ABC"}, {PRE_CMD, "aAA"}, {PRE_REP, "ABC"}, {PRE_TIS, "XYZ"}, kEnd},
     {"EV_RX_THIS_IS XYZ", "EV_RX_FRAME_END"}},
    {"inlink address keeps its form",
     {{PRE_TO, "?@?"}, {PRE_TIS, "XYZ"}, kEnd},
     {"EV_RX_INLINK_ADDRESS ?@?", "EV_RX_MESSAGE_SECTION", "EV_RX_THIS_IS XYZ", "EV_RX_FRAME_END"}},
    {"a single-word address has its fill cut",
     {{PRE_TO, "AB@"}, {PRE_TIS, "XY@"}, kEnd},
     {"EV_RX_TO AB", "EV_RX_MESSAGE_SECTION", "EV_RX_THIS_IS XY", "EV_RX_FRAME_END"}},
    {"a six-word address is too long to complete",
     {{PRE_TO, "ABC"},
      {PRE_DATA, "DEF"},
      {PRE_REP, "GHI"},
      {PRE_DATA, "JKL"},
      {PRE_REP, "MNO"},
      {PRE_DATA, "PQR"},
      {PRE_TIS, "XYZ"},
      kEnd},
     {"EV_RX_MESSAGE_SECTION", "EV_RX_THIS_IS XYZ", "EV_RX_FRAME_END"}},
    {"plain AMD completes at the TIS word",
     {{PRE_TO, "ABC"}, {PRE_CMD, "HI "}, {PRE_DATA, "THE"}, {PRE_REP, "RE!"}, {PRE_TIS, "XYZ"}, kEnd},
     {"EV_RX_TO ABC", "EV_RX_MESSAGE_SECTION", "EV_RX_AMD HI THERE!", "EV_RX_THIS_IS XYZ", "EV_RX_FRAME_END"}},
    {"a non-text AMD word is an error and shows as three stand-ins",
     {{PRE_TO, "ABC"}, {PRE_CMD, "HI "}, {PRE_DATA, "ab!"}, {PRE_TIS, "XYZ"}, kEnd},
     {"EV_RX_TO ABC", "EV_RX_MESSAGE_SECTION", "EV_PARSER_ERROR", "EV_RX_AMD HI \x95\x95\x95", "EV_RX_THIS_IS XYZ",
      "EV_RX_FRAME_END"}},
    {"REP after a CMD word is taken as CMD and may start an AMD",
     {{PRE_TO, "ABC"}, {PRE_CMD, "aAA"}, {PRE_REP, "HEL"}, {PRE_TIS, "XYZ"}, kEnd},
     {"EV_RX_TO ABC", "EV_RX_MESSAGE_SECTION", "EV_RX_AMD HEL", "EV_RX_THIS_IS XYZ", "EV_RX_FRAME_END"}},
    {"a CMD word after an AMD completes it",
     {{PRE_TO, "ABC"}, {PRE_CMD, "HI "}, {PRE_CMD, "aAA"}, {PRE_TIS, "XYZ"}, kEnd},
     {"EV_RX_TO ABC", "EV_RX_MESSAGE_SECTION", "EV_RX_AMD HI ", "EV_RX_THIS_IS XYZ", "EV_RX_FRAME_END"}},
    {"a stray word after a complete THIS IS address ends the frame, keeping the address",
     {{PRE_TO, "KLM"}, {PRE_TIS, "ABC"}, {PRE_DATA, "DE@"}, {PRE_DATA, "Q7R"}},
     {"EV_RX_TO KLM", "EV_RX_MESSAGE_SECTION", "EV_RX_THIS_IS ABCDE", "EV_RX_FRAME_END"}},
    {"the next frame's first word after a complete address ends this frame",
     {{PRE_TO, "KLM"}, {PRE_TIS, "ABC"}, {PRE_DATA, "DE@"}, {PRE_TO, "ABC"}},
     {"EV_RX_TO KLM", "EV_RX_MESSAGE_SECTION", "EV_RX_THIS_IS ABCDE", "EV_RX_FRAME_END"}},
    {"a stray word after a complete TO address ends the frame without an error",
     {{PRE_TO, "AB@"}, {PRE_DATA, "XYZ"}},
     {"EV_RX_FRAME_END"}},
    {"a stray word inside an unfinished address is still an error",
     {{PRE_TIS, "ABC"}, {PRE_DATA, "DEF"}, {PRE_DATA, "GHI"}, kEnd},
     {"EV_PARSER_ERROR", "EV_RX_FRAME_END"}},
    {"an address cut short by a poor continuation word completes nothing",
     {{PRE_TO, "KLM"}, {PRE_TIS, "ABC"}, {PRE_DATA, "DE@", true, 12}},
     {"EV_RX_TO KLM", "EV_RX_MESSAGE_SECTION", "EV_RX_FRAME_END"}},
    {"a continuation word poor by its votes, its copies still agreeing as a signal's, cuts the address",
     {{PRE_TO, "KLM"}, {PRE_TIS, "ABC"}, {PRE_DATA, "DE@", true, 23}},
     {"EV_RX_TO KLM", "EV_RX_MESSAGE_SECTION", "EV_RX_FRAME_END"}},
    {"a poor word of silence after a three-character address completes it",
     {{PRE_TO, "KLM"}, {PRE_TIS, "ABC"}, {PRE_DATA, std::string("\0\0\0", 3), true, 0}},
     {"EV_RX_TO KLM", "EV_RX_MESSAGE_SECTION", "EV_RX_THIS_IS ABC", "EV_RX_FRAME_END"}},
    {"a poor word of noise after a three-character address completes it",
     {{PRE_TO, "KLM"}, {PRE_TIS, "ABC"}, {PRE_DATA, "DE@", true, kNoiseVotes}},
     {"EV_RX_TO KLM", "EV_RX_MESSAGE_SECTION", "EV_RX_THIS_IS ABC", "EV_RX_FRAME_END"}},
    {"a THIS IS word the code could not correct completes no caller",
     {{PRE_TO, "BBB"}, {PRE_TO, "BBB"}, {PRE_TIS, "AKE", true, 16, 10.0, 4}, kEnd},
     {"EV_RX_TO BBB", "EV_RX_TO BBB", "EV_RX_MESSAGE_SECTION", "EV_RX_FRAME_END"}},
    {"a THIS IS word poor by its votes alone, corrected, completes the caller",
     {{PRE_TO, "BBB"}, {PRE_TO, "BBB"}, {PRE_TIS, "AAA", true, 24, 10.0, 2}, kEnd},
     {"EV_RX_TO BBB", "EV_RX_TO BBB", "EV_RX_MESSAGE_SECTION", "EV_RX_THIS_IS AAA", "EV_RX_FRAME_END"}},
    {"after a parser error, a word the failed frame cannot take begins the next frame",
     {{PRE_TO, "BBB"}, {PRE_TO, "BBB"}, {PRE_FROM, "H!A"}, {PRE_TO, "BBB"}, {PRE_TO, "BBB"}, {PRE_TIS, "AAA"}, kEnd},
     {"EV_RX_TO BBB", "EV_RX_TO BBB", "EV_RX_MESSAGE_SECTION", "EV_PARSER_ERROR", "EV_RX_TO BBB", "EV_RX_TO BBB",
      "EV_RX_MESSAGE_SECTION", "EV_RX_THIS_IS AAA", "EV_RX_FRAME_END"}},
    {"after a parser error, a word the frame can take goes on with it",
     {{PRE_TO, "KLM"}, {PRE_DATA, "K!M"}, {PRE_TO, "KLM"}, {PRE_TIS, "ABC"}, kEnd},
     {"EV_PARSER_ERROR", "EV_RX_TO KLM", "EV_RX_MESSAGE_SECTION", "EV_RX_THIS_IS ABC", "EV_RX_FRAME_END"}},
    {"a poor word of the called section that no address holds is passed over",
     {{PRE_TO, "KLM"},
      {PRE_TO, "KLM"},
      {PRE_TO, "KO\x7f", true, 28, 10.0, 4},
      {PRE_DATA, "\x01LM", true, 30, 10.0, 4},
      {PRE_TO, "KLM"},
      {PRE_TIS, "XYZ"},
      kEnd},
     // The copy the passed-over words followed completes nothing: they may
     // have gone on with it.
     {"EV_RX_TO KLM", "EV_RX_TO KLM", "EV_RX_MESSAGE_SECTION", "EV_RX_THIS_IS XYZ", "EV_RX_FRAME_END"}},
    {"a REP after a passed-over word starts no address (that word may have been the DATA it goes on with)",
     {{PRE_TO, "KLM"},
      {PRE_TO, "KLM"},
      {PRE_DATA, "\x01LM", true, 30, 10.0, 4},
      {PRE_REP, "QRS"},
      {PRE_TO, "KLM"},
      {PRE_TIS, "XYZ"},
      kEnd},
     {"EV_RX_TO KLM", "EV_RX_TO KLM", "EV_RX_MESSAGE_SECTION", "EV_RX_THIS_IS XYZ", "EV_RX_FRAME_END"}},
    {"a REP that repeats the address after a passed-over word repeats it",
     {{PRE_TO, "KLM"}, {PRE_DATA, "\x01LM", true, 30, 10.0, 4}, {PRE_REP, "KLM"}, {PRE_TIS, "XYZ"}, kEnd},
     {"EV_RX_TO KLM", "EV_RX_MESSAGE_SECTION", "EV_RX_THIS_IS XYZ", "EV_RX_FRAME_END"}},
    {"passed over, it still counts as a poor word",
     {{PRE_TO, "KLM"},
      {PRE_TO, "KLM", true},
      {PRE_TO, "KL\x7f", true},
      {PRE_TO, "KLM", true},
      {PRE_TO, "KL\x7f", true},
      {PRE_TO, "KLM", true},
      {PRE_TO, "KL\x7f", true}},
     {"EV_RX_TO KLM", "EV_RX_FRAME_END"}},
    {"a poor word whose characters are an address's adds nothing, nor the DATA after it",
     {{PRE_TO, "KLM"}, {PRE_DATA, "QRS", true}, {PRE_DATA, "TUV"}, {PRE_TO, "KLM"}, {PRE_TIS, "XYZ"}, kEnd},
     {"EV_RX_TO KLM", "EV_RX_MESSAGE_SECTION", "EV_RX_THIS_IS XYZ", "EV_RX_FRAME_END"}},
    {"a poor TO word naming another address starts none (a garbled copy of the called one)",
     {{PRE_TO, "KLM"}, {PRE_TO, "KLM"}, {PRE_TO, "KLB", true, 27, 10.0, 3}, {PRE_TIS, "XYZ"}, kEnd},
     {"EV_RX_TO KLM", "EV_RX_MESSAGE_SECTION", "EV_RX_THIS_IS XYZ", "EV_RX_FRAME_END"}},
    {"a poor DATA word after a called address lengthens none",
     {{PRE_TO, "KLM"}, {PRE_TO, "KLM"}, {PRE_DATA, "HLM", true, 29, 10.0, 4}, {PRE_TO, "KLM"}, {PRE_TIS, "XYZ"}, kEnd},
     {"EV_RX_TO KLM", "EV_RX_TO KLM", "EV_RX_MESSAGE_SECTION", "EV_RX_THIS_IS XYZ", "EV_RX_FRAME_END"}},
    {"an AMD open at the frame end is not reported",
     {{PRE_TO, "ABC"},
      {PRE_CMD, "HI "},
      {PRE_DATA, "YOU", true},
      {PRE_DATA, "YOU", true},
      {PRE_DATA, "YOU", true},
      {PRE_DATA, "YOU", true}},
     {"EV_RX_TO ABC", "EV_RX_MESSAGE_SECTION", "EV_PARSER_ERROR", "EV_PARSER_ERROR", "EV_RX_FRAME_END"}},
};

// A three-character caller read once, then a poor word: whether that word
// is the caller's continuation (which cuts it) or the noise after the
// frame, told by its level against the TIS word's (30) and its votes.
// After a weak frame (its words' copies disagreeing in 12 places or more
// on average) the noise stands at a third to a half of its level; after a
// clean one far lower, so there a third already cuts.
TEST_F(ParserTest, APoorWordAfterACallerReadOnceCutsItOnlyWhenItStandsAsTheFrameDoes) {
    // Each row varies the third word of the same TO, TIS, poor word frame. Levels are read as
    // shares of the TIS word's 30: 10.5 is 0.35, 13.5 is 0.45, 15 is one half, 6 is 0.2 and 3 is
    // 0.1.
    struct Case {
        const char* name;
        // Both words get the same count, so it is also the frame's mean: 15 lies on the weak side
        // of the limit of 12 and 3 on the other.
        int frame_votes;  // of the frame's two words
        // DATA is the preamble that can continue a one-word TIS address. With it a level of 0.35
        // already cuts after a weak frame, where REP at the same level passes as noise.
        int preamble;
        const char* chars;
        // Few votes mean that the three copies agree, as a signal's do. At 0.35 of the level, 22
        // votes cut the address while 38 do not.
        int votes;
        float level;
        // True when the caller must go unreported because its address may have had more
        // characters. The frame ends in both outcomes.
        bool cut;
        // Rows that leave this out get 0 and are judged by share of level and votes. With 4 the
        // limit is 3 x 4 = 12, so a garbled word at 10.5 is noise and one at 15 still cuts. A
        // readable continuation cuts even at 3.
        float noise = 0.0f;  // under the frame's words (0: not measured)
    } cases[] = {
        {"after a weak frame, noise at a third of its level", 15, PRE_REP, ".n(", 38, 10.5f, false},
        {"after a weak frame, noise at 0.45 of its level, 30 votes", 15, PRE_TWS, "j./", 30, 13.5f, false},
        {"after a weak frame, a word at a third of its level with the continuation's preamble", 15, PRE_DATA, ".n(", 38,
         10.5f, true},
        {"after a weak frame, a garbled word at half its level", 15, PRE_TWS, "j./", 36, 15.0f, true},
        {"after a weak frame, a word at 0.35 whose copies agree as a signal's", 15, PRE_TO, "Q5@", 22, 10.5f, true},
        {"after a clean frame, a garbled word at a third of its level", 3, PRE_REP, ".n(", 36, 10.5f, true},
        {"after a clean frame, noise far below it", 3, PRE_REP, ".n(", 36, 6.0f, false},
        {"a readable continuation, however weak", 15, PRE_DATA, "DE@", 22, 3.0f, true},
        {"a faded readable continuation, its votes within the soft allowance", 3, PRE_DATA, "DE@", 28, 6.0f, true},
        {"address characters past the soft allowance, faded", 3, PRE_DATA, "DE@", 31, 6.0f, false},
        // With the noise in a bin under the frame's words measured (4): a
        // word no higher than three times it is the noise after the
        // transmission, whatever share of the frame's level it reaches.
        {"after a weak frame, a word at a third of its level with the continuation's preamble, at the noise", 15,
         PRE_DATA, ".n(", 38, 10.5f, false, 4.0f},
        {"after a clean frame, a garbled word at a third of its level, at the noise", 3, PRE_REP, ".n(", 36, 10.5f,
         false, 4.0f},
        {"after a weak frame, a garbled word at half its level, above the noise", 15, PRE_TWS, "j./", 36, 15.0f, true,
         4.0f},
        {"a readable continuation at the noise's level", 15, PRE_DATA, "DE@", 22, 3.0f, true, 4.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ale_parser_reset();
        begin();
        // The poor word's own noise is set lower than the frame's, 3 against 4. A level of 10.5 is
        // under 3 x 4 = 12 but over 3 x 3 = 9, so the rows at the noise pass only when the limit
        // comes from the frame's words and not from the poor word alone.
        feed({{PRE_TO, "KLM", false, c.frame_votes, 10.0, 0, 32.0f, c.noise},
              {PRE_TIS, "XYZ", false, c.frame_votes, 10.0, 1, 30.0f, c.noise},
              {c.preamble, c.chars, true, c.votes, 10.0, 4, c.level, c.noise * 0.75f}});
        // The two lists differ in the THIS IS event alone. The poor word comes after the TO
        // address was finished by TIS, so it can no longer affect that one.
        const Names completed = {"EV_RX_TO KLM", "EV_RX_MESSAGE_SECTION", "EV_RX_THIS_IS XYZ", "EV_RX_FRAME_END"};
        const Names cut = {"EV_RX_TO KLM", "EV_RX_MESSAGE_SECTION", "EV_RX_FRAME_END"};
        EXPECT_EQ(raised_names(), c.cut ? cut : completed);
    }
}

// Runs the whole table. The comparison is an EXPECT, so one failing row does not keep the later
// rows from running.
TEST_F(ParserTest, WordSequencesRaiseTheirEvents) {
    for (const auto& c : kSequences) {
        SCOPED_TRACE(c.name);
        // Needed before each row because several rows stop with a frame open, a parser error
        // behind them or poor words counted, and the next row would otherwise start inside that
        // frame.
        ale_parser_reset();
        begin();
        feed(c.words);
        EXPECT_EQ(raised_names(), c.raised);
    }
}

// A frame whose words stopped (the receiver lost it after a parser error)
// ends at the lost record, in whatever section it was; with no frame open
// the record does nothing.
TEST_F(ParserTest, LostRecordEndsAnOpenFrameOnly) {
    // Value-initialised, so the word, votes and levels are all zero and the two marks set below
    // are all that the parser has to go by.
    RxWordRecord lost{};
    // The receiver sets both marks on the record it posts for a lost frame, so the test record
    // carries both as well.
    lost.poor = 1;
    lost.lost = 1;
    ale_parser_reset();
    begin();
    // The second TO reports the first copy and stays open itself. The lost record must drop it,
    // which is why one EV_RX_TO is expected and not two.
    feed({{PRE_TO, "ABC"}, {PRE_TO, "ABC"}});
    // Handed to the parser directly, because the record was built here and not from a TestWord.
    ale_on_word(lost);
    EXPECT_EQ(raised_names(), (Names{"EV_RX_TO ABC", "EV_RX_FRAME_END"}));
    // The frame end alone must bring the parser back to idle. The second half relies on this,
    // since no reset comes before it.
    EXPECT_EQ(ale_parser_state(), PS_IDLE);
    // Empties the list of recorded events, so that the check below sees only what the second lost
    // record raises.
    begin();
    ale_on_word(lost);
    EXPECT_TRUE(raised_names().empty());
}

// 30 AMD words are 90 characters, the longest text reported.
TEST_F(ParserTest, AmdOfThirtyWordsIsReportedAndThirtyOneIsNot) {
    // 31 words make 93 characters, just over the 90 that are reported but still within what the
    // parser can hold.
    for (int n : {30, 31}) {
        SCOPED_TRACE(n);
        ale_parser_reset();
        begin();
        // The CMD word carries the first three characters and counts as word one, so the loop adds
        // n - 1 words.
        std::vector<TestWord> words = {{PRE_TO, "ABC"}, {PRE_CMD, "MSG"}};
        // Odd words are DATA and even ones REP, because continuation words alternate starting with
        // DATA. For n = 30 the last is i = 29, a DATA word.
        for (int i = 1; i < n; ++i) words.push_back({i % 2 == 1 ? PRE_DATA : PRE_REP, "XY "});
        words.push_back({PRE_TIS, "XYZ"});
        words.push_back(kEnd);
        feed(words);
        std::string text = "MSG";
        // For n = 30 this gives 3 + 29 x 3 = 90 characters, with the final space kept.
        for (int i = 1; i < n; ++i) text += "XY ";
        Names expected = {"EV_RX_TO ABC", "EV_RX_MESSAGE_SECTION"};
        // For 31 words nothing takes the place of the missing AMD event: no parser error is
        // expected, and the TIS address after it is still reported.
        if (n == 30) expected.push_back("EV_RX_AMD " + text);
        expected.insert(expected.end(), {"EV_RX_THIS_IS XYZ", "EV_RX_FRAME_END"});
        EXPECT_EQ(raised_names(), expected);
    }
}

// Holding text and reporting it have different limits. Words 31 and 32 are taken without an error
// although the text is already too long to report, and word 33 is refused.
TEST_F(ParserTest, AmdBeyondTheTextLimitIsAnError) {
    std::vector<TestWord> words = {{PRE_TO, "ABC"}, {PRE_CMD, "MSG"}};
    // Adds 32 words to the CMD word, 33 in all. The first 32 fill 32 x 3 = 96 characters.
    for (int i = 1; i < 33; ++i) words.push_back({i % 2 == 1 ? PRE_DATA : PRE_REP, "XY "});
    feed(words);
    int errors = 0;
    // Counts by event id because the other events raised on the way do not matter here. The
    // comparison adds 1 or 0.
    for (const auto& r : raised) errors += r.event == EV_PARSER_ERROR;
    EXPECT_EQ(errors, 1);  // the 33rd word finds 96 characters held
}

TEST_F(ParserTest, CodedAmdIsRaisedWithItsCharactersOffset) {
    // The length is given because the text begins with a NUL, and a plain literal would be read as
    // an empty string. TIS is what completes the coded message; its own address stays open, as no
    // word follows.
    feed({{PRE_TO, "ABC"}, {PRE_CMD, std::string("\0AB", 3)}, {PRE_DATA, "CDE"}, {PRE_TIS, "XYZ"}});
    // Stops the test before raised[2] is read if fewer events came. The first two are the TO
    // address and the message section.
    ASSERT_GE(raised.size(), 3u);
    EXPECT_EQ(raised[2].event, EV_RX_QAMD);
    // Each character is raised by 0x80: NUL becomes 0x80, 'A' (0x41) becomes 0xC1 and 'E' (0x45)
    // becomes 0xC5. The offset also keeps a NUL from appearing in the text.
    const std::string expected = {'\x80', '\xC1', '\xC2', '\xC3', '\xC4', '\xC5'};
    EXPECT_EQ(raised[2].text, expected);
}

TEST_F(ParserTest, FrameQualityIsTheMeanOverCountedWords) {
    // With no word counted yet there is no mean to take, and these two values stand for "nothing
    // measured".
    EXPECT_EQ(ale_rx_frame_ber(), 30);
    EXPECT_EQ(ale_rx_frame_sinad(), -100.0);
    feed({{PRE_TO, "ABC", false, 3, 10.0}, {PRE_TO, "ABC", false, 4, 100.0}});
    // The mean of 3 and 4 votes is 3.5, and the integer result drops the fraction.
    EXPECT_EQ(ale_rx_frame_ber(), 3);
    // The mean is taken over the linear qualities and then turned into decibels: (10 + 100) / 2 =
    // 55, about 34.8 dB. Averaging 20 dB and 40 dB would give 30 instead.
    EXPECT_NEAR(ale_rx_frame_sinad(), 20.0 * std::log10(55.0), 1e-9);
    // A mean quality of 0 or below counts as 1 (0 dB).
    ale_parser_reset();
    // The reset before this must clear the sums. Otherwise the mean would be (10 + 100 - 5) / 3 =
    // 35 and the case of a quality at or below 0 would not be reached.
    feed({{PRE_TO, "ABC", false, 0, -5.0}});
    EXPECT_EQ(ale_rx_frame_sinad(), 0.0);
}

// At namespace scope so that the handler's lambda can write it without a capture. The -1 remains
// if no frame end arrives, and then the check for 6 fails.
int g_ber_at_end = -1;

// Quality has to be read while the frame end is being handled: by then the ending word has been
// left out, and once the handler returns the values are cleared.
TEST_F(ParserTest, WordThatEndsTheFrameIsNotCounted) {
    feed({{PRE_TIS, "XYZ", false, 6, 10.0}});
    // The handler measures the frame when its end arrives.
    sink.dispatch_event = [](int id) {
        // Read here and not after the feed, where the value is already back at 30.
        if (id == EV_RX_FRAME_END) g_ber_at_end = ale_rx_frame_ber();
    };
    // Had this word been counted, the mean would be (6 + 40) / 2 = 23, far from the 6 expected.
    feed({{PRE_DATA, "###", true, 40, 1.0}});
    EXPECT_EQ(g_ber_at_end, 6);
    EXPECT_EQ(ale_parser_state(), PS_IDLE);
    EXPECT_EQ(ale_rx_frame_ber(), 30);  // cleared by the reset
}

// Expected values from Python: binascii.crc_hqx(words, 0xFFFF).
TEST_F(ParserTest, ParserCrcRunsOverTheWordsSinceTheMessageSection) {
    // Puts words into the CRC ahead of the message section. If opening the section did not restart
    // the CRC, they would change the first expected value.
    feed({{PRE_TO, "ABC"}, {PRE_TO, "ABC"}});
    // No reset yet: the value depends on what came before the frame, so
    // only the message section's reset gives a known start.
    feed({{PRE_TIS, "XYZ"}, {PRE_TIS, "XYZ"}});
    EXPECT_EQ(ale_rx_crc(), 0x5E89);
    // From here the explicit reset gives the known start, in place of the one made by the message
    // section.
    ale_rx_crc_reset();
    // Gives the CRC something to lose: the next reset must wipe this word, so that the final value
    // covers just the two TO words after it.
    feed({{PRE_TO, "ABC"}});
    ale_rx_crc_reset();
    feed({{PRE_TO, "ABC"}, {PRE_TO, "ABC"}});
    EXPECT_EQ(ale_rx_crc(), 0x263B);
}

// A CRC command carries the check value itself, so that value must not enter the sum. The parser
// clears the whole word and restarts the CRC, and the test follows the same two steps by hand.
TEST_F(ParserTest, CrcWordRestartsTheCrcAndClearsItsValue) {
    feed({{PRE_TO, "ABC"}, {PRE_TIS, "XYZ"}, {PRE_CMD, "x\x12\x34"}});
    // 0xFFFF is the start value, the same one the Python check values use.
    int expected = 0xFFFF;
    // Updates the value in place with 24 zero bits. The order shows in the result: folding first
    // and restarting afterwards would leave plain 0xFFFF.
    crc16_24bit(0, &expected);  // the cleared word is folded after the restart
    EXPECT_EQ(ale_rx_crc(), expected);
    EXPECT_EQ(ale_parser_current_word().word, 0);
    // The word is still recognised as a CRC command, although its stored copy has been cleared.
    EXPECT_EQ(cmd_state(), CMD_CRC);
}

TEST_F(ParserTest, WordsOfAnAlternateFrameOrADataBlockCaptureBypassTheParser) {
    // In this mode the words belong to another kind of frame, so even a well-formed TO and TIS
    // must raise nothing.
    ale_rx_set_frame_mode(FRAME_ALTERNATE);
    feed({{PRE_TO, "ABC"}, {PRE_TIS, "XYZ"}});
    EXPECT_TRUE(raised.empty());
    // Back to normal before capture is tried. Otherwise the next check would pass because of the
    // frame mode and show nothing about the capture.
    ale_rx_set_frame_mode(FRAME_NORMAL);
    ale_rx_set_capture();
    feed({{PRE_TO, "ABC"}, {PRE_TIS, "XYZ"}});
    EXPECT_TRUE(raised.empty());
    // The capture is ended by the parser reset and not by a call of its own, so a reset is enough
    // to have words parsed again.
    ale_parser_reset();
    EXPECT_FALSE(ale_rx_capture());
    feed({{PRE_TO, "ABC"}, {PRE_TIS, "XYZ"}});
    // The same words that raised nothing twice now parse. XYZ is missing because no word after TIS
    // has completed it.
    EXPECT_EQ(raised_names(), (Names{"EV_RX_TO ABC", "EV_RX_MESSAGE_SECTION"}));
}

TEST_F(ParserTest, SyncWordTestSetsTheNormalFrameMode) {
    ale_rx_set_frame_mode(FRAME_ALTERNATE);
    // A lower-case letter is enough to fail the test, and a failed test must leave the frame mode
    // as it was.
    EXPECT_EQ(ale_classify_sync_word(make_test_word(PRE_DATA, "a@?")), 0);
    EXPECT_EQ(ale_rx_frame_mode(), FRAME_ALTERNATE);
    // Differs from the word above in the case of its letter, which shows that '@' and '?' are
    // accepted. Passing has a side effect: it puts the mode back to normal, so this is not a pure
    // query.
    EXPECT_EQ(ale_classify_sync_word(make_test_word(PRE_CMD, "A@?")), 1);  // preamble not looked at
    EXPECT_EQ(ale_rx_frame_mode(), FRAME_NORMAL);
}

// The order of lines matters as much as their text: a word is traced on arrival, before the
// section that it completes. That is why "[TO  ABC]" comes after the CMD word's line.
TEST_F(ParserTest, TracesEachWordOnceWithSectionsAndTheFrameEnd) {
    RecordingConsole console;
    // Both traces are on because the captured command has a line of its own, separate from the
    // word and section lines.
    set_trace(TRACE_RX_WORDS, 1);
    set_trace(TRACE_CMD, 1);
    feed({{PRE_TO, "ABC"}, {PRE_CMD, "HI "}, {PRE_TIS, "XYZ"}, kEnd});
    auto lines = console.lines();
    // Nine trace lines and one log line. Asserted first, so that the pop below removes the log
    // line and not a trace line.
    ASSERT_EQ(lines.size(), 10u);
    lines.pop_back();  // the received-call log line of the handler
    // Four lines are for words, four for the completed TO, command, AMD and TIS, and one for the
    // frame end. CMD characters are shown in hex, so 48 49 20 is "HI ".
    EXPECT_EQ(lines,
              (std::vector<std::string>{"[TO  ABC][VOTES  0][GOLAY 0]\n", "[CMD 48 49 20][VOTES  0][GOLAY 0]\n",
                                        "[TO  ABC]\n", "[TIS XYZ][VOTES  0][GOLAY 0]\n",
                                        "[[CMD AMD] HI  ]\n",  // the CMD trace of the captured word
                                        "[AMD  HI ]\n",
                                        "[DAT ###][VOTES 36][GOLAY 0][POOR]\n",  // the poor word that ended the frame
                                        "[TIS XYZ]\n", "[END OF FRAME]\n"}));
}

}  // namespace
