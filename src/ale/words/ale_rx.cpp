#include "ale/words/ale_rx.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstring>
#include <vector>

#include "ale/coding/ale_room_hooks.h"
#include "ale/coding/aqc_coding.h"
#include "ale/coding/golay.h"
#include "ale/protection/lp_air.h"
#include "ale/send/ale_trace.h"
#include "core/ale_chars.h"
#include "core/ale_events.h"
#include "core/db.h"
#include "core/evt.h"
#include "core/queue.h"

namespace {

// Weight of the newest tribit in a decoder's tone and noise estimates.
constexpr float kEstimateGain = 1.0f / 16.0f;

// Samples either side of a decoder's timing offset whose tone magnitudes
// join its own (a quarter of the decoder spacing).
constexpr int kSideLook = 4;
// While hunting, each decoder also reads the stream half a spacing later.
constexpr int kBetween = 8;
constexpr int kSymbolPeriod = 64;  // history positions, one a sample

constexpr std::uint64_t kCopyMask = (std::uint64_t{1} << 49) - 1;
// Window positions 0-47 of a copy (bits 48..1); bit 0 is the stuff bit.
constexpr std::uint64_t kVoteMask = kCopyMask & ~std::uint64_t{1};

// Gathers the even bits 0, 2, ..., 46 of x into bits 0 to 23.
constexpr std::uint32_t gather_even(std::uint64_t x) {
    x &= 0x0000555555555555ull;
    x = (x | (x >> 1)) & 0x3333333333333333ull;
    x = (x | (x >> 2)) & 0x0F0F0F0F0F0F0F0Full;
    x = (x | (x >> 4)) & 0x00FF00FF00FF00FFull;
    x = (x | (x >> 8)) & 0x0000FFFF0000FFFFull;
    x = (x | (x >> 16)) & 0x00000000FFFFFFFFull;
    return static_cast<std::uint32_t>(x);
}

// A window of one tribit repeated, every bit 0 or every bit 1 (the other
// six tribits repeated give copies that disagree in two places of three).
// The decision makes it of a silent or muted input (all tone magnitudes
// equal: the lowest tone wins the tie), of a DC offset or hum (the tones'
// leakage, the same every symbol) and of a steady carrier on or near the
// lowest or the sixth tone. No word is coded so: an all-0 or all-1 half
// with inverted check bits is no codeword.
constexpr bool window_is_constant(std::uint64_t a, std::uint64_t b, std::uint64_t c) {
    const std::uint64_t v = a & kVoteMask;
    return (v == 0 || v == kVoteMask) && ((a ^ b) & kVoteMask) == 0 && ((b ^ c) & kVoteMask) == 0;
}

// While tracking, a decoder at every hunting timing (offset 8 k at k): a
// word the tracked timing reads poor may stand whole half a spacing
// either side, where a fading path has moved the symbol's energy.
constexpr int kLadder = kDecoderCount * 2;
// A poor word below this share of the frame's last whole word's level is
// the noise after the transmission (see WordReceiver::whole_level_).
constexpr float kNoiseLevel = 0.3f;

// A word that passed the sync test late in the symbol period, waiting one
// tribit for the next period's first timings to read it too.
struct SyncCandidate {
    bool waiting = false;
    int decoder = 0;
    int timing = 0;  // history position it was read at
    float metric = 0.0f;
    AleWord raw = 0;      // before the protection step
    RxWordRecord record;  // filled as it was read
};
// A word that missed only the Sync Errors limit while hunting (within
// Sync Votes and the Frame Errors limit, basic characters), at each of the
// hunting timings 8 k: when the next word at the same timing, a word
// period later, reads whole, the two start the frame (linking protection
// off).
struct NearSync {
    bool valid = false;
    std::uint32_t at = 0;  // tribit count when it was read
    float metric = 0.0f;
    RxWordRecord record;
};

// Received-word ring: fixed slots used in turn. A slot is busy from the
// moment the receiving thread fills it until the engine thread has copied it
// out, so a waiting record is never overwritten.
struct RingSlot {
    AleModemEvent event;
    std::atomic<bool> busy{false};
};

// The station's word receiver: the decoders, word sync and tracking, and
// the received-word ring. The ale_rx_ functions act on the process's one
// receiver.
class WordReceiver {
public:
    void attach_demodulator(const AleRxDemodulator* demod) { demod_ = demod; }
    void init(int ring_size);
    void symbol();
    bool pop_modem_event(AleModemEvent* out);
    void post_rx_word(const RxWordRecord& record) { post_slot(EV_ALE_WORD, &record); }
    void post_tx_underrun() { post_slot(EV_ALE_TX_UNDERUN, nullptr); }
    long dropped_words() const { return dropped_.load(); }
    int word_sync_seen();
    void reset();
    void reset_after_error();
    int frame_mode() const { return frame_mode_.load(); }
    void set_frame_mode(int mode) { frame_mode_.store(mode); }
    int chosen_decoder() const { return chosen_shared_.load(); }
    void set_dbm_capture(bool on) { dbm_capture_.store(on); }
    long rereads() const { return rereads_.load(); }

private:
    bool too_faint(const WordDecoder& d) const;
    void post_slot(int id, const RxWordRecord* record);
    // reference_level: see word_decoder_poor (0 while hunting).
    void fill_record(const WordDecoder& d, AleWord word, RxWordRecord& r, float reference_level = 0.0f);
    void push_from_history(WordDecoder& d, int offset);
    WordDecoder& hunting_decoder(int k);
    void note_near_sync(const WordDecoder& d, int k, int votes);
    bool start_confirmed();
    void acquire(bool test);
    void post_tracked(const LpRxTrial& protection, const RxWordRecord& tracked, int carried,
                      const WordDecoder* read_from = nullptr);
    void move_tracking(int offset);
    bool try_neighbour(LpRxTrial& protection, int index, const WordDecoder& e, RxWordRecord& record);
    void resolve_waiting();
    void track();
    void advance(bool test);
    void note_offset(double hz);
    bool reread_due(double hz) const;
    bool reread(double hz);
    static void reread_period(void* self);

    // Receiver state, receiving thread only.
    const AleRxDemodulator* demod_ = nullptr;
    // The history the decoders read: the demodulator's, or its second
    // reading while that runs.
    void (*history_entry_)(int position, std::uint8_t* symbol, float* metric) = nullptr;
    void (*history_tones_)(int position, float tones[8]) = nullptr;
    // The offset estimate each of the last kRereadTribits tribits was read
    // at while hunting, by tribit count.
    double hunt_hz_[kRereadTribits] = {};
    int hunted_ = 0;  // tribits in the hunting decoders since they were cleared
    // Tribits since the last second reading, up to a word period.
    int since_reread_ = kSymbolsPerWord;
    int replay_index_ = 0;  // tribit of the second reading being run
    // Tribit count when a hunting window last came within kRereadVotes.
    std::uint32_t close_at_ = 0;
    std::atomic<long> rereads_{0};
    WordDecoder decoders_[kDecoderCount];
    // The same decoders half a spacing later (hunting only): a word arriving
    // between two decoders' timings is read where it is.
    WordDecoder between_[kDecoderCount];
    int chosen_ = 0;
    int track_offset_ = 0;         // the chosen decoder's timing offset, while tracking
    WordDecoder ladder_[kLadder];  // see kLadder
    // The decoder half a spacing before offset 0 reads the position 56 of
    // the period before, so its word is whole one tribit earlier: it is kept
    // as it stood then.
    WordDecoder ladder_early_;
    // A poor word at offset 56 waits one tribit for the decoder at offset 0
    // of the next period, half a spacing later.
    bool waiting_late_ = false;
    RxWordRecord waiting_record_{};
    AleWord waiting_raw_ = 0;
    int waiting_quality_ = 0;
    // Level of the frame's last word read whole. A poor word far weaker than
    // it is the noise after the transmission: it does not wait, so the end of
    // the frame comes when it always did.
    float whole_level_ = 0.0f;
    int bit_counter_ = 0;  // bits pushed since the last word
    SyncCandidate candidate_;
    NearSync near_[2 * kDecoderCount];
    std::uint32_t tribits_ = 0;  // tribits handled, for the stamps above
    AleWord previous_word_ = 0;
    bool realigned_ = false;
    // A word the protection's receive side held back until the next one tells
    // its reading (clear text or the frame's conclusion).
    RxWordRecord held_{};
    bool holding_ = false;
    // The tone magnitudes kSideLook samples before the end of the last symbol
    // period: the early look of the decoder at offset 0, whose own would lie
    // in that period.
    float last_early_[8] = {};

    // Shared with other threads.
    std::atomic<bool> reset_request_{false};
    // The reset requested is one after a parser error (set with the request).
    std::atomic<bool> lost_request_{false};
    // Audio thread: tribits since a reset after a parser error, while no word
    // has synced again; -1 when not counting.
    int lost_tribits_ = -1;
    std::atomic<int> frame_mode_{FRAME_NORMAL};
    std::atomic<int> chosen_shared_{0};
    std::atomic<bool> dbm_capture_{false};
    std::atomic<bool> sync_seen_[kDecoderCount] = {};

    // The ring (see RingSlot).
    std::vector<RingSlot>* slots_ = nullptr;
    RingQueue* ring_ = nullptr;
    int slot_index_ = 0;
    std::atomic<long> dropped_{0};
};

// The process's one receiver, constructed on first use and never destroyed.
WordReceiver& receiver() {
    static WordReceiver* instance = new WordReceiver();
    return *instance;
}

// A word far below the frame's last whole word (kRxForeignLevel): not
// the sender's, however it decodes.
bool WordReceiver::too_faint(const WordDecoder& d) const {
    return d.measured && whole_level_ > 0.0f && d.level < kRxForeignLevel * whole_level_;
}

void WordReceiver::post_slot(int id, const RxWordRecord* record) {
    if (slots_ == nullptr) return;
    const int n = static_cast<int>(slots_->size());
    const int next = (slot_index_ + 1) % n;
    RingSlot& slot = (*slots_)[next];
    if (slot.busy.load(std::memory_order_acquire)) {
        dropped_.fetch_add(1);
        return;
    }
    slot_index_ = next;
    slot.event.id = id;
    if (record != nullptr) slot.event.record = *record;
    slot.busy.store(true, std::memory_order_release);
    if (queue_put(ring_, &slot) == nullptr) {
        slot.busy.store(false, std::memory_order_release);
        dropped_.fetch_add(1);
    }
}

void WordReceiver::fill_record(const WordDecoder& d, AleWord word, RxWordRecord& r, float reference_level) {
    r.word = word;
    r.vote_errors = d.vote_errors;
    r.golay_errors = d.golay_errors;
    r.level = d.level;
    r.noise = d.noise;
    r.signal_quality = demod_->signal_quality();
    r.poor = word_decoder_poor(d, db_get_frame_errors(), db_get_frame_votes(), reference_level) ? 1 : 0;
    word_decoder_window(d, r.raw_bits);
}

void WordReceiver::push_from_history(WordDecoder& d, int offset) {
    std::uint8_t symbol = 0;
    float metric = 0.0f;
    history_entry_(offset, &symbol, &metric);
    if (history_tones_ != nullptr) {
        // The tone magnitudes half a decoder spacing either side join in
        // at half weight, and the strongest of the sums is the decision: a
        // decoder up to half a spacing off the symbol's timing (as at
        // acquisition, before the tracker has centred it) still gathers
        // most of the symbol.
        float tones[8];
        float early[8];
        float late[8];
        history_tones_(offset, tones);
        history_tones_(offset + kSideLook, late);
        if (offset >= kSideLook) {
            history_tones_(offset - kSideLook, early);
        } else {
            std::memcpy(early, last_early_, sizeof early);
        }
        int best = 0;
        for (int k = 0; k < 8; ++k) {
            tones[k] += 0.5f * (early[k] + late[k]);
            if (tones[k] > tones[best]) best = k;
        }
        word_decoder_push(d, best, metric, tones);
    } else {
        word_decoder_push(d, symbol, metric);
    }
}

// A word that may start a frame, and the frame mode it starts.
bool classify_sync_word(AleWord w, int* mode) {
    if (ale_word_is_basic(static_cast<std::uint32_t>(w))) {
        *mode = FRAME_NORMAL;
        return true;
    }
    if (aqc_word_check(w)) {
        *mode = FRAME_ALTERNATE;
        return true;
    }
    return false;
}

// Hunting timing k (8 k samples): decoder k / 2, its own timing or the
// one half a spacing later.
WordDecoder& WordReceiver::hunting_decoder(int k) { return k % 2 == 0 ? decoders_[k / 2] : between_[k / 2]; }

// After a sync test failed at timing k: keeps the word as a near sync when
// only its corrections kept it out.
void WordReceiver::note_near_sync(const WordDecoder& d, int k, int votes) {
    if (db_lp_enabled() || d.vote_errors > votes || d.golay_errors > db_get_frame_errors()) return;
    if (!ale_word_is_basic(static_cast<std::uint32_t>(d.codeword_a))) return;
    NearSync& n = near_[k];
    // A tribit either side the same word reads rotated, often as a word
    // too: the better reading within a word period stands.
    const auto errors = [](int golay, int votes) { return golay * 64 + votes; };
    if (n.valid && tribits_ - n.at < static_cast<std::uint32_t>(kSymbolsPerWord) &&
        errors(n.record.golay_errors, n.record.vote_errors) <= errors(d.golay_errors, d.vote_errors))
        return;
    n.valid = true;
    n.at = tribits_;
    n.metric = d.metric;
    fill_record(d, d.codeword_a, n.record);
}

// The frame that a near sync and the whole word a word period after it at
// the same timing begin, if any: both are posted, the frame begins at the
// first, and the timing tracks it. False when none stands.
bool WordReceiver::start_confirmed() {
    int chosen = -1;
    for (int k = 0; k < 2 * kDecoderCount; ++k) {
        NearSync& n = near_[k];
        if (!n.valid || tribits_ - n.at < static_cast<std::uint32_t>(kSymbolsPerWord)) continue;
        n.valid = false;
        if (tribits_ - n.at != static_cast<std::uint32_t>(kSymbolsPerWord)) continue;
        WordDecoder& d = hunting_decoder(k);
        word_decoder_decode(d, db_get_frame_votes() + kSoftVoteAllowance);
        if (word_decoder_poor(d, db_get_frame_errors(), db_get_frame_votes())) continue;
        if (d.measured && d.level < kRxForeignLevel * n.record.level) continue;
        if (chosen < 0 || n.metric > near_[chosen].metric) chosen = k;
    }
    if (chosen < 0) return false;
    for (NearSync& n : near_) n.valid = false;
    candidate_.waiting = false;
    holding_ = false;
    for (int i = 0; i < kDecoderCount; ++i) {
        ladder_[2 * i] = decoders_[i];
        ladder_[2 * i + 1] = between_[i];
    }
    waiting_late_ = false;
    track_offset_ = 8 * chosen;
    lost_tribits_ = -1;
    demod_->set_synchronised();
    chosen_ = chosen / 2;
    chosen_shared_.store(chosen / 2);
    frame_mode_.store(FRAME_NORMAL);
    const RxWordRecord& first = near_[chosen].record;
    whole_level_ = first.level;
    post_rx_word(first);
    ale_room_rx_frame_event(EV_RX_FRAME_BEGIN);
    demod_->set_sync_offset(track_offset_);
    ale_trace_frame_start(FRAME_NORMAL);
    const WordDecoder& d = hunting_decoder(chosen);
    RxWordRecord second;
    fill_record(d, d.codeword_a, second);
    whole_level_ = second.level;
    post_rx_word(second);
    previous_word_ = second.word;
    bit_counter_ = 0;
    realigned_ = false;
    return true;
}

// test false: the decoders take the tribit, and no word is looked for.
void WordReceiver::acquire(bool test) {
    // Index kDecoderCount: the word that waited from the tribit before.
    bool qualifies[kDecoderCount + 1] = {};
    int modes[kDecoderCount + 1] = {};
    AleWord words[kDecoderCount + 1] = {};
    int timing[kDecoderCount + 1] = {};
    float metrics[kDecoderCount + 1] = {};
    const int votes = db_get_sync_votes();
    const int errors = db_get_sync_errors();
    const bool waited = candidate_.waiting;
    candidate_.waiting = false;
    // After a word that waited, this tribit's timings compete only up to
    // half a symbol after its own.
    const int latest = waited ? candidate_.timing + kSymbolPeriod / 2 - kSymbolPeriod : kSymbolPeriod;
    for (int i = 0; i < kDecoderCount; ++i) {
        push_from_history(decoders_[i], kDecoderOffsets[i]);
        push_from_history(between_[i], kDecoderOffsets[i] + kBetween);
        sync_seen_[i].store(decoders_[i].sync_seen || between_[i].sync_seen, std::memory_order_relaxed);
    }
    if (!test || start_confirmed()) return;
    // The decoders see one word on the air: each tries it from the same
    // protection state, and only the chosen one's step is kept.
    LpRxTrial protection;
    bool between[kDecoderCount + 1] = {};
    for (int i = 0; i < kDecoderCount; ++i) {
        WordDecoder& d = decoders_[i];
        WordDecoder& e = between_[i];
        if (kDecoderOffsets[i] > latest) continue;
        word_decoder_decode(d, votes);
        if (d.vote_errors <= kRereadVotes) close_at_ = tribits_;
        bool passes = d.vote_errors <= votes && d.golay_errors <= errors;
        if (!passes && kDecoderOffsets[i] + kBetween <= latest) {
            // The decoder's own timing first; the later one when it alone
            // passes the same test.
            word_decoder_decode(e, votes);
            if (e.vote_errors <= kRereadVotes) close_at_ = tribits_;
            passes = between[i] = e.vote_errors <= votes && e.golay_errors <= errors;
        }
        if (!passes) {
            note_near_sync(d, 2 * i, votes);
            if (kDecoderOffsets[i] + kBetween <= latest) note_near_sync(e, 2 * i + 1, votes);
        }
        if (passes) {
            words[i] = between[i] ? e.codeword_a : d.codeword_a;
            timing[i] = kDecoderOffsets[i] + (between[i] ? kBetween : 0);
            metrics[i] = between[i] ? e.metric : d.metric;
            qualifies[i] = lp_rx_try_word(protection, i, words[i]) && classify_sync_word(words[i], &modes[i]);
        }
    }
    int chosen = 0;
    float best = 0.0f;
    if (waited) {
        // It passed the sync test a tribit ago; the protection step is
        // tried again with this tribit's words, in the trial place of the
        // last decoder, whose timing is too late to compete now.
        constexpr int kWaiting = kDecoderCount;
        static_assert(kDecoderOffsets[kLpTrialWords - 1] >
                      kDecoderOffsets[kDecoderCount - 1] + kBetween - kSymbolPeriod / 2);
        words[kWaiting] = candidate_.raw;
        timing[kWaiting] = candidate_.timing;
        metrics[kWaiting] = candidate_.metric;
        qualifies[kWaiting] = lp_rx_try_word(protection, kLpTrialWords - 1, words[kWaiting]) &&
                              classify_sync_word(words[kWaiting], &modes[kWaiting]);
        if (qualifies[kWaiting]) {
            chosen = kWaiting;
            best = metrics[kWaiting];
        }
    }
    for (int i = 0; i < kDecoderCount; ++i) {
        if (qualifies[i] && metrics[i] > best) {
            chosen = i;
            best = metrics[i];
        }
    }
    if (!qualifies[chosen]) {
        lp_rx_keep(protection, -1);
        return;
    }
    if (!waited && timing[chosen] > kSymbolPeriod / 2) {
        // Read more than half a symbol after the period began: the same
        // word may stand whole at the next period's first timings, and
        // there nearer the symbol's centre (the two readings of a symbol
        // half a symbol apart share it equally, and a fading path tips
        // the later ones into the next symbol). It waits a tribit for
        // them; the protection trial ends unkept meanwhile.
        candidate_.waiting = true;
        candidate_.decoder = chosen;
        candidate_.timing = timing[chosen];
        candidate_.metric = metrics[chosen];
        candidate_.raw = between[chosen] ? between_[chosen].codeword_a : decoders_[chosen].codeword_a;
        fill_record(between[chosen] ? between_[chosen] : decoders_[chosen], words[chosen], candidate_.record);
        return;
    }
    const bool from_waiting = chosen == kDecoderCount;
    lp_rx_keep(protection, from_waiting ? kLpTrialWords - 1 : chosen);
    // A word held back while tracking goes on ahead of this one.
    AleWord released = 0;
    if (holding_ && protection.released(released)) {
        held_.word = released;
        post_rx_word(held_);
    }
    holding_ = false;

    // The chosen decoder tracks the frame at the timing that read it, its
    // neighbours beside it.
    for (int i = 0; i < kDecoderCount; ++i) {
        ladder_[2 * i] = decoders_[i];
        ladder_[2 * i + 1] = between_[i];
    }
    waiting_late_ = false;
    const int decoder = from_waiting ? candidate_.decoder : chosen;
    track_offset_ = timing[chosen];
    RxWordRecord record;
    if (from_waiting) {
        record = candidate_.record;
    } else {
        fill_record(between[chosen] ? between_[chosen] : decoders_[chosen], words[chosen], record);
    }
    record.word = words[chosen];
    lost_tribits_ = -1;
    demod_->set_synchronised();
    chosen_ = decoder;
    chosen_shared_.store(decoder);
    frame_mode_.store(modes[chosen]);
    whole_level_ = record.level;
    post_rx_word(record);
    // The start of a frame is handled here on the receiving thread, under the
    // received-frame handler's lock; every later word reaches it through
    // the ring and the engine thread.
    ale_room_rx_frame_event(modes[chosen] == FRAME_ALTERNATE ? EV_AQC_FRAME_BEGIN : EV_RX_FRAME_BEGIN);
    previous_word_ = words[chosen];
    // The word that waited was whole a tribit ago at its timing: one
    // tribit of the next word is in already.
    bit_counter_ = from_waiting ? 3 : 0;
    realigned_ = false;
    demod_->set_sync_offset(track_offset_);
    ale_trace_frame_start(modes[chosen]);
}

// Within both frame limits as counted (no allowance for a word the code
// did not need to correct): the test of the timings, which moves the
// tracking to a neighbour that reads a word so.
bool reads_whole(const WordDecoder& d) {
    return d.golay_errors <= db_get_frame_errors() && d.vote_errors <= db_get_frame_votes();
}

int word_quality(const WordDecoder& d, bool poor) {
    return poor ? LP_WORD_POOR : d.golay_errors > 0 ? LP_WORD_CORRECTED : LP_WORD_CLEAN;
}

// Posts a tracked word (after a word the protection's receive side held
// back and now releases, or held back itself) and starts the next,
// `carried` tribits of which have come in already.
void WordReceiver::post_tracked(const LpRxTrial& protection, const RxWordRecord& tracked, int carried,
                                const WordDecoder* read_from) {
    if (!tracked.poor) whole_level_ = tracked.level;
    // The tracking above takes the word as read; the frame parser is told
    // that its reading is in doubt (read_from: the decoder it was read by).
    RxWordRecord record = tracked;
    if (read_from != nullptr && !record.poor && word_decoder_doubtful(*read_from, db_get_frame_errors()))
        record.poor = 1;
    AleWord released = 0;
    if (holding_ && protection.released(released)) {
        held_.word = released;
        post_rx_word(held_);
    }
    holding_ = protection.held();
    if (holding_) {
        held_ = record;
    } else {
        post_rx_word(record);
    }
    previous_word_ = record.word;
    bit_counter_ = 3 * carried;
    realigned_ = false;
}

// The frame goes on at the timing of a neighbour that read the word whole.
void WordReceiver::move_tracking(int offset) {
    track_offset_ = offset;
    demod_->set_sync_offset(offset);
}

// Tries a neighbour's word in place of a poor one: true when it reads
// whole and protection makes sense of it (trial index `index`); the
// record then holds it.
bool WordReceiver::try_neighbour(LpRxTrial& protection, int index, const WordDecoder& e, RxWordRecord& record) {
    if (!reads_whole(e) || too_faint(e)) return false;
    AleWord w = e.codeword_a;
    if (!lp_rx_try_word(protection, index, w, word_quality(e, false))) return false;
    fill_record(e, w, record);
    record.word = w;
    return true;
}

// The poor word at offset 56 against the word of offset 0, whole one
// tribit later.
void WordReceiver::resolve_waiting() {
    waiting_late_ = false;
    WordDecoder& late = ladder_[0];
    word_decoder_decode(late);
    RxWordRecord record = waiting_record_;
    AleWord w = waiting_raw_;
    LpRxTrial protection(true);
    if (!lp_rx_try_word(protection, 0, w, waiting_quality_)) record.poor = 1;
    record.word = w;
    if (try_neighbour(protection, 1, late, record)) {
        lp_rx_keep(protection, 1);
        move_tracking(0);
        post_tracked(protection, record, 0, &late);
        return;
    }
    lp_rx_keep(protection, 0);
    post_tracked(protection, record, 1);
}

void WordReceiver::track() {
    const int at = track_offset_ / 8;
    for (int k = 0; k < kLadder; ++k) push_from_history(ladder_[k], 8 * k);
    WordDecoder& d = ladder_[at];
    sync_seen_[chosen_].store(d.sync_seen, std::memory_order_relaxed);
    if (waiting_late_) {
        resolve_waiting();
        return;
    }
    if (bit_counter_ == kCodedBitsPerWord - 3) ladder_early_ = ladder_[kLadder - 1];
    if (bit_counter_ < kCodedBitsPerWord) return;
    word_decoder_decode(d);
    AleWord word = d.codeword_a;
    // A word decoded again after the burst below is still one word on the
    // air: its protection step is kept only with the word posted.
    RxWordRecord record;
    fill_record(d, word, record, whole_level_);
    if (too_faint(d)) record.poor = 1;
    // A word whose copies disagree beyond Frame Votes is looked for at the
    // neighbouring timings first even when it stands as read.
    const bool strict_poor = record.poor || !reads_whole(d);
    const bool normal = frame_mode_.load() == FRAME_NORMAL && !dbm_capture_.load();
    if (strict_poor && normal && at + 1 == kLadder && d.level >= kNoiseLevel * whole_level_) {
        // Try first the neighbour before; the one after is whole a tribit
        // from now.
        WordDecoder& e = ladder_[at - 1];
        word_decoder_decode(e);
        if (!reads_whole(e)) {
            waiting_late_ = true;
            waiting_record_ = record;
            waiting_raw_ = word;
            waiting_quality_ = word_quality(d, record.poor != 0);
            return;
        }
    }
    LpRxTrial protection(true);
    // A word that no protection seed makes sense of is a poor word.
    if (!lp_rx_try_word(protection, 0, word, word_quality(d, record.poor != 0))) record.poor = 1;
    record.word = word;
    int kept = 0;
    int carried = 0;
    const WordDecoder* read_from = &d;
    if ((record.poor || strict_poor) && normal) {
        // The neighbours half a spacing either side, the one with fewer
        // errors first. Before offset 0 lies offset 56 of the period
        // before, whose word was whole a tribit ago.
        WordDecoder* before = at > 0 ? &ladder_[at - 1] : &ladder_early_;
        WordDecoder* after = at + 1 < kLadder ? &ladder_[at + 1] : nullptr;
        word_decoder_decode(*before);
        if (after != nullptr) word_decoder_decode(*after);
        WordDecoder* order[2] = {before, after};
        const auto errors = [](const WordDecoder* x) { return x->golay_errors * 64 + x->vote_errors; };
        if (after != nullptr && errors(after) < errors(before)) std::swap(order[0], order[1]);
        for (int i = 0; i < 2 && kept == 0; ++i) {
            if (order[i] == nullptr || !try_neighbour(protection, 1 + i, *order[i], record)) continue;
            kept = 1 + i;
            read_from = order[i];
            if (order[i] == before) {
                move_tracking(at > 0 ? 8 * (at - 1) : 8 * (kLadder - 1));
                if (at == 0) carried = 1;
            } else {
                move_tracking(8 * (at + 1));
            }
        }
    }
    // After a PT2 word of an AQC-ALE frame comes a 56 ms PSK burst: a
    // poor word there is decoded again 7 tribits later, once.
    if (record.poor && frame_mode_.load() == FRAME_ALTERNATE && ale_word_preamble(previous_word_) == PRE_FROM &&
        !realigned_ && !dbm_capture_.load()) {
        bit_counter_ = kCodedBitsPerWord - 21;
        realigned_ = true;
        return;
    }
    lp_rx_keep(protection, kept);
    post_tracked(protection, record, carried, read_from);
}

}  // namespace

namespace {

// Codewords of the 24-bit code, 12 data bits above 12 check bits.
struct CodewordTable {
    std::uint32_t word[4096];
    CodewordTable() {
        for (int d = 0; d < 4096; ++d)
            word[d] = (static_cast<std::uint32_t>(d) << 12) | static_cast<std::uint32_t>(golay_encode(d));
    }
};
const CodewordTable kCodewords;

// Decodes one 24-bit half from its received bits (the signs) and the
// reliability of each bit (the size of its soft sum, bit 0 first). The
// syndrome decoder's answer stands unless a codeword disagrees with the
// received bits on a lighter total of reliabilities.
GolayResult soft_decode(std::uint32_t received, const float weight[24]) {
    const GolayResult hard = golay_decode(static_cast<int>(received >> 12), static_cast<int>(received & 0xFFF));
    if (hard.errors == 0) return hard;
    // Reliability of any error pattern, a byte at a time.
    float t[3][256];
    for (int b = 0; b < 3; ++b) {
        t[b][0] = 0.0f;
        for (int v = 1; v < 256; ++v)
            t[b][v] = t[b][v & (v - 1)] + weight[8 * b + std::countr_zero(static_cast<unsigned>(v))];
    }
    auto cost = [&](std::uint32_t e) { return t[0][e & 0xFF] + t[1][(e >> 8) & 0xFF] + t[2][e >> 16]; };
    const std::uint32_t hard_word =
        (static_cast<std::uint32_t>(hard.data) << 12) | static_cast<std::uint32_t>(golay_encode(hard.data));
    float best = cost(hard_word ^ received);
    std::uint32_t best_word = hard_word;
    for (std::uint32_t c : kCodewords.word) {
        const float v = cost(c ^ received);
        if (v < best) {
            best = v;
            best_word = c;
        }
    }
    const int changed = std::popcount(best_word ^ received);
    return {static_cast<int>(best_word >> 12), changed > 3 ? 4 : changed};
}

}  // namespace

namespace {

// The soft values s and tone-energy margins e of one tribit's three bits
// (bits 2, 1, 0) from its eight tone magnitudes and the likelihood scale c.
// Log-likelihood ratio of each bit for a tone of unknown phase in
// Gaussian noise: the likelihood of tone k grows as exp(c r_k), with
// c = 2 A / sigma^2 (log I0 in its large-argument form), summed over the
// four tones that give the bit each value.
void soft_values(const float tones[8], float c, float s[3], float e[3]) {
    for (int j = 0; j < 3; ++j) {
        const int bit = 2 - j;
        float max1 = 0.0f;
        float max0 = 0.0f;
        for (int k = 0; k < 8; ++k) {
            float& m = (k >> bit) & 1 ? max1 : max0;
            m = tones[k] > m ? tones[k] : m;
        }
        // Each sum taken relative to its largest term (at least 1).
        float sum1 = 0.0f;
        float sum0 = 0.0f;
        for (int k = 0; k < 8; ++k) {
            if ((k >> bit) & 1) {
                sum1 += std::exp(c * (tones[k] - max1));
            } else {
                sum0 += std::exp(c * (tones[k] - max0));
            }
        }
        s[j] = c * (max1 - max0) + std::log(sum1) - std::log(sum0);
        e[j] = max1 * max1 - max0 * max0;
    }
}

// Works out the soft values still pending, newest slots first.
void work_out_soft(WordDecoder& d) {
    for (int n = 1; n <= d.soft_pending; ++n) {
        int slot = d.soft_head - n;
        if (slot < 0) slot += kSymbolsPerWord;
        soft_values(d.tones[slot], d.scale[slot], d.soft[slot], d.margin[slot]);
    }
    d.soft_pending = 0;
}

}  // namespace

void word_decoder_push(WordDecoder& d, int tribit, float metric, const float* tones) {
    const auto t = static_cast<std::uint64_t>(tribit & 7);
    d.copy[0] = ((d.copy[0] << 3) | (d.copy[1] >> 46)) & kCopyMask;
    d.copy[1] = ((d.copy[1] << 3) | (d.copy[2] >> 46)) & kCopyMask;
    d.copy[2] = ((d.copy[2] << 3) | t) & kCopyMask;
    d.metric = metric;
    d.sync_seen = (d.copy[1] & 0x3FF) == (d.copy[2] & 0x3FF);
    d.measured = tones != nullptr;
    if (tones == nullptr) {
        // Pending slots stay the newest run only if this one is worked out
        // with them.
        work_out_soft(d);
    }
    // The oldest tribit's slot takes the newest.
    const int slot = d.soft_head;
    d.soft_head = d.soft_head + 1 == kSymbolsPerWord ? 0 : d.soft_head + 1;
    if (tones == nullptr) {
        for (int j = 0; j < 3; ++j) {
            d.soft[slot][j] = (t >> (2 - j)) & 1 ? 1.0f : -1.0f;
            d.margin[slot][j] = d.soft[slot][j];
        }
        return;
    }
    // Running estimates of the tone's magnitude (the strongest of the
    // eight) and of the noise energy in a bin (the mean of the other
    // seven), over about a third of a word: each copy is weighed by the
    // stretch of signal it came in.
    int peak = 0;
    float energy = 0.0f;
    for (int k = 0; k < 8; ++k) {
        energy += tones[k] * tones[k];
        if (tones[k] > tones[peak]) peak = k;
    }
    const float noise = (energy - tones[peak] * tones[peak]) * (1.0f / 7.0f);
    d.tone_estimate += kEstimateGain * (tones[peak] - d.tone_estimate);
    d.noise_estimate += kEstimateGain * (noise - d.noise_estimate);
    // The likelihood scale c = 2 A / sigma^2 (see soft_values). A noise
    // floor of a millionth of the tone's energy keeps c finite on a clean
    // signal.
    const float floor = 1e-6f * d.tone_estimate * d.tone_estimate;
    d.scale[slot] =
        d.tone_estimate > 0.0f ? 2.0f * d.tone_estimate / (d.noise_estimate > floor ? d.noise_estimate : floor) : 0.0f;
    std::memcpy(d.tones[slot], tones, sizeof d.tones[slot]);
    if (d.soft_pending < kSymbolsPerWord) ++d.soft_pending;
}

void word_decoder_decode(WordDecoder& d, int vote_limit) {
    const std::uint64_t a = d.copy[0], b = d.copy[1], c = d.copy[2];
    const std::uint64_t all_equal = ~(a ^ b) & ~(b ^ c) & kVoteMask;
    d.vote_errors = 48 - std::popcount(all_equal);
    d.soft_decoded = false;
    if (window_is_constant(a, b, c)) {
        // No signal: the stream of one tone or none. The copies agree, so
        // the vote passes, but no word is sent so; the search for the
        // nearest codeword is not made.
        d.codeword_a = static_cast<int>(gather_even(a >> 2));
        d.codeword_b = static_cast<int>(gather_even(a >> 1));
        d.golay_errors = 4;
        d.level = 0.0f;
        return;
    }
    if (d.vote_errors > vote_limit) {
        d.codeword_a = static_cast<int>(gather_even(((a & b) | (b & c) | (a & c)) >> 2));
        d.codeword_b = 0;
        d.golay_errors = 4;
        return;
    }
    work_out_soft(d);
    // Soft sums of the three copies. Window position 49·copy + i is bit
    // (p % 3) of tribit p / 3 counted from the oldest.
    std::uint32_t code_a = 0;
    std::uint32_t code_b = 0;
    float level = 0.0f;
    float weight_a[24];
    float weight_b[24];
    for (int i = 0; i < 48; ++i) {
        float sum = 0.0f;
        float energy = 0.0f;
        for (int k = 0; k < 3; ++k) {
            const int p = 49 * k + i;
            int slot = d.soft_head + p / 3;
            if (slot >= kSymbolsPerWord) slot -= kSymbolsPerWord;
            sum += d.soft[slot][p % 3];
            energy += d.margin[slot][p % 3];
        }
        level += energy < 0.0f ? -energy : energy;
        // Position 2j is bit 23 - j of codeword A, 2j + 1 bit 23 - j of B.
        const int bit = 23 - i / 2;
        const std::uint32_t one = sum > 0.0f ? 1u : 0u;
        const float w = sum < 0.0f ? -sum : sum;
        if (i % 2 == 0) {
            code_a |= one << bit;
            weight_a[bit] = w;
        } else {
            code_b |= one << bit;
            weight_b[bit] = w;
        }
    }
    d.codeword_a = static_cast<int>(code_a);
    d.codeword_b = static_cast<int>(code_b);
    d.level = d.measured ? level / 48.0f : 0.0f;
    d.noise = 0.0f;
    if (d.measured) {
        float noise = 0.0f;
        for (const auto& tones : d.tones) {
            float energy = 0.0f;
            float peak = 0.0f;
            for (const float t : tones) {
                energy += t * t;
                peak = t > peak ? t : peak;
            }
            noise += energy - peak * peak;
        }
        d.noise = noise / (7.0f * kSymbolsPerWord);
    }
    const GolayResult ra = soft_decode(code_a, weight_a);
    const GolayResult rb = soft_decode(code_b ^ 0xFFF, weight_b);  // B's check bits go inverted
    d.codeword_a = (ra.data << 12) | rb.data;
    d.golay_errors = ra.errors > rb.errors ? ra.errors : rb.errors;
    d.soft_decoded = d.measured;
}

namespace {

// The copies of the window, each decoded on its own (both halves within
// the code's three corrections), that read the word decoded from the soft
// sums.
int copies_reading(const WordDecoder& d, AleWord word) {
    int n = 0;
    for (const std::uint64_t copy : d.copy) {
        const auto a = static_cast<int>(gather_even(copy >> 2));
        const auto b = static_cast<int>(gather_even(copy >> 1));
        const GolayResult ra = golay_decode(a >> 12, a & 0xFFF);
        const GolayResult rb = golay_decode(b >> 12, (b & 0xFFF) ^ 0xFFF);
        if (ra.errors <= 3 && rb.errors <= 3 && ((ra.data << 12) | rb.data) == word) ++n;
    }
    return n;
}

}  // namespace

bool word_decoder_doubtful(const WordDecoder& d, int frame_errors) {
    return d.golay_errors >= kGolayMaxCorrected && d.golay_errors <= frame_errors && d.vote_errors > kCorrectedVotes &&
           copies_reading(d, d.codeword_a & kAleWordMask) < 2;
}

bool word_decoder_poor(const WordDecoder& d, int frame_errors, int frame_votes, float reference_level) {
    if (d.golay_errors > frame_errors) return true;
    if (d.vote_errors <= frame_votes) return false;
    if (!d.soft_decoded || d.vote_errors > frame_votes + kSoftVoteAllowance) return true;
    if (d.golay_errors == 0) return false;
    if (reference_level > 0.0f && d.golay_errors <= kLevelCorrections && d.level >= kLevelShare * reference_level)
        return false;
    return copies_reading(d, d.codeword_a & kAleWordMask) < 2;
}

void word_decoder_window(const WordDecoder& d, std::uint8_t out[kCodedBitsPerWord]) {
    for (int c = 0; c < 3; ++c) {
        for (int i = 0; i < 49; ++i) {
            out[49 * c + i] = static_cast<std::uint8_t>((d.copy[c] >> (48 - i)) & 1);
        }
    }
}

void WordReceiver::init(int ring_size) {
    if (ring_ == nullptr && ring_size > 0) {
        slots_ = new std::vector<RingSlot>(static_cast<std::size_t>(ring_size));
        ring_ = queue_create(ring_size);
        // A word or an end of transmission wakes the engine thread.
        if (ring_) ring_->waker = &evt_engine_wake();
    }
    for (auto& d : decoders_) d = WordDecoder{};
    for (auto& d : between_) d = WordDecoder{};
    for (auto& f : sync_seen_) f.store(false);
    for (auto& d : ladder_) d = WordDecoder{};
    ladder_early_ = WordDecoder{};
    waiting_late_ = false;
    candidate_ = SyncCandidate{};
    for (NearSync& n : near_) n = NearSync{};
    waiting_record_ = RxWordRecord{};
    waiting_raw_ = 0;
    waiting_quality_ = 0;
    whole_level_ = 0.0f;
    for (float& m : last_early_) m = 0.0f;
    chosen_ = 0;
    track_offset_ = 0;
    chosen_shared_.store(0);
    bit_counter_ = 0;
    previous_word_ = 0;
    realigned_ = false;
    holding_ = false;
    reset_request_.store(false);
    lost_request_.store(false);
    lost_tribits_ = -1;
    hunted_ = 0;
    since_reread_ = kSymbolsPerWord;
    lp_rx_reset();
    if (demod_ != nullptr) demod_->reset_sync();
}

void WordReceiver::symbol() {
    if (demod_ == nullptr) return;
    if (reset_request_.exchange(false)) {
        // The decoders that were not tracking still hold the start of the
        // last frame, a tribit or so short of a whole word: left there, the
        // next tribit would complete it and sync on that old word.
        for (auto& d : decoders_) d = WordDecoder{};
        for (auto& d : between_) d = WordDecoder{};
        waiting_late_ = false;
        candidate_.waiting = false;
        for (NearSync& n : near_) n.valid = false;
        holding_ = false;
        hunted_ = 0;
        since_reread_ = kSymbolsPerWord;
        demod_->reset_sync();
        lost_tribits_ = lost_request_.exchange(false) ? 0 : -1;
    }
    if (lost_tribits_ >= 0 && ++lost_tribits_ >= kRxLostFrameWords * kSymbolsPerWord) {
        lost_tribits_ = -1;
        RxWordRecord lost{};
        lost.poor = 1;
        lost.golay_errors = 4;
        lost.vote_errors = 48;
        lost.lost = 1;
        post_rx_word(lost);
    }
    history_entry_ = demod_->history_entry;
    history_tones_ = demod_->history_tones;
    if (!demod_->is_synchronised() && demod_->reread != nullptr) {
        const double hz = demod_->offset_hz();
        note_offset(hz);
        if (reread_due(hz) && reread(hz)) return;
    }
    advance(true);
}

// One tribit from the history being read (see acquire for test).
void WordReceiver::advance(bool test) {
    bit_counter_ += 3;
    ++tribits_;
    if (!demod_->is_synchronised()) {
        acquire(test);
    } else {
        track();
    }
    if (history_tones_ != nullptr) history_tones_(kSymbolPeriod - kSideLook, last_early_);
}

// Hunting: the estimate the tribit about to be taken is read at.
void WordReceiver::note_offset(double hz) {
    const int i = static_cast<int>((tribits_ + 1) % kRereadTribits);
    hunt_hz_[i] = hz;
    if (hunted_ <= kRereadTribits) ++hunted_;
    if (since_reread_ < kSymbolsPerWord) ++since_reread_;
}

bool WordReceiver::reread_due(double hz) const {
    if (hunted_ <= kSymbolsPerWord || since_reread_ < kRereadGapTribits || db_lp_enabled()) return false;
    if (std::fabs(hz) < kRereadAwayHz || demod_->offset_coherence() < kRereadCoherence) return false;
    const std::uint32_t now = tribits_ + 1;
    if (now - close_at_ > static_cast<std::uint32_t>(kRereadCloseTribits)) return false;
    for (int k = 1; k < kRereadSettledTribits; ++k) {
        if (std::fabs(hz - hunt_hz_[(now - static_cast<std::uint32_t>(k)) % kRereadTribits]) > kRereadSettledHz)
            return false;
    }
    for (int k = 0; k < hunted_ - 1; ++k) {
        if (std::fabs(hz - hunt_hz_[(now - static_cast<std::uint32_t>(k)) % kRereadTribits]) >= kRereadMoveHz)
            return true;
    }
    return false;
}

// The hunt run again over the tribits in the decoders' windows and those
// since the last second reading (up to a word period more), read at hz,
// this tribit the last of them: the decoders start empty, take the first
// word period's tribits without looking for a word and then look at every
// tribit as they did the first time. A word found starts the frame and the
// tribits after it are tracked (true). Otherwise the hunt stands as it did
// before (false) and goes on with this tribit as read the first time: the
// second reading finds words, it changes no other reading.
bool WordReceiver::reread(double hz) {
    // Not the oldest tribit since the decoders were cleared: it may have
    // come in part before the demodulator's reset (its samples not kept).
    const int periods = std::min(hunted_ - 1, kSymbolsPerWord + since_reread_);
    const WordDecoder kept_decoders[kDecoderCount] = {decoders_[0], decoders_[1], decoders_[2], decoders_[3]};
    const WordDecoder kept_between[kDecoderCount] = {between_[0], between_[1], between_[2], between_[3]};
    const SyncCandidate kept_candidate = candidate_;
    NearSync kept_near[2 * kDecoderCount];
    for (int k = 0; k < 2 * kDecoderCount; ++k) kept_near[k] = near_[k];
    float kept_early[8];
    std::memcpy(kept_early, last_early_, sizeof kept_early);
    const std::uint32_t kept_tribits = tribits_;
    const int kept_bits = bit_counter_;

    for (auto& d : decoders_) d = WordDecoder{};
    for (auto& d : between_) d = WordDecoder{};
    candidate_.waiting = false;
    for (NearSync& n : near_) n.valid = false;
    for (float& m : last_early_) m = 0.0f;
    tribits_ = tribits_ + 1 - static_cast<std::uint32_t>(periods);
    history_entry_ = demod_->reread_history_entry;
    history_tones_ = demod_->reread_history_tones;
    replay_index_ = 0;
    const int read = demod_->reread(hz, periods, &WordReceiver::reread_period, this);
    history_entry_ = demod_->history_entry;
    history_tones_ = demod_->history_tones;
    since_reread_ = 0;
    if (read > 0) rereads_.fetch_add(1, std::memory_order_relaxed);
    if (read > 0 && demod_->is_synchronised()) return true;
    for (int i = 0; i < kDecoderCount; ++i) {
        decoders_[i] = kept_decoders[i];
        between_[i] = kept_between[i];
    }
    candidate_ = kept_candidate;
    for (int k = 0; k < 2 * kDecoderCount; ++k) near_[k] = kept_near[k];
    std::memcpy(last_early_, kept_early, sizeof kept_early);
    tribits_ = kept_tribits;
    bit_counter_ = kept_bits;
    // Not read (the demodulator's samples were cleared meanwhile): from
    // here on only what it keeps from now.
    if (read == 0) hunted_ = 0;
    return false;
}

void WordReceiver::reread_period(void* self) {
    auto* r = static_cast<WordReceiver*>(self);
    r->advance(r->replay_index_ >= kSymbolsPerWord - 1);
    ++r->replay_index_;
}

bool WordReceiver::pop_modem_event(AleModemEvent* out) {
    auto* slot = static_cast<RingSlot*>(queue_get(ring_));
    if (slot == nullptr) return false;
    *out = slot->event;
    slot->busy.store(false, std::memory_order_release);
    return true;
}

int WordReceiver::word_sync_seen() {
    int seen = 0;
    for (auto& f : sync_seen_) {
        if (f.exchange(false)) seen = 1;
    }
    return seen;
}

void WordReceiver::reset() {
    lost_request_.store(false);
    reset_request_.store(true);
    lp_rx_reset();
}

void WordReceiver::reset_after_error() {
    lost_request_.store(true);
    reset_request_.store(true);
    lp_rx_reset();
}

void ale_rx_attach_demodulator(const AleRxDemodulator* demod) { receiver().attach_demodulator(demod); }
void ale_rx_init(int ring_size) { receiver().init(ring_size); }
void ale_rx_symbol() { receiver().symbol(); }
bool ale_pop_modem_event(AleModemEvent* out) { return receiver().pop_modem_event(out); }
void ale_post_rx_word(const RxWordRecord& record) { receiver().post_rx_word(record); }
void ale_post_tx_underrun() { receiver().post_tx_underrun(); }
long ale_rx_dropped_words() { return receiver().dropped_words(); }
int ale_rx_word_sync_seen() { return receiver().word_sync_seen(); }
void ale_rx_reset() { receiver().reset(); }
void ale_rx_reset_after_error() { receiver().reset_after_error(); }
int ale_rx_frame_mode() { return receiver().frame_mode(); }
void ale_rx_set_frame_mode(int mode) { receiver().set_frame_mode(mode); }
int ale_rx_chosen_decoder() { return receiver().chosen_decoder(); }
void ale_rx_set_dbm_capture(bool on) { receiver().set_dbm_capture(on); }
long ale_rx_rereads() { return receiver().rereads(); }
