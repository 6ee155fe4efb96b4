#include "ale/coding/ale_timers.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "ale_test_settings.h"
#include "core/timer.h"
#include "support/test_console.h"

namespace {

// ale_call_words(p, q, lqa) = 3 (2 words(p) + words(q)) + 5, + 3 with LQA,
// written out here for the addresses the tests use.
int words_of(const char* a) { return static_cast<int>((std::strlen(a) + 2) / 3); }
int cw(const char* p, const char* q, int lqa) { return 3 * (2 * words_of(p) + words_of(q)) + 5 + (lqa ? 3 : 0); }
int ms_of(double tw) { return static_cast<int>(tw * kTw); }

class Timers : public ::testing::Test {
protected:
    void SetUp() override {
        AleTestSettings{}.apply();
        timer_init_no_tick();
        ale_timers_seed(7);
    }
    void TearDown() override { timer_shutdown(); }

    OtherAddressRecord* other(const char* name, int twr, int tt) {
        OtherAddressRecord r{};
        std::strcpy(r.name, name);
        r.twr_ms = twr;
        r.tt_ms = tt;
        OtherAddressRecord* added = db_add_other(&r);
        if (added != nullptr) {
            added->twr_ms = twr;
            added->tt_ms = tt;
        }
        return added;
    }

    // A net "NET1" answered by own address ME (own index 2): members
    // ALPHA, ME, BRAVOCHARLIE, and a slot naming no station.
    NetRecord net() {
        db_put_own("ME", 2);
        NetRecord n{};
        std::strcpy(n.name, "NET1");
        n.in_use = 1;
        n.self_index = 2;
        n.member_count = 4;
        n.members[0] = other("ALPHA", 2048, 1045)->index;
        n.members[1] = 2;
        n.members[2] = other("BRAVOCHARLIE", 2048, 1045)->index;
        n.members[3] = 99;  // not in use: adds nothing
        n.self_member = 2;
        n.self_slot = 1;
        return n;
    }

    RecordingConsole console;
};

TEST_F(Timers, ListenBeforeTransmitByChannelUsage) {
    const struct { int usage, ms; } cases[] = {{0, 2352}, {1, 2352}, {2, 784}, {3, 0}, {-1, 0}};
    for (const auto& c : cases) {
        db_channel(7)->usage = c.usage;
        db_select_channel(7);
        EXPECT_EQ(ale_twt_period(), c.ms) << c.usage;
    }
}

TEST_F(Timers, ReplyWaitsFromTheOtherStation) {
    EXPECT_EQ(ale_twrt_period(nullptr), 3093);
    EXPECT_EQ(ale_twr_period(nullptr), 2048);
    OtherAddressRecord* k = other("K1X", 2048, 1045);
    EXPECT_EQ(ale_twrt_period(k), 3093);
    k->twr_ms = 5000;
    k->tt_ms = 250;
    EXPECT_EQ(ale_twrt_period(k), 5250);
    EXPECT_EQ(ale_twr_period(k), 5000);
    // Values from a damaged file never overflow or go negative.
    k->twr_ms = INT_MAX;
    k->tt_ms = INT_MAX;
    EXPECT_EQ(ale_twrt_period(k), INT_MAX);
    k->twr_ms = -4000;
    k->tt_ms = 100;
    EXPECT_EQ(ale_twrt_period(k), 0);
    EXPECT_EQ(ale_twr_period(k), 0);
}

TEST_F(Timers, LinkActivityTimeout) {
    const struct {
        int seconds, ms;
    } cases[] = {{0, INT_MAX}, {1, 1000}, {600, 600000}, {2147483, 2147483000}, {2147484, INT_MAX}, {-5, 0}};
    for (const auto& c : cases) {
        db_config()->twa_s = c.seconds;
        EXPECT_EQ(ale_twa_period(), c.ms) << c.seconds;
    }
    db_config()->twa_s = 0;
    ale_start_twa();
    EXPECT_TRUE(timer_running(EV_TWA_TIMER));
    EXPECT_EQ(timer_remaining(EV_TWA_TIMER), INT_MAX / kTickMs);
}

TEST_F(Timers, RandomSlotLessThePttDelay) {
    db_set_pttd(300);
    std::set<int> slots;
    bool saw_first = false;
    for (int i = 0; i < 600; ++i) {
        ale_swt_random(AleTimerInputs{});
        const double r = ale_stored_swt() / (20 * kTw);
        const int slot = static_cast<int>(std::lround(r));
        ASSERT_NEAR(r, slot, 1e-9);
        slots.insert(slot);
        if (slot == 1 && !saw_first) {
            saw_first = true;
            EXPECT_EQ(ale_swt_period(), 2313);  // 2613 ms, less 300
        }
    }
    EXPECT_EQ(slots.size(), 15u);
    EXPECT_EQ(*slots.begin(), 1);
    EXPECT_EQ(*slots.rbegin(), 15);

    AleTimerInputs aqc;
    aqc.frame_mode = FRAME_ALTERNATE;
    for (int i = 0; i < 100; ++i) {
        ale_swt_random(aqc);
        const double tw = ale_stored_swt() / kTw;
        // slot_sum(r) = 17 + 11 (r - 1) for r = 1 .. 15
        const int r = static_cast<int>(std::lround((tw - 17) / 11)) + 1;
        ASSERT_GE(r, 1);
        ASSERT_LE(r, 15);
        ASSERT_NEAR(tw, 17 + 11 * (r - 1), 1e-6);
    }
}

TEST_F(Timers, SlotWaitBelowThePttDelayIsZero) {
    db_set_pttd(5000);
    ale_set_swt_slot(0, AleTimerInputs{});
    EXPECT_EQ(ale_swt_period(), 0);
}

TEST_F(Timers, GroupCallSlotsCountTheAddressesAfterOurs) {
    db_put_own("ME", 0);
    const char* caller = "CALLER";
    const AleTimerInputs plain;
    AleTimerInputs lqa;
    lqa.lqa_in_frame = true;

    const char* last[] = {"ALPHA", "BRAVO", "ME"};
    ale_set_swt_group(last, 3, caller, plain);
    EXPECT_DOUBLE_EQ(ale_stored_swt(), (cw(caller, caller, 0) - 3) * kTw);

    const char* middle[] = {"ALPHA", "ME", "BRAVO", "CHARLIEDELTA"};
    ale_set_swt_group(middle, 4, caller, lqa);
    EXPECT_DOUBLE_EQ(ale_stored_swt(),
                     (cw(caller, caller, 1) + cw(caller, "CHARLIEDELTA", 1) + cw(caller, "BRAVO", 1) - 3) * kTw);

    ale_set_twan_group(middle, 4, caller, plain);
    int all = cw(caller, caller, 0) + 6;
    for (const char* a : middle) all += cw(caller, a, 0);
    EXPECT_DOUBLE_EQ(ale_stored_twan(), all * kTw);
    EXPECT_EQ(ale_twan_period(), static_cast<int>(all * kTw));

    ale_set_twrn_group(middle, 4, "ME", 1, plain);
    int ours = cw("ME", "ME", 1);
    for (const char* a : middle) ours += cw("ME", a, 1);
    EXPECT_DOUBLE_EQ(ale_stored_twrn(), ours * kTw);

    AleTimerInputs wait;
    wait.cmd_wait_set = true;
    wait.cmd_wait_words = 9;
    ale_set_twrn_group(middle, 4, "ME", 1, wait);
    EXPECT_DOUBLE_EQ(ale_stored_twrn(), 9.0 * 5 * kTw);
}

TEST_F(Timers, NetCallSlots) {
    const NetRecord n = net();
    const char* caller = "CALLER";
    const AleTimerInputs plain;
    ale_set_swt_net(&n, caller, plain);
    EXPECT_DOUBLE_EQ(ale_stored_swt(), (cw(caller, caller, 0) + cw(caller, "ALPHA", 0) - 3) * kTw);
    ale_set_twan_net(&n, caller, plain);
    EXPECT_DOUBLE_EQ(ale_stored_twan(), (cw(caller, caller, 0) + cw(caller, "ALPHA", 0) + cw(caller, "ME", 0) +
                                         cw(caller, "BRAVOCHARLIE", 0) + 6) *
                                            kTw);
    ale_set_twrn_net(&n, 1, plain);
    EXPECT_DOUBLE_EQ(
        ale_stored_twrn(),
        (cw("ME", "ME", 1) + cw("ME", "ALPHA", 1) + cw("ME", "ME", 1) + cw("ME", "BRAVOCHARLIE", 1)) * kTw);

    AleTimerInputs wait;
    wait.cmd_wait_set = true;
    wait.cmd_wait_words = 4;
    ale_set_swt_net(&n, caller, wait);
    EXPECT_DOUBLE_EQ(ale_stored_swt(), 4.0 * 1 * kTw);
    ale_set_twan_net(&n, caller, wait);
    EXPECT_DOUBLE_EQ(ale_stored_twan(), 4.0 * 5 * kTw);
}

TEST_F(Timers, AqcSlotsWithTheDefaultTable) {
    NetRecord n = net();
    n.member_count = 3;
    AleTimerInputs aqc;
    aqc.frame_mode = FRAME_ALTERNATE;
    ale_set_twan_net(&n, "CALLER", aqc);
    EXPECT_DOUBLE_EQ(ale_stored_twan(), (17 + 11 + 11 + 11) * kTw);
    ale_set_twrn_net(&n, 0, aqc);
    EXPECT_DOUBLE_EQ(ale_stored_twrn(), 50 * kTw);
    ale_set_swt_net(&n, "CALLER", aqc);  // own slot 1
    EXPECT_DOUBLE_EQ(ale_stored_swt(), 17 * kTw);
    ale_set_swt_slot(3, aqc);
    EXPECT_DOUBLE_EQ(ale_stored_swt(), 39 * kTw);
    ale_set_twan_slot(3, aqc);
    EXPECT_DOUBLE_EQ(ale_stored_twan(), 50 * kTw);
    ale_set_twan_slot(40, aqc);
    EXPECT_DOUBLE_EQ(ale_stored_twan(), 0.0);
    ale_set_twan_anycall(aqc);
    EXPECT_DOUBLE_EQ(ale_stored_twan(), (17 + 30 * 11 + 11) * kTw);
    ale_set_twrn_anycall(aqc);
    EXPECT_EQ(ale_twrn_period(), 25218);
}

TEST_F(Timers, AnycallWaits) {
    AleTimerInputs in;
    ale_set_twan_anycall(in);
    EXPECT_EQ(ale_twan_period(), ms_of(355));  // 45602.666434 + 783.999996
    EXPECT_EQ(ale_twan_period(), 46386);
    in.lqa_in_frame = true;
    ale_set_twan_anycall(in);
    EXPECT_EQ(ale_twan_period(), 53050);  // 52266.6664 + 783.999996
    ale_set_twrn_anycall(in);
    EXPECT_EQ(ale_twrn_period(), 44426);
}

TEST_F(Timers, TraceLinesUnderTheTimerSwitch) {
    db_set_pttd(300);
    ale_set_swt_slot(1, AleTimerInputs{});   // 17 Tw = 2221.33 ms
    ale_set_twan_slot(1, AleTimerInputs{});  // 28 Tw = 3658.67 ms
    ale_set_twrn_anycall(AleTimerInputs{});
    db_channel(7)->usage = 2;
    db_select_channel(7);
    ale_twt_period();
    set_trace(TRACE_TIMERS, 1);
    ale_twt_period();
    ale_twrt_period(nullptr);
    ale_twr_period(nullptr);
    db_config()->twa_s = 60;
    ale_twa_period();
    EXPECT_EQ(ale_swt_period(), 1921);
    ale_twan_period();
    ale_twrn_period();
    const std::vector<std::string> expected = {
        "TWT period 784 ms\n",  "TWRT period 3093 ms\n", "TWR period 2048 ms\n",   "TWA period 60000 ms\n",
        "SWT period 2221 ms\n", "TWAN period 3658 ms\n", "TWRN period 44426 ms\n",
    };
    EXPECT_EQ(console.lines(), expected);
}

}  // namespace
