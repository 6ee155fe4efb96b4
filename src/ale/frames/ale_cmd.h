// CMD words: the parser that interprets received CMD words for the frame
// parser, and the CMD trace that captures each CMD word with the words that
// follow it (received and transmitted) and prints them decoded.
//
// The parser runs on the engine thread. The capture is fed by the
// received-word and transmitted-word traces on their threads and has no
// lock of its own: it is only active while the command trace is on.
#pragma once

#include <string>

#include "ale/coding/ale_word.h"
#include "ale/words/ale_rx.h"

// CMD state: what the frame's last CMD word opened. Only AMD and DTM
// change how later words are handled; the others record what came.
enum CmdState : int {
    CMD_NONE = 0,
    CMD_AMD = 1,
    CMD_LQA = 3,
    CMD_DBM = 4,
    CMD_CHANNELS = 5,  // 'c'
    CMD_DTM = 6,
    CMD_FREQUENCY = 7,    // 'f'
    CMD_M_FIRST = 8,      // 'm' with a, c, d, n, q, z: 8 to 13
    CMD_NOISE = 14,       // 'n'
    CMD_POWER = 15,       // 'p'
    CMD_LQA_REPORT = 16,  // 'r'
    CMD_T_FIRST = 17,     // 't' with a b c d h l m n o p q r s t w x y z: 17 to 34
    CMD_V_CAPABILITIES = 35,
    CMD_V_VERSIONS = 36,
    CMD_CRC = 37,
    CMD_USER = 38,  // '|'
};

// Words kept of the frame's last CMD function (the CMD word first).
constexpr int kCmdRingSize = 15;
// Words the trace capture holds at most.
constexpr int kCmdCaptureMax = 300;

// Interprets one word handed on by the frame parser and returns the
// parser's next state (0 for a word that is not CMD; 9 when an AMD begins,
// 12 after a DTM word, else 8). The record is the parser's current word: a
// CRC word clears its value.
int cmd_parse_word(RxWordRecord& record);
// A REP word taken as CMD: the preamble becomes CMD, the characters stay.
int cmd_parse_rep_as_cmd(RxWordRecord& record);
// Completes the AMD being collected, when one is (CMD state 1).
void cmd_finish_amd();
// The same, then CMD state 0.
void cmd_finish_amd_reset();
void cmd_reset_state();
int cmd_state();

// The last CMD word of the frame and the words after it (index 0 the CMD
// word); the count of words stored since (at most 15).
AleWord cmd_last_word(int index);
// The last received LQA ('a') word, 0 before any.
AleWord cmd_last_lqa_word();

// The trace capture step, for every word received or sent.
void cmd_capture_word(AleWord w);
// Prints the captured words decoded (one trace line).
void cmd_decode_for_trace();
// Empties the capture (tests, start-up).
void cmd_capture_clear();
// The description of a captured sequence as the trace prints it, without
// the surrounding "[CMD " and "]\n".
std::string cmd_describe(const AleWord* words, int count);

// Name of a modem code of the modem-negotiation word (0 to 127).
const char* cmd_modem_name(int code);
// BER text of a 5-bit LQA value (0 to 31).
const char* cmd_ber_text(int code);
