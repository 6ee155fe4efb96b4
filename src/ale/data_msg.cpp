#include "ale/data_msg.h"

#include <array>
#include <atomic>
#include <cstdlib>
#include <cstring>

#include "ale/ale_call.h"
#include "ale/ale_hooks.h"
#include "ale/ale_tx.h"
#include "ale/aqc.h"
#include "core/ale_events.h"
#include "core/con.h"
#include "core/con_log.h"
#include "core/db.h"
#include "core/queue.h"
#include "core/timer.h"

namespace {

enum Ring : int { R_DTM_TEXT, R_DTM_BINARY, R_DBM_TEXT, R_DBM_BINARY, R_COUNT };
RingQueue* g_rings[R_COUNT] = {};
// Piece and message bit of each ring, touched by the queueing thread under
// the ring's lock.
int g_piece_bit[R_COUNT] = {};
int g_message_bit[R_COUNT] = {};

constexpr int kPollStartMs = 100;
constexpr int kWordMs = 392;       // one ALE word period
constexpr int kBlockMs = 8 * 392;  // one 588-bit DBM block: 8 slots
// A DTM piece is built into one frame's word array behind at most the
// header and the CRC word: never more data words than that leaves.
constexpr int kDtmFrameDataWords = kAleMaxItemWords - 2;
constexpr int kDtmMaxWords = 351;
constexpr int kDbmMaxBlocks = 445;

// The piece of each kind being sent; the queueing threads only test it.
std::atomic<DataMsgRecord*> g_dtm_flight{nullptr};
std::atomic<DataMsgRecord*> g_dbm_flight{nullptr};
int g_dtm_retries = 0;
int g_dbm_retries = 0;

// Received-data assemblers (engine thread).
std::array<char, kDataRxTextMax> g_text{};
int g_text_len = 0;
int g_char = 0;
int g_char_bits = 0;
std::array<std::uint8_t, kDataRxBytesMax> g_bytes{};
int g_byte_len = 0;
int g_byte = 0;
int g_byte_bits = 0;

int dtm_words_fit() {
    int w = db_get_dtm_max_frame() * 1000 / kWordMs;
    if (w > kDtmFrameDataWords) w = kDtmFrameDataWords;
    return w < 1 ? 1 : w;
}

int dbm_blocks_fit() {
    const int b = db_get_dbm_max_frame() * 1000 / kBlockMs;
    return b < 1 ? 1 : b;
}

void free_record(DataMsgRecord* r) { ale_item_free(&r->item); }

// A record resent into the in-link data queue may still wait there when
// its acknowledgement arrives or the link ends: take it out before it is
// freed, keeping the order of the other items.
void unqueue_linked(const DataMsgRecord* r) {
    RingQueue* q = ale_tx_linked_queue();
    if (q == nullptr || r == nullptr) return;
    CriticalLock hold(q->lock);
    const int n = queue_count(q);
    for (int i = 0; i < n; ++i) {
        void* p = queue_get(q);
        if (p != r) queue_put(q, p);
    }
}

void release(std::atomic<DataMsgRecord*>& slot) {
    DataMsgRecord* r = slot.exchange(nullptr);
    if (r == nullptr) return;
    unqueue_linked(r);
    free_record(r);
}

using PieceSize = int (*)(int);

struct RingKind {
    std::int32_t type;
    std::int32_t base;
    PieceSize piece;
    std::int32_t mode_flag() const {
        const int mode = type == ITEM_DTM ? db_get_dtm_mode() : db_get_dbm_mode();
        return mode == 1 ? kDataFlagK : 0;
    }
};

const RingKind kKinds[R_COUNT] = {
    {ITEM_DTM, kDtmHeaderBase | kDataFlagT, dtm_text_piece},
    {ITEM_DTM, kDtmHeaderBase, dtm_binary_piece},
    {ITEM_DBM, kDbmHeaderBase | kDataFlagT, dbm_text_piece},
    {ITEM_DBM, kDbmHeaderBase, dbm_binary_piece},
};

DataMsgRecord* make_record(const RingKind& k, Ring ring, const std::uint8_t* data, int p, bool more) {
    void* block = std::calloc(1, sizeof(DataMsgRecord) + static_cast<std::size_t>(p));
    if (block == nullptr) return nullptr;
    auto* r = static_cast<DataMsgRecord*>(block);
    r->item.type = k.type;
    const char* dest = ale_tx_data_source();
    std::memcpy(r->destination, dest, strnlen(dest, kDataAddressSize - 1));
    r->more_follows = more ? 1 : 0;
    r->flags = k.base | (g_piece_bit[ring] ? kDataFlagA : 0) | (g_message_bit[ring] ? kDataFlagB : 0) | k.mode_flag();
    r->length = p;
    if (p > 0) std::memcpy(reinterpret_cast<std::uint8_t*>(r + 1), data, static_cast<std::size_t>(p));
    return r;
}

int queue_block(Ring ring, const std::uint8_t* data, int length) {
    if (length < 0 || (length > 0 && data == nullptr)) length = 0;
    const RingKind& k = kKinds[ring];
    RingQueue* q = g_rings[ring];
    if (q == nullptr) return 0;
    {
        CriticalLock hold(q->lock);
        int done = 0;
        for (;;) {
            const int left = length - done;
            int p = k.piece(left);
            if (p > left) p = left;
            DataMsgRecord* r = make_record(k, ring, data + done, p, p < left);
            aqc_set_orderwire_code(OW_M141);
            if (r != nullptr && queue_put(q, r) == nullptr) free_record(r);
            g_piece_bit[ring] ^= 1;
            done += p;
            if (p == left || p <= 0) break;
        }
        g_message_bit[ring] ^= 1;
    }
    if (g_dtm_flight.load() == nullptr && g_dbm_flight.load() == nullptr) {
        timer_start(EV_SM_POLL_TIMER, kPollStartMs);
    }
    return queue_count(q) > kDataRingNearlyFull ? 1 : 0;
}

void send_in_flight(DataMsgRecord* r) {
    if (ale_queue_linked_item(&r->item) == nullptr) {
        con_print("[%s][LOCAL][ERROR] In-link data queue full, data message piece waits\n", con_time_text().c_str());
        return;
    }
    ale_call_one_in_link(r->destination, "");
}

// One kind's share of the poll; true when a new piece was started.
bool poll_kind(std::atomic<DataMsgRecord*>& slot, int& retries, int setting, void (*log_fail)(), Ring text_ring,
               Ring binary_ring) {
    DataMsgRecord* r = slot.load();
    if (r != nullptr) {
        if ((r->flags & kDataFlagK) == 0) {
            if (!r->more_follows) ale_transfer_done(r->destination);
            release(slot);
        } else if (++retries >= setting) {
            log_fail();
            data_msg_flush();
        } else {
            send_in_flight(r);
        }
        return false;
    }
    void* next = queue_get(g_rings[text_ring]);
    if (next == nullptr) next = queue_get(g_rings[binary_ring]);
    if (next == nullptr) return false;
    r = static_cast<DataMsgRecord*>(next);
    slot.store(r);
    retries = 0;
    send_in_flight(r);
    return true;
}

void accept_ack(std::atomic<DataMsgRecord*>& slot, int& retries, std::int32_t w) {
    DataMsgRecord* r = slot.load();
    if (r == nullptr || (w & kDataFlagK) != 0 || (w & kDataSeqBits) != (r->flags & kDataSeqBits)) return;
    if (!r->more_follows) ale_transfer_done(r->destination);
    release(slot);
    retries = 0;
}

void flush_ring(RingQueue* q) {
    if (q == nullptr) return;
    while (void* p = queue_get(q)) {
        auto* r = static_cast<DataMsgRecord*>(p);
        unqueue_linked(r);
        free_record(r);
    }
}

void store_byte(int b) {
    if (g_byte_len >= kDataRxBytesMax) data_rx_flush();
    g_bytes[static_cast<std::size_t>(g_byte_len++)] = static_cast<std::uint8_t>(b);
}

void shift_byte_bit(int bit) {
    g_byte = (g_byte << 1) | (bit & 1);
    if (++g_byte_bits == 8) {
        store_byte(g_byte);
        g_byte = 0;
        g_byte_bits = 0;
    }
}

}  // namespace

void data_msg_queues_init() {
    for (auto& q : g_rings) {
        if (q == nullptr) q = queue_create(kDataRingSize);
    }
    data_msg_flush();
    for (int i = 0; i < R_COUNT; ++i) g_piece_bit[i] = g_message_bit[i] = 0;
}

int dtm_queue_text(const char* text, int length) {
    return queue_block(R_DTM_TEXT, reinterpret_cast<const std::uint8_t*>(text), length);
}
int dtm_queue_binary(const std::uint8_t* data, int length) { return queue_block(R_DTM_BINARY, data, length); }
int dbm_queue_text(const char* text, int length) {
    return queue_block(R_DBM_TEXT, reinterpret_cast<const std::uint8_t*>(text), length);
}
int dbm_queue_binary(const std::uint8_t* data, int length) { return queue_block(R_DBM_BINARY, data, length); }

int dtm_text_piece(int length) {
    if (length <= 93) return length;
    const int limit = 21 * dtm_words_fit() / 7;
    int m = 3;  // at least one word, whatever the frame time
    while (m < 3 * kDtmMaxWords && length - m > 93 && m < limit) m += 3;
    return m;
}

int dtm_binary_piece(int length) {
    if (8 * length <= 651) return length;
    const int bits = 21 * dtm_words_fit();
    for (int n = kDtmMaxWords; n >= 1; --n) {
        if (n % 8 == 0 && 21 * n <= 8 * length && 21 * n <= bits) return 21 * n / 8;
    }
    return 81;
}

int dbm_text_piece(int length) {
    if (length <= 81) return length;
    const int limit = 588 * dbm_blocks_fit() / 7;
    int m = 81;
    while (m < 81 + 84 * (kDbmMaxBlocks - 2) && length - m > 81 && m < limit) m += 84;
    // A long text piece fills its blocks exactly or the receiver shows the
    // filler as characters: a tail of 82 to 164 goes as short pieces.
    return m > length ? 81 : m;
}

int dbm_binary_piece(int length) {
    if (8 * length <= 568) return length;
    const int bits = 588 * dbm_blocks_fit();
    for (int n = kDbmMaxBlocks; n >= 1; --n) {
        const int b = 588 * n - 16;
        if (n % 2 == 0 && b <= 8 * length && b <= bits) return b / 8;
    }
    return 71;
}

void ale_data_message_poll() {
    // Text before binary, DTM before DBM: a DBM piece waits while a DTM
    // piece is started in the same poll.
    if (poll_kind(g_dtm_flight, g_dtm_retries, db_get_dtm_retries(), con_log_dtm_fail, R_DTM_TEXT, R_DTM_BINARY)) {
        return;
    }
    poll_kind(g_dbm_flight, g_dbm_retries, db_get_dbm_retries(), con_log_dbm_fail, R_DBM_TEXT, R_DBM_BINARY);
}

void dtm_accept_ack(std::int32_t word) { accept_ack(g_dtm_flight, g_dtm_retries, word); }
void dbm_accept_ack(std::int32_t word) { accept_ack(g_dbm_flight, g_dbm_retries, word); }

void data_msg_flush() {
    release(g_dtm_flight);
    release(g_dbm_flight);
    for (RingQueue* q : g_rings) flush_ring(q);
    g_dtm_retries = 0;
    g_dbm_retries = 0;
}

const DataMsgRecord* data_msg_dtm_in_flight() { return g_dtm_flight.load(); }
const DataMsgRecord* data_msg_dbm_in_flight() { return g_dbm_flight.load(); }
int data_msg_ring_count(int ring) { return ring >= 0 && ring < R_COUNT ? queue_count(g_rings[ring]) : 0; }

void data_rx_text_char(int c) {
    if (g_text_len >= kDataRxTextMax) data_rx_text_flush();
    g_text[static_cast<std::size_t>(g_text_len++)] = static_cast<char>(c);
}

void data_rx_char_bits(int value, int n) {
    for (int i = 1; i <= n && i <= 12; ++i) {
        g_char = (g_char << 1) | ((value >> (12 - i)) & 1);
        if (++g_char_bits == 7) {
            data_rx_text_char(g_char);
            g_char = 0;
            g_char_bits = 0;
        }
    }
}

void data_rx_text_flush() {
    if (g_text_len > 0) con_message_long(g_text.data(), static_cast<std::size_t>(g_text_len));
    g_text_len = 0;
    g_char = 0;
    g_char_bits = 0;
}

void data_rx_bits(std::int32_t word, int n) {
    for (int i = 1; i <= n && i <= 21; ++i) shift_byte_bit(word >> (21 - i));
}

void data_rx_byte_bits(int value, int n) {
    for (int i = 1; i <= n && i <= 12; ++i) shift_byte_bit(value >> (12 - i));
}

void data_rx_flush() {
    if (g_byte_len > 0) {
        ale_set_bearer_dbm();
        ale_data_dispatch_received(g_bytes.data(), g_byte_len);
    }
    g_byte_len = 0;
    g_byte = 0;
    g_byte_bits = 0;
}

void data_rx_reset() {
    g_text_len = 0;
    g_char = 0;
    g_char_bits = 0;
    g_byte_len = 0;
    g_byte = 0;
    g_byte_bits = 0;
}

bool data_seq_text_begin(DataRxSeq& s, std::int32_t header) {
    const int a = (header & kDataFlagA) ? 1 : 0;
    if (s.text_piece < 0) s.text_piece = a;
    return a == s.text_piece;
}

void data_seq_text_end(DataRxSeq& s) {
    data_rx_text_flush();
    s.text_piece ^= 1;
}

bool data_seq_binary_begin(DataRxSeq& s, std::int32_t header) {
    const int a = (header & kDataFlagA) ? 1 : 0;
    const int b = (header & kDataFlagB) ? 1 : 0;
    if (s.bin_piece < 0) {
        s.bin_piece = a;
        s.bin_next = b ^ 1;
    }
    if (a != s.bin_piece) return false;
    if (b == s.bin_next) {
        data_rx_flush();
        s.bin_next ^= 1;
    }
    return true;
}

void data_seq_binary_end(DataRxSeq& s) { s.bin_piece ^= 1; }

void data_seq_empty(DataRxSeq& s, std::int32_t header) {
    if (header & kDataFlagT) {
        if (data_seq_text_begin(s, header)) data_seq_text_end(s);
    } else if (data_seq_binary_begin(s, header)) {
        data_rx_flush();
        data_seq_binary_end(s);
    }
}
