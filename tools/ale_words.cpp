// Runs the ALE word layer end to end without a sound card: words are coded
// into tribits through the transmit symbol queue, bit errors are injected,
// the tribits are handed to the word receiver through a model of the tone
// demodulator's history at a chosen symbol timing, and the decoded words
// are printed with their vote and Golay counts.
//
//   ale_words [--offset SAMPLES] [--flip WORD:BIT]... [--seed N] WORD...
//
// WORD is PREAMBLE:TEXT, with PREAMBLE one of DATA THRU TO TWS FROM TIS CMD
// REP and TEXT three characters, e.g. TO:ABC TIS:K1X. SAMPLES (0 to 63) is
// where in the 64-sample symbol the tones change; the decoder whose timing
// offset (0, 16, 32 or 48) is nearest sees clean symbols. BIT is 0 to 146 of
// the word's air bits (three copies of 49).
#include <charconv>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "ale/aqc/aqc.h"
#include "ale/coding/ale_word.h"
#include "ale/link/ale_rooms.h"
#include "ale/send/ale_trace.h"
#include "ale/words/ale_rx.h"
#include "core/db.h"

namespace {

struct Flip {
    int word;
    int bit;
};

constexpr const char* kPreambles[8] = {"DATA", "THRU", "TO", "TWS", "FROM", "TIS", "CMD", "REP"};

// History of the model demodulator: one symbol and metric per sample phase.
std::uint8_t g_symbols[64];
float g_metrics[64];
bool g_synchronised = false;
int g_sync_offset = -1;

void history_entry(int p, std::uint8_t* s, float* m) {
    *s = g_symbols[p];
    *m = g_metrics[p];
}
bool is_synchronised() { return g_synchronised; }
void set_synchronised() { g_synchronised = true; }
void set_sync_offset(int offset) { g_sync_offset = offset; }
float signal_quality() { return 0.0f; }
void reset_sync() { g_synchronised = false; }
const AleRxDemodulator kModel = {history_entry,  is_synchronised, set_synchronised, set_sync_offset,
                                 signal_quality, reset_sync,      nullptr};

bool parse_int(std::string_view text, int* out) {
    const auto r = std::from_chars(text.data(), text.data() + text.size(), *out);
    return r.ec == std::errc{} && r.ptr == text.data() + text.size();
}

bool parse_word(std::string_view arg, AleWord* out) {
    const auto colon = arg.find(':');
    if (colon == std::string_view::npos || arg.size() - colon - 1 != 3) return false;
    const std::string_view name = arg.substr(0, colon);
    for (int p = 0; p < 8; ++p) {
        if (name == kPreambles[p]) {
            *out = ale_make_word(p, arg[colon + 1], arg[colon + 2], arg[colon + 3]);
            return true;
        }
    }
    return false;
}

int usage() {
    std::fprintf(stderr, "usage: ale_words [--offset SAMPLES] [--flip WORD:BIT]... [--seed N] PREAMBLE:ABC...\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    int offset = 0;
    unsigned seed = 1;
    std::vector<Flip> flips;
    std::vector<AleWord> words;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if ((arg == "--offset" || arg == "--seed" || arg == "--flip") && i + 1 >= argc) return usage();
        if (arg == "--offset") {
            if (!parse_int(argv[++i], &offset) || offset < 0 || offset > 63) return usage();
        } else if (arg == "--seed") {
            int s = 0;
            if (!parse_int(argv[++i], &s)) return usage();
            seed = static_cast<unsigned>(s);
        } else if (arg == "--flip") {
            const std::string_view f = argv[++i];
            const auto colon = f.find(':');
            Flip flip{};
            if (colon == std::string_view::npos || !parse_int(f.substr(0, colon), &flip.word) ||
                !parse_int(f.substr(colon + 1), &flip.bit) || flip.bit < 0 || flip.bit >= kCodedBitsPerWord) {
                return usage();
            }
            flips.push_back(flip);
        } else {
            AleWord w;
            if (!parse_word(arg, &w)) return usage();
            words.push_back(w);
        }
    }
    if (words.empty()) return usage();

    db_default_all();
    ale_install_room_hooks();
    aqc_install_room_hooks();
    ale_rx_attach_demodulator(&kModel);
    ale_word_queues_init(kRxWordRingSize, kTxSymbolQueueSize);
    std::mt19937 rng(seed);
    std::printf("seed %u, symbol timing at sample %d\n", seed, offset);

    for (std::size_t n = 0; n < words.size(); ++n) {
        ale_send_word(words[n]);
        std::uint8_t symbols[kSymbolsPerWord];
        for (auto& s : symbols) s = static_cast<std::uint8_t>(ale_next_tx_symbol());
        std::printf("TX %-16s tribits", ale_trace_word(words[n]).c_str());
        for (auto s : symbols) std::printf(" %d", s);
        std::printf("\n");

        // Injected errors: each flip inverts one air bit of this word.
        std::uint8_t bits[kCodedBitsPerWord];
        for (int j = 0; j < kSymbolsPerWord; ++j) {
            bits[3 * j] = (symbols[j] >> 2) & 1;
            bits[3 * j + 1] = (symbols[j] >> 1) & 1;
            bits[3 * j + 2] = symbols[j] & 1;
        }
        for (const Flip& f : flips) {
            if (f.word == static_cast<int>(n)) bits[f.bit] ^= 1;
        }
        ale_bits_to_tribits(bits, symbols);

        for (auto s : symbols) {
            for (int d : kDecoderOffsets) {
                // Phases within a quarter symbol of the timing see the tone;
                // the others straddle two symbols and see noise.
                int dist = d > offset ? d - offset : offset - d;
                if (dist > 32) dist = 64 - dist;
                if (dist <= 16) {
                    g_symbols[d] = s;
                    g_metrics[d] = 1.0f - static_cast<float>(dist) / 64.0f;
                } else {
                    g_symbols[d] = static_cast<std::uint8_t>(rng() & 7);
                    g_metrics[d] = 0.1f;
                }
            }
            ale_rx_symbol();
        }
        AleModemEvent ev;
        while (ale_pop_modem_event(&ev)) {
            const RxWordRecord& r = ev.record;
            std::printf("RX %-16s votes %2d golay %d poor %d decoder %d\n", ale_trace_word(r.word).c_str(),
                        r.vote_errors, r.golay_errors, r.poor, ale_rx_chosen_decoder());
        }
    }
    if (ale_next_tx_symbol() != kTxIdle) std::printf("transmit queue not empty\n");
    return 0;
}
