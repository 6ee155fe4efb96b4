// ALE character sets, word and address tests, and the two-character texts
// of link-quality values.
//
// Character classes (7-bit codes):
//   basic (38):    "0".."9", "A".."Z", "@", "?"
//   expanded (64): the codes 0x20..0x5F, the basic set included
//   everything else (control codes, "`", lower case, 0x7B..0x7F, >127) is
//   in neither set.
// An ALE word here is its 24 bits: preamble in bits 21..23, first character
// in bits 14..20, second in 7..13, third in 0..6.
#pragma once

#include <cstdint>

int ale_char_is_basic(int c);
int ale_char_is_expanded(int c);
int ale_char_is_null(int c);

// Preamble DATA (0), CMD (6) or REP (7) and all three characters expanded.
int ale_word_is_text(std::uint32_t w);
// All three characters basic (the preamble is not looked at): a word that
// may start a frame.
int ale_word_is_basic(std::uint32_t w);
// Preamble CMD and the first character one of "x", "y", "z", "{".
int ale_is_cmd_x_word(std::uint32_t w);

// Addresses are NUL-terminated texts of 1..15 basic characters.
constexpr int kAleAddressMax = 15;
int ale_address_is_valid(const char* a);
// 3-character words the address fills: length / 3 rounded up (0 for "").
int ale_address_words(const char* a);
// Equal and not empty.
int ale_address_equal(const char* a, const char* b);
// Not beginning with "@", first character basic, and some "?" in it.
int ale_address_has_wildcard(const char* a);
// Length of a call in words for the protocol timers:
// 6 x words(called) + 3 x words(caller) + 8, less 3 when flag is 0.
int ale_call_words(const char* called, const char* caller, int flag);

// Two-character texts of link-quality values. Each returned text stays
// valid on the calling thread for the next 7 calls of either function, so
// several may be passed to one printf; other threads never overwrite it.
// 49 -> " -"; 50 -> " F"; 0..99 -> two digits, a blank for a leading 0.
const char* ale_ber_text(int v);
// As ale_ber_text, but 50 prints as "50".
const char* ale_lqa_value_text(int v);
// A measured value to an LQA value 0..30 (truncated toward zero).
int ale_clamp_0_30(double x);
// 30 - x for x below 30, else 0.
int ale_lqa_complement(int x);
