// Received text from damaged words: AMD words the word receiver marks poor,
// data messages whose header arrived damaged, and the fill of long DTM
// texts. The damaged words are real coded words (the station's own word
// coder) with chosen air bits flipped, decoded by the station's own word
// decoder and marked poor by the receiver's limits.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "ale/coding/ale_frame_mode.h"
#include "ale/coding/ale_word.h"
#include "data_msg_fixture.h"
#include "support/test_console.h"

namespace {

constexpr std::int32_t kText = kDtmHeaderBase | kDataFlagT;
constexpr char kMark = static_cast<char>(kAmdBadChar);

// Flips of air bits: (copy 0 to 2, position 0 to 48 in the copy). Even
// positions carry the first Golay codeword from its top bit, odd ones the
// second.
using Flips = std::vector<std::pair<int, int>>;

Flips in_every_copy(std::initializer_list<int> positions) {
    Flips f;
    for (int c = 0; c < 3; ++c)
        for (int p : positions) f.emplace_back(c, p);
    return f;
}

// Every air bit in which the word differs from another valid word: an
// error the Golay code cannot see (it decodes cleanly to the other word).
Flips into_word(AleWord from, AleWord to) {
    std::uint8_t a[kCodedBitsPerWord], b[kCodedBitsPerWord];
    ale_word_to_bits(from, a);
    ale_word_to_bits(to, b);
    Flips f;
    for (int i = 0; i < kCodedBitsPerWord; ++i)
        if (a[i] != b[i]) f.emplace_back(i / 49, i % 49);
    return f;
}

// The word as the receiver hands it on after the channel flipped the bits.
RxWordRecord received(AleWord w, const Flips& flips) {
    std::uint8_t bits[kCodedBitsPerWord], tribits[kSymbolsPerWord];
    ale_word_to_bits(w & kAleWordMask, bits);
    for (auto [copy, pos] : flips) bits[49 * copy + pos] ^= 1;
    ale_bits_to_tribits(bits, tribits);
    WordDecoder d;
    for (auto t : tribits) word_decoder_push(d, t, 1.0f);
    word_decoder_decode(d);
    RxWordRecord r{};
    r.word = d.codeword_a & kAleWordMask;
    r.vote_errors = d.vote_errors;
    r.golay_errors = d.golay_errors;
    r.signal_quality = 10.0;
    r.poor = (d.golay_errors > db_get_frame_errors() || d.vote_errors > db_get_frame_votes()) ? 1 : 0;
    return r;
}

// Noise on the air: every bit of every copy random; with keep_preamble the
// three preamble bits come through (a word still parsed where it was sent).
Flips noise_flips(std::mt19937& rng, bool keep_preamble = false) {
    Flips f;
    for (int c = 0; c < 3; ++c)
        for (int p = 0; p < 48; ++p)
            if ((rng() & 1) && !(keep_preamble && (p == 0 || p == 2 || p == 4))) f.emplace_back(c, p);
    return f;
}

// A plain AMD as the sender composes it: CMD word with the first three
// characters, then DATA, REP, ... (the text a whole number of words).
std::vector<AleWord> amd_words(const std::string& text) {
    std::vector<AleWord> w;
    for (std::size_t i = 0; i < text.size(); i += 3) {
        const int p = i == 0 ? PRE_CMD : ((i / 3) % 2 == 1 ? PRE_DATA : PRE_REP);
        w.push_back(ale_make_word(p, text[i], text[i + 1], text[i + 2]));
    }
    return w;
}

class DamagedTextTest : public DataRxFixture {
protected:
    void feed_record(const RxWordRecord& r) { ale_on_word(r); }
    // TO KLM, the words (word i damaged by flips[i] where given), TIS XYZ.
    void frame(const std::vector<AleWord>& words, const std::vector<Flips>& flips, std::vector<int>* poor = nullptr) {
        frame_start();
        for (std::size_t i = 0; i < words.size(); ++i) {
            const RxWordRecord r = received(words[i], i < flips.size() ? flips[i] : Flips{});
            if (poor != nullptr && r.poor) poor->push_back(static_cast<int>(i));
            feed_record(r);
        }
        frame_end();
    }
    std::vector<std::string> amd_texts() const {
        std::vector<std::string> out;
        for (const auto& r : raised)
            if (r.event == EV_RX_AMD || r.event == EV_RX_QAMD) out.push_back(r.text);
        return out;
    }
};

const std::string kAmd = "MEET AT THE NORTH GATE AT TEN";  // 29 characters
const std::string kAmdText = kAmd + " ";                   // 10 whole words

// A word the receiver marks poor never shows as text: its three places
// carry the mark and the rest of the text is intact. A word that is
// damaged but corrected shows as sent.
TEST_F(DamagedTextTest, PoorAmdWordsAreMarkedAndCorrectedOnesShowAsSent) {
    std::mt19937 rng(42);
    struct Case {
        const char* what;
        int word;  // index of the damaged word (0 the CMD word)
        Flips flips;
        bool poor;
    };
    const std::vector<Case> cases = {
        {"two data and two check bits of the first codeword in every copy: Golay cannot correct", 3,
         in_every_copy({8, 10, 24, 26}), true},
        {"four bits of the second codeword, the last word", 9, in_every_copy({1, 3, 5, 7}), true},
        {"copies at noise level", 5, noise_flips(rng, true), true},
        {"copies at noise level in the first DATA word", 1, noise_flips(rng, true), true},
        {"three bits in every copy: corrected", 4, in_every_copy({0, 2, 4}), false},
        {"one copy wholly damaged: the other two outvote it", 2, {{1, 0}, {1, 1}, {1, 5}, {1, 9}, {1, 20}}, false},
    };
    const std::vector<AleWord> words = amd_words(kAmdText);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        begin();
        std::vector<Flips> flips(words.size());
        flips[static_cast<std::size_t>(c.word)] = c.flips;
        std::vector<int> poor;
        frame(words, flips, &poor);
        // The fixture damages what it says it does, and the word is still
        // parsed where it was sent.
        ASSERT_EQ(poor, c.poor ? std::vector<int>{c.word} : std::vector<int>{});
        const AleWord got = received(words[static_cast<std::size_t>(c.word)], c.flips).word;
        ASSERT_EQ(ale_word_preamble(got), ale_word_preamble(words[static_cast<std::size_t>(c.word)]));
        if (c.poor) {
            ASSERT_NE(got, words[static_cast<std::size_t>(c.word)]);
        }
        const auto texts = amd_texts();
        if (!c.poor) {
            EXPECT_EQ(texts, std::vector<std::string>{kAmdText});
            continue;
        }
        ASSERT_EQ(texts.size(), 1u);
        std::string expected = kAmdText;
        expected.replace(static_cast<std::size_t>(3 * c.word), 3, 3, kMark);
        EXPECT_EQ(texts[0], expected);
    }
}

// A poor CMD word does not say that AMD text follows (a damaged data
// message header or CRC word reads as one as easily): nothing is reported,
// whatever the words after it.
TEST_F(DamagedTextTest, AmdBegunByAPoorCmdWordIsNotReported) {
    std::mt19937 rng(7);
    const std::vector<AleWord> words = amd_words(kAmdText);
    for (const Flips& f : {in_every_copy({10, 12, 14, 16}), noise_flips(rng, true)}) {
        begin();
        std::vector<int> poor;
        frame(words, {f}, &poor);
        ASSERT_EQ(poor, std::vector<int>{0});
        ASSERT_EQ(ale_word_preamble(received(words[0], f).word), PRE_CMD);
        EXPECT_TRUE(amd_texts().empty()) << amd_texts()[0];
    }
}

// A coded AMD carries no mark (every code means a word or a character): one
// with a poor word is not reported; an intact one is.
TEST_F(DamagedTextTest, CodedAmdWithAPoorWordIsNotReported) {
    const std::vector<AleWord> words = {ale_make_word(PRE_CMD, 0, 24, 96), ale_make_word(PRE_DATA, 'X', 25, 26)};
    frame(words, {});
    EXPECT_EQ(amd_texts().size(), 1u);
    begin();
    std::vector<int> poor;
    frame(words, {{}, in_every_copy({8, 10, 24, 26})}, &poor);
    ASSERT_EQ(poor, std::vector<int>{1});
    EXPECT_TRUE(amd_texts().empty());
}

// A DTM whose header the channel turned into another valid word that
// begins with a text character (the Golay code sees nothing) reads as an
// AMD up to its CRC word: it is no AMD and is shown as none.
TEST_F(DamagedTextTest, DataMessageWithADamagedHeaderIsNotShownAsAmd) {
    RecordingConsole console;
    const std::string text = "WIND FROM THE WEST AT TEN KNOTS";
    const std::vector<AleWord> w =
        dtm_words(piece(ITEM_DTM, kText | kDataFlagK, text.data(), static_cast<int>(text.size())));
    struct Case {
        const char* what;
        int word;
        Flips flips;
    };
    // 'd' to 'D' and to '$': one bit of the first character each.
    const AleWord header = w[0] & kAleWordMask;
    // The first data word read as a CMD word, poor: the parser leaves the
    // data message, and the REP word after it reads as an AMD header.
    Flips to_cmd = into_word(w[1], (w[1] & 0x1FFFFF) | (PRE_CMD << 21));
    for (const auto& f : in_every_copy({1, 3, 5, 7})) to_cmd.push_back(f);
    const std::vector<Case> cases = {
        {"header read as another word beginning with D", 0, into_word(header, header ^ (0x20 << 14))},
        {"header read as another word beginning with $", 0, into_word(header, header ^ (0x40 << 14))},
        {"header uncorrectable", 0, in_every_copy({0, 2, 4, 6})},
        {"a data word read as a poor CMD word", 1, to_cmd},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        begin();
        std::vector<Flips> flips(w.size());
        flips[static_cast<std::size_t>(c.word)] = c.flips;
        if (c.word == 1) {
            const RxWordRecord r = received(w[1], c.flips);
            ASSERT_TRUE(r.poor);
            ASSERT_EQ(ale_word_preamble(r.word), PRE_CMD);
        }
        frame(w, flips);
        EXPECT_TRUE(amd_texts().empty()) << (amd_texts().empty() ? "" : amd_texts()[0]);
        EXPECT_EQ(ale_rx_last_amd(), nullptr);
        EXPECT_EQ(con_message_text(), "");
    }
}

// Words that look like AMD text where a data message's header or words were
// lost: a REP word after a poor CMD word (a lost data word reads as one),
// any CMD word after a parser error has made the receiver find its word
// timing again, or after a garbled word of the called section that was
// passed over. Each is shown against the same frame without the damage,
// whose AMD is shown.
TEST_F(DamagedTextTest, AmdAfterALostWordOfTheFrameIsNotReported) {
    const TestWord lqa{PRE_CMD, "a\x01\x02"};
    const TestWord lqa_poor{PRE_CMD, "a\x01\x02", true, 33, 10.0, 3};
    // Not an address word (characters outside the basic set): a parser
    // error in the TO section.
    const TestWord broken{PRE_REP, "b'e"};
    // The same word come poor: passed over, the call goes on.
    const TestWord garbled{PRE_REP, "b'e", true, 0, 10.0, 4};
    struct Case {
        const char* what;
        std::vector<TestWord> words;  // after TO KLM, TO KLM
        bool shown;
    };
    const std::vector<Case> cases = {
        {"AMD as the repeat of a CMD word", {lqa, {PRE_REP, "HEL"}, {PRE_DATA, "LO "}}, true},
        {"REP after a poor CMD word", {lqa_poor, {PRE_REP, "HEL"}, {PRE_DATA, "LO "}}, false},
        {"AMD after the called section", {{PRE_CMD, "HEL"}, {PRE_DATA, "LO "}}, true},
        {"CMD word after a parser error", {broken, {PRE_CMD, "HEL"}, {PRE_DATA, "LO "}}, false},
        {"CMD word after a garbled word passed over", {garbled, {PRE_CMD, "HEL"}, {PRE_DATA, "LO "}}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        begin();
        feed({{PRE_TO, "KLM"}, {PRE_TO, "KLM"}});
        feed(c.words);
        feed({{PRE_TIS, "XYZ"}});
        end_frame();
        EXPECT_EQ(amd_texts(), c.shown ? std::vector<std::string>{"HELLO "} : std::vector<std::string>{});
    }
}

// A long text DTM that does not fill its last word (a peer may send any
// length in the long form) is shown without the fill.
TEST_F(DamagedTextTest, LongDtmTextIsShownWithoutItsFill) {
    RecordingConsole console;
    std::string all;
    for (int i = 0; i < 120; ++i) all += static_cast<char>('a' + i % 26);
    bool piece_bit = false;
    for (int length : {94, 95, 96, 100, 118, 119}) {
        SCOPED_TRACE(length);
        const std::string text = all.substr(0, static_cast<std::size_t>(length));
        const std::vector<AleWord> w =
            dtm_words(piece(ITEM_DTM, kText | (piece_bit ? kDataFlagA : 0), text.data(), length));
        piece_bit = !piece_bit;
        ASSERT_EQ(w.size(), static_cast<std::size_t>((length + 2) / 3 + 2));
        frame(w, {});
        EXPECT_EQ(con_message_text(), text);
        con_clear_screen();
    }
}

// Over thousands of frames with words damaged at random (noise, a few
// bits, whole words turned into others): no poor word enters an AMD text
// unmarked, no damaged DTM shows as AMD. The counts are printed.
TEST_F(DamagedTextTest, CampaignOverThousandsOfDamagedFrames) {
    RecordingConsole console;
    std::mt19937 rng(2026);
    auto damage = [&](AleWord w) -> Flips {
        switch (rng() % 4) {
            case 0: return noise_flips(rng);
            case 1: {  // 4 to 12 bits in every copy
                Flips f;
                const int n = 4 + static_cast<int>(rng() % 9);
                for (int i = 0; i < n; ++i) {
                    const int p = static_cast<int>(rng() % 48);
                    for (int c = 0; c < 3; ++c) f.emplace_back(c, p);
                }
                return f;
            }
            case 2: return into_word(w, w ^ (1 << (rng() % 21)));
            default: {  // random bits of random copies
                Flips f;
                const int n = 10 + static_cast<int>(rng() % 60);
                for (int i = 0; i < n; ++i) f.emplace_back(static_cast<int>(rng() % 3), static_cast<int>(rng() % 48));
                return f;
            }
        }
    };
    const std::string charset = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 .,?";
    constexpr int kFrames = 3000;
    int amd_poor_unmarked = 0, amd_poor = 0, dtm_as_amd = 0, dtm_damaged = 0, dtm_unseen = 0, dtm_unseen_as_amd = 0;
    for (int f = 0; f < kFrames; ++f) {
        // An AMD frame with one to three damaged words.
        std::string t;
        const int nw = 2 + static_cast<int>(rng() % 25);
        for (int i = 0; i < 3 * nw; ++i) t += charset[rng() % charset.size()];
        const std::vector<AleWord> aw = amd_words(t);
        std::vector<Flips> af(aw.size());
        for (int k = 1 + static_cast<int>(rng() % 3); k > 0; --k) {
            const std::size_t i = 1 + rng() % (aw.size() - 1);
            af[i] = damage(aw[i]);
        }
        begin();
        // The characters of each poor word that are not the ones sent.
        std::vector<std::string> wrong;
        frame_start();
        for (std::size_t i = 0; i < aw.size(); ++i) {
            const RxWordRecord r = received(aw[i], af[i]);
            if (r.poor) {
                ++amd_poor;
                const std::string got = {static_cast<char>(ale_word_char1(r.word)),
                                         static_cast<char>(ale_word_char2(r.word)),
                                         static_cast<char>(ale_word_char3(r.word))};
                bool sent = false;  // the same characters sent elsewhere in the text
                for (std::size_t at = 0; at < t.size(); at += 3) sent = sent || t.compare(at, 3, got) == 0;
                if (!sent) wrong.push_back(got);
            }
            feed_record(r);
        }
        frame_end();
        for (const auto& shown : amd_texts()) {
            for (std::size_t at = 0; at + 3 <= shown.size(); at += 3)
                for (const auto& g : wrong) amd_poor_unmarked += shown.compare(at, 3, g) == 0 ? 1 : 0;
        }
        // A DTM frame with one to three damaged words, the header among
        // them one time in two.
        std::string d;
        const int nd = 5 + static_cast<int>(rng() % 89);
        for (int i = 0; i < nd; ++i) d += charset[rng() % charset.size()];
        const std::vector<AleWord> dw = dtm_words(piece(ITEM_DTM, kText | ((f & 1) ? kDataFlagA : 0), d.data(), nd));
        dtm_rx_reset();
        std::vector<Flips> df(dw.size());
        if (rng() & 1) df[0] = damage(dw[0]);
        for (int k = 1 + static_cast<int>(rng() % 2); k > 0; --k) {
            const std::size_t i = rng() % dw.size();
            df[i] = damage(dw[i]);
        }
        // Damage that left a wrong word the receiver did not mark poor (a
        // valid other word in every copy) is beyond what the word layer
        // can know: such frames are counted apart.
        bool seen = true;
        for (std::size_t i = 0; i < dw.size(); ++i) {
            const RxWordRecord r = received(dw[i], df[i]);
            seen = seen && (r.poor || r.word == (dw[i] & kAleWordMask));
        }
        begin();
        frame(dw, df);
        if (!seen) {
            ++dtm_unseen;
            dtm_unseen_as_amd += amd_texts().empty() ? 0 : 1;
            continue;
        }
        ++dtm_damaged;
        dtm_as_amd += amd_texts().empty() ? 0 : 1;
    }
    std::printf(
        "[ campaign ] %d AMD frames: %d poor words, %d shown unmarked; %d damaged DTM frames, %d shown as AMD;"
        " %d more with a word turned into another valid word, %d of them shown as AMD\n",
        kFrames, amd_poor, amd_poor_unmarked, dtm_damaged, dtm_as_amd, dtm_unseen, dtm_unseen_as_amd);
    EXPECT_GT(amd_poor, kFrames / 2);  // the campaign does damage words
    EXPECT_EQ(amd_poor_unmarked, 0);
    EXPECT_EQ(dtm_as_amd, 0);
}

}  // namespace
