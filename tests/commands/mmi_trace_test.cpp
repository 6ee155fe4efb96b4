// ENABLE TRACE and DISABLE TRACE: the received-word trace switched by
// command, and what it shows of each word the receiver read.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "ale/coding/ale_word.h"
#include "ale/frames/ale_frame.h"
#include "ale/frames/ale_parser.h"
#include "ale/words/ale_rx.h"
#include "commands/mmi.h"
#include "commands/mmi_support.h"
#include "core/db.h"
#include "core/evt.h"
#include "core/timer.h"
#include "support/test_console.h"

namespace {

// A word as the word receiver reads it: its 49 tribits with window
// positions flipped (0 to 146, three copies of 49), pushed into a decoder
// and decoded, the record filled from what the decoder counted.
RxWordRecord read_word(AleWord w, const std::vector<int>& flipped) {
    std::uint8_t tribits[kSymbolsPerWord];
    ale_word_to_tribits(w, tribits);
    for (int p : flipped) tribits[p / 3] ^= static_cast<std::uint8_t>(4 >> (p % 3));
    WordDecoder d;
    for (std::uint8_t t : tribits) word_decoder_push(d, t, 1.0f);
    word_decoder_decode(d);
    RxWordRecord r{};
    r.word = d.codeword_a;
    r.vote_errors = d.vote_errors;
    r.golay_errors = d.golay_errors;
    r.signal_quality = 10.0;
    r.poor = d.golay_errors > db_get_frame_errors() || d.vote_errors > db_get_frame_votes() ? 1 : 0;
    word_decoder_window(d, r.raw_bits);
    return r;
}

class TraceCommand : public ::testing::Test {
protected:
    void SetUp() override {
        evt_queue_create();
        timer_init_no_tick();
        db_default_all();
        ale_parser_reset();
    }
    void TearDown() override { ale_parser_reset(); }
    std::string printed(const std::string& text) { return mmi_printed(console, text); }
    // Lines the frame prints: TO KLM (three positions of the first copy
    // wrong), TO KLM (clean), TIS ABC (one position wrong in two copies:
    // the vote is wrong there and the code corrects it), then a word whose
    // copies disagree in 31 places, which ends the frame (past Frame Votes
    // and the soft allowance: not read as the caller's continuation, so the
    // caller stands).
    std::vector<std::string> frame_lines() {
        const std::size_t before = console.lines().size();
        std::vector<int> noisy;
        noisy.reserve(31);
        for (int i = 0; i < 31; ++i) noisy.push_back(i);
        for (const RxWordRecord& r : {read_word(ale_make_word(PRE_TO, 'K', 'L', 'M'), {0, 10, 20}),
                                      read_word(ale_make_word(PRE_TO, 'K', 'L', 'M'), {}),
                                      read_word(ale_make_word(PRE_TIS, 'A', 'B', 'C'), {5, 49 + 5}),
                                      read_word(ale_make_word(PRE_DATA, 'D', 'E', '@'), noisy)}) {
            ale_on_word(r);
        }
        std::vector<std::string> lines = console.lines();
        lines.erase(lines.begin(), lines.begin() + static_cast<long>(before));
        return lines;
    }
    RecordingConsole console;
};

TEST_F(TraceCommand, EnableTraceLogsEachWordWithItsVotesAndCorrections) {
    EXPECT_EQ(printed("ENABLE TRACE"), "");
    EXPECT_EQ(db_trace_rx_words(), 1);
    const std::vector<std::string> lines = frame_lines();
    ASSERT_GE(lines.size(), 8u) << ::testing::PrintToString(lines);
    EXPECT_EQ(lines[0], "[TO  KLM][VOTES  3][GOLAY 0]\n");
    EXPECT_EQ(lines[1], "[TO  KLM][VOTES  0][GOLAY 0]\n");
    EXPECT_EQ(lines[2], "[TO  KLM]\n");  // a called section, complete
    EXPECT_EQ(lines[3], "[TIS ABC][VOTES  1][GOLAY 1]\n");
    EXPECT_EQ(lines[4], "[TO  KLM]\n");
    // The word that ended the frame, with the reason: its copies disagreed
    // in more places than Frame Votes allows.
    EXPECT_EQ(lines[5], "[DAT DE@][VOTES 31][GOLAY 0][POOR]\n");
    EXPECT_EQ(lines[6], "[TIS ABC]\n");
    EXPECT_EQ(lines[7], "[END OF FRAME]\n");
}

TEST_F(TraceCommand, DisableTraceStopsIt) {
    printed("ENABLE TRACE");
    printed("DISABLE TRACE");
    EXPECT_EQ(db_trace_rx_words(), 0);
    for (const std::string& line : frame_lines()) EXPECT_EQ(line.find("[VOTES"), std::string::npos) << line;
}

}  // namespace
