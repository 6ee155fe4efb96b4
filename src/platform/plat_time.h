// Wall-clock time and blocking pauses.
//
// Every blocking pause of the station goes through plat_sleep_ms, so that
// tests can install a sleeper that returns at once (and count the pauses)
// instead of waiting for real. The clock can be replaced the same way, so
// that a test can start the station "shortly before midnight".
#pragma once

#include <ctime>
#include <functional>

// Current UTC time in seconds since the epoch (the installed clock).
std::time_t plat_utc_now();
// Broken-down UTC time of t.
std::tm plat_utc_tm(std::time_t t);
// Milliseconds of a monotonic clock, for measuring spans.
long long plat_monotonic_ms();

// Blocks the calling thread for ms milliseconds (the installed sleeper).
void plat_sleep_ms(int ms);

// Test hooks: a null function restores the real clock or sleeper.
void plat_set_clock(std::function<std::time_t()> clock);
void plat_set_sleeper(std::function<void(int ms)> sleeper);
