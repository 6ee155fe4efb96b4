#include "audio/snd.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "audio/fsk.h"
#include "audio/m110/m110_modem.h"
#include "audio/mixer.h"
#include "audio/snd_devices.h"
#include "audio/snd_link.h"
#include "audio/snd_tones.h"
#include "core/con.h"
#include "core/db.h"
#include "platform/plat_notice.h"
#include "platform/plat_time.h"
#include "platform/plat_wake.h"

namespace {

// Written once at start-up, before the sound threads start.
SndLinkHooks g_link_hooks;

int next_tx_symbol() { return g_link_hooks.next_tx_symbol ? g_link_hooks.next_tx_symbol() : kTxIdle; }

int tx_symbols_pending() { return g_link_hooks.tx_symbols_pending ? g_link_hooks.tx_symbols_pending() : kTxStateIdle; }

bool link_quiet() { return g_link_hooks.link_quiet && g_link_hooks.link_quiet(); }

struct SndHeader {
    PlatAudioBuffer buf;
    std::int16_t* storage = nullptr;
    long sequence = 0;  // production order of an output buffer
};

SndHeader g_out[kSndOutputHeaders];
SndHeader g_in[kSndInputHeaders];
int g_out_pos = kSndOutputHeaders - 1;  // advanced before each use
int g_in_pos = kSndInputHeaders - 1;

// Device thread -> audio thread (played), device thread -> input thread
// (recorded, where the input device's callback may not do the work).
PlatAudioQueue* g_played = nullptr;
PlatAudioQueue* g_recorded = nullptr;

PlatAudioDevice* g_in_dev = nullptr;
PlatAudioDevice* g_out_dev = nullptr;
std::atomic<bool> g_in_open{false};
std::atomic<bool> g_out_open{false};

std::atomic<int> g_rx_state{SND_RX_OFF};
std::atomic<int> g_last_produced{TX_MARK_NONE};
std::atomic<int> g_last_played{TX_MARK_NONE};
std::atomic<bool> g_keyed{false};  // from the key request to the unkey request

// The keying runs on a thread of its own, never on the audio thread: an
// owed tuner tune, a split step and the keying command or line can take
// a second and more. Requests strictly alternate, key first: request n
// (counting from 1) keys when odd and unkeys when even, so the keying
// thread runs them in the order asked, and the audio thread never waits.
std::atomic<long> g_key_requests{0};
std::atomic<long> g_key_done{0};
std::atomic<long long> g_key_done_ms{0};  // when the last keying was reported done
std::atomic<bool> g_keyer_stop{false};
std::thread g_keyer_thread;
PlatWake& keyer_wake() {
    static PlatWake* w = new PlatWake;
    return *w;
}
// A modem block taken while the radio was still being keyed, played first
// once it is (audio thread).
M110TxBlock* g_held_block = nullptr;
long g_sequence = 0;       // audio thread: production counter
long g_last_more_seq = 0;  // audio thread: sequence of the last MORE buffer produced
std::atomic<long> g_ended{0};
std::atomic<long> g_key_count{0};
std::atomic<long> g_overruns{0};  // input blocks the device dropped
std::atomic<long> g_blocks_received{0};

// What each thread sleeps on between passes. They live as long as the
// process: a device callback may still signal while the card closes.
PlatWake& audio_wake() {
    static PlatWake* w = new PlatWake;
    return *w;
}
PlatWake& input_wake() {
    static PlatWake* w = new PlatWake;
    return *w;
}
// The threads sleep without a deadline (no timer to arm and cancel at
// every wake): every buffer the device hands back, every keying done,
// every reset asked of the demodulator (input thread) and every stop
// signals them. Idle, the audio thread wakes once per 392 ms silence
// buffer; the receive path never wakes it.
constexpr std::int64_t kNoDeadline = -1;

std::atomic<bool> g_audio_stop{false};
std::atomic<bool> g_input_stop{false};
std::thread g_audio_thread;
std::thread g_input_thread;
// The receiving thread's (see snd_receive_block): buffers the device holds.
int g_in_at_device = 0;
// Where received blocks are processed, fixed at open: in the input
// device's callback where the device allows it (a stream device: no
// thread is woken for a block), else on the sound input thread, which the
// callback wakes (a sound card's driver thread only queues the buffer).
bool g_rx_in_callback = false;
bool g_rx_on_input_thread_always = false;  // tests: as for a sound card

std::int16_t g_psk_burst[kPskBurstSamples] = {};
// Modem carrier and rate the burst was built with (0: not built).
int g_burst_carrier = 0;
int g_burst_rate = 0;
std::int16_t g_scratch[kSndWordPeriodSamples] = {};
float g_interp[kSndOutputBufferSamples] = {};

// A sound file handed to the audio thread to play between transmissions.
struct WavPlay {
    std::vector<std::int16_t> samples;  // 48 kHz mono
    std::size_t pos = 0;                // audio thread: samples already written
    long last_sequence = 0;             // audio thread: the buffer that ends it
    std::atomic<bool> done{false};
};
std::atomic<WavPlay*> g_wav{nullptr};

void finish_wav(WavPlay* w) {
    g_wav.store(nullptr, std::memory_order_release);
    w->done.store(true, std::memory_order_release);
    w->done.notify_all();
}

long g_overruns_logged = 0;
long long g_overrun_log_ms = 0;

void allocate_headers() {
    for (SndHeader& h : g_out) {
        h.storage = new std::int16_t[kSndOutputBufferSamples]();
        h.buf.samples = h.storage;
        h.buf.capacity = kSndOutputBufferSamples;
        h.buf.length = kSndOutputBufferSamples;
        h.buf.user.store(0);
        h.sequence = 0;
    }
    for (SndHeader& h : g_in) {
        h.storage = new std::int16_t[kSndInputSamples]();
        h.buf.samples = h.storage;
        h.buf.capacity = kSndInputSamples;
        h.buf.length = kSndInputSamples;
        h.buf.user.store(0);
    }
    g_out_pos = kSndOutputHeaders - 1;
    g_in_pos = kSndInputHeaders - 1;
}

void free_headers() {
    for (SndHeader& h : g_out) {
        delete[] h.storage;
        h.storage = nullptr;
        h.buf.samples = nullptr;
    }
    for (SndHeader& h : g_in) {
        delete[] h.storage;
        h.storage = nullptr;
        h.buf.samples = nullptr;
    }
}

SndHeader* header_of(PlatAudioBuffer* b) {
    for (SndHeader& h : g_out) {
        if (&h.buf == b) return &h;
    }
    return nullptr;
}

// The next output header in ring order, set for a word period.
SndHeader* next_output_header(int mark) {
    g_out_pos = (g_out_pos + 1) % kSndOutputHeaders;
    SndHeader* h = &g_out[g_out_pos];
    h->buf.length = kSndWordPeriodSamples;
    h->buf.user.store(mark);
    h->sequence = ++g_sequence;
    if (mark == TX_MARK_MORE) g_last_more_seq = h->sequence;
    return h;
}

void write_output(SndHeader* h) { plat_audio_submit(g_out_dev, &h->buf); }

// The log line and the operator's notice; standard error too, for a
// station run without a window.
void report_open_failure(const char* direction, int code) {
    const std::string text = std::string("Unable to Open Soundcard ") + direction + " " + plat_audio_result_text(code);
    plat_notice(text);
    std::fprintf(stderr, "%s\n", text.c_str());
}

// Opens one direction: the configured device (found by its name first,
// as its number may have moved), then once the default device, which is
// then stored as the configured one.
PlatAudioDevice* open_direction(PlatAudioDirection dir, std::int32_t* configured) {
    const SndDeviceChoice choice = snd_choose_device(dir, *configured);
    *configured = choice.number;
    PlatAudioDevice* dev = nullptr;
    int r = plat_audio_open(dir, *configured, snd_wave_callback, nullptr, &dev);
    if (r != PLAT_AUDIO_OK && *configured != -1) {
        *configured = -1;
        r = plat_audio_open(dir, -1, snd_wave_callback, nullptr, &dev);
    }
    const char* name = dir == PLAT_AUDIO_INPUT ? "Input" : "Output";
    if (r != PLAT_AUDIO_OK) {
        report_open_failure(name, r);
        return nullptr;
    }
    // A card that is away keeps its name on file for when it is back.
    if (!choice.name_missing) snd_remember_device(dir, *configured);
    con_print("Soundcard %s: %s\n", name, plat_audio_name(dev).c_str());
    return dev;
}

void keyer_thread_main() {
    plat_thread_name("keying");
    PlatWake& wake = keyer_wake();
    for (;;) {
        const PlatWakeToken token = wake.prepare();
        const long done = g_key_done.load(std::memory_order_acquire);
        if (done < g_key_requests.load(std::memory_order_acquire)) {
            const bool key = done % 2 == 0;
            void (*hook)() = key ? snd_link_hooks().key : snd_link_hooks().unkey;
            if (hook) hook();
            if (key) g_key_done_ms.store(plat_monotonic_ms(), std::memory_order_release);
            g_key_done.store(done + 1, std::memory_order_release);
            audio_wake().signal();
            continue;
        }
        if (g_keyer_stop.load(std::memory_order_acquire)) break;
        wake.wait(token, kNoDeadline);
    }
}

void request_keying(bool key) {
    const long n = g_key_requests.load(std::memory_order_relaxed);
    // Keys are odd requests, unkeys even ones.
    if ((n % 2 == 0) != key) return;
    g_key_requests.store(n + 1, std::memory_order_release);
    keyer_wake().signal();
}

// The radio is keyed and its PTT delay spent: the transmission's audio
// may start with the buffer produced now, which cannot play earlier.
bool keyed_and_ready() {
    const long n = g_key_requests.load(std::memory_order_acquire);
    if (n % 2 == 0 || g_key_done.load(std::memory_order_acquire) < n) return false;
    const long long since = plat_monotonic_ms() - g_key_done_ms.load(std::memory_order_acquire);
    return since >= db_get_pttd();
}

// Silence while the radio is being keyed, marked as part of the
// transmission. Short, so the tones follow the keying closely.
void submit_keyed_silence() {
    SndHeader* h = next_output_header(TX_MARK_MORE);
    h->buf.length = kSndKeyingSilenceSamples;
    std::memset(h->buf.samples, 0, sizeof(std::int16_t) * kSndKeyingSilenceSamples);
    write_output(h);
}

void audio_thread_main() {
    plat_thread_name("audio");
    PlatWake& wake = audio_wake();
    while (!g_audio_stop.load(std::memory_order_acquire)) {
        const PlatWakeToken token = wake.prepare();
        if (snd_audio_pass()) continue;
        if (g_audio_stop.load(std::memory_order_acquire)) break;
        wake.wait(token, kNoDeadline);
    }
}

void input_thread_main() {
    plat_thread_name("sound input");
    PlatWake& wake = input_wake();
    while (!g_input_stop.load(std::memory_order_acquire)) {
        const PlatWakeToken token = wake.prepare();
        if (snd_input_pass()) continue;
        if (g_input_stop.load(std::memory_order_acquire)) break;
        wake.wait(token, kNoDeadline);
    }
}

void wake_input_thread() { input_wake().signal(); }

void log_overruns() {
    const long dropped = plat_audio_dropped_blocks(g_in_dev);
    g_overruns.store(dropped, std::memory_order_relaxed);
    if (dropped == g_overruns_logged) return;
    const long long now = plat_monotonic_ms();
    if (now - g_overrun_log_ms < 1000) return;
    con_print("Soundcard input overrun: %ld blocks dropped\n", dropped);
    g_overruns_logged = dropped;
    g_overrun_log_ms = now;
}

}  // namespace

void snd_set_link_hooks(const SndLinkHooks& hooks) { g_link_hooks = hooks; }

const SndLinkHooks& snd_link_hooks() { return g_link_hooks; }

void snd_wave_callback(int event, PlatAudioBuffer* buffer, void*) {
    if (!buffer) return;
    if (event == PLAT_AUDIO_OUT_DONE) {
        if (g_played && g_played->put(buffer)) audio_wake().signal();
    } else if (event == PLAT_AUDIO_IN_DATA) {
        if (g_rx_in_callback) {
            snd_receive_block(buffer);
        } else if (g_recorded && g_recorded->put(buffer)) {
            input_wake().signal();
        }
    }
}

void snd_submit_samples(const std::int16_t* samples, int mark) {
    SndHeader* h = next_output_header(mark);
    std::memcpy(h->buf.samples, samples, sizeof(std::int16_t) * kSndWordPeriodSamples);
    write_output(h);
}

// Builds the burst for the modem's working carrier and rate, once they are
// set: at the first opening during start-up they are still 0, and the
// burst is built when the first one is played after they have been set.
static void build_psk_burst(bool report) {
    const int carrier = m110_carrier_hz.load(std::memory_order_relaxed);
    const int rate = m110_sample_rate.load(std::memory_order_relaxed);
    if (carrier == g_burst_carrier && rate == g_burst_rate && rate > 0) return;
    if (snd_build_psk_burst(g_psk_burst, carrier, rate)) {
        g_burst_carrier = carrier;
        g_burst_rate = rate;
        return;
    }
    std::memset(g_psk_burst, 0, sizeof g_psk_burst);
    g_burst_carrier = 0;
    g_burst_rate = 0;
    if (report) con_print("PSK burst not built: no modem rate\n");
}

void snd_submit_psk_burst(int mark) {
    build_psk_burst(false);
    SndHeader* h = next_output_header(mark);
    h->buf.length = kPskBurstSamples;
    std::memcpy(h->buf.samples, g_psk_burst, sizeof g_psk_burst);
    write_output(h);
}

void snd_submit_modem_block(const float* block, int mark) {
    SndHeader* h = next_output_header(mark);
    h->buf.length = 5 * kSndModemBlock;
    snd_interpolate_x5(block, g_interp, kSndModemBlock);
    for (int i = 0; i < 5 * kSndModemBlock; ++i) h->buf.samples[i] = snd_float_to_pcm16(g_interp[i]);
    write_output(h);
}

void snd_build_word_period(int first_symbol, std::int16_t* out) {
    for (int pos = 0; pos < kSndSymbolsPerPeriod; ++pos) {
        const int s = pos == 0 ? first_symbol : next_tx_symbol();
        std::int16_t* dst = out + pos * kToneTableSamples;
        if (s >= 0 && s < kToneTables) {
            std::memcpy(dst, ToneTables[s].data(), sizeof(std::int16_t) * kToneTableSamples);
        } else {
            std::memset(dst, 0, sizeof(std::int16_t) * kToneTableSamples);
        }
    }
}

bool snd_serial_modem_active() {
    const int use = db_get_modem_use();
    return use == 2 || (use == 1 && link_quiet());
}

void snd_produce_tx_buffer() {
    if (!g_out_open.load(std::memory_order_acquire)) return;
    // Something to transmit keys the radio first; its audio waits until
    // the keying is done and the PTT delay spent, with keyed silence
    // meanwhile. A modem block that cannot play yet is held.
    if (!keyed_and_ready()) {
        bool wanted = tx_symbols_pending() != kTxStateIdle || g_held_block != nullptr;
        if (!wanted && snd_serial_modem_active()) {
            g_held_block = m110_pop_tx_block();
            wanted = g_held_block != nullptr;
        }
        if (wanted || g_keyed.load(std::memory_order_relaxed)) {
            if (!g_keyed.load(std::memory_order_relaxed)) {
                g_rx_state.store(SND_RX_MUTED, std::memory_order_release);
                g_keyed.store(true, std::memory_order_release);
                g_key_count.fetch_add(1, std::memory_order_relaxed);
                request_keying(true);
                fsk_clear_display_levels();
                if (snd_link_hooks().reset_word_receiver) snd_link_hooks().reset_word_receiver();
            }
            // Keyed silence until the keying is done, whether or not the
            // transmission is still wanted: the unkey follows the key.
            if (!keyed_and_ready()) {
                submit_keyed_silence();
                g_last_produced.store(TX_MARK_MORE, std::memory_order_release);
                return;
            }
        }
    }
    int mark = TX_MARK_LAST;
    WavPlay* wav = g_wav.load(std::memory_order_acquire);
    if (tx_symbols_pending() == kTxStateIdle && !g_held_block && wav && wav->last_sequence == 0) {
        const std::size_t left = wav->samples.size() - wav->pos;
        const std::size_t n = left < static_cast<std::size_t>(kSndWordPeriodSamples) ? left : kSndWordPeriodSamples;
        std::memcpy(g_scratch, wav->samples.data() + wav->pos, n * sizeof(std::int16_t));
        std::memset(g_scratch + n, 0, (kSndWordPeriodSamples - n) * sizeof(std::int16_t));
        wav->pos += n;
        snd_submit_samples(g_scratch, TX_MARK_LAST);
        if (wav->pos >= wav->samples.size()) wav->last_sequence = g_sequence;
    } else if (tx_symbols_pending() == kTxStateIdle) {
        M110TxBlock* block = g_held_block ? g_held_block : m110_pop_tx_block();
        g_held_block = nullptr;
        if (block && snd_serial_modem_active() && block->samples.size() >= static_cast<std::size_t>(kSndModemBlock)) {
            mark = TX_MARK_MORE;
            snd_submit_modem_block(block->samples.data(), mark);
        } else {
            std::memset(g_scratch, 0, sizeof g_scratch);
            snd_submit_samples(g_scratch, TX_MARK_LAST);
        }
        if (block) m110_free_tx_block(block);
    } else {
        const int first = next_tx_symbol();
        if (first == kTxPskBurst) {
            for (int i = 1; i < kSndSymbolsPerPeriod; ++i) next_tx_symbol();
            mark = tx_symbols_pending() == kTxStateIdle ? TX_MARK_LAST : TX_MARK_MORE;
            snd_submit_psk_burst(mark);
        } else {
            snd_build_word_period(first, g_scratch);
            mark = tx_symbols_pending() == kTxStateIdle ? TX_MARK_LAST : TX_MARK_MORE;
            snd_submit_samples(g_scratch, mark);
        }
    }
    // A transmission that follows the previous one before its closing
    // buffer has played finds the radio still keyed and starts at once.
    if (g_last_produced.load(std::memory_order_relaxed) != TX_MARK_MORE && mark == TX_MARK_MORE) {
        fsk_clear_display_levels();
        if (snd_link_hooks().reset_word_receiver) snd_link_hooks().reset_word_receiver();
    }
    g_last_produced.store(mark, std::memory_order_release);
}

bool snd_queue_input_buffer() {
    if (!g_in_open.load(std::memory_order_acquire)) return false;
    const int next = (g_in_pos + 1) % kSndInputHeaders;
    SndHeader* h = &g_in[next];
    // A buffer whose data still waits for the audio thread is never handed
    // back to the device; the device drops (and counts) what it cannot store.
    if (h->buf.user.load(std::memory_order_acquire) != 0) return false;
    g_in_pos = next;
    h->buf.length = kSndInputSamples;
    h->buf.user.store(1, std::memory_order_release);
    if (!plat_audio_submit(g_in_dev, &h->buf)) {
        h->buf.user.store(0, std::memory_order_release);
        return false;
    }
    ++g_in_at_device;
    return true;
}

void snd_release_header(PlatAudioBuffer* header) { header->user.store(0, std::memory_order_release); }

void snd_receive_block(PlatAudioBuffer* b) {
    --g_in_at_device;
    // Resets asked for by other threads come first, also while received
    // audio is dropped.
    fsk_apply_requests();
    if (g_rx_state.load(std::memory_order_acquire) == SND_RX_ON) {
        std::int16_t d8[kSnd8kBlock];
        std::int16_t d9k6[kSnd9k6Block];
        int n8 = 0;
        int n9k6 = 0;
        // The 9.6 kHz stream's filter only advances while the serial-tone
        // receiver is not fed: its output costs half the decimation.
        const bool modem = snd_serial_modem_active();
        snd_decimate_input(b->samples, kSndInputSamples, d8, &n8, modem ? d9k6 : nullptr, &n9k6);
        fsk_process_input_block(d8);
        if (modem) m110_rx_samples(d9k6, n9k6);
    }
    snd_release_header(b);
    g_blocks_received.fetch_add(1, std::memory_order_release);
    // The device gets its two buffers back before this returns.
    while (g_in_at_device < 2 && snd_queue_input_buffer()) {}
    if (g_in_dev) log_overruns();
}

bool snd_input_pass() {
    fsk_apply_requests();
    if (!g_recorded) return false;
    bool worked = false;
    while (PlatAudioBuffer* b = g_recorded->get()) {
        worked = true;
        snd_receive_block(b);
    }
    return worked;
}

bool snd_audio_pass() {
    if (!g_played) return false;
    bool worked = false;
    if (PlatAudioBuffer* b = g_played->get()) {
        worked = true;
        snd_produce_tx_buffer();
        const int mark = static_cast<int>(b->user.load(std::memory_order_acquire));
        if (mark == TX_MARK_LAST && g_last_played.load(std::memory_order_relaxed) == TX_MARK_MORE) {
            // The transmission's closing buffer has played.
            if (snd_link_hooks().tx_ended) snd_link_hooks().tx_ended();
            g_ended.fetch_add(1, std::memory_order_relaxed);
            const SndHeader* h = header_of(b);
            const bool more_since = h && g_last_more_seq > h->sequence;
            if (!more_since) {
                request_keying(false);
                if (snd_link_hooks().modem_tx_finished) snd_link_hooks().modem_tx_finished();
                g_keyed.store(false, std::memory_order_release);
                g_rx_state.store(SND_RX_ON, std::memory_order_release);
            }
        }
        g_last_played.store(mark, std::memory_order_release);
        WavPlay* wav = g_wav.load(std::memory_order_acquire);
        const SndHeader* played = header_of(b);
        if (wav && wav->last_sequence != 0 && played && played->sequence == wav->last_sequence) finish_wav(wav);
        snd_release_header(b);
    }
    return worked;
}

void snd_open() {
    if (g_audio_thread.joinable() || g_input_thread.joinable() || g_keyer_thread.joinable()) snd_close();
    g_played = new PlatAudioQueue;
    g_recorded = new PlatAudioQueue;
    fsk_init();
    snd_decimator_reset();
    snd_build_tone_tables();
    g_burst_carrier = 0;
    g_burst_rate = 0;
    build_psk_burst(true);
    allocate_headers();
    g_last_produced.store(TX_MARK_NONE);
    g_last_played.store(TX_MARK_NONE);
    g_keyed.store(false);
    g_key_requests.store(0);
    g_key_done.store(0);
    g_keyer_stop.store(false);
    g_held_block = nullptr;
    g_sequence = 0;
    g_last_more_seq = 0;
    g_in_at_device = 0;
    g_overruns_logged = 0;
    g_overrun_log_ms = 0;
    g_overruns.store(0);
    g_audio_stop.store(false);
    g_input_stop.store(false);
    g_in_open.store(false);
    g_out_open.store(false);

    StationConfig* cfg = db_config();
    g_in_dev = open_direction(PLAT_AUDIO_INPUT, &cfg->wave_in_device);
    if (g_in_dev) {
        g_in_open.store(true, std::memory_order_release);
        snd_queue_input_buffer();
        snd_queue_input_buffer();
    }
    g_rx_in_callback = plat_audio_callback_may_work(g_in_dev) && !g_rx_on_input_thread_always;
    g_out_dev = open_direction(PLAT_AUDIO_OUTPUT, &cfg->wave_out_device);
    if (g_out_dev) {
        g_out_open.store(true, std::memory_order_release);
        snd_produce_tx_buffer();
        snd_produce_tx_buffer();
        plat_audio_start(g_out_dev);
    }
    if (g_in_dev && g_out_dev) mixer_open(g_in_dev, g_out_dev);
    g_rx_state.store(SND_RX_ON, std::memory_order_release);
    if (snd_link_hooks().modem_setup) snd_link_hooks().modem_setup();
    // A reset asked of the demodulator waits for the next block where the
    // device's own thread processes them; the input thread is woken for it.
    fsk_set_request_waker(g_in_dev && !g_rx_in_callback ? wake_input_thread : nullptr);
    // The threads and the input start last, so that nothing above races
    // with them or with the receive path.
    g_keyer_thread = std::thread(keyer_thread_main);
    g_audio_thread = std::thread(audio_thread_main);
    if (g_in_dev && !g_rx_in_callback) g_input_thread = std::thread(input_thread_main);
    if (g_in_dev) plat_audio_start(g_in_dev);
}

void snd_receive_on_input_thread(bool always) { g_rx_on_input_thread_always = always; }

void snd_close() {
    g_audio_stop.store(true, std::memory_order_release);
    g_input_stop.store(true, std::memory_order_release);
    g_rx_state.store(SND_RX_CLOSED, std::memory_order_release);
    audio_wake().signal();
    input_wake().signal();
    // The threads leave their loops first: neither touches a device or a
    // header after this. Then the devices stop calling back (a block being
    // processed in the input device's callback is finished first).
    if (g_audio_thread.joinable()) g_audio_thread.join();
    if (g_input_thread.joinable()) g_input_thread.join();
    // The keying thread finishes what was asked of it, so a radio keyed
    // now is not left keyed by a keying that ends after the close.
    g_keyer_stop.store(true, std::memory_order_release);
    keyer_wake().signal();
    if (g_keyer_thread.joinable()) g_keyer_thread.join();
    if (g_held_block) m110_free_tx_block(g_held_block);
    g_held_block = nullptr;
    g_out_open.store(false);
    g_in_open.store(false);
    plat_audio_close(g_out_dev);
    g_out_dev = nullptr;
    plat_audio_close(g_in_dev);
    g_in_dev = nullptr;
    fsk_release_audio_thread();
    if (WavPlay* wav = g_wav.load(std::memory_order_acquire)) finish_wav(wav);
    free_headers();
    mixer_close();
    delete g_played;
    delete g_recorded;
    g_played = nullptr;
    g_recorded = nullptr;
    if (snd_link_hooks().modem_stop) snd_link_hooks().modem_stop();
}

int snd_receive_state() { return g_rx_state.load(std::memory_order_acquire); }
int snd_last_produced_mark() { return g_last_produced.load(std::memory_order_acquire); }
int snd_last_played_mark() { return g_last_played.load(std::memory_order_acquire); }
bool snd_input_open() { return g_in_open.load(std::memory_order_acquire); }
bool snd_output_open() { return g_out_open.load(std::memory_order_acquire); }
bool snd_keyed() { return g_keyed.load(std::memory_order_acquire); }
long snd_input_overruns() { return g_overruns.load(std::memory_order_relaxed); }
long snd_transmissions_ended() { return g_ended.load(std::memory_order_relaxed); }
long snd_key_count() { return g_key_count.load(std::memory_order_relaxed); }
long snd_blocks_received() { return g_blocks_received.load(std::memory_order_acquire); }

bool snd_play_samples(std::vector<std::int16_t> samples) {
    if (!snd_output_open()) return false;
    if (samples.empty()) return true;
    WavPlay play;
    play.samples = std::move(samples);
    WavPlay* expected = nullptr;
    if (!g_wav.compare_exchange_strong(expected, &play, std::memory_order_acq_rel)) return false;
    if (!snd_output_open()) {
        // Closed meanwhile: nobody will play it.
        WavPlay* mine = &play;
        if (g_wav.compare_exchange_strong(mine, nullptr, std::memory_order_acq_rel)) return false;
    }
    play.done.wait(false, std::memory_order_acquire);
    return true;
}
