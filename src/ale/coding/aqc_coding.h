// AQC-ALE words as coded: the preambles and orderwire codes, the
// 40-character alphabet and its packing three characters a word, the
// in-link DE fields every AQC frame carries, the response-slot table and
// the DE message words. The AQC-ALE frames built of them and their
// reception are in ale/aqc/aqc.h; the records their reception leaves are
// here.
//
// An AQC word is an AleWord as to its transport (same Golay coding and
// interleaving), laid out as:
//   bits 21-23 preamble (0 DAT, 1 INK, 2 TO, 3 TWS, 4 PT2, 5 TIS, 6 CMD, 7 RPT)
//   bit  20    check bit, a copy of bit 19
//   bits 4-19  three characters of the 40-character alphabet, base 40
//   bits 0-3   the data element (DE) field
// An address of up to six characters is a first-half word (TO, TWS, TIS
// or INK) and a PT2 word.
//
// Threads: the DE fields and the slot table are plain words set by the
// operator's operations (GUI or TCP thread) and the senders (engine
// thread) and read by the senders.
#pragma once

#include <array>

#include "ale/coding/ale_word.h"

enum AqcPreamble : int {
    AQC_DAT = 0,
    AQC_INK = 1,
    AQC_TO = 2,
    AQC_TWS = 3,
    AQC_PT2 = 4,
    AQC_TIS = 5,
    AQC_CMD = 6,
    AQC_RPT = 7,
};

// Orderwire codes of the PT2 word after INK.
enum AqcOrderwire : int {
    OW_RESERVED0 = 0,
    OW_M141 = 1,
    OW_ACK_LAST = 2,
    OW_NAK_LAST = 3,
    OW_TERMINATE = 4,
    OW_OPERATOR = 5,
    OW_CONTROL = 6,
    OW_RESERVED7 = 7,
};

// DE message types (bits 16-20 of the CMD word).
constexpr int kAqcDeChannel = 1;
constexpr int kAqcDeSlot = 2;

// Addresses of AQC-ALE frames: at most six characters.
constexpr int kAqcAddressChars = 6;
constexpr int kAqcAlphabet = 40;
constexpr int kAqcSlotCount = 32;

// A received word is an AQC word when bits 19 and 20 are equal.
constexpr bool aqc_word_check(AleWord w) { return ((w >> 19) & 1) == ((w >> 20) & 1); }

// Alphabet: '*' 0, '0'..'9' 1-10, '?' 11, '@' 12 (and every character not
// listed), 'A'..'Z' 13-38, '-' 39. Indexes of 40 or more decode as '@'.
int aqc_char_index(int c);
char aqc_index_char(int index);
// i1 x 1600 + i2 x 40 + i3 (0 to 63,999).
int aqc_pack_triple(int i1, int i2, int i3);
// The triple in bits 4-19, bit 20 a copy of bit 19; no preamble, DE 0.
AleWord aqc_pack_word(int i1, int i2, int i3);
// Six indexes: an address beginning with '@' or '?' uses its first three
// characters twice; any other its first six, '@'-filled.
void aqc_expand_address(const char* address, int out[kAqcAddressChars]);
// The three characters (NUL-terminated in out[3]) and the DE field.
void aqc_unpack_word(AleWord w, char out[4], int* de);

// In-link DE fields, one set per station.
void aqc_set_command_count(int n);      // 0 to 7
void aqc_set_orderwire_code(int code);  // 0 to 7; 1 also clears the ack flag
void aqc_set_inlink_flag(int on);
void aqc_set_ack_flag(int on);
int aqc_command_count();
int aqc_orderwire_code();
int aqc_inlink_flag();
int aqc_ack_flag();
// Command count + 8 x ack flag; orderwire code + 8 x in-link flag.
int aqc_inlink_de1();
int aqc_inlink_de2();
// All four fields 0 (start-up, with the transmit queues).
void aqc_fields_reset();

// The response-slot table: 32 widths in word periods Tw.
void aqc_slot_table_reset();  // entry 0 = 17, 1 to 31 = 11
// Stored only when index < 32 and value < 512.
void aqc_slot_set(int index, int value);
int aqc_slot_width(int index);  // 0 outside 0..31
int aqc_slot_sum(int n);        // entries 0..n-1; 0 when n >= 32
std::array<int, kAqcSlotCount> aqc_slot_widths();

// DE message words.
AleWord aqc_de_channel_word(int channel, int rx_mode, int tx_mode);
AleWord aqc_de_freq_word(int preamble, int freq_hz);
AleWord aqc_de_slot_word(int slot, int value);

// The records AQC-ALE reception (ale/aqc/aqc.h) leaves of the last frame
// of each kind, read by the received-frame handler and the state machine
// after the event.
struct AqcCallRecord {
    char called[kAqcAddressChars + 1] = {};
    char caller[kAqcAddressChars + 1] = {};
    int de[4] = {-1, -1, -1, -1};  // by kind, see aqc_complete_frame
    int tws = 0;                   // the caller came in a TWS (1) or TIS (0) word
    int net = 0;                   // a net was called
};

struct AqcInlinkRecord {
    char called[kAqcAddressChars + 1] = {};
    char caller[kAqcAddressChars + 1] = {};
    int crc = 0;  // 0 none, 1 good, 2 bad
    int ack_this = 0;
    int inlink = 0;  // the sender's I'M INLINK bit
    int net = 0;
    int commands = 0;   // commands were carried
    int first_to = -1;  // DE1 of the first TO pair, -1 without one
    int orderwire = 0;
};
