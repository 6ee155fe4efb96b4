#include "station/engine.h"

#include <gtest/gtest.h>

#include <memory>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "core/db.h"
#include "support/test_console.h"
#include "support/work_dir.h"

namespace {

CommandLineInfo parse(std::vector<const char*> args) {
    args.insert(args.begin(), "hfstation");
    return engine_parse_command_line(static_cast<int>(args.size()), args.data());
}

TEST(CommandLine, SwitchesLoseTheirPrefixAndTheFirstPlainParameterIsKept) {
    CommandLineInfo info = parse({"/X", "-p1234", "first", "second"});
    EXPECT_EQ(info.switches, (std::vector<std::string>{"X", "p1234"}));
    EXPECT_TRUE(info.has_plain);
    EXPECT_EQ(info.plain, "first");
    EXPECT_FALSE(parse({}).has_plain);
}

TEST(CommandLine, OtherSwitchesAndThePlainParameterAreEchoed) {
    RecordingConsole console;
    engine_set_command_line(parse({"/X", "station.qrg"}));
    engine_apply_command_line();
    EXPECT_EQ(console.lines(), (std::vector<std::string>{"X\r\n", "station.qrg\r\n"}));
}

TEST(CommandLine, PortSwitchStoresThePortInNetworkOrderAndEnables) {
    RecordingConsole console;
    db_default_all();
    db_set_tcp_enabled(0);
    engine_set_command_line(parse({"/P1234"}));
    engine_apply_command_line();
    EXPECT_EQ(db_get_tcp_port(), 0xD204u);  // 1234 = 0x04D2, bytes exchanged
    EXPECT_EQ(db_get_tcp_enabled(), 1);
    EXPECT_TRUE(console.lines().empty());
}

TEST(CommandLine, PortSwitchWithoutDigitsOrTooLargeChangesNothingAndSaysWhy) {
    RecordingConsole console;
    engine_set_command_line(parse({"/P", "/p70000"}));
    engine_apply_command_line();
    auto lines = console.lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find("NO PORT NUMBER"), std::string::npos);
    EXPECT_NE(lines[1].find("ABOVE 65535"), std::string::npos);
}

}  // namespace

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "audio/snd.h"
#include "core/evt.h"
#include "core/timer.h"
#include "platform/plat_time.h"

namespace {

// Runs the station's start-up in a fresh working directory.
class EngineRun : public ::testing::Test {
protected:
    void SetUp() override {
        work_ = std::make_unique<ScopedWorkDir>("engine_test");
        engine_set_command_line(CommandLineInfo{});
    }
    void TearDown() override { work_.reset(); }
    std::unique_ptr<ScopedWorkDir> work_;
};

TEST_F(EngineRun, ExecutesPostedEventsAndStopsBeforeTheTick) {
    RecordingConsole console;
    engine_start();
    EXPECT_TRUE(engine_running());
    EXPECT_TRUE(timer_tick_running());
    ApiEvent* ev = evt_alloc(0);
    ev->type = 27;
    evt_post(ev);
    long long until = plat_monotonic_ms() + 5000;
    while (console.count_lines("Unknown API event 27\n") == 0 && plat_monotonic_ms() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_EQ(console.count_lines("Unknown API event 27\n"), 1);

    engine_stop();
    engine_join();  // the thread has left its loop ...
    EXPECT_FALSE(engine_running());
    EXPECT_TRUE(timer_tick_running());  // ... while the tick still runs
    snd_close();
    timer_shutdown();
    EXPECT_FALSE(timer_tick_running());
    EXPECT_TRUE(timer_running(1018)) << "the minute ageing timer was armed";
}

// Voluntary context switches of this process's thread named name; -1
// when there is none.
long thread_switches(const std::string& name) {
    for (const auto& t : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(t.path() / "comm");
        std::string n;
        std::getline(comm, n);
        if (n != name) continue;
        std::ifstream status(t.path() / "status");
        std::string line;
        while (std::getline(status, line)) {
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0) return std::stol(line.substr(24));
        }
    }
    return -1;
}

TEST_F(EngineRun, SleepsWhileIdleAndCarriesOutABurstInOrderWithNothingLost) {
    RecordingConsole console;
    engine_start();
    // Idle: no event, no radio port. The old loop woke 1,000 times a second.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const long before = thread_switches("engine");
    ASSERT_GE(before, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_LT(thread_switches("engine") - before, 25);

    // 1,000 events from two command sources at once, far more than the
    // queue holds: every one is carried out, each source's in its order.
    constexpr int kEach = 500;
    auto source = [](int first) {
        for (int i = 0; i < kEach; ++i) {
            ApiEvent* ev = evt_alloc(0);
            ev->type = first + i;
            evt_post_wait(ev);
        }
    };
    std::thread a(source, 1000);
    std::thread b(source, 2000);
    a.join();
    b.join();
    const long long until = plat_monotonic_ms() + 60000;
    auto carried_out = [&] {
        int n = 0;
        for (const std::string& l : console.lines()) n += l.rfind("Unknown API event", 0) == 0;
        return n;
    };
    while (carried_out() < 2 * kEach && plat_monotonic_ms() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    engine_stop();
    engine_join();
    snd_close();
    timer_shutdown();
    EXPECT_EQ(console.count_lines("ERROR API Queue Overflowed\n"), 0);
    int next_a = 1000;
    int next_b = 2000;
    for (const std::string& l : console.lines()) {
        int type = 0;
        if (std::sscanf(l.c_str(), "Unknown API event %d", &type) != 1) continue;
        if (type < 2000) EXPECT_EQ(type, next_a++);
        else EXPECT_EQ(type, next_b++);
    }
    EXPECT_EQ(next_a, 1000 + kEach);
    EXPECT_EQ(next_b, 2000 + kEach);
}

}  // namespace

#include "ale/words/ale_rx.h"
#include "core/ale_events.h"

namespace {

TEST(ModemEvents, OutOfRangeAndUnhandledIdsAreReported) {
    RecordingConsole console;
    AleModemEvent record{};
    for (int id : {500, 1041, 0}) {
        record.id = id;
        engine_dispatch_modem_event(record);
    }
    record.id = 504;
    engine_dispatch_modem_event(record);
    record.id = 1040;
    engine_dispatch_modem_event(record);
    EXPECT_EQ(console.lines(),
              (std::vector<std::string>{"ILLEGAL EVENT ID 500\n", "ILLEGAL EVENT ID 1041\n", "ILLEGAL EVENT ID 0\n",
                                        "UNKNOWN EVENT ID 000001F8\n", "UNKNOWN EVENT ID 00000410\n"}));
}

}  // namespace
