// CMD words that carry time: the wait-time word (CMD 't' 'x' and a
// duration code) sent with calls between long addresses, and the
// time-exchange words (CMD '~', DATA, REP) that carry the station's clock.
#pragma once

#include "ale/coding/ale_word.h"

struct AleTxItem;

// Wait-time word: CMD 't' 'x', the duration code as the third character.
constexpr AleWord kWaitTimeWordBase = 0xDD3C00;
// Time-exchange word 1: CMD '~'; word 3: REP with three NUL characters.
constexpr AleWord kTimeWord1Base = 0xDF8000;
constexpr AleWord kTimeWord3 = 0xE00000;

// Duration code: bits 5-6 the unit (1, 9, 1,377 or 82,656 Tw), bits 0-4
// the count. Decoding stores the duration as the wait state.
int cmd_decode_wait_time(int code);
// The code for a duration in Tw (rounded up to the next codable value,
// at most 15 units of 82,656 Tw); stores the rounded duration.
int cmd_encode_wait_time(int tw);
// Duration in ms of a code, without touching the wait state.
int cmd_wait_code_ms(int code);
int cmd_wait_code_tw(int code);

// a: words of the own address; b: the most words of a called address.
// A call with a longer address than one word waits 6a + 3b + 5 Tw.
void cmd_set_wait_for_call(int a, int b);
void cmd_clear_wait();
void cmd_set_wait_flag(int on);
int cmd_wait_flag();
int cmd_wait_tw();
int cmd_wait_ms();
// With the wait flag set: queues the wait-time word for the current
// duration as a one-word item in the call queue (key-down of a call).
void cmd_queue_wait_item();

// Builder of a time-exchange item (form 0 to 5): the three words for the
// moment they will be on the air, folded into the running CRC; forms 0 to
// 2 are tagged for linking protection. Returns 3.
int cmd_time_exchange_words(const AleTxItem* item, AleWord* words);
