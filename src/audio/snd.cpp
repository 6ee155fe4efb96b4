#include "audio/snd.h"

#include <atomic>
#include <chrono>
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

struct SndHeader {
    PlatAudioBuffer buf;
    std::int16_t* storage = nullptr;
    long sequence = 0;  // production order of an output buffer
};

// A sound file handed to the audio thread to play between transmissions.
struct WavPlay {
    std::vector<std::int16_t> samples;  // 48 kHz mono
    std::size_t pos = 0;                // audio thread: samples already written
    long last_sequence = 0;             // audio thread: the buffer that ends it
    std::atomic<bool> done{false};
};

// The threads sleep without a deadline (no timer to arm and cancel at
// every wake): every buffer the device hands back, every keying done,
// every reset asked of the demodulator (input thread) and every stop
// signals them. Idle, the audio thread wakes once per 392 ms silence
// buffer; the receive path never wakes it.
constexpr std::int64_t kNoDeadline = -1;

// The station's sound card: both devices, their buffers, the audio, sound
// input and keying threads, and what they hand each other. The snd_
// functions act on the process's one card.
class SoundCard {
public:
    void set_link_hooks(const SndLinkHooks& hooks) { link_hooks_ = hooks; }
    const SndLinkHooks& link_hooks() const { return link_hooks_; }

    void wave_callback(int event, PlatAudioBuffer* buffer);
    void submit_samples(const std::int16_t* samples, int mark);
    void submit_psk_burst(int mark);
    void submit_modem_block(const float* block, int mark);
    void build_word_period(int first_symbol, std::int16_t* out);
    bool serial_modem_active();
    void produce_tx_buffer();
    bool queue_input_buffer();
    void receive_block(PlatAudioBuffer* b);
    bool input_pass();
    bool audio_pass();
    void open();
    void receive_on_input_thread(bool always) { rx_on_input_thread_always_ = always; }
    void close();
    bool play_samples(std::vector<std::int16_t> samples);
    void signal_input() { input_wake_.signal(); }

    int receive_state() const { return rx_state_.load(std::memory_order_acquire); }
    int last_produced_mark() const { return last_produced_.load(std::memory_order_acquire); }
    int last_played_mark() const { return last_played_.load(std::memory_order_acquire); }
    bool input_open() const { return in_open_.load(std::memory_order_acquire); }
    bool output_open() const { return out_open_.load(std::memory_order_acquire); }
    bool keyed() const { return keyed_.load(std::memory_order_acquire); }
    long input_overruns() const { return overruns_.load(std::memory_order_relaxed); }
    long transmissions_ended() const { return ended_.load(std::memory_order_relaxed); }
    long key_count() const { return key_count_.load(std::memory_order_relaxed); }
    long blocks_received() const { return blocks_received_.load(std::memory_order_acquire); }

private:
    int next_tx_symbol();
    int tx_symbols_pending();
    bool link_quiet();
    void finish_wav(WavPlay* w);
    void allocate_headers();
    void free_headers();
    SndHeader* header_of(PlatAudioBuffer* b);
    SndHeader* next_output_header(int mark);
    void write_output(SndHeader* h);
    void keyer_thread_main();
    void request_keying(bool key);
    bool keyed_and_ready();
    void submit_keyed_silence();
    void audio_thread_main();
    bool null_output_pass(std::int64_t* next_due_ns);
    void input_thread_main();
    void log_overruns();
    void build_psk_burst(bool report);

    // Written once at start-up, before the sound threads start.
    SndLinkHooks link_hooks_;

    SndHeader out_[kSndOutputHeaders];
    SndHeader in_[kSndInputHeaders];
    int out_pos_ = kSndOutputHeaders - 1;  // advanced before each use
    int in_pos_ = kSndInputHeaders - 1;

    // Device thread -> audio thread (played), device thread -> input thread
    // (recorded, where the input device's callback may not do the work).
    PlatAudioQueue* played_ = nullptr;
    PlatAudioQueue* recorded_ = nullptr;

    PlatAudioDevice* in_dev_ = nullptr;
    PlatAudioDevice* out_dev_ = nullptr;
    std::atomic<bool> in_open_{false};
    std::atomic<bool> out_open_{false};
    // No output device: transmissions play into nothing at the device's
    // pace, so that each ends (and reports its end) when it would have
    // ended on the air. The buffers "at the device" and when each is done,
    // in ring order; touched by the audio thread only (and by open before
    // the thread starts).
    std::atomic<bool> null_out_{false};
    PlatAudioBuffer* null_buffers_[kSndOutputHeaders] = {};
    std::int64_t null_due_ns_[kSndOutputHeaders] = {};
    int null_first_ = 0;
    int null_count_ = 0;
    std::int64_t null_last_due_ns_ = 0;

    std::atomic<int> rx_state_{SND_RX_OFF};
    std::atomic<int> last_produced_{TX_MARK_NONE};
    std::atomic<int> last_played_{TX_MARK_NONE};
    std::atomic<bool> keyed_{false};  // from the key request to the unkey request

    // The keying runs on a thread of its own, never on the audio thread: an
    // owed tuner tune, a split step and the keying command or line can take
    // a second and more. Requests strictly alternate, key first: request n
    // (counting from 1) keys when odd and unkeys when even, so the keying
    // thread runs them in the order asked, and the audio thread never waits.
    std::atomic<long> key_requests_{0};
    std::atomic<long> key_done_{0};
    std::atomic<long long> key_done_ms_{0};  // when the last keying was reported done
    std::atomic<bool> keyer_stop_{false};
    std::thread keyer_thread_;
    // A modem block taken while the radio was still being keyed, played first
    // once it is (audio thread).
    M110TxBlock* held_block_ = nullptr;
    long sequence_ = 0;       // audio thread: production counter
    long last_more_seq_ = 0;  // audio thread: sequence of the last MORE buffer produced
    std::atomic<long> ended_{0};
    std::atomic<long> key_count_{0};
    std::atomic<long> overruns_{0};  // input blocks the device dropped
    std::atomic<long> blocks_received_{0};

    // What each thread sleeps on between passes. They live as long as the
    // card, which lives as long as the process: a device callback may still
    // signal while the card closes.
    PlatWake keyer_wake_;
    PlatWake audio_wake_;
    PlatWake input_wake_;

    std::atomic<bool> audio_stop_{false};
    std::atomic<bool> input_stop_{false};
    std::thread audio_thread_;
    std::thread input_thread_;
    // The receiving thread's (see snd_receive_block): buffers the device holds.
    int in_at_device_ = 0;
    // Where received blocks are processed, fixed at open: in the input
    // device's callback where the device allows it (a stream device: no
    // thread is woken for a block), else on the sound input thread, which the
    // callback wakes (a sound card's driver thread only queues the buffer).
    bool rx_in_callback_ = false;
    bool rx_on_input_thread_always_ = false;  // tests: as for a sound card

    std::int16_t psk_burst_[kPskBurstSamples] = {};
    // Modem carrier and rate the burst was built with (0: not built).
    int burst_carrier_ = 0;
    int burst_rate_ = 0;
    std::int16_t scratch_[kSndWordPeriodSamples] = {};
    float interp_[kSndOutputBufferSamples] = {};

    std::atomic<WavPlay*> wav_{nullptr};

    long overruns_logged_ = 0;
    long long overrun_log_ms_ = 0;
};

// The process's one card, constructed on first use and never destroyed.
SoundCard& card() {
    static SoundCard* instance = new SoundCard();
    return *instance;
}

int SoundCard::next_tx_symbol() { return link_hooks_.next_tx_symbol ? link_hooks_.next_tx_symbol() : kTxIdle; }

int SoundCard::tx_symbols_pending() {
    return link_hooks_.tx_symbols_pending ? link_hooks_.tx_symbols_pending() : kTxStateIdle;
}

bool SoundCard::link_quiet() { return link_hooks_.link_quiet && link_hooks_.link_quiet(); }

void SoundCard::finish_wav(WavPlay* w) {
    wav_.store(nullptr, std::memory_order_release);
    w->done.store(true, std::memory_order_release);
    w->done.notify_all();
}

void SoundCard::allocate_headers() {
    for (SndHeader& h : out_) {
        h.storage = new std::int16_t[kSndOutputBufferSamples]();
        h.buf.samples = h.storage;
        h.buf.capacity = kSndOutputBufferSamples;
        h.buf.length = kSndOutputBufferSamples;
        h.buf.user.store(0);
        h.sequence = 0;
    }
    for (SndHeader& h : in_) {
        h.storage = new std::int16_t[kSndInputSamples]();
        h.buf.samples = h.storage;
        h.buf.capacity = kSndInputSamples;
        h.buf.length = kSndInputSamples;
        h.buf.user.store(0);
    }
    out_pos_ = kSndOutputHeaders - 1;
    in_pos_ = kSndInputHeaders - 1;
}

void SoundCard::free_headers() {
    for (SndHeader& h : out_) {
        delete[] h.storage;
        h.storage = nullptr;
        h.buf.samples = nullptr;
    }
    for (SndHeader& h : in_) {
        delete[] h.storage;
        h.storage = nullptr;
        h.buf.samples = nullptr;
    }
}

SndHeader* SoundCard::header_of(PlatAudioBuffer* b) {
    for (SndHeader& h : out_) {
        if (&h.buf == b) return &h;
    }
    return nullptr;
}

// The next output header in ring order, set for a word period.
SndHeader* SoundCard::next_output_header(int mark) {
    out_pos_ = (out_pos_ + 1) % kSndOutputHeaders;
    SndHeader* h = &out_[out_pos_];
    h->buf.length = kSndWordPeriodSamples;
    h->buf.user.store(mark);
    h->sequence = ++sequence_;
    if (mark == TX_MARK_MORE) last_more_seq_ = h->sequence;
    return h;
}

void SoundCard::write_output(SndHeader* h) {
    if (!null_out_.load(std::memory_order_relaxed)) {
        plat_audio_submit(out_dev_, &h->buf);
        return;
    }
    // Played one after the other, each for its length at 48 kHz.
    if (null_count_ == kSndOutputHeaders) return;  // never: at most two wait
    const std::int64_t now = plat_monotonic_ns();
    const std::int64_t start = null_last_due_ns_ > now ? null_last_due_ns_ : now;
    null_last_due_ns_ = start + static_cast<std::int64_t>(h->buf.length) * 1000000000LL / kSndRate;
    const int at = (null_first_ + null_count_) % kSndOutputHeaders;
    null_buffers_[at] = &h->buf;
    null_due_ns_[at] = null_last_due_ns_;
    ++null_count_;
}

// The log line and the operator's notice, once each: the log reaches
// standard output on a station run without a window, the notice box the
// operator of the window.
void report_open_failure(const char* direction, int code) {
    plat_notice(std::string("Unable to Open Soundcard ") + direction + " " + plat_audio_result_text(code));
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

void SoundCard::keyer_thread_main() {
    plat_thread_name("keying");
    PlatWake& wake = keyer_wake_;
    for (;;) {
        const PlatWakeToken token = wake.prepare();
        const long done = key_done_.load(std::memory_order_acquire);
        if (done < key_requests_.load(std::memory_order_acquire)) {
            const bool key = done % 2 == 0;
            void (*hook)() = key ? link_hooks_.key : link_hooks_.unkey;
            if (hook) hook();
            if (key) key_done_ms_.store(plat_monotonic_ms(), std::memory_order_release);
            key_done_.store(done + 1, std::memory_order_release);
            audio_wake_.signal();
            continue;
        }
        if (keyer_stop_.load(std::memory_order_acquire)) break;
        wake.wait(token, kNoDeadline);
    }
}

void SoundCard::request_keying(bool key) {
    const long n = key_requests_.load(std::memory_order_relaxed);
    // Keys are odd requests, unkeys even ones.
    if ((n % 2 == 0) != key) return;
    key_requests_.store(n + 1, std::memory_order_release);
    keyer_wake_.signal();
}

// The radio is keyed and its PTT delay spent: the transmission's audio
// may start with the buffer produced now, which cannot play earlier.
bool SoundCard::keyed_and_ready() {
    const long n = key_requests_.load(std::memory_order_acquire);
    if (n % 2 == 0 || key_done_.load(std::memory_order_acquire) < n) return false;
    const long long since = plat_monotonic_ms() - key_done_ms_.load(std::memory_order_acquire);
    return since >= db_get_pttd();
}

// Silence while the radio is being keyed, marked as part of the
// transmission. Short, so the tones follow the keying closely.
void SoundCard::submit_keyed_silence() {
    SndHeader* h = next_output_header(TX_MARK_MORE);
    h->buf.length = kSndKeyingSilenceSamples;
    std::memset(h->buf.samples, 0, sizeof(std::int16_t) * kSndKeyingSilenceSamples);
    write_output(h);
}

// Hands the buffers whose time has come back as played, as a device's
// callback does; *next_due_ns: when the next one is done (kNoDeadline
// when none waits).
bool SoundCard::null_output_pass(std::int64_t* next_due_ns) {
    *next_due_ns = kNoDeadline;
    if (!null_out_.load(std::memory_order_relaxed)) return false;
    bool worked = false;
    const std::int64_t now = plat_monotonic_ns();
    while (null_count_ > 0 && null_due_ns_[null_first_] <= now) {
        PlatAudioBuffer* b = null_buffers_[null_first_];
        null_first_ = (null_first_ + 1) % kSndOutputHeaders;
        --null_count_;
        if (played_ && played_->put(b)) worked = true;
    }
    if (null_count_ > 0) *next_due_ns = null_due_ns_[null_first_];
    return worked;
}

void SoundCard::audio_thread_main() {
    plat_thread_name("audio");
    PlatWake& wake = audio_wake_;
    while (!audio_stop_.load(std::memory_order_acquire)) {
        const PlatWakeToken token = wake.prepare();
        std::int64_t next_due_ns = kNoDeadline;
        null_output_pass(&next_due_ns);
        if (audio_pass()) continue;
        if (audio_stop_.load(std::memory_order_acquire)) break;
        wake.wait(token, next_due_ns);
    }
}

void SoundCard::input_thread_main() {
    plat_thread_name("sound input");
    PlatWake& wake = input_wake_;
    while (!input_stop_.load(std::memory_order_acquire)) {
        const PlatWakeToken token = wake.prepare();
        if (input_pass()) continue;
        if (input_stop_.load(std::memory_order_acquire)) break;
        wake.wait(token, kNoDeadline);
    }
}

void wake_input_thread() { card().signal_input(); }

void SoundCard::log_overruns() {
    const long dropped = plat_audio_dropped_blocks(in_dev_);
    overruns_.store(dropped, std::memory_order_relaxed);
    if (dropped == overruns_logged_) return;
    const long long now = plat_monotonic_ms();
    if (now - overrun_log_ms_ < 1000) return;
    con_print("Soundcard input overrun: %ld blocks dropped\n", dropped);
    overruns_logged_ = dropped;
    overrun_log_ms_ = now;
}

}  // namespace

void SoundCard::wave_callback(int event, PlatAudioBuffer* buffer) {
    if (!buffer) return;
    if (event == PLAT_AUDIO_OUT_DONE) {
        if (played_ && played_->put(buffer)) audio_wake_.signal();
    } else if (event == PLAT_AUDIO_IN_DATA) {
        if (rx_in_callback_) {
            receive_block(buffer);
        } else if (recorded_ && recorded_->put(buffer)) {
            input_wake_.signal();
        }
    }
}

void SoundCard::submit_samples(const std::int16_t* samples, int mark) {
    SndHeader* h = next_output_header(mark);
    std::memcpy(h->buf.samples, samples, sizeof(std::int16_t) * kSndWordPeriodSamples);
    write_output(h);
}

// Builds the burst for the modem's working carrier and rate, once they are
// set: at the first opening during start-up they are still 0, and the
// burst is built when the first one is played after they have been set.
void SoundCard::build_psk_burst(bool report) {
    const int carrier = m110_carrier_hz.load(std::memory_order_relaxed);
    const int rate = m110_sample_rate.load(std::memory_order_relaxed);
    if (carrier == burst_carrier_ && rate == burst_rate_ && rate > 0) return;
    if (snd_build_psk_burst(psk_burst_, carrier, rate)) {
        burst_carrier_ = carrier;
        burst_rate_ = rate;
        return;
    }
    std::memset(psk_burst_, 0, sizeof psk_burst_);
    burst_carrier_ = 0;
    burst_rate_ = 0;
    if (report) con_print("PSK burst not built: no modem rate\n");
}

void SoundCard::submit_psk_burst(int mark) {
    build_psk_burst(false);
    SndHeader* h = next_output_header(mark);
    h->buf.length = kPskBurstSamples;
    std::memcpy(h->buf.samples, psk_burst_, sizeof psk_burst_);
    write_output(h);
}

void SoundCard::submit_modem_block(const float* block, int mark) {
    SndHeader* h = next_output_header(mark);
    h->buf.length = 5 * kSndModemBlock;
    snd_interpolate_x5(block, interp_, kSndModemBlock);
    for (int i = 0; i < 5 * kSndModemBlock; ++i) h->buf.samples[i] = snd_float_to_pcm16(interp_[i]);
    write_output(h);
}

void SoundCard::build_word_period(int first_symbol, std::int16_t* out) {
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

bool SoundCard::serial_modem_active() {
    const int use = db_get_modem_use();
    return use == 2 || (use == 1 && link_quiet());
}

void SoundCard::produce_tx_buffer() {
    if (!out_open_.load(std::memory_order_acquire) && !null_out_.load(std::memory_order_relaxed)) return;
    // Something to transmit keys the radio first; its audio waits until
    // the keying is done and the PTT delay spent, with keyed silence
    // meanwhile. A modem block that cannot play yet is held.
    if (!keyed_and_ready()) {
        bool wanted = tx_symbols_pending() != kTxStateIdle || held_block_ != nullptr;
        if (!wanted && serial_modem_active()) {
            held_block_ = m110_pop_tx_block();
            wanted = held_block_ != nullptr;
        }
        if (wanted || keyed_.load(std::memory_order_relaxed)) {
            if (!keyed_.load(std::memory_order_relaxed)) {
                rx_state_.store(SND_RX_MUTED, std::memory_order_release);
                keyed_.store(true, std::memory_order_release);
                key_count_.fetch_add(1, std::memory_order_relaxed);
                request_keying(true);
                fsk_clear_display_levels();
                if (link_hooks_.reset_word_receiver) link_hooks_.reset_word_receiver();
            }
            // Keyed silence until the keying is done, whether or not the
            // transmission is still wanted: the unkey follows the key.
            if (!keyed_and_ready()) {
                submit_keyed_silence();
                last_produced_.store(TX_MARK_MORE, std::memory_order_release);
                return;
            }
        }
    }
    int mark = TX_MARK_LAST;
    WavPlay* wav = wav_.load(std::memory_order_acquire);
    if (tx_symbols_pending() == kTxStateIdle && !held_block_ && wav && wav->last_sequence == 0) {
        const std::size_t left = wav->samples.size() - wav->pos;
        const std::size_t n = left < static_cast<std::size_t>(kSndWordPeriodSamples) ? left : kSndWordPeriodSamples;
        std::memcpy(scratch_, wav->samples.data() + wav->pos, n * sizeof(std::int16_t));
        std::memset(scratch_ + n, 0, (kSndWordPeriodSamples - n) * sizeof(std::int16_t));
        wav->pos += n;
        submit_samples(scratch_, TX_MARK_LAST);
        if (wav->pos >= wav->samples.size()) wav->last_sequence = sequence_;
    } else if (tx_symbols_pending() == kTxStateIdle) {
        M110TxBlock* block = held_block_ ? held_block_ : m110_pop_tx_block();
        held_block_ = nullptr;
        if (block && serial_modem_active() && block->samples.size() >= static_cast<std::size_t>(kSndModemBlock)) {
            mark = TX_MARK_MORE;
            submit_modem_block(block->samples.data(), mark);
        } else {
            std::memset(scratch_, 0, sizeof scratch_);
            submit_samples(scratch_, TX_MARK_LAST);
        }
        if (block) m110_free_tx_block(block);
    } else {
        const int first = next_tx_symbol();
        if (first == kTxPskBurst) {
            for (int i = 1; i < kSndSymbolsPerPeriod; ++i) next_tx_symbol();
            mark = tx_symbols_pending() == kTxStateIdle ? TX_MARK_LAST : TX_MARK_MORE;
            submit_psk_burst(mark);
        } else {
            build_word_period(first, scratch_);
            mark = tx_symbols_pending() == kTxStateIdle ? TX_MARK_LAST : TX_MARK_MORE;
            submit_samples(scratch_, mark);
        }
    }
    // A transmission that follows the previous one before its closing
    // buffer has played finds the radio still keyed and starts at once.
    if (last_produced_.load(std::memory_order_relaxed) != TX_MARK_MORE && mark == TX_MARK_MORE) {
        fsk_clear_display_levels();
        if (link_hooks_.reset_word_receiver) link_hooks_.reset_word_receiver();
    }
    last_produced_.store(mark, std::memory_order_release);
}

bool SoundCard::queue_input_buffer() {
    if (!in_open_.load(std::memory_order_acquire)) return false;
    const int next = (in_pos_ + 1) % kSndInputHeaders;
    SndHeader* h = &in_[next];
    // A buffer whose data still waits for the audio thread is never handed
    // back to the device; the device drops (and counts) what it cannot store.
    if (h->buf.user.load(std::memory_order_acquire) != 0) return false;
    in_pos_ = next;
    h->buf.length = kSndInputSamples;
    h->buf.user.store(1, std::memory_order_release);
    if (!plat_audio_submit(in_dev_, &h->buf)) {
        h->buf.user.store(0, std::memory_order_release);
        return false;
    }
    ++in_at_device_;
    return true;
}

void snd_release_header(PlatAudioBuffer* header) { header->user.store(0, std::memory_order_release); }

void SoundCard::receive_block(PlatAudioBuffer* b) {
    --in_at_device_;
    // Resets asked for by other threads come first, also while received
    // audio is dropped.
    fsk_apply_requests();
    if (rx_state_.load(std::memory_order_acquire) == SND_RX_ON) {
        std::int16_t d8[kSnd8kBlock];
        std::int16_t d9k6[kSnd9k6Block];
        int n8 = 0;
        int n9k6 = 0;
        // The 9.6 kHz stream's filter only advances while the serial-tone
        // receiver is not fed: its output costs half the decimation.
        const bool modem = serial_modem_active();
        snd_decimate_input(b->samples, kSndInputSamples, d8, &n8, modem ? d9k6 : nullptr, &n9k6);
        fsk_process_input_block(d8);
        if (modem) m110_rx_samples(d9k6, n9k6);
    }
    snd_release_header(b);
    blocks_received_.fetch_add(1, std::memory_order_release);
    // The device gets its two buffers back before this returns.
    while (in_at_device_ < 2 && queue_input_buffer()) {}
    if (in_dev_) log_overruns();
}

bool SoundCard::input_pass() {
    fsk_apply_requests();
    if (!recorded_) return false;
    bool worked = false;
    while (PlatAudioBuffer* b = recorded_->get()) {
        worked = true;
        receive_block(b);
    }
    return worked;
}

bool SoundCard::audio_pass() {
    if (!played_) return false;
    bool worked = false;
    if (PlatAudioBuffer* b = played_->get()) {
        worked = true;
        produce_tx_buffer();
        const int mark = static_cast<int>(b->user.load(std::memory_order_acquire));
        if (mark == TX_MARK_LAST && last_played_.load(std::memory_order_relaxed) == TX_MARK_MORE) {
            // The transmission's closing buffer has played.
            if (link_hooks_.tx_ended) link_hooks_.tx_ended();
            ended_.fetch_add(1, std::memory_order_relaxed);
            const SndHeader* h = header_of(b);
            const bool more_since = h && last_more_seq_ > h->sequence;
            if (!more_since) {
                request_keying(false);
                if (link_hooks_.modem_tx_finished) link_hooks_.modem_tx_finished();
                keyed_.store(false, std::memory_order_release);
                rx_state_.store(SND_RX_ON, std::memory_order_release);
            }
        }
        last_played_.store(mark, std::memory_order_release);
        WavPlay* wav = wav_.load(std::memory_order_acquire);
        const SndHeader* played = header_of(b);
        if (wav && wav->last_sequence != 0 && played && played->sequence == wav->last_sequence) finish_wav(wav);
        snd_release_header(b);
    }
    return worked;
}

void SoundCard::open() {
    if (audio_thread_.joinable() || input_thread_.joinable() || keyer_thread_.joinable()) close();
    played_ = new PlatAudioQueue;
    recorded_ = new PlatAudioQueue;
    fsk_init();
    snd_decimator_reset();
    snd_build_tone_tables();
    burst_carrier_ = 0;
    burst_rate_ = 0;
    build_psk_burst(true);
    allocate_headers();
    last_produced_.store(TX_MARK_NONE);
    last_played_.store(TX_MARK_NONE);
    keyed_.store(false);
    key_requests_.store(0);
    key_done_.store(0);
    keyer_stop_.store(false);
    held_block_ = nullptr;
    sequence_ = 0;
    last_more_seq_ = 0;
    in_at_device_ = 0;
    overruns_logged_ = 0;
    overrun_log_ms_ = 0;
    overruns_.store(0);
    audio_stop_.store(false);
    input_stop_.store(false);
    in_open_.store(false);
    out_open_.store(false);
    null_out_.store(false);
    null_first_ = 0;
    null_count_ = 0;
    null_last_due_ns_ = 0;

    StationConfig* cfg = db_config();
    in_dev_ = open_direction(PLAT_AUDIO_INPUT, &cfg->wave_in_device);
    if (in_dev_) {
        in_open_.store(true, std::memory_order_release);
        queue_input_buffer();
        queue_input_buffer();
    }
    rx_in_callback_ = plat_audio_callback_may_work(in_dev_) && !rx_on_input_thread_always_;
    out_dev_ = open_direction(PLAT_AUDIO_OUTPUT, &cfg->wave_out_device);
    if (out_dev_) {
        out_open_.store(true, std::memory_order_release);
        produce_tx_buffer();
        produce_tx_buffer();
        plat_audio_start(out_dev_);
    } else {
        null_out_.store(true, std::memory_order_relaxed);
        produce_tx_buffer();
        produce_tx_buffer();
    }
    if (in_dev_ && out_dev_) mixer_open(in_dev_, out_dev_);
    rx_state_.store(SND_RX_ON, std::memory_order_release);
    if (link_hooks_.modem_setup) link_hooks_.modem_setup();
    // A reset asked of the demodulator waits for the next block where the
    // device's own thread processes them; the input thread is woken for it.
    fsk_set_request_waker(in_dev_ && !rx_in_callback_ ? wake_input_thread : nullptr);
    // The threads and the input start last, so that nothing above races
    // with them or with the receive path.
    keyer_thread_ = std::thread(&SoundCard::keyer_thread_main, this);
    audio_thread_ = std::thread(&SoundCard::audio_thread_main, this);
    if (in_dev_ && !rx_in_callback_) input_thread_ = std::thread(&SoundCard::input_thread_main, this);
    if (in_dev_) plat_audio_start(in_dev_);
}

void SoundCard::close() {
    audio_stop_.store(true, std::memory_order_release);
    input_stop_.store(true, std::memory_order_release);
    rx_state_.store(SND_RX_CLOSED, std::memory_order_release);
    audio_wake_.signal();
    input_wake_.signal();
    // The threads leave their loops first: neither touches a device or a
    // header after this. Then the devices stop calling back (a block being
    // processed in the input device's callback is finished first).
    if (audio_thread_.joinable()) audio_thread_.join();
    if (input_thread_.joinable()) input_thread_.join();
    // The keying thread finishes what was asked of it, so a radio keyed
    // now is not left keyed by a keying that ends after the close.
    keyer_stop_.store(true, std::memory_order_release);
    keyer_wake_.signal();
    if (keyer_thread_.joinable()) keyer_thread_.join();
    if (held_block_) m110_free_tx_block(held_block_);
    held_block_ = nullptr;
    out_open_.store(false);
    null_out_.store(false);
    null_count_ = 0;
    in_open_.store(false);
    plat_audio_close(out_dev_);
    out_dev_ = nullptr;
    plat_audio_close(in_dev_);
    in_dev_ = nullptr;
    fsk_release_audio_thread();
    if (WavPlay* wav = wav_.load(std::memory_order_acquire)) finish_wav(wav);
    free_headers();
    mixer_close();
    delete played_;
    delete recorded_;
    played_ = nullptr;
    recorded_ = nullptr;
    if (link_hooks_.modem_stop) link_hooks_.modem_stop();
}

bool SoundCard::play_samples(std::vector<std::int16_t> samples) {
    if (!output_open()) return false;
    if (samples.empty()) return true;
    WavPlay play;
    play.samples = std::move(samples);
    WavPlay* expected = nullptr;
    if (!wav_.compare_exchange_strong(expected, &play, std::memory_order_acq_rel)) return false;
    if (!output_open()) {
        // Closed meanwhile: nobody will play it.
        WavPlay* mine = &play;
        if (wav_.compare_exchange_strong(mine, nullptr, std::memory_order_acq_rel)) return false;
    }
    play.done.wait(false, std::memory_order_acquire);
    return true;
}

void snd_set_link_hooks(const SndLinkHooks& hooks) { card().set_link_hooks(hooks); }
const SndLinkHooks& snd_link_hooks() { return card().link_hooks(); }

void snd_wave_callback(int event, PlatAudioBuffer* buffer, void*) { card().wave_callback(event, buffer); }
void snd_submit_samples(const std::int16_t* samples, int mark) { card().submit_samples(samples, mark); }
void snd_submit_psk_burst(int mark) { card().submit_psk_burst(mark); }
void snd_submit_modem_block(const float* block, int mark) { card().submit_modem_block(block, mark); }
void snd_build_word_period(int first_symbol, std::int16_t* out) { card().build_word_period(first_symbol, out); }
bool snd_serial_modem_active() { return card().serial_modem_active(); }
void snd_produce_tx_buffer() { card().produce_tx_buffer(); }
bool snd_queue_input_buffer() { return card().queue_input_buffer(); }
void snd_receive_block(PlatAudioBuffer* header) { card().receive_block(header); }
bool snd_input_pass() { return card().input_pass(); }
bool snd_audio_pass() { return card().audio_pass(); }
void snd_open() { card().open(); }
void snd_receive_on_input_thread(bool always) { card().receive_on_input_thread(always); }
void snd_close() { card().close(); }
bool snd_play_samples(std::vector<std::int16_t> samples) { return card().play_samples(std::move(samples)); }

int snd_receive_state() { return card().receive_state(); }
int snd_last_produced_mark() { return card().last_produced_mark(); }
int snd_last_played_mark() { return card().last_played_mark(); }
bool snd_input_open() { return card().input_open(); }
bool snd_output_open() { return card().output_open(); }
bool snd_keyed() { return card().keyed(); }
long snd_input_overruns() { return card().input_overruns(); }
long snd_transmissions_ended() { return card().transmissions_ended(); }
long snd_key_count() { return card().key_count(); }
long snd_blocks_received() { return card().blocks_received(); }
