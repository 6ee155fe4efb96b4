// Names of the link events and states, and the trace lines of the link
// protocol: events, states, received and transmitted words, sections,
// frame starts and ends. Each family is gated by its trace switch of the
// StationConfig. Texts are returned by value or are constants; characters
// received off the air that are not printable show as '?'.
#pragma once

#include <string>

#include "ale/coding/ale_word.h"

// "EV_..." of an AleEventId, "Unknown" for a number not in the table.
const char* ale_event_name(int id);
// Printed name of an AleLinkState, "UNKNOWN STATE" for another value.
const char* ale_state_text(int state);

// "Event = %s\r\n" under the event switch; the scan timer, the linked poll
// and the scan-command step are never printed (they come many times a second).
void ale_trace_event(int id);
// "State = %s\n" under the state switch.
void ale_trace_state(int state);

// 2G text of a word: "[TO  ABC]", "[CMD 41 42 43]" ...
std::string ale_trace_word(AleWord w);
// Received word: its text and "\n" under the received-word switch.
void ale_trace_rx_word(AleWord w);
// Received word as the word receiver read it, under the received-word
// switch: its text, then how far its three copies disagreed and the bits
// the code corrected, and whether it was poor:
// "[TO  ABC][VOTES  3][GOLAY 1]\n", "[TIS XYZ][VOTES 25][GOLAY 4][POOR]\n".
// `capture`: the word also goes to the CMD trace capture (as
// ale_trace_rx_word); not for a poor word that ended its frame.
void ale_trace_rx_record(AleWord w, int vote_errors, int golay_errors, bool poor, bool capture);
// Transmitted words, grouped in transmissions.
void ale_tx_start_trace();
void ale_tx_end_trace();
void ale_trace_tx_word(AleWord w);

// Received sections and frames (received-word switch). The preamble names
// the section: TO, THRU, FROM, TIS or TWS.
void ale_trace_section(int preamble, const char* address);
void ale_trace_frame_start(int frame_mode);
void ale_trace_frame_end();
void ale_trace_resume_scan();
// "[AMD  %s]\n" under the command switch.
void ale_trace_amd(const char* text);

// Received AQC-ALE word, the preamble already masked (bits 21 to 23 in place).
void ale_trace_aqc_rx_word(int preamble_bits, AleWord w, const char* address, int de1, int de2);

// Texts of the AQC-ALE DE fields and traffic types.
// The AQC form of a transmitted word (without the newline).
std::string ale_trace_aqc_tx_word(AleWord w);
std::string aqc_inlink_text(int de);
std::string aqc_orderwire_text(int de);
const char* aqc_traffic_text(int code);

// A received text with every character outside 0x20..0x7E replaced by '?'.
std::string ale_printable(const char* text);
