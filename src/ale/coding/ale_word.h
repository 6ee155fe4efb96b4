// The ALE word as a value and its way onto the air: packing, Golay coding,
// interleaving, triple redundancy, tribits and the transmit symbol queue
// that the audio thread empties one 8 ms symbol at a time.
#pragma once

#include <cstdint>

#include "audio/snd_link.h"

// An AleWord is a signed 32-bit integer used as 24 bits:
//   bits 21-23 preamble (AlePreamble), 14-20 first character, 7-13 second,
//   0-6 third; bits 24-26 the AleWordTag while the word travels from a
//   composer to ale_send_word (never transmitted); bits 27-31 zero.
using AleWord = std::int32_t;

enum AlePreamble : int {
    PRE_DATA = 0,
    PRE_THRU = 1,
    PRE_TO = 2,
    PRE_TWS = 3,
    PRE_FROM = 4,
    PRE_TIS = 5,
    PRE_CMD = 6,
    PRE_REP = 7,
};

// Role of a word for linking protection.
enum AleWordTag : int {
    TAG_NONE = 0,
    TAG_SCAN_A = 1,  // alternating words of a scanning-call phase or sounding
    TAG_SCAN_B = 2,
    TAG_FIRST_TO = 3,  // first TO word of a frame
    TAG_ADDRESS = 4,   // the other address words of the frame
    TAG_MESSAGE = 5,   // CMD word of an AMD, LQA, CRC, time-exchange and data-message words
};

constexpr int kAleWordBits = 24;
constexpr std::int32_t kAleWordMask = 0xFFFFFF;

// The transmit symbols (kTxTune, kTxIdle, kTxPskBurst) and transmit states
// (kTxStateIdle, kTxStateSending) are the sound card's, in audio/snd_link.h.

constexpr int kSymbolsPerWord = 49;  // one word period, 392 ms
constexpr int kSymbolMs = 8;         // one tribit at 125 symbols per second
constexpr int kWordPeriodMs = kSymbolsPerWord * kSymbolMs;
constexpr int kCodedBitsPerWord = 147;  // 3 copies of 48 bits and a stuff bit

// Capacities that engine_start passes to ale_word_queues_init.
constexpr int kRxWordRingSize = 20;
constexpr int kTxSymbolQueueSize = 2000;

struct TxSymbolBuffer {
    std::uint8_t symbols[kSymbolsPerWord];
};

// Three characters to 21 bits: c1·2^14 + c2·2^7 + c3. Each character is
// masked to its 7-bit ALE code first, so no code can reach the preamble or
// tag bits.
constexpr std::int32_t ale_pack_chars(int c1, int c2, int c3) {
    return ((c1 & 0x7F) << 14) | ((c2 & 0x7F) << 7) | (c3 & 0x7F);
}
// A whole word of a preamble and three characters.
constexpr AleWord ale_make_word(int preamble, int c1, int c2, int c3) {
    return ((preamble & 7) << 21) | ale_pack_chars(c1, c2, c3);
}
constexpr int ale_word_preamble(AleWord w) { return (w >> 21) & 7; }
constexpr int ale_word_char1(AleWord w) { return (w >> 14) & 0x7F; }
constexpr int ale_word_char2(AleWord w) { return (w >> 7) & 0x7F; }
constexpr int ale_word_char3(AleWord w) { return w & 0x7F; }
constexpr int ale_word_tag(AleWord w) { return (w >> 24) & 7; }
constexpr AleWord ale_word_with_tag(AleWord w, int tag) { return (w & kAleWordMask) | ((tag & 7) << 24); }

// Pure coding of bits 0 to 23 of a word into its 147 air bits (one byte
// each, 0 or 1) and into its 49 tribits.
void ale_word_to_bits(AleWord w, std::uint8_t bits[kCodedBitsPerWord]);
void ale_bits_to_tribits(const std::uint8_t bits[kCodedBitsPerWord], std::uint8_t symbols[kSymbolsPerWord]);
void ale_word_to_tribits(AleWord w, std::uint8_t symbols[kSymbolsPerWord]);

// Creates the received-word ring and the transmit symbol queue, resets the
// word receiver (decoder timing offsets 0, 16, 32, 48 samples) and the
// transmit read position. Called once by engine_start before the engine
// thread starts; a second call keeps the existing queues.
void ale_word_queues_init(int rx_ring_size, int tx_queue_size);

// Producers (any thread; the queue's lock serialises them).
void ale_send_word(AleWord w);
void ale_encode_word(AleWord w);
void ale_queue_tune_word();
// As many tune words as the ATU tune-words setting asks (0 to 27).
void ale_queue_tune_symbols();
void ale_queue_psk_burst();
// 147 bits already coded by the DBM sender (one byte each, 0 or 1).
void ale_queue_coded_bits(const std::uint8_t bits[kCodedBitsPerWord]);
void ale_send_coded_block(const std::uint8_t bits[kCodedBitsPerWord]);

// Consumer (audio thread only): the next symbol, or kTxIdle.
int ale_next_tx_symbol();

// Any thread: kTxStateSending while a buffer is queued or being played,
// else kTxStateIdle.
int ale_tx_symbols_pending();
// 392 ms for each queued buffer and the one being played, less the 8 ms
// symbols already taken of the latter; 0 when idle.
int ale_tx_remaining_ms();
// Releases every queued buffer; the one the audio thread plays runs to its end.
void ale_flush_tx_symbols();
// Buffers waiting in the queue (not counting the one being played).
int ale_tx_queued_buffers();
