#include "ale/coding/ale_word.h"

#include <algorithm>
#include <atomic>

#include "ale/coding/ale_room_hooks.h"
#include "ale/coding/golay.h"
#include "ale/protection/lp_air.h"
#include "ale/send/ale_trace.h"
#include "ale/words/ale_rx.h"
#include "core/con.h"
#include "core/db.h"
#include "core/queue.h"

namespace {

constexpr int kMaxTuneWords = 27;

// Transmit symbol queue: pointers to TxSymbolBuffers, filled by any thread.
RingQueue* g_tx_queue = nullptr;

// Consumer state. Written only by the audio thread; read without a lock
// by ale_tx_symbols_pending and ale_tx_remaining_ms. The buffer being
// played has left the queue: it belongs to the audio thread alone, so a
// flush never frees it.
TxSymbolBuffer* g_playing = nullptr;
std::atomic<bool> g_have_playing{false};
std::atomic<int> g_read_pos{kSymbolsPerWord};  // 0 to 49; 49 when nothing is read
int g_tx_state = kTxStateIdle;

void queue_buffer(TxSymbolBuffer* buf, const char* what) {
    if (queue_put(g_tx_queue, buf) == nullptr) {
        delete buf;
        con_print("ERROR ALE TX Symbol Queue Overflowed, %s lost\n", what);
    }
}

TxSymbolBuffer* filled_buffer(std::uint8_t symbol) {
    auto* buf = new TxSymbolBuffer;
    for (auto& s : buf->symbols) s = symbol;
    return buf;
}

// Takes the next buffer off the queue and returns its first symbol, or
// goes idle.
int start_next_buffer() {
    g_playing = static_cast<TxSymbolBuffer*>(queue_get(g_tx_queue));
    if (g_playing == nullptr) {
        g_have_playing.store(false);
        g_tx_state = kTxStateIdle;
        g_read_pos.store(kSymbolsPerWord);
        return kTxIdle;
    }
    g_have_playing.store(true);
    g_tx_state = kTxStateSending;
    g_read_pos.store(1);
    return g_playing->symbols[0];
}

}  // namespace

void ale_word_queues_init(int rx_ring_size, int tx_queue_size) {
    if (g_tx_queue == nullptr) g_tx_queue = queue_create(tx_queue_size);
    g_read_pos.store(kSymbolsPerWord);
    ale_rx_init(rx_ring_size);
}

void ale_send_word(AleWord w) {
    ale_trace_tx_word(w);
    ale_encode_word(w);
    // The AQC burst option: a 56 ms PSK burst after each PT2 word of an
    // AQC-ALE exchange.
    if (db_aqc_burst() == 1 && ale_word_preamble(w) == 4 && ale_room_aqc_exchange_active()) ale_queue_psk_burst();
}

void ale_encode_word(AleWord w) {
    lp_tx_word(w);
    auto* buf = new TxSymbolBuffer;
    ale_word_to_tribits(w & kAleWordMask, buf->symbols);
    queue_buffer(buf, "word");
}

void ale_queue_tune_word() { queue_buffer(filled_buffer(kTxTune), "tune word"); }

void ale_queue_tune_symbols() {
    // The setting comes from the file unchecked: hold it to its 0 to 27 range.
    const int n = std::clamp(db_atu_tune_words(), 0, kMaxTuneWords);
    for (int i = 0; i < n; ++i) ale_queue_tune_word();
}

void ale_queue_psk_burst() { queue_buffer(filled_buffer(kTxPskBurst), "PSK burst"); }

void ale_queue_coded_bits(const std::uint8_t bits[kCodedBitsPerWord]) {
    auto* buf = new TxSymbolBuffer;
    ale_bits_to_tribits(bits, buf->symbols);
    queue_buffer(buf, "data block word");
}

void ale_send_coded_block(const std::uint8_t bits[kCodedBitsPerWord]) {
    // Each coded slot counts as an address word of the frame for the
    // protection seed; the dummy word itself is never sent.
    AleWord dummy = ale_word_with_tag(0, TAG_ADDRESS);
    lp_tx_word(dummy);
    ale_queue_coded_bits(bits);
}

int ale_next_tx_symbol() {
    if (g_tx_state == kTxStateIdle) return start_next_buffer();
    const int pos = g_read_pos.load();
    if (pos < kSymbolsPerWord) {
        g_read_pos.store(pos + 1);
        return g_playing->symbols[pos];
    }
    delete g_playing;
    g_playing = nullptr;
    return start_next_buffer();
}

int ale_tx_symbols_pending() {
    if (queue_count(g_tx_queue) > 0 || g_have_playing.load() || g_read_pos.load() != kSymbolsPerWord) {
        return kTxStateSending;
    }
    return kTxStateIdle;
}

int ale_tx_remaining_ms() {
    const int buffers = queue_count(g_tx_queue) + (g_have_playing.load() ? 1 : 0);
    return kWordPeriodMs * buffers + kSymbolMs * (kSymbolsPerWord - g_read_pos.load());
}

void ale_flush_tx_symbols() {
    while (void* p = queue_get(g_tx_queue)) delete static_cast<TxSymbolBuffer*>(p);
}

int ale_tx_queued_buffers() { return queue_count(g_tx_queue); }
