#include "core/evt.h"

#include <gtest/gtest.h>

#include <cstring>

#include "core/ale_events.h"
#include "core/queue.h"
#include "core/timer.h"
#include "station/dispatch.h"
#include "support/test_console.h"

namespace {

class ApiQueueTest : public ::testing::Test {
protected:
    void SetUp() override {
        evt_queue_create();
        drain();
        timer_init_no_tick();
    }
    void TearDown() override { drain(); }
    static void drain() {
        while (auto* ev = static_cast<ApiEvent*>(queue_get(evt_queue()))) evt_free(ev);
    }
    static ApiEvent* make(int type, int id = 0, int sub = 0) {
        ApiEvent* ev = evt_alloc(0);
        ev->type = type;
        ev->id = id;
        ev->sub_operation = sub;
        return ev;
    }
    RecordingConsole console;
};

TEST_F(ApiQueueTest, AllocClearsFixedPartAndTerminatesPayload) {
    ApiEvent* ev = evt_alloc(5);
    ASSERT_NE(ev, nullptr);
    EXPECT_EQ(ev->type, 0);
    EXPECT_EQ(ev->param_count, 0);
    EXPECT_EQ(ev->payload_length, 0);
    EXPECT_EQ(ev->params[19][15], '\0');
    EXPECT_EQ(ev->payload()[5], '\0');
    evt_free(ev);
    evt_free(nullptr);
}

TEST_F(ApiQueueTest, OverflowFreesTheEventAndPrintsOnce) {
    for (int i = 0; i < kApiQueueSize; ++i) evt_post(make(API_NOP));
    EXPECT_EQ(queue_count(evt_queue()), kApiQueueSize);
    EXPECT_EQ(console.count_lines("ERROR API Queue Overflowed\n"), 0);
    evt_post(make(API_NOP));  // the 151st, freed (ASan would see a leak)
    EXPECT_EQ(queue_count(evt_queue()), kApiQueueSize);
    EXPECT_EQ(console.count_lines("ERROR API Queue Overflowed\n"), 1);
}

struct DispatchCase {
    int type;
    int sub;
    const char* printed;  // expected line, or "" for none
};

class DispatchTable : public ApiQueueTest, public ::testing::WithParamInterface<DispatchCase> {};

TEST_P(DispatchTable, ExecutesFreesAndReportsOnlyUnknownTypes) {
    const DispatchCase& c = GetParam();
    evt_dispatch(make(c.type, 0, c.sub));
    auto lines = console.lines();
    if (*c.printed) {
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0], c.printed);
    } else {
        EXPECT_TRUE(lines.empty()) << lines[0];
    }
}

INSTANTIATE_TEST_SUITE_P(Types, DispatchTable,
                         ::testing::Values(DispatchCase{API_NOP, 0, ""}, DispatchCase{API_DBM, 2, ""},
                                           DispatchCase{API_CHANNEL, 7, ""}, DispatchCase{18, 0, ""},
                                           DispatchCase{19, 0, ""}, DispatchCase{0, 0, "Unknown API event 0\n"},
                                           DispatchCase{27, 0, "Unknown API event 27\n"},
                                           DispatchCase{-3, 0, "Unknown API event -3\n"}),
                         [](const ::testing::TestParamInfo<DispatchCase>& info) {
                             int t = info.param.type;
                             return (t < 0 ? "minus" + std::to_string(-t) : "type" + std::to_string(t)) + "_sub" +
                                    std::to_string(info.param.sub);
                         });

TEST_F(ApiQueueTest, ScanStartAndStopArmTheirHundredMsTimers) {
    evt_dispatch(make(API_START_SCAN));
    evt_dispatch(make(API_STOP_SCAN));
    EXPECT_EQ(timer_remaining(EV_START_SCAN), 10);
    EXPECT_EQ(timer_remaining(EV_STOP_SCAN), 10);
}

TEST_F(ApiQueueTest, TimerRoutesKnowEveryStartedIdAndReportTheRest) {
    const int routed[] = {1,    539,  546,  548,  553,  1000, 1011, 1012, 1013, 1014, 1015,
                          1016, 1017, 1018, 1025, 1026, 1027, 1028, 1042, 1043, 1044, 1045};
    for (int id : routed) evt_dispatch_timer(id);
    EXPECT_TRUE(console.lines().empty());
    for (int id : {547, 554, 1019, 0}) evt_dispatch_timer(id);
    auto lines = console.lines();
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], "UNKNOWN TIMER EVENT ID 547\n");
    EXPECT_EQ(lines[1], "UNKNOWN TIMER EVENT ID 554\n");
    EXPECT_EQ(lines[2], "UNKNOWN TIMER EVENT ID 1019\n");
    EXPECT_EQ(lines[3], "UNKNOWN TIMER EVENT ID 0\n");
}

TEST_F(ApiQueueTest, PurgeTurnsOnlyThatTimersExpiriesIntoNop) {
    evt_post(make(API_TIMER, 1005));
    evt_post(make(API_TIMER, 1006));
    evt_post(make(API_CALL, 1005));
    evt_post(make(API_TIMER, 1005));
    evt_purge_timer(1005);
    const int expected[] = {API_NOP, API_TIMER, API_CALL, API_NOP};
    for (int type : expected) {
        auto* ev = static_cast<ApiEvent*>(queue_get(evt_queue()));
        ASSERT_NE(ev, nullptr);
        EXPECT_EQ(ev->type, type);
        evt_free(ev);
    }
}

TEST_F(ApiQueueTest, LinkEventsPostTheirTypes) {
    evt_post_link_up();
    evt_post_link_down();
    evt_post_link_failed();
    for (int type : {API_LINK_UP, API_LINK_DOWN, API_LINK_FAILED}) {
        auto* ev = static_cast<ApiEvent*>(queue_get(evt_queue()));
        ASSERT_NE(ev, nullptr);
        EXPECT_EQ(ev->type, type);
        EXPECT_EQ(ev->payload_length, 0);
        evt_free(ev);
    }
}

}  // namespace
