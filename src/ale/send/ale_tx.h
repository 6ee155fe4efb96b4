// The transmissions of the link protocol: own and called addresses, the
// frame termination, the flags the state machine reads, and one sender per
// kind of transmission.
//
// A sender runs on the engine thread when the state machine's key-down
// timer expires: it resets the running CRC, writes "[TX START]", tunes
// while scanning, sends the frame's words through the composer and writes
// "[TX END]". The addresses are written by the call interface on its own
// thread before it arms the initiating timer; the senders take a copy.
#pragma once

#include <string>

#include "ale/coding/ale_word.h"

// Most addresses in one called list.
constexpr int kAleMaxCalled = 15;
constexpr int kAleCalledSlots = 20;
constexpr int kAleAddressSize = 16;  // 15 characters and a NUL

enum AleTermination : int {
    TERM_TWS = PRE_TWS,  // 3: no answer is expected
    TERM_TIS = PRE_TIS,  // 5: an answer is expected (at start)
};

// Start-up (engine_start): the five item queues, TIS termination, the
// flags cleared, the own address "NONAME".
void ale_tx_init();

// Own address of TIS, TWS and sounding words.
void ale_tx_refresh_own_address();
// Keeps at most 15 characters.
void ale_tx_set_own_address(const char* address);
const char* ale_tx_own_address();

// Called addresses. A list of more than 15, or holding an address longer
// than 15 characters, is refused with a console line and leaves the list
// empty, so a failed call can never go to the previous call's stations.
// Returns 1 when the list was taken.
int ale_tx_set_called(const char* const* addresses, int count);
int ale_tx_set_called_one(const char* address);
int ale_tx_called_count();
// "" when the list is empty or i is outside it.
const char* ale_tx_called(int i);
const char* ale_tx_first_called();
// Every called address followed by one blank, for log lines.
std::string ale_tx_called_text();

void ale_set_tis_termination();
void ale_set_tws_termination();
int ale_tx_termination();

// Source address of DTM and DBM messages (at most 15 characters).
void ale_tx_set_data_source(const char* address);
const char* ale_tx_data_source();

void ale_tx_set_poll_pending(int on);
int ale_tx_poll_pending();
// AQC in-link flags: drop the link after the in-link frame; await no reply.
void ale_tx_set_end_link(int on);
int ale_tx_end_link();
void ale_tx_set_no_reply(int on);
int ale_tx_no_reply();

// EV_VOICE_ID_TIMER: a voice identification is due. The tuner-sound step
// clears the mark when it starts the timer again.
void ale_voice_id_due();
int ale_voice_id_is_due();

// Period of EV_VOICE_ID_TIMER, ms.
constexpr int kVoiceIdPeriodMs = 600000;

// ale_send_word (through the composer's word sender) for n words in order.
void ale_send_words(const AleWord* words, int n);

// Senders, called by the state machine on the engine thread.
void ale_tx_sound_tws();
void ale_tx_sound_tis();
void ale_tx_call_scanning();
void ale_tx_call();
void ale_tx_response();
void ale_tx_ack();
void ale_tx_linked_frame();
void ale_tx_linked_response();
void ale_tx_linked_ack();
void ale_tx_clear();
