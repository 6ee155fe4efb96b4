#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ale/coding/ale_frame_mode.h"
#include "ale/frames/cmd_wait.h"
#include "ale/frames/data_msg.h"
#include "ale/send/ale_compose.h"
#include "ale/send/ale_tx.h"
#include "ale/send/ale_txq.h"
#include "core/ale_chars.h"
#include "core/ale_events.h"
#include "core/crc16.h"
#include "core/timer.h"
#include "support/test_console.h"
#include "tx_capture.h"

namespace {

// The station under test: channels 1..3 in scan group 0, channel 2
// current, own address "OWN" on it, the other station K1ABC known.
class Senders : public ::testing::Test {
protected:
    void SetUp() override {
        AleTestSettings{}.apply();
        ale_word_queues_init(kRxWordRingSize, kTxSymbolQueueSize);
        timer_init_no_tick();
        ale_tx_init();
        ale_flush_tx_queues();
        ale_flush_tx_symbols();
        ale_set_frame_mode(FRAME_NORMAL);
        cmd_clear_wait();
        lay_out_channels(3, 2);
        db_put_own("OWN", 0);
        db_set_channel_self(2, 0);
        db_select_channel(2);
        db_set_scan_rate(1);
        db_set_sclc(0);
        db_enable_lqa();
        db_set_scanning_off();
        ale_tx_refresh_own_address();
        ASSERT_STREQ(ale_tx_own_address(), "OWN");
        k1 = add_station("K1ABC");
        k1->cells[2].other = 4 | (22 << 6) | (2 << 12);
        ale_tx_set_called_one("K1ABC");
    }
    void TearDown() override {
        ale_flush_tx_queues();
        ale_flush_tx_symbols();
        ale_set_frame_mode(FRAME_NORMAL);
        timer_shutdown();
    }

    // Words of the TO section to K1ABC and the TIS or TWS of "OWN".
    static std::vector<W> to_k1() {
        return {{PRE_TO, "K1A", 3}, {PRE_DATA, "BC@", 4}, {PRE_TO, "K1A", 4}, {PRE_DATA, "BC@", 4}};
    }
    static AleWord k1_lqa(int ka1) {
        return ale_word_with_tag(kLqaWordBase + (ka1 << 13) + (2 << 10) + (22 << 5) + 26, TAG_MESSAGE);
    }
    static std::vector<AleWord> frame(const std::vector<W>& head, const std::vector<AleWord>& message,
                                      const std::vector<W>& tail) {
        std::vector<AleWord> out = make_all(head);
        out.insert(out.end(), message.begin(), message.end());
        for (AleWord w : make_all(tail)) out.push_back(w);
        return out;
    }

    RecordingConsole console;
    WordCapture capture;
    OtherAddressRecord* k1 = nullptr;
};

TEST_F(Senders, CallCarriesLqaWordWhoseKa1FollowsTheTermination) {
    const struct {
        bool tws;
        int ka1;
        int conclusion;
    } cases[] = {{false, 0, PRE_TIS}, {true, 1, PRE_TWS}};
    for (const auto& c : cases) {
        capture.words().clear();
        if (c.tws) {
            ale_set_tws_termination();
        } else {
            ale_set_tis_termination();
        }
        ale_tx_call();
        EXPECT_EQ(capture.words(), frame(to_k1(), {k1_lqa(c.ka1)}, {{c.conclusion, "OWN", 4}})) << c.tws;
    }
    capture.words().clear();
    db_disable_lqa();
    ale_tx_call();
    EXPECT_EQ(capture.words(), frame(to_k1(), {}, {{PRE_TWS, "OWN", 4}}));
}

TEST_F(Senders, CallWhileNotScanningIsSizedBySclc) {
    db_disable_lqa();
    db_set_sclc(2);  // 2·2 + 1 words at a 500 ms dwell
    ale_tx_call();
    ASSERT_EQ(capture.words().size(), 5u + 4u + 1u);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(capture.words()[i] & kAleWordMask, ale_make_word(PRE_TO, 'K', '1', 'A'));
    EXPECT_EQ(ale_word_tag(capture.words()[5]), TAG_FIRST_TO);

    capture.words().clear();
    db_set_scanning_on();
    db_config()->atu_tune_words = 0;
    ale_tx_call_scanning();  // three channels in the group: 7 words
    EXPECT_EQ(capture.words().size(), 7u + 4u + 1u);
}

TEST_F(Senders, CallQueueItemsFollowInTheOrderQueued) {
    ASSERT_NE(ale_queue_call_item(ale_item_text("HELLO")), nullptr);
    cmd_set_wait_for_call(2, 1);
    cmd_queue_wait_item();
    ale_set_tws_termination();
    ale_tx_call();
    const std::vector<AleWord> message = {
        k1_lqa(1),
        make({PRE_CMD, "HEL", TAG_MESSAGE}),
        make({PRE_DATA, "LO ", TAG_NONE}),
        ale_make_word(PRE_CMD, 't', 'x', 35),
    };
    EXPECT_EQ(capture.words(), frame(to_k1(), message, {{PRE_TWS, "OWN", 4}}));
    EXPECT_EQ(queue_count(ale_tx_call_queue()), 0);
}

TEST_F(Senders, PollAcknowledgementCarriesTheRequestedStationsLqa) {
    OtherAddressRecord* polled = add_station("W9Z");
    polled->cells[2].other = 0 | (10 << 6) | (0 << 12);
    ale_tx_set_called_one("W9Z");
    ASSERT_NE(ale_queue_ack_item(ale_item_lqa_request("W9Z", 1)), nullptr);
    ale_tx_ack();
    const AleWord lqa = ale_word_with_tag(kLqaWordBase + (1 << 13) + (0 << 10) + (10 << 5) + 30, TAG_MESSAGE);
    EXPECT_EQ(capture.words(), frame({{PRE_TO, "W9Z", 3}, {PRE_TO, "W9Z", 4}}, {lqa}, {{PRE_TIS, "OWN", 4}}));
}

TEST_F(Senders, ResponseSendsLqaWithKa1AndClearsThePollPending) {
    ale_tx_set_poll_pending(1);
    ASSERT_NE(ale_queue_response_item(ale_item_text("MOTD")), nullptr);
    ale_tx_response();
    EXPECT_EQ(capture.words(), frame(to_k1(), {k1_lqa(1), make({PRE_CMD, "MOT", 5}), make({PRE_DATA, "D  ", 0})},
                                     {{PRE_TIS, "OWN", 4}}));
    EXPECT_EQ(ale_tx_poll_pending(), 0);
}

TEST_F(Senders, InLinkFrameTakesTheDataQueueThenTheClearQueue) {
    ASSERT_NE(ale_queue_clear_item(ale_item_text("BYE")), nullptr);
    ASSERT_NE(ale_queue_linked_item(ale_item_text("DATA")), nullptr);
    ale_tx_linked_frame();
    EXPECT_EQ(capture.words(),
              frame(to_k1(), {make({PRE_CMD, "DAT", 5}), make({PRE_DATA, "A  ", 0}), make({PRE_CMD, "BYE", 5})},
                    {{PRE_TIS, "OWN", 4}}));

    capture.words().clear();
    ale_tx_clear();
    EXPECT_EQ(ale_tx_termination(), TERM_TWS) << "a clear leaves the termination at TWS";
    EXPECT_EQ(capture.words(), frame(to_k1(), {}, {{PRE_TWS, "OWN", 4}}));
}

TEST_F(Senders, LinkedResponseAndAckAreTheir2gForms) {
    ale_tx_linked_response();
    EXPECT_EQ(capture.words(), frame(to_k1(), {k1_lqa(1)}, {{PRE_TIS, "OWN", 4}}));
    capture.words().clear();
    ale_tx_linked_ack();
    EXPECT_EQ(capture.words(), frame(to_k1(), {}, {{PRE_TIS, "OWN", 4}}));
}

TEST_F(Senders, SoundingRefreshesTheOwnAddress) {
    ale_tx_set_own_address("SOMEONEELSE");
    ale_tx_sound_tis();
    EXPECT_STREQ(ale_tx_own_address(), "OWN");
    ASSERT_EQ(capture.words().size(), static_cast<std::size_t>(2 * 3 + 2));
    for (AleWord w : capture.words()) EXPECT_EQ(w & kAleWordMask, ale_make_word(PRE_TIS, 'O', 'W', 'N'));
    capture.words().clear();
    ale_tx_sound_tws();
    EXPECT_EQ(ale_word_preamble(capture.words().at(0)), PRE_TWS);
}

TEST_F(Senders, TuningStepOnlyWhileScanning) {
    db_config()->atu_tune_words = 3;
    const struct {
        bool scanning;
        int tone_tune;
        int tune_buffers;
        bool voice_timer;
    } cases[] = {
        {false, 0, 0, false},
        {false, 1, 0, false},
        {true, 0, 3, false},
        {true, 1, 0, true},  // the tuner's sound in place of tune words
    };
    for (const auto& c : cases) {
        ale_flush_tx_symbols();
        timer_cancel(EV_VOICE_ID_TIMER);
        ale_voice_id_due();
        if (c.scanning) {
            db_set_scanning_on();
        } else {
            db_set_scanning_off();
        }
        db_config()->atu_tone_tune = c.tone_tune;
        ale_tx_call_scanning();
        EXPECT_EQ(ale_tx_queued_buffers(), c.tune_buffers) << c.scanning << c.tone_tune;
        EXPECT_EQ(timer_running(EV_VOICE_ID_TIMER), c.voice_timer);
        EXPECT_EQ(ale_voice_id_is_due(), c.voice_timer ? 0 : 1);
    }
    EXPECT_EQ(timer_remaining(EV_VOICE_ID_TIMER), kVoiceIdPeriodMs / kTickMs);
}

TEST_F(Senders, EveryTransmissionIsBracketedByTraceLines) {
    set_trace(TRACE_TX_WORDS, 1);
    void (*senders[])() = {ale_tx_sound_tws,  ale_tx_sound_tis, ale_tx_call_scanning, ale_tx_call,
                           ale_tx_response,   ale_tx_ack,       ale_tx_linked_frame,  ale_tx_linked_response,
                           ale_tx_linked_ack, ale_tx_clear};
    for (auto sender : senders) {
        const auto before = console.lines().size();
        ale_crc_add_word(0x777777);
        sender();
        const auto lines = console.lines();
        ASSERT_GT(lines.size(), before);
        EXPECT_EQ(lines[before], "[TX START]\n");
        EXPECT_EQ(lines.back(), "[TX END]\n");
    }
}

TEST_F(Senders, ItemsThatOverflowTheFrameWaitForTheNextOne) {
    const std::string ninety(90, 'M');
    for (int i = 0; i < 3; ++i) ASSERT_NE(ale_queue_call_item(ale_item_text(ninety.c_str())), nullptr);
    ale_tx_call();  // 4 TO words, LQA, 2 × 30 AMD words, TIS
    EXPECT_EQ(capture.words().size(), 4u + 1u + 60u + 1u);
    EXPECT_EQ(queue_count(ale_tx_call_queue()), 1);
    capture.words().clear();
    ale_tx_call();
    EXPECT_EQ(capture.words().size(), 4u + 1u + 30u + 1u);
    EXPECT_EQ(queue_count(ale_tx_call_queue()), 0);
}

TEST_F(Senders, AqcInLinkFrameToEveryStationEmptiesTheCalledList) {
    ale_tx_set_called_one("?@?");
    ale_set_frame_mode(FRAME_ALTERNATE);
    ale_tx_linked_frame();
    EXPECT_EQ(ale_tx_called_count(), 0);
    // Only the INK pair of the own address: no TO pair.
    ASSERT_EQ(capture.words().size(), 2u);
    EXPECT_EQ(ale_word_preamble(capture.words()[0]), 1);
}

TEST_F(Senders, CallSetsTheFrameModeFromTheAqcSetting) {
    ale_set_frame_mode(FRAME_ALTERNATE);
    ale_tx_call();
    EXPECT_EQ(ale_frame_mode(), FRAME_NORMAL);
    EXPECT_EQ(con_status().frame_mode, "NORMAL");
}

class TxQueues : public ::testing::Test {
protected:
    void SetUp() override {
        AleTestSettings{}.apply();
        ale_tx_init();
        ale_flush_tx_queues();
        ale_set_frame_mode(FRAME_NORMAL);
    }
    void TearDown() override { ale_flush_tx_queues(); }
    RecordingConsole console;
};

TEST_F(TxQueues, AFullQueueRefusesAndTheCallerKeepsTheItem) {
    for (int i = 0; i < kAleTxQueueSize; ++i) ASSERT_NE(ale_queue_ack_item(ale_item_crc()), nullptr);
    AleTxItem* extra = ale_item_crc();
    EXPECT_EQ(ale_queue_ack_item(extra), nullptr);
    ale_item_free(extra);
    EXPECT_EQ(queue_count(ale_tx_ack_queue()), kAleTxQueueSize);
}

TEST_F(TxQueues, AnItemThatCouldNeverFitAFrameIsRefused) {
    std::vector<AleWord> words(kAleMaxItemWords + 1, 0x111111);
    AleTxItem* big = ale_item_words(words.data(), static_cast<int>(words.size()));
    EXPECT_EQ(ale_queue_call_item(big), nullptr);
    EXPECT_EQ(console.count_lines("ERROR ALE TX Item of 79 Words Too Long for a Frame, not queued\n"), 1);
    ale_item_free(big);
    AleTxItem* fits = ale_item_words(words.data(), kAleMaxItemWords);
    EXPECT_EQ(ale_queue_call_item(fits), fits);

    EXPECT_EQ(ale_queue_linked_text(""), 0);
    EXPECT_EQ(ale_queue_linked_text(std::string(91, 'A').c_str()), 0);
    EXPECT_EQ(ale_queue_linked_text(std::string(90, 'A').c_str()), 1);
    EXPECT_EQ(ale_queue_linked_counted("\x05\x06"), 1);
    EXPECT_EQ(queue_count(ale_tx_linked_queue()), 2);
}

TEST_F(TxQueues, WaitingQueriesLeaveTheClearQueueOut) {
    EXPECT_EQ(ale_tx_items_waiting(), 0);
    ale_queue_clear_item(ale_item_crc());
    EXPECT_EQ(ale_tx_items_waiting(), 0);
    ale_queue_response_item(ale_item_crc());
    EXPECT_EQ(ale_tx_items_waiting(), 1);
    EXPECT_EQ(ale_tx_linked_items_waiting(), 0);
    ale_queue_linked_item(ale_item_crc());
    EXPECT_EQ(ale_tx_linked_items_waiting(), 1);
    ale_flush_response_queue();
    EXPECT_EQ(queue_count(ale_tx_response_queue()), 0);
    EXPECT_EQ(queue_count(ale_tx_clear_queue()), 1);
    ale_flush_tx_queues();
    EXPECT_EQ(ale_tx_items_waiting(), 0);
}

TEST_F(TxQueues, FlushLeavesDtmAndDbmRecordsToTheirRings) {
    // Records owned elsewhere (here: on the stack); freeing one would fault
    // under the address sanitizer.
    DataMsgRecord dtm{};
    dtm.item.type = ITEM_DTM;
    DataMsgRecord dbm{};
    dbm.item.type = ITEM_DBM;
    ASSERT_NE(ale_queue_linked_item(&dtm.item), nullptr);
    ASSERT_NE(ale_queue_response_item(&dbm.item), nullptr);
    ale_queue_linked_item(ale_item_text("FREED"));
    ale_flush_tx_queues();
    EXPECT_EQ(ale_tx_items_waiting(), 0);
    EXPECT_EQ(dtm.item.type, ITEM_DTM);
}

TEST_F(TxQueues, EmitBuildsEachTypeAndSkipsUnknownOnes) {
    WordCapture capture;
    const AleWord ready[] = {0x0ABCDE};
    const std::uint8_t codes[] = {'H', 'I'};
    ale_queue_call_item(ale_item_text("AB"));
    ale_queue_call_item(ale_item_ack(42, 0));
    ale_queue_call_item(ale_item_counted(codes, 2));
    ale_queue_call_item(ale_item_words(ready, 1));
    ale_queue_call_item(ale_item_time_exchange(3));
    ale_queue_call_item(ale_item_crc());
    ale_crc_reset();
    AleWord out[kAleFrameWords];
    const int n = ale_emit_queue(ale_tx_call_queue(), out, kAleFrameWords);
    ASSERT_EQ(n, 1 + 1 + 1 + 3 + 1);
    EXPECT_EQ(out[0], make({PRE_CMD, "AB ", 5}));
    EXPECT_EQ(out[1], ale_make_word(PRE_CMD, 0, 'H', 'I'));
    EXPECT_EQ(out[2], ready[0]);
    EXPECT_EQ(ale_word_char1(out[3]), '~');
    EXPECT_TRUE(ale_is_cmd_x_word(out[6] & kAleWordMask));
    EXPECT_EQ(queue_count(ale_tx_call_queue()), 0);

    // The CRC word closes everything folded in before it.
    int crc = 0xFFFF;
    for (int i = 0; i < 6; ++i) crc16_24bit(out[i] & kAleWordMask, &crc);
    EXPECT_EQ(out[6] & 0xFFFF, crc ^ 0xFFFF);
}

TEST_F(TxQueues, CalledListRefusesMoreThanFifteenAndForgetsTheOldList) {
    const char* three[] = {"AA", "BBB", "CCCC"};
    ASSERT_EQ(ale_tx_set_called(three, 3), 1);
    EXPECT_EQ(ale_tx_called_text(), "AA BBB CCCC ");
    EXPECT_STREQ(ale_tx_first_called(), "AA");

    std::vector<const char*> sixteen(16, "X");
    EXPECT_EQ(ale_tx_set_called(sixteen.data(), 16), 0);
    EXPECT_EQ(console.count_lines("ERROR Call to 16 Addresses Refused, at most 15\n"), 1);
    EXPECT_EQ(ale_tx_called_count(), 0);
    EXPECT_STREQ(ale_tx_first_called(), "");

    std::vector<const char*> fifteen(15, "Y");
    EXPECT_EQ(ale_tx_set_called(fifteen.data(), 15), 1);
    EXPECT_EQ(ale_tx_set_called_one("ABCDEFGHIJKLMNOP"), 0);
    EXPECT_EQ(ale_tx_called_count(), 0);
}

TEST_F(TxQueues, OwnAddressComesFromTheCurrentChannelOrIsNoname) {
    lay_out_channels(2, 1);
    db_put_own("ALPHA", 3);
    db_set_channel_self(1, 3);
    db_select_channel(1);
    ale_tx_refresh_own_address();
    EXPECT_STREQ(ale_tx_own_address(), "ALPHA");
    db_set_channel_self(2, 4);  // an own-address slot not in use
    db_select_channel(2);
    ale_tx_refresh_own_address();
    EXPECT_STREQ(ale_tx_own_address(), "NONAME");
    ale_tx_set_own_address("ABCDEFGHIJKLMNOPQRS");
    EXPECT_STREQ(ale_tx_own_address(), "ABCDEFGHIJKLMNO");
    ale_tx_set_data_source("K1ABC");
    EXPECT_STREQ(ale_tx_data_source(), "K1ABC");
}

}  // namespace
