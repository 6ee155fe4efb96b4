// The frame parser: steps a 19-state machine over the preambles of the
// received words of a MIL-STD-188-141A frame, collects address sections
// and AMD text, hands CMD words to the CMD parser (ale_cmd.h) and raises
// the received-frame events into the received-frame handler (ale_frame.h).
//
// Engine thread, except ale_classify_sync_word, which the word receiver
// also calls on the receiving thread (it only reads the word and sets the
// received frame mode, a plain atomic word).
#pragma once

#include <cstdint>

#include "ale/coding/ale_word.h"
#include "ale/words/ale_rx.h"

// Parser states 0 to 18.
enum AleParserState : int {
    PS_IDLE = 0,
    PS_THRU = 1,
    PS_TO_DATA = 2,  // TO, DATA seen
    PS_TO_REP = 3,   // TO, REP seen
    PS_TO = 4,
    PS_FROM = 5,
    PS_FROM_DATA = 6,
    PS_FROM_2 = 7,  // second form of FROM (entered by nothing here)
    PS_CMD = 8,
    PS_AMD = 9,
    PS_AMD_DATA = 10,
    PS_AMD_REP = 11,
    PS_DTM = 12,
    PS_TIS = 13,
    PS_TWS = 14,
    PS_TWS_DATA = 15,
    PS_TWS_REP = 16,
    PS_TIS_DATA = 17,
    PS_TIS_REP = 18,
};
constexpr int kParserStates = 19;
// Parser input for the end of a frame (inputs 0 to 7 are the preambles).
constexpr int kParserEndOfFrame = 9;

// Collected text: 32 words of three characters.
constexpr int kParserTextMax = 96;
// Longest AMD text that is reported (30 words).
constexpr int kAmdTextMax = 90;
// Stands in for a received character that is not AMD text.
constexpr std::uint8_t kAmdBadChar = 149;
// A coded (dictionary) AMD stores each character with this added.
constexpr int kAmdCodedOffset = 128;
// Poor words and parser errors in a row that a frame survives.
constexpr int kParserPoorLimit = 5;

// Engine thread, for every received word: to the DBM block capture while
// one runs, to the AQC-ALE word layer in an ALTERNATE frame, else to the
// frame parser.
void ale_on_word(const RxWordRecord& record);
// One parser step for a word of a NORMAL frame.
void ale_parse_word(const RxWordRecord& record);
// The state machine itself: input 0 to 7 a preamble, 9 the end of the frame.
void ale_frame_parser_step(int input);
// Back to state 0 with everything of the frame cleared (no end event); the
// link controller calls it when a transaction ends.
void ale_parser_reset();
int ale_parser_state();

// The word being parsed (the CMD parser and the data-message receivers read
// it; a CRC word clears its value).
RxWordRecord& ale_parser_current_word();

// The collected text as a NUL-terminated copy (at most 96 characters): the
// address of the section just completed while its event is handled, or the
// AMD text while EV_RX_AMD or EV_RX_QAMD is handled. Received bytes above
// 127 stay as they are (a coded AMD, the stand-in 149).
const char* ale_parser_text();
int ale_parser_text_length();
// With EV_RX_THIS_IS and EV_RX_THIS_WAS: the address was read whole and
// clean once. Its every word within the Frame Errors and Frame Votes
// limits, and the word after it began the caller's next copy (the same
// preamble, two of the first three characters the same): the address ended
// there, so no longer address was cut short.
bool ale_parser_caller_whole();

// Sees every event the parser raises, with the text that goes with it,
// before the received-frame handler does (the word-layer tool prints them;
// null removes it).
using AleParserTap = void (*)(int event, const char* text);
void ale_parser_set_tap(AleParserTap tap);

// AMD collection, driven by the CMD parser.
// An unsure AMD (its words may be no AMD text at all) is collected and
// reported as none.
void ale_parser_amd_begin(bool coded, bool unsure = false);
// A word the receiver marked poor adds three stand-ins, plain or coded.
void ale_parser_amd_add(AleWord w, bool poor);
// Completes the AMD being collected: 1 to 90 characters raise EV_RX_AMD
// (plain) or EV_RX_QAMD (coded); other lengths raise nothing, and so does
// an unsure AMD, one begun by a poor CMD word, or a coded one with a poor
// word.
void ale_parser_amd_complete();

// Frame quality: mean vote errors per word (30 when no word was counted) and
// 20·log10 of the mean signal quality in dB (-100 when none; a mean of 0 or
// below gives 0 dB).
int ale_rx_frame_ber();
// Adds a word of an AQC-ALE frame to the frame quality.
void ale_parser_add_quality(const RxWordRecord& record);
double ale_rx_frame_sinad();

// CRC-16 over the received words, for the DTM receiver.
int ale_rx_crc();
void ale_rx_crc_reset();

// DBM block capture: set by the DBM header receiver when data blocks follow;
// cleared by the DBM receiver and by every parser reset.
void ale_rx_set_capture();
void ale_rx_clear_capture();
bool ale_rx_capture();

// Whether a word of a NORMAL frame is a valid address word (the frame
// parser and linking protection ask): all three characters basic sets the
// received frame mode to NORMAL and returns 1; otherwise 0 and nothing
// changes. The preamble is not looked at. Only the word receiver's sync
// test also accepts AQC-ALE words, and only it sets ALTERNATE, so one
// damaged word can never turn the rest of a NORMAL frame into AQC-ALE.
int ale_classify_sync_word(AleWord w);
