// Transmit items and the five transmit item queues.
//
// An AleTxItem is what the next frame of a kind must carry: a block that
// begins with an int32 type, followed by the type's data. Whoever queues an
// item allocates it with one of the ale_item_* makers; the sender that
// builds it into a frame frees it, except the DTM and DBM message records
// (types 6 and 7), which stay owned by their rings.
#pragma once

#include <cstdint>

#include "ale/coding/ale_word.h"
#include "core/queue.h"

enum AleTxItemType : std::int32_t {
    ITEM_AMD_TEXT = 0,       // NUL-terminated text, built as plain AMD words
    ITEM_AMD_CODED = 1,      // int32 length, then that many dictionary codes
    ITEM_CRC = 2,            // no data: the CMD CRC word
    ITEM_LQA_REQUEST = 3,    // called address (16 characters), int32 KA1
    ITEM_DTM_ACK = 4,        // int32: the acknowledged header's A and B bits, bit 13 NAK
    ITEM_DBM_ACK = 5,        // int32: as type 4
    ITEM_DTM = 6,            // a DTM message record (owned by the DTM ring)
    ITEM_DBM = 7,            // a DBM message record (owned by the DBM ring)
    ITEM_TIME_EXCHANGE = 8,  // int32 form 0 to 5
    ITEM_WORDS = 9,          // int32 count, then that many ready AleWords
};

struct AleTxItem {
    std::int32_t type;  // AleTxItemType; the data follows in the same block
};

// Words one frame can carry after its TO section.
constexpr int kAleFrameWords = 80;
// Largest item a queue takes: it must fit a frame behind the LQA word and,
// in AQC-ALE frames, that word's CRC word, or it could never be sent.
constexpr int kAleMaxItemWords = kAleFrameWords - 2;
// Capacity of each transmit item queue.
constexpr int kAleTxQueueSize = 30;
// Longest plain AMD text, in characters.
constexpr int kAmdMaxText = 90;

// Item makers; null when the allocation fails. A text item keeps its text
// as given (the composer masks it to the ALE set when it builds the words).
AleTxItem* ale_item_text(const char* text);
AleTxItem* ale_item_counted(const std::uint8_t* codes, int n);
AleTxItem* ale_item_crc();
AleTxItem* ale_item_lqa_request(const char* called, int ka1);
AleTxItem* ale_item_ack(int type, int bits);
AleTxItem* ale_item_time_exchange(int form);
AleTxItem* ale_item_words(const AleWord* words, int n);
// Frees an item made by the makers above (null is ignored).
void ale_item_free(AleTxItem* item);

// Readers of an item's data.
const char* ale_item_text_of(const AleTxItem* item);          // type 0
std::int32_t ale_item_int(const AleTxItem* item, int index);  // the index-th int32 after the type
const std::uint8_t* ale_item_codes(const AleTxItem* item);    // type 1: the codes after the length
const char* ale_item_called(const AleTxItem* item);           // type 3: the called address
int ale_item_ka1(const AleTxItem* item);                      // type 3
const AleWord* ale_item_word_list(const AleTxItem* item);     // type 9: the words after the count

// Words the item adds to a frame's word array (in the current frame mode).
int ale_item_word_count(const AleTxItem* item);

// Creates the five queues (a second call keeps them).
void ale_txq_init();

// Each returns the item, or null when the queue is full or the item could
// never fit a frame (kAleMaxItemWords, with a console line); on null the
// caller still owns the item.
AleTxItem* ale_queue_call_item(AleTxItem* item);
AleTxItem* ale_queue_linked_item(AleTxItem* item);
AleTxItem* ale_queue_response_item(AleTxItem* item);
AleTxItem* ale_queue_ack_item(AleTxItem* item);
AleTxItem* ale_queue_clear_item(AleTxItem* item);
// An in-link text as a plain (type 0) or counted (type 1) item in the
// in-link data queue. 0 for an empty text, a text over 90 characters (with
// a console line), a failed allocation or a full queue; else 1.
int ale_queue_linked_text(const char* text);
int ale_queue_linked_counted(const char* text);

RingQueue* ale_tx_call_queue();
RingQueue* ale_tx_linked_queue();
RingQueue* ale_tx_response_queue();
RingQueue* ale_tx_ack_queue();
RingQueue* ale_tx_clear_queue();

// 1 when the call, in-link data, response or acknowledgement queue holds an item.
int ale_tx_items_waiting();
// 1 when the in-link data queue holds an item.
int ale_tx_linked_items_waiting();

// Empty all five queues (or the response queue), freeing each item except
// the DTM and DBM records.
void ale_flush_tx_queues();
void ale_flush_response_queue();

// Builds one item into out, which has room for `room` words; returns the
// words written. Frees nothing.
int ale_build_item(const AleTxItem* item, AleWord* out, int room);
// Takes the queue's items in order and builds each into words (room words
// free). An item that does not fit the room left stays queued, with the
// items behind it, for the next frame. Returns the words written.
int ale_emit_queue(RingQueue* queue, AleWord* words, int room);
