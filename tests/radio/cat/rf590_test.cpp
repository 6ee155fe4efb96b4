// RF-590 binary frames (CRC against Python's binascii.crc_hqx, the
// CRC-16/XMODEM) and RF-590A text commands.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "radio/cat/cat_set_fixture_support.h"
#include "radio/cat/rf590.h"
#include "radio/radio.h"

namespace {

using Hex = std::vector<std::string>;
using Texts = std::vector<std::string>;

class Rf590 : public CatSet {
protected:
    void SetUp() override {
        CatSet::SetUp();
        use_model(110);
        radio_set_reply_terminators(0x0D, 0x0D);
    }
};

TEST(Rf590Crc, MatchesXmodem) {
    struct Case {
        std::string data;
        std::uint16_t expect;  // binascii.crc_hqx(data, 0)
    };
    const Case cases[] = {
        {"123456789", 0x31C3},
        {std::string("\x14", 1), 0x52B5},
        {std::string("\x07", 1), 0x70E7},
        {std::string("\x00", 1), 0x0000},
        {std::string("\x05", 1), 0x50A5},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(cat_rf590_crc(reinterpret_cast<const std::uint8_t*>(c.data.data()), static_cast<int>(c.data.size())),
                  c.expect);
    }
}

TEST_F(Rf590, TuneFrames) {
    radio_tune_channel(channel(5, 14070000, 14070000, 1, 1));
    const char* head = "FF F5 01 01 02 02";  // sync, addresses, length, header check
    EXPECT_EQ(hex_writes(), (Hex{
                                fields({head, "C1 14", "52 B5"}),  // 10 MHz 1, 1 MHz 4
                                fields({head, "C3 07", "70 E7"}),  // 100 kHz 0, 10 kHz 7
                                fields({head, "C5 00", "00 00"}), fields({head, "C7 00", "00 00"}),
                                fields({head, "C9 03", "30 63"}),  // USB is mode 3
                            }));
    radio_tune_channel(channel(5, 7050000, 7050000, 8, 8));  // CW_R: no mode frame
    Hex w = hex_writes();
    ASSERT_EQ(w.size(), 4u);
    EXPECT_EQ(w[0], fields({head, "C1 07", "70 E7"}));
    EXPECT_EQ(w[1], fields({head, "C3 05", "50 A5"}));
}

TEST_F(Rf590, Rf590aCommands) {
    use_model(111);
    struct Case {
        const char* what;
        std::function<void()> build;
        Texts expect;
    };
    const std::vector<Case> cases = {
        {"7.05 MHz", [] { cat_rf590a_set_freq(7050000); }, {"$1,F7.050000<CR>"}},
        {"bandwidth 100 Hz", [] { cat_rf590a_set_filter(100); }, {"$1,I0.1<CR>"}},
        {"bandwidth 2,700 Hz", [] { cat_rf590a_set_filter(2700); }, {"$1,I2.7<CR>"}},
        {"bandwidth 20 kHz", [] { cat_rf590a_set_filter(20000); }, {"$1,I16.0<CR>"}},
        {"AGC",
         [] {
             for (int s : {0, 1, 2, 3, 4, 5, 6}) cat_rf590a_set_agc(s);
         },
         {"$1,A4<CR>", "$1,A3<CR>", "$1,A2<CR>", "$1,A1<CR>", "$1,A5<CR>", "$1,A6<CR>", "$1,A1<CR>"}},
        {"modes",
         [] {
             for (int m : {0, 1, 2, 7, 3, 4, 5, 15, 6, 8}) cat_rf590a_set_mode(m);
         },
         {"$1,D6<CR>", "$1,D7<CR>", "$1,D3<CR>", "$1,D3<CR>", "$1,D2<CR>", "$1,D2<CR>", "$1,D1<CR>", "$1,D5<CR>"}},
    };
    for (const Case& c : cases) {
        c.build();
        EXPECT_EQ(text_writes(), c.expect) << c.what;
    }
    ChannelRecord& ch = channel(5, 7050000, 7050000, 0, 0);
    ch.attn = 1;
    radio_tune_channel(ch);
    EXPECT_EQ(text_writes(), (Texts{"$1,A20<CR>", "$1,F7.050000<CR>", "$1,D6<CR>"}));
}

TEST_F(Rf590, SetUpOfBothModels) {
    radio_setup();
    EXPECT_EQ(text_writes(), Texts{});
    EXPECT_EQ(ports.cat->settings(), "19200,O,8,2");
    EXPECT_EQ(lines_with("[Radio Setup: RF-590 has been initialized]"), 1);
    use_model(111);
    radio_setup();
    EXPECT_EQ(text_writes(), (Texts{"$1,I2.7<CR>", "$1,A0<CR>", "$1,A1<CR>"}));
    EXPECT_EQ(ports.cat->settings(), "19200,O,7,1");
    EXPECT_EQ(lines_with("[Radio Setup: RF-590A AGC set to FAST]"), 1);
}

TEST_F(Rf590, AnyReplyReleases) {
    cat_rf590_set_mode(1);
    cat_rf590_set_mode(0);
    radio_says("?\r");
    EXPECT_EQ(radio_queue_count(), 1);
}

}  // namespace
