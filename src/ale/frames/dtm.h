// DTM data messages: text or binary data as ordinary ALE words behind a
// CMD 'd' header word, closed by the CMD CRC word; the DTM acknowledgement
// word; and the receiver that collects a DTM, checks its CRC-16, rebuilds
// it from the best copies of earlier receptions, acknowledges it and hands
// its data to the received-data assemblers (data_msg.h).
//
// Engine thread only.
#pragma once

#include <cstdint>

#include "ale/coding/ale_word.h"
#include "ale/words/ale_rx.h"

struct AleTxItem;

// Form field values of a DTM header (bits 0-9).
constexpr int kDtmFormEmpty = 0;
constexpr int kDtmLongMax = 351;  // 1..351: that many data words, every bit used
constexpr int kDtmFormAck = 352;  // the ACK word (with K: NAK)
// Collected words: header, 351 data words, CRC word.
constexpr int kDtmEntries = 353;

// Words the item builds into a frame (type 6 and type 4, in the current
// frame mode).
int dtm_word_count(const AleTxItem* item);
int dtm_ack_word_count();

// Builds one queued piece (item type 6) into words; returns the words written.
int dtm_build(const AleTxItem* item, AleWord* words);
// The ACK word (item type 4): value holds the acknowledged A and B bits and,
// for a NAK, bit 13. Returns 1, or 2 in ALTERNATE frames.
int dtm_build_ack(int value, AleWord* words);

// Receive side (the CMD parser): the header word ('d'), each non-CMD word
// while the DTM is open, and its CRC word ('x' to '{').
void dtm_rx_word(const RxWordRecord& record);
void dtm_rx_data_word(const RxWordRecord& record);
void dtm_crc_word(const RxWordRecord& record);
// Empties the collection (start of each frame).
void dtm_rx_clear_count();
// Empties the collection, unsets the trackers and hands on what both
// assemblers hold (end of every link).
void dtm_rx_reset();
// Start-up: the best copy at its worst value, then a reset.
void dtm_rx_init();
