// The call interface: what the rest of the station uses to make the link
// protocol act. Most operations prepare the composer (own and called
// addresses, termination, queued message items) and the controller, then
// arm a 100 ms one-shot timer whose id is the initiating event; its expiry
// reaches the state machine on the engine thread. The allcall and anycall
// starters, kill and toggle scanning enter the state machine at once, on
// the caller's thread.
//
// Addresses are texts of 1 to 15 characters; a list holds up to 20.
// A message text is upper-cased; one longer than 90 characters or holding
// a character outside the ALE 64-character set is refused with a console
// line, and the call it was to travel with does not go out. A call asked
// for while a call, response or acknowledgement runs is refused with a
// console line, and the running transaction keeps its channel, called
// list and queues.
#pragma once

struct AleTxItem;
struct OtherAddressRecord;

// Delay between preparing an operation and its initiating event, ms.
constexpr int kCallArmMs = 100;
// Most addresses in one list.
constexpr int kCallListMax = 20;

// A queue operation of the transmit item queues (ale_txq.h).
using AleQueueOp = AleTxItem* (*)(AleTxItem* item);

// Class of a destination list (CallTargetClass); the list may be rewritten
// (group members replaced by their record names, unknown ones dropped, a
// net replaced by its members). count is updated.
int ale_classify_targets(int* count, char (*list)[16]);

void ale_call(const char* const* list, int count, const char* text);
// True while a call would be refused ("A CALL IS IN PROGRESS"): another
// operation is under way or waits to go out.
bool ale_call_busy();
void ale_call_one(const char* address, const char* text);
void ale_call_new(const char* const* list, int count, const char* text);
void ale_call_individual(const char* address, const char* text);
void ale_call_in_link(const char* const* list, int count, const char* text);
void ale_call_one_in_link(const char* address, const char* text);
void ale_clear_link(const char* const* list, int count, const char* text);
void ale_clear_one(const char* address, const char* text);

// Drops every queued transmission, empties the linked stations, raises
// EV_INITIATE_KILL and tears the link down, on the caller's thread.
void ale_kill();
void ale_toggle_scanning();

// Soundings of one channel, only while the link state is SCANNING.
void ale_sound_this_was(int channel);
void ale_sound_this_is(int channel);
void ale_poll_station(const char* name, int channel);
// The polled station has answered: the LQA request item goes to the
// acknowledgement queue.
void ale_queue_lqa_request();
const char* ale_polled_station();

void ale_start_global_allcall(int channel, const char* text);
void ale_start_selective_allcall(int channel, const char* selector, const char* text);
void ale_start_global_anycall(int channel, const char* text);
void ale_start_selective_anycall(int channel, const char* selector, const char* text);

// Attaches a message to the next transmission through a queue operation:
// a plain item, or with the counted form selected a counted item. Returns
// 1 when queued (also for an empty plain text, which queues nothing), 0
// when refused.
int ale_attach_message(const char* text, AleQueueOp queue);
void ale_set_counted_message(int on);
int ale_counted_message();

void ale_set_bearer_dtm();
void ale_set_bearer_dbm();
void ale_set_bearer_modem();
int ale_data_bearer();  // 0 DTM, 1 DBM, 2 serial-tone modem

void ale_set_clear_after_transfer(int on);
int ale_clear_after_transfer();
// "MSG SENT" line, then a clear of that station when asked for.
void ale_transfer_done(const char* name);
// Sends a text as one data block (PID 4) over the current data bearer; the
// text is cut to 9,999 characters. Returns what the block's send returns.
int ale_send_text_block(const char* text, int option);

// Keys the transmitter, plays "voice_id.wav" to its end, unkeys.
void ale_play_voice_id();

// The minute schedule's sounding: the channel db_sounding_tick chose,
// sounded with TIS or TWS as the sounding setting says (0: none due).
void ale_sound_due_channel(int channel);

// The special-station record of calls to the special addresses (tests).
const OtherAddressRecord* ale_special_station();

// Resets the interface's own state (tests).
void ale_call_reset_for_test();
