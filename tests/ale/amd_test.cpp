/*
 * Tests coded AMD text at three points: typing it into a composed string, packing its codes into
 * words, and expanding received codes into text. A code is a character, a common word, a
 * dictionary switch or, from 96 up, a line of the current dictionary, so decoding depends on the
 * two files loaded beforehand. The dictionaries are shared by the whole program, which is why the
 * fixture writes its own files and empties the dictionaries afterwards. Encoding also feeds a
 * running CRC that has to be reset before each message.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "ale/coding/amd_entry.h"
#include "ale/frames/amd.h"
#include "ale/send/ale_compose.h"
#include "ale/send/ale_txq.h"
#include "core/crc16.h"
#include "support/scratch.h"

namespace {

namespace fs = std::filesystem;

// A folder of its own for each test's dictionary files.
class Dictionaries : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the folder's real name over the six X characters, so it needs a writable
        // buffer, and dir takes the name only afterwards.
        std::string pattern = test_scratch_path("amd_test_XXXXXX");
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir = pattern;
    }
    void TearDown() override {
        // The folder goes first, so that the load finds no files; lines left loaded would show up
        // in tests that expect an empty dictionary.
        fs::remove_all(dir);
        amd_load_dictionaries_from(dir);  // both missing: empty again
    }
    // The name must be dict1.txt or dict2.txt for the loader to find it. An ASSERT in this helper
    // leaves the helper only, not the calling test.
    void write(const char* name, const std::string& text) {
        std::FILE* f = std::fopen((dir / name).c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fputs(text.c_str(), f);
        std::fclose(f);
    }
    static std::string decode(const std::vector<int>& codes) {
        std::vector<std::uint8_t> bytes(codes.begin(), codes.end());
        return amd_decode_text(bytes.data(), static_cast<int>(bytes.size()));
    }
    fs::path dir;
};

TEST_F(Dictionaries, LinesAreCutAtLineEndsAndAtTheReadLimit) {
    const std::string long_line(85, 'L');
    write("dict1.txt", "ALPHA\r\nBRAVO\n" + long_line + "\nDELTA\n");
    amd_load_dictionaries_from(dir.string());
    EXPECT_STREQ(amd_dictionary_line(1, 0), "ALPHA");
    EXPECT_STREQ(amd_dictionary_line(1, 1), "BRAVO");
    EXPECT_EQ(std::string(amd_dictionary_line(1, 2)), std::string(79, 'L'));
    EXPECT_STREQ(amd_dictionary_line(1, 3), "LLLLLL") << "the rest of a long line is the next line";
    EXPECT_STREQ(amd_dictionary_line(1, 4), "DELTA");
    EXPECT_STREQ(amd_dictionary_line(2, 0), "") << "a missing dict2.txt leaves dictionary 2 empty";
    // A dictionary number or line index out of range gives an empty string, not null; valid
    // indexes are 0 to 31.
    EXPECT_STREQ(amd_dictionary_line(3, 0), "");
    EXPECT_STREQ(amd_dictionary_line(1, 32), "");
}

TEST_F(Dictionaries, OnlyThirtyTwoLinesAreRead) {
    std::string text;
    // Forty lines are eight more than fit. Index 31 must still hold W31, so the surplus does not
    // overwrite the last place.
    for (int i = 0; i < 40; ++i) text += "W" + std::to_string(i) + "\n";
    write("dict2.txt", text);
    amd_load_dictionaries_from(dir.string());
    EXPECT_STREQ(amd_dictionary_line(2, 31), "W31");
    EXPECT_STREQ(amd_dictionary_line(1, 0), "") << "a missing dict1.txt does not stop dict2.txt";
}

TEST_F(Dictionaries, DecodingSetsWordsApartAndRunsCharactersTogether) {
    write("dict1.txt", "ALPHA\n");
    write("dict2.txt", "ZULU\n\n\n\n\n");
    amd_load_dictionaries_from(dir.string());
    const struct {
        std::vector<int> codes;
        const char* text;
    } cases[] = {
        {{24, 96, 'X'}, "THE ALPHA X"},
        {{0, 1, 100}, "{2.100}"},
        {{1, 96, 0, 96}, "ZULUALPHA"},  // a switch between two words takes the blank away
        {{'H', 'I', '!', 31}, "HI! YOU"},
        {{'H', 0x80, 'I', 0x80}, "HI"},  // typed characters: the mark suppresses the blank
        {{'1', 24}, "1 THE"},
        {{'.', 24, '.'}, ". THE."},
        {{2 + 128, 31 + 128}, "A YOU"},  // received codes carry 128
        {{127}, "{1.127}"},
        {{}, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(decode(c.codes), c.text) << c.text;
    // An earlier case switched to dictionary 2; dictionary 1 is current again at the end, as
    // {1.127} also needed.
    EXPECT_EQ(amd_current_dictionary(), 1);
}

TEST_F(Dictionaries, DecodedTextIsAsLongAsTheCodesExpandTo) {
    write("dict1.txt", std::string(79, 'Q') + "\n");
    amd_load_dictionaries_from(dir.string());
    // Forty lines of 79 characters with 39 blanks between them make 3199 characters, so no fixed
    // text limit may cut the result.
    const std::vector<int> codes(40, 96);
    EXPECT_EQ(decode(codes).size(), 40u * 79u + 39u);
}

// The header has room for two codes behind its NUL and each further word for three: 5 codes take
// two words, 6 take three. Blanks fill the last word, bit 7 of a code is dropped, and an empty
// string gives no word at all.
TEST(AmdEncode, CountedStringPacksBehindANulHeader) {
    const struct {
        std::vector<std::uint8_t> codes;
        std::vector<AleWord> words;
    } cases[] = {
        {{'H', 'I'}, {ale_make_word(PRE_CMD, 0, 'H', 'I')}},
        {{'H'}, {ale_make_word(PRE_CMD, 0, 'H', ' ')}},
        {{1, 2, 3, 4, 5}, {ale_make_word(PRE_CMD, 0, 1, 2), ale_make_word(PRE_DATA, 3, 4, 5)}},
        {{1, 2, 3, 4, 5, 6},
         {ale_make_word(PRE_CMD, 0, 1, 2), ale_make_word(PRE_DATA, 3, 4, 5), ale_make_word(PRE_REP, 6, ' ', ' ')}},
        {{0x80 | 'A', 0x80, 0xFF, 'B'}, {ale_make_word(PRE_CMD, 0, 'A', 0), ale_make_word(PRE_DATA, 0x7F, 'B', ' ')}},
        {{}, {}},
    };
    for (const auto& c : cases) {
        AleTxItem* item = ale_item_counted(c.codes.data(), static_cast<int>(c.codes.size()));
        EXPECT_EQ(ale_item_word_count(item), static_cast<int>(c.words.size()));
        AleWord out[kAleFrameWords];
        // The encoder adds its words to the running CRC, so without this reset the words of the
        // previous case would count too. With no codes the CRC stays at its start value 0xFFFF.
        ale_crc_reset();
        const int n = amd_encode_coded(item, out);
        ASSERT_EQ(n, static_cast<int>(c.words.size())) << c.codes.size();
        int crc = 0xFFFF;
        for (int i = 0; i < n; ++i) {
            EXPECT_EQ(out[i], c.words[i]) << i << " (untagged)";
            crc16_24bit(c.words[i], &crc);
        }
        EXPECT_EQ(ale_crc_value(), crc);
        ale_item_free(item);
    }
}

TEST(AmdEncode, EncodeThenDecodeGivesTheTextBack) {
    // Seven codes need 2 + 3 + 3 = 8 places, which makes three words with one blank as fill.
    const std::vector<std::uint8_t> codes = {24, 'X', 'Y', 26, '1', '2', 31};
    AleWord words[4];
    const int n = amd_encode_codes(codes.data(), static_cast<int>(codes.size()), words);
    ASSERT_EQ(n, 3);
    // What a receiver takes off the air: the header's two codes, then three
    // per word, dropping the fill of the last word.
    std::vector<std::uint8_t> back = {static_cast<std::uint8_t>(ale_word_char2(words[0])),
                                      static_cast<std::uint8_t>(ale_word_char3(words[0]))};
    for (int i = 1; i < n; ++i) {
        for (int c : {ale_word_char1(words[i]), ale_word_char2(words[i]), ale_word_char3(words[i])}) {
            back.push_back(static_cast<std::uint8_t>(c));
        }
    }
    // Cuts the eight codes taken from the words back to the seven sent; the fill would otherwise
    // be compared and decoded as a typed blank.
    back.resize(codes.size());
    EXPECT_EQ(back, codes);
    EXPECT_EQ(amd_decode_text(back.data(), static_cast<int>(back.size())), "THE XY TO 12 YOU");
}

TEST(AmdEntry, TypedCharactersAreUpperCasedMarkedOrDropped) {
    std::string composed;
    EXPECT_TRUE(amd_entry_key(composed, 'a'));
    EXPECT_EQ(composed, std::string("A\x80"));
    EXPECT_TRUE(amd_entry_key(composed, ' '));
    EXPECT_TRUE(amd_entry_key(composed, '_'));
    // Kept as codes, '`' (96), '{' (123), '~' (126) and 0x7F would decode as dictionary lines and
    // 0x01 as a switch to dictionary 2. 0xE9 and -1 lie outside the seven-bit range. A dropped key
    // leaves the string as it was.
    for (int dropped : {int{'{'}, int{'`'}, int{'~'}, 0x7F, 0x01, int{'\r'}, 0xE9, -1}) {
        EXPECT_FALSE(amd_entry_key(composed, dropped)) << dropped;
    }
    EXPECT_EQ(composed, std::string("A\x80 \x80_\x80"));
    EXPECT_TRUE(amd_entry_key(composed, kAmdBackspace));
    EXPECT_EQ(composed, std::string("A\x80 \x80_")) << "backspace removes one code: the mark";
    composed.clear();
    // With nothing to remove, backspace reports that the string did not change.
    EXPECT_FALSE(amd_entry_key(composed, kAmdBackspace));
    int code = 0;
    EXPECT_EQ(amd_entry_filter('z', &code), AMD_ENTRY_APPEND);
    EXPECT_EQ(code, 'Z');
}

}  // namespace
