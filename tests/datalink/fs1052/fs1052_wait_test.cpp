// A data machine that waits for the far end (receiving, an announcement
// sent, a series sent) always has a timer armed that ends the wait, whatever
// arrives and in whatever order. Every state the machines reach from a fresh
// link, over every kind of frame the peer may send, the user's hand-over,
// the poll, the end of a transmission and every timer expiry (armed or a
// stale one), is walked breadth first; after each step the property must
// hold.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "fs1052_support.h"

namespace {

constexpr int kOurSize = 250;   // bytes of this station's message
constexpr int kPeerSize = 150;  // bytes of the peer's message

// What can happen to the link under test.
enum Step : int {
    // Frames from the peer.
    kPeerAnnounce,       // its message, with herald and message information
    kPeerHerald,         // a herald alone (the series of its message changed)
    kPeerSeries,         // the series of its message, whole
    kPeerBarrenSeries,   // the same with every frame damaged: none decodes
    kPeerHeraldAck,      // a HERALD ACK without message identity
    kPeerHeraldAckOurs,  // a HERALD ACK naming our message, at its start
    kPeerHeraldAckDone,  // a HERALD ACK naming our message, complete
    kPeerResume,         // a NULL ACK naming our message, 100 bytes in
    kPeerDataAckAll,     // a DATA ACK of three frames, ACK SEQ 0
    kPeerDataAckAll1,    // the same, ACK SEQ 1
    kPeerDataAckNone,    // a DATA ACK of nothing
    kPeerDataAckMany,    // a DATA ACK of 21 frames (an older, larger series)
    kPeerAckRequest,     // a DATA ACK REQUEST
    kPeerDrop,           // DROPPING
    // This station.
    kQueue,
    kPoll,
    kTxFinished,
    kFirstTimer,  // then one step for each timer event
};
constexpr int kStepCount = kFirstTimer + static_cast<int>(kFs1052TimerEvents.size());

constexpr int timer_step(int event) {
    for (std::size_t i = 0; i < kFs1052TimerEvents.size(); ++i)
        if (kFs1052TimerEvents[i] == event) return kFirstTimer + static_cast<int>(i);
    return -1;
}

std::string step_name(int s) {
    static const char* const names[] = {
        "peer announces",      "peer heralds",
        "peer's series",       "peer's series, none decodes",
        "bare HERALD ACK",     "HERALD ACK for ours",
        "HERALD ACK, done",    "NULL ACK resuming ours",
        "DATA ACK all, seq 0", "DATA ACK all, seq 1",
        "DATA ACK of none",    "DATA ACK of 21",
        "DATA ACK REQUEST",    "DROPPING",
        "user queues",         "poll",
        "transmission ends",
    };
    if (s < kFirstTimer) return names[s];
    return "timer event " + std::to_string(kFs1052TimerEvents[static_cast<std::size_t>(s - kFirstTimer)]);
}

// The peer: a link of its own whose compositions give the frames, with
// their addresses and CRCs as the air carries them.
class Peer {
public:
    Peer() {
        link_.fs1052_set_local_address("BRAVO", 5);
        link_.fs1052_set_remote_address("ALPHA", 5);
        link_.fs1052_set_send_callback([this](const std::uint8_t* b, int n) { sent_.assign(b, b + n); });
        const std::vector<std::uint8_t> msg(kPeerSize, 0x42);
        link_.fs1052_queue_message(msg.data(), kPeerSize, 1, 1, false);
        link_.fs1052_start_next_message();
    }

    // Its series with the frames at the given places (0 the first sent)
    // damaged: each fails its CRC, the framing holds.
    std::vector<std::uint8_t> series_damaged(std::initializer_list<int> places) {
        link_.fs1052_send_data_series();
        std::vector<std::uint8_t> b = sent_;
        for (int k : places) b.at(1 + static_cast<std::size_t>(k) * (2 + 109) + 2 + 5 + 10) ^= 0xFF;
        return b;
    }

    // A DATA ACK of the given frames of our series (by sequence number).
    std::vector<std::uint8_t> data_ack(std::initializer_list<int> sequences, int ack_seq) {
        link_.fs1052_compose_data_ack();
        Fs1052ControlFrame& f = link_.pending_frame_mut();
        f.ack_seq = ack_seq;
        f.link_state = FS_LS_LINK_UP;
        std::fill(std::begin(f.ack_map), std::end(f.ack_map), std::uint8_t{0});
        for (int seq : sequences) f.ack_map[(255 - seq) / 8] |= 1u << (7 - seq % 8);
        link_.fs1052_send_control();
        return sent_;
    }

    std::vector<std::uint8_t> frame(int step) {
        Fs1052MessageInfo ours;
        ours.size_bits = kOurSize * 8;
        ours.id = 0;  // the first message of the link under test
        ours.priority = 0;
        switch (step) {
            case kPeerAnnounce: link_.fs1052_compose_announce(); break;
            case kPeerHerald: link_.fs1052_compose_herald(); break;
            case kPeerHeraldAck: link_.fs1052_compose_herald_ack(); break;
            case kPeerHeraldAckOurs: link_.fs1052_compose_herald_ack_position(ours); break;
            case kPeerHeraldAckDone:
                ours.next_byte = ours.rx_next_byte = kOurSize;
                link_.fs1052_compose_herald_ack_position(ours);
                break;
            case kPeerResume:
                ours.next_byte = ours.rx_next_byte = 100;
                link_.fs1052_compose_herald_ack_position(ours);
                link_.pending_frame_mut().ack_type = FS_ACK_NULL;
                break;
            case kPeerDataAckAll:
            case kPeerDataAckAll1:
            case kPeerDataAckNone:
            case kPeerDataAckMany: {
                link_.fs1052_compose_data_ack();
                Fs1052ControlFrame& f = link_.pending_frame_mut();
                f.ack_seq = step == kPeerDataAckAll1 ? 1 : 0;
                std::fill(std::begin(f.ack_map), std::end(f.ack_map), std::uint8_t{0});
                const int frames = step == kPeerDataAckNone ? 0 : (step == kPeerDataAckMany ? 21 : 3);
                for (int seq = 1; seq <= frames; ++seq) f.ack_map[(255 - seq) / 8] |= 1u << (7 - seq % 8);
                break;
            }
            case kPeerAckRequest: link_.fs1052_compose_ack_request(); break;
            case kPeerDrop: link_.fs1052_compose_drop(); break;
            case kPeerSeries:
            case kPeerBarrenSeries: {
                link_.fs1052_send_data_series();
                std::vector<std::uint8_t> b = sent_;
                // Damage a data byte of each frame (a lead-in byte, then per
                // frame two sync bytes, the 5-byte header, 100 data bytes and
                // the CRC): each frame fails its CRC, the framing holds.
                if (step == kPeerBarrenSeries)
                    for (std::size_t at = 1 + 2 + 5 + 10; at < b.size(); at += 2 + 109) b[at] ^= 0xFF;
                return b;
            }
            default: return {};
        }
        // The peer calls with its announcement; the rest comes on a link up.
        if (step != kPeerDrop)
            link_.pending_frame_mut().link_state = step == kPeerAnnounce ? FS_LS_CALLING : FS_LS_LINK_UP;
        link_.fs1052_send_control();
        return sent_;
    }

private:
    Fs1052Link link_;
    std::vector<std::uint8_t> sent_;
};

struct Abstract {
    int lsm, dsm, msm;
    bool tx, rx, queued, delivered, invited, sending;
    auto key() const { return std::tie(lsm, dsm, msm, tx, rx, queued, delivered, invited, sending); }
    bool operator<(const Abstract& o) const { return key() < o.key(); }
};

// The link under test after a path of steps, with the peer beside it.
struct Walk {
    CapturedLink us{"ALPHA", "BRAVO"};
    Peer peer;
    int received = 0;
    int confirmed = 0;
    std::vector<int> failed;  // the user ids of the messages reported failed

    explicit Walk(int min_arq_rate = 75) {
        Fs1052LinkSettings p = fs1052_default_parameters();
        p.trace = 0;
        p.min_arq_rate = min_arq_rate;
        us.link.fs1052_set_parameters(p);
        us.link.fs1052_enable();
    }

    void feed(const std::vector<std::uint8_t>& bytes) {
        us.feed_with_flush(bytes);
        us.link.fs1052_parser_reset();
        collect();
    }

    void apply(int step) {
        if (step < kQueue) {
            us.feed_with_flush(peer.frame(step));
            us.link.fs1052_parser_reset();
        } else if (step == kQueue) {
            const std::vector<std::uint8_t> msg(kOurSize, 0x17);
            us.link.fs1052_queue_message(msg.data(), kOurSize, 0, 7, false);
        } else if (step == kPoll) {
            us.link.fs1052_msm(FS_EV_POLL);
        } else if (step == kTxFinished) {
            us.link.fs1052_tx_finished();
        } else {
            // An expiry: the slot is freed, then the machines are told.
            const int ev = kFs1052TimerEvents[static_cast<std::size_t>(step - kFirstTimer)];
            us.link.fs1052_cancel_timer(ev);
            us.link.fs1052_lsm(ev);
            us.link.fs1052_dsm(ev);
            us.link.fs1052_msm(ev);
        }
        collect();
    }

    void collect() {
        while (Fs1052Indication* ind = us.link.fs1052_pop_indication()) {
            received += ind->type == FS_IND_MESSAGE_RECEIVED;
            confirmed += ind->type == FS_IND_MESSAGE_CONFIRM;
            if (ind->type == FS_IND_MESSAGE_FAILED) failed.push_back(ind->user_message_id);
            Fs1052Link::fs1052_free_indication(ind);
        }
    }

    bool waiting_without_timer() {
        if (us.link.dsm_state() == DSM_IDLE) return false;
        for (int ev : {FS_EV_HERALD_TIMEOUT, FS_EV_ACK_TIMEOUT, FS_EV_SERIES_TIMEOUT, FS_EV_LINK_TIMEOUT})
            if (us.link.fs1052_timer_remaining(ev) >= 0) return false;
        return true;
    }

    Abstract state() {
        bool queued = false;
        for (int i = 0; i < kFs1052TxSlots; ++i) queued = queued || us.link.tx_slot(i).in_use;
        bool sending = false;
        for (int ev : {FS_EV_TX_CONTROL, FS_EV_TX_DATA, FS_EV_TX_BOTH})
            sending = sending || us.link.fs1052_timer_remaining(ev) >= 0;
        return {us.link.lsm_state(),
                us.link.dsm_state(),
                us.link.msm_state(),
                us.link.current_tx() >= 0,
                us.link.current_rx() >= 0,
                queued,
                received > 0,
                us.link.series_invited(),
                sending};
    }
};

std::string describe(const std::vector<int>& path) {
    std::string s;
    for (int step : path) s += (s.empty() ? "" : ", ") + step_name(step);
    return s;
}

TEST(Fs1052Wait, NoReachableStateWaitsForThePeerWithoutATimer) {
    constexpr std::size_t kDepth = 9;
    std::map<Abstract, std::vector<int>> seen;
    std::vector<std::vector<int>> frontier = {{}};
    seen[Walk().state()] = {};
    std::set<std::string> faults;
    long steps = 0;
    for (std::size_t depth = 0; depth < kDepth && !frontier.empty(); ++depth) {
        std::vector<std::vector<int>> next;
        for (const auto& path : frontier) {
            for (int step = 0; step < kStepCount; ++step) {
                Walk w;
                for (int s : path) w.apply(s);
                w.apply(step);
                ++steps;
                std::vector<int> longer = path;
                longer.push_back(step);
                if (w.waiting_without_timer() && faults.size() < 5) {
                    faults.insert("DSM " + std::to_string(w.us.link.dsm_state()) +
                                  " with no timer after: " + describe(longer));
                }
                const Abstract a = w.state();
                if (seen.emplace(a, longer).second) next.push_back(longer);
            }
        }
        frontier = std::move(next);
    }
    std::string all;
    for (const auto& f : faults) all += f + "\n";
    EXPECT_TRUE(faults.empty()) << all;
    // The walk reaches every state of each machine.
    std::set<int> lsm_states, dsm_states, msm_states;
    for (const auto& [a, path] : seen) {
        lsm_states.insert(a.lsm);
        dsm_states.insert(a.dsm);
        msm_states.insert(a.msm);
    }
    EXPECT_EQ(lsm_states.size(), 4u);
    EXPECT_EQ(dsm_states.size(), 4u);
    EXPECT_EQ(msm_states.size(), 3u);
    std::printf("%zu states of the three machines reached in %ld steps\n", seen.size(), steps);
}

// The traced case: a station whose announcement waits for its answer hears
// the peer announce again a message it has delivered already (its answer to
// it was lost). It answers, and its own wait goes on.
TEST(Fs1052Wait, AnsweringARepeatedAnnouncementKeepsTheOwnAnnouncementsWait) {
    Walk w;
    for (int step : {static_cast<int>(kPeerAnnounce), timer_step(FS_EV_TX_CONTROL), static_cast<int>(kTxFinished),
                     static_cast<int>(kPeerSeries)})
        w.apply(step);
    ASSERT_EQ(w.received, 1);
    ASSERT_EQ(w.us.link.dsm_state(), DSM_IDLE);
    w.apply(kQueue);
    w.apply(kPoll);
    w.apply(timer_step(FS_EV_START_MESSAGE));
    ASSERT_EQ(w.us.link.dsm_state(), DSM_HERALD_SENT);
    const int wait = w.us.link.fs1052_timer_remaining(FS_EV_HERALD_TIMEOUT);
    ASSERT_GT(wait, 0);
    const std::size_t sent = w.us.sent.size();
    w.apply(kPeerAnnounce);
    EXPECT_EQ(w.us.link.dsm_state(), DSM_HERALD_SENT);
    EXPECT_EQ(w.received, 1) << "delivered once only";
    EXPECT_EQ(w.us.link.fs1052_timer_remaining(FS_EV_HERALD_TIMEOUT), wait) << "the wait goes on as it was";
    EXPECT_GE(w.us.link.fs1052_timer_remaining(FS_EV_TX_CONTROL), 0) << "the peer is answered";
    EXPECT_EQ(w.us.link.pending_frame().rx_next_byte, static_cast<std::uint32_t>(kPeerSize)) << "as complete";
    EXPECT_EQ(w.us.sent.size(), sent);
}

// Answers that cannot belong to what this station waits for are not taken,
// and those it owes are given. Each case walks the link to where it matters
// through the same steps as the walk above.
class Fs1052Answers : public ::testing::Test {
protected:
    Walk w;
    void walk(std::initializer_list<int> steps) {
        for (int s : steps) w.apply(s);
    }
    // Our message announced (and, with `sent`, on the air).
    void announce_ours(bool sent) {
        walk({kQueue, kPoll, timer_step(FS_EV_START_MESSAGE)});
        ASSERT_EQ(w.us.link.dsm_state(), DSM_HERALD_SENT);
        if (sent) walk({timer_step(FS_EV_TX_CONTROL), kTxFinished});
    }
    // The peer's message delivered here.
    void receive_peers() {
        walk({kPeerAnnounce, timer_step(FS_EV_TX_CONTROL), kTxFinished, kPeerSeries});
        ASSERT_EQ(w.received, 1);
    }
};

TEST_F(Fs1052Answers, BareHeraldAckBeforeTheAnnouncementWentOutIsALateCopy) {
    announce_ours(false);
    w.apply(kPeerHeraldAck);
    EXPECT_EQ(w.us.link.dsm_state(), DSM_HERALD_SENT) << "an answer to an older announcement";
    EXPECT_LT(w.us.link.fs1052_timer_remaining(FS_EV_TX_DATA), 0);
    walk({timer_step(FS_EV_TX_CONTROL), kTxFinished, kPeerHeraldAck});
    EXPECT_EQ(w.us.link.dsm_state(), DSM_DATA_SENT) << "the answer to this one";
    EXPECT_GE(w.us.link.fs1052_timer_remaining(FS_EV_TX_DATA), 0);
}

TEST_F(Fs1052Answers, DataAckOfAFarLargerSeriesConfirmsNothing) {
    announce_ours(true);
    walk({kPeerHeraldAckOurs, timer_step(FS_EV_TX_DATA), kTxFinished});
    ASSERT_EQ(w.us.link.dsm_state(), DSM_DATA_SENT);
    ASSERT_EQ(w.us.link.tx_series().frames, 3);
    const int ack_wait = w.us.link.fs1052_timer_remaining(FS_EV_ACK_TIMEOUT);
    w.apply(kPeerDataAckMany);  // "BLOCKS SENT 3 ACKED 21"
    EXPECT_EQ(w.confirmed, 0);
    EXPECT_EQ(w.us.link.dsm_state(), DSM_DATA_SENT);
    EXPECT_EQ(w.us.link.fs1052_timer_remaining(FS_EV_ACK_TIMEOUT), ack_wait) << "the wait goes on";
    w.apply(kPeerDataAckAll);
    EXPECT_EQ(w.confirmed, 1);
}

TEST_F(Fs1052Answers, HeraldWithoutMessageForADeliveredMessageIsAnsweredComplete) {
    receive_peers();
    ASSERT_EQ(w.us.link.dsm_state(), DSM_IDLE);
    w.apply(kPeerHerald);
    EXPECT_GE(w.us.link.fs1052_timer_remaining(FS_EV_TX_CONTROL), 0) << "answered";
    const Fs1052ControlFrame& f = w.us.link.pending_frame();
    EXPECT_EQ(f.ack_type, FS_ACK_HERALD);
    EXPECT_EQ(f.tx_message_size_bits, static_cast<std::uint32_t>(kPeerSize * 8));
    EXPECT_EQ(f.rx_next_byte, static_cast<std::uint32_t>(kPeerSize));
    EXPECT_EQ(w.received, 1);
}

TEST_F(Fs1052Answers, SeriesNoneOfWhoseFramesDecodeIsAnsweredAtItsEnd) {
    walk({kPeerAnnounce, timer_step(FS_EV_TX_CONTROL), kTxFinished});
    ASSERT_EQ(w.us.link.dsm_state(), DSM_RECEIVING);
    w.apply(kPeerBarrenSeries);
    EXPECT_EQ(w.received, 0);
    EXPECT_GE(w.us.link.fs1052_timer_remaining(FS_EV_TX_CONTROL), 0) << "answered at once";
    const Fs1052ControlFrame& f = w.us.link.pending_frame();
    EXPECT_EQ(f.ack_type, FS_ACK_DATA);
    EXPECT_TRUE(std::all_of(std::begin(f.ack_map), std::end(f.ack_map), [](std::uint8_t b) { return b == 0; }));
    EXPECT_EQ(w.us.link.dsm_state(), DSM_RECEIVING);
}

// The peer's message comes whole from two copies of its series, each with
// another frame damaged, the acknowledgement of the first lost: the answer
// to the second acknowledges every frame, or the peer would send the one it
// still thinks missing to a station that has delivered the message and
// takes no more of it.
TEST_F(Fs1052Answers, SeriesThatCompletesAMessageIsAcknowledgedWhole) {
    walk({kPeerAnnounce, timer_step(FS_EV_TX_CONTROL), kTxFinished});
    ASSERT_EQ(w.us.link.dsm_state(), DSM_RECEIVING);
    w.feed(w.peer.series_damaged({1}));
    ASSERT_EQ(w.received, 0);
    walk({timer_step(FS_EV_TX_CONTROL), kTxFinished});  // its DATA ACK, lost
    w.feed(w.peer.series_damaged({0}));
    ASSERT_EQ(w.received, 1);
    const Fs1052ControlFrame& f = w.us.link.pending_frame();
    ASSERT_EQ(f.ack_type, FS_ACK_DATA);
    for (int seq = 1; seq <= 2; ++seq)
        EXPECT_TRUE(f.ack_map[(255 - seq) / 8] & (1u << (7 - seq % 8))) << "frame " << seq << " unacknowledged";
}

TEST_F(Fs1052Answers, SeriesAskedForGoesOnlyWithItsOwnMessage) {
    announce_ours(true);
    w.apply(kPeerHeraldAckOurs);
    ASSERT_GE(w.us.link.fs1052_timer_remaining(FS_EV_TX_DATA), 0);
    // A message of a higher priority takes over at the next control frame,
    // before the series of the first has gone.
    const std::vector<std::uint8_t> urgent(20, 0x55);
    w.us.link.fs1052_queue_message(urgent.data(), 20, 5, 8, false);
    w.apply(kPeerAckRequest);
    EXPECT_EQ(w.us.link.dsm_state(), DSM_HERALD_SENT);
    EXPECT_LT(w.us.link.fs1052_timer_remaining(FS_EV_TX_DATA), 0) << "its frames would go as the new message's";
    EXPECT_EQ(w.us.link.pending_frame().tx_message_size_bits, 160u);
}

// A link lost under way: a message that went on the air may be complete at
// the peer, its last answer lost. It waits for the next link, where the
// peer can say so; one never sent fails, as does one whose retries ran out.
TEST_F(Fs1052Answers, MessageOnTheAirOutlivesALostLinkAndIsConfirmedOnTheNext) {
    announce_ours(true);
    walk({kPeerHeraldAckOurs, timer_step(FS_EV_TX_DATA), kTxFinished});
    ASSERT_EQ(w.us.link.dsm_state(), DSM_DATA_SENT);
    const std::vector<std::uint8_t> later(30, 0x66);
    w.us.link.fs1052_queue_message(later.data(), 30, 0, 9, false);
    // Every answer lost: the link times out.
    w.apply(timer_step(FS_EV_LINK_TIMEOUT));
    EXPECT_EQ(w.us.link.lsm_state(), LSM_IDLE);
    EXPECT_EQ(w.failed, std::vector<int>{9}) << "only the message never sent fails";
    // The next link: the peer has it all.
    walk({timer_step(FS_EV_SEND_CONTROL), timer_step(FS_EV_TX_CONTROL), kTxFinished, kPoll,
          timer_step(FS_EV_START_MESSAGE), timer_step(FS_EV_TX_CONTROL), kTxFinished, kPeerHeraldAckDone});
    EXPECT_EQ(w.confirmed, 1);
    EXPECT_EQ(w.failed.size(), 1u);
}

TEST_F(Fs1052Answers, MessageWhoseRetriesRanOutFailsWithTheLink) {
    announce_ours(true);
    for (int k = 0; k < 100 && w.us.link.fs1052_timer_remaining(FS_EV_LINK_TIMEOUT) < 0; ++k)
        walk({timer_step(FS_EV_HERALD_TIMEOUT), timer_step(FS_EV_TX_CONTROL), kTxFinished});
    ASSERT_GE(w.us.link.fs1052_timer_remaining(FS_EV_LINK_TIMEOUT), 0) << "the retries never ran out";
    w.apply(timer_step(FS_EV_LINK_TIMEOUT));
    EXPECT_EQ(w.failed, std::vector<int>{7});
}

// The peer acknowledged frames beyond a gap, then dropped the link (its
// DROPPING lost) and answers the announcement made again with the start of
// the message: it cannot say whether it still holds the frames beyond the
// gap, so they go again, not only the gap.
TEST_F(Fs1052Answers, FramesAcknowledgedBeyondAGapGoAgainWhenThePeerAnswersWithItsPosition) {
    announce_ours(true);
    walk({kPeerHeraldAckOurs, timer_step(FS_EV_TX_DATA), kTxFinished});
    ASSERT_EQ(w.us.link.tx_series().frames, 3);
    w.feed(w.peer.data_ack({1, 2}, 0));  // the second and third frame
    ASSERT_EQ(w.confirmed, 0);
    // The rest is announced, unanswered, and announced again.
    walk({timer_step(FS_EV_TX_CONTROL), kTxFinished, timer_step(FS_EV_HERALD_TIMEOUT), timer_step(FS_EV_TX_CONTROL),
          kTxFinished});
    ASSERT_EQ(w.us.link.dsm_state(), DSM_HERALD_SENT);
    w.apply(kPeerHeraldAckOurs);  // the peer stands at the start
    if (w.us.link.fs1052_timer_remaining(FS_EV_TX_DATA) < 0) {
        // The series the peer is told of first.
        walk({timer_step(FS_EV_TX_CONTROL), kTxFinished, kPeerHeraldAck});
    }
    w.apply(timer_step(FS_EV_TX_DATA));
    EXPECT_EQ(w.us.link.tx_series().frames, 3) << "only the first frame would go: the peer would miss the others";
    w.apply(kTxFinished);
    w.feed(w.peer.data_ack({3}, 1));  // the first frame alone
    EXPECT_EQ(w.confirmed, 0) << "confirmed with two frames the peer never kept";
}

// Two stations whose announcements keep meeting draw their next wait from
// twice as many choices after each resend unanswered (up to four times),
// on a grid of one announcement's time on the air; the first draw keeps
// the mean of 48.8 to 78.8 s.
TEST_F(Fs1052Answers, ResendWaitsDrawFromTwiceTheChoicesAfterEachUnansweredResend) {
    constexpr int kResends = 4;
    std::set<int> waits[kResends];
    double first_sum = 0;
    constexpr int kRuns = 2000;
    for (int run = 0; run < kRuns; ++run) {
        Walk r(600);  // 600S throughout: one grid
        r.us.link.fs1052_seed_backoff(static_cast<std::uint32_t>(run + 1));
        for (int s : {static_cast<int>(kQueue), static_cast<int>(kPoll), timer_step(FS_EV_START_MESSAGE)}) r.apply(s);
        for (int k = 0; k < kResends; ++k) {
            r.apply(timer_step(FS_EV_HERALD_TIMEOUT));
            const int ms = r.us.link.fs1052_timer_remaining(FS_EV_HERALD_TIMEOUT);
            ASSERT_GE(ms, 48700) << "run " << run << ", resend " << k + 1;
            waits[k].insert(ms);
            if (k == 0) first_sum += ms;
        }
    }
    const std::size_t base = waits[0].size();
    EXPECT_GE(base, 2u);
    EXPECT_EQ(waits[1].size(), 2 * base);
    EXPECT_EQ(waits[2].size(), 4 * base);
    EXPECT_EQ(waits[3].size(), 4 * base);
    EXPECT_NEAR(first_sum / kRuns / 1000.0, 63.8, 1.5);
    // The grid: neighbouring waits lie at least an announcement apart.
    const std::vector<int> grid(waits[2].begin(), waits[2].end());
    for (std::size_t i = 1; i < grid.size(); ++i) EXPECT_GE(grid[i] - grid[i - 1], 1000);
}

}  // namespace
