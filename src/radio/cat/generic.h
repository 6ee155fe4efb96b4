// The generic radio command file (RadioModel 120): for a radio that no
// built-in family serves, "GENERIC.TXT" in the working directory gives the
// line settings (CPARAMS), optional START and STOP strings and, per
// station channel, the exact bytes that select it (CHANn). A tune sends
// the channel's bytes unchanged with radio_send. The radio's answers are
// not read.
//
// Byte tokens: "!A" or "!a" and one character adds that character; "!D"
// or "!d" and a decimal number adds the number modulo 256; everything
// else is ignored.
#pragma once

#include <cstdint>

struct ChannelRecord;

constexpr int kGenericEntryBytes = 1024;
constexpr int kGenericChannels = 257;  // 0..256
constexpr const char* kGenericFileName = "GENERIC.TXT";

struct GenericEntry {
    std::uint8_t bytes[kGenericEntryBytes];
    int length;  // 1..1024 while valid
    bool valid;
};

struct GenericRadioCommands {
    GenericEntry start;
    GenericEntry stop;
    GenericEntry channel[kGenericChannels];
    bool channels_loaded;  // a CHAN line was read by the last load
};

// The loaded commands (read by the tests).
const GenericRadioCommands& cat_generic_commands();
// Forgets every entry (tests only; a reload keeps the old entries).
void cat_generic_reset_for_test();

// Set-up: opens the CAT port, reads the file, input length 0, reply lines
// end at CR, 200 ms. False when the CAT port cannot be had.
bool cat_generic_setup();
// Reads path (default "GENERIC.TXT"); a file that cannot be opened gets
// the notice "Generic Radio Command file not found." and loads nothing.
void cat_generic_load_file(const char* path = kGenericFileName);
// Removes every CR and LF from line (NUL-terminated, changed in place).
void cat_generic_strip_eol(char* line);
// Parses the byte tokens of text into entry; the entry becomes valid and
// takes the new bytes only when text yields at least one byte. At most
// 1024 bytes are kept.
void cat_generic_parse_tokens(GenericEntry& entry, const char* text);

// Each sends its bytes only when a CHAN line was loaded and the entry is
// valid; an entry longer than one command (49 bytes) goes out in pieces
// of 49 bytes, in order.
void cat_generic_send_start();
void cat_generic_send_stop();
void cat_generic_send_channel(const ChannelRecord& ch);
