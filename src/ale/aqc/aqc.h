// AQC-ALE: the alternate frame form of the link protocol: the operator's
// operations, the transmit sequences and the reception of AQC frames. Its
// words as coded, the in-link DE fields and the response-slot table are in
// ale/coding/aqc_coding.h.
//
// Threads: the operations run on the operator's thread (GUI or TCP) and
// the senders on the engine thread; the reception state is engine thread
// only (ale_on_word, under the received-frame handler's lock).
#pragma once

#include <array>
#include <cstdint>

#include "ale/coding/ale_word.h"
#include "ale/coding/aqc_coding.h"
#include "ale/words/ale_rx.h"

// What the operator's AQC dialogs fill in for a DE message.
struct AqcDeRequest {
    char called[15][16] = {};
    int count = 0;
    int ack = 0;
    // Type 1, channel definition.
    int channel = 0;
    int rx_mode = 0;
    int tx_mode = 0;
    int rx_freq = 0;  // Hz
    int tx_freq = 0;  // Hz
    // Type 2, slot assignment.
    int slot = 0;
    int slot_value = 0;
};

// Operations: each prepares the next frame (called addresses, DE fields,
// the in-link flags, the message item) and arms the one-shot timer whose
// expiry starts the exchange. Returns 1 when the exchange was armed.
int aqc_send_operator_nak();
int aqc_send_operator_ack();
int aqc_send_operator_req(const char* address);
int aqc_send_terminate(const char* address);
int aqc_send_terminate_all();
int aqc_send_message(const char* const* addresses, int count, const char* text, int ack);
int aqc_send_de_call(const AqcDeRequest& request);
int aqc_send_slot_assignment(const AqcDeRequest& request);

// Transmit sequences (ale_send_word for every word).
// Pairs of a sounding: b = trunc((0.196 n + 0.784) / 0.392), b / 2 + 1.
int aqc_sound_pairs(int channels);
// Pairs of a call: b = trunc(0.196 n / 0.392), b / 2 + 1.
int aqc_call_pairs(int channels);
// One address pair: first half with its preamble and DE1, PT2 with DE2;
// each DE is min(value, 15).
void aqc_send_pair(int preamble, const char* address, int de1, int de2);
void aqc_tx_sound_tws(const char* own);
void aqc_tx_sound_tis(const char* own);
void aqc_tx_call(const char* called, const char* own, int channels);
void aqc_tx_response(const char* called, const char* own);
void aqc_tx_response_own(const char* own);
void aqc_tx_list_tis(const char* const* list, int count, const char* own);
void aqc_tx_own_tis(const char* own);
void aqc_tx_inlink(const char* const* list, int count, const char* own);
// How the senders answer in ALTERNATE frames: response kind 1 names the
// caller (an individual call), else the own address alone; acknowledgement
// kind 1 sends the own address alone (no station to name), else the list.
int aqc_response_kind();
int aqc_ack_kind();

// Reception (the records it leaves are in ale/coding/aqc_coding.h).
// Commands kept per in-link frame, and words per command.
constexpr int kAqcCommands = 10;
constexpr int kAqcCommandWords = 90;

void aqc_on_word(const RxWordRecord& record);
void aqc_dispatch_word(const RxWordRecord& record);
// The call record of an event kind (EV_AQC_CALL_PROBE, _CALL_HANDSHAKE,
// _ALLCALL_PROBE, _ANYCALL_PROBE, _TIS_SOUND_PROBE, _TWS_SOUND_PROBE);
// null for others.
const AqcCallRecord* aqc_call_record(int event);
const AqcInlinkRecord& aqc_inlink_record();
// End of an incoming in-link exchange: 0, 1 (answer now) or 2 (answer in
// the slot).
int aqc_end_incoming_call(const AqcInlinkRecord& frame);
// Carries out one stored DE message (first word a CMD word).
void aqc_de_message(const AleWord* words, int n);
// Reception state back to no frame (tests; the receiver does it itself).
void aqc_rx_reset();
// The stored words of command i of the last in-link frame, and its count.
int aqc_rx_command_words(int i, const AleWord** words);

// Installs the hooks through which the rooms below reach AQC-ALE
// (ale/coding/ale_room_hooks.h); called with ale_install_room_hooks.
void aqc_install_room_hooks();
