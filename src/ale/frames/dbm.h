// DBM data messages: text or binary data in Golay-coded, interleaved
// blocks that follow a CMD 'b' header word as raw 147-bit slots, one per
// word period, without the triple redundancy of ALE words; the DBM
// acknowledgement word; and the receiver that captures the slots,
// de-interleaves and decodes them, checks the CRC-16, rebuilds from the
// best copies of earlier receptions, acknowledges and hands the data to
// the received-data assemblers (data_msg.h).
//
// Engine thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "ale/coding/ale_word.h"
#include "ale/words/ale_rx.h"

struct AleTxItem;

// Form field values of a DBM header (bits 0-9).
constexpr int kDbmFormEmpty = 0;
constexpr int kDbmLongMax = 445;    // 1..445: that many 588-bit blocks
constexpr int kDbmShortBase = 448;  // 448..1020: one block, field - 448 data bits
constexpr int kDbmShortMax = 1020;
constexpr int kDbmFormAck = 1021;   // the ACK word (with K: NAK)
constexpr int kDbmBlockBits = 588;  // 49 codewords of 12 data bits
constexpr int kDbmCodewordsPerBlock = 49;
constexpr int kDbmSlotsPerBlock = 8;
// Receive buffers: the largest announced message (447 blocks).
constexpr int kDbmEntries = 447 * kDbmCodewordsPerBlock;

// Builds and sends one queued piece (item type 7): the header word, the
// coded slots, in ALTERNATE frames the CRC word. Adds nothing to a frame's
// word array.
void dbm_build(const AleTxItem* item);
// Sends the ACK word (item type 5); value as for the DTM ACK.
void dbm_send_ack(int value);

// The coded slots of a message of `blocks` blocks (pure; for the sender
// and tests): the data bits (one per element, 0 or 1), 1-filled, the
// complemented CRC-16, Golay-coded and interleaved; 147 bits (0 or 1) per
// slot, 8 slots per block.
std::vector<std::uint8_t> dbm_encode_slots(const std::vector<std::uint8_t>& data_bits, int blocks);

// Receive side: the header word ('b', from the CMD parser) and each
// captured slot's 147 raw bits (from ale_on_word while the capture is on).
void dbm_rx_header(const RxWordRecord& record);
void dbm_rx_block(const std::uint8_t bits[kCodedBitsPerWord]);
// Capture position 0.
void dbm_rx_clear_count();
// Capture position 0, trackers unset, both assemblers handed on.
void dbm_rx_reset();
// Start-up: the best copy at its worst value, then a reset.
void dbm_rx_init();
