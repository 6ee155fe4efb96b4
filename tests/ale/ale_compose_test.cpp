#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ale/coding/ale_frame_mode.h"
#include "ale/send/ale_compose.h"
#include "ale/send/ale_tx.h"
#include "ale/send/ale_txq.h"
#include "core/ale_chars.h"
#include "core/ale_events.h"
#include "core/crc16.h"
#include "core/db_scan.h"
#include "support/test_console.h"
#include "tx_capture.h"

namespace {

class Composer : public ::testing::Test {
protected:
    void SetUp() override {
        AleTestSettings{}.apply();
        ale_tx_init();
        ale_set_frame_mode(FRAME_NORMAL);
        ale_set_tag_state(TAG_NONE);
        ale_crc_reset();
    }
    void TearDown() override { ale_set_frame_mode(FRAME_NORMAL); }

    RecordingConsole console;
    WordCapture capture;
};

TEST_F(Composer, AddressWordsArePiecesOfThreeWithAtFill) {
    const struct {
        const char* address;
        std::vector<W> words;
        bool invalid;
    } cases[] = {
        {"AB", {{PRE_TO, "AB@", 0}}, false},
        {"ABC", {{PRE_TO, "ABC", 0}}, false},
        {"ABCDEFG", {{PRE_TO, "ABC", 0}, {PRE_DATA, "DEF", 0}, {PRE_REP, "G@@", 0}}, false},
        {"ABCDEFGHIJKLMNO",
         {{PRE_TO, "ABC", 0}, {PRE_DATA, "DEF", 0}, {PRE_REP, "GHI", 0}, {PRE_DATA, "JKL", 0}, {PRE_REP, "MNO", 0}},
         false},
        // Outside the basic set: flagged, but a 1 to 15 character address still goes.
        {"a-b", {{PRE_TO, "a-b", 0}}, true},
        {"", {}, true},
        {"ABCDEFGHIJKLMNOP", {}, true},
    };
    for (const auto& c : cases) {
        capture.words().clear();
        const int before = console.count_lines("INVALID ADDRESS\n");
        ale_compose_address(PRE_TO, c.address);
        EXPECT_EQ(capture.words(), make_all(c.words)) << c.address;
        EXPECT_EQ(console.count_lines("INVALID ADDRESS\n") - before, c.invalid ? 1 : 0) << c.address;
    }
}

TEST_F(Composer, ToSectionsRepeatTheListWithRepForShortNeighbours) {
    const struct {
        std::vector<const char*> list;
        std::vector<W> words;
    } cases[] = {
        {{"AB"}, {{PRE_TO, "AB@", 3}, {PRE_TO, "AB@", 4}}},
        {{"ABC", "XYZ"}, {{PRE_TO, "ABC", 3}, {PRE_REP, "XYZ", 4}, {PRE_TO, "ABC", 4}, {PRE_REP, "XYZ", 4}}},
        {{"ABCD", "XYZ"},
         {{PRE_TO, "ABC", 3},
          {PRE_DATA, "D@@", 4},
          {PRE_TO, "XYZ", 4},
          {PRE_TO, "ABC", 4},
          {PRE_DATA, "D@@", 4},
          {PRE_TO, "XYZ", 4}}},
        // Three short names: TO, REP, TO (a REP is never followed by a REP).
        {{"A", "B", "C"},
         {{PRE_TO, "A@@", 3},
          {PRE_REP, "B@@", 4},
          {PRE_TO, "C@@", 4},
          {PRE_REP, "A@@", 4},
          {PRE_TO, "B@@", 4},
          {PRE_REP, "C@@", 4}}},
        {{}, {}},
    };
    for (const auto& c : cases) {
        capture.words().clear();
        ale_crc_add_word(0x123456);
        ale_compose_to_section(static_cast<int>(c.list.size()), c.list.data());
        EXPECT_EQ(capture.words(), make_all(c.words)) << c.list.size();
        EXPECT_EQ(ale_crc_value(), 0xFFFF) << "the TO section resets the running CRC";
    }
}

TEST_F(Composer, ScanningCallLengthFollowsChannelsAndDwell) {
    const char* one[] = {"ABCDE"};
    const char* shared[] = {"ABCXX", "ABCYY", "KLM"};
    const char* allcall[] = {"@@@", "@@@"};
    const struct {
        int scan_rate;  // 0: 1,000 ms dwell, 1: 500 ms
        int count;
        const char** list;
        int channels;
        int words;
    } cases[] = {
        {0, 1, one, 10, 31},    {1, 1, one, 10, 21},
        {1, 1, one, 0, 1},      {1, 3, shared, 10, 22},  // two kept, rounds until at least 21 words
        {0, 3, shared, 10, 32}, {1, 2, allcall, 10, 0},
    };
    for (const auto& c : cases) {
        db_set_scan_rate(c.scan_rate);
        capture.words().clear();
        ale_compose_scanning_call(c.count, c.list, c.channels);
        ASSERT_EQ(static_cast<int>(capture.words().size()), c.words) << c.count << " " << c.channels;
        for (std::size_t i = 0; i < capture.words().size(); ++i) {
            const AleWord w = capture.words()[i];
            if (c.count == 1) {
                EXPECT_EQ(w & kAleWordMask, ale_make_word(PRE_TO, 'A', 'B', 'C'));
            } else {
                const char* first = i % 2 == 0 ? "ABC" : "KLM";
                EXPECT_EQ(w & kAleWordMask,
                          ale_make_word(i % 2 == 0 ? PRE_THRU : PRE_REP, first[0], first[1], first[2]))
                    << i;
            }
        }
        if (!capture.words().empty()) {
            // Tags alternate and the phase ends on tag 2 when its length is odd.
            const int r = (c.scan_rate == 0 ? 3 : 2) * c.channels + 1;
            EXPECT_EQ(ale_word_tag(capture.words()[0]), r % 2 == 1 ? TAG_SCAN_B : TAG_SCAN_A);
            for (std::size_t i = 1; i < capture.words().size(); ++i) {
                EXPECT_NE(ale_word_tag(capture.words()[i]), ale_word_tag(capture.words()[i - 1]));
            }
        }
    }
}

TEST_F(Composer, ScanGroupCallCountsTheChannelsOfTheCurrentGroup) {
    lay_out_channels(4);
    ChannelRecord other_group{};
    other_group.groups = 2;
    db_put_channel(&other_group, 9);
    db_set_scan_rate(1);
    EXPECT_EQ(db_scan_channel_count(), 4);
    const char* one[] = {"XY"};
    ale_compose_scan_group_call(1, one);
    EXPECT_EQ(capture.words().size(), 9u);
    EXPECT_EQ(capture.words()[0] & kAleWordMask, ale_make_word(PRE_TO, 'X', 'Y', '@'));
}

TEST_F(Composer, SoundingRepeatsTheOwnAddressToCoverTheScan) {
    lay_out_channels(5);
    const struct {
        int scan_rate;
        const char* own;
        int repetitions;
    } cases[] = {
        {0, "ABCDEF", (3 * 5 + 2) / 2},
        {1, "ABCDEF", (2 * 5 + 2) / 2},
        {1, "K1X", 2 * 5 + 2},
        {1, "", 0},
    };
    for (const auto& c : cases) {
        db_set_scan_rate(c.scan_rate);
        capture.words().clear();
        ale_compose_tws_sounding(c.own);
        const int w = ale_address_words(c.own);
        ASSERT_EQ(static_cast<int>(capture.words().size()), c.repetitions * w) << c.own;
        for (std::size_t i = 0; i < capture.words().size(); i += w) {
            EXPECT_EQ(ale_word_preamble(capture.words()[i]), PRE_TWS);
        }
        if (!capture.words().empty()) {
            EXPECT_EQ(ale_word_tag(capture.words()[0]), TAG_SCAN_A);
        }
    }
}

TEST_F(Composer, ConclusionsCarryTheOwnAddressTaggedAsAddressWords) {
    ale_compose_tis("ABCD");
    ale_compose_tws("K");
    ale_crc_add_word(0x111111);
    ale_compose_from("ZZ");
    EXPECT_EQ(capture.words(),
              make_all({{PRE_TIS, "ABC", 4}, {PRE_DATA, "D@@", 4}, {PRE_TWS, "K@@", 4}, {PRE_FROM, "ZZ@", 4}}));
    EXPECT_EQ(ale_crc_value(), 0xFFFF);
}

TEST_F(Composer, AmdTextWordsByFrameMode) {
    const std::string ninety(90, 'Q');
    const std::string ninety_one(91, 'Q');
    const struct {
        std::string text;
        int mode;
        int words;  // including the CRC word in ALTERNATE mode
    } cases[] = {
        {"HELLO", FRAME_NORMAL, 2},       {"HELLO", FRAME_ALTERNATE, 3},
        {"ABC", FRAME_NORMAL, 1},         {"", FRAME_NORMAL, 0},
        {ninety, FRAME_NORMAL, 30},       {ninety_one, FRAME_NORMAL, 0},
        {ninety_one, FRAME_ALTERNATE, 1},
    };
    for (const auto& c : cases) {
        ale_set_frame_mode(c.mode);
        ale_crc_reset();
        AleWord out[kAleFrameWords] = {};
        const int n = ale_compose_amd(c.text.c_str(), out);
        ASSERT_EQ(n, c.words) << c.text.size() << " mode " << c.mode;
        const int text_words = c.mode == FRAME_ALTERNATE ? n - 1 : n;
        for (int i = 0; i < text_words; ++i) {
            const int pre = i == 0 ? PRE_CMD : (i % 2 ? PRE_DATA : PRE_REP);
            EXPECT_EQ(ale_word_preamble(out[i]), pre) << i;
            EXPECT_EQ(ale_word_tag(out[i]), i == 0 ? TAG_MESSAGE : TAG_NONE) << i;
        }
        if (c.mode == FRAME_ALTERNATE) {
            EXPECT_TRUE(ale_is_cmd_x_word(out[n - 1] & kAleWordMask));
        }
    }
    ale_set_frame_mode(FRAME_NORMAL);
    AleWord out[2];
    ASSERT_EQ(ale_compose_amd("HELLO", out), 2);
    EXPECT_EQ(out[0], make({PRE_CMD, "HEL", TAG_MESSAGE}));
    EXPECT_EQ(out[1], make({PRE_DATA, "LO ", TAG_NONE}));
}

TEST_F(Composer, AmdCharactersAreMaskedToTheAleSet) {
    AleWord out[2];
    ASSERT_EQ(ale_compose_amd("ab{\x01~z", out), 2);
    // Lower case would turn the CMD word into a CMD function ('a' is LQA).
    EXPECT_EQ(out[0] & kAleWordMask, ale_make_word(PRE_CMD, 'A', 'B', '?'));
    EXPECT_EQ(out[1] & kAleWordMask, ale_make_word(PRE_DATA, '?', '?', 'Z'));
    for (int c = 0; c < 256; ++c) EXPECT_TRUE(ale_char_is_expanded(ale_amd_char(c))) << c;
}

TEST_F(Composer, CrcWordMatchesBinasciiCrcHqx) {
    // Expected values: binascii.crc_hqx(words as 3 big-endian bytes each,
    // 0xFFFF) ^ 0xFFFF.
    AleWord out[4];
    ale_compose_amd("HELLO", out);
    ale_compose_crc_word(out + 2);
    EXPECT_EQ(out[2], ale_word_with_tag(kCrcWordBase + 0x5E12, TAG_MESSAGE));
    EXPECT_EQ(ale_crc_value(), 0xFFFF) << "the CRC word resets the running CRC";

    ale_compose_crc_word(out);
    EXPECT_EQ(out[0] & kAleWordMask, 0xDE0000) << "after no message words";
    EXPECT_EQ(ale_word_char1(out[0]), 'x');

    ale_compose_lqa_word(0, out);
    ale_compose_crc_word(out + 1);
    EXPECT_EQ(out[1] & kAleWordMask, kCrcWordBase + 0xFF27);
    EXPECT_EQ(ale_word_char1(out[1]), '{') << "CRC bits 14 and 15 spill into the first character";
    EXPECT_TRUE(ale_is_cmd_x_word(out[1] & kAleWordMask));
}

TEST_F(Composer, LqaWordFieldsStayInTheirPlaces) {
    auto value = [](int mp, int sinad, int ber) { return ber | (sinad << 6) | (mp << 12); };
    const struct {
        std::int32_t stored;
        int ka1;
        int mp, sinad, ber;
    } cases[] = {
        {kLqaNoValue, 0, 7, 31, 31},      {kLqaNoValue, 1, 7, 31, 31},
        {value(2, 17, 4), 0, 2, 17, 26},  {value(0, 0, 0), 0, 0, 0, 30},
        {value(0, 30, 30), 1, 0, 30, 0},  {value(3, 45, 50), 0, 3, 30, 31},  // BER "F" and SINAD above 30
        {value(1, 12, 40), 0, 1, 12, 31},                                    // BER out of range
        {value(1, 49, 49), 0, 1, 31, 31},
    };
    for (const auto& c : cases) {
        const AleWord w = ale_lqa_word(c.stored, c.ka1, true);
        EXPECT_EQ(ale_word_preamble(w), PRE_CMD);
        EXPECT_EQ(ale_word_char1(w), 'a');
        EXPECT_EQ((w >> 13) & 1, c.ka1);
        EXPECT_EQ((w >> 10) & 7, c.mp);
        EXPECT_EQ((w >> 5) & 31, c.sinad);
        EXPECT_EQ(w & 31, c.ber);
    }
}

TEST_F(Composer, LqaWordReadsTheCalledStationsCellOfTheCurrentChannel) {
    lay_out_channels(3, 2);
    OtherAddressRecord* k1 = add_station("K1ABC");
    ASSERT_NE(k1, nullptr);
    k1->cells[2].other = 5 | (20 << 6) | (1 << 12);
    k1->cells[3].other = 0;

    AleWord out[2];
    ale_tx_set_called_one("K1ABC");
    ASSERT_EQ(ale_compose_lqa_word(1, out), 1);
    EXPECT_EQ(out[0], ale_word_with_tag(kLqaWordBase + (1 << 13) + (1 << 10) + (20 << 5) + 25, TAG_MESSAGE));

    ale_tx_set_called_one("NOBODY");
    ale_compose_lqa_word(1, out);
    EXPECT_EQ(out[0] & kAleWordMask, kLqaWordBase + (1 << 13) + (7 << 10) + (31 << 5) + 31);

    ale_set_frame_mode(FRAME_ALTERNATE);
    ASSERT_EQ(ale_compose_lqa_word(0, out), 2);
    EXPECT_TRUE(ale_is_cmd_x_word(out[1] & kAleWordMask));
}

TEST_F(Composer, ItemWordsAreCopiedAndFoldedIntoTheCrc) {
    const AleWord words[] = {0x123456, ale_word_with_tag(0x654321, TAG_MESSAGE)};
    AleTxItem* item = ale_item_words(words, 2);
    AleWord out[2];
    ASSERT_EQ(ale_copy_item_words(item, out), 2);
    EXPECT_EQ(out[0], words[0]);
    EXPECT_EQ(out[1], words[1]) << "the item's own tag stays";
    int crc = 0xFFFF;
    crc16_24bit(0x123456, &crc);
    crc16_24bit(0x654321, &crc);
    EXPECT_EQ(ale_crc_value(), crc);
    ale_item_free(item);
}

}  // namespace
