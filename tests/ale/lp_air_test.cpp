// Protected words through the whole word layer: tagged words protected by
// the transmit side, coded into tribits, played into the word receiver
// through a model of the tone demodulator, and recovered by the receive
// search and seed following.
#include "ale/protection/lp_air.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <ctime>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "ale/aqc/aqc.h"
#include "ale/frames/ale_cmd.h"
#include "ale/frames/ale_parser.h"
#include "ale_test_settings.h"
#include "core/ale_chars.h"
#include "core/ale_events.h"
#include "fake_demod.h"
#include "platform/plat_time.h"
#include "support/test_console.h"
#include "tx_capture.h"

namespace {

constexpr std::time_t kNow = 1781526850;  // 2026-06-15 12:34:10 UTC
constexpr unsigned kRxHz = 7073500;
constexpr unsigned kTxHz = 7074000;
constexpr int kKeySlot = 2;
constexpr int kLevelsAl0Al1 = 0x3;
constexpr int kLevelsAl2 = 0x5;

AleWord tagged(int pre, const char* chars, int tag) {
    return ale_word_with_tag(ale_make_word(pre, chars[0], chars[1], chars[2]), tag);
}

class LinkingProtection : public ::testing::Test {
protected:
    void SetUp() override {
        AleTestSettings{}.apply();
        ChannelRecord ch{};
        ch.number = 7;
        ch.groups = 1;
        ch.permission = kPermTxRx;
        ch.rx_freq = static_cast<std::int32_t>(kRxHz);
        ch.tx_freq = static_cast<std::int32_t>(kTxHz);
        ch.key_index = kKeySlot;
        db_put_channel(&ch, 7);
        db_select_channel(7);
        set_key(0x3A5C7E, 0x1B2D4F60, kLevelsAl0Al1);
        db_enable_lp();
        set_clock(kNow);
        lp_alloc_context();
        ale_flush_tx_symbols();
        demod.attach();
        ale_rx_set_frame_mode(FRAME_NORMAL);
    }
    void TearDown() override {
        ale_flush_tx_symbols();
        while (ale_next_tx_symbol() != kTxIdle) {}
        db_disable_lp();
        plat_set_clock(nullptr);
        ale_rx_attach_demodulator(nullptr);
    }

    static void set_key(std::int32_t high, std::uint32_t low, int levels) {
        db_set_key(kKeySlot, LpKeySlot{high, static_cast<std::int32_t>(low), levels, 1});
    }
    static void set_clock(std::time_t t) {
        plat_set_clock([t] { return t; });
    }

    // Queues the words as a sender does, then plays the transmit queue into
    // the receiver; returns the words the receiver posted.
    std::vector<AleWord> over_the_air(const std::vector<AleWord>& words, const std::function<void()>& between = {}) {
        for (AleWord w : words) ale_encode_word(w);
        if (between) between();
        std::vector<AleWord> heard;
        for (int s = ale_next_tx_symbol(); s != kTxIdle; s = ale_next_tx_symbol()) {
            demod.tribit(s, kOffset);
            for (const auto& ev : drain_ring())
                if (ev.id == EV_ALE_WORD) heard.push_back(ev.record.word);
        }
        return heard;
    }

    static std::vector<AleWord> clear(const std::vector<AleWord>& words) {
        std::vector<AleWord> out;
        out.reserve(words.size());
        for (AleWord w : words) out.push_back(w & kAleWordMask);
        return out;
    }

    // A call as the composer tags it: two scanning-call words, the first
    // TO word, the rest of the address and the conclusion.
    const std::vector<AleWord> call_ = {
        tagged(PRE_TO, "ABC", TAG_SCAN_A),    tagged(PRE_TO, "ABC", TAG_SCAN_B),   tagged(PRE_TO, "ABC", TAG_FIRST_TO),
        tagged(PRE_DATA, "DEF", TAG_ADDRESS), tagged(PRE_TIS, "XYZ", TAG_ADDRESS),
    };
    static constexpr int kOffset = 16;
    FakeDemod demod;
};

TEST_F(LinkingProtection, SwitchOffLeavesWordsAndStateAlone) {
    db_disable_lp();
    lp_rx_pass_dtm(3);
    const LpSeedRecord before = lp_tx_seed();
    AleWord tx = tagged(PRE_TO, "ABC", TAG_FIRST_TO);
    lp_tx_word(tx);
    EXPECT_EQ(tx, tagged(PRE_TO, "ABC", TAG_FIRST_TO));
    EXPECT_EQ(lp_tx_seed().word_number, before.word_number);
    EXPECT_EQ(lp_tx_seed().minute, before.minute);
    AleWord rx = 0x123456;
    lp_rx_word(rx);
    EXPECT_EQ(rx, 0x123456);
    EXPECT_EQ(lp_rx_state(), LP_RX_CLEAR_DTM);
    EXPECT_EQ(lp_level_in_force(), LP_AL0);
    EXPECT_EQ(clear(call_), over_the_air(call_));
}

// The transmit seed by tag, checked against seeds built here from the
// clock: new time at tags 1 and 3, word number 1 at tag 2, a count at
// tags 0, 4 and 5, nothing at 6 and 7; tag 0 goes out in the clear.
TEST_F(LinkingProtection, TransmitProtectsByTag) {
    LpCipherContext ctx;
    lp_load_key(ctx, *db_key(kKeySlot));
    LpSeedRecord expect;
    expect.level = LP_AL1;
    expect.frequency = kTxHz;
    AleTime t;
    ale_time_now(&t);
    ale_time_add_ms(&t, kWordPeriodMs);
    lp_seed_from_time(expect, t);
    const auto protect = [&](AleWord w) {
        lp_pack_seed(expect);
        lp_load_seed(ctx, expect);
        return lp_encrypt_word(w & kAleWordMask, ctx);
    };
    struct Row {
        int tag;
        int word_number;  // of the transmit seed afterwards
        bool is_protected;
    };
    const Row rows[] = {
        {TAG_FIRST_TO, 0, true}, {TAG_ADDRESS, 1, true}, {TAG_NONE, 2, false},  {TAG_MESSAGE, 3, true},
        {6, 3, false},           {7, 3, false},          {TAG_SCAN_B, 1, true}, {TAG_SCAN_A, 0, true},
    };
    const AleWord w = tagged(PRE_TO, "KLM", 0);
    for (const auto& row : rows) {
        AleWord sent = ale_word_with_tag(w, row.tag);
        lp_tx_word(sent);
        expect.word_number = row.word_number;
        EXPECT_EQ(lp_tx_seed().word_number, row.word_number) << "tag " << row.tag;
        if (row.is_protected) {
            EXPECT_EQ(sent, protect(w)) << "tag " << row.tag;
        } else {
            EXPECT_EQ(sent & kAleWordMask, w) << "tag " << row.tag;
        }
    }
    // Each coded DBM slot counts as one word of the frame.
    std::uint8_t bits[kCodedBitsPerWord] = {};
    ale_send_coded_block(bits);
    ale_send_coded_block(bits);
    EXPECT_EQ(lp_tx_seed().word_number, 2);
}

TEST_F(LinkingProtection, TransmitLevelFollowsTheKeysAl2Flag) {
    AleWord w = tagged(PRE_TO, "ABC", TAG_FIRST_TO);
    lp_tx_word(w);
    EXPECT_EQ(lp_tx_seed().level, LP_AL1);
    EXPECT_EQ(lp_tx_seed().frequency, kTxHz);
    set_key(0x3A5C7E, 0x1B2D4F60, kLevelsAl2);
    w = tagged(PRE_TO, "ABC", TAG_FIRST_TO);
    lp_tx_word(w);
    EXPECT_EQ(lp_tx_seed().level, LP_AL2);
}

struct AirCase {
    const char* name;
    int levels;
    int level;
};

class LinkingProtectionAir : public LinkingProtection, public ::testing::WithParamInterface<AirCase> {};

TEST_P(LinkingProtectionAir, ProtectedCallComesBackClear) {
    // Receiver and sender on one channel: the receive frequency is the
    // sender's transmit frequency.
    db_set_channel_rx_freq(7, static_cast<int>(kTxHz));
    db_select_channel(7);
    set_key(0x3A5C7E, 0x1B2D4F60, GetParam().levels);
    std::vector<AleWord> sent;
    for (AleWord w : call_) {
        AleWord p = w;
        lp_tx_word(p);
        sent.push_back(p);
    }
    lp_alloc_context();
    lp_rx_reset();
    EXPECT_NE(clear(call_), sent);
    EXPECT_EQ(clear(call_), over_the_air(call_));
    EXPECT_EQ(lp_level_in_force(), GetParam().level);
    EXPECT_EQ(lp_rx_state(), LP_RX_LOCKED_AFTER_TO);
}

TEST_P(LinkingProtectionAir, WrongKeyOrTimeGivesNoCall) {
    db_set_channel_rx_freq(7, static_cast<int>(kTxHz));
    db_select_channel(7);
    set_key(0x3A5C7E, 0x1B2D4F60, GetParam().levels);
    const std::function<void()> changes[] = {
        [] { set_key(0x3A5C7E, 0x1B2D4F61, GetParam().levels); },
        [] { set_clock(kNow + 300); },
        [] {
            db_set_channel_rx_freq(7, static_cast<int>(kTxHz) + 1000);
            db_select_channel(7);
        },
    };
    for (const auto& change : changes) {
        set_key(0x3A5C7E, 0x1B2D4F60, GetParam().levels);
        set_clock(kNow);
        db_set_channel_rx_freq(7, static_cast<int>(kTxHz));
        db_select_channel(7);
        demod.attach();
        const auto heard = over_the_air(call_, change);
        for (AleWord w : clear(call_)) EXPECT_EQ(std::count(heard.begin(), heard.end(), w), 0);
    }
}

TEST_P(LinkingProtectionAir, SeedTimeOneStepOffIsStillFound) {
    db_set_channel_rx_freq(7, static_cast<int>(kTxHz));
    db_select_channel(7);
    set_key(0x3A5C7E, 0x1B2D4F60, GetParam().levels);
    const std::time_t step = GetParam().level == LP_AL2 ? 2 : 60;
    for (std::time_t off : {-step, step}) {
        demod.attach();
        set_clock(kNow);
        const auto heard = over_the_air(call_, [&] { set_clock(kNow + off); });
        if (GetParam().level == LP_AL2) {
            EXPECT_EQ(clear(call_), heard) << off;
        } else {
            EXPECT_NE(clear(call_), heard) << off;  // AL1 searches its own minute only
        }
    }
}

TEST_P(LinkingProtectionAir, CallLogLineShowsTheLevelInForce) {
    db_set_channel_rx_freq(7, static_cast<int>(kTxHz));
    db_select_channel(7);
    set_key(0x3A5C7E, 0x1B2D4F60, GetParam().levels);
    db_clear_own();
    RecordingConsole console;
    ale_parser_reset();
    for (AleWord w : over_the_air(call_)) {
        RxWordRecord r{};
        r.word = w;
        r.signal_quality = 10.0;
        ale_on_word(r);
    }
    ale_frame_parser_step(kParserEndOfFrame);
    bool found = false;
    for (const auto& line : console.lines())
        if (line.find("[TIS][XYZ") != std::string::npos) {
            found = true;
            EXPECT_NE(line.find(std::string("[") + GetParam().name + "]"), std::string::npos) << line;
        }
    EXPECT_TRUE(found);
}

INSTANTIATE_TEST_SUITE_P(Levels, LinkingProtectionAir,
                         ::testing::Values(AirCase{"AL1", kLevelsAl0Al1, LP_AL1}, AirCase{"AL2", kLevelsAl2, LP_AL2}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(LinkingProtection, UnprotectedCallIsHeardThroughTheClearContext) {
    db_disable_lp();
    for (AleWord w : call_) ale_encode_word(w);
    db_enable_lp();
    std::vector<AleWord> heard;
    for (int s = ale_next_tx_symbol(); s != kTxIdle; s = ale_next_tx_symbol()) {
        demod.tribit(s, kOffset);
        for (const auto& ev : drain_ring()) heard.push_back(ev.record.word);
    }
    EXPECT_EQ(clear(call_), heard);
    EXPECT_EQ(lp_rx_current_context(), 0);
    EXPECT_EQ(lp_level_in_force(), LP_AL0);
}

// A sender and the audio thread cipher with their own seeds at once: every
// seed load stays with its own cipher call.
TEST_F(LinkingProtection, ConcurrentSeedsDoNotMix) {
    LpSeedRecord a, b;
    a.level = LP_AL1;
    b.level = LP_AL2;
    a.frequency = kTxHz;
    b.frequency = kRxHz;
    b.minute = 77;
    lp_pack_seed(a);
    lp_pack_seed(b);
    const int wa = lp_apply_encrypt(a, 0x123456), wb = lp_apply_encrypt(b, 0x123456);
    ASSERT_NE(wa, wb);
    int bad_a = 0, bad_b = 0;
    std::thread sender([&] {
        for (int i = 0; i < 20000; ++i) bad_a += lp_apply_encrypt(a, 0x123456) != wa;
    });
    for (int i = 0; i < 20000; ++i) bad_b += lp_apply_decrypt(b, wb) != 0x123456;
    sender.join();
    EXPECT_EQ(bad_a, 0);
    EXPECT_EQ(bad_b, 0);
}

// Receive steps straight through lp_rx_word, as the receiver calls it for
// each word of a frame after the first.
class LinkingProtectionRx : public LinkingProtection {
protected:
    void SetUp() override {
        LinkingProtection::SetUp();
        db_set_channel_rx_freq(7, static_cast<int>(kTxHz));
        db_select_channel(7);
        lp_rx_reset();
    }
    static AleWord send(AleWord w) {
        lp_tx_word(w);
        return w & kAleWordMask;
    }
    static AleWord receive(AleWord w) {
        lp_rx_word(w);
        return w;
    }
};

// Keys are tried until a first word fits more than one receive seed; the
// next word must leave one, and a DATA word after TO locks the seed.
TEST_F(LinkingProtectionRx, SeveralCandidatesNarrowToTheSendersSeed) {
    const AleWord to = tagged(PRE_TO, "ABC", TAG_FIRST_TO);
    const AleWord data = tagged(PRE_DATA, "DEF", TAG_ADDRESS);
    const AleWord tis = tagged(PRE_TIS, "XYZ", TAG_ADDRESS);
    bool narrowed = false;
    for (std::uint32_t low = 1; low < 2000 && !narrowed; ++low) {
        set_key(0x3A5C7E, low, kLevelsAl2);
        lp_rx_reset();
        EXPECT_EQ(receive(send(to)), to & kAleWordMask);
        if (lp_rx_state() != LP_RX_NARROW) continue;
        narrowed = true;
        EXPECT_EQ(receive(send(data)), data & kAleWordMask) << low;
        EXPECT_EQ(lp_rx_state(), LP_RX_LOCKED_AFTER_TO) << low;
        EXPECT_EQ(receive(send(tis)), tis & kAleWordMask) << low;
    }
    EXPECT_TRUE(narrowed);
}

// A word the decoder corrected but got wrong (a miscorrection: a garbled
// word on the air), a clean word hurt on its way (a dropout in the sound)
// or a poor word loses nothing: it is counted as a poor word, its reading
// (a random decryption) is not handed on, and the frame's next words still
// decrypt.
TEST_F(LinkingProtectionRx, MisfitWordIsCountedAsPoor) {
    const AleWord words[] = {tagged(PRE_TO, "ABC", TAG_FIRST_TO), tagged(PRE_TO, "ABC", TAG_ADDRESS),
                             tagged(PRE_CMD, "a?@", TAG_MESSAGE), tagged(PRE_TIS, "XYZ", TAG_ADDRESS),
                             tagged(PRE_DATA, "DEF", TAG_ADDRESS)};
    const auto garbled = [](int quality) {
        LpRxTrial trial;
        AleWord w = send(tagged(PRE_TO, "ABC", TAG_ADDRESS)) ^ 0x5A5A5A;
        const bool valid = lp_rx_try_word(trial, 0, w, quality);
        lp_rx_keep(trial, 0);
        // Its reading means nothing; it goes on as the word before.
        EXPECT_EQ(w, tagged(PRE_TO, "ABC", 0)) << quality;
        return valid;
    };
    for (int quality : {LP_WORD_CORRECTED, LP_WORD_CLEAN, LP_WORD_POOR}) {
        lp_rx_reset();
        EXPECT_EQ(receive(send(words[0])), words[0] & kAleWordMask);
        EXPECT_FALSE(garbled(quality)) << quality;
        EXPECT_NE(lp_rx_state(), LP_RX_SEARCH) << quality;
        for (int i = 2; i < 5; ++i) EXPECT_EQ(receive(send(words[i])), words[i] & kAleWordMask) << quality;
    }
}

TEST_F(LinkingProtectionRx, DtmDataWordsPassInTheClearAndTheSeedCountsThem) {
    const AleWord to = tagged(PRE_TO, "ABC", TAG_FIRST_TO);
    const AleWord header = tagged(PRE_CMD, "dxy", TAG_MESSAGE);
    const AleWord data[3] = {tagged(PRE_DATA, "123", TAG_NONE), tagged(PRE_REP, "456", TAG_NONE),
                             tagged(PRE_DATA, "789", TAG_NONE)};
    const AleWord crc = tagged(PRE_CMD, "x12", TAG_MESSAGE);
    const AleWord tis = tagged(PRE_TIS, "XYZ", TAG_ADDRESS);
    EXPECT_EQ(receive(send(to)), to & kAleWordMask);
    EXPECT_EQ(receive(send(header)), header & kAleWordMask);
    lp_rx_pass_dtm(3);
    for (AleWord d : data) {
        const AleWord on_air = send(d);
        EXPECT_EQ(on_air, d & kAleWordMask);
        EXPECT_EQ(receive(on_air), d & kAleWordMask);
    }
    EXPECT_EQ(lp_rx_state(), LP_RX_CLEAR_DTM);
    const AleWord crc_air = send(crc);
    EXPECT_NE(crc_air, crc & kAleWordMask);
    EXPECT_EQ(receive(crc_air), crc & kAleWordMask);
    EXPECT_EQ(lp_rx_state(), LP_RX_LOCKED);
    EXPECT_EQ(receive(send(tis)), tis & kAleWordMask);
}

TEST_F(LinkingProtectionRx, ClearAmdTextPassesUntilAProtectedWord) {
    const AleWord to = tagged(PRE_TO, "ABC", TAG_FIRST_TO);
    const AleWord amd = tagged(PRE_CMD, "HEL", TAG_MESSAGE);
    const AleWord text[2] = {tagged(PRE_DATA, "LO ", TAG_NONE), tagged(PRE_REP, "WOR", TAG_NONE)};
    const AleWord tis = tagged(PRE_TIS, "XYZ", TAG_ADDRESS);
    EXPECT_EQ(receive(send(to)), to & kAleWordMask);
    EXPECT_EQ(receive(send(amd)), amd & kAleWordMask);
    lp_rx_clear_text();
    for (AleWord t : text) EXPECT_EQ(receive(send(t)), t & kAleWordMask);
    EXPECT_EQ(lp_rx_state(), LP_RX_CLEAR_TEXT);
    EXPECT_EQ(receive(send(tis)), tis & kAleWordMask);
    EXPECT_EQ(lp_rx_state(), LP_RX_LOCKED);
}

TEST_F(LinkingProtectionRx, SoundingFollowsThePairedWords) {
    set_key(0x3A5C7E, 0x1B2D4F60, kLevelsAl2);
    std::vector<AleWord> words;
    words.reserve(6);
    for (int i = 0; i < 6; ++i)
        words.push_back(tagged(i % 2 == 0 ? PRE_TIS : PRE_TWS, "XYZ", i % 2 == 0 ? TAG_SCAN_A : TAG_SCAN_B));
    for (std::size_t i = 0; i < words.size(); ++i) {
        // Two seconds pass between the pairs, as on the air.
        set_clock(kNow + static_cast<std::time_t>(i / 2) * 2);
        EXPECT_EQ(receive(send(words[i])), words[i] & kAleWordMask) << i;
        // The clear context may fit a word too, for a word or two.
        EXPECT_TRUE(lp_rx_state() == LP_RX_PAIRED || lp_rx_state() == LP_RX_NARROW) << i;
    }
    EXPECT_EQ(lp_rx_current_context(), 1);
}

// The word receiver fed as on the air: the demodulator decides the same
// symbol at all four decoders' timing phases (neighbouring phases of one
// tone), the best metric at one of them, so several decoders qualify on
// the same word at once.
class LinkingProtectionOnAir : public LinkingProtection {
protected:
    // Plays the queued words; before each word on the air, clock(i) (if
    // given) sets the receiver's clock for word i.
    std::vector<AleWord> play(const std::function<void(int)>& clock = {}, int garbled = -1) {
        static constexpr float kMetrics[kDecoderCount] = {0.6f, 1.0f, 0.8f, 0.5f};
        std::vector<AleWord> heard;
        int n = 0;
        for (int s = ale_next_tx_symbol(); s != kTxIdle; s = ale_next_tx_symbol(), ++n) {
            if (clock && n % kSymbolsPerWord == 0) clock(n / kSymbolsPerWord);
            // Word `garbled` comes through noise: random tribits.
            if (n / kSymbolsPerWord == garbled) s = static_cast<int>(demod.rng() & 7);
            for (int d = 0; d < kDecoderCount; ++d) {
                demod.symbols[kDecoderOffsets[d]] = static_cast<std::uint8_t>(s);
                demod.metrics[kDecoderOffsets[d]] = kMetrics[d];
            }
            ale_rx_symbol();
            // A CMD word then goes to the command parser as the frame
            // parser hands it on, which tells the receive side when text
            // follows in the clear.
            for (auto& ev : drain_ring()) {
                if (ev.id != EV_ALE_WORD) continue;
                heard.push_back(ev.record.poor ? -1 : ev.record.word);
                if (!ev.record.poor && ale_word_preamble(ev.record.word) == PRE_CMD) cmd_parse_word(ev.record);
            }
        }
        // After the frame the receiver goes on decoding what it hears: a
        // clean word of zeros here, as a silent channel gives.
        after_.clear();
        std::uint8_t zeros[kCodedBitsPerWord];
        ale_word_to_bits(0, zeros);
        std::uint8_t tribits[kSymbolsPerWord];
        ale_bits_to_tribits(zeros, tribits);
        for (int i = 0; i < kSymbolsPerWord; ++i) {
            for (int d = 0; d < kDecoderCount; ++d) demod.symbols[kDecoderOffsets[d]] = tribits[i];
            ale_rx_symbol();
        }
        for (const auto& ev : drain_ring())
            if (ev.id == EV_ALE_WORD) after_.push_back(ev.record);
        // A word of the frame that the receive side held back (clear text
        // or the conclusion) comes out with the next word, ahead of it.
        while (after_.size() > 1) {
            heard.push_back(after_.front().poor ? -1 : after_.front().word);
            after_.erase(after_.begin());
        }
        return heard;
    }
    std::vector<RxWordRecord> after_;  // the records after the frame
    void use_key(std::uint32_t low, int levels) {
        db_set_channel_rx_freq(7, static_cast<int>(kTxHz));
        db_select_channel(7);
        set_key(0x3A5C7E, low, levels);
    }
    // A new frame: the receiver starts afresh, as at the end of the last.
    void next_frame() {
        demod.attach();
        demod.sync_offset = -1;
        ale_rx_reset();
        ale_rx_symbol();
        drain_ring();
    }
};

// The frames a call is made of, as the composer tags them.
struct Frame {
    const char* name;
    std::function<void()> compose;
    bool aqc;  // AQC-ALE words, sent in the clear
    // A sounding's words are all alike, so a wrong seed that fits its first
    // word (about one key in thirty) fits the others too: some come back
    // garbled.
    bool all_keys = true;
    bool clear_text = false;  // words of it go in the clear
};

const char* const kCalled[] = {"BBB"};

const Frame kFrames[] = {
    {"ScanningCall",
     [] {
         ale_compose_scanning_call(1, kCalled, 2);
         ale_compose_to_section(1, kCalled);
         ale_compose_tis("AAA");
     },
     false},
    {"LeadingCallWithLqa",
     [] {
         ale_compose_to_section(1, kCalled);
         AleWord lqa[4];
         const int n = ale_compose_lqa_word(0, lqa);
         for (int i = 0; i < n; ++i) ale_compose_send(lqa[i]);
         ale_compose_tis("AAA");
     },
     false},
    {"CallWithAmd",
     [] {
         ale_compose_to_section(1, kCalled);
         AleWord words[40];
         int n = ale_compose_lqa_word(0, words);
         n += ale_compose_amd("HELLO THERE, 73", words + n);
         for (int i = 0; i < n; ++i) ale_compose_send(words[i]);
         ale_compose_tis("AAA");
     },
     false, true, true},
    {"Acknowledgement",
     [] {
         ale_compose_to_section(1, kCalled);
         ale_compose_tis("AAA");
     },
     false},
    {"Sounding", [] { ale_compose_tis_sounding("AAA"); }, false, false},
    {"AqcCall", [] { aqc_tx_call("BBB", "AAA", 1); }, true},
    {"AqcResponse", [] { aqc_tx_response("BBB", "AAA"); }, true},
};

// The words of a frame as they are before protection.
std::vector<AleWord> clear_words(const Frame& f) {
    WordCapture capture;
    f.compose();
    std::vector<AleWord> out;
    for (AleWord w : capture.words()) out.push_back(w & kAleWordMask);
    return out;
}

class LinkingProtectionFrames : public LinkingProtectionOnAir, public ::testing::WithParamInterface<AirCase> {
protected:
    // Each frame sent under `keys` keys, heard with the receiver's clock at
    // `start` seconds after kNow when the frame goes out, running on as the
    // words take their time on the air; returns how many came back whole.
    int whole_frames(const Frame& f, int keys, std::time_t start, std::time_t latency = 0, bool report = true) {
        const std::vector<AleWord> expect = clear_words(f);
        db_config()->aqc_mode = f.aqc ? 1 : 0;
        int whole = 0;
        for (int k = 1; k <= keys; ++k) {
            use_key(static_cast<std::uint32_t>(k) * 7919u, GetParam().levels);
            set_clock(kNow + start);
            next_frame();
            f.compose();
            const auto heard = play([&](int i) { set_clock(kNow + start + latency + (i + 1) * kWordPeriodMs / 1000); });
            if (heard == expect) {
                ++whole;
            } else if (f.all_keys && report) {
                std::string text;
                for (AleWord w : heard) text += " " + std::to_string(w);
                std::string want;
                for (AleWord w : expect) want += " " + std::to_string(w);
                ADD_FAILURE() << f.name << " " << GetParam().name << " key " << k << ":" << text << " want" << want;
            }
        }
        return whole;
    }
};

// Many keys, so that wrong seeds also fit now and then: every frame comes
// back whole, each word on the air stepping the receive side once however
// many decoders see it.
TEST_P(LinkingProtectionFrames, EveryDecoderSeesTheFrame) {
    RecordingConsole console;
    use_key(1, GetParam().levels);
    for (const Frame& f : kFrames) {
        const int whole = whole_frames(f, 200, 0);
        if (f.all_keys) {
            EXPECT_EQ(whole, 200) << f.name;
        } else {
            EXPECT_GE(whole, 180) << f.name;
        }
    }
}

// kNow is 12:34:10; 49 s on, the frame starts a second before the minute
// and the clock passes it a word or two into the frame.
TEST_P(LinkingProtectionFrames, MinuteBoundaryInsideTheFrame) {
    RecordingConsole console;
    for (const Frame& f : kFrames) {
        const int whole = whole_frames(f, 50, 49);
        if (f.all_keys) {
            EXPECT_EQ(whole, 50) << f.name;
        } else {
            EXPECT_GE(whole, 45) << f.name;
        }
    }
}

// A word lost in noise inside the frame is a poor word, and the words after
// it still come back: the seed counts it without testing its reading. (In
// a scanning call's alternation of word numbers 0 and 1 a lost word can
// still take the next words with it, up to its TO section.)
TEST_P(LinkingProtectionFrames, WordLostInNoiseLosesOnlyItself) {
    for (const Frame& f : kFrames) {
        // (Clear text is not counted through: a lost message header or text
        // word takes the text after it.)
        if (f.aqc || !f.all_keys || f.clear_text || std::string(f.name) == "ScanningCall") continue;
        const std::vector<AleWord> sent = clear_words(f);
        for (int garbled = 1; garbled + 1 < static_cast<int>(sent.size()); ++garbled) {
            std::vector<AleWord> expect = sent;
            expect[static_cast<std::size_t>(garbled)] = -1;
            int whole = 0;
            for (int k = 1; k <= 50; ++k) {
                use_key(static_cast<std::uint32_t>(k) * 7919u, GetParam().levels);
                set_clock(kNow);
                next_frame();
                f.compose();
                whole += play({}, garbled) == expect;
            }
            EXPECT_GE(whole, 48) << f.name << ", word " << garbled << " garbled";
        }
    }
}

// A frame whose first word is lost in noise (as a weak signal's first
// word often is: it needs the code's corrections, which a word that
// starts a frame may not) is found at its second word, whose seed the
// search holds as word number 1, and comes back from there on, whenever
// in the protection's time steps it goes out and however late the
// receiver's clock reads it.
TEST_P(LinkingProtectionFrames, FrameWhoseFirstWordIsLostIsFoundAtItsSecond) {
    for (const Frame& f : kFrames) {
        if (f.aqc || !f.all_keys) continue;
        const std::vector<AleWord> sent = clear_words(f);
        const std::vector<AleWord> expect(sent.begin() + 1, sent.end());
        for (const std::time_t latency : {0, 1}) {
            int whole = 0;
            for (std::time_t start = 0; start < 10; ++start) {
                for (int k = 1; k <= 5; ++k) {
                    use_key(static_cast<std::uint32_t>(k) * 7919u, GetParam().levels);
                    set_clock(kNow + start);
                    next_frame();
                    f.compose();
                    const auto heard =
                        play([&](int i) { set_clock(kNow + start + latency + (i + 1) * kWordPeriodMs / 1000); }, 0);
                    whole += heard == expect;
                }
            }
            EXPECT_EQ(whole, 50) << f.name << ", latency " << latency << " s";
        }
    }
}

// A clean word after the frame's conclusion, not the sender's (what a
// silent channel decodes to), makes no sense under the followed seed: it is
// a poor word and ends the frame, where garbled sections would keep it open
// and hold back the answer.
TEST_P(LinkingProtectionFrames, WordAfterTheConclusionIsPoor) {
    for (const Frame& f : kFrames) {
        if (f.aqc || !f.all_keys) continue;
        int poor = 0, after = 0;
        for (int k = 1; k <= 100; ++k) {
            use_key(static_cast<std::uint32_t>(k) * 7919u, GetParam().levels);
            set_clock(kNow);
            next_frame();
            f.compose();
            play();
            for (const RxWordRecord& r : after_) {
                ++after;
                poor += r.poor;
            }
        }
        EXPECT_GE(after, 100) << f.name;
        EXPECT_GE(poor, after * 9 / 10) << f.name;
    }
}

// Frames heard at every second of the minute, the receiver's clock on time
// or a second behind, at the called station: where a second receive seed
// (the clear context, say) has made sense of every word of the frame too,
// it must not take over on what follows the conclusion. Whatever comes
// after it is a poor word, or (one word in some three hundred, which no
// test can tell from it) the rest of the conclusion's address as the
// sender's seed reads it; never a word of no characters, which would join
// the caller's address and lose the call.
TEST_P(LinkingProtectionFrames, OnlyTheConclusionsSeedReadsWhatFollowsIt) {
    db_clear_own();
    db_put_own(kCalled[0], 0);
    for (const Frame& f : kFrames) {
        const std::string name = f.name;
        if (name != "Acknowledgement" && name != "LeadingCallWithLqa") continue;
        const std::vector<AleWord> expect = clear_words(f);
        for (int k = 1; k <= 600; ++k) {
            use_key(static_cast<std::uint32_t>(k) * 7919u, GetParam().levels);
            const std::time_t start = k % 60, late = k % 3 == 0 ? 1 : 0;
            set_clock(kNow + start);
            next_frame();
            f.compose();
            const auto heard = play([&](int i) { set_clock(kNow + start + late + (i + 1) * kWordPeriodMs / 1000); });
            EXPECT_EQ(heard, expect) << f.name << " key " << k;
            for (const RxWordRecord& r : after_) {
                if (r.poor) continue;
                EXPECT_EQ(ale_word_preamble(r.word), PRE_DATA) << f.name << " key " << k;
                EXPECT_TRUE(ale_word_is_basic(static_cast<std::uint32_t>(r.word))) << f.name << " key " << k;
            }
        }
    }
    db_clear_own();
}

// Under another key no word of a protected frame comes back, and no
// AQC-ALE frame begins (about half of all garbled words would pass as
// AQC-ALE words). A wrong seed still fits a word now and then (nine seeds,
// each passing about one word in forty), so a garbled ALE frame may begin.
TEST_P(LinkingProtectionFrames, AnotherKeyHearsNothingOfTheFrame) {
    for (const Frame& f : kFrames) {
        if (f.aqc || f.clear_text) continue;
        const std::vector<AleWord> sent = clear_words(f);
        for (int k = 1; k <= 100; ++k) {
            use_key(static_cast<std::uint32_t>(k) * 7919u, GetParam().levels);
            set_clock(kNow);
            next_frame();
            ale_rx_set_frame_mode(FRAME_NORMAL);
            f.compose();
            set_key(0x3A5C7E, static_cast<std::uint32_t>(k) * 7919u + 1, GetParam().levels);
            for (AleWord w : play()) {
                EXPECT_EQ(std::count(sent.begin(), sent.end(), w), 0) << f.name << " key " << k;
            }
            EXPECT_EQ(ale_rx_frame_mode(), FRAME_NORMAL) << f.name << " key " << k;
        }
    }
}

// The receiver reads its clock once a word has come through its sound card
// and decoder: a frame sent in the last second of a minute is searched in
// the next one, and still found. (With the extra seeds a wrong one fits a
// first word a little more often.)
TEST_P(LinkingProtectionFrames, FrameSentAtTheEndOfAMinuteIsFoundInTheNext) {
    for (const Frame& f : kFrames) {
        if (f.aqc || !f.all_keys || f.clear_text) continue;
        EXPECT_GE(whole_frames(f, 50, 49, 1, false), 48) << f.name;
    }
}

// The receiver reads its clock once a word has come in, so a frame whose
// seed time lies just before the receiver's time step (two seconds at AL2,
// the minute at AL1) is found one step back. A wrong seed at the
// receiver's own time or a step ahead that reads the first word as a TO
// word too must not be taken for it: the frame would come back with a
// garbled TO section, not addressed to the called station.
TEST_P(LinkingProtectionFrames, FrameFromTheStepBeforeTheReceiversComesBackWhole) {
    const std::time_t before_step = GetParam().level == LP_AL2 ? 11 : 49;  // 12:34:21, 12:34:59
    db_clear_own();
    db_put_own(kCalled[0], 0);
    for (const Frame& f : kFrames) {
        const std::string name = f.name;
        if (name != "Acknowledgement" && name != "LeadingCallWithLqa") continue;
        EXPECT_EQ(whole_frames(f, 400, before_step, 1, true), 400) << f.name;
    }
    db_clear_own();
}

// The engine thread changes this station's own addresses (a command, the
// configuration) while protected frames come in on the audio thread, whose
// ranking of the receive seeds asks whether a TO reading names this
// station: the frames still come back whole, and the two threads share no
// unguarded data (run under ThreadSanitizer).
TEST_P(LinkingProtectionFrames, OwnAddressesChangeWhileFramesComeIn) {
    db_clear_own();
    db_put_own(kCalled[0], 0);
    std::atomic<bool> stop{false};
    std::thread engine([&] {
        for (int i = 0; !stop.load(); ++i) {
            db_put_own(i % 2 == 0 ? "CCC" : "DDDDD", 1);
            std::this_thread::yield();
        }
    });
    for (const Frame& f : kFrames) {
        if (std::string(f.name) != "Acknowledgement") continue;
        EXPECT_EQ(whole_frames(f, 100, 0), 100) << f.name;
    }
    stop.store(true);
    engine.join();
    db_clear_own();
}

// The operator stores key slots (the key dialog, a command, a database
// loaded) while protected frames come in on the audio thread: the writer
// holds the database lock across the whole table, as the dialog does, and
// rewrites the channel's own slot with the key it holds. The frames still
// come back whole, the receiver never waits for that lock, and the threads
// share no unguarded data (run under ThreadSanitizer).
TEST_P(LinkingProtectionFrames, KeySlotsChangeWhileFramesComeIn) {
    std::atomic<bool> stop{false};
    std::thread operator_thread([&] {
        for (int i = 0; !stop.load(); ++i) {
            {
                CriticalLock hold(db_lock());
                for (int k = 0; k < kDbKeySlots; ++k) {
                    const LpKeySlot other{i & 0xFFFFFF, i, 1 | (i & 4), 1};
                    db_set_key(k, k == kKeySlot ? *db_key(kKeySlot) : other);
                }
                db_publish_keys();
            }
            std::this_thread::yield();
        }
    });
    for (const Frame& f : kFrames) {
        if (std::string(f.name) != "Acknowledgement") continue;
        EXPECT_EQ(whole_frames(f, 100, 0), 100) << f.name;
    }
    stop.store(true);
    operator_thread.join();
}

// What the receiver hears after a frame ends: the silence of a channel
// (the demodulator deciding the same tone over and over) or noise; and the
// engine thread taking the words as they come or only once the frame is
// over (a loaded machine). Either way the frame's conclusion completes: a
// reading of what follows taken for more of the TIS address, or for a word
// that cannot follow one, would cut the address short, and the called
// station would never answer or link.
struct Ending {
    const char* name;
    bool noise;
    bool engine_late;
};
const Ending kEndings[] = {
    {"silence", false, false},
    {"noise", true, false},
    {"silence, engine late", false, true},
    {"noise, engine late", true, true},
};

std::vector<std::string> g_conclusions;

// Sends the frame the composer has queued through the receive side, every
// decoder seeing it (at its own metric), the clock stepping a word at a
// time from `start`, and then three words of the ending; the words reach
// the parser as they come, or all after the frame when the engine is late.
void receive_composed_frame(FakeDemod& demod, std::time_t start, const Ending& e, int k) {
    static constexpr float kMetrics[kDecoderCount] = {0.6f, 1.0f, 0.8f, 0.5f};
    std::vector<int> symbols;
    for (int s = ale_next_tx_symbol(); s != kTxIdle; s = ale_next_tx_symbol()) symbols.push_back(s);
    for (int i = 0; i < 3 * kSymbolsPerWord; ++i)
        symbols.push_back(e.noise ? static_cast<int>(demod.rng() & 7) : k % 8);
    std::vector<RxWordRecord> late;
    for (int n = 0; n < static_cast<int>(symbols.size()); ++n) {
        if (n % kSymbolsPerWord == 0) {
            const std::time_t t = start + (n / kSymbolsPerWord + 1) * kWordPeriodMs / 1000;
            plat_set_clock([t] { return t; });
        }
        for (int d = 0; d < kDecoderCount; ++d) {
            demod.symbols[kDecoderOffsets[d]] = static_cast<std::uint8_t>(symbols[static_cast<std::size_t>(n)]);
            demod.metrics[kDecoderOffsets[d]] = kMetrics[d];
        }
        ale_rx_symbol();
        for (const auto& ev : drain_ring()) {
            if (ev.id != EV_ALE_WORD) continue;
            if (e.engine_late) {
                late.push_back(ev.record);
            } else {
                ale_on_word(ev.record);
            }
        }
    }
    for (const auto& r : late) ale_on_word(r);
    ale_frame_parser_step(kParserEndOfFrame);
}

TEST_P(LinkingProtectionFrames, ConclusionCompletesWhateverFollows) {
    RecordingConsole console;
    ale_parser_set_tap([](int event, const char* text) {
        if (event == EV_RX_THIS_IS) g_conclusions.emplace_back(text);
    });
    // The frames of a handshake as the link protocol composes them.
    const std::function<void()> handshake[] = {
        [] {  // the leading call, with its LQA word
            ale_compose_to_section(1, kCalled);
            AleWord lqa[4];
            const int n = ale_compose_lqa_word(0, lqa);
            for (int i = 0; i < n; ++i) ale_compose_send(lqa[i]);
            ale_compose_tis("AAA");
        },
        [] {  // the acknowledgement
            ale_compose_to_section(1, kCalled);
            ale_compose_tis("AAA");
        },
    };
    for (const Ending& e : kEndings) {
        int frames = 0;
        g_conclusions.clear();
        for (int k = 1; k <= 150; ++k) {
            for (const auto& compose : handshake) {
                use_key(static_cast<std::uint32_t>(k) * 7919u, GetParam().levels);
                // Times all through the minute, the minute's end among them.
                const std::time_t start = kNow + (k * 13) % 60;
                set_clock(start);
                next_frame();
                ale_parser_reset();
                compose();
                receive_composed_frame(demod, start, e, k);
                ++frames;
            }
        }
        EXPECT_EQ(std::count(g_conclusions.begin(), g_conclusions.end(), "AAA"), frames) << e.name;
        EXPECT_EQ(static_cast<int>(g_conclusions.size()), frames) << e.name;
    }
    ale_parser_set_tap(nullptr);
}

std::vector<std::string> g_messages;

// A call with an AMD message, its text in the clear between protected
// words, heard as on the air (every decoder seeing it, times all through
// the minute, silence or noise after it, the engine thread on time or
// late): the message and the conclusion come through whole every time.
// The protected TIS word after the text can look like one more text word,
// and a text word's decryption can look like a TIS word; and the engine
// thread, when it falls behind, parses the message header only after the
// text words have come through the receive side.
TEST_P(LinkingProtectionFrames, AmdMessageComesThroughWhole) {
    RecordingConsole console;
    ale_parser_set_tap([](int event, const char* text) {
        if (event == EV_RX_THIS_IS) g_conclusions.emplace_back(text);
        if (event == EV_RX_AMD) g_messages.emplace_back(text);
    });
    const char* const texts[] = {"HELLO THERE, 73", "QRV 7102 KHZ AT 1800Z"};
    for (const Ending& e : kEndings) {
        int frames = 0, whole = 0;
        g_conclusions.clear();
        g_messages.clear();
        for (int k = 1; k <= 150; ++k) {
            for (int t = 0; t < 2; ++t) {
                const char* const text = texts[t];
                use_key(static_cast<std::uint32_t>(k) * 7919u + static_cast<std::uint32_t>(t) * 104729u,
                        GetParam().levels);
                const std::time_t start = kNow + (k * 13) % 60;
                set_clock(start);
                next_frame();
                ale_parser_reset();
                ale_compose_to_section(1, kCalled);
                AleWord words[40];
                int n = ale_compose_lqa_word(0, words);
                n += ale_compose_amd(text, words + n);
                for (int i = 0; i < n; ++i) ale_compose_send(words[i]);
                ale_compose_tis("AAA");
                receive_composed_frame(demod, start, e, k);
                ++frames;
                const bool got = !g_messages.empty() && g_messages.back() == text && !g_conclusions.empty() &&
                                 g_conclusions.back() == "AAA";
                if (got) ++whole;
                g_messages.clear();
                g_conclusions.clear();
            }
        }
        EXPECT_EQ(whole, frames) << e.name;
    }
    ale_parser_set_tap(nullptr);
}

INSTANTIATE_TEST_SUITE_P(Levels, LinkingProtectionFrames,
                         ::testing::Values(AirCase{"AL1", kLevelsAl0Al1, LP_AL1}, AirCase{"AL2", kLevelsAl2, LP_AL2}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
