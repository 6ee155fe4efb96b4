// The link controller: the state shared by the link state machine, the
// received-frame handler and the call interface (link state, scan state,
// flags, the call's ranked channels, the stations linked now), the single
// entry into the state machine, and the composite steps the state machine
// takes again and again (return to scan, enter LINKED IDLE, tear a link
// down, step to the next call channel, fail a call).
//
// Threads: ale_dispatch_event may be called from any thread. It takes the
// controller's re-entrant lock, which is the received-frame handler's lock
// (ale_rx_frame_lock), so a frame begin on the receiving thread never runs
// beside a word being parsed on the engine thread. Events raised inside
// the state machine are handled nested, on the same thread.
#pragma once

#include <atomic>

#include "core/ale_events.h"
#include "platform/plat_sync.h"

struct NetRecord;
struct OtherAddressRecord;
struct OwnAddressRecord;

// Stations linked now.
constexpr int kLinkedStations = 20;
// Ranked channels of a call: at most every channel 1..256.
constexpr int kCallChannelsMax = 256;

enum AleScanState : int {
    SCAN_STOPPED = 1,
    SCAN_RUNNING = 2,
};

// What the next transmission of the state machine is.
enum AlePendingKind : int {
    PEND_NONE = 0,
    PEND_INDIVIDUAL = 1,  // also an in-link frame
    PEND_NET = 2,
    PEND_GROUP = 3,
    PEND_ANYCALL = 4,
    PEND_ALLCALL = 5,
    PEND_POLL = 7,
    PEND_INLINK = 9,  // "?@?"
};

// Class of a call's destination list.
enum CallTargetClass : int {
    TARGET_NONE = 0,
    TARGET_INDIVIDUAL = 1,
    TARGET_NET = 2,
    TARGET_GROUP = 3,
    TARGET_ANYCALL = 4,   // "@@?" and "@@x"
    TARGET_ALLCALL = 5,   // "@?@", "@x@" and any other '@' text
    TARGET_AT_AT_AT = 8,  // "@@@"
    TARGET_INLINK = 9,    // "?@?"
    TARGET_UNKNOWN = 10,
};

// Pending tune of the AQC-ALE DE calls.
enum AlePendingTune : int {
    TUNE_NONE = 0,
    TUNE_ARMED = 1,
    TUNE_DEFAULT = 2,
};

// The one controller of the station. Fields other threads read (status
// line, menus, TCP interface) may be a moment old there; the three that
// radio control and the sound threads read are atomic words.
struct AleController {
    std::atomic<int> link_state{ST_SCANNING_STOPPED};  // AleLinkState 0..31
    int return_state = ST_SCANNING_STOPPED;            // where a transaction ends: 1, 2, or where a call started
    std::atomic<int> scan_state{SCAN_STOPPED};         // AleScanState
    int pending_kind = PEND_NONE;                      // AlePendingKind of the next transmission
    int last_shown = -1;                               // link state last shown on the status line
    std::atomic<bool> frame_in_progress{false};        // a received frame is being parsed
    bool twan_expired = false;                         // TWAN ran out during a frame (states 21, 26)
    bool data_frame = false;                           // the exchange carries a DTM or DBM message
    bool data_ack = false;                             // the in-link exchange carries a data acknowledgement
    int pending_tune = TUNE_NONE;                      // AlePendingTune
    int pending_tune_channel = 0;                      // channel saved by ale_pending_tune_arm, 0..256
    int call_channels[kCallChannelsMax] = {};          // ranked channel numbers, best first
    int call_channel_count = 0;
    int call_channel_pos = 0;                          // index of the next channel to try
    int call_attempts = 0;                             // rounds through the list left
    int call_class = TARGET_NONE;                      // CallTargetClass of the last call set up
    OtherAddressRecord* other = nullptr;               // station called or calling; may be absent
    NetRecord* net = nullptr;                          // net called or calling
    OwnAddressRecord* matched_own = nullptr;           // own address answering for this station
    OtherAddressRecord* linked[kLinkedStations] = {};  // LinkedStationTable; holes anywhere
};

// The record itself (tests and the state machine).
AleController& ale_ctrl();
CriticalSection& ale_ctrl_lock();

// Start-up (engine_start, before the engine thread): SCANNING STOPPED,
// scanning stopped, no station linked, CMD wait cleared, the link state
// and scan state sources of radio control and the received-frame
// handler's sink installed, then EV_INITIALISE.
void ale_controller_init();

// One event through the state machine, under the lock.
void ale_dispatch_event(int id);

// In ALTERNATE mode states 0..10 and 18..22; in NORMAL mode states 30 and
// 31 with the AQC-ALE mode on.
bool ale_aqc_exchange_active();

// State queries.
int ale_link_state();
int ale_return_state();
int ale_scan_state();
int ale_pending_kind();
bool ale_is_idle();          // states 1..4: a call may start
bool ale_is_linked();        // state 11
bool ale_is_linked_quiet();  // state 11 and no frame in progress
bool ale_frame_in_progress();
int ale_call_class();
bool ale_data_frame_flag();
bool ale_data_ack_flag();
OtherAddressRecord* ale_other_station();
// The other station's name, else the caller as received, else "".
const char* ale_other_name();

void ale_set_data_frame_flag();
void ale_clear_data_frame_flag();
void ale_set_data_ack_flag();
void ale_clear_data_ack_flag();

// Frame-in-progress flag from the event the state machine handles.
void ale_set_frame_flag(int id);

// LinkedStationTable.
void ale_linked_add(const char* name);
bool ale_linked_find(const char* name);
void ale_linked_remove(const char* name);
int ale_linked_count();
void ale_linked_clear();
void ale_linked_as_called();
void ale_print_linked_stations();

// Pending tune of the AQC-ALE DE calls.
void ale_pending_tune_arm();
void ale_pending_tune_go();
void ale_pending_tune_restore();
void ale_pending_tune_clear();

// Cancels TWT, KEYDOWN, KEYUP, SWT, TWAN, TWRN, TWR, TWA, TWRT and DWELL.
void ale_stop_protocol_timers();

// Composite steps.
void ale_return_to_scan();
void ale_force_linked();
void ale_resume_linked();
void ale_link_down();
// 0: go on (tuned to the next ranked channel, or not scanning); 1: fail.
int ale_call_step_channel();
void ale_call_failed();
void ale_attach_motd();
void ale_reset_modem();

// Resets the controller record and empties the tables (tests).
void ale_ctrl_reset_for_test();
