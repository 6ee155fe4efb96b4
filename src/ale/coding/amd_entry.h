// What the quick-AMD dialog's edit box does with each typed character,
// free of any window code: the dialog keeps the composed code string and
// shows its decoding after each change.
#pragma once

#include <string>

// Follows every typed character in the composed string: a dictionary-1
// switch once the low 7 bits are taken, so no blank is set after it.
constexpr unsigned char kAmdTypedMark = 0x80;
constexpr int kAmdBackspace = 0x08;

enum AmdEntryAction : int {
    AMD_ENTRY_DROP = 0,       // not taken
    AMD_ENTRY_APPEND = 1,     // append the character and the mark
    AMD_ENTRY_BACKSPACE = 2,  // remove the last code of the string
};

// Upper-cases a typed character and says what to do with it; *code gets
// the character to append (the expanded 64-character set only).
AmdEntryAction amd_entry_filter(int ch, int* code);
// Applies one typed character to the composed string; true when the
// string changed (the dialog then decodes and shows it again).
bool amd_entry_key(std::string& composed, int ch);
