// The radio tests' common fixture: fake ports, a fresh database with its
// defaults, a console that records, pauses that do not sleep, and timers
// counted by hand.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/db.h"
#include "radio/fake_port_support.h"
#include "support/test_console.h"

// Runs every timer expiry waiting in the ApiQueue the way the engine
// thread routes radio control's (a purged one has become API_NOP).
void radio_test_run_expiries();
// Counts the tick down n times, running the expiries after each.
void radio_test_run_ticks(int n);

// Pauses (plat_sleep_ms) return at once, are written into the timeline as
// "pause N" and advance the software timers by N ms, so that the paced
// queues drain during a sequence's pauses as they do on the air.
class RadioFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    StationConfig& cfg() { return *db_config(); }
    // Console lines that contain text.
    int lines_with(const std::string& text);
    // The timeline entries of one fake ("CAT ...") without the name.
    std::vector<std::string> events_of(const std::string& name);

    // Made afresh by each SetUp, so a table test that calls SetUp per
    // case sees only its own lines.
    std::unique_ptr<RecordingConsole> console;
    FakePorts ports{};
};
