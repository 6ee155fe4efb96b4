/*
 * Lets lower parts of the link protocol call upward through two tables of function pointers, one
 * for AQC-ALE and one for the rest. A forwarder tests its pointer and either passes the call on
 * unchanged or gives a neutral answer, so callers need no check of their own that a hook is
 * installed. Both tables are read without a lock, which is why they have to be filled before the
 * reading threads start.
 */
#include "ale/coding/ale_room_hooks.h"

#include "core/ale_events.h"

namespace {

// Written once at start-up, before the threads that read it.
AleRoomHooks g_hooks;
// Kept apart from g_hooks so that the two installers can run in either order without overwriting
// each other.
AleAqcHooks g_aqc;
// Has static storage because ale_room_aqc_inlink_record returns a reference to it, which must stay
// valid after the call.
const AqcInlinkRecord kNoInlinkRecord{};

}  // namespace

void ale_set_room_hooks(const AleRoomHooks& hooks) { g_hooks = hooks; }

// Copies the table, so the caller's struct may go out of scope afterwards.
void ale_set_aqc_hooks(const AleAqcHooks& hooks) { g_aqc = hooks; }

void ale_room_aqc_on_word(const RxWordRecord& record) {
    if (g_aqc.on_word) g_aqc.on_word(record);
}

// Null is a normal answer here, so the caller must test the pointer before reading the record.
const AqcCallRecord* ale_room_aqc_call_record(int event) {
    return g_aqc.call_record ? g_aqc.call_record(event) : nullptr;
}

// Returns a reference and therefore cannot signal a missing hook; the caller sees a default record
// instead.
const AqcInlinkRecord& ale_room_aqc_inlink_record() {
    return g_aqc.inlink_record ? g_aqc.inlink_record() : kNoInlinkRecord;
}

int ale_room_aqc_end_incoming_call(const AqcInlinkRecord& frame) {
    return g_aqc.end_incoming_call ? g_aqc.end_incoming_call(frame) : 0;
}

int ale_room_aqc_send_operator_nak() { return g_aqc.send_operator_nak ? g_aqc.send_operator_nak() : 0; }

void ale_room_aqc_tx_sound_tws(const char* own) {
    if (g_aqc.tx_sound_tws) g_aqc.tx_sound_tws(own);
}

void ale_room_aqc_tx_sound_tis(const char* own) {
    if (g_aqc.tx_sound_tis) g_aqc.tx_sound_tis(own);
}

void ale_room_aqc_tx_call(const char* called, const char* own, int channels) {
    if (g_aqc.tx_call) g_aqc.tx_call(called, own, channels);
}

void ale_room_aqc_tx_response(const char* called, const char* own) {
    if (g_aqc.tx_response) g_aqc.tx_response(called, own);
}

void ale_room_aqc_tx_response_own(const char* own) {
    if (g_aqc.tx_response_own) g_aqc.tx_response_own(own);
}

void ale_room_aqc_tx_list_tis(const char* const* list, int count, const char* own) {
    if (g_aqc.tx_list_tis) g_aqc.tx_list_tis(list, count, own);
}

void ale_room_aqc_tx_own_tis(const char* own) {
    if (g_aqc.tx_own_tis) g_aqc.tx_own_tis(own);
}

void ale_room_aqc_tx_inlink(const char* const* list, int count, const char* own) {
    if (g_aqc.tx_inlink) g_aqc.tx_inlink(list, count, own);
}

// Without a hook this gives the same 0 that aqc_response_kind gives for a call that is not
// individual.
int ale_room_aqc_response_kind() { return g_aqc.response_kind ? g_aqc.response_kind() : 0; }

int ale_room_aqc_ack_kind() { return g_aqc.ack_kind ? g_aqc.ack_kind() : 0; }

int ale_room_dtm_word_count(const AleTxItem* item) { return g_hooks.dtm_word_count ? g_hooks.dtm_word_count(item) : 0; }

int ale_room_dtm_ack_word_count() { return g_hooks.dtm_ack_word_count ? g_hooks.dtm_ack_word_count() : 0; }

// The return value is the number of words built. On 0 without a hook the words array is left
// untouched, so the caller must not read it; the other builders that fill words behave the same
// way.
int ale_room_build_amd_coded(const AleTxItem* item, AleWord* words) {
    return g_hooks.build_amd_coded ? g_hooks.build_amd_coded(item, words) : 0;
}

int ale_room_build_dtm(const AleTxItem* item, AleWord* words) {
    return g_hooks.build_dtm ? g_hooks.build_dtm(item, words) : 0;
}

int ale_room_build_dtm_ack(int value, AleWord* words) {
    return g_hooks.build_dtm_ack ? g_hooks.build_dtm_ack(value, words) : 0;
}

// Gives back no words or count, since the hook sends its own.
void ale_room_build_dbm(const AleTxItem* item) {
    if (g_hooks.build_dbm) g_hooks.build_dbm(item);
}

void ale_room_send_dbm_ack(int value) {
    if (g_hooks.send_dbm_ack) g_hooks.send_dbm_ack(value);
}

int ale_room_build_time_exchange(const AleTxItem* item, AleWord* words) {
    return g_hooks.build_time_exchange ? g_hooks.build_time_exchange(item, words) : 0;
}

void ale_room_capture_word(AleWord w) {
    if (g_hooks.capture_word) g_hooks.capture_word(w);
}

void ale_room_end_parsed_frame() {
    if (g_hooks.end_parsed_frame) g_hooks.end_parsed_frame();
}

// Falls back to FRAME_NORMAL by name, so the default holds whatever number the constant has.
int ale_room_rx_frame_mode() { return g_hooks.rx_frame_mode ? g_hooks.rx_frame_mode() : FRAME_NORMAL; }

void ale_room_rx_frame_event(int event) {
    if (g_hooks.rx_frame_event) g_hooks.rx_frame_event(event);
}

// The && tests the pointer first, so a null hook is not called and the answer is false.
bool ale_room_aqc_exchange_active() { return g_hooks.aqc_exchange_active && g_hooks.aqc_exchange_active(); }

void ale_room_set_data_ack_flag() {
    if (g_hooks.set_data_ack_flag) g_hooks.set_data_ack_flag();
}

void ale_room_call_one_in_link(const char* address, const char* text) {
    if (g_hooks.call_one_in_link) g_hooks.call_one_in_link(address, text);
}

// The name pointer is handed on as it is, without a copy or a null test, as are the other text
// arguments.
void ale_room_transfer_done(const char* name) {
    if (g_hooks.transfer_done) g_hooks.transfer_done(name);
}

void ale_room_set_bearer_dbm() {
    if (g_hooks.set_bearer_dbm) g_hooks.set_bearer_dbm();
}
