// The word composer: addresses and message texts as AleWord sequences.
//
// Address words (TO sections, scanning-call phases, conclusions, sounding
// bodies) go straight to the word sender one by one, tagged for linking
// protection by the tag state. Message words (AMD, LQA, CRC, item words)
// are written into the caller's word array and folded into the running
// CRC-16 that the CMD CRC word closes.
//
// Everything here runs on the engine thread inside the senders; the tag
// state and the running CRC are single values without a lock.
#pragma once

#include <cstdint>

#include "ale/coding/ale_word.h"

struct AleTxItem;

// The LQA report word: CMD 'a', bit 13 KA1, 10-12 multipath, 5-9 SINAD,
// 0-4 BER (31 and 7 mean "no value").
constexpr AleWord kLqaWordBase = 0xD84000;
// The CRC word: CMD 'x', the complement of the running CRC in bits 0-15.
constexpr AleWord kCrcWordBase = 0xDE0000;
// Filler of address words and of the last AMD word.
constexpr int kAddressFill = '@';
constexpr int kTextFill = ' ';

// Where composed words go: ale_send_word unless a test installs its own
// (null restores ale_send_word).
using AleWordSender = void (*)(AleWord);
void ale_set_word_sender(AleWordSender sender);
void ale_compose_send(AleWord w);

// Tag state: the AleWordTag the next address word gets (0 to 5). After
// each word 1 and 2 alternate, 3 becomes 4, 4 and 5 stay; 0 adds no tag.
void ale_set_tag_state(int tag);
int ale_tag_state();

// Running CRC over the frame's message words (bits 0-23 of each).
void ale_crc_add_word(AleWord w);
void ale_crc_reset();
int ale_crc_value();

// One address word from the first n (0 to 3) characters, '@'-filled.
void ale_send_address_word(int preamble, const char* chars, int n);
// The words of one address: the first with `preamble`, then DATA, REP,
// DATA, REP. An invalid address prints "INVALID ADDRESS" and is still sent
// when it is 1 to 15 characters long.
void ale_compose_address(int preamble, const char* address);
// The TO section of a call (tag 3 first), then the running CRC is reset.
void ale_compose_to_section(int count, const char* const* addresses);
// The scanning-call phase for n channels: 3n+1 words at a 1,000 ms dwell,
// else 2n+1.
void ale_compose_scanning_call(int count, const char* const* addresses, int n);
// The same with n the number of channels in use in the current scan group.
void ale_compose_scan_group_call(int count, const char* const* addresses);
// Conclusions: the own address with TIS or TWS (tag 4).
void ale_compose_tis(const char* own);
void ale_compose_tws(const char* own);
// FROM words of the own address, then the running CRC is reset.
void ale_compose_from(const char* own);
// Sounding bodies: the own address with TIS or TWS, (k·N + 2) / w times.
void ale_compose_tis_sounding(const char* own);
void ale_compose_tws_sounding(const char* own);

// The LQA word for the first called station on the current channel (plus
// the CRC word in AQC-ALE frames); returns the words written.
int ale_compose_lqa_word(int ka1, AleWord* out);
// The same for a named station (an unknown one gets the no-value fields).
int ale_compose_lqa_word_for(const char* station, int ka1, AleWord* out);
// The 24-bit LQA word of a stored LqaValue (no tag, no CRC).
AleWord ale_lqa_word(std::int32_t lqa_value, int ka1, bool known);
// Plain AMD words of a text of at most 90 characters (none for a longer
// one), characters masked to the ALE set; in AQC-ALE frames the CRC word
// follows. Returns the words written.
int ale_compose_amd(const char* text, AleWord* out);
// The ALE character a text character is sent as: lower-case letters as
// upper case, anything else outside 0x20 to 0x5F as '?'.
int ale_amd_char(int c);
// The CRC word of the running CRC, which is then reset. Returns 1.
int ale_compose_crc_word(AleWord* out);
void ale_send_crc_word();
// The ready words of a type-9 item, each folded into the running CRC.
int ale_copy_item_words(const AleTxItem* item, AleWord* out);
