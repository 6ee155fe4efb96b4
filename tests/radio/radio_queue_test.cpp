#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>

#include "core/ale_events.h"
#include "core/evt.h"
#include "core/queue.h"
#include "core/timer.h"
#include "radio/fake_port_support.h"
#include "radio/radio.h"
#include "support/test_console.h"

namespace {

// Plays the engine thread's part: runs every timer expiry waiting in the
// ApiQueue (a purged one has become API_NOP).
void run_expiries() {
    while (auto* ev = static_cast<ApiEvent*>(queue_get(evt_queue()))) {
        if (ev->type == API_TIMER) {
            if (ev->id == EV_RADIO_TIMEOUT) radio_on_timer(ev->id);
            if (ev->id == EV_ATU_TIMEOUT) atu_on_timer(ev->id);
            if (ev->id == EV_ANT_TIMEOUT) antsw_on_timer(ev->id);
        }
        evt_free(ev);
    }
}

// Counts the tick down n times, running the expiries after each.
void run_ticks(int n) {
    for (int i = 0; i < n; ++i) {
        timer_tick();
        run_expiries();
    }
}

void drain_api_queue() {
    while (auto* ev = static_cast<ApiEvent*>(queue_get(evt_queue()))) evt_free(ev);
}

class RadioQueue : public ::testing::Test {
protected:
    void SetUp() override {
        evt_queue_create();
        drain_api_queue();
        timer_init_no_tick();
        ports = install_fake_ports();
        radio_queues_clear_for_test();
        ports.cat->set_port_open(true);
        ports.atu->set_port_open(true);
        ports.antsw->set_port_open(true);
        ports.cat->clear_journal();
    }
    void TearDown() override {
        radio_queues_clear_for_test();
        drain_api_queue();
    }
    void send(const std::string& s) { radio_send(s.data(), static_cast<int>(s.size())); }

    RecordingConsole console;
    FakePorts ports{};
};

using Wire = std::vector<std::string>;

struct PacingStep {
    const char* what;  // "send X", "reply", "tick N"
    Wire wire;         // everything on the CAT wire after the step
    int queued;        // commands held after the step, the one in flight included
};

TEST_F(RadioQueue, PacingTable) {
    const PacingStep steps[] = {
        {"send A", {"A"}, 1},  // idle queue: written at once
        {"send B", {"A"}, 2},  // waits behind A
        {"send C", {"A"}, 3},
        {"tick 4", {"A"}, 3},      // 40 ms: A still in flight
        {"reply", {"A", "B"}, 2},  // the radio answered A: B goes at once
        {"tick 4", {"A", "B"}, 2},
        {"tick 1", {"A", "B", "C"}, 1},  // 50 ms after B without a reply
        {"tick 5", {"A", "B", "C"}, 0},
        {"reply", {"A", "B", "C"}, 0},  // stray reply: nothing in flight
        {"tick 10", {"A", "B", "C"}, 0},
        {"send D", {"A", "B", "C", "D"}, 1},
    };
    for (const PacingStep& step : steps) {
        std::string what = step.what;
        if (what.rfind("send ", 0) == 0) send(what.substr(5));
        else if (what == "reply") radio_reply_done();
        else run_ticks(std::stoi(what.substr(5)));
        EXPECT_EQ(ports.cat->writes(), step.wire) << "after " << what;
        EXPECT_EQ(radio_queue_count(), step.queued) << "after " << what;
    }
}

TEST_F(RadioQueue, ExpiryAfterAReplyReleasesNothing) {
    send("A");
    send("B");
    send("C");
    // The expiry of A is posted but not yet run when the reply comes.
    for (int i = 0; i < 5; ++i) timer_tick();
    ASSERT_EQ(queue_count(evt_queue()), 1);
    radio_reply_rejected();
    EXPECT_EQ(ports.cat->writes(), (Wire{"A", "B"}));
    run_expiries();
    EXPECT_EQ(radio_queue_count(), 2);
    // A stale expiry that was already taken off the ApiQueue finds B's
    // pacing timer running and releases nothing either.
    radio_on_timer(EV_RADIO_TIMEOUT);
    EXPECT_EQ(radio_queue_count(), 2);
    EXPECT_EQ(ports.cat->writes(), (Wire{"A", "B"}));
    run_ticks(5);
    EXPECT_EQ(ports.cat->writes(), (Wire{"A", "B", "C"}));
}

TEST_F(RadioQueue, ClosedPortStillPacesOnePer50ms) {
    ports.cat->set_port_open(false);
    send("A");
    send("B");
    send("C");
    EXPECT_EQ(radio_queue_count(), 3);
    run_ticks(5);
    EXPECT_EQ(radio_queue_count(), 2);
    run_ticks(5);
    EXPECT_EQ(radio_queue_count(), 1);
    run_ticks(5);
    EXPECT_EQ(radio_queue_count(), 0);
    EXPECT_TRUE(ports.cat->writes().empty());
}

TEST_F(RadioQueue, FullQueueDropsTheNewCommandWithALine) {
    for (int i = 0; i < kPacedSlots; ++i) send("c" + std::to_string(i));
    EXPECT_EQ(radio_queue_count(), kPacedSlots);
    send("extra");
    EXPECT_EQ(radio_queue_count(), kPacedSlots);
    EXPECT_EQ(console.count_lines("ERROR CAT Queue Overflowed\n"), 1);
    for (int i = 0; i < kPacedSlots; ++i) radio_reply_done();
    Wire expected;
    for (int i = 0; i < kPacedSlots; ++i) expected.push_back("c" + std::to_string(i));
    EXPECT_EQ(ports.cat->writes(), expected);
}

TEST_F(RadioQueue, LengthLimitsAndBinaryBytes) {
    const std::string binary("\xFE\xFE\x00\xE0\x05\x00\x80\xFF\xFD", 9);
    send(binary);
    EXPECT_EQ(ports.cat->writes(), (Wire{binary}));
    radio_reply_done();

    std::string longest(kCatSlotSize - 1, 'x');
    send(longest);
    send(longest + "y");  // one byte over the slot
    EXPECT_EQ(radio_queue_count(), 1);
    EXPECT_EQ(ports.cat->writes().back(), longest);
    EXPECT_EQ(console.count_lines("ERROR CAT command of 50 bytes not sent (at most 49)\n"), 1);

    std::string aux(kAuxSlotSize - 1, 'z');
    atu_send(aux.data(), static_cast<int>(aux.size()));
    atu_send((aux + "z").data(), kAuxSlotSize);
    EXPECT_EQ(ports.atu->writes(), (Wire{aux}));
    EXPECT_EQ(atu_queue_count(), 1);
}

TEST_F(RadioQueue, SendNowBypassesTheQueue) {
    send("A");
    send("B");
    radio_send_now("NOW", 3);
    EXPECT_EQ(ports.cat->writes(), (Wire{"A", "NOW"}));
    EXPECT_EQ(radio_queue_count(), 2);
    EXPECT_EQ(timer_remaining(EV_RADIO_TIMEOUT), 5);  // A's pacing untouched
}

TEST_F(RadioQueue, TunerAndSwitchQueuesPaceByTheirOwnTimers) {
    atu_send("1", 1);
    atu_send("2", 1);
    antsw_send("a", 1);
    antsw_send("b", 1);
    radio_reply_done();  // the radio's reply releases neither
    EXPECT_EQ(ports.atu->writes(), (Wire{"1"}));
    EXPECT_EQ(ports.antsw->writes(), (Wire{"a"}));
    run_ticks(5);
    EXPECT_EQ(ports.atu->writes(), (Wire{"1", "2"}));
    EXPECT_EQ(ports.antsw->writes(), (Wire{"a", "b"}));
    EXPECT_TRUE(ports.cat->writes().empty());
}

TEST_F(RadioQueue, FourSendersEveryCommandOnceWholeOneOutstanding) {
    constexpr int kThreads = 4;
    constexpr int kPerThread = 1000;
    std::atomic<int> released{0};
    std::atomic<int> written{0};
    std::atomic<int> worst_outstanding{0};
    ports.cat->on_output = [&](const std::string&) {
        int outstanding = ++written - released.load();
        int seen = worst_outstanding.load();
        while (outstanding > seen && !worst_outstanding.compare_exchange_weak(seen, outstanding)) {}
    };
    std::atomic<bool> done{false};
    std::thread engine([&] {
        while (!done.load() || radio_queue_count() > 0) {
            if (written.load() > released.load()) {
                ++released;
                radio_reply_done();
            } else {
                std::this_thread::yield();
            }
        }
    });
    std::vector<std::thread> senders;
    senders.reserve(kThreads);
    for (int t = 0; t < kThreads; ++t) {
        senders.emplace_back([t] {
            for (int i = 0; i < kPerThread; ++i) {
                // Bulk senders wait for room, as long uploads do.
                while (radio_queue_count() >= kPacedSlots - 10) std::this_thread::yield();
                char cmd[32];
                int n = std::snprintf(cmd, sizeof cmd, "T%d-%04d;", t, i);
                radio_send(cmd, n);
            }
        });
    }
    for (auto& s : senders) s.join();
    done = true;
    engine.join();
    ports.cat->on_output = nullptr;

    Wire wire = ports.cat->writes();
    ASSERT_EQ(wire.size(), static_cast<std::size_t>(kThreads * kPerThread));
    std::set<std::string> distinct(wire.begin(), wire.end());
    EXPECT_EQ(distinct.size(), wire.size());
    for (int t = 0; t < kThreads; ++t) {
        int last = -1;
        for (const std::string& w : wire) {
            ASSERT_EQ(w.size(), 8u) << w;
            if (w[1] - '0' != t) continue;
            int i = std::stoi(w.substr(3, 4));
            EXPECT_EQ(i, last + 1) << "thread " << t << " out of order";
            last = i;
        }
    }
    EXPECT_EQ(worst_outstanding.load(), 1);
    EXPECT_EQ(console.count_lines("ERROR CAT Queue Overflowed\n"), 0);
}

// ---- Reply lines ------------------------------------------------------------

struct CutCase {
    const char* name;
    std::vector<std::string> reads;  // one string per poll
    ReplyTerminators terms;
    std::vector<std::string> lines;  // handed over, terminators included
};

TEST(ReplyLineCutter, Table) {
    const std::string ninety_nine(99, 'a');
    const std::string hundred(100, 'b');
    const CutCase cases[] = {
        {"split over two reads", {"FA0001", "4070500;"}, {';', ';'}, {"FA00014070500;"}},
        {"two lines in one read", {"ID019;FA1;"}, {';', ';'}, {"ID019;", "FA1;"}},
        {"either terminator", {"one\rtwo;thr"}, {';', '\r'}, {"one\r", "two;"}},
        {"terminator as the 100th byte", {ninety_nine + ";"}, {';', ';'}, {ninety_nine + ";"}},
        {"100 bytes without one are lost", {hundred, "ok;"}, {';', ';'}, {"ok;"}},
        {"the tail after a wrap is kept", {hundred + "tail;"}, {';', ';'}, {"tail;"}},
        {"NUL as terminator", {std::string("\x01\x02\x00\x03", 4)}, {0, 0}, {std::string("\x01\x02\x00", 3)}},
        {"no terminator yet", {"FA123"}, {';', ';'}, {}},
    };
    for (const CutCase& c : cases) {
        ReplyLineCutter cutter;
        std::vector<std::string> got;
        for (const std::string& r : c.reads) {
            cutter.feed(reinterpret_cast<const std::uint8_t*>(r.data()), r.size(), c.terms,
                        [&](const char* line, int length) {
                            EXPECT_EQ(line[length], '\0') << c.name;
                            got.emplace_back(line, static_cast<std::size_t>(length));
                        });
        }
        EXPECT_EQ(got, c.lines) << c.name;
    }
}

std::vector<std::string> g_replies;
void record_reply(const char* line, int length) { g_replies.emplace_back(line, static_cast<std::size_t>(length)); }

TEST_F(RadioQueue, PollHandsCatLinesOverAndDrainsTheTuner) {
    g_replies.clear();
    radio_set_reply_handler(record_reply);
    radio_set_reply_terminators(0xFD, 0xFD);
    atu_set_reply_terminators(0x00, 0x00);  // the tuner's pair leaves the CAT pair alone
    EXPECT_EQ(radio_reply_terminators().first, 0xFD);

    ports.cat->push_input("\xFE\xFE\xE0\x58\xFB");
    ports.atu->push_input(std::string("junk\x00", 5));
    radio_poll_input();
    EXPECT_TRUE(g_replies.empty());
    EXPECT_EQ(ports.atu->in_buffer_count(), 0);

    ports.cat->push_input("\xFD\xFE\xFE\xE0\x58\xFA\xFD");
    radio_poll_input();
    EXPECT_EQ(g_replies, (std::vector<std::string>{"\xFE\xFE\xE0\x58\xFB\xFD", "\xFE\xFE\xE0\x58\xFA\xFD"}));

    // A port that fails while being read is skipped for the pass; the
    // partial line is kept.
    ports.cat->push_input("\xFE\xFE");
    radio_poll_input();
    ports.cat->fail_reads = true;
    ports.cat->push_input("\xE0\xFD");
    radio_poll_input();
    EXPECT_EQ(g_replies.size(), 2u);
    ports.cat->fail_reads = false;
    radio_poll_input();
    EXPECT_EQ(g_replies.back(), "\xFE\xFE\xE0\xFD");

    ports.cat->set_port_open(false);
    ports.cat->push_input("x\xFD");
    radio_poll_input();
    EXPECT_EQ(g_replies.size(), 3u);
    radio_set_reply_handler(nullptr);
}

}  // namespace
