#include "fake_demod.h"

FakeDemod* FakeDemod::current = nullptr;

namespace {

void history_entry(int position, std::uint8_t* symbol, float* metric) {
    *symbol = FakeDemod::current->symbols[position];
    *metric = FakeDemod::current->metrics[position];
}
bool is_synchronised() { return FakeDemod::current->synchronised; }
void set_synchronised() { FakeDemod::current->synchronised = true; }
void set_sync_offset(int offset) { FakeDemod::current->sync_offset = offset; }
float signal_quality() { return FakeDemod::current->quality; }
void reset_sync() {
    FakeDemod::current->synchronised = false;
    ++FakeDemod::current->reset_count;
}

const AleRxDemodulator kOps = {history_entry,  is_synchronised, set_synchronised, set_sync_offset,
                               signal_quality, reset_sync,      nullptr};

}  // namespace

FakeDemod::~FakeDemod() {
    if (current == this) {
        ale_rx_attach_demodulator(nullptr);
        current = nullptr;
    }
}

void FakeDemod::attach() {
    current = this;
    ale_rx_attach_demodulator(&kOps);
    ale_word_queues_init(kRxWordRingSize, kTxSymbolQueueSize);
    drain_ring();
    reset_count = 0;
}

void FakeDemod::tribit(int symbol, int offset, float metric) {
    for (int d : kDecoderOffsets) {
        symbols[d] = static_cast<std::uint8_t>(rng() & 7);
        metrics[d] = 0.1f;
    }
    symbols[offset] = static_cast<std::uint8_t>(symbol);
    metrics[offset] = metric;
    ale_rx_symbol();
}

void FakeDemod::bits(const std::uint8_t b[kCodedBitsPerWord], int offset, float metric) {
    std::uint8_t t[kSymbolsPerWord];
    ale_bits_to_tribits(b, t);
    for (auto s : t) tribit(s, offset, metric);
}

void FakeDemod::word(AleWord w, int offset, float metric) {
    std::uint8_t b[kCodedBitsPerWord];
    ale_word_to_bits(w, b);
    bits(b, offset, metric);
}

std::vector<AleModemEvent> drain_ring() {
    std::vector<AleModemEvent> out;
    AleModemEvent ev;
    while (ale_pop_modem_event(&ev)) out.push_back(ev);
    return out;
}
