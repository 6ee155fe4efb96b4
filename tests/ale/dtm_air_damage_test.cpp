// DTM frames damaged as the air damages them, played through the word
// layer: words the Golay code sees in error, words lost in a fade, frames
// cut short. None of them may come out as AMD text.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "ale/coding/ale_frame_mode.h"
#include "ale/coding/ale_word.h"
#include "data_msg_fixture.h"
#include "support/test_console.h"

namespace {

constexpr std::int32_t kText = kDtmHeaderBase | kDataFlagT;
constexpr char kMark = static_cast<char>(kAmdBadChar);

using Tones = std::vector<std::uint8_t>;

// What a word alone reads as at the receiver: poor, or the word sent.
struct Reading {
    bool poor;
    AleWord word;
};

Reading read_alone(const std::uint8_t* tones) {
    WordDecoder d;
    for (int i = 0; i < kSymbolsPerWord; ++i) word_decoder_push(d, tones[i], 1.0f);
    word_decoder_decode(d);
    return {word_decoder_poor(d, db_get_frame_errors(), db_get_frame_votes()), d.codeword_a & kAleWordMask};
}

void tribits_to_bits(const std::uint8_t* t, std::uint8_t bits[kCodedBitsPerWord]) {
    for (int j = 0; j < kSymbolsPerWord; ++j)
        for (int k = 0; k < 3; ++k) bits[3 * j + k] = static_cast<std::uint8_t>((t[j] >> (2 - k)) & 1);
}

class DtmAirDamageTest : public DataRxFixture, public ::testing::WithParamInterface<unsigned> {
protected:
    // The tones of one in-link frame to KLM from XYZ carrying the piece, as
    // the transmit side composes it.
    Tones compose(const AleTxItem* item) {
        const char* to[] = {"KLM"};
        ale_crc_reset();
        ale_compose_to_section(1, to);
        AleWord w[kAleFrameWords];
        const int n = ale_build_item(item, w, kAleFrameWords);
        ale_send_words(w, n);
        ale_compose_tis("XYZ");
        Tones tones;
        for (int s = ale_next_tx_symbol(); s != kTxIdle; s = ale_next_tx_symbol())
            if (s < 8) tones.push_back(static_cast<std::uint8_t>(s));
        // Two TO words, the piece's words, one TIS word.
        EXPECT_EQ(tones.size(), static_cast<std::size_t>(n + 3) * kSymbolsPerWord);
        return tones;
    }
    // Plays the tones into the word receiver a word period at a time, the
    // records taken as the engine thread takes them.
    void play(const Tones& tones) {
        for (std::size_t i = 0; i < tones.size(); i += kSymbolsPerWord) {
            for (std::size_t j = 0; j < kSymbolsPerWord && i + j < tones.size(); ++j)
                demod.tribit(tones[i + j], kOffset);
            pump();
        }
    }
    std::vector<std::string> amd_texts() const {
        std::vector<std::string> out;
        for (const auto& r : raised)
            if (r.event == EV_RX_AMD || r.event == EV_RX_QAMD) out.push_back(r.text);
        return out;
    }
};

// Thousands of DTM pieces (text and binary, short and long forms, to this
// station with an acknowledgement asked for), each frame damaged in one to
// four words of its message and one time in four cut short, the header
// among the damaged words one time in two. Frames in which a damaged word,
// read alone, decodes cleanly into another valid word are beyond what the
// word layer can see and are counted apart. The counts are printed.
TEST_P(DtmAirDamageTest, NoDamagedDtmIsShownAsAmdText) {
    RecordingConsole console;
    std::mt19937 rng(GetParam());
    const std::string charset = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 .,?";
    constexpr int kFrames = 3000;
    int visible = 0, unseen = 0, shown = 0, shown_unmarked = 0, unseen_shown = 0;
    int golay_words = 0, lost_words = 0, cut_frames = 0, header_damaged = 0, long_form = 0, left_open = 0;
    for (int f = 0; f < kFrames; ++f) {
        const bool text = rng() % 4 != 0;
        // Mostly short pieces (the test's time goes with the words played),
        // one in four up to the long form.
        const int most = rng() % 4 == 0 ? (text ? 120 : 100) : 40;
        const int length = 1 + static_cast<int>(rng() % static_cast<unsigned>(most));
        long_form += length > (text ? 93 : 81) ? 1 : 0;
        std::string data;
        for (int i = 0; i < length; ++i)
            data += text ? charset[rng() % charset.size()] : static_cast<char>(rng() & 0xFF);
        const std::int32_t flags = (text ? kText : kDtmHeaderBase) | ((f & 1) ? kDataFlagA : 0) | kDataFlagK;
        Tones tones = compose(piece(ITEM_DTM, flags, data.data(), length));
        const int count = static_cast<int>(tones.size()) / kSymbolsPerWord;
        // Words 0 and 1 are the TO section, 2 the header; the CRC word and
        // the TIS word close the frame.
        constexpr int kHeader = 2;
        const int crc = count - 2;
        bool seen = true;
        std::string what;
        auto damage = [&](int w) {
            std::uint8_t* t = tones.data() + static_cast<std::ptrdiff_t>(w) * kSymbolsPerWord;
            const Reading before = read_alone(t);
            if (rng() % 2 == 0) {
                // Four bits of one Golay codeword in every copy: the code
                // sees them and cannot mend them.
                std::uint8_t b[kCodedBitsPerWord];
                tribits_to_bits(t, b);
                const int half = static_cast<int>(rng() % 2);
                std::vector<int> at;
                while (at.size() < 4) {
                    const int p = half + 2 * static_cast<int>(rng() % 24);
                    if (std::find(at.begin(), at.end(), p) == at.end()) at.push_back(p);
                }
                for (int p : at)
                    for (int c = 0; c < 3; ++c) b[49 * c + p] ^= 1;
                ale_bits_to_tribits(b, t);
                ++golay_words;
                what += "Golay " + std::to_string(w) + ", ";
            } else {
                // Lost in a fade: the word period holds noise.
                for (int i = 0; i < kSymbolsPerWord; ++i) t[i] = static_cast<std::uint8_t>(rng() & 7);
                ++lost_words;
                what += "lost " + std::to_string(w) + ", ";
            }
            const Reading r = read_alone(t);
            if (!r.poor && r.word != before.word) seen = false;
        };
        const auto any_message_word = [&] {
            return kHeader + static_cast<int>(rng() % static_cast<unsigned>(crc - kHeader + 1));
        };
        if (rng() % 2 == 0) {
            damage(kHeader);
            ++header_damaged;
        }
        for (int k = 1 + static_cast<int>(rng() % 3); k > 0; --k) damage(any_message_word());
        int kept = count;
        if (rng() % 4 == 0) {
            // Cut short: the transmission stops after a word of the
            // message.
            kept = any_message_word();
            tones.resize(static_cast<std::size_t>(kept) * kSymbolsPerWord);
            ++cut_frames;
            what += "cut at " + std::to_string(kept) + ", ";
        }
        // Noise after the transmission; the cut's noise must read poor too.
        for (int i = 0; i < 3 * kSymbolsPerWord; ++i) tones.push_back(static_cast<std::uint8_t>(rng() & 7));
        if (kept < count && !read_alone(tones.data() + static_cast<std::ptrdiff_t>(kept) * kSymbolsPerWord).poor)
            seen = false;
        dtm_rx_reset();
        begin();
        play(tones);
        // A frame still open after the noise ends before the next frame
        // begins, so that each DTM frame is heard on its own: an AQC-ALE
        // frame the receiver took up among the damaged words, in more
        // noise, as a longer silence would end it (its words run on into
        // the next frame otherwise); one whose words were taken for a DBM's
        // blocks, or that still counts poor words, here, as the end of the
        // link would.
        bool open = false;
        for (int extra = 0; extra < 6 && demod.synchronised && ale_rx_frame_mode() == FRAME_ALTERNATE; ++extra) {
            open = true;
            noise(1);
        }
        left_open += open ? 1 : 0;
        if (ale_parser_state() != PS_IDLE || ale_rx_capture()) {
            ++left_open;
            ale_frame_parser_step(kParserEndOfFrame);
            cmd_reset_state();
        }
        const auto texts = amd_texts();
        if (!seen) {
            ++unseen;
            unseen_shown += texts.empty() ? 0 : 1;
            continue;
        }
        ++visible;
        shown += texts.empty() ? 0 : 1;
        for (const auto& t : texts) {
            if (t.find(kMark) != std::string::npos) continue;
            ++shown_unmarked;
            ADD_FAILURE() << "frame " << f << " (" << (text ? "text" : "binary") << ", " << length << "): " << what
                          << "shown as AMD text " << t;
        }
    }
    std::printf(
        "[ air damage ] seed %u: %d damaged DTM frames the word layer can see (%d words with Golay errors,"
        " %d lost, %d frames cut, %d headers damaged, %d in the long form), %d shown as AMD (%d unmarked);"
        " %d more with a word turned into another valid word, %d of them shown as AMD; %d frames still open"
        " after the noise\n",
        GetParam(), visible, golay_words, lost_words, cut_frames, header_damaged, long_form, shown, shown_unmarked,
        unseen, unseen_shown, left_open);
    // The damage is what it says it is, and the word layer sees it.
    EXPECT_GE(visible, kFrames * 99 / 100);
    EXPECT_GT(cut_frames, kFrames / 5);
    EXPECT_GT(long_form, kFrames / 30);
    EXPECT_EQ(shown_unmarked, 0);
    EXPECT_EQ(shown, 0);
}

// Seeds 100 to 111 hold a frame whose failure left the receiver to find its
// timing again inside the data words, and read them out of step as AMD.
INSTANTIATE_TEST_SUITE_P(Seeds, DtmAirDamageTest,
                         ::testing::Values(1u, 2u, 3u, 4u, 100u, 101u, 102u, 103u, 104u, 105u, 106u, 107u, 108u, 109u,
                                           110u, 111u));

}  // namespace
