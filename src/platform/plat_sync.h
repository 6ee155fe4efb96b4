// Threads and locks of the station.
//
// The station's locks are recursive: a thread that holds one may take it
// again (the link state machine raises events into itself, the console
// prints while printing). `CriticalSection` is the one lock type used.
#pragma once

#include <mutex>

using CriticalSection = std::recursive_mutex;
using CriticalLock = std::lock_guard<std::recursive_mutex>;
