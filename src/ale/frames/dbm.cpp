#include "ale/frames/dbm.h"

#include <algorithm>
#include <array>

#include "ale/coding/ale_frame_mode.h"
#include "ale/coding/ale_room_hooks.h"
#include "ale/coding/aqc_coding.h"
#include "ale/coding/golay.h"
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

constexpr int kShortTextMax = 81;    // characters
constexpr int kShortBinaryMax = 71;  // bytes
constexpr std::uint32_t kWorst = 0xFFFFFFFFu;

// Capture buffer: codewords while capturing, then data · 4096 + errors.
std::array<std::uint32_t, kDbmEntries> g_entries{};
std::array<std::uint32_t, kDbmEntries> g_best{};
int g_pos = 0;
int g_codewords = 0;
int g_slots_left = 0;
// Slots taken since the header, and how many in a row ended with their
// check bits mostly unlike the data's (see kForeignShare).
int g_slots_taken = 0;
int g_unlike_run = 0;
std::int32_t g_header = 0;
DataRxSeq g_seq;

// The second half of a message's slots carries the codewords' check bits,
// after all their data bits: each bit taken there can be checked against
// the check bit the codeword's data calls for. A slot of the message
// agrees but where its bits or the data came in wrong: a data bit wrong
// turns 7 or 8 of the codeword's 12 check bits, so at one bit error in 24
// (as many as the code corrects on average) about a third disagree. Noise
// or another transmission agrees half the time. kUnlikeSlots slots in a
// row with kForeignSharePercent of their checked bits or more disagreeing
// are no part of the message: the capture ends there.
constexpr int kForeignSharePercent = 45;
constexpr int kUnlikeSlots = 2;
// Fewer checked bits than this in a slot say nothing (the first check
// plane may begin near its end).
constexpr int kMinChecked = 32;

bool alternate() { return ale_frame_mode() == FRAME_ALTERNATE; }

void line(const char* what) {
    con_print("[%s][%s][@ %s]\n", con_time_text().c_str(), con_channel_text(db_current_channel()).c_str(), what);
}

void send_tagged(AleWord w) { ale_compose_send(ale_word_with_tag(w, TAG_MESSAGE)); }

void queue_ack(int value) {
    aqc_set_inlink_flag(1);
    aqc_set_orderwire_code(OW_M141);
    AleTxItem* item = ale_item_ack(ITEM_DBM_ACK, value);
    if (item != nullptr && ale_queue_response_item(item) == nullptr) ale_item_free(item);
}

int data_of(std::uint32_t e) { return static_cast<int>((e >> 12) & 0xFFF); }
int errors_of(std::uint32_t e) { return static_cast<int>(e & 0xFFF); }

bool crc_good(const std::uint32_t* set, int n) {
    int crc = 0xFFFF;
    for (int i = 0; i < n - 2; ++i) crc16_12bit(data_of(set[i]), &crc);
    crc16_byte(data_of(set[n - 2]) >> 4, &crc);
    const int sent = ((data_of(set[n - 2]) & 0xF) << 12) | data_of(set[n - 1]);
    return (crc ^ 0xFFFF) == sent;
}

int field_of(std::int32_t header) { return header & 0x3FF; }
bool short_form(int field) { return field >= kDbmShortBase && field <= kDbmShortMax; }

void deliver(const std::uint32_t* set) {
    const int field = field_of(g_header);
    const int avail = 12 * g_codewords - 16;
    if (g_header & kDataFlagT) {
        if (data_seq_text_begin(g_seq, g_header)) {
            int bits = short_form(field) ? field - kDbmShortBase : avail / 7 * 7;
            bits = std::min(bits, avail);
            for (int i = 0; bits > 0; ++i, bits -= 12) data_rx_char_bits(data_of(set[i]), std::min(bits, 12));
            data_seq_text_end(g_seq);
        }
    } else if (data_seq_binary_begin(g_seq, g_header)) {
        int bits = short_form(field) ? std::min(field - kDbmShortBase, avail) : avail;
        for (int i = 0; bits > 0; ++i, bits -= 12) data_rx_byte_bits(data_of(set[i]), std::min(bits, 12));
        data_seq_binary_end(g_seq);
    }
}

void decode_and_check() {
    const int n = g_codewords;
    for (int i = 0; i < n; ++i) {
        const std::uint32_t cw = g_entries[static_cast<std::size_t>(i)] & kAleWordMask;
        const GolayResult r = golay_decode(static_cast<int>(cw >> 12), static_cast<int>(cw & 0xFFF));
        g_entries[static_cast<std::size_t>(i)] =
            (static_cast<std::uint32_t>(r.data & 0xFFF) << 12) | static_cast<std::uint32_t>(r.errors);
    }
    const bool k = (g_header & kDataFlagK) != 0;
    const int seq = g_header & kDataSeqBits;
    if (crc_good(g_entries.data(), n)) {
        deliver(g_entries.data());
    } else {
        for (int i = 0; i < n; ++i) {
            const auto s = static_cast<std::size_t>(i);
            if (g_best[s] == kWorst || errors_of(g_best[s]) >= errors_of(g_entries[s])) g_best[s] = g_entries[s];
        }
        if (!crc_good(g_best.data(), n)) {
            if (k) queue_ack(seq | kDataFlagK);
            return;
        }
        deliver(g_best.data());
    }
    if (k) queue_ack(seq);
    g_best.fill(kWorst);
}

}  // namespace

std::vector<std::uint8_t> dbm_encode_slots(const std::vector<std::uint8_t>& data_bits, int blocks) {
    const int total = kDbmBlockBits * blocks;
    const int n = kDbmCodewordsPerBlock * blocks;
    std::vector<std::uint8_t> bits(static_cast<std::size_t>(total), 1);
    const int body = total - 16;
    for (int i = 0; i < body && i < static_cast<int>(data_bits.size()); ++i) {
        bits[static_cast<std::size_t>(i)] = data_bits[static_cast<std::size_t>(i)] & 1;
    }
    std::vector<int> groups(static_cast<std::size_t>(n), 0);
    auto group = [&](int g) {
        int v = 0;
        for (int b = 0; b < 12; ++b) v = (v << 1) | bits[static_cast<std::size_t>(12 * g + b)];
        return v;
    };
    int crc = 0xFFFF;
    for (int g = 0; g < n - 2; ++g) crc16_12bit(group(g), &crc);
    crc16_byte(group(n - 2) >> 4, &crc);
    crc ^= 0xFFFF;
    for (int b = 0; b < 16; ++b)
        bits[static_cast<std::size_t>(body + b)] = static_cast<std::uint8_t>((crc >> (15 - b)) & 1);
    for (int g = 0; g < n; ++g) {
        const int d = group(g);
        groups[static_cast<std::size_t>(g)] = d * 4096 + golay_encode(d);
    }
    std::vector<std::uint8_t> out(static_cast<std::size_t>(24 * n));
    std::size_t j = 0;
    for (int bit = 23; bit >= 0; --bit) {
        for (int g = 0; g < n; ++g)
            out[j++] = static_cast<std::uint8_t>((groups[static_cast<std::size_t>(g)] >> bit) & 1);
    }
    return out;
}

void dbm_build(const AleTxItem* item) {
    const DataMsgRecord* r = data_msg_record(item);
    const std::int32_t f = r->flags & ~0x3FF;
    const bool k = (f & kDataFlagK) != 0;
    const bool text = (f & kDataFlagT) != 0;
    const int len = std::max(r->length, 0);
    const std::uint8_t* data = data_msg_data(r);
    aqc_set_inlink_flag(1);
    aqc_set_orderwire_code(OW_M141);
    ale_tx_set_no_reply(k ? 0 : 1);
    ale_crc_reset();

    const int bits = text ? 7 * len : 8 * len;
    int field = 0;
    int blocks = 0;
    if (len == 0) {
        field = 0;
    } else if ((text && len <= kShortTextMax) || (!text && len <= kShortBinaryMax)) {
        field = kDbmShortBase + bits;
        blocks = 1;
    } else {
        // Whole blocks for the data and the CRC (the pieces fill them exactly).
        blocks = std::min((bits + 16 + kDbmBlockBits - 1) / kDbmBlockBits, kDbmLongMax);
        field = blocks;
    }
    const AleWord header = f | field;
    ale_crc_add_word(header);
    send_tagged(header);
    if (blocks > 0) {
        std::vector<std::uint8_t> data_bits;
        data_bits.reserve(static_cast<std::size_t>(bits));
        const int width = text ? 7 : 8;
        for (int i = 0; i < len; ++i) {
            for (int b = width - 1; b >= 0; --b) data_bits.push_back(static_cast<std::uint8_t>((data[i] >> b) & 1));
        }
        const std::vector<std::uint8_t> slots = dbm_encode_slots(data_bits, blocks);
        for (std::size_t at = 0; at + kCodedBitsPerWord <= slots.size(); at += kCodedBitsPerWord) {
            ale_send_coded_block(slots.data() + at);
        }
    }
    if (alternate()) ale_send_crc_word();
}

void dbm_send_ack(int value) {
    ale_crc_reset();
    const AleWord w = kDbmHeaderBase + kDbmFormAck + (value & (kDataSeqBits | kDataFlagK));
    ale_crc_add_word(w);
    ale_room_set_data_ack_flag();
    ale_tx_set_no_reply(1);
    send_tagged(w);
    if (alternate()) ale_send_crc_word();
}

void dbm_rx_header(const RxWordRecord& record) {
    const std::int32_t w = record.word & kAleWordMask;
    const int field = field_of(w);
    if (short_form(field) || (field >= 1 && field <= kDbmLongMax)) {
        // The slots are taken in place of words only for data meant for
        // this station behind a header read well: a torn header may claim
        // any number of blocks, and the slots of another station's message
        // would leave this one deaf to the words after them. Those slots go
        // to the frame parser as the poor words they read as, and end the
        // frame.
        if (record.poor) return;
        if (!ale_rx_addressed_here()) {
            line("DBM for another station");
            return;
        }
        g_header = w;
        const int blocks = short_form(field) ? 1 : field;
        g_codewords = kDbmCodewordsPerBlock * blocks;
        g_slots_left = kDbmSlotsPerBlock * blocks;
        lp_rx_pass_dbm(g_slots_left);
        std::fill(g_entries.begin(), g_entries.begin() + g_codewords, 0u);
        g_pos = 0;
        g_slots_taken = 0;
        g_unlike_run = 0;
        ale_rx_set_capture();
        return;
    }
    g_header = w;
    if (!ale_rx_addressed_here()) return;
    if (field == kDbmFormEmpty) {
        data_seq_empty(g_seq, w);
        if (w & kDataFlagK) queue_ack(w & kDataSeqBits);
    } else if (field == kDbmFormAck) {
        dbm_accept_ack(w);
        ale_room_set_data_ack_flag();
    }
}

void dbm_rx_block(const std::uint8_t bits[kCodedBitsPerWord]) {
    if (g_slots_left <= 0 || g_codewords <= 0) {
        ale_rx_clear_capture();
        return;
    }
    // Stream position of the slot's first bit: plane p = position / N
    // holds bit 23 - p of every codeword.
    long at = static_cast<long>(g_slots_taken) * kCodedBitsPerWord;
    int checked = 0;
    int unlike = 0;
    for (int i = 0; i < kCodedBitsPerWord; ++i, ++at) {
        auto& e = g_entries[static_cast<std::size_t>(g_pos)];
        const auto plane = static_cast<int>(at / g_codewords);
        if (plane >= 12 && plane < 24) {
            // The entry holds the 12 data bits and the check bits so far.
            const int data = static_cast<int>((e >> (plane - 12)) & 0xFFF);
            const int expected = (golay_encode(data) >> (23 - plane)) & 1;
            ++checked;
            unlike += expected != (bits[i] & 1) ? 1 : 0;
        }
        e = (e << 1) | (bits[i] & 1u);
        if (++g_pos == g_codewords) g_pos = 0;
    }
    ++g_slots_taken;
    const bool slot_unlike = checked >= kMinChecked && unlike * 100 >= kForeignSharePercent * checked;
    g_unlike_run = slot_unlike ? g_unlike_run + 1 : 0;
    if (g_unlike_run >= kUnlikeSlots) {
        // The message stopped: what is left of it is never decoded, and
        // the words after it go to the frame parser again.
        g_slots_left = 0;
        ale_rx_clear_capture();
        return;
    }
    if (--g_slots_left > 0) return;
    ale_rx_clear_capture();
    if (ale_rx_addressed_here()) decode_and_check();
}

void dbm_rx_clear_count() { g_pos = 0; }

void dbm_rx_reset() {
    g_pos = 0;
    g_slots_left = 0;
    g_seq = DataRxSeq{};
    data_rx_text_flush();
    data_rx_flush();
}

void dbm_rx_init() {
    g_best.fill(kWorst);
    g_header = 0;
    g_codewords = 0;
    dbm_rx_reset();
}
