// Runs received frames end to end without a sound card: the words are coded
// into tribits through the transmit symbol queue, decoded by the word
// receiver from a model of the tone demodulator, parsed by the frame parser
// and summed up by the received-frame handler. Prints, in order, the
// received-word and CMD trace lines, every event the parser raises and every
// event the handler hands to the link state machine.
//
//   ale_frames [--own ADDRESS]... [--scanning] [--allcalls] [--anycalls]
//              [--seed N] WORD...
//
// WORD is PREAMBLE:TEXT as for ale_words (TO:KLM TIS:XYZ ...). After the
// last word the tool sends noise until the frame has ended.
#include <charconv>
#include <cstdio>
#include <cstring>
#include <random>
#include <string_view>
#include <vector>

#include "ale/aqc/aqc.h"
#include "ale/coding/ale_word.h"
#include "ale/frames/ale_frame.h"
#include "ale/frames/ale_parser.h"
#include "ale/link/ale_rooms.h"
#include "ale/send/ale_trace.h"
#include "ale/words/ale_rx.h"
#include "core/con.h"
#include "core/db.h"

namespace {

constexpr const char* kPreambles[8] = {"DATA", "THRU", "TO", "TWS", "FROM", "TIS", "CMD", "REP"};

std::uint8_t g_symbol = 0;
bool g_synchronised = false;
bool g_scanning = false;
bool g_frame_ended = false;
std::mt19937 g_rng(1);

// The model demodulator: decoder 0 sees the tones, the others noise.
void history_entry(int p, std::uint8_t* s, float* m) {
    *s = p == 0 ? g_symbol : static_cast<std::uint8_t>(g_rng() & 7);
    *m = p == 0 ? 1.0f : 0.1f;
}
bool is_synchronised() { return g_synchronised; }
void set_synchronised() { g_synchronised = true; }
void set_sync_offset(int) {}
float signal_quality() { return 12.5f; }
void reset_sync() { g_synchronised = false; }
const AleRxDemodulator kModel = {history_entry,  is_synchronised, set_synchronised, set_sync_offset,
                                 signal_quality, reset_sync,      nullptr};

class StdoutConsole : public ConsoleSink {
public:
    void invalidate() override {}
    void post(int, std::intptr_t, std::intptr_t) override {}
    void line_added(std::string_view text) override { std::fwrite(text.data(), 1, text.size(), stdout); }
};

void on_dispatch(int id) {
    std::printf("  -> state machine: %s\n", ale_event_name(id));
    if (id == EV_RX_FRAME_END) g_frame_ended = true;
}
int scan_state() { return g_scanning ? 2 : 1; }

void on_raise(int event, const char* text) {
    std::printf("  parser: %s", ale_event_name(event));
    switch (event) {
        case EV_RX_FRAME_END:
        case EV_RX_MESSAGE_SECTION:
        case EV_PARSER_ERROR: break;
        default: std::printf(" %s", ale_printable(text).c_str());
    }
    std::printf("\n");
}

void pump() {
    AleModemEvent ev;
    while (ale_pop_modem_event(&ev))
        if (ev.id == EV_ALE_WORD) ale_on_word(ev.record);
}

void play(const std::uint8_t symbols[kSymbolsPerWord]) {
    for (int j = 0; j < kSymbolsPerWord; ++j) {
        const bool was = g_synchronised;
        g_symbol = symbols[j];
        ale_rx_symbol();
        if (!was && g_synchronised) {
            g_frame_ended = false;
            ale_rx_frame_event(ale_rx_frame_mode() == FRAME_ALTERNATE ? EV_AQC_FRAME_BEGIN : EV_RX_FRAME_BEGIN);
        }
    }
    pump();
}

bool parse_word(std::string_view arg, AleWord* out) {
    const auto colon = arg.find(':');
    if (colon == std::string_view::npos || arg.size() - colon - 1 != 3) return false;
    for (int p = 0; p < 8; ++p) {
        if (arg.substr(0, colon) == kPreambles[p]) {
            *out = ale_make_word(p, arg[colon + 1], arg[colon + 2], arg[colon + 3]);
            return true;
        }
    }
    return false;
}

int usage() {
    std::fprintf(stderr,
                 "usage: ale_frames [--own ADDRESS]... [--scanning] [--allcalls] [--anycalls] [--seed N] "
                 "PREAMBLE:ABC...\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    db_default_all();
    std::vector<AleWord> words;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if ((arg == "--own" || arg == "--seed") && i + 1 >= argc) return usage();
        if (arg == "--own") {
            OwnAddressRecord r{};
            std::strncpy(r.name, argv[++i], sizeof r.name - 1);
            if (db_add_own(&r) == nullptr) {
                std::fprintf(stderr, "not a valid own address: %s\n", argv[i]);
                return 2;
            }
        } else if (arg == "--scanning") {
            g_scanning = true;
        } else if (arg == "--allcalls") {
            db_enable_allcalls();
        } else if (arg == "--anycalls") {
            db_enable_anycalls();
        } else if (arg == "--seed") {
            const std::string_view s = argv[++i];
            unsigned seed = 0;
            const auto r = std::from_chars(s.data(), s.data() + s.size(), seed);
            if (r.ec != std::errc{} || r.ptr != s.data() + s.size()) return usage();
            g_rng.seed(seed);
        } else {
            AleWord w;
            if (!parse_word(arg, &w)) return usage();
            words.push_back(w);
        }
    }
    if (words.empty()) return usage();

    StationConfig* c = db_config();
    c->trace[TRACE_RX_WORDS] = 1;
    c->trace[TRACE_CMD] = 1;
    StdoutConsole console;
    con_attach(&console);
    AleLinkSink sink;
    sink.dispatch_event = on_dispatch;
    sink.scan_state = scan_state;
    ale_set_event_sink(&sink);
    ale_parser_set_tap(on_raise);
    ale_install_room_hooks();
    aqc_install_room_hooks();
    ale_rx_attach_demodulator(&kModel);
    ale_word_queues_init(kRxWordRingSize, kTxSymbolQueueSize);

    std::uint8_t symbols[kSymbolsPerWord];
    for (AleWord w : words) {
        ale_send_word(w);
        for (auto& s : symbols) s = static_cast<std::uint8_t>(ale_next_tx_symbol());
        play(symbols);
    }
    for (int n = 0; n < 3 && !g_frame_ended; ++n) {
        for (auto& s : symbols) s = static_cast<std::uint8_t>(g_rng() & 7);
        play(symbols);
    }
    con_attach(nullptr);
    return 0;
}
