// Station-database set-up for the bridge tests, kept out of the test files
// that include the data link's header (the database declares its own
// layout of the FS-1052 settings).
#pragma once

#include <cstdint>
#include <string>

// A fresh database with its defaults, in a temporary folder of its own
// (nothing is written there).
void bridge_test_db_fresh();
// Stores the ten FS-1052 settings in their database fields (the trace as
// its one byte).
void bridge_test_db_store_fs1052(const std::int32_t values[10]);
void bridge_test_db_set_protocol(int protocol);
void bridge_test_db_set_data_rate(const char* name);
// Names the own address of the current channel.
void bridge_test_db_set_channel_own(const char* name);
