// What the air benchmarks share: their progress lines, the wait for a
// console line, and the start of two stations, AAA and BBB, on one
// simulated channel.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "e2e/air_support.h"

// A line on standard error; the points' threads print one at a time.
void air_say(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// Waits for a line holding `text` among the lines from `from` on.
bool air_wait_line(AirProcess& p, std::size_t from, const std::string& text, AirMs timeout);

// The command file of station `own` for calls to `other` on the one
// channel, 7102000 Hz, with no scanning-call phase (SCL 0).
std::vector<std::string> air_station_setup(const std::string& own, const std::string& other);

// Waits until the station's sound card is open (its stream output).
bool air_wait_sound_card(AirStation& s);
// Waits until the channel is in the station's table: it reaches the table
// through the engine thread, a moment after its command.
bool air_wait_channel(AirStation& s);

// The simulator for two stations and AAA (station 1, folder "a") and BBB
// (station 2, folder "b") on it, torn down in the reverse order.
struct AirPair {
    AirDir dir;
    std::unique_ptr<AirChannel> air;
    std::unique_ptr<AirStation> a;
    std::unique_ptr<AirStation> b;
};

enum class AirPairStart { ok, no_channel, no_station };

// Starts the simulator with `channel` options, then both stations from
// their command files with `program`, and sets each up with `configure`.
AirPairStart air_start_pair(AirPair& pair, const std::vector<std::string>& channel,
                            const std::vector<std::string>& setup_a, const std::vector<std::string>& setup_b,
                            const std::string& program, const std::function<bool(AirStation&)>& configure);
