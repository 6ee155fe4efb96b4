// Small helpers shared by the text command sets: format one command and
// queue it, write one set-up progress line.
#pragma once

#include <cstdint>

// Formats one command (at most 49 bytes; a longer text is not sent) and
// queues it with radio_send.
void cat_text_send(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The same, written at once with radio_send_now.
void cat_text_send_now(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Formats one command into a caller's 49-byte scratch slot and queues it.
void cat_text_send_in(std::uint8_t* slot, const char* format, ...) __attribute__((format(printf, 2, 3)));
// One console line "[time][channel][Radio Setup: <text>]".
void cat_setup_line(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The step pause of the set-up sequences: 200 ms.
void cat_setup_pause();
// Queues one byte.
void cat_send_byte(std::uint8_t b);
