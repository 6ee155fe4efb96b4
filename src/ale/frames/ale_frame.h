// The received-frame handler: the bookkeeping of the frame being received
// (who is called, whether this station is among them, who calls, AMD
// texts, the reported link quality) and, at the frame end, the one link
// event that sums it up. Also the classification of received addresses
// against the station's own addresses.
//
// Threads: the frame begin comes from the word receiver on the audio
// thread at word sync; every later event comes from the frame parser on
// the engine thread. Every entry here, and ale_on_word, runs under
// ale_rx_frame_lock(), so a frame begin never acts on the frame state
// while a word of the previous frame is being parsed. The link
// controller's ale_dispatch_event must take this same lock.
#pragma once

#include "core/ale_events.h"
#include "platform/plat_sync.h"

struct NetRecord;
struct OtherAddressRecord;
struct OwnAddressRecord;

// The kind of call being received.
enum RxCallKind : int {
    RX_CALL_NONE = 0,
    RX_CALL_INDIVIDUAL = 1,
    RX_CALL_NET = 2,
    RX_CALL_GROUP = 3,
    RX_CALL_ANYCALL = 4,  // also an accepted wildcard
    RX_CALL_ALLCALL = 5,
    RX_CALL_INLINK = 9,
};

// Result of ale_classify_rx_address.
enum SpecialAddressClass : int {
    ADDR_WILD_MATCH = 0,  // wildcard matching an own address (rewritten to it)
    ADDR_WILD_NO_MATCH = 1,
    ADDR_INDIVIDUAL = 2,
    ADDR_ALLCALL = 3,            // "@?@", rewritten to the channel's self address
    ADDR_SELECTIVE_ALLCALL = 4,  // "@x@", rewritten to the selected own address
    ADDR_ANYCALL = 5,            // "@@?", rewritten to the channel's self address
    ADDR_SELECTIVE_ANYCALL = 6,  // "@xy" or "@@x", rewritten to the selected own address
    ADDR_AT_AT_AT = 7,           // "@@@"
    ADDR_INLINK = 8,             // "?@?"
    ADDR_INVALID = 10,
};

// Called addresses kept per frame, and their texts (15 characters and a NUL).
constexpr int kRxCalledMax = 12;
constexpr int kRxCalledLogMax = 20;
constexpr int kRxAddressSize = 16;
// AMD texts queued per frame.
constexpr int kRxAmdQueueMax = 30;
// Noise figure stored with the link quality of an ALE frame heard.
constexpr int kRxFrameNoise = 15;

// What the handler needs of the link controller. Until the controller
// exists the tests install one; the controller's own entry
// (ale_dispatch_event) is the dispatch member. Members may be null.
struct AleLinkSink {
    void (*dispatch_event)(int id) = nullptr;  // one event into the state machine
    int (*scan_state)() = nullptr;             // 1 stopped, 2 scanning (1 when null)
    void (*set_data_frame_flag)(bool on) = nullptr;
    // The station called or calling (null: none known).
    void (*set_other_station)(OtherAddressRecord* other) = nullptr;
};
// Installs the sink (null removes it). The pointed record must outlive its use.
void ale_set_event_sink(const AleLinkSink* sink);

CriticalSection& ale_rx_frame_lock();

// One received-frame event.
void ale_rx_frame_event(int event);

// Classifies a complete TO address and may rewrite it in place (the buffer
// holds at least 16 bytes).
int ale_classify_rx_address(char* address);
// Own-address matching ('?' in the address matches any character).
bool ale_own_match(char* address, bool prefix_only);
bool ale_select_allcall(char* address);
bool ale_select_anycall(char* address);
// AQC-ALE address tests: own addresses of at most 6 characters.
bool aqc_own_by_last_char(char c, char* out);
bool aqc_is_own_short(const char* address);

// State of the frame being received (read by the state machine, the
// response sender and the data-message layers).
int ale_rx_call_kind();
bool ale_rx_addressed_here();
const char* ale_rx_caller();
OwnAddressRecord* ale_rx_matched_own();
NetRecord* ale_rx_net();
int ale_rx_terminator_count();
// The called addresses of the frame as the addressed-here test sees them.
int ale_rx_called_count();
const char* ale_rx_called(int i);

// Called-address log list of the received-call log line.
void ale_rx_called_log_add(const char* address);
void ale_rx_called_log_clear();
// Each non-empty entry followed by one blank.
const char* ale_rx_called_text();

// Received AMD texts.
void ale_rx_amd_store(const char* text);
void ale_rx_amd_deliver();
int ale_rx_amd_queued();
// The same for the texts of an AQC-ALE in-link frame: the frame's caller
// is the sender and the log line shows the frame's CRC result.
void ale_rx_aqc_amd_deliver();
// AQC-ALE reception marks a frame as addressed here (or not).
void ale_rx_set_addressed_here(bool on);
// The state machine sets the kind of an AQC-ALE call it answers.
void ale_rx_set_call_kind(int kind);
// The last AMD text of the frame, or null.
const char* ale_rx_last_amd();

// The CMD parser marks a frame that carries a DTM or DBM message (the link
// controller keeps the flag).
void ale_rx_set_data_frame_flag();

// The CMD parser stores the frame's LQA word (24 bits, 0 for none).
void ale_rx_set_lqa_report(int word);
int ale_rx_lqa_value();
// Reports the stored LQA word into the caller's link quality and consumes it.
void ale_rx_lqa_report();

// Frame quality as stored with the link quality: SINAD 0..30, BER 0..30.
void ale_rx_measure(int* sinad, int* ber);
