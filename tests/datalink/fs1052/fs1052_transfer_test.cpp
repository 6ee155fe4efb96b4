// End to end: two links exchange messages through an in-memory channel.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

#include "fs1052_channel.h"

namespace {

// Checks a data link by what its stations put on the air and by the indications they give their
// users. Most tests queue messages on station A of a LinkPair, run simulated time until an awaited
// indication or transmission appears, then inspect sent, rates, ind_a and ind_b, which accumulate
// throughout a test. The channel callback gets the sender's letter and the bytes: it may alter
// them, and returning false loses the transmission, though it still counts in sent. One test
// instead hands events straight to the data machine of a single CapturedLink.
constexpr long kSecond = 100;  // ticks

bool has(const std::vector<ReceivedIndication>& v, int type) { return LinkPair::first(v, type) != nullptr; }

TEST(Fs1052Transfer, MessageOf250BytesIsDeliveredExactlyThenTheIdleLinkDrops) {
    LinkPair pair;
    const auto msg = pattern(250, 1);
    // After the size come the priority, the user's message id, which returns in the indications as
    // user_message_id, and the broadcast flag.
    ASSERT_GE(pair.a.link.fs1052_queue_message(msg.data(), 250, 0, 77, false), 0);
    ASSERT_TRUE(pair.run_until([&] { return has(pair.ind_a, FS_IND_MESSAGE_CONFIRM); }, 600 * kSecond));

    const ReceivedIndication* rx = LinkPair::first(pair.ind_b, FS_IND_MESSAGE_RECEIVED);
    ASSERT_NE(rx, nullptr);
    EXPECT_EQ(rx->data_length, 250);
    EXPECT_EQ(rx->data, msg);
    EXPECT_EQ(rx->remote, "ALPHA");  // learnt from the CALLING frame
    const ReceivedIndication* ok = LinkPair::first(pair.ind_a, FS_IND_MESSAGE_CONFIRM);
    EXPECT_EQ(ok->user_message_id, 77);
    EXPECT_EQ(ok->data_length, 250);
    // A confirmation names the message by id and length only; a failure, as the silent peer test
    // shows, brings the bytes back.
    EXPECT_TRUE(ok->data.empty());

    // A: announce, data series; B: HERALD ACK, DATA ACK.
    ASSERT_EQ(pair.a.sent.size(), 2u);
    EXPECT_TRUE(starts_with_control(pair.a.sent[0]));
    EXPECT_EQ(control_link_state(pair.a.sent[0]), FS_LS_CALLING);
    EXPECT_EQ(pair.a.sent[0].size(), 3u + 57);
    EXPECT_TRUE(starts_with_data(pair.a.sent[1]));
    // A lead-in byte, then per frame two sync bytes and 109 bytes: 1 + 3 * 111 = 334. The third
    // frame holds only the last 50 bytes of the message but is sent at full length.
    EXPECT_EQ(pair.a.sent[1].size(), 1u + 3 * (2 + 109));  // three frames of 100 bytes
    ASSERT_EQ(pair.b.sent.size(), 2u);
    EXPECT_EQ(control_ack_type(pair.b.sent[0]), FS_ACK_HERALD);
    EXPECT_EQ(control_link_state(pair.b.sent[0]), FS_LS_CALL_ACK);
    EXPECT_EQ(control_ack_type(pair.b.sent[1]), FS_ACK_DATA);
    EXPECT_EQ(pair.a.link.lsm_state(), LSM_LINK_UP);
    EXPECT_EQ(pair.b.link.lsm_state(), LSM_LINK_UP);

    // 30 s after the confirmation (which the machine learns 1 s after it
    // posts it) the sender drops the link; the receiver follows.
    const long confirmed = ok->tick;
    // The tick was copied out of ok beforehand because running on can append to ind_a, and a
    // growing vector may move its elements and leave ok dangling.
    ASSERT_TRUE(pair.run_until([&] { return has(pair.ind_b, FS_IND_DISCONNECT_INDICATION); }, 100 * kSecond));
    const ReceivedIndication* down = LinkPair::first(pair.ind_a, FS_IND_DISCONNECT_CONFIRM);
    ASSERT_NE(down, nullptr);
    // In ticks the window is 3100 to 3200: the 30 s idle time, the 1 s the machine needs to learn
    // of its own confirmation, and up to 1 s of slack.
    EXPECT_GE(down->tick - confirmed, 31 * kSecond);
    EXPECT_LE(down->tick - confirmed, 32 * kSecond);
    EXPECT_EQ(control_link_state(pair.a.sent.back()), FS_LS_DROPPING);
    EXPECT_EQ(pair.a.link.lsm_state(), LSM_IDLE);
    EXPECT_EQ(pair.b.link.lsm_state(), LSM_IDLE);
    EXPECT_EQ(LinkPair::count(pair.ind_a, FS_IND_MESSAGE_FAILED), 0);
    // Nothing more happens afterwards.
    const std::size_t sent_a = pair.a.sent.size(), sent_b = pair.b.sent.size();
    // Far longer than any wait seen so far, so a timer left armed after the drop would show up as
    // another transmission or a second indication.
    pair.run(2000 * kSecond);
    EXPECT_EQ(pair.a.sent.size(), sent_a);
    EXPECT_EQ(pair.b.sent.size(), sent_b);
    EXPECT_EQ(LinkPair::count(pair.ind_b, FS_IND_DISCONNECT_INDICATION), 1);
}

TEST(Fs1052Transfer, DroppedDataFrameIsSentAgain) {
    LinkPair pair;
    pair.channel = [](char from, int, std::vector<std::uint8_t>& tx) {
        static bool done = false;
        // The second frame of the first series: a byte of its data.
        if (from == 'A' && starts_with_data(tx) && !done) {
            done = true;
            // Skips the lead-in byte, the whole first frame (2 + 109 = 111) and the second frame's
            // sync bytes, then goes 20 bytes in, past the 5-byte header: index 134. The length and
            // sync bytes stay intact, so only this frame fails its CRC and its neighbours still
            // decode.
            tx[1 + 111 + 2 + 20] ^= 0x55;
        }
        return true;
    };
    const auto msg = pattern(250, 2);
    pair.a.link.fs1052_queue_message(msg.data(), 250, 0, 1, false);
    ASSERT_TRUE(pair.run_until([&] { return has(pair.ind_a, FS_IND_MESSAGE_CONFIRM); }, 900 * kSecond));
    const ReceivedIndication* rx = LinkPair::first(pair.ind_b, FS_IND_MESSAGE_RECEIVED);
    ASSERT_NE(rx, nullptr);
    EXPECT_EQ(rx->data, msg);
    // The first and third frames were kept from the first series, so the repaired message must
    // come out once and not once per series.
    EXPECT_EQ(LinkPair::count(pair.ind_b, FS_IND_MESSAGE_RECEIVED), 1);
    // Two data series: the second carries only the lost frame.
    int series = 0;
    std::size_t second = 0;
    for (const auto& tx : pair.a.sent)
        if (starts_with_data(tx) && ++series == 2) second = tx.size();
    EXPECT_EQ(series, 2);
    // One frame alone is 1 + 2 + 109 = 112 bytes, against 334 for the full series; a resend of
    // everything would fail here.
    EXPECT_EQ(second, 1u + 2 + 109);
}

TEST(Fs1052Transfer, LostHeraldAcknowledgementsAreRetriedWithRateSteps) {
    Fs1052LinkSettings p = fs1052_default_parameters();
    // The floor for stepping down. The fifth announcement needs 150S, two steps below 600S, so a
    // floor above 150 would change the expected list.
    p.min_arq_rate = 75;
    LinkPair pair(p);
    int lost = 0;
    pair.channel = [&](char from, int, std::vector<std::uint8_t>&) {
        // B has nothing to send but answers to the announcement at this point, so losing its first
        // four transmissions costs A exactly four attempts, and the fifth gets through.
        if (from == 'B' && lost < 4) {
            ++lost;
            return false;
        }
        return true;
    };
    const auto msg = pattern(120, 3);
    pair.a.link.fs1052_queue_message(msg.data(), 120, 0, 1, false);
    ASSERT_TRUE(pair.run_until([&] { return has(pair.ind_a, FS_IND_MESSAGE_CONFIRM); }, 3000 * kSecond));
    EXPECT_EQ(LinkPair::first(pair.ind_b, FS_IND_MESSAGE_RECEIVED)->data, msg);
    // Announcements: first try, then the same rate on odd and one step
    // lower on even attempts.
    ASSERT_GE(pair.a.rates.size(), 5u);
    const std::vector<std::string> expect = {"600S", "600S", "300S", "300S", "150S"};
    // Only the first five rates are compared, because the data series and any later frames append
    // their own rates to the list.
    EXPECT_EQ(std::vector<std::string>(pair.a.rates.begin(), pair.a.rates.begin() + 5), expect);
    for (int i = 0; i < 5; ++i) {
        EXPECT_TRUE(starts_with_control(pair.a.sent[i]));
        EXPECT_EQ(control_link_state(pair.a.sent[i]), FS_LS_CALLING);
    }
    EXPECT_EQ(LinkPair::count(pair.ind_b, FS_IND_MESSAGE_RECEIVED), 1);
}

TEST(Fs1052Transfer, SilentPeerFailsEveryQueuedMessageAfterTheRetries) {
    Fs1052LinkSettings p = fs1052_default_parameters();
    p.retries = 3;
    LinkPair pair(p);
    // Loses everything A sends. B therefore hears nothing and never answers, which to A looks the
    // same as a station that is not there.
    pair.channel = [](char from, int, std::vector<std::uint8_t>&) { return from != 'A'; };
    const auto m1 = pattern(300, 4), m2 = pattern(10, 5), m3 = pattern(1, 6);
    pair.a.link.fs1052_queue_message(m1.data(), 300, 0, 11, false);
    pair.a.link.fs1052_queue_message(m2.data(), 10, 3, 12, false);
    pair.a.link.fs1052_queue_message(m3.data(), 1, 1, 13, false);
    // The failures are counted as soon as the disconnect indication is seen, so all three must
    // have been posted by then.
    ASSERT_TRUE(pair.run_until([&] { return has(pair.ind_a, FS_IND_DISCONNECT_INDICATION); }, 1000 * kSecond));
    EXPECT_EQ(LinkPair::count(pair.ind_a, FS_IND_MESSAGE_FAILED), 3);
    int ids = 0;
    for (const auto& i : pair.ind_a)
        if (i.type == FS_IND_MESSAGE_FAILED) {
            ids += i.user_message_id;
            if (i.user_message_id == 11) {
                EXPECT_EQ(i.data, m1);  // failures carry the data
            }
        }
    // Together with the count of three, the sum checks the ids without fixing the order in which
    // the failures are reported.
    EXPECT_EQ(ids, 11 + 12 + 13);
    // The first try and three retries, all announcing the highest priority.
    EXPECT_EQ(pair.a.sent.size(), 4u);
    EXPECT_EQ(pair.a.link.lsm_state(), LSM_IDLE);
    // A retry timer surviving the failure would send a fifth announcement or post a second
    // disconnect indication in this time.
    pair.run(600 * kSecond);
    EXPECT_EQ(pair.a.sent.size(), 4u);
    EXPECT_EQ(LinkPair::count(pair.ind_a, FS_IND_DISCONNECT_INDICATION), 1);
}

TEST(Fs1052Transfer, ImmediateModeGoesStraightToLinkUpAndKeepsAnIdleLink) {
    Fs1052LinkSettings p = fs1052_default_parameters();
    p.immediate_mode = 1;
    LinkPair pair(p);
    const auto msg = pattern(64, 7);
    pair.a.link.fs1052_queue_message(msg.data(), 64, 0, 1, false);
    ASSERT_TRUE(pair.run_until([&] { return has(pair.ind_a, FS_IND_MESSAGE_CONFIRM); }, 600 * kSecond));
    // An ordinary call opens with CALLING and waits for CALL ACK; here the very first frame
    // already carries LINK UP.
    EXPECT_EQ(control_link_state(pair.a.sent[0]), FS_LS_LINK_UP);
    EXPECT_EQ(LinkPair::first(pair.ind_b, FS_IND_MESSAGE_RECEIVED)->data, msg);
    // The first test's sender drops its idle link 31 to 32 s after the confirmation, so 200 s
    // without a disconnect shows that immediate mode does not do this.
    pair.run(200 * kSecond);
    EXPECT_FALSE(has(pair.ind_a, FS_IND_DISCONNECT_CONFIRM));
    EXPECT_FALSE(has(pair.ind_b, FS_IND_DISCONNECT_INDICATION));
    EXPECT_EQ(pair.a.link.lsm_state(), LSM_LINK_UP);
    // A second message later goes without a new call.
    pair.a.link.fs1052_queue_message(msg.data(), 64, 0, 2, false);
    // Waits for a count of two, since the first confirmation is still in ind_a and has() would be
    // true at once.
    ASSERT_TRUE(
        pair.run_until([&] { return LinkPair::count(pair.ind_a, FS_IND_MESSAGE_CONFIRM) == 2; }, 600 * kSecond));
    EXPECT_EQ(LinkPair::count(pair.ind_b, FS_IND_MESSAGE_RECEIVED), 2);
    // 1000 s after the last control frame in LINK UP only an indication is
    // posted; the link stays up.
    pair.run(1001 * kSecond);
    EXPECT_EQ(LinkPair::count(pair.ind_a, FS_IND_DISCONNECT_INDICATION), 1);
    EXPECT_EQ(pair.a.link.lsm_state(), LSM_LINK_UP);
    EXPECT_FALSE(has(pair.ind_a, FS_IND_MESSAGE_FAILED));
}

TEST(Fs1052Transfer, BroadcastIsSentItsNumberOfTimesWithoutAcknowledgement) {
    Fs1052LinkSettings p = fs1052_default_parameters();
    p.broadcast_transmissions = 3;
    // An index into the table of rates, unlike min_arq_rate, which is given in bits per second.
    p.broadcast_rate = 8;  // 1200S
    LinkPair pair(p);
    pair.a.link.fs1052_set_remote_address("@?@ALL", 6);
    const auto msg = pattern(250, 8);
    pair.a.link.fs1052_queue_message(msg.data(), 250, 0, 9, true);
    ASSERT_TRUE(pair.run_until([&] { return has(pair.ind_a, FS_IND_MESSAGE_CONFIRM); }, 300 * kSecond));
    ASSERT_EQ(pair.a.sent.size(), 3u);
    for (const auto& tx : pair.a.sent) {
        EXPECT_TRUE(starts_with_control(tx));
        // Herald and data travel in one transmission: 3 + 65 bytes of control frame, then 3 * 111
        // bytes of data, 401 in all. With no answer to wait for, the announcement cannot go ahead
        // on its own.
        EXPECT_EQ(tx.size(), 3u + 65 + 3 * (2 + 109));  // type-4 frame, then the data
    }
    for (const auto& r : pair.a.rates) EXPECT_EQ(r, "1200S");
    // B stays silent, so the confirmation at A rests on A having sent its own number of copies and
    // says nothing about reception.
    EXPECT_TRUE(pair.b.sent.empty());  // no acknowledgement
    // Each repeat is handed to the user again: there is one indication per transmission, not one
    // per message.
    EXPECT_EQ(LinkPair::count(pair.ind_b, FS_IND_MESSAGE_RECEIVED), 3);
    EXPECT_EQ(LinkPair::first(pair.ind_b, FS_IND_MESSAGE_RECEIVED)->data, msg);
}

TEST(Fs1052Transfer, BroadcastLargerThanOneSeriesCarriesEveryByte) {
    Fs1052LinkSettings p = fs1052_default_parameters();
    // With a single pass, the three transmissions counted below can only come from splitting the
    // message, not from repeats.
    p.broadcast_transmissions = 1;
    p.broadcast_rate = 0;  // 75NS: 8 frames per series
    LinkPair pair(p);
    pair.a.link.fs1052_set_remote_address("@?@ALL", 6);
    const auto msg = pattern(2000, 9);
    pair.a.link.fs1052_queue_message(msg.data(), 2000, 0, 9, true);
    ASSERT_TRUE(pair.run_until([&] { return has(pair.ind_a, FS_IND_MESSAGE_CONFIRM); }, 600 * kSecond));
    EXPECT_EQ(pair.a.sent.size(), 3u);  // 20 frames: 8 + 8 + 4
    // The three series must be joined into one message; an indication per series would give three.
    ASSERT_EQ(LinkPair::count(pair.ind_b, FS_IND_MESSAGE_RECEIVED), 1);
    EXPECT_EQ(LinkPair::first(pair.ind_b, FS_IND_MESSAGE_RECEIVED)->data, msg);
}

TEST(Fs1052Transfer, LinkUpTimeoutSendsTheDroppingFrameAndStaysIdle) {
    LinkPair pair;
    // After the first data series A falls silent.
    bool cut = false;
    pair.channel = [&](char from, int, std::vector<std::uint8_t>& tx) {
        if (from != 'A') return true;
        // Tested before cut is set, so the data series that triggers the cut still reaches B. B is
        // then left with part of a message, and everything A sends afterwards is lost.
        if (cut) return false;
        if (starts_with_data(tx)) cut = true;
        return true;
    };
    const auto msg = pattern(5000, 10);  // 90 frames: two series at 600S
    Fs1052LinkSettings p = fs1052_default_parameters();
    // At 56 bytes a frame, 5000 bytes need 90 frames: 89 full ones make 4984, and the last carries
    // 16. One series cannot complete the message, which keeps B waiting.
    p.bytes_per_frame = 56;
    pair.a.link.fs1052_set_parameters(p);
    pair.a.link.fs1052_queue_message(msg.data(), 5000, 0, 1, false);
    ASSERT_TRUE(pair.run_until([&] { return has(pair.ind_b, FS_IND_DISCONNECT_INDICATION); }, 3000 * kSecond));
    // The indication may come before the link has finished dropping; the extra 5 s let the
    // DROPPING frame go out before state and frames are checked.
    pair.run(5 * kSecond);
    EXPECT_EQ(pair.b.link.lsm_state(), LSM_IDLE);
    const auto& last = pair.b.sent.back();
    ASSERT_TRUE(starts_with_control(last));
    EXPECT_EQ(control_link_state(last), FS_LS_DROPPING);
    const std::size_t sent_b = pair.b.sent.size();
    pair.run(3000 * kSecond);
    EXPECT_EQ(pair.b.sent.size(), sent_b);
    EXPECT_EQ(pair.b.link.lsm_state(), LSM_IDLE);
    EXPECT_EQ(LinkPair::count(pair.ind_b, FS_IND_DISCONNECT_INDICATION), 1);
    // A partly received message is discarded with the link and never passed to the user.
    EXPECT_EQ(LinkPair::count(pair.ind_b, FS_IND_MESSAGE_RECEIVED), 0);
}

TEST(Fs1052Transfer, HigherPriorityMessageTakesOverAtTheNextControlFrame) {
    Fs1052LinkSettings p = fs1052_default_parameters();
    // At 100 bytes a frame the big message has 30 frames, or four series (8 + 8 + 8 + 6) while the
    // rate holds, so there are control frames in between at which another message can take over.
    p.start_mode = 0;  // 75NS: 8 frames a series, so the big message takes several
    LinkPair pair(p);
    const auto big = pattern(3000, 11), urgent = pattern(150, 12);
    pair.a.link.fs1052_queue_message(big.data(), 3000, 0, 1, false);
    // Once the first series of the big message is out, the urgent one arrives.
    ASSERT_TRUE(pair.run_until([&] { return pair.a.sent.size() >= 2; }, 300 * kSecond));
    pair.a.link.fs1052_queue_message(urgent.data(), 150, 5, 2, false);
    ASSERT_TRUE(
        pair.run_until([&] { return LinkPair::count(pair.ind_a, FS_IND_MESSAGE_CONFIRM) == 2; }, 4000 * kSecond));
    std::vector<int> confirmed;
    for (const auto& i : pair.ind_a)
        if (i.type == FS_IND_MESSAGE_CONFIRM) confirmed.push_back(i.user_message_id);
    // Priority 5 overtakes priority 0 although it was queued later; the interrupted message is
    // confirmed afterwards and not failed.
    EXPECT_EQ(confirmed, (std::vector<int>{2, 1}));
    std::vector<std::vector<std::uint8_t>> got;
    for (const auto& i : pair.ind_b)
        if (i.type == FS_IND_MESSAGE_RECEIVED) got.push_back(i.data);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0], urgent);
    EXPECT_EQ(got[1], big);  // resumed from where it was interrupted
}

// The urgent message takes over between two series that need no new
// herald (4800S, the top rate: full series of 255 frames one after the
// other), and the peer's answer to its announcement is lost: the
// announcement goes again when its own wait runs out (not the abandoned
// series' wait, and not never), and both messages get through.
TEST(Fs1052Transfer, LostAnswerToAPreemptingAnnouncementEndsInAResend) {
    Fs1052LinkSettings p = fs1052_default_parameters();
    p.start_mode = 13;
    LinkPair pair(p);
    // 80000 bytes are 800 frames: three full series of 255 and one of 35, which leaves plenty to
    // send when the urgent message arrives.
    const auto big = pattern(80000, 11), urgent = pattern(150, 12);
    pair.a.link.fs1052_queue_message(big.data(), 80000, 0, 1, false);
    ASSERT_TRUE(pair.run_until([&] { return pair.a.sent.size() >= 2; }, 300 * kSecond));
    pair.a.link.fs1052_queue_message(urgent.data(), 150, 5, 2, false);
    // The announcement of the urgent message: 150 bytes, with its herald.
    const auto announces_urgent = [](const std::vector<std::uint8_t>& tx) {
        // Bytes 46 to 48 hold the message size in bits, lowest byte first. 150 bytes are 1200
        // bits, sent as B0 04 00, while the big message's 640000 bits give 00 C4 09, so the two
        // announcements cannot be confused. The size test keeps the index inside the frame.
        return starts_with_control(tx) && tx.size() >= 49 && (tx[46] | (tx[47] << 8) | (tx[48] << 16)) == 150 * 8;
    };
    int announcements = 0, answers_lost = 0;
    // Minus one marks an announcement not seen, so the checks below stop the test before the
    // difference is used.
    long first_at = -1, again_at = -1;
    bool drop_next_b = false;
    pair.channel = [&](char from, int, std::vector<std::uint8_t>& tx) {
        if (from == 'A' && announces_urgent(tx)) {
            ++announcements;
            if (announcements == 1) {
                first_at = pair.ticks;
                drop_next_b = true;
            } else if (announcements == 2) {
                again_at = pair.ticks;
            }
            return true;
        }
        // Loses just the first transmission B makes after the first urgent announcement. Clearing
        // the flag lets the answer to the resend through.
        if (from == 'B' && drop_next_b) {
            drop_next_b = false;
            ++answers_lost;
            return false;
        }
        return true;
    };
    ASSERT_TRUE(
        pair.run_until([&] { return LinkPair::count(pair.ind_a, FS_IND_MESSAGE_CONFIRM) == 2; }, 4000 * kSecond))
        << "announcements " << announcements << ", states A " << pair.a.link.lsm_state() << pair.a.link.dsm_state()
        << pair.a.link.msm_state() << ", herald wait " << pair.a.link.fs1052_timer_remaining(FS_EV_HERALD_TIMEOUT);
    EXPECT_EQ(answers_lost, 1);
    EXPECT_GE(announcements, 2);
    // Announced again after the announcement's wait: the control frame's
    // 0.6 s at 4800S, a block and 25.4 s.
    ASSERT_GE(first_at, 0);
    ASSERT_GE(again_at, 0);
    // The wait adds up to 0.6 + 25.4 = 26 s plus the block, so 2600 to 2800 ticks are allowed. A
    // resend driven by the abandoned series' wait would fall outside this window.
    EXPECT_GE(again_at - first_at, 26 * kSecond);
    EXPECT_LE(again_at - first_at, 28 * kSecond);
    EXPECT_EQ(LinkPair::count(pair.ind_a, FS_IND_MESSAGE_FAILED), 0);
    std::vector<std::vector<std::uint8_t>> got;
    for (const auto& i : pair.ind_b)
        if (i.type == FS_IND_MESSAGE_RECEIVED) got.push_back(i.data);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0], urgent);
    EXPECT_EQ(got[1], big);
}

// A series' acknowledgement wait that fires while an announcement waits
// for its answer changes nothing while the announcement's own wait runs;
// without one, the announcement goes again, as after that wait.
TEST(Fs1052Transfer, StrayAcknowledgementWaitInHeraldSentNeverLeavesTheLinkWaiting) {
    CapturedLink cl("ALPHA", "BRAVO");
    Fs1052Link& link = cl.link;
    link.fs1052_set_parameters(fs1052_default_parameters());
    link.fs1052_enable();
    const auto msg = pattern(300, 3);
    ASSERT_GE(link.fs1052_queue_message(msg.data(), 300, 0, 1, false), 0);
    // Starts the message directly instead of waiting for the poll, so the test controls each event
    // and no time passes between them.
    link.fs1052_dsm(FS_EV_START_MESSAGE);
    ASSERT_EQ(link.dsm_state(), DSM_HERALD_SENT);
    const int herald_wait = link.fs1052_timer_remaining(FS_EV_HERALD_TIMEOUT);
    ASSERT_GT(herald_wait, 0);

    link.fs1052_dsm(FS_EV_ACK_TIMEOUT);
    EXPECT_EQ(link.dsm_state(), DSM_HERALD_SENT);
    EXPECT_EQ(link.retry_count(), 0);
    // Exact equality is possible because no simulated time passes: any difference would mean the
    // stray event had armed the timer afresh.
    EXPECT_EQ(link.fs1052_timer_remaining(FS_EV_HERALD_TIMEOUT), herald_wait);

    // Both timers must go. Without the herald wait the link has nothing to end its waiting, and a
    // TX_CONTROL left over from the first announcement would satisfy the later check without any
    // resend.
    link.fs1052_cancel_timer(FS_EV_HERALD_TIMEOUT);
    link.fs1052_cancel_timer(FS_EV_TX_CONTROL);
    link.fs1052_dsm(FS_EV_ACK_TIMEOUT);
    EXPECT_EQ(link.dsm_state(), DSM_HERALD_SENT);
    // The resend counts as a retry, so a peer that stays silent still uses up the retries in the
    // end.
    EXPECT_EQ(link.retry_count(), 1);
    // Timer values are in milliseconds; one is allowed for rounding.
    EXPECT_GE(link.fs1052_timer_remaining(FS_EV_HERALD_TIMEOUT), kFs1052ResendMinMs - 1);
    EXPECT_GE(link.fs1052_timer_remaining(FS_EV_TX_CONTROL), 0) << "the announcement goes again";
    EXPECT_EQ(link.pending_frame().tx_message_size_bits, 300u * 8);
}

// ------------------------------------------------------- lossy channel

unsigned test_seed() {
    // Takes the seed in decimal, so a run can be repeated with the number it printed. Text that
    // does not start with a number gives seed 0, not the default.
    const char* s = std::getenv("FS1052_SEED");
    return s ? static_cast<unsigned>(std::strtoul(s, nullptr, 10)) : 1052u;
}

TEST(Fs1052Transfer, LossyChannelDeliversEveryMessageOnceInOrderAndConfirmed) {
    const unsigned seed = test_seed();
    std::printf("FS1052_SEED=%u\n", seed);
    std::mt19937 rng(seed);
    LinkPair pair;
    int dropped = 0, corrupted = 0;
    // Per transmission: lost whole, or hit by one to three corrupted bytes.
    const char* drop_text = std::getenv("FS1052_DROP");
    const char* corrupt_text = std::getenv("FS1052_CORRUPT");
    // The corruption draw is made only for transmissions that were not lost, so by default 10%
    // vanish and 0.9 * 0.25 = 22.5% are damaged. Setting both to 0 makes the last check of this
    // test fail.
    const double drop_p = drop_text ? std::atof(drop_text) : 0.10;
    const double corrupt_p = corrupt_text ? std::atof(corrupt_text) : 0.25;
    pair.channel = [&](char, int, std::vector<std::uint8_t>& tx) {
        std::uniform_real_distribution<double> u(0.0, 1.0);
        if (u(rng) < drop_p) {
            ++dropped;
            return false;
        }
        if (u(rng) < corrupt_p) {
            ++corrupted;
            // Leaves the first three bytes alone, which in a data series are the lead-in byte and
            // the first frame's sync bytes. The range needs a transmission of at least four bytes.
            std::uniform_int_distribution<std::size_t> pos(3, tx.size() - 1);
            const int flips = 1 + static_cast<int>(rng() % 3);
            // The mask runs from 1 to 255 and is never 0, so a single hit always changes its byte.
            // Places are drawn independently, so two hits can fall on the same byte.
            for (int i = 0; i < flips; ++i) tx[pos(rng)] ^= static_cast<std::uint8_t>(1 + rng() % 255);
        }
        return true;
    };
    // Covers a single byte, exactly one full frame (100), a last frame one byte short of full
    // (999) and messages of up to 120 frames.
    const int sizes[] = {1, 57, 100, 250, 999, 4000, 12000};
    std::vector<std::vector<std::uint8_t>> messages;
    for (int i = 0; i < 7; ++i) {
        messages.push_back(pattern(sizes[i], 20 + i));
        // All seven have the same priority, so they must go in the order they were queued; the ids
        // 100 to 106 make that order visible.
        ASSERT_GE(pair.a.link.fs1052_queue_message(messages.back().data(), sizes[i], 0, 100 + i, false), 0);
    }
    ASSERT_TRUE(
        pair.run_until([&] { return LinkPair::count(pair.ind_a, FS_IND_MESSAGE_CONFIRM) == 7; }, 6L * 3600 * kSecond))
        << "seed " << seed << ", dropped " << dropped << ", corrupted " << corrupted << ", failed "
        << LinkPair::count(pair.ind_a, FS_IND_MESSAGE_FAILED) << ", received "
        << LinkPair::count(pair.ind_b, FS_IND_MESSAGE_RECEIVED) << ", states A " << pair.a.link.lsm_state()
        << pair.a.link.dsm_state() << pair.a.link.msm_state() << " B " << pair.b.link.lsm_state()
        << pair.b.link.dsm_state() << pair.b.link.msm_state();
    // Gives a late second delivery time to appear, so that the count of exactly seven also rules
    // out duplicates.
    pair.run(60 * kSecond);
    // Pointers into ind_b are fine from here on because the link is not run again and the vector
    // no longer grows.
    std::vector<const ReceivedIndication*> got;
    for (const auto& i : pair.ind_b)
        if (i.type == FS_IND_MESSAGE_RECEIVED) got.push_back(&i);
    ASSERT_EQ(got.size(), 7u) << "seed " << seed;
    for (int i = 0; i < 7; ++i) EXPECT_EQ(got[i]->data, messages[i]) << "message " << i << " seed " << seed;
    int next = 100;
    for (const auto& i : pair.ind_a)
        if (i.type == FS_IND_MESSAGE_CONFIRM) {
            // Post-increment demands 100, 101 and so on without a gap or a swap, which checks the
            // order of the confirmations as well as their ids.
            EXPECT_EQ(i.user_message_id, next++);
        }
    EXPECT_EQ(LinkPair::count(pair.ind_a, FS_IND_MESSAGE_FAILED), 0);
    EXPECT_GT(dropped + corrupted, 0) << "the channel must actually lose something";
}

}  // namespace
