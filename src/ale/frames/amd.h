// Dictionary-coded AMD text: a counted string of 7-bit codes.
//   0, 1      select dictionary 1 or 2 (no text)
//   2 to 31   thirty built-in words ("A" ... "YOU")
//   32 to 95  the ALE characters themselves
//   96 to 127 the 32 lines of the current dictionary, read at start-up
//             from "dict1.txt" and "dict2.txt"
// Received coded text carries 128 added to each code; only the low 7 bits
// count. On the air the codes follow a CMD header word whose first
// character is NUL.
#pragma once

#include <cstdint>
#include <string>

#include "ale/coding/ale_word.h"

struct AleTxItem;

constexpr int kAmdDictionaryLines = 32;
constexpr int kAmdLineMax = 79;  // characters of one dictionary line

// Token kinds of the decoder, which decide the blanks between tokens.
enum AmdTokenKind : int {
    AMD_KIND_NONE = 0,
    AMD_KIND_SWITCH = 1,  // dictionary switch
    AMD_KIND_WORD = 2,    // built-in or dictionary word
    AMD_KIND_ALNUM = 3,   // '0'-'9', 'A'-'Z'
    AMD_KIND_OTHER = 4,   // any other character of 32 to 95
};

// Start-up (engine_start): loads the dictionaries.
void amd_init();
// Reads "dict1.txt" and "dict2.txt" from the working directory: up to 32
// lines each, 79 characters per line (a longer line goes on as the next),
// cut at the first CR or LF. A missing file leaves its dictionary empty.
void amd_load_dictionaries();
// The same from another folder ("" = the working directory).
void amd_load_dictionaries_from(const std::string& folder);
// Line i (0 to 31) of dictionary 1 or 2; "" outside.
const char* amd_dictionary_line(int dictionary, int i);

void amd_select_dictionary(int dictionary);
int amd_current_dictionary();

// The text of one code (low 7 bits) and its kind; codes 0 and 1 select a
// dictionary. An empty word is shown as "{dictionary.code}".
std::string amd_decode_char(int code, int* kind);
// The readable text of n codes, starting in dictionary 1, with one blank
// between two words and between a word and a letter or digit.
std::string amd_decode_text(const std::uint8_t* codes, int n);

// Builder of a counted item (type 1): CMD NUL t0 t1, then the rest three
// per word on DATA, REP, ... with space fill; folded into the running CRC,
// untagged. Returns the words written (none for an empty string).
int amd_encode_coded(const AleTxItem* item, AleWord* words);
// The same from a plain code array.
int amd_encode_codes(const std::uint8_t* codes, int n, AleWord* words);
