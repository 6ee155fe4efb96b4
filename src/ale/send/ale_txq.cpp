/*
 * Makes the items a frame is to carry, holds them in one queue per kind of frame, and turns them
 * into words when a sender asks. An item is a single heap block, an int32 type with its data
 * behind it, which the maker functions write and the reader functions pick apart at the same
 * offsets. Queueing hands the block to the queue; ale_emit_queue later takes it out, builds it
 * through ale_build_item and frees it unless a DTM or DBM ring owns it. ale_item_word_count
 * decides both whether an item may be queued and whether it fits the frame.
 */
#include "ale/send/ale_txq.h"

#include "ale/coding/aqc_coding.h"

#include <cstdlib>
#include <cstring>

#include "ale/coding/ale_frame_mode.h"
#include "ale/coding/ale_room_hooks.h"
#include "ale/send/ale_compose.h"
#include "core/ale_events.h"
#include "core/con.h"

namespace {

// Byte offsets of the data after the int32 type.
constexpr std::size_t kDataOffset = sizeof(std::int32_t);
// Size of the address field in an LQA request: 15 characters and a NUL. KA1 follows directly
// behind it.
constexpr std::size_t kCalledSize = 16;

enum QueueId : int { Q_CALL, Q_LINKED, Q_RESPONSE, Q_ACK, Q_CLEAR, Q_COUNT };
// Null until ale_txq_init has run, which must therefore come before anything is queued.
RingQueue* g_queues[Q_COUNT] = {};

std::uint8_t* bytes_of(AleTxItem* item) { return reinterpret_cast<std::uint8_t*>(item); }
const std::uint8_t* bytes_of(const AleTxItem* item) { return reinterpret_cast<const std::uint8_t*>(item); }

// The block is zeroed, and the makers rely on it: data they do not write reads as 0, and a
// shortened address is already terminated.
AleTxItem* make(std::int32_t type, std::size_t data_size) {
    void* block = std::calloc(1, kDataOffset + data_size);
    if (block == nullptr) return nullptr;
    auto* item = static_cast<AleTxItem*>(block);
    item->type = type;
    return item;
}

// The offset counts from the start of the data, not of the block: offset 0 is byte 4.
void put_int(AleTxItem* item, std::size_t offset, std::int32_t v) {
    std::memcpy(bytes_of(item) + kDataOffset + offset, &v, sizeof v);
}

bool owned_by_ring(const AleTxItem* item) { return item->type == ITEM_DTM || item->type == ITEM_DBM; }

// Lets go of an item that has left its queue. DTM and DBM records are only dropped, because
// freeing them here would free memory their rings still own.
void release(AleTxItem* item) {
    if (item != nullptr && !owned_by_ring(item)) ale_item_free(item);
}

AleTxItem* queue_item(QueueId q, AleTxItem* item) {
    if (item == nullptr) return nullptr;
    // Counted in the frame mode at the time of queueing. The emitter counts again, since a change
    // of mode can add or remove the CRC word.
    const int words = ale_item_word_count(item);
    if (words > kAleMaxItemWords) {
        con_print("ERROR ALE TX Item of %d Words Too Long for a Frame, not queued\n", words);
        return nullptr;
    }
    return static_cast<AleTxItem*>(queue_put(g_queues[q], item));
}

void flush(RingQueue* q) {
    while (void* p = queue_get(q)) release(static_cast<AleTxItem*>(p));
}

// Takes over the item in every case: the queue has it on success, and it is freed here on failure,
// so callers have nothing to clean up.
int queue_text(AleTxItem* item) {
    if (item == nullptr) return 0;
    if (ale_queue_linked_item(item) == nullptr) {
        ale_item_free(item);
        return 0;
    }
    return 1;
}

// Words of a counted AMD of n codes: the header word carries two.
int counted_words(int n) {
    if (n <= 0) return 0;
    // Three codes to each word after the first, rounded up: 5 codes give 1 + 5 / 3 = 2 words, and
    // 6 give 1 + 6 / 3 = 3.
    return n <= 2 ? 1 : 1 + (n - 2 + 2) / 3;
}

}  // namespace

AleTxItem* ale_item_text(const char* text) {
    const char* t = text == nullptr ? "" : text;
    const std::size_t len = std::strlen(t);
    // One byte more than the text, for the NUL that ale_item_word_count needs to measure it.
    AleTxItem* item = make(ITEM_AMD_TEXT, len + 1);
    if (item != nullptr) std::memcpy(bytes_of(item) + kDataOffset, t, len + 1);
    return item;
}

AleTxItem* ale_item_counted(const std::uint8_t* codes, int n) {
    if (n < 0) n = 0;
    AleTxItem* item = make(ITEM_AMD_CODED, sizeof(std::int32_t) + static_cast<std::size_t>(n));
    if (item == nullptr) return nullptr;
    put_int(item, 0, n);
    // With null codes the length stays n and the codes are the zeros of the fresh block.
    if (n > 0 && codes != nullptr) std::memcpy(bytes_of(item) + kDataOffset + sizeof(std::int32_t), codes, n);
    return item;
}

AleTxItem* ale_item_crc() { return make(ITEM_CRC, 0); }

AleTxItem* ale_item_lqa_request(const char* called, int ka1) {
    AleTxItem* item = make(ITEM_LQA_REQUEST, kCalledSize + sizeof(std::int32_t));
    if (item == nullptr) return nullptr;
    if (called != nullptr) {
        // Copies at most 15 characters, so byte 15 of the field keeps its zero and the address is
        // terminated even when cut.
        std::memcpy(bytes_of(item) + kDataOffset, called, strnlen(called, kCalledSize - 1));
    }
    put_int(item, kCalledSize, ka1);
    return item;
}

// One maker for both acknowledgement types; the caller passes ITEM_DTM_ACK or ITEM_DBM_ACK as the
// type.
AleTxItem* ale_item_ack(int type, int bits) {
    AleTxItem* item = make(type, sizeof(std::int32_t));
    if (item != nullptr) put_int(item, 0, bits);
    return item;
}

AleTxItem* ale_item_time_exchange(int form) {
    AleTxItem* item = make(ITEM_TIME_EXCHANGE, sizeof(std::int32_t));
    if (item != nullptr) put_int(item, 0, form);
    return item;
}

AleTxItem* ale_item_words(const AleWord* words, int n) {
    if (n < 0) n = 0;
    AleTxItem* item = make(ITEM_WORDS, sizeof(std::int32_t) + sizeof(AleWord) * static_cast<std::size_t>(n));
    if (item == nullptr) return nullptr;
    put_int(item, 0, n);
    if (n > 0 && words != nullptr) {
        std::memcpy(bytes_of(item) + kDataOffset + sizeof(std::int32_t), words, sizeof(AleWord) * n);
    }
    return item;
}

void ale_item_free(AleTxItem* item) { std::free(item); }

// Points into the item's own block, like the other pointer readers below, so the result is good
// only until the item is freed.
const char* ale_item_text_of(const AleTxItem* item) {
    return reinterpret_cast<const char*>(bytes_of(item) + kDataOffset);
}

// Index 0 is the int32 right behind the type and index 1 the one after it. There is no bounds
// check: the caller must know the item's layout.
std::int32_t ale_item_int(const AleTxItem* item, int index) {
    std::int32_t v;
    std::memcpy(&v, bytes_of(item) + kDataOffset + sizeof(std::int32_t) * index, sizeof v);
    return v;
}

const std::uint8_t* ale_item_codes(const AleTxItem* item) {
    return bytes_of(item) + kDataOffset + sizeof(std::int32_t);
}

const char* ale_item_called(const AleTxItem* item) {
    return reinterpret_cast<const char*>(bytes_of(item) + kDataOffset);
}

int ale_item_ka1(const AleTxItem* item) {
    std::int32_t v;
    std::memcpy(&v, bytes_of(item) + kDataOffset + kCalledSize, sizeof v);
    return v;
}

const AleWord* ale_item_word_list(const AleTxItem* item) {
    return reinterpret_cast<const AleWord*>(bytes_of(item) + kDataOffset + sizeof(std::int32_t));
}

// Must agree with what ale_build_item writes for the same item, because the room checks rest on
// this number alone.
int ale_item_word_count(const AleTxItem* item) {
    if (item == nullptr) return 0;
    const int crc = ale_frame_mode() == FRAME_ALTERNATE ? 1 : 0;
    switch (item->type) {
        case ITEM_AMD_TEXT: {
            const int len = static_cast<int>(std::strlen(ale_item_text_of(item)));
            // Three characters to a word, rounded up, and one CRC word in AQC-ALE frames: 4
            // characters give (4 + 2) / 3 = 2 words, or 3 with the CRC.
            return (len <= kAmdMaxText ? (len + 2) / 3 : 0) + crc;
        }
        case ITEM_AMD_CODED: return counted_words(ale_item_int(item, 0));
        case ITEM_CRC: return 1;
        case ITEM_LQA_REQUEST: return 1 + crc;
        case ITEM_DTM_ACK: return ale_room_dtm_ack_word_count();
        case ITEM_DTM: return ale_room_dtm_word_count(item);
        // The DBM items send their own words and add none to the array.
        case ITEM_DBM_ACK:
        case ITEM_DBM: return 0;
        case ITEM_TIME_EXCHANGE: return 3;
        case ITEM_WORDS: {
            const int n = ale_item_int(item, 0);
            return n < 0 ? 0 : n;
        }
        default: return 0;
    }
}

void ale_txq_init() {
    for (auto& q : g_queues) {
        if (q == nullptr) q = queue_create(kAleTxQueueSize);
    }
}

AleTxItem* ale_queue_call_item(AleTxItem* item) { return queue_item(Q_CALL, item); }
AleTxItem* ale_queue_linked_item(AleTxItem* item) { return queue_item(Q_LINKED, item); }
AleTxItem* ale_queue_response_item(AleTxItem* item) { return queue_item(Q_RESPONSE, item); }
AleTxItem* ale_queue_ack_item(AleTxItem* item) { return queue_item(Q_ACK, item); }
AleTxItem* ale_queue_clear_item(AleTxItem* item) { return queue_item(Q_CLEAR, item); }

int ale_queue_linked_text(const char* text) {
    if (text == nullptr || text[0] == '\0') return 0;
    if (std::strlen(text) > static_cast<std::size_t>(kAmdMaxText)) {
        con_print("ERROR AMD Text Longer than %d Characters, not queued\n", kAmdMaxText);
        return 0;
    }
    return queue_text(ale_item_text(text));
}

int ale_queue_linked_counted(const char* text) {
    if (text == nullptr || text[0] == '\0') return 0;
    // Marks the in-link orderwire as a control message before the item is queued.
    aqc_set_orderwire_code(OW_CONTROL);
    // The text's bytes are stored as the codes, without the NUL. Its length is limited by
    // kAleMaxItemWords: 233 bytes make 1 + 233 / 3 = 78 words and are taken, 234 make 79 and are
    // refused.
    return queue_text(
        ale_item_counted(reinterpret_cast<const std::uint8_t*>(text), static_cast<int>(std::strlen(text))));
}

RingQueue* ale_tx_call_queue() { return g_queues[Q_CALL]; }
RingQueue* ale_tx_linked_queue() { return g_queues[Q_LINKED]; }
RingQueue* ale_tx_response_queue() { return g_queues[Q_RESPONSE]; }
RingQueue* ale_tx_ack_queue() { return g_queues[Q_ACK]; }
RingQueue* ale_tx_clear_queue() { return g_queues[Q_CLEAR]; }

// The clear queue is not looked at, so a waiting clear item alone gives 0.
int ale_tx_items_waiting() {
    for (QueueId q : {Q_CALL, Q_LINKED, Q_RESPONSE, Q_ACK}) {
        if (queue_count(g_queues[q]) > 0) return 1;
    }
    return 0;
}

int ale_tx_linked_items_waiting() { return queue_count(g_queues[Q_LINKED]) > 0 ? 1 : 0; }

void ale_flush_tx_queues() {
    for (RingQueue* q : g_queues) flush(q);
}

void ale_flush_response_queue() { flush(g_queues[Q_RESPONSE]); }

int ale_build_item(const AleTxItem* item, AleWord* out, int room) {
    // An item too large for the room writes nothing. A return of 0 does not by itself mean
    // refusal, as the DBM types also return 0 after handing their data to the hooks.
    if (item == nullptr || ale_item_word_count(item) > room) return 0;
    switch (item->type) {
        case ITEM_AMD_TEXT: return ale_compose_amd(ale_item_text_of(item), out);
        case ITEM_AMD_CODED: return ale_room_build_amd_coded(item, out);
        case ITEM_CRC: return ale_compose_crc_word(out);
        case ITEM_LQA_REQUEST: return ale_compose_lqa_word_for(ale_item_called(item), ale_item_ka1(item), out);
        case ITEM_DTM_ACK: return ale_room_build_dtm_ack(ale_item_int(item, 0), out);
        case ITEM_DBM_ACK: ale_room_send_dbm_ack(ale_item_int(item, 0)); return 0;
        case ITEM_DTM: return ale_room_build_dtm(item, out);
        case ITEM_DBM: ale_room_build_dbm(item); return 0;
        case ITEM_TIME_EXCHANGE: return ale_room_build_time_exchange(item, out);
        case ITEM_WORDS: return ale_copy_item_words(item, out);
        default: return 0;
    }
}

int ale_emit_queue(RingQueue* queue, AleWord* words, int room) {
    if (queue == nullptr) return 0;
    int n = 0;
    for (;;) {
        AleTxItem* item;
        {
            // Peek and take as one step: a kill on another thread may flush
            // the queue in between.
            CriticalLock hold(queue->lock);
            item = static_cast<AleTxItem*>(queue_peek(queue));
            // Looks before taking, so an item that does not fit keeps its place at the head. An
            // item that counts 0 words, such as a DBM record, is taken even when no room is left.
            if (item == nullptr || ale_item_word_count(item) > room - n) break;
            queue_get(queue);
        }
        // Built after the lock is released. The item is already out of the queue, so a flush on
        // another thread can no longer free it while it is being read.
        n += ale_build_item(item, words + n, room - n);
        release(item);
    }
    return n;
}
