// AQC-ALE words: the alphabet and its packing, address expansion, the DE
// fields, the DE message words, the slot table and the operations that
// prepare an AQC-ALE exchange.
#include "ale/aqc/aqc.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "ale/link/ale_call.h"
#include "ale/link/ale_ctrl.h"
#include "ale/send/ale_tx.h"
#include "ale/send/ale_txq.h"
#include "ale_test_settings.h"
#include "core/ale_chars.h"
#include "core/ale_events.h"
#include "core/db.h"
#include "core/timer.h"
#include "support/test_console.h"

namespace {

std::string expanded(const char* address) {
    int idx[kAqcAddressChars];
    aqc_expand_address(address, idx);
    std::string s;
    for (int i : idx) s += aqc_index_char(i);
    return s;
}

TEST(AqcWord, PacksThreeCharactersBase40WithTheCheckBit) {
    // A, B, C: 13 x 1600 + 14 x 40 + 15 = 21,375; shifted by 4 0x537F0,
    // bit 19 clear so bit 20 stays clear.
    EXPECT_EQ(aqc_pack_triple(13, 14, 15), 21375);
    EXPECT_EQ(aqc_pack_word(13, 14, 15), 0x537F0);
    // "---": 63,999 x 16 = 0xF9FF0 has bit 19 set, so bit 20 is set too.
    EXPECT_EQ(aqc_pack_word(39, 39, 39), 0x1F9FF0);
    EXPECT_TRUE(aqc_word_check(aqc_pack_word(13, 14, 15)));
    EXPECT_TRUE(aqc_word_check(aqc_pack_word(39, 39, 39) | (AQC_TO << 21) | 7));
}

TEST(AqcWord, OrdinaryWordsOfBasicCharactersNeverPassTheCheck) {
    // The top two bits of every basic character differ, and they are bits
    // 20 and 19 of a word.
    for (int c = 0; c < 128; ++c) {
        if (!ale_char_is_basic(c)) continue;
        EXPECT_FALSE(aqc_word_check(ale_make_word(PRE_TO, c, 'A', 'A'))) << c;
    }
    EXPECT_TRUE(aqc_word_check(ale_make_word(PRE_CMD, 'x', 0, 0)));  // lower case passes
}

TEST(AqcWord, AlphabetAndItsStandIns) {
    const struct {
        int c;
        int index;
    } cases[] = {{'*', 0},  {'0', 1},  {'9', 10}, {'?', 11}, {'@', 12}, {'A', 13},
                 {'Z', 38}, {'-', 39}, {'a', 12}, {' ', 12}, {'!', 12}};
    for (const auto& k : cases) EXPECT_EQ(aqc_char_index(k.c), k.index) << static_cast<char>(k.c);
    for (int i = 0; i < 40; ++i) {
        if (i == 12) continue;
        EXPECT_EQ(aqc_char_index(aqc_index_char(i)), i);
    }
    // Bits 4-19 hold up to 65,535: indexes of 40 and more read as '@'.
    char out[4];
    int de = -1;
    aqc_unpack_word((0xFFFF << 4) | 9, out, &de);
    EXPECT_STREQ(out, "@ZC");  // 65,535 = 40 x 1600 + 38 x 40 + 15
    EXPECT_EQ(de, 9);
}

TEST(AqcWord, UnpackIsThePackReversed) {
    char out[4];
    int de = 0;
    aqc_unpack_word((AQC_TIS << 21) | aqc_pack_word(13, 14, 15) | 15, out, &de);
    EXPECT_STREQ(out, "ABC");
    EXPECT_EQ(de, 15);
}

TEST(AqcWord, AddressExpansion) {
    EXPECT_EQ(expanded("AB"), "AB@@@@");
    EXPECT_EQ(expanded("@?@"), "@?@@?@");
    EXPECT_EQ(expanded("?@?"), "?@??@?");
    EXPECT_EQ(expanded("ABCDEFG"), "ABCDEF");  // the seventh is lost
    EXPECT_EQ(expanded("ab1"), "@@1@@@");      // lower case goes as '@'
    EXPECT_EQ(expanded(""), "@@@@@@");
}

TEST(AqcWord, DeFieldsOfTheInlinkPair) {
    aqc_set_command_count(3);
    aqc_set_ack_flag(1);
    aqc_set_orderwire_code(OW_CONTROL);
    aqc_set_inlink_flag(1);
    EXPECT_EQ(aqc_inlink_de1(), 3 + 8);
    EXPECT_EQ(aqc_inlink_de2(), 6 + 8);
    aqc_set_orderwire_code(OW_M141);  // also clears the ack flag
    EXPECT_EQ(aqc_ack_flag(), 0);
    EXPECT_EQ(aqc_inlink_de1(), 3);
    aqc_set_command_count(9);  // 3 bits
    EXPECT_EQ(aqc_command_count(), 1);
}

TEST(AqcWord, DeMessageWordsAgainstHandComputedValues) {
    // Channel 5, receive mode 0 (bits 6-7 = 1), transmit mode 1 (bits 4-5 = 0):
    // 0xC00000 (CMD) + 0x010000 (type 1) + 0x0500 + 0x40.
    EXPECT_EQ(aqc_de_channel_word(5, 0, 1), 0xC10540);
    EXPECT_EQ(aqc_de_channel_word(255, 1, 0), 0xC1FF10);
    // 7,073,500 Hz / 100 = 70,735 (the last two digits are lost).
    EXPECT_EQ(aqc_de_freq_word(AQC_DAT, 7073500), 70735);
    EXPECT_EQ(aqc_de_freq_word(AQC_RPT, 7073599), 0xE00000 + 70735);
    // Slot 3, 20 Tw: 0xC20000 + 3 x 2048 + 20.
    EXPECT_EQ(aqc_de_slot_word(3, 20), 0xC21814);
    EXPECT_EQ(aqc_de_slot_word(31, 511) >> 16, 0xC2);
}

TEST(AqcWord, SlotTable) {
    aqc_slot_table_reset();
    EXPECT_EQ(aqc_slot_sum(3), 17 + 11 + 11);
    EXPECT_EQ(aqc_slot_sum(0), 0);
    EXPECT_EQ(aqc_slot_sum(32), 0);
    EXPECT_EQ(aqc_slot_width(0), 17);
    EXPECT_EQ(aqc_slot_width(32), 0);
    aqc_slot_set(32, 5);   // no such slot
    aqc_slot_set(1, 512);  // too wide
    EXPECT_EQ(aqc_slot_width(1), 11);
    aqc_slot_set(1, 511);
    EXPECT_EQ(aqc_slot_width(1), 511);
    EXPECT_EQ(aqc_slot_widths()[1], 511);
    aqc_slot_table_reset();
    EXPECT_EQ(aqc_slot_width(1), 11);
}

class AqcOperations : public ::testing::Test {
protected:
    void SetUp() override {
        AleTestSettings{}.apply();
        put_scan_channels(3);
        db_select_channel(2);
        timer_init_no_tick();
        ale_tx_init();
        ale_flush_tx_queues();
        ale_ctrl_reset_for_test();
        ale_call_reset_for_test();
    }
    void TearDown() override {
        timer_init_no_tick();
        ale_flush_tx_queues();
    }
    // The words of the one item waiting in the in-link data queue.
    static std::vector<AleWord> linked_item_words() {
        std::vector<AleWord> out;
        auto* item = static_cast<AleTxItem*>(queue_get(ale_tx_linked_queue()));
        if (item == nullptr) return out;
        if (item->type == ITEM_WORDS) {
            const AleWord* w = ale_item_word_list(item);
            for (int i = 0; i < ale_item_int(item, 0); ++i) out.push_back(w[i]);
        } else {
            out.push_back(-item->type);
        }
        ale_item_free(item);
        return out;
    }
    RecordingConsole console;
};

TEST_F(AqcOperations, TerminateWithoutAnAddressSendsNothing) {
    EXPECT_EQ(aqc_send_terminate(""), 0);
    EXPECT_EQ(aqc_send_operator_req(nullptr), 0);
    EXPECT_FALSE(timer_running(EV_INITIATE_INDIVIDUAL_CALL));
    EXPECT_FALSE(timer_running(EV_TWACK_RESP_TIMER));
    EXPECT_EQ(ale_tx_linked_items_waiting(), 0);
}

TEST_F(AqcOperations, TheTableOfOperations) {
    struct Case {
        const char* name;
        int (*run)();
        int inlink, ack, orderwire, end_link, no_reply;
        int timer;
        const char* text;  // in-link text queued, or null
    };
    const Case cases[] = {
        {"operator NAK", [] { return aqc_send_operator_nak(); }, 1, 0, 5, 0, 1, EV_INITIATE_INDIVIDUAL_CALL, "NAK"},
        {"operator ACK", [] { return aqc_send_operator_ack(); }, 1, 0, 5, 0, 1, EV_INITIATE_INDIVIDUAL_CALL, "ACK"},
        {"operator REQ", [] { return aqc_send_operator_req("XYZ"); }, 1, 1, 5, 0, 1, EV_INITIATE_INDIVIDUAL_CALL,
         "REQ"},
        {"terminate", [] { return aqc_send_terminate("XYZ"); }, 1, 0, 4, 0, 1, EV_INITIATE_INDIVIDUAL_CALL, nullptr},
        {"terminate all", [] { return aqc_send_terminate_all(); }, 0, 0, 4, 1, 0, EV_INITIATE_CLEAR, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        timer_init_no_tick();
        ale_flush_tx_queues();
        ale_tx_set_end_link(0);
        ASSERT_EQ(c.run(), 1);
        EXPECT_EQ(aqc_inlink_flag(), c.inlink);
        EXPECT_EQ(aqc_ack_flag(), c.ack);
        EXPECT_EQ(aqc_orderwire_code(), c.orderwire);
        EXPECT_EQ(ale_tx_end_link(), c.end_link);
        EXPECT_EQ(ale_tx_no_reply(), c.no_reply);
        EXPECT_TRUE(timer_running(c.timer));
        EXPECT_EQ(timer_remaining(c.timer), 10);  // ticks of 10 ms
        const bool req = c.text != nullptr && std::strcmp(c.text, "REQ") == 0;
        EXPECT_EQ(timer_running(EV_TWACK_RESP_TIMER), req);
        auto* item = static_cast<AleTxItem*>(queue_get(ale_tx_linked_queue()));
        if (c.text == nullptr) {
            EXPECT_EQ(item, nullptr);
        } else {
            ASSERT_NE(item, nullptr);
            EXPECT_EQ(item->type, ITEM_AMD_TEXT);
            EXPECT_STREQ(ale_item_text_of(item), c.text);
        }
        ale_item_free(item);
    }
    EXPECT_STREQ(ale_tx_first_called(), "?@?");
}

TEST_F(AqcOperations, OperatorAnswerStopsTheAutomaticNak) {
    timer_start(EV_TWACK_TIMER, 15000);
    ASSERT_EQ(aqc_send_operator_ack(), 1);
    EXPECT_FALSE(timer_running(EV_TWACK_TIMER));
}

TEST_F(AqcOperations, MessageGoesCountedToOneStationOrAsAGroupCall) {
    const char* one[] = {"XYZ"};
    ASSERT_EQ(aqc_send_message(one, 1, "HELLO", 1), 1);
    EXPECT_EQ(aqc_orderwire_code(), OW_CONTROL);
    EXPECT_EQ(aqc_ack_flag(), 1);
    EXPECT_EQ(ale_tx_no_reply(), 0);
    EXPECT_EQ(ale_counted_message(), 0);
    EXPECT_TRUE(timer_running(EV_INITIATE_INDIVIDUAL_CALL));
    EXPECT_EQ(linked_item_words(), std::vector<AleWord>{-ITEM_AMD_CODED});

    timer_init_no_tick();
    const char* two[] = {"XYZ", "ABC"};
    ASSERT_EQ(aqc_send_message(two, 2, "HELLO", 0), 1);
    EXPECT_EQ(ale_tx_no_reply(), 1);
    EXPECT_TRUE(timer_running(EV_INITIATE_GROUP_CALL));
    EXPECT_FALSE(timer_running(EV_INITIATE_INDIVIDUAL_CALL));
    EXPECT_EQ(ale_tx_called_count(), 2);
    EXPECT_EQ(aqc_send_message(two, 2, "", 0), 0);  // nothing to send
}

TEST_F(AqcOperations, ChannelDefinitionForChannelZeroIsStoredAndArmsThePendingTune) {
    AqcDeRequest r;
    std::strcpy(r.called[0], "XYZ");
    r.count = 1;
    r.ack = 1;
    r.channel = 0;
    r.rx_mode = 0;
    r.tx_mode = 1;
    r.rx_freq = 7073500;
    r.tx_freq = 7073500;
    ASSERT_EQ(aqc_send_de_call(r), 1);
    EXPECT_EQ(linked_item_words(), (std::vector<AleWord>{0xC10040, 70735, 0xE00000 + 70735}));
    EXPECT_EQ(db_channel(0)->rx_freq, 7073500);
    EXPECT_EQ(db_channel(0)->tx_mode, 1);
    EXPECT_EQ(ale_ctrl().pending_tune, TUNE_ARMED);
    EXPECT_EQ(ale_ctrl().pending_tune_channel, 2);
    EXPECT_EQ(aqc_orderwire_code(), OW_CONTROL);
    EXPECT_EQ(ale_tx_no_reply(), 0);
    EXPECT_TRUE(timer_running(EV_INITIATE_INDIVIDUAL_CALL));
}

TEST_F(AqcOperations, ChannelDefinitionForAnotherChannelLeavesChannelZeroAlone) {
    const int before = db_channel(0)->rx_freq;
    AqcDeRequest r;
    std::strcpy(r.called[0], "XYZ");
    std::strcpy(r.called[1], "ABC");
    r.count = 2;
    r.channel = 7;
    r.rx_freq = 10000000;
    r.tx_freq = 10000000;
    ASSERT_EQ(aqc_send_de_call(r), 1);
    EXPECT_EQ(db_channel(0)->rx_freq, before);
    EXPECT_EQ(ale_ctrl().pending_tune, TUNE_NONE);
    EXPECT_TRUE(timer_running(EV_INITIATE_GROUP_CALL));
    EXPECT_EQ(ale_tx_no_reply(), 1);
}

TEST_F(AqcOperations, SlotAssignmentIsOneWord) {
    AqcDeRequest r;
    std::strcpy(r.called[0], "XYZ");
    r.count = 1;
    r.slot = 3;
    r.slot_value = 20;
    ASSERT_EQ(aqc_send_slot_assignment(r), 1);
    EXPECT_EQ(linked_item_words(), std::vector<AleWord>{0xC21814});
    EXPECT_TRUE(timer_running(EV_INITIATE_INDIVIDUAL_CALL));
}

}  // namespace
