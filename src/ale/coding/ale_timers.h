// Periods of the link protocol's timers, in the ALE word period Tw.
//
// Periods read by the state machine are whole milliseconds, truncated
// toward zero and held to 0 .. 2147483647 (the longest a SoftTimer takes).
// Each reader prints its "... period %d ms" line under the timer trace.
// The stored SWT, TWAN and TWRN are set when a frame is heard or a call
// is set up, and read when the state machine starts their timers.
#pragma once

#include <array>

#include "core/ale_events.h"

struct NetRecord;
struct OtherAddressRecord;

// One ALE word period in ms: 392 ms / 3 as the stored constant.
constexpr double kTw = 130.666666;

constexpr int kAqcSlots = 32;
// Slot widths in Tw of the AQC-ALE slot table as a new station has them.
constexpr std::array<int, kAqcSlots> kAqcDefaultSlotWidths = {17, 11, 11, 11, 11, 11, 11, 11, 11, 11, 11,
                                                              11, 11, 11, 11, 11, 11, 11, 11, 11, 11, 11,
                                                              11, 11, 11, 11, 11, 11, 11, 11, 11, 11};

// What the slot and acknowledgement waits depend on besides the addresses.
struct AleTimerInputs {
    int frame_mode = FRAME_NORMAL;  // AleFrameMode of the transaction
    bool lqa_in_frame = false;      // the heard frame's LQA report is non-zero with bit 13 set
    bool cmd_wait_set = false;      // a CMD wait time was heard
    int cmd_wait_words = 0;         // its number of words W
    std::array<int, kAqcSlots> slot_widths = kAqcDefaultSlotWidths;
};

// Sum of the widths of slots 0 to n-1 (0 when n is 32 or more, or below 1).
int aqc_slot_sum(const AleTimerInputs& in, int n);
// Width of slot n (0 outside 0 to 31).
int aqc_slot_width(const AleTimerInputs& in, int n);

// Read at the moment they are started.
int ale_twt_period();  // by the current channel's usage
// TWR + TT of the other station, 3093 without one.
int ale_twrt_period(const OtherAddressRecord* other);
// TWR of the other station, 2048 without one.
int ale_twr_period(const OtherAddressRecord* other);
int ale_twa_period();  // TWA setting in s; 0 means no limit
void ale_start_twa();
int ale_swt_period();  // stored SWT less the PTT delay
int ale_twan_period();
int ale_twrn_period();

// Setters of the stored periods (they print nothing).
void ale_swt_random(const AleTimerInputs& in);
void ale_set_swt_net(const NetRecord* net, const char* caller, const AleTimerInputs& in);
void ale_set_swt_group(const char* const* called, int count, const char* caller, const AleTimerInputs& in);
void ale_set_swt_slot(int slot, const AleTimerInputs& in);
void ale_set_twan_net(const NetRecord* net, const char* caller, const AleTimerInputs& in);
void ale_set_twan_group(const char* const* called, int count, const char* caller, const AleTimerInputs& in);
void ale_set_twan_anycall(const AleTimerInputs& in);
void ale_set_twan_slot(int slot, const AleTimerInputs& in);
void ale_set_twrn_net(const NetRecord* net, int lqa, const AleTimerInputs& in);
void ale_set_twrn_group(const char* const* called, int count, const char* own, int lqa, const AleTimerInputs& in);
void ale_set_twrn_anycall(const AleTimerInputs& in);

// The stored periods in ms as set (for traces and tests).
double ale_stored_swt();
double ale_stored_twan();
double ale_stored_twrn();

// Seeds the generator of the anycall response slots (once at start-up;
// tests pass a fixed seed).
void ale_timers_seed(unsigned seed);
