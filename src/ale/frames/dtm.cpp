/*
 * Turns a queued data message into a header word, data words and a CRC word, and reverses that on
 * reception. When sending, dtm_build() packs the data first, because the header's form field
 * depends on the number of words it took. On reception the header word opens a collection, data
 * words add to it and the CRC word closes it; g_count at zero means that none is open. A message
 * that passes its CRC goes to deliver(). One that fails is merged word by word into g_best, which
 * outlives the collection, so several damaged copies can together yield a good one.
 */
#include "ale/frames/dtm.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "ale/coding/ale_frame_mode.h"
#include "ale/coding/ale_room_hooks.h"
#include "ale/coding/aqc_coding.h"
#include "ale/frames/ale_frame.h"
#include "ale/frames/ale_parser.h"
#include "ale/frames/data_msg.h"
#include "ale/protection/lp_air.h"
#include "ale/send/ale_compose.h"
#include "ale/send/ale_tx.h"
#include "ale/send/ale_txq.h"
#include "core/con.h"
#include "core/crc16.h"
#include "core/db.h"

namespace {

// The short form counts its data words in 5 bits, so 31 words is its limit. 93 characters fill 31
// words of three, and 81 bytes are 648 bits, which also take 31 words; an 82nd byte makes 656 bits
// and needs a 32nd.
constexpr int kShortTextMax = 93;    // characters
constexpr int kShortBinaryMax = 81;  // bytes
constexpr int kBitsPerWord = 21;
// The vote part of this value is 31, one above the 30 that entry_of() can produce, so the first
// real copy of a word replaces it.
constexpr std::uint32_t kWorst = 0xFFFFFFFFu;

enum Form { F_EMPTY, F_LONG, F_ACK, F_SHORT };

struct Header {
    Form form;
    int n;      // data words
    int valid;  // valid bits of the last data word (short form)
};

// Splits the form field by range. Above 352 it holds n + (valid + 10) * 32: the offset of 10 puts
// the smallest short value, one word with one valid bit, at 353, just clear of the ACK value.
// Field 546 gives 546 & 31 = 2 words and (546 >> 5) - 10 = 7 valid bits.
Header classify(std::int32_t w) {
    const int field = w & 0x3FF;
    if (field == kDtmFormEmpty) return {F_EMPTY, 0, 0};
    if (field <= kDtmLongMax) return {F_LONG, field, kBitsPerWord};
    if (field == kDtmFormAck) return {F_ACK, 0, 0};
    return {F_SHORT, field & 31, (field >> 5) - 10};
}

// Each entry: the word in bits 0-23, its quality in bits 24-31
// (min(vote errors, 30) · 8 + Golay errors: the vote part in bits 27-31).
std::array<std::uint32_t, kDtmEntries> g_entries{};
int g_count = 0;
std::array<std::uint32_t, kDtmEntries> g_best{};
std::int32_t g_header = 0;
int g_n = 0;
int g_crc_start = 0xFFFF;
DataRxSeq g_seq;

bool alternate() { return ale_frame_mode() == FRAME_ALTERNATE; }

int data_words(const Header& h) { return h.form == F_LONG || h.form == F_SHORT ? h.n : 0; }

std::uint32_t entry_of(const RxWordRecord& r) {
    // The clamps keep the quality within its 8 bits: 30 * 8 + 7 = 247 at most, so it cannot spill
    // out of the entry or equal the vote part of kWorst.
    const int votes = std::min(std::max(r.vote_errors, 0), 30);
    const int golay = std::min(std::max(r.golay_errors, 0), 7);
    return (static_cast<std::uint32_t>(r.word) & kAleWordMask) | (static_cast<std::uint32_t>(votes * 8 + golay) << 24);
}

// Fills the empty character places of a text's last data word.
constexpr int kDtmTextPad = 0x7F;

void store(std::uint32_t e) {
    // Words beyond the table are dropped silently; dtm_crc_word() relies on g_count stopping at
    // kDtmEntries.
    if (g_count < kDtmEntries) g_entries[static_cast<std::size_t>(g_count++)] = e;
}

void line(const char* what) {
    con_print("[%s][%s][@ %s]\n", con_time_text().c_str(), con_channel_text(db_current_channel()).c_str(), what);
}

// The DATA, REP, DATA... preamble of data word i (0-based).
AleWord data_word(int i, std::int32_t payload) {
    return ((i % 2 == 0 ? PRE_DATA : PRE_REP) << 21) | (payload & 0x1FFFFF);
}

// Sends an ACK, or a NAK when value also carries the K bit. The item is freed here only if the
// response queue refuses it.
void queue_ack(int value) {
    aqc_set_inlink_flag(1);
    aqc_set_orderwire_code(OW_M141);
    AleTxItem* item = ale_item_ack(ITEM_DTM_ACK, value);
    if (item != nullptr && ale_queue_response_item(item) == nullptr) ale_item_free(item);
}

int words_of(const std::uint8_t* data, int length, bool text, AleWord* out) {
    int n = 0;
    if (text) {
        for (int i = 0; i < length; i += 3) {
            const int c1 = data[i];
            const int c2 = i + 1 < length ? data[i + 1] : kDtmTextPad;
            const int c3 = i + 2 < length ? data[i + 2] : kDtmTextPad;
            out[n] = data_word(n, ale_pack_chars(c1, c2, c3));
            ++n;
        }
        return n;
    }
    const int bits = 8 * length;
    for (int at = 0; at < bits; at += kBitsPerWord) {
        std::int32_t v = 0;
        for (int b = 0; b < kBitsPerWord; ++b) {
            const int pos = at + b;
            // Bits are taken most significant first, so position 9 is bit 6 of data[1]. Places
            // after the last byte are filled with ones; in the short form the header's valid count
            // tells the receiver to ignore them.
            const int bit = pos < bits ? (data[pos / 8] >> (7 - pos % 8)) & 1 : 1;
            v = (v << 1) | bit;
        }
        out[n] = data_word(n, v);
        ++n;
    }
    return n;
}

// CRC over every entry but the CRC word; true when it matches the CRC word.
bool crc_good(const std::uint32_t* entries, int count, std::uint32_t crc_entry) {
    int crc = 0xFFFF;
    if (alternate()) {
        line("ResetCRC");
    } else {
        line("DB_NORMAL_ALE");
        crc = g_crc_start;
    }
    // The mask strips the quality byte, which is local to the receiver and no part of what the
    // sender summed.
    for (int i = 0; i < count; ++i) crc16_24bit(entries[i] & kAleWordMask, &crc);
    return crc == static_cast<int>((crc_entry & 0xFFFF) ^ 0xFFFF);
}

void deliver(const std::uint32_t* set) {
    // The acknowledgement is queued before the sequence tracker sees the header, so a message
    // whose data the tracker turns down is still acknowledged.
    if (g_header & kDataFlagK) queue_ack(g_header & kDataSeqBits);
    const std::int32_t header = static_cast<std::int32_t>(set[0] & kAleWordMask);
    const Header h = classify(header);
    const int n = data_words(h);
    if (header & kDataFlagT) {
        if (data_seq_text_begin(g_seq, header)) {
            for (int i = 1; i <= n; ++i) {
                const auto w = static_cast<std::int32_t>(set[i] & kAleWordMask);
                const int v = (h.form == F_SHORT && i == n) ? h.valid : kBitsPerWord;
                // The last word of a long text that does not fill it is
                // padded with 0x7F, which is never text.
                const int c[3] = {ale_word_char1(w), ale_word_char2(w), ale_word_char3(w)};
                // Converts valid bits to whole 7-bit characters: 21 keeps three, 14 keeps two and
                // 7 keeps one.
                int keep = v > 20 ? 3 : (v > 13 ? 2 : (v > 6 ? 1 : 0));
                if (h.form != F_SHORT && i == n)
                    while (keep > 0 && c[keep - 1] == kDtmTextPad) --keep;
                for (int k = 0; k < keep; ++k) data_rx_text_char(c[k]);
            }
            data_seq_text_end(g_seq);
        }
    } else if (data_seq_binary_begin(g_seq, header)) {
        for (int i = 1; i <= n; ++i) {
            const int v = (h.form == F_SHORT && i == n) ? h.valid : kBitsPerWord;
            data_rx_bits(static_cast<std::int32_t>(set[i] & 0x1FFFFF), v);
        }
        data_seq_binary_end(g_seq);
    }
    // The message is complete, so its copies must not be mixed into the next one.
    g_best.fill(kWorst);
}

}  // namespace

int dtm_ack_word_count() { return alternate() ? 2 : 1; }

int dtm_word_count(const AleTxItem* item) {
    const DataMsgRecord* r = data_msg_record(item);
    const int len = std::max(r->length, 0);
    if (len == 0) return alternate() ? 2 : 1;
    const bool text = (r->flags & kDataFlagT) != 0;
    // Both divisions round up: 10 bytes are 80 bits, and (80 + 20) / 21 gives 4 data words. The 2
    // added below are the header and CRC words, so this has to stay in step with what dtm_build()
    // writes.
    const int n = text ? (len + 2) / 3 : (8 * len + kBitsPerWord - 1) / kBitsPerWord;
    return n + 2;
}

int dtm_build(const AleTxItem* item, AleWord* words) {
    const DataMsgRecord* r = data_msg_record(item);
    // The low ten bits are cleared because the form field is worked out below; left at zero they
    // mark the empty form.
    const std::int32_t f = r->flags & ~0x3FF;
    const bool k = (f & kDataFlagK) != 0;
    const bool text = (f & kDataFlagT) != 0;
    const int len = std::max(r->length, 0);
    const std::uint8_t* data = data_msg_data(r);
    aqc_set_inlink_flag(1);
    aqc_set_orderwire_code(OW_M141);
    ale_tx_set_no_reply(k ? 0 : 1);

    if (len == 0) {
        aqc_set_ack_flag(k ? 1 : 0);
        ale_crc_add_word(f);
        words[0] = ale_word_with_tag(f, TAG_MESSAGE);
        if (!alternate()) return 1;
        return 1 + ale_compose_crc_word(words + 1);
    }
    const int n = words_of(data, len, text, words + 1);
    int field;
    if (text) {
        // Each code is the valid bits of the last word plus 10: 21, 7 or 14 bits for a length
        // modulo 3 of 0, 1 or 2. Four characters give 2 + 17 * 32 = 546.
        static constexpr int kCode[3] = {31, 17, 24};  // by length modulo 3
        field = len <= kShortTextMax ? n + kCode[len % 3] * 32 : n;
    } else {
        const int bits = 8 * len;
        // The bits left for the last word are the total less 21 for each word before it. Four
        // bytes are 32 bits in 2 words, so 11 are valid and the field is 2 + 21 * 32 = 674.
        field = len <= kShortBinaryMax ? n + (bits - kBitsPerWord * (n - 1) + 10) * 32 : n;
    }
    const AleWord header = f | field;
    // Words enter the CRC in sending order, header first, since the receiver sums its entries in
    // that same order.
    ale_crc_add_word(header);
    words[0] = ale_word_with_tag(header, TAG_MESSAGE);
    for (int i = 1; i <= n; ++i) ale_crc_add_word(words[i]);
    return n + 1 + ale_compose_crc_word(words + n + 1);
}

int dtm_build_ack(int value, AleWord* words) {
    const AleWord w = kDtmHeaderBase + kDtmFormAck + (value & (kDataSeqBits | kDataFlagK));
    ale_crc_add_word(w);
    words[0] = ale_word_with_tag(w, TAG_MESSAGE);
    if (!alternate()) return 1;
    ale_compose_crc_word(words + 1);
    ale_room_set_data_ack_flag();
    ale_tx_set_no_reply(1);
    return 2;
}

void dtm_rx_word(const RxWordRecord& record) {
    if (!ale_rx_addressed_here()) return;
    const std::int32_t w = record.word & kAleWordMask;
    const Header h = classify(w);
    switch (h.form) {
        case F_EMPTY:
            g_header = w;
            if (w & kDataFlagK) queue_ack(w & kDataSeqBits);
            data_seq_empty(g_seq, w);
            return;
        case F_ACK:
            dtm_accept_ack(w);
            ale_room_set_data_ack_flag();
            return;
        default: break;
    }
    lp_rx_pass_dtm(h.n);
    g_header = w;
    g_n = h.n;
    // A new header discards an unfinished collection. Storing the header raises g_count to 1,
    // which is what lets the data and CRC words in.
    g_count = 0;
    store(entry_of(record));
    g_crc_start = alternate() ? 0xFFFF : ale_rx_crc();
}

void dtm_rx_data_word(const RxWordRecord& record) {
    if (!ale_rx_addressed_here() || g_count == 0) return;
    store(entry_of(record));
}

void dtm_crc_word(const RxWordRecord& record) {
    if (!ale_rx_addressed_here() || g_count == 0) return;
    // The CRC word always closes the collection, even past the 353rd entry,
    // so a message that was too long fails its check.
    if (g_count >= kDtmEntries) g_count = kDtmEntries - 1;
    store(entry_of(record));
    line("dtm_crc_word");
    const int body = g_count - 1;
    const std::uint32_t crc_entry = g_entries[static_cast<std::size_t>(body)];
    // Closed before the checks, so stray words after the CRC word are ignored whatever the
    // outcome.
    g_count = 0;
    if (crc_good(g_entries.data(), body, crc_entry)) {
        line("Good Msg");
        deliver(g_entries.data());
        return;
    }
    line("Failed Msg");
    // Only words that were both announced by the header and received are merged; the CRC word is
    // left out.
    const int last = std::min(g_n, body - 1);
    for (int i = 0; i <= last; ++i) {
        const std::uint32_t e = g_entries[static_cast<std::size_t>(i)];
        // Shifting by 27 compares vote errors alone. The test is strict, so on a tie the earlier
        // copy stays.
        if ((e >> 27) < (g_best[static_cast<std::size_t>(i)] >> 27)) g_best[static_cast<std::size_t>(i)] = e;
    }
    // The merged words are tested against the CRC word just received, over the header and the g_n
    // data words it announced.
    if (crc_good(g_best.data(), g_n + 1, crc_entry)) {
        line("Good Rebuilt");
        deliver(g_best.data());
        return;
    }
    line("Still Bad");
    // With K set in the best header so far, a NAK is queued that carries its sequence bits. While
    // no header has been merged there is nothing to name.
    if (g_best[0] != kWorst && (g_best[0] & kDataFlagK)) queue_ack((g_best[0] & kDataSeqBits) | kDataFlagK);
}

// g_best is left alone, so copies from earlier frames can still help to rebuild a message.
void dtm_rx_clear_count() { g_count = 0; }

void dtm_rx_reset() {
    g_count = 0;
    g_seq = DataRxSeq{};
    data_rx_text_flush();
    data_rx_flush();
}

void dtm_rx_init() {
    g_best.fill(kWorst);
    g_header = 0;
    g_n = 0;
    dtm_rx_reset();
}
