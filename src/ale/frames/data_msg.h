// Data messages over a standing ALE link: the four transmit rings of DTM
// and DBM pieces, the in-flight piece of each kind with its retries and
// acknowledgements, and the two assemblers that put received data back
// together (7-bit text to the message pane, bytes to the PID dispatcher).
//
// Threads: the queueing functions run on their caller's thread (each ring
// has its own lock and a record is complete before it is put); the poll,
// the acknowledgements, the flush and both assemblers run on the engine
// thread.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ale/send/ale_txq.h"

// Header flags of a piece: the header word without its form field.
constexpr std::int32_t kDtmHeaderBase = 0xD90000;  // CMD 'd'
constexpr std::int32_t kDbmHeaderBase = 0xD88000;  // CMD 'b'
constexpr std::int32_t kDataFlagA = 0x400;         // piece bit
constexpr std::int32_t kDataFlagB = 0x800;         // message bit
constexpr std::int32_t kDataFlagT = 0x1000;        // 7-bit text (else binary)
constexpr std::int32_t kDataFlagK = 0x2000;        // acknowledgement requested; on an ACK word: NAK
constexpr std::int32_t kDataSeqBits = kDataFlagA | kDataFlagB;

constexpr int kDataRingSize = 100;
// More than this many waiting records makes a queueing function warn.
constexpr int kDataRingNearlyFull = 95;
constexpr int kDataAddressSize = 16;  // 15 characters and a NUL

// One DTM (type 6) or DBM (type 7) piece. Allocated by the queueing
// functions with the data behind the record; owned by its ring, then by
// the in-flight slot, freed (ale_item_free) when done or flushed.
struct DataMsgRecord {
    AleTxItem item;
    char destination[kDataAddressSize];
    std::int32_t more_follows;  // 1 when further pieces of the same block follow
    std::int32_t flags;         // base + A, B, T, K
    std::int32_t length;        // characters or bytes of this piece
};
inline const DataMsgRecord* data_msg_record(const AleTxItem* item) {
    return reinterpret_cast<const DataMsgRecord*>(item);
}
inline const std::uint8_t* data_msg_data(const DataMsgRecord* r) {
    return reinterpret_cast<const std::uint8_t*>(r + 1);
}

// Start-up: the four rings (a second call keeps them), nothing in flight,
// retry counts and sequence bits 0.
void data_msg_queues_init();

// Cut a block into pieces and queue them. A length of 0 queues one empty
// piece. 1 when the ring then holds more than 95 records, else 0.
int dtm_queue_text(const char* text, int length);
int dtm_queue_binary(const std::uint8_t* data, int length);
int dbm_queue_text(const char* text, int length);
int dbm_queue_binary(const std::uint8_t* data, int length);

// Piece sizes for the L characters or bytes still to go, at the configured
// maximum frame times.
int dtm_text_piece(int length);
int dtm_binary_piece(int length);
int dbm_text_piece(int length);
int dbm_binary_piece(int length);

// EV_SM_POLL_TIMER while linked: finish or resend the pieces in flight,
// start the next ones.
void ale_data_message_poll();
// An acknowledgement word from the DTM or DBM receiver.
void dtm_accept_ack(std::int32_t word);
void dbm_accept_ack(std::int32_t word);
// Releases the in-flight and every queued record; retry counts 0.
void data_msg_flush();

// Queries (status, tests).
const DataMsgRecord* data_msg_dtm_in_flight();
const DataMsgRecord* data_msg_dbm_in_flight();
int data_msg_ring_count(int ring);  // 0 DTM text, 1 DTM binary, 2 DBM text, 3 DBM binary

// Received-data assemblers.
constexpr int kDataRxTextMax = 1000;
constexpr int kDataRxBytesMax = 500000;
void data_rx_text_char(int c);
// The top n of the 12 bits of value, as 7-bit characters.
void data_rx_char_bits(int value, int n);
void data_rx_text_flush();
// The top n of the 21 bits of word, as bytes.
void data_rx_bits(std::int32_t word, int n);
// The top n of the 12 bits of value, as bytes.
void data_rx_byte_bits(int value, int n);
// Hands the bytes held (DataBearer DBM first) to the PID dispatcher.
void data_rx_flush();
// Start-up: both assemblers empty, nothing delivered.
void data_rx_reset();

// Sequence trackers of one receiver (DTM or DBM): -1 while unset.
struct DataRxSeq {
    int text_piece = -1;  // expected text piece bit
    int bin_piece = -1;   // expected binary piece bit
    int bin_next = -1;    // message bit that begins the next binary message
};
// Whether a piece with these bits is new; a new binary message first hands
// on the previous one. After a new piece's data the caller ends it.
bool data_seq_text_begin(DataRxSeq& s, std::int32_t header);
void data_seq_text_end(DataRxSeq& s);
bool data_seq_binary_begin(DataRxSeq& s, std::int32_t header);
void data_seq_binary_end(DataRxSeq& s);
// An empty piece: when new, hands on what the assembler of its kind holds
// and steps the trackers.
void data_seq_empty(DataRxSeq& s, std::int32_t header);
