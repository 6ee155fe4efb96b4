// HF-90M memory upload and channel selection, character for character.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/db.h"
#include "radio/cat/family_fixture_support.h"
#include "radio/cat/hf90m.h"
#include "radio/radio.h"

namespace {

using Hf90m = FamilyFixture;

std::string record_hex(int number, int rx, int tx, int mode) {
    ChannelRecord ch{};
    ch.rx_freq = rx;
    ch.tx_freq = tx;
    ch.rx_mode = mode;
    std::uint8_t rec[kHf90mRecordBytes];
    cat_hf90m_record(ch, number, rec);
    char text[2 * kHf90mRecordBytes + 1] = {};
    cat_hf90m_hex(rec, text, kHf90mRecordBytes);
    return text;
}

TEST(Hf90mRecord, IntelHexRecords) {
    // count, address, type, flags, rx 0-7, rx 8-15, rx 16-19 | tx 0-3, tx 4-11, tx 12-19, memory, 00, checksum
    EXPECT_EQ(record_hex(1, 7000000, 7000000, 1),
              "08"
              "0008"
              "00"
              "18"
              "70"
              "11"
              "01"
              "17"
              "11"
              "02"
              "00"
              "2C");
    EXPECT_EQ(record_hex(32, 7000000, 7000000, 1).substr(2, 4), "0000");  // 32 x 8 wraps to 0
    EXPECT_EQ(record_hex(5, 3500000, 3600000, 0).substr(8, 2), "00");     // split, LSB: no flags
    EXPECT_EQ(record_hex(5, 3500000, 3500000, 0).substr(8, 2), "10");
    // The record sums to 0 modulo 256, as Intel HEX requires.
    std::string hex = record_hex(200, 29999900, 1800000, 1);
    unsigned sum = 0;
    for (std::size_t i = 0; i < hex.size(); i += 2) sum += std::stoul(hex.substr(i, 2), nullptr, 16);
    EXPECT_EQ(sum % 256, 0u);
}

TEST_F(Hf90m, TuneSelectsMemory) {
    cfg().radio_model = 85;
    struct Case {
        int number;
        int in_use;
        std::vector<std::string> expect;
    };
    const Case cases[] = {
        {1, 1, {"C02\r\n"}},
        {255, 1, {"C00\r\n"}},
        {256, 1, {"C01\r\n"}},
        {9, 0, {}},
    };
    for (const Case& c : cases) {
        SetUp();
        cfg().radio_model = 85;
        ChannelRecord ch{};
        ch.in_use = c.in_use;
        radio_tune_channel_number(ch, c.number);
        EXPECT_EQ(sent(), c.expect) << c.number;
    }
}

TEST_F(Hf90m, SetupUploadsChannelsInUse) {
    cfg().radio_model = 85;
    for (int n : {1, 3}) {
        ChannelRecord ch = *db_channel(n);
        ch.in_use = 1;
        ch.rx_freq = ch.tx_freq = 7000000;
        ch.rx_mode = 1;
        db_put_channel(&ch, n);
    }
    radio_setup();
    std::vector<std::string> w = sent();
    ASSERT_GE(w.size(), 5u);
    EXPECT_EQ(w[0], "L1808\r\n");
    EXPECT_EQ(w[1],
              ":08000800187011011711020"
              "02C\r\n");
    EXPECT_EQ(w[2].substr(0, 7), ":080018");
    EXPECT_EQ(w[3], ":00000001FF\r\n");
    EXPECT_EQ(w[4], "V05\r\n");
    EXPECT_EQ(ports.cat->settings(), "4800,N,8,1");
    EXPECT_EQ(ports.cat->handshaking(), 1);
    EXPECT_EQ(radio_reply_terminators().first, '\n');
    EXPECT_EQ(radio_reply_terminators().second, '\0');
    std::vector<std::string> j = ports.cat->journal();
    auto at = std::find(j.begin(), j.end(), "break 1");
    ASSERT_NE(at, j.end());
    EXPECT_EQ(*(at + 1), "break 0");
    radio_release_at_exit();
    EXPECT_EQ(sent().back(), "\x1B\x1B\x1B");
}

TEST_F(Hf90m, FullTableWaitsForRoomInTheQueue) {
    cfg().radio_model = 85;
    for (int n = 1; n <= 256; ++n) {
        ChannelRecord ch = *db_channel(n);
        ch.in_use = 1;
        ch.rx_freq = ch.tx_freq = 2000000 + n * 1000;
        db_put_channel(&ch, n);
    }
    cat_hf90m_program_all();
    EXPECT_EQ(lines_with("upload stopped"), 0);
    while (radio_queue_count() > 0) radio_test_run_ticks(100);
    std::vector<std::string> w = sent();
    ASSERT_EQ(w.size(), 259u) << "L1808, 256 records, end record, V05: none dropped";
    EXPECT_EQ(w[256].substr(0, 7), ":080000");  // channel 256: address (256 x 8) modulo 256
    EXPECT_EQ(w.back(), "V05\r\n");
}

}  // namespace
