// Whole transactions of one station on its engine thread and timers:
// received frames go in as words, transmitted words are read back off the
// transmit symbol queue.
#include <gtest/gtest.h>

#include "core/ale_chars.h"
#include "core/db_age.h"
#include "radio/radio.h"
#include "station_fixture.h"

namespace {

class Scenario : public StationFixture {
protected:
    void start_scanning() {
        ale_dispatch_event(EV_START_SCAN);
        settle();
        ASSERT_EQ(ale_link_state(), ST_SCANNING);
    }
};

TEST_F(Scenario, TisSoundingGoesOutThenTheStationListensAndScansAgain) {
    db_config()->sound_every_min = 60;
    db_config()->tis_sounding = 1;
    start_scanning();
    ale_sound_due_channel(2);
    ASSERT_TRUE(run_until_state(ST_LISTEN_BEFORE_THIS_IS_SOUND, 200));
    ASSERT_TRUE(run_until_state(ST_PAUSE_SCAN_LISTEN, 3000));
    const auto tx = sent();
    ASSERT_EQ(tx.size(), 1u);
    EXPECT_EQ(tx[0].channel, 2);
    EXPECT_EQ(tx[0].link_state, ST_THIS_IS_SOUND_IN_PROGRESS);
    ASSERT_FALSE(tx[0].words.empty());
    for (AleWord w : tx[0].words) EXPECT_EQ(w, ale_make_word(PRE_TIS, 'K', 'L', 'M'));
    EXPECT_EQ(db_channel(2)->sound_countdown, 59);
    // The 2 s listen after the sounding, then back to scanning.
    advance_ms(1900);
    EXPECT_EQ(ale_link_state(), ST_PAUSE_SCAN_LISTEN);
    advance_ms(200);
    EXPECT_EQ(ale_link_state(), ST_SCANNING);
}

TEST_F(Scenario, TwsSoundingReturnsToScanningAtOnce) {
    db_config()->tis_sounding = 0;
    start_scanning();
    ale_sound_due_channel(3);
    ASSERT_TRUE(run_until_state(ST_LISTEN_BEFORE_THIS_WAS_SOUND, 200));
    // Listen before transmit: the channel's usage (both) gives 2352 ms.
    advance_ms(2300);
    EXPECT_EQ(ale_link_state(), ST_LISTEN_BEFORE_THIS_WAS_SOUND);
    EXPECT_TRUE(sent().empty());
    ASSERT_TRUE(run_until_state(ST_SCANNING, 500));
    const auto tx = sent();
    ASSERT_EQ(tx.size(), 1u);
    for (AleWord w : tx[0].words) EXPECT_EQ(w, ale_make_word(PRE_TWS, 'K', 'L', 'M'));
}

TEST_F(Scenario, SoundingIsDroppedUnlessScanningAndVoiceEndsTheAttempt) {
    ale_sound_this_is(1);  // scanning stopped
    advance_ms(300);
    EXPECT_EQ(ale_link_state(), ST_SCANNING_STOPPED);

    start_scanning();
    ale_sound_this_is(1);
    ASSERT_TRUE(run_until_state(ST_LISTEN_BEFORE_THIS_IS_SOUND, 200));
    ale_dispatch_event(EV_VOICE_DETECTED);
    settle();
    EXPECT_EQ(ale_link_state(), ST_SCANNING);
    advance_ms(3000);
    EXPECT_TRUE(sent().empty());
}

TEST_F(Scenario, UnansweredCallStepsThroughTheRankedChannelsAndFails) {
    start_scanning();
    ale_set_tis_termination();
    ale_call_individual(kOther, "");
    ASSERT_TRUE(run_until_state(ST_LISTEN_BEFORE_CALL, 200));
    ASSERT_TRUE(run_until_state(ST_SCANNING, 30000));
    const auto tx = sent();
    ASSERT_EQ(tx.size(), 3u);
    // No link quality known: highest receive frequency first.
    EXPECT_EQ(tx[0].channel, 3);
    EXPECT_EQ(tx[1].channel, 2);
    EXPECT_EQ(tx[2].channel, 1);
    for (const auto& t : tx) {
        EXPECT_EQ(t.link_state, ST_IND_WAIT_COMPLETION_OF_CALL);
        EXPECT_TRUE(has_word(t, PRE_TO, "XYZ"));
        EXPECT_EQ(t.words.back(), ale_make_word(PRE_TIS, 'K', 'L', 'M'));
    }
    EXPECT_EQ(count_posts(API_LINK_FAILED), 1);
    EXPECT_EQ(lines_with("FAILED"), 1);
    EXPECT_EQ(lines_with("LINKED"), 0);
}

// A group call from a scanning station goes out first on the channel where
// its members were heard best (cells as the frame handler fills them: BER
// 30 less the mean vote errors), then down the ranking.
TEST_F(Scenario, GroupCallStartsWhereItsMembersWereHeardBest) {
    OtherAddressRecord r{};
    std::strncpy(r.name, "ABC", sizeof r.name - 1);
    r.twr_ms = 2048;
    r.tt_ms = 1045;
    db_add_other(&r);
    struct Heard {
        const char* station;
        int channel, sinad, vote_errors;
    } heard[] = {{kOther, 2, 30, 0}, {"ABC", 2, 25, 1},  {kOther, 3, 5, 20},
                 {"ABC", 3, 3, 24},  {kOther, 1, 12, 9}, {"ABC", 1, 10, 12}};
    for (const Heard& h : heard) {
        db_lqa_heard(h.station, h.channel, h.sinad, ale_lqa_complement(h.vote_errors), 0);
        db_lqa_reported(h.station, h.channel, h.sinad, 30 - h.vote_errors);
    }
    start_scanning();
    ale_set_tis_termination();
    const char* group[] = {kOther, "ABC"};
    ale_call(group, 2, "");
    ASSERT_TRUE(run_until_state(ST_LISTEN_BEFORE_CALL, 200));
    ASSERT_TRUE(run_until_state(ST_SCANNING, 60000));
    const auto tx = sent();
    ASSERT_EQ(tx.size(), 3u);
    EXPECT_EQ(tx[0].channel, 2);
    EXPECT_EQ(tx[1].channel, 1);
    EXPECT_EQ(tx[2].channel, 3);
    EXPECT_TRUE(has_word(tx[0], PRE_TO, "XYZ") || has_word(tx[0], PRE_THRU, "XYZ"));
}

TEST_F(Scenario, PlacedCallAnsweredIsAcknowledgedIntoLinked) {
    ale_set_tis_termination();
    ale_call_individual(kOther, "HELLO");
    ASSERT_TRUE(run_until_state(ST_IND_WAIT_RESPONSE, 3000));
    // Not scanning: the call stays on the current channel.
    ASSERT_EQ(sent().size(), 1u);
    EXPECT_EQ(sent()[0].channel, 1);
    receive(handshake_frame(kOwn, kOther));
    ASSERT_TRUE(run_until_state(ST_LINKED_IDLE, 500));
    const auto tx = sent();
    ASSERT_EQ(tx.size(), 2u);
    EXPECT_EQ(tx[1].link_state, ST_IND_WAIT_COMPLETION_OF_ACK);
    EXPECT_EQ(tx[1].words.front(), ale_make_word(PRE_TO, 'X', 'Y', 'Z'));
    // The message travels in the acknowledgement with TIS termination.
    EXPECT_FALSE(has_word(tx[0], PRE_DATA, "LO@") || has_word(tx[0], PRE_CMD, "HEL"));
    EXPECT_TRUE(has_word(tx[1], PRE_CMD, "HEL"));
    EXPECT_EQ(tx[1].words.back(), ale_make_word(PRE_TIS, 'K', 'L', 'M'));
    EXPECT_EQ(count_posts(API_LINK_UP), 1);
    EXPECT_TRUE(ale_linked_find(kOther));
    EXPECT_EQ(lines_with("LINKED"), 1);
}

// A response from a station that was not called (a stranger, or the called
// station's address garbled on the air) links to nobody: the call goes on
// as if the frame was not for this station, and fails on its one channel.
TEST_F(Scenario, ResponseFromAStationNotCalledLinksToNobody) {
    ale_set_tis_termination();
    ale_call_individual(kOther, "");
    ASSERT_TRUE(run_until_state(ST_IND_WAIT_RESPONSE, 3000));
    receive(handshake_frame(kOwn, "XJZ"));
    settle();
    EXPECT_NE(ale_link_state(), ST_LINKED_IDLE);
    EXPECT_FALSE(ale_linked_find("XJZ"));
    EXPECT_EQ(lines_with("LINKED"), 0);
    EXPECT_EQ(count_posts(API_LINK_UP), 0);
    EXPECT_EQ(sent().size(), 1u) << "no acknowledgement sent";
}

TEST_F(Scenario, IncomingCallIsAnsweredAndAcknowledgedIntoLinked) {
    receive(handshake_frame(kOwn, kOther));
    EXPECT_EQ(ale_link_state(), ST_IND_WAIT_COMPLETION_OF_RESPONSE);
    ASSERT_TRUE(run_until_state(ST_IND_WAIT_ACK, 200));
    auto tx = sent();
    ASSERT_EQ(tx.size(), 1u);
    EXPECT_EQ(tx[0].words.front(), ale_make_word(PRE_TO, 'X', 'Y', 'Z'));
    EXPECT_EQ(tx[0].words.back(), ale_make_word(PRE_TIS, 'K', 'L', 'M'));
    receive(handshake_frame(kOwn, kOther));
    EXPECT_EQ(ale_link_state(), ST_LINKED_IDLE);
    EXPECT_TRUE(ale_linked_find(kOther));
    EXPECT_EQ(lines_with("LINKED"), 1);
    EXPECT_EQ(ale_return_state(), ST_SCANNING_STOPPED);
}

TEST_F(Scenario, UnacknowledgedResponseReturnsToScanAfterTwrt) {
    receive(handshake_frame(kOwn, kOther));
    ASSERT_TRUE(run_until_state(ST_IND_WAIT_ACK, 200));
    // TWR + TT of the caller's record: 3093 ms.
    advance_ms(3000);
    EXPECT_EQ(ale_link_state(), ST_IND_WAIT_ACK);
    advance_ms(200);
    EXPECT_EQ(ale_link_state(), ST_SCANNING_STOPPED);
}

TEST_F(Scenario, TwaTimeoutEndsTheLink) {
    db_set_twa(5);
    receive(handshake_frame(kOwn, kOther));
    ASSERT_TRUE(run_until_state(ST_IND_WAIT_ACK, 200));
    receive(handshake_frame(kOwn, kOther));
    ASSERT_EQ(ale_link_state(), ST_LINKED_IDLE);
    advance_ms(4900);
    EXPECT_EQ(ale_link_state(), ST_LINKED_IDLE);
    advance_ms(200);
    EXPECT_EQ(ale_link_state(), ST_SCANNING_STOPPED);
    EXPECT_EQ(lines_with("TIME OUT"), 1);
    EXPECT_EQ(count_posts(API_LINK_DOWN), 1);
    EXPECT_EQ(ale_linked_count(), 0);
}

// An operator's voice over the link: each press of the PTT button keeps
// the link up for another TWA; keying outside a link starts no time-out.
TEST_F(Scenario, VoiceOverTheLinkKeepsItUpPastTwa) {
    radio_plain_ptt_on();
    radio_plain_ptt_off();
    advance_ms(190000);
    EXPECT_EQ(lines_with("TIME OUT"), 0) << "keying while not linked";

    receive(handshake_frame(kOwn, kOther));
    ASSERT_TRUE(run_until_state(ST_IND_WAIT_ACK, 200));
    receive(handshake_frame(kOwn, kOther));
    ASSERT_EQ(ale_link_state(), ST_LINKED_IDLE);
    for (int minute = 0; minute < 5; ++minute) {
        advance_ms(58000);
        radio_plain_ptt_on();
        advance_ms(2000);
        radio_plain_ptt_off();
        ASSERT_EQ(ale_link_state(), ST_LINKED_IDLE) << "minute " << minute;
    }
    // A keying for a sound-card transmission keeps it up as well.
    advance_ms(170000);
    radio_ptt_on();
    radio_ptt_off();
    advance_ms(170000);
    EXPECT_EQ(ale_link_state(), ST_LINKED_IDLE);
    EXPECT_EQ(lines_with("TIME OUT"), 0);
    // Silence for a whole TWA ends it.
    advance_ms(20000);
    EXPECT_EQ(ale_link_state(), ST_SCANNING_STOPPED);
    EXPECT_EQ(lines_with("TIME OUT"), 1);
}

TEST_F(Scenario, KillWhileLinkedLeavesTheReturnState) {
    start_scanning();
    receive(handshake_frame(kOwn, kOther));
    ASSERT_TRUE(run_until_state(ST_IND_WAIT_ACK, 200));
    receive(handshake_frame(kOwn, kOther));
    ASSERT_EQ(ale_link_state(), ST_LINKED_IDLE);
    ale_queue_linked_text("PENDING");
    ale_kill();
    settle();
    EXPECT_EQ(ale_link_state(), ST_SCANNING);
    EXPECT_EQ(ale_linked_count(), 0);
    EXPECT_EQ(ale_tx_linked_items_waiting(), 0);
    EXPECT_EQ(count_posts(API_LINK_DOWN), 1);
    advance_ms(1000);
    EXPECT_EQ(ale_link_state(), ST_SCANNING);
    EXPECT_EQ(sent().size(), 1u);
}

TEST_F(Scenario, ClearWhileLinkedSendsTwsAndTearsDown) {
    receive(handshake_frame(kOwn, kOther));
    ASSERT_TRUE(run_until_state(ST_IND_WAIT_ACK, 200));
    receive(handshake_frame(kOwn, kOther));
    ASSERT_EQ(ale_link_state(), ST_LINKED_IDLE);
    ale_clear_one(kOther, "");
    ASSERT_TRUE(run_until_state(ST_SCANNING_STOPPED, 500));
    const auto tx = sent();
    ASSERT_EQ(tx.size(), 2u);
    EXPECT_EQ(tx[1].link_state, ST_LINKED_BRINGING_DOWN_LINK);
    EXPECT_EQ(tx[1].words.front(), ale_make_word(PRE_TO, 'X', 'Y', 'Z'));
    EXPECT_EQ(tx[1].words.back(), ale_make_word(PRE_TWS, 'K', 'L', 'M'));
    EXPECT_EQ(lines_with("CLEARED"), 1);
    EXPECT_EQ(count_posts(API_LINK_DOWN), 1);
}

}  // namespace
