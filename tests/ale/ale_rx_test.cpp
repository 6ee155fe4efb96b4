#include "ale/words/ale_rx.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "ale_test_settings.h"
#include "core/ale_events.h"
#include "fake_demod.h"
#include "support/test_console.h"

namespace {

const AleWord kTo = ale_make_word(PRE_TO, 'A', 'B', 'C');
const AleWord kTis = ale_make_word(PRE_TIS, 'X', 'Y', 'Z');
const AleWord kFrom = ale_make_word(PRE_FROM, 'K', '1', 'Q');
const AleWord kData = ale_make_word(PRE_DATA, 'H', 'I', '!');

class WordReceiver : public ::testing::Test {
protected:
    void SetUp() override {
        AleTestSettings{}.apply();
        demod.attach();
        ale_rx_set_frame_mode(FRAME_NORMAL);
        ale_rx_set_dbm_capture(false);
    }
    // Synchronises on one clean TO word at the given phase and takes its record.
    AleModemEvent sync_on(int offset) {
        demod.word(kTo, offset);
        auto events = drain_ring();
        EXPECT_EQ(events.size(), 1u);
        return events.empty() ? AleModemEvent{} : events[0];
    }
    FakeDemod demod;
};

TEST_F(WordReceiver, SyncsOnTheDecoderThatSeesTheWordAndPostsEveryWord) {
    const AleModemEvent first = sync_on(32);
    EXPECT_EQ(first.id, EV_ALE_WORD);
    EXPECT_EQ(first.record.word, kTo);
    EXPECT_EQ(first.record.vote_errors, 0);
    EXPECT_EQ(first.record.golay_errors, 0);
    EXPECT_EQ(first.record.poor, 0);
    EXPECT_DOUBLE_EQ(first.record.signal_quality, 12.5);
    EXPECT_TRUE(demod.synchronised);
    EXPECT_EQ(demod.sync_offset, 32);
    EXPECT_EQ(ale_rx_chosen_decoder(), 2);
    std::uint8_t bits[kCodedBitsPerWord];
    ale_word_to_bits(kTo, bits);
    EXPECT_EQ(0, std::memcmp(first.record.raw_bits, bits, sizeof bits));

    demod.word(kTis, 32);
    demod.word(kData, 32);
    const auto words = drain_ring();
    ASSERT_EQ(words.size(), 2u);
    EXPECT_EQ(words[0].record.word, kTis);
    EXPECT_EQ(words[1].record.word, kData);  // not basic: fine once synchronised
}

TEST_F(WordReceiver, NoSyncOnWordsThatCannotStartAFrame) {
    // Neither basic characters nor an AQC-ALE word (bits 19 and 20 differ).
    demod.word(kData, 0);  // '!' is not in the basic set
    demod.word(ale_make_word(PRE_TO, '!', 'b', 'c'), 0);
    EXPECT_TRUE(drain_ring().empty());
    EXPECT_FALSE(demod.synchronised);
}

// Decoders tie or qualify with metrics at or below 0.
struct ChoiceCase {
    const char* name;
    float metric[4];  // metric of each decoder's phase
    bool carries[4];  // whether the word is at that phase
    int chosen;       // -1: no sync
};

TEST_F(WordReceiver, AWordBetweenTwoDecodersTimingsIsReadAndTrackedWhereItIs) {
    // Half-way between the decoders at 16 and 32: neither sees the word.
    const AleModemEvent first = sync_on(24);
    EXPECT_EQ(first.record.word, kTo);
    EXPECT_EQ(first.record.vote_errors, 0);
    EXPECT_EQ(ale_rx_chosen_decoder(), 1);
    EXPECT_EQ(demod.sync_offset, 24);
    demod.word(kTis, 24);
    const auto words = drain_ring();
    ASSERT_EQ(words.size(), 1u);
    EXPECT_EQ(words[0].record.word, kTis);
    EXPECT_EQ(words[0].record.golay_errors, 0);
}

// A word read whole late in the symbol period (at 48) may also stand
// whole at the next period's first timing (0), a tribit later: the frame
// starts where the word's symbols stood stronger, and the next word is read
// whole there, on either side of the period's start.
TEST_F(WordReceiver, AWordReadLateInThePeriodWaitsATribitForTheNextPeriodsTiming) {
    struct LateCase {
        const char* name;
        bool at_next;  // the word also at 0 of the next period
        float next_metric;
        int chosen;
    } const cases[] = {
        {"stronger at the next period's start", true, 0.9f, 0},
        {"stronger late in the period", true, 0.3f, 3},
        {"read late in the period only", false, 0.1f, 3},
    };
    for (const LateCase& c : cases) {
        SCOPED_TRACE(c.name);
        demod.attach();
        std::vector<std::uint8_t> t(2 * kSymbolsPerWord);
        ale_word_to_tribits(kTo, t.data());
        ale_word_to_tribits(kTis, t.data() + kSymbolsPerWord);
        std::vector<AleModemEvent> events;
        for (std::size_t j = 0; j <= t.size(); ++j) {
            const auto noise = [&] { return static_cast<std::uint8_t>(demod.rng() & 7); };
            demod.symbols[48] = j < t.size() ? t[j] : noise();
            demod.metrics[48] = 0.5f;
            demod.symbols[0] = c.at_next && j >= 1 ? t[j - 1] : noise();
            demod.metrics[0] = c.next_metric;
            for (int o : {16, 32}) {
                demod.symbols[o] = noise();
                demod.metrics[o] = 0.1f;
            }
            ale_rx_symbol();
            auto got = drain_ring();
            if (j + 1 == kSymbolsPerWord) {
                EXPECT_TRUE(got.empty()) << "the late word waits a tribit";
                EXPECT_FALSE(demod.synchronised);
            }
            if (j == kSymbolsPerWord) {
                ASSERT_EQ(got.size(), 1u);
                EXPECT_EQ(got[0].record.word, kTo);
                EXPECT_EQ(got[0].record.vote_errors, 0);
                EXPECT_EQ(ale_rx_chosen_decoder(), c.chosen);
                EXPECT_EQ(demod.sync_offset, kDecoderOffsets[c.chosen]);
            }
            if (j > kSymbolsPerWord) events.insert(events.end(), got.begin(), got.end());
        }
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].record.word, kTis);
        EXPECT_EQ(events[0].record.vote_errors, 0);
        EXPECT_EQ(events[0].record.poor, 0);
    }
}

TEST_F(WordReceiver, ChoosesTheStrongestQualifyingDecoder) {
    const ChoiceCase cases[] = {
        {"strongest wins", {0.2f, 0.9f, 0.5f, 0.1f}, {true, true, true, false}, 1},
        {"tie keeps the lower", {0.1f, 0.7f, 0.7f, 0.1f}, {false, true, true, false}, 1},
        {"metric 0 only at decoder 0", {0.0f, 0.0f, 0.0f, 0.0f}, {true, false, true, false}, 0},
        {"metric 0 elsewhere never", {0.0f, 0.0f, 0.0f, 0.0f}, {false, false, true, true}, -1},
        {"negative never", {-1.0f, -1.0f, -1.0f, -1.0f}, {false, true, false, false}, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        demod.attach();
        std::uint8_t t[kSymbolsPerWord];
        ale_word_to_tribits(kTo, t);
        for (auto s : t) {
            for (int i = 0; i < 4; ++i) {
                demod.symbols[kDecoderOffsets[i]] = c.carries[i] ? s : static_cast<std::uint8_t>(demod.rng() & 7);
                demod.metrics[kDecoderOffsets[i]] = c.metric[i];
            }
            ale_rx_symbol();
        }
        const auto events = drain_ring();
        if (c.chosen < 0) {
            EXPECT_TRUE(events.empty());
            EXPECT_FALSE(demod.synchronised);
        } else {
            ASSERT_EQ(events.size(), 1u);
            EXPECT_EQ(events[0].record.word, kTo);
            EXPECT_EQ(ale_rx_chosen_decoder(), c.chosen);
            EXPECT_EQ(demod.sync_offset, kDecoderOffsets[c.chosen]);
        }
    }
}

// Errors injected into the 147 air bits of a word received after sync.
struct ErrorCase {
    const char* name;
    std::vector<int> flips;  // bit positions 0 to 146
    int vote_errors;
    int golay_errors;
    int poor;
};

// Positions of the three copies of codeword A's bit k (k = 23 is position 0).
int a_bit(int k, int copy) { return 49 * copy + 2 * (23 - k); }
int b_bit(int k, int copy) { return 49 * copy + 2 * (23 - k) + 1; }

std::vector<int> whole_copy(int copy) {
    std::vector<int> v;
    v.reserve(49);
    for (int i = 0; i < 49; ++i) v.push_back(49 * copy + i);
    return v;
}

TEST_F(WordReceiver, VoteAndGolayCountsOfInjectedErrors) {
    const ErrorCase cases[] = {
        {"clean", {}, 0, 0, 0},
        {"stuff bits only", {48, 97, 146}, 0, 0, 0},
        {"one bit of one copy", {a_bit(5, 1)}, 1, 0, 0},
        // Every bit of the second copy inverted: all 48 positions disagree,
        // the majority still holds the word, but it is marked poor.
        {"one copy wholly wrong", whole_copy(1), 48, 0, 1},  // poor: over Frame Votes
        {"one after the vote", {a_bit(20, 0), a_bit(20, 2)}, 1, 1, 0},
        {"three in A after the vote",
         {a_bit(0, 0), a_bit(0, 1), a_bit(9, 1), a_bit(9, 2), a_bit(23, 0), a_bit(23, 2)},
         3,
         3,
         0},
        {"three in B, one in A",
         {b_bit(1, 0), b_bit(1, 1), b_bit(12, 0), b_bit(12, 1), b_bit(22, 1), b_bit(22, 2), a_bit(4, 0), a_bit(4, 1)},
         4,
         3,
         0},
        {"four in A after the vote",
         {a_bit(0, 0), a_bit(0, 1), a_bit(9, 1), a_bit(9, 2), a_bit(17, 0), a_bit(17, 2), a_bit(23, 0), a_bit(23, 2)},
         4,
         4,
         1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        demod.attach();
        sync_on(16);
        std::uint8_t bits[kCodedBitsPerWord];
        ale_word_to_bits(kTis, bits);
        for (int p : c.flips) bits[p] ^= 1;
        demod.bits(bits, 16);
        const auto events = drain_ring();
        ASSERT_EQ(events.size(), 1u);
        const RxWordRecord& r = events[0].record;
        EXPECT_EQ(r.vote_errors, c.vote_errors);
        EXPECT_EQ(r.golay_errors, c.golay_errors);
        EXPECT_EQ(r.poor, c.poor);
        if (c.golay_errors < 4) {
            EXPECT_EQ(r.word, kTis);
        }
        EXPECT_EQ(0, std::memcmp(r.raw_bits, bits, sizeof bits));
    }
}

TEST_F(WordReceiver, FrameLimitsMarkPoorWords) {
    sync_on(0);
    db_set_frame_votes(0);
    std::uint8_t bits[kCodedBitsPerWord];
    ale_word_to_bits(kTis, bits);
    bits[a_bit(3, 0)] ^= 1;
    demod.bits(bits, 0);
    db_set_frame_votes(20);
    db_set_frame_errors(0);
    bits[a_bit(3, 1)] ^= 1;  // now one Golay error after the vote
    demod.bits(bits, 0);
    const auto events = drain_ring();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].record.poor, 1);
    EXPECT_EQ(events[1].record.poor, 1);
    EXPECT_EQ(events[1].record.word, kTis);
}

// A word with a corrected Golay error misses Sync Errors 0: alone (noise
// after it) it starts no frame; followed a word period later at its timing
// by a word that reads whole, the two start the frame from the first. At
// Sync Errors 1 it starts the frame alone, and once synchronised such
// words are posted as any other.
TEST_F(WordReceiver, SyncErrorsLimitAppliesOnlyToTheFirstWord) {
    std::uint8_t bits[kCodedBitsPerWord];
    ale_word_to_bits(kTo, bits);
    bits[a_bit(7, 0)] ^= 1;
    bits[a_bit(7, 1)] ^= 1;  // one corrected Golay error
    const auto noise_word = [&] {
        for (int i = 0; i < kSymbolsPerWord; ++i) demod.tribit(static_cast<int>(demod.rng() & 7), 16);
    };
    demod.bits(bits, 16);
    noise_word();
    EXPECT_TRUE(drain_ring().empty());
    EXPECT_FALSE(demod.synchronised);

    demod.bits(bits, 16);
    demod.word(kTis, 16);
    auto events = drain_ring();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].record.word, kTo);
    EXPECT_EQ(events[0].record.golay_errors, 1);
    EXPECT_EQ(events[1].record.word, kTis);
    EXPECT_TRUE(demod.synchronised);
    EXPECT_EQ(demod.sync_offset, 16);
    demod.word(kData, 16);
    events = drain_ring();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].record.word, kData);

    demod.attach();
    db_set_sync_errors(1);
    demod.bits(bits, 16);
    events = drain_ring();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].record.golay_errors, 1);
    db_set_sync_errors(0);
    demod.bits(bits, 16);
    events = drain_ring();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].record.word, kTo);
}

// The word after a near sync must itself read whole, and the pair is not
// taken while linking protection is on (the protection's search starts at
// a word that passes the sync test).
TEST_F(WordReceiver, ANearSyncStartsNoFrameWithoutAWholeWordAfterIt) {
    std::uint8_t near[kCodedBitsPerWord];
    ale_word_to_bits(kTo, near);
    near[a_bit(7, 0)] ^= 1;
    near[a_bit(7, 1)] ^= 1;
    std::uint8_t poor[kCodedBitsPerWord];
    ale_word_to_bits(kTis, poor);
    for (int i = 0; i < 25; ++i) poor[49 + i] ^= 1;  // over Frame Votes
    struct {
        const char* name;
        const std::uint8_t* second;
        int second_offset;
        bool protection;
    } const cases[] = {
        {"a poor word after it", poor, 16, false},
        {"the whole word at another timing", near, 48, false},
        {"linking protection on", near, 16, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        demod.attach();
        if (c.protection) db_enable_lp();
        demod.bits(near, 16);
        std::uint8_t whole[kCodedBitsPerWord];
        std::memcpy(whole, c.second, sizeof whole);
        if (c.second == near) ale_word_to_bits(kTis, whole);
        demod.bits(whole, c.second_offset);
        for (const auto& ev : drain_ring()) {
            EXPECT_NE(ev.record.word, kTo) << "the near sync joined a frame";
        }
        db_disable_lp();
    }
}

TEST_F(WordReceiver, SyncVotesLimit) {
    std::uint8_t bits[kCodedBitsPerWord];
    ale_word_to_bits(kTo, bits);
    for (int i = 0; i < 21; ++i) bits[49 + i] ^= 1;  // 21 disagreeing positions
    db_set_sync_votes(20);
    demod.bits(bits, 0);
    EXPECT_TRUE(drain_ring().empty());
    db_set_sync_votes(21);
    demod.bits(bits, 0);
    EXPECT_EQ(drain_ring().size(), 1u);
}

TEST_F(WordReceiver, ResetRequestIsCarriedOutAtTheNextTribit) {
    sync_on(0);
    const int resets = demod.reset_count;
    ale_rx_reset();
    EXPECT_TRUE(demod.synchronised);  // nothing touched from this thread
    EXPECT_EQ(demod.reset_count, resets);
    demod.tribit(0, 0);
    EXPECT_EQ(demod.reset_count, resets + 1);
    // Acquisition starts again: the next clean word starts a new frame.
    demod.word(kTo, 16);
    const auto events = drain_ring();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(demod.sync_offset, 16);
}

// A parser error resets the receiver inside a frame. When no word syncs
// again within six word periods, one record marked lost follows, so the
// frame ends; a word that syncs in time, or a plain reset, posts none.
TEST_F(WordReceiver, FrameLostAfterAParserErrorIsReportedOnce) {
    std::mt19937 noise(5);
    auto idle_words = [&](int words) {
        for (int i = 0; i < words * kSymbolsPerWord; ++i) demod.tribit(static_cast<int>(noise() % 8), 0, 0.1f);
    };
    sync_on(0);
    ale_rx_reset_after_error();
    idle_words(kRxLostFrameWords - 1);
    EXPECT_TRUE(drain_ring().empty());
    idle_words(1);
    std::vector<AleModemEvent> events = drain_ring();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].record.lost, 1);
    EXPECT_EQ(events[0].record.poor, 1);
    idle_words(kRxLostFrameWords + 1);
    EXPECT_TRUE(drain_ring().empty()) << "reported once";

    sync_on(0);
    ale_rx_reset_after_error();
    idle_words(2);
    demod.word(kTis, 16);  // the frame goes on
    idle_words(kRxLostFrameWords + 1);
    events = drain_ring();
    ASSERT_FALSE(events.empty());
    for (const auto& e : events) EXPECT_EQ(e.record.lost, 0);

    demod.attach();
    sync_on(0);
    ale_rx_reset();
    idle_words(kRxLostFrameWords + 1);
    EXPECT_TRUE(drain_ring().empty());
}

TEST_F(WordReceiver, ResetForgetsTheFrameTheOtherDecodersStillHold) {
    // On the air the decoders at later phases see each tribit one tribit
    // later than the first one: they end the first word one tribit short.
    std::uint8_t to[kSymbolsPerWord], tis[kSymbolsPerWord];
    ale_word_to_tribits(kTo, to);
    ale_word_to_tribits(kTis, tis);
    auto feed = [&](int early, int late) {
        for (int p = 0; p < 64; ++p) {
            demod.symbols[p] = static_cast<std::uint8_t>(p < 16 ? early : late);
            demod.metrics[p] = p < 16 ? 1.0f : 0.9f;
        }
        ale_rx_symbol();
    };
    int previous = 0;
    for (int i = 0; i < kSymbolsPerWord; ++i) {
        feed(to[i], previous);
        previous = to[i];
    }
    for (int i = 0; i < kSymbolsPerWord; ++i) feed(tis[i], tis[i]);
    ASSERT_EQ(drain_ring().size(), 2u) << "TO and TIS heard";
    ale_rx_reset();
    // The tribit that would complete the late decoders' copy of the TO word.
    feed(0, to[kSymbolsPerWord - 1]);
    EXPECT_TRUE(drain_ring().empty()) << "no frame starts on a word of the frame before";
}

TEST_F(WordReceiver, WordSyncSeenIsReadAndCleared) {
    demod.word(kTo, 0);
    EXPECT_EQ(ale_rx_word_sync_seen(), 1);
    EXPECT_EQ(ale_rx_word_sync_seen(), 0);
}

TEST_F(WordReceiver, RingHoldsTwentyRecordsAndDropsTheNext) {
    sync_on(0);
    const long dropped = ale_rx_dropped_words();
    for (int i = 0; i < 21; ++i) demod.word(ale_make_word(PRE_DATA, 'A', 'B', '0' + i % 10), 0);
    EXPECT_EQ(ale_rx_dropped_words(), dropped + 1);
    auto events = drain_ring();
    ASSERT_EQ(events.size(), 20u);
    for (int i = 0; i < 20; ++i) EXPECT_EQ(ale_word_char3(events[i].record.word), '0' + i % 10);
    // Space again once the engine has taken them; order continues.
    ale_post_tx_underrun();
    demod.word(kTis, 0);
    events = drain_ring();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].id, EV_ALE_TX_UNDERUN);
    EXPECT_EQ(events[1].id, EV_ALE_WORD);
    EXPECT_EQ(events[1].record.word, kTis);
}

TEST_F(WordReceiver, FrameStartIsTracedWithTheChannel) {
    RecordingConsole console;
    set_trace(TRACE_RX_WORDS, 1);
    db_select_channel(7);
    sync_on(0);
    ASSERT_EQ(console.lines().size(), 1u);
    EXPECT_EQ(console.lines()[0], "[RX][CH 07][START OF NORMAL FRAME]\n");
}

// In an AQC-ALE frame a FROM word is followed by a 56 ms PSK burst
// (7 tribits): the next word, decoded poor, is decoded again 7 tribits later.
class Realignment : public WordReceiver {
protected:
    void burst() {
        for (int i = 0; i < 7; ++i) demod.tribit(static_cast<int>(demod.rng() & 7), 0);
    }
    void from_word_in_aqc_frame() {
        sync_on(0);
        ale_rx_set_frame_mode(FRAME_ALTERNATE);
        demod.word(kFrom, 0);
        ASSERT_EQ(drain_ring().size(), 1u);
    }
};

TEST_F(Realignment, PoorWordAfterFromIsDecodedSevenTribitsLater) {
    from_word_in_aqc_frame();
    burst();
    demod.word(kTis, 0);
    const auto events = drain_ring();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].record.word, kTis);
    EXPECT_EQ(events[0].record.poor, 0);
}

TEST_F(Realignment, SecondPoorWordIsPostedWithoutDelay) {
    from_word_in_aqc_frame();
    burst();
    burst();  // 14 tribits: still misaligned after the one realignment
    demod.word(kTis, 0);
    const auto events = drain_ring();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].record.poor, 1);
}

TEST_F(Realignment, NeverInANormalFrameOrADataBlock) {
    for (bool dbm : {false, true}) {
        SCOPED_TRACE(dbm ? "DBM capture" : "normal frame");
        demod.attach();
        sync_on(0);
        ale_rx_set_frame_mode(dbm ? FRAME_ALTERNATE : FRAME_NORMAL);
        ale_rx_set_dbm_capture(dbm);
        demod.word(kFrom, 0);
        burst();
        demod.word(kTis, 0);
        const auto events = drain_ring();
        ASSERT_EQ(events.size(), 2u);
        EXPECT_EQ(events[1].record.poor, 1);
        ale_rx_set_dbm_capture(false);
    }
}

}  // namespace

namespace {

// A word pushed with tone magnitudes (soft decisions): its tone clear in
// copies 2 and 3, and in copy 1 the tone of `wrong_in_first` window
// positions flipped a little stronger than the right one (a weak or faded
// copy: its votes disagree there, its soft values barely).
WordDecoder soft_word(AleWord w, int wrong_in_first, std::uint64_t seed) {
    std::uint8_t tribits[kSymbolsPerWord];
    ale_word_to_tribits(w, tribits);
    std::mt19937 rng(static_cast<unsigned>(seed));
    std::vector<int> positions(48);
    for (int i = 0; i < 48; ++i) positions[i] = i;
    std::shuffle(positions.begin(), positions.end(), rng);
    std::vector<bool> flip(kCodedBitsPerWord, false);
    for (int i = 0; i < wrong_in_first; ++i) flip[positions[i]] = true;
    WordDecoder d;
    for (int t = 0; t < kSymbolsPerWord; ++t) {
        int sent = tribits[t];
        int heard = sent;
        for (int b = 0; b < 3; ++b) {
            if (flip[3 * t + b]) heard ^= 4 >> b;
        }
        float tones[8];
        for (float& m : tones) m = 0.1f;
        if (heard != sent) {
            tones[heard] = 0.5f;  // a weak copy: the wrong tone just ahead
            tones[sent] = 0.45f;
        } else {
            tones[sent] = 1.0f;
        }
        word_decoder_push(d, heard, tones[heard], tones);
    }
    word_decoder_decode(d);
    return d;
}

// A word the code read without a correction may disagree in up to
// kSoftVoteAllowance places beyond Frame Votes; a word read from hard
// decisions alone is held to Frame Votes; Frame Errors
// holds for all. The operator's limits still move the bound.
TEST(WordPoorRule, SoftVoteAllowanceForUncorrectedWords) {
    const AleWord w = ale_make_word(PRE_TIS, 'A', 'B', 'C');
    struct Case {
        int wrong;
        int frame_votes;
        bool poor;
    } cases[] = {
        {15, 20, false}, {25, 20, false}, {30, 20, false}, {31, 20, true}, {21, 10, true}, {20, 10, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.wrong << " wrong, Frame Votes " << c.frame_votes);
        const WordDecoder d = soft_word(w, c.wrong, 7);
        ASSERT_EQ(d.vote_errors, c.wrong);
        ASSERT_EQ(d.golay_errors, 0);
        EXPECT_EQ(d.codeword_a, w);
        EXPECT_EQ(word_decoder_poor(d, 3, c.frame_votes), c.poor);
    }
    // Hard decisions only: Frame Votes as it stands.
    WordDecoder hard = soft_word(w, 25, 7);
    hard.soft_decoded = false;
    EXPECT_TRUE(word_decoder_poor(hard, 3, 20));
    WordDecoder uncorrectable = soft_word(w, 0, 7);
    uncorrectable.golay_errors = 4;
    EXPECT_TRUE(word_decoder_poor(uncorrectable, 3, 20));
}

// A word pushed with tone magnitudes whose copy c has the window
// positions wrong[c] (0 to 47 within the copy) read as a clear wrong tone.
WordDecoder copies_word(AleWord w, const std::vector<int> (&wrong)[3]) {
    std::uint8_t tribits[kSymbolsPerWord];
    ale_word_to_tribits(w, tribits);
    std::vector<bool> flip(kCodedBitsPerWord, false);
    for (int c = 0; c < 3; ++c) {
        for (int i : wrong[c]) flip[static_cast<std::size_t>(49 * c + i)] = true;
    }
    WordDecoder d;
    for (int t = 0; t < kSymbolsPerWord; ++t) {
        int heard = tribits[t];
        for (int b = 0; b < 3; ++b) {
            if (flip[static_cast<std::size_t>(3 * t + b)]) heard ^= 4 >> b;
        }
        float tones[8];
        for (float& m : tones) m = 0.1f;
        tones[heard] = 1.0f;
        word_decoder_push(d, heard, 1.0f, tones);
    }
    word_decoder_decode(d);
    return d;
}

// A word the code corrected is good within the soft allowance when two of
// its three copies, each decoded alone, read it: a faded third copy
// disagreeing in 21 to 29 places, the sum wrong in one or two where a
// second copy failed as well (the weak words of real recordings, read
// right and marked poor before). One copy alone reading it is not enough,
// nor votes beyond the allowance.
TEST(WordPoorRule, CorrectedWordReadByTwoCopiesIsGoodWithinTheAllowance) {
    const AleWord w = ale_make_word(PRE_TIS, 'K', 'L', 'M');
    std::vector<int> faded(48);
    for (int i = 0; i < 48; ++i) faded[static_cast<std::size_t>(i)] = i;
    std::mt19937 rng(12);
    std::shuffle(faded.begin(), faded.end(), rng);
    const auto first = [&](int n) { return std::vector<int>(faded.begin(), faded.begin() + n); };
    // Even positions are codeword A, odd ones B.
    std::vector<int> even_faded;
    for (int i : faded)
        if (i % 2 == 0) even_faded.push_back(i);
    struct Case {
        const char* name;
        int faded;             // places the third copy is wrong
        int second_wrong;      // of those, places the second copy is wrong too (in codeword A)
        int second_elsewhere;  // places the second copy alone is wrong (codeword A, outside the faded ones)
        int golay;             // corrections expected
        bool poor;
    } cases[] = {
        {"votes 21, one correction", 21, 1, 0, 1, false},
        {"votes 25, two corrections", 25, 2, 0, 2, false},
        {"votes 29, two corrections", 29, 2, 0, 2, false},
        {"votes 31, beyond the allowance", 31, 2, 0, 2, true},
        {"votes 29, the second copy unreadable alone", 26, 2, 3, 2, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<int> third = first(c.faded);
        std::vector<int> second;
        for (int i : even_faded) {
            if (static_cast<int>(second.size()) == c.second_wrong) break;
            if (std::find(third.begin(), third.end(), i) != third.end()) second.push_back(i);
        }
        for (int i = 0, added = 0; i < 48 && added < c.second_elsewhere; i += 2) {
            if (std::find(third.begin(), third.end(), i) != third.end()) continue;
            second.push_back(i);
            ++added;
        }
        const std::vector<int> wrong[3] = {{}, second, third};
        const WordDecoder d = copies_word(w, wrong);
        ASSERT_EQ(d.vote_errors, c.faded + c.second_elsewhere);
        ASSERT_EQ(d.golay_errors, c.golay);
        EXPECT_EQ(d.codeword_a, w);
        EXPECT_EQ(word_decoder_poor(d, 3, 20), c.poor);
        // Hard decisions alone never take the allowance.
        WordDecoder hard = d;
        hard.soft_decoded = false;
        EXPECT_TRUE(word_decoder_poor(hard, 3, 20));
    }
}

// A word the code corrected in three bits of a half is in doubt (posted
// as poor), within the frame limits too, when its copies disagree in more
// than 15 places and no second copy reads it alone: at the weak end that
// is how a word read as another than the one sent comes (a called address
// taken for another's). Two copies reading it, or fewer votes, keep it
// good.
TEST(WordPoorRule, ThreeCorrectionsWithManyVotesAreInDoubtUnlessTwoCopiesReadTheWord) {
    const AleWord w = ale_make_word(PRE_TO, 'K', 'L', 'M');
    std::vector<int> faded(48);
    for (int i = 0; i < 48; ++i) faded[static_cast<std::size_t>(i)] = i;
    std::mt19937 rng(7);
    std::shuffle(faded.begin(), faded.end(), rng);
    struct Case {
        const char* name;
        int faded;      // places the third copy is wrong
        int elsewhere;  // places of codeword A the second copy alone is wrong
        int votes;      // expected
        bool poor;
    } cases[] = {
        {"votes 18, one copy reads it", 14, 4, 18, true},
        {"votes 16, one copy reads it", 12, 4, 16, true},
        {"votes 15, one copy reads it", 11, 4, 15, false},
        {"votes 18, two copies read it", 18, 0, 18, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<int> third(faded.begin(), faded.begin() + c.faded);
        // Three places of codeword A where the second copy is wrong as well:
        // the soft sums are wrong there, and the code corrects them.
        std::vector<int> second;
        for (int i : third) {
            if (i % 2 == 0 && second.size() < 3) second.push_back(i);
        }
        ASSERT_EQ(second.size(), 3u);
        for (int i = 0, added = 0; i < 48 && added < c.elsewhere; i += 2) {
            if (std::find(third.begin(), third.end(), i) != third.end()) continue;
            second.push_back(i);
            ++added;
        }
        const std::vector<int> wrong[3] = {{}, second, third};
        const WordDecoder d = copies_word(w, wrong);
        ASSERT_EQ(d.vote_errors, c.votes);
        ASSERT_EQ(d.golay_errors, 3);
        EXPECT_EQ(d.codeword_a, w);
        EXPECT_FALSE(word_decoder_poor(d, 3, 20)) << "within the frame limits";
        EXPECT_EQ(word_decoder_doubtful(d, 3), c.poor);
        EXPECT_FALSE(word_decoder_doubtful(d, 2)) << "past Frame Errors it is poor already";
    }
}

// Within a tracked frame, a word the code corrected in one or two bits of
// a half is good within the soft allowance when its tones stand at half
// the frame's last whole word's or more, though no second copy reads it
// alone (at the weak end each copy alone is often past the code). Three
// corrections, a word standing as low as the noise after a weak frame,
// votes past the allowance or no reference level (hunting) keep the rule
// of the two copies.
TEST(WordPoorRule, CorrectedWordStandingAsTheFrameDoesIsGoodWithinTheAllowance) {
    const AleWord w = ale_make_word(PRE_TIS, 'X', 'Y', 'Z');
    std::vector<int> faded(48);
    for (int i = 0; i < 48; ++i) faded[static_cast<std::size_t>(i)] = i;
    std::mt19937 rng(31);
    std::shuffle(faded.begin(), faded.end(), rng);
    struct Case {
        const char* name;
        int faded;         // places the third copy is wrong
        int second_wrong;  // of those, places the second copy is wrong too (codeword A)
        int golay;         // corrections expected
        float share;       // the reference level is the word's over this
        bool poor;
    } cases[] = {
        {"one correction, at the frame's level", 24, 1, 1, 1.0f, false},
        {"two corrections, votes 30, at half the frame's level", 26, 2, 2, 0.5f, false},
        {"two corrections at 0.45 of the frame's level", 24, 2, 2, 0.45f, true},
        {"three corrections at the frame's level", 24, 3, 3, 1.0f, true},
        {"votes 32, past the allowance", 28, 2, 2, 1.0f, true},
        {"no reference level", 24, 1, 1, 0.0f, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<int> third(faded.begin(), faded.begin() + c.faded);
        std::vector<int> second;
        for (int i : third) {
            if (i % 2 == 0 && static_cast<int>(second.size()) < c.second_wrong) second.push_back(i);
        }
        // Four more wrong places of codeword A: the second copy is past the
        // code alone, so only the first copy reads the word by itself.
        for (int i = 0, added = 0; i < 48 && added < 4; i += 2) {
            if (std::find(third.begin(), third.end(), i) != third.end()) continue;
            second.push_back(i);
            ++added;
        }
        const std::vector<int> wrong[3] = {{}, second, third};
        const WordDecoder d = copies_word(w, wrong);
        ASSERT_EQ(d.vote_errors, c.faded + 4);
        ASSERT_EQ(d.golay_errors, c.golay);
        EXPECT_EQ(d.codeword_a, w);
        EXPECT_TRUE(word_decoder_poor(d, 3, 20)) << "read alone, one copy";
        const float reference = c.share > 0.0f ? d.level / c.share : 0.0f;
        EXPECT_EQ(word_decoder_poor(d, 3, 20, reference), c.poor);
    }
}

// The soft values are worked out when a decoding needs them: a decoder
// decoded only now and then (and copies of it, as the tracking ladder
// takes them) reads every window as one decoded after every tribit, with
// hard-decision tribits among the measured ones.
TEST(WordDecoderSoft, DecodingLateReadsAsDecodingEveryTribit) {
    std::mt19937 rng(46);
    std::uniform_real_distribution<float> noise(0.0f, 0.6f);
    std::uint8_t tribits[kSymbolsPerWord];
    ale_word_to_tribits(ale_make_word(PRE_TIS, 'K', 'L', 'M'), tribits);
    WordDecoder every;
    WordDecoder late;
    WordDecoder copy;
    bool copied = false;
    const auto same = [](const WordDecoder& a, const WordDecoder& b) {
        EXPECT_EQ(a.codeword_a, b.codeword_a);
        EXPECT_EQ(a.golay_errors, b.golay_errors);
        EXPECT_EQ(a.vote_errors, b.vote_errors);
        EXPECT_EQ(a.level, b.level);
        EXPECT_EQ(a.soft_decoded, b.soft_decoded);
        for (int t = 0; t < kSymbolsPerWord; ++t) {
            for (int bit = 0; bit < 3; ++bit) {
                EXPECT_EQ(a.soft[t][bit], b.soft[t][bit]) << "tribit " << t << " bit " << bit;
                EXPECT_EQ(a.margin[t][bit], b.margin[t][bit]) << "tribit " << t << " bit " << bit;
            }
        }
    };
    int decodings = 0;
    for (int n = 0; n < 400; ++n) {
        // Noise, then the word three times over, then noise again.
        const bool word = n >= 60 && n < 60 + 3 * kSymbolsPerWord;
        const int sent = word ? tribits[(n - 60) % kSymbolsPerWord] : -1;
        float tones[8];
        for (float& m : tones) m = noise(rng);
        if (sent >= 0) tones[sent] += 0.8f;
        int heard = 0;
        for (int k = 1; k < 8; ++k) heard = tones[k] > tones[heard] ? k : heard;
        const bool hard = n % 97 == 13;
        for (WordDecoder* d : {&every, &late, &copy})
            word_decoder_push(*d, heard, tones[heard], hard ? nullptr : tones);
        word_decoder_decode(every);
        if (n == 150) {
            copy = late;
            copied = true;
        }
        if (n % 37 == 36 || n % 49 == 48) {
            SCOPED_TRACE(testing::Message() << "tribit " << n);
            word_decoder_decode(late);
            same(every, late);
            if (copied) {
                word_decoder_decode(copy);
                same(every, copy);
            }
            ++decodings;
        }
    }
    EXPECT_GT(decodings, 15);
    // The window of the word itself decoded to it from the soft values.
    WordDecoder at_word;
    std::mt19937 again(46);
    for (int n = 0; n < 60 + 3 * kSymbolsPerWord; ++n) {
        float tones[8];
        for (float& m : tones) m = noise(again);
        if (n >= 60) tones[tribits[(n - 60) % kSymbolsPerWord]] += 0.8f;
        int heard = 0;
        for (int k = 1; k < 8; ++k) heard = tones[k] > tones[heard] ? k : heard;
        word_decoder_push(at_word, heard, tones[heard], n % 97 == 13 ? nullptr : tones);
    }
    word_decoder_decode(at_word);
    EXPECT_EQ(at_word.codeword_a, ale_make_word(PRE_TIS, 'K', 'L', 'M'));
    EXPECT_TRUE(at_word.soft_decoded);
}

}  // namespace
