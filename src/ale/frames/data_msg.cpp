/*
 * Sends data messages as DTM or DBM pieces and assembles received bits into text and bytes. On the
 * sending side a message is cut into records on one of four rings; the poll moves one record per
 * kind into a flight slot, hands it to the in-link queue and resends it until an acknowledgement
 * or the retry limit clears the slot. On the receiving side bits are shifted into characters or
 * bytes that stay buffered until a flush delivers them. The sequence functions at the end use the
 * alternating header bits to refuse repeated pieces and to find where a binary message ends.
 */
#include "ale/frames/data_msg.h"

#include <array>
#include <atomic>
#include <cstdlib>
#include <cstring>

#include "ale/coding/ale_hooks.h"
#include "ale/coding/ale_room_hooks.h"
#include "ale/coding/aqc_coding.h"
#include "ale/send/ale_tx.h"
#include "core/ale_events.h"
#include "core/con.h"
#include "core/con_log.h"
#include "core/db.h"
#include "core/queue.h"
#include "core/timer.h"

namespace {

// The values index the rings, the sequence bits and kKinds, so the order here and in that table
// must agree.
enum Ring : int { R_DTM_TEXT, R_DTM_BINARY, R_DBM_TEXT, R_DBM_BINARY, R_COUNT };

constexpr int kPollStartMs = 100;
constexpr int kWordMs = 392;       // one ALE word period
constexpr int kBlockMs = 8 * 392;  // one 588-bit DBM block: 8 slots
// A DTM piece is built into one frame's word array behind at most the
// header and the CRC word: never more data words than that leaves.
constexpr int kDtmFrameDataWords = kAleMaxItemWords - 2;
constexpr int kDtmMaxWords = 351;
constexpr int kDbmMaxBlocks = 445;

struct RingKind;

// The station's data-message transmit side: the four rings, the piece of
// each kind in flight and its retries. The data_msg_, dtm_ and dbm_
// queueing, poll and acknowledgement functions act on the process's one
// sender.
class DataMessageSender {
public:
    void queues_init();
    int queue_block(Ring ring, const std::uint8_t* data, int length);
    void poll();
    void dtm_accept_ack(std::int32_t word);
    void dbm_accept_ack(std::int32_t word);
    void flush();
    const DataMsgRecord* dtm_in_flight() const { return dtm_flight_.load(); }
    const DataMsgRecord* dbm_in_flight() const { return dbm_flight_.load(); }
    int ring_count(int ring) const;

private:
    DataMsgRecord* make_record(const RingKind& k, Ring ring, const std::uint8_t* data, int p, bool more);
    bool poll_kind(std::atomic<DataMsgRecord*>& slot, int& retries, int setting, void (*log_fail)(), Ring text_ring,
                   Ring binary_ring);

    RingQueue* rings_[R_COUNT] = {};
    // Piece and message bit of each ring, touched by the queueing thread under
    // the ring's lock.
    int piece_bit_[R_COUNT] = {};
    int message_bit_[R_COUNT] = {};
    // The piece of each kind being sent; the queueing threads only test it.
    std::atomic<DataMsgRecord*> dtm_flight_{nullptr};
    std::atomic<DataMsgRecord*> dbm_flight_{nullptr};
    // Polls that found the current piece still unacknowledged; set back to 0 when a new piece
    // starts, is acknowledged or is flushed.
    int dtm_retries_ = 0;
    int dbm_retries_ = 0;
};

// The station's received-data assemblers: 7-bit text for the message pane
// and bytes for the PID dispatcher (engine thread). The data_rx_ functions
// act on the process's one assembler.
class DataAssembler {
public:
    void text_char(int c);
    void char_bits(int value, int n);
    void text_flush();
    void bits(std::int32_t word, int n);
    void byte_bits(int value, int n);
    void flush();
    void reset();

private:
    void store_byte(int b);
    void shift_byte_bit(int bit);

    std::array<char, kDataRxTextMax> text_{};
    int text_len_ = 0;
    // Bits of an unfinished character, highest first; they carry over to the next call because
    // received groups do not end on 7-bit boundaries.
    int char_ = 0;
    int char_bits_ = 0;
    std::array<std::uint8_t, kDataRxBytesMax> bytes_{};
    int byte_len_ = 0;
    int byte_ = 0;
    int byte_bits_ = 0;
};

// The process's one sender and one assembler, constructed on first use and
// never destroyed.
DataMessageSender& sender() {
    static DataMessageSender* instance = new DataMessageSender();
    return *instance;
}
DataAssembler& assembler() {
    static DataAssembler* instance = new DataAssembler();
    return *instance;
}

// A frame setting of 10 gives 10000 / 392 = 25 words. The lower bound of 1 keeps the piece sizes
// above zero even with a setting of 0.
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
    // The lock covers one full turn of the queue: n items are taken out and the others go back in
    // at the end, so A, r, B becomes A, B. Records are queued by the address of their item, so the
    // comparison with r needs the item at the start of the record.
    RingQueue* q = ale_tx_linked_queue();
    if (q == nullptr || r == nullptr) return;
    CriticalLock hold(q->lock);
    const int n = queue_count(q);
    for (int i = 0; i < n; ++i) {
        void* p = queue_get(q);
        if (p != r) queue_put(q, p);
    }
}

// The exchange empties the slot before the record is freed, so a later reader of the slot finds
// null, and a second release does nothing.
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
    // Mode 1 sets kDataFlagK, which makes the poll hold the piece for an acknowledgement. The
    // setting is read when the piece is cut, so a later change does not affect queued pieces.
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

DataMsgRecord* DataMessageSender::make_record(const RingKind& k, Ring ring, const std::uint8_t* data, int p,
                                              bool more) {
    // Record and payload share one block, with the payload directly behind the record. The zero
    // fill also terminates the destination, since at most kDataAddressSize - 1 characters are
    // copied.
    void* block = std::calloc(1, sizeof(DataMsgRecord) + static_cast<std::size_t>(p));
    if (block == nullptr) return nullptr;
    auto* r = static_cast<DataMsgRecord*>(block);
    r->item.type = k.type;
    const char* dest = ale_tx_data_source();
    std::memcpy(r->destination, dest, strnlen(dest, kDataAddressSize - 1));
    r->more_follows = more ? 1 : 0;
    r->flags = k.base | (piece_bit_[ring] ? kDataFlagA : 0) | (message_bit_[ring] ? kDataFlagB : 0) | k.mode_flag();
    r->length = p;
    if (p > 0) std::memcpy(reinterpret_cast<std::uint8_t*>(r + 1), data, static_cast<std::size_t>(p));
    return r;
}

int DataMessageSender::queue_block(Ring ring, const std::uint8_t* data, int length) {
    if (length < 0 || (length > 0 && data == nullptr)) length = 0;
    const RingKind& k = kKinds[ring];
    RingQueue* q = rings_[ring];
    if (q == nullptr) return 0;
    {
        // Held for the whole message, so pieces of two messages cannot mix on a ring and the
        // sequence bits follow the queue order.
        CriticalLock hold(q->lock);
        int done = 0;
        for (;;) {
            const int left = length - done;
            int p = k.piece(left);
            if (p > left) p = left;
            DataMsgRecord* r = make_record(k, ring, data + done, p, p < left);
            aqc_set_orderwire_code(OW_M141);
            if (r != nullptr && queue_put(q, r) == nullptr) free_record(r);
            piece_bit_[ring] ^= 1;
            done += p;
            // An empty message still queues one record of length 0, because the test comes after
            // the piece is made. The check for p <= 0 keeps a zero piece size from looping
            // forever.
            if (p == left || p <= 0) break;
        }
        message_bit_[ring] ^= 1;
    }
    if (dtm_flight_.load() == nullptr && dbm_flight_.load() == nullptr) {
        timer_start(EV_SM_POLL_TIMER, kPollStartMs);
    }
    return queue_count(q) > kDataRingNearlyFull ? 1 : 0;
}

void send_in_flight(DataMsgRecord* r) {
    // The queue gets only a pointer; the flight slot keeps the record, which is why it can be
    // resent and why release must take it out of this queue before freeing it.
    if (ale_queue_linked_item(&r->item) == nullptr) {
        con_print("[%s][LOCAL][ERROR] In-link data queue full, data message piece waits\n", con_time_text().c_str());
        return;
    }
    ale_room_call_one_in_link(r->destination, "");
}

// One kind's share of the poll; true when a new piece was started.
bool DataMessageSender::poll_kind(std::atomic<DataMsgRecord*>& slot, int& retries, int setting, void (*log_fail)(),
                                  Ring text_ring, Ring binary_ring) {
    DataMsgRecord* r = slot.load();
    if (r != nullptr) {
        // Without kDataFlagK no acknowledgement is awaited, so the next poll counts the piece as
        // done. The room is told only after the last piece of a message.
        if ((r->flags & kDataFlagK) == 0) {
            if (!r->more_follows) ale_room_transfer_done(r->destination);
            release(slot);
        } else if (++retries >= setting) {
            log_fail();
            flush();
        } else {
            send_in_flight(r);
        }
        return false;
    }
    void* next = queue_get(rings_[text_ring]);
    if (next == nullptr) next = queue_get(rings_[binary_ring]);
    if (next == nullptr) return false;
    r = static_cast<DataMsgRecord*>(next);
    // The slot is filled before sending, so the record keeps an owner even when the in-link queue
    // is full.
    slot.store(r);
    retries = 0;
    send_in_flight(r);
    return true;
}

void accept_ack(std::atomic<DataMsgRecord*>& slot, int& retries, std::int32_t w) {
    DataMsgRecord* r = slot.load();
    // Only a word with kDataFlagK clear and the same sequence bits as the piece in flight counts;
    // a late acknowledgement that finds the slot empty is ignored.
    if (r == nullptr || (w & kDataFlagK) != 0 || (w & kDataSeqBits) != (r->flags & kDataSeqBits)) return;
    if (!r->more_follows) ale_room_transfer_done(r->destination);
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

void DataAssembler::store_byte(int b) {
    // A full buffer is dispatched before the new byte goes in, so a message longer than
    // kDataRxBytesMax arrives in several parts.
    if (byte_len_ >= kDataRxBytesMax) flush();
    bytes_[static_cast<std::size_t>(byte_len_++)] = static_cast<std::uint8_t>(b);
}

void DataAssembler::shift_byte_bit(int bit) {
    byte_ = (byte_ << 1) | (bit & 1);
    if (++byte_bits_ == 8) {
        store_byte(byte_);
        byte_ = 0;
        byte_bits_ = 0;
    }
}

}  // namespace

// Rings are created once and reused. A repeated call empties them and starts the sequence bits at
// 0 again, which a plain flush does not do.
void DataMessageSender::queues_init() {
    for (auto& q : rings_) {
        if (q == nullptr) q = queue_create(kDataRingSize);
    }
    flush();
    for (int i = 0; i < R_COUNT; ++i) piece_bit_[i] = message_bit_[i] = 0;
}

int dtm_queue_text(const char* text, int length) {
    return sender().queue_block(R_DTM_TEXT, reinterpret_cast<const std::uint8_t*>(text), length);
}
int dtm_queue_binary(const std::uint8_t* data, int length) { return sender().queue_block(R_DTM_BINARY, data, length); }
int dbm_queue_text(const char* text, int length) {
    return sender().queue_block(R_DBM_TEXT, reinterpret_cast<const std::uint8_t*>(text), length);
}
int dbm_queue_binary(const std::uint8_t* data, int length) { return sender().queue_block(R_DBM_BINARY, data, length); }

// A 21-bit word holds three characters, so longer pieces grow in steps of 3 until at most 93
// characters remain or the frame is full. With 25 words per frame the limit is 75: 300 characters
// go as 75, 75, 57 and 93.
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
        // 21 bits times n is a whole number of bytes only when n is a multiple of 8. For 100 bytes
        // and 25 words per frame, n = 24 gives a piece of 63 bytes and leaves 37. The fallback of
        // 81 is reached only when fewer than 8 words fit.
        if (n % 8 == 0 && 21 * n <= 8 * length && 21 * n <= bits) return 21 * n / 8;
    }
    return 81;
}

// The first block counts 81 characters and a further one 84 (588 / 7). With room for 19 blocks,
// 300 characters give 81 + 84 + 84 = 249 and leave 51 for the next piece.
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
        // The piece is 16 bits short of its blocks, and only an even n makes that a whole number
        // of bytes: n = 2 gives 1160 bits, or 145 bytes. So 200 bytes go as 145 and 55 when two
        // blocks fit, while 100 bytes are too few for n = 2 and go as 71 and 29.
        if (n % 2 == 0 && b <= 8 * length && b <= bits) return b / 8;
    }
    return 71;
}

void DataMessageSender::poll() {
    // Text before binary, DTM before DBM: a DBM piece waits while a DTM
    // piece is started in the same poll.
    if (poll_kind(dtm_flight_, dtm_retries_, db_get_dtm_retries(), con_log_dtm_fail, R_DTM_TEXT, R_DTM_BINARY)) {
        return;
    }
    poll_kind(dbm_flight_, dbm_retries_, db_get_dbm_retries(), con_log_dbm_fail, R_DBM_TEXT, R_DBM_BINARY);
}

void DataMessageSender::dtm_accept_ack(std::int32_t word) { accept_ack(dtm_flight_, dtm_retries_, word); }
void DataMessageSender::dbm_accept_ack(std::int32_t word) { accept_ack(dbm_flight_, dbm_retries_, word); }

void DataMessageSender::flush() {
    release(dtm_flight_);
    release(dbm_flight_);
    for (RingQueue* q : rings_) flush_ring(q);
    dtm_retries_ = 0;
    dbm_retries_ = 0;
}

int DataMessageSender::ring_count(int ring) const {
    return ring >= 0 && ring < R_COUNT ? queue_count(rings_[ring]) : 0;
}

void DataAssembler::text_char(int c) {
    if (text_len_ >= kDataRxTextMax) text_flush();
    text_[static_cast<std::size_t>(text_len_++)] = static_cast<char>(c);
}

// Reads the top n bits of a 12-bit value, highest first. Twelve bits complete one character and
// leave 5 bits; the next twelve make 17, which is two characters with 3 left.
void DataAssembler::char_bits(int value, int n) {
    for (int i = 1; i <= n && i <= 12; ++i) {
        char_ = (char_ << 1) | ((value >> (12 - i)) & 1);
        if (++char_bits_ == 7) {
            text_char(char_);
            char_ = 0;
            char_bits_ = 0;
        }
    }
}

// Also drops an unfinished character, so leftover bits of one piece cannot shift the characters of
// the next.
void DataAssembler::text_flush() {
    if (text_len_ > 0) con_message_long(text_.data(), static_cast<std::size_t>(text_len_));
    text_len_ = 0;
    char_ = 0;
    char_bits_ = 0;
}

// The first bit taken is bit 20, the top of a 21-bit word. A full word from a clean start gives
// two bytes and leaves 5 bits for the next call.
void DataAssembler::bits(std::int32_t word, int n) {
    for (int i = 1; i <= n && i <= 21; ++i) shift_byte_bit(word >> (21 - i));
}

void DataAssembler::byte_bits(int value, int n) {
    for (int i = 1; i <= n && i <= 12; ++i) shift_byte_bit(value >> (12 - i));
}

void DataAssembler::flush() {
    if (byte_len_ > 0) {
        ale_room_set_bearer_dbm();
        ale_data_dispatch_received(bytes_.data(), byte_len_);
    }
    byte_len_ = 0;
    byte_ = 0;
    byte_bits_ = 0;
}

// Unlike the two flushes, this throws away buffered text and bytes without delivering them.
void DataAssembler::reset() {
    text_len_ = 0;
    char_ = 0;
    char_bits_ = 0;
    byte_len_ = 0;
    byte_ = 0;
    byte_bits_ = 0;
}

void data_msg_queues_init() { sender().queues_init(); }
void ale_data_message_poll() { sender().poll(); }
void dtm_accept_ack(std::int32_t word) { sender().dtm_accept_ack(word); }
void dbm_accept_ack(std::int32_t word) { sender().dbm_accept_ack(word); }
void data_msg_flush() { sender().flush(); }
const DataMsgRecord* data_msg_dtm_in_flight() { return sender().dtm_in_flight(); }
const DataMsgRecord* data_msg_dbm_in_flight() { return sender().dbm_in_flight(); }
int data_msg_ring_count(int ring) { return sender().ring_count(ring); }

void data_rx_text_char(int c) { assembler().text_char(c); }
void data_rx_char_bits(int value, int n) { assembler().char_bits(value, n); }
void data_rx_text_flush() { assembler().text_flush(); }
void data_rx_bits(std::int32_t word, int n) { assembler().bits(word, n); }
void data_rx_byte_bits(int value, int n) { assembler().byte_bits(value, n); }
void data_rx_flush() { assembler().flush(); }
void data_rx_reset() { assembler().reset(); }

// A negative text_piece means no piece has been seen, so the first header sets the phase. If it
// has A = 1, that piece is accepted and data_seq_text_end then expects 0; a repeat with A = 1
// returns false and its text must not be stored.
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
    // Tested before the message bit, so a repeated piece cannot trigger a flush.
    if (a != s.bin_piece) return false;
    // bin_next is the B value that will mark the next message. After a first piece with B = 0 it
    // is 1; when B = 1 arrives, the bytes held belong to the finished message and must go out
    // before new ones are stored.
    if (b == s.bin_next) {
        data_rx_flush();
        s.bin_next ^= 1;
    }
    return true;
}

void data_seq_binary_end(DataRxSeq& s) { s.bin_piece ^= 1; }

// A piece without data still takes its turn in the sequence, otherwise the following piece would
// be refused as a repeat. For binary it also delivers the bytes held, without waiting for B to
// change.
void data_seq_empty(DataRxSeq& s, std::int32_t header) {
    if (header & kDataFlagT) {
        if (data_seq_text_begin(s, header)) data_seq_text_end(s);
    } else if (data_seq_binary_begin(s, header)) {
        data_rx_flush();
        data_seq_binary_end(s);
    }
}
