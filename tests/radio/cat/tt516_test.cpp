// TT516 memory records and commands, byte for byte.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/db.h"
#include "radio/cat/family_fixture_support.h"
#include "radio/cat/tt516.h"
#include "radio/radio.h"
#include "radio/wire_support.h"

namespace {

using Tt516 = FamilyFixture;

TEST_F(Tt516, Commands) {
    struct Case {
        const char* what;
        std::function<void()> build;
        std::vector<std::string> expect;
    };
    const std::vector<Case> cases = {
        {"att",
         [] {
             cat_tt516_set_att_on();
             cat_tt516_set_att_off();
         },
         {"2A 4A 31 0D", "2A 4A 30 0D"}},
        {"ptt",
         [] {
             cat_tt516_ptt_on();
             cat_tt516_ptt_off();
         },
         {"23 31 0D", "23 30 0D"}},
        {"split",
         [] {
             cat_tt516_set_split_off();
             cat_tt516_set_split_on();
         },
         {"2A 4F 00 0D", "2A 4F 01 0D"}},
        {"filter, any width", [] { cat_tt516_set_filter(500); }, {"2A 57 20 0D"}},
        {"pbt",
         [] {
             cat_tt516_set_pbt(0);
             cat_tt516_set_pbt(0x1234);
         },
         {"2A 50 00 00 0D", "2A 50 12 34 0D"}},
        {"freq A 7,000,000", [] { cat_tt516_set_freq(7000000); }, {"2A 41 00 6A CF C0 0D"}},
        {"freq B", [] { cat_tt516_set_freq_b(14070500); }, {"2A 42 00 D6 B2 E4 0D"}},
        {"mode LSB twice", [] { cat_tt516_set_mode(0); }, {"2A 4D 32 32 0D"}},
        {"mode FM", [] { cat_tt516_set_mode(3); }, {"2A 4D 34 34 0D"}},
        {"mode DIG-U: nothing", [] { cat_tt516_set_mode(22); }, {}},
        {"hash 7", [] { cat_tt516_cmd_hash7(5); }, {"23 37 05 0D"}},
        {"query",
         [] {
             cat_tt516_query_a();
             cat_tt516_query_y();
             cat_tt516_query('Z');
         },
         {"3F 41 0D", "3F 59 0D"}},
        {"eva", cat_tt516_cmd_eva, {"2A 45 56 41 0D"}},
        {"k", cat_tt516_cmd_k, {"2A 4B 00 0D"}},
    };
    for (const Case& c : cases) {
        SetUp();
        cfg().radio_model = 91;
        c.build();
        EXPECT_EQ(sent_hex(), c.expect) << c.what;
    }
}

TEST_F(Tt516, MemoryRecordAndRecall) {
    cfg().radio_model = 91;
    ChannelRecord ch{};
    ch.in_use = 1;
    ch.rx_freq = ch.tx_freq = 7000000;
    ch.rx_mode = ch.tx_mode = 0;
    cat_tt516_program_channel(ch, 9);
    ch.tx_freq = 7100000;
    ch.tx_mode = 1;
    cat_tt516_program_channel(ch, 9);
    ch.tx_mode = 22;  // no TT516 mode: not written
    cat_tt516_program_channel(ch, 9);
    ch.in_use = 0;
    ch.tx_mode = 0;
    cat_tt516_program_channel(ch, 9);
    EXPECT_EQ(sent_hex(), (std::vector<std::string>{
                              // *@ memory 01 split 01 $ 000000 mode rx 02 mode tx 02 CR
                              "2A 40 0A 01 00 01 24 00 00 00 32 00 6A CF C0 02 32 00 6A CF C0 02 0D",
                              "2A 40 0A 01 01 01 24 00 00 00 32 00 6A CF C0 02 31 00 6C 56 60 02 0D",
                          }));
    SetUp();
    cfg().radio_model = 91;
    ChannelRecord t{};
    radio_tune_channel_number(t, 5);
    EXPECT_EQ(sent_hex(), (std::vector<std::string>{"2A 4A 30 0D", "2A 52 06 0D"}));
}

TEST_F(Tt516, SetupUploadsReplyReleasesPollAndKeying) {
    cfg().radio_model = 91;
    for (int n : {0, 2}) {
        ChannelRecord ch = *db_channel(n);
        ch.in_use = 1;
        ch.rx_freq = ch.tx_freq = 7000000;
        ch.rx_mode = ch.tx_mode = 1;
        db_put_channel(&ch, n);
    }
    radio_setup();
    std::vector<std::string> w = sent_hex();
    ASSERT_GE(w.size(), 6u);
    EXPECT_EQ(w[0].substr(0, 8), "2A 40 01");  // channel 0 is memory 1
    EXPECT_EQ(w[1].substr(0, 8), "2A 40 03");
    EXPECT_EQ(std::vector<std::string>(w.begin() + 2, w.begin() + 6),
              (std::vector<std::string>{"2A 4F 00 0D", "2A 4A 30 0D", "2A 57 20 0D", "2A 50 00 00 0D"}));
    EXPECT_EQ(ports.cat->settings(), "1200,N,8,1");
    EXPECT_EQ(radio_reply_terminators().first, '\r');
    EXPECT_EQ(setup_lines().back(), "TT516 has been initialized]\n");

    cat_tt516_query('A');
    cat_tt516_query('B');
    radio_dispatch_reply("?A\r", 3);
    EXPECT_EQ(radio_queue_count(), 1);
    radio_tx_poll();
    EXPECT_EQ(sent_hex().back(), "3F 43 0D");

    SetUp();
    cfg().radio_model = 91;
    allow_tx();
    radio_plain_ptt_on();
    radio_plain_ptt_off();
    EXPECT_TRUE(sent().empty()) << "the plain keying sends no command";
    radio_ptt_on();
    radio_ptt_off();
    EXPECT_EQ(sent_hex(), (std::vector<std::string>{"23 31 0D", "23 30 0D"}));
}

}  // namespace
