#include "ale/protection/lp_air.h"

#include <atomic>

#include "ale/coding/ale_room_hooks.h"
#include "ale/coding/aqc_coding.h"
#include "ale/send/ale_compose.h"
#include "core/ale_chars.h"
#include "core/ale_events.h"
#include "core/db.h"
#include "platform/plat_sync.h"

namespace {

// Bit of the AL2 level in a key slot's level flags (bit n for level n).
constexpr int kAl2Flag = 1 << LP_AL2;

// Two more receive contexts, AL1 one minute back (word numbers 0 and 1),
// searched in the first seconds of a minute only: the sender's seed time is
// the moment its word has gone out, and the receiver reads its clock once
// the word has come through its sound card and decoder, so a word sent in
// the last moments of a minute is searched in the next one. AL2 has its
// step back in contexts 5 and 6.
constexpr int kLpLateContexts = 2;
constexpr int kLpLateSeconds = 3;
constexpr int kLpRxSlots = kLpRxContexts + kLpLateContexts;
// A DATA word of three NUL characters: no character of any set.
constexpr AleWord kBlankReading = 0;

bool is_basic_reading(const LpSeedRecord& r) { return ale_word_is_basic(static_cast<std::uint32_t>(r.last_word)) != 0; }
int preamble_of(int w) { return ale_word_preamble(w); }

bool starts_frame(int pre) { return pre == PRE_TO || pre == PRE_THRU || pre == PRE_TIS || pre == PRE_TWS; }

bool is_tis_or_tws(int pre) { return pre == PRE_TIS || pre == PRE_TWS; }

// A word, as received, that goes on from the clear text before it: a
// text word, DATA after REP or the CMD word and REP after DATA.
bool continues_text(AleWord w, AleWord before) {
    return ale_word_is_text(static_cast<std::uint32_t>(w)) &&
           preamble_of(w) == (preamble_of(before) == PRE_DATA ? PRE_REP : PRE_DATA);
}

// A reading that concludes the frame: a TIS or TWS word of the basic set.
bool concludes(const LpSeedRecord& r) { return is_basic_reading(r) && is_tis_or_tws(preamble_of(r.last_word)); }

}  // namespace

// The station's linking protection on the air: the cipher context, the
// transmit seed and the receive side's state, under one lock. The lp_
// functions of this file act on the process's one protection.
class LinkProtection {
public:
    void alloc_context();
    void tx_word(AleWord& w);
    bool rx_word(AleWord& w);
    bool try_word(LpRxTrial& trial, int index, AleWord& w, int quality);
    void keep(LpRxTrial& trial, int index);
    void rx_reset();
    void rx_clear_text();
    void pass_dtm(int n);
    void pass_dbm(int n);
    int level_in_force() const;
    int apply_encrypt(LpSeedRecord& record, int w);
    int apply_decrypt(LpSeedRecord& record, int w);
    int rx_state();
    LpSeedRecord tx_seed();
    int rx_current_context();

private:
    friend class LpRxTrial;

    // The receive side's whole state, one value so that word acquisition can
    // try each decoder's word from the same state and keep one result.
    struct RxState {
        LpSeedRecord rx[kLpRxSlots];
        int candidates[kLpRxSlots] = {};
        int context_count = kLpRxContexts;  // contexts searched
        int candidate_count = 0;
        int current = -1;  // receive context in use, -1 before the first search
        int state = LP_RX_SEARCH;
        int clear_count = 0;
        AleWord previous = 0;
        bool in_frame = false;    // a word of this frame has been handed on
        bool concluded = false;   // a TIS or TWS word of this frame has been handed on
        bool after_poor = false;  // locked on counting a poor word at word number 1
        bool misfit = false;      // the last word was a clean one the followed seed did not fit
        int own_level = LP_AL1;   // the level this station's key sends at
        // Clear text: a word held back that may be the next text word or the
        // frame's protected conclusion, with both its readings.
        bool holding = false;
        AleWord held_text = 0;
        AleWord held_conclusion = 0;
        // Set by one step: the reading of the word held back before it, now
        // told (-1: none), and whether this step's word is held back.
        AleWord released = -1;
        bool hold = false;
        bool may_hold = false;  // the caller can hold a word back
    };

    // The first word of each of this station's own addresses, as a TO word
    // carries it (a short address filled out), for the ranking. The audio
    // thread reads them here, under the protection's lock: a copy of the
    // database's table taken at every search of the receive seeds, when the
    // database lock is free. The engine thread may hold that lock while it
    // changes or saves the tables, and the audio thread does not wait for it;
    // the copy taken last serves until then.
    struct OwnFirstWords {
        int chars[kDbOwnAddresses][3] = {};
        int count = 0;
    };

    // What one receive step made of a word.
    enum StepResult {
        STEP_VALID,      // handed on as the followed seed decrypted it
        STEP_NO_FIT,     // no seed makes sense of it: the frame ends
        STEP_LOST_SEED,  // the followed seed stopped fitting: handed on as it
                         // decrypted it, the next word searched afresh
        STEP_POOR,       // makes no sense where it stands: a poor word
        STEP_HOLD,       // held back until the next word tells what it is
    };

    // A trial ended unkept: the receive state as it was before it.
    void abandon_trial() { rxs_ = trial_before_; }

    bool is_aqc_reading(const LpSeedRecord& r) const;
    bool valid(const LpSeedRecord& r) const;
    bool fits(LpSeedRecord& r, AleWord w);
    void new_tx_seed();
    int pack_and_encrypt(AleWord w);
    void build_contexts();
    void set_current(int i);
    void copy_own_addresses();
    bool names_this_station(int w) const;
    int choose_candidate(const int* list, int count) const;
    void try_all_contexts(AleWord w);
    bool try_number(LpSeedRecord& r, int n, AleWord w);
    bool try_forward(LpSeedRecord& r, AleWord w);
    bool repeats_previous(const LpSeedRecord& r) const;
    bool plausible(const LpSeedRecord& r) const;
    bool after_word_one(LpSeedRecord& c, AleWord w, bool any_word_2);
    void narrow_candidates(AleWord w);
    bool continues_conclusion(const LpSeedRecord& r) const;
    int follow_next(int pre, bool data_locks_after_to) const;
    StepResult clear_text_step(LpSeedRecord& c, AleWord w, bool poor);
    // One receive step under the lock.
    StepResult rx_step(AleWord w, bool poor = false);
    void count_word(LpSeedRecord& c, AleWord w);
    StepResult rx_step_poor(AleWord w);
    StepResult rx_word_locked(AleWord& w, int quality);
    void publish_level();

    CriticalSection lock_;
    LpCipherContext cipher_;

    LpSeedRecord tx_seed_;
    int tx_last_tag_ = TAG_NONE;  // tag of the word protected last

    RxState rxs_;
    // Word acquisition (audio thread, under the lock): the state before the
    // trials and each decoder's state after its own.
    RxState trial_before_;
    RxState trial_after_[kLpTrialWords];
    // Level of the current receive context, read by the frame handler without the lock.
    std::atomic<int> level_in_force_{LP_AL0};

    OwnFirstWords own_;
};

namespace {

// The process's one protection, constructed on first use and never destroyed.
LinkProtection& protection() {
    static LinkProtection* instance = new LinkProtection();
    return *instance;
}

}  // namespace

// A reading (a record's last decryption) that may be the sender's word:
// three characters of the basic set, or a valid AQC-ALE word. AQC-ALE
// words go on the air unprotected (they carry no protection tag), so an
// AQC-ALE reading counts only through the clear context; through a
// protected seed half of all wrong seeds would pass the AQC-ALE check.
// Unlike the receiver's frame-start test this leaves the frame mode alone,
// since it also runs on every word inside a frame.
//
// At the start of a frame an AQC-ALE reading counts only at a station in
// AQC-ALE mode: a protected word sent under another key reads through the
// clear context as a valid AQC-ALE word one time in two, and would start
// AQC-ALE frames out of every protected call heard. Inside a frame it
// counts only in an AQC-ALE frame: through the words of a protected 2G
// frame the clear context would otherwise stay a candidate beside the
// sender's seed, one word in two, and take over where that seed stops
// fitting (after the frame's conclusion, on the silence that follows).
bool LinkProtection::is_aqc_reading(const LpSeedRecord& r) const {
    if (r.level != LP_AL0 || !aqc_word_check(r.last_word)) return false;
    return rxs_.in_frame ? ale_room_rx_frame_mode() == FRAME_ALTERNATE : db_aqc_mode() == 1;
}
bool LinkProtection::valid(const LpSeedRecord& r) const { return is_basic_reading(r) || is_aqc_reading(r); }

bool LinkProtection::fits(LpSeedRecord& r, AleWord w) {
    apply_decrypt(r, w);
    return valid(r);
}

// The key and frequency come from the copy the database publishes for the
// audio threads, never from its tables, which other threads change under a
// lock these threads do not wait for.
void LinkProtection::new_tx_seed() {
    const DbChannelKey channel = db_current_channel_key();
    lp_load_key(cipher_, channel.key);
    lp_set_level(tx_seed_, (channel.key.levels & kAl2Flag) ? LP_AL2 : LP_AL1);
    lp_set_frequency(tx_seed_, static_cast<unsigned>(channel.tx_freq));
    // The moment this word will have been sent, behind what is queued.
    AleTime t;
    ale_time_now(&t);
    ale_time_add_ms(&t, ale_tx_remaining_ms() + kWordPeriodMs);
    lp_seed_from_time(tx_seed_, t);
}

int LinkProtection::pack_and_encrypt(AleWord w) {
    lp_pack_seed(tx_seed_);
    return apply_encrypt(tx_seed_, w & kAleWordMask);
}

void LinkProtection::build_contexts() {
    copy_own_addresses();
    const DbChannelKey channel = db_current_channel_key();
    lp_load_key(cipher_, channel.key);
    rxs_.own_level = (channel.key.levels & kAl2Flag) ? LP_AL2 : LP_AL1;
    LpSeedRecord base;
    lp_set_frequency(base, static_cast<unsigned>(channel.rx_freq));
    AleTime t;
    ale_time_now(&t);
    lp_seed_from_time(base, t);
    for (auto& r : rxs_.rx) r = base;
    const int levels[kLpRxSlots] = {LP_AL0, LP_AL2, LP_AL2, LP_AL2, LP_AL2, LP_AL2,
                                    LP_AL2, LP_AL1, LP_AL1, LP_AL1, LP_AL1};
    for (int i = 0; i < kLpRxSlots; ++i) lp_set_level(rxs_.rx[i], levels[i]);
    rxs_.context_count = t.seconds < kLpLateSeconds ? kLpRxSlots : kLpRxContexts;
    lp_seed_back(rxs_.rx[9]);
    lp_seed_back(rxs_.rx[10]);
    lp_step_seed(rxs_.rx[10]);
    lp_step_seed(rxs_.rx[2]);
    lp_seed_forward(rxs_.rx[3]);
    lp_seed_forward(rxs_.rx[4]);
    lp_step_seed(rxs_.rx[4]);
    lp_seed_back(rxs_.rx[5]);
    lp_seed_back(rxs_.rx[6]);
    lp_step_seed(rxs_.rx[6]);
    lp_step_seed(rxs_.rx[8]);
    for (auto& r : rxs_.rx) lp_pack_seed(r);
}

void LinkProtection::set_current(int i) { rxs_.current = i; }

// Which of several candidates is followed, most likely first:
// 1. a reading of the kind expected: inside a frame the frame's own kind
//    (AQC-ALE or ALE), at the start of one the kind this station's mode
//    sends;
// 2. a context at the level this station's key sends at (the network's
//    level) or the clear one, before one at the other protected level;
// 3. a TO reading that names this station (the first word of an address
//    of its own): a wrong seed reads a TO word about one time in three
//    hundred, seldom one addressed here, and a call or an acknowledgement
//    with a garbled first word may never be answered;
// 4. by the reading's preamble: TO, then THRU, then TWS, then any other;
// 5. the station's own level before the clear context;
// 6. the likelier seed time: the receiver's own, then a step back, then a
//    step ahead (the receiver reads its clock once the word has come in, a
//    little after the moment the sender's seed was made for); then list
//    order (word number 0 before 1).
constexpr int kSeedPrior[kLpRxSlots] = {0, 0, 0, 2, 2, 1, 1, 0, 0, 1, 1};

void LinkProtection::copy_own_addresses() {
    std::unique_lock<CriticalSection> db_hold(db_lock(), std::try_to_lock);
    if (!db_hold.owns_lock()) return;
    const OwnAddressRecord* own = db_own_table();
    own_.count = 0;
    for (int i = 0; own != nullptr && i < kDbOwnAddresses; ++i) {
        if (own[i].in_use == 0 || own[i].name[0] == '\0') continue;
        int* chars = own_.chars[own_.count++];
        for (int j = 0, end = 0; j < 3; ++j) {
            if (own[i].name[j] == '\0') end = 1;
            chars[j] = end ? kAddressFill : static_cast<unsigned char>(own[i].name[j]);
        }
    }
}

bool LinkProtection::names_this_station(int w) const {
    if (preamble_of(w) != PRE_TO) return false;
    const int chars[3] = {ale_word_char1(w), ale_word_char2(w), ale_word_char3(w)};
    for (int i = 0; i < own_.count; ++i) {
        if (own_.chars[i][0] == chars[0] && own_.chars[i][1] == chars[1] && own_.chars[i][2] == chars[2]) return true;
    }
    return false;
}

int LinkProtection::choose_candidate(const int* list, int count) const {
    const bool prefer_aqc = rxs_.in_frame ? ale_room_rx_frame_mode() == FRAME_ALTERNATE : db_aqc_mode() == 1;
    int best = -1, best_rank = 0;
    for (int k = 0; k < count; ++k) {
        const LpSeedRecord& r = rxs_.rx[list[k]];
        const int pre = preamble_of(r.last_word);
        const int pre_rank = pre == PRE_TO ? 0 : pre == PRE_THRU ? 1 : pre == PRE_TWS ? 2 : 3;
        const bool expected_kind = prefer_aqc ? is_aqc_reading(r) : is_basic_reading(r);
        const bool own = r.level == rxs_.own_level;
        const int rank = (expected_kind ? 0 : 1024) + (own || r.level == LP_AL0 ? 0 : 512) +
                         (names_this_station(r.last_word) ? 0 : 256) + pre_rank * 64 + (own ? 0 : 16) +
                         kSeedPrior[list[k]];
        if (best < 0 || rank < best_rank) {
            best = list[k];
            best_rank = rank;
        }
    }
    return best;
}

void LinkProtection::try_all_contexts(AleWord w) {
    rxs_.candidate_count = 0;
    for (int i = 0; i < rxs_.context_count; ++i) {
        if (fits(rxs_.rx[i], w)) rxs_.candidates[rxs_.candidate_count++] = i;
    }
    if (rxs_.candidate_count > 0) set_current(choose_candidate(rxs_.candidates, rxs_.candidate_count));
}

bool LinkProtection::try_number(LpSeedRecord& r, int n, AleWord w) {
    r.word_number = n;
    lp_pack_seed(r);
    return fits(r, w);
}

bool LinkProtection::try_forward(LpSeedRecord& r, AleWord w) {
    lp_seed_forward(r);
    lp_pack_seed(r);
    return fits(r, w);
}

// The reading has the characters of the word handed on before it.
bool LinkProtection::repeats_previous(const LpSeedRecord& r) const {
    constexpr int kChars = (1 << 21) - 1;
    return (r.last_word & kChars) == (rxs_.previous & kChars);
}

// A reading that the validity test cannot vouch for but that a frame
// carries after its address: a CMD word (an LQA report, a message header)
// or a word of the expanded character set (message text).
bool LinkProtection::plausible(const LpSeedRecord& r) const {
    return valid(r) || preamble_of(r.last_word) == PRE_CMD ||
           ale_word_is_text(static_cast<std::uint32_t>(r.last_word) & kAleWordMask);
}

// The reading of the next word for a seed at word number 1 or more: the
// sender's next word is word number 0 of a new seed time (the scanning
// call's alternation, or the first TO word: mostly the address once more,
// maybe one step later) or the next word number of the same time, word
// number 2 after 1 (the rest of the frame, often an LQA CMD word that the
// validity test rejects). Word "2" below is that next one. A wrong
// seed passes the test about one time in forty, so the first reading that
// passes is not taken blindly: a word-0 reading that repeats the word
// before (this time, then one step later), then a word-2 reading that
// passes, then (when `any_word_2`) one that a frame may carry, then a
// word-0 reading that may start a frame. c keeps the reading chosen, or
// word number 2 when none will do (false).
bool LinkProtection::after_word_one(LpSeedRecord& c, AleWord w, bool any_word_2) {
    LpSeedRecord r0 = c, later = c, r2 = c;
    const bool fit0 = try_number(r0, 0, w);
    const bool fit_later = try_forward(later, w);
    // The next word of the same time: word number 2 after 1, and so on.
    lp_step_seed(r2);
    lp_pack_seed(r2);
    const bool fit2 = fits(r2, w);
    if (fit0 && repeats_previous(r0)) {
        c = r0;
    } else if (fit_later && repeats_previous(later)) {
        c = later;
    } else if (fit2 || (any_word_2 && plausible(r2))) {
        c = r2;
    } else if (fit0 && starts_frame(preamble_of(r0.last_word))) {
        c = r0;
    } else if (fit_later && starts_frame(preamble_of(later.last_word))) {
        c = later;
    } else {
        c = r2;
        return false;
    }
    return true;
}

void LinkProtection::narrow_candidates(AleWord w) {
    int kept = 0;
    for (int k = 0; k < rxs_.candidate_count; ++k) {
        LpSeedRecord& c = rxs_.rx[rxs_.candidates[k]];
        // The seed followed so far also keeps on a word a frame may carry.
        const bool followed = rxs_.candidates[k] == rxs_.current;
        const bool keep =
            c.word_number == 0 ? (try_number(c, 1, w) || (followed && plausible(c))) : after_word_one(c, w, followed);
        if (!keep) continue;
        // Two contexts that have come to the same seed (context 8 is context
        // 7 a word on) are one candidate: the one followed, else the first.
        bool same = false;
        for (int j = 0; j < kept && !same; ++j) {
            LpSeedRecord& other = rxs_.rx[rxs_.candidates[j]];
            if (other.level == c.level && other.seed == c.seed) {
                same = true;
                if (rxs_.candidates[k] == rxs_.current) rxs_.candidates[j] = rxs_.current;
            }
        }
        if (!same) rxs_.candidates[kept++] = rxs_.candidates[k];
    }
    // The word handed on is the decryption of a context the test accepted:
    // the one followed so far while it still fits, else the choice among
    // those left.
    bool current_kept = false;
    for (int k = 0; k < kept; ++k) current_kept = current_kept || rxs_.candidates[k] == rxs_.current;
    rxs_.candidate_count = kept;
    if (kept > 0 && !current_kept) set_current(choose_candidate(rxs_.candidates, kept));
}

// A reading that may follow the frame's TIS or TWS word: the next piece of
// its address, which goes out as DATA, REP, DATA, REP after the first word.
bool LinkProtection::continues_conclusion(const LpSeedRecord& r) const {
    if (!is_basic_reading(r)) return false;
    const int pre = preamble_of(r.last_word), before = preamble_of(rxs_.previous);
    return pre == (before == PRE_DATA ? PRE_REP : PRE_DATA);
}

// The next state in FOLLOW after a word the followed seed made sense of.
int LinkProtection::follow_next(int pre, bool data_locks_after_to) const {
    switch (pre) {
        case PRE_FROM:
        case PRE_CMD: return LP_RX_SEARCH;
        case PRE_TIS:
        case PRE_TWS: return LP_RX_PAIRED;
        case PRE_DATA:
            return (data_locks_after_to && preamble_of(rxs_.previous) == PRE_TO) ? LP_RX_LOCKED_AFTER_TO : LP_RX_PAIRED;
        default: return LP_RX_FOLLOW;  // THRU, TO, REP
    }
}

// Clear text (an AMD message) goes out unprotected between protected
// words, and ends at the frame's protected conclusion. A protected word
// looks like the next text word about one time in sixty-four, and a text
// word's decryption looks like a conclusion about one time in 150; either
// way the message would be lost. So a word that reads both ways is held
// back, and the word after it tells: after text comes more text or the
// conclusion, after the conclusion the rest of its address or the end of
// the frame (noise, silence, poor words).
LinkProtection::StepResult LinkProtection::clear_text_step(LpSeedRecord& c, AleWord w, bool poor) {
    lp_step_seed(c);
    lp_pack_seed(c);
    apply_decrypt(c, w);
    if (rxs_.holding) {
        rxs_.holding = false;
        const bool more_text = !poor && (concludes(c) || (continues_text(w, rxs_.held_text) && [&] {
                                             const AleWord before = rxs_.previous;
                                             rxs_.previous = rxs_.held_conclusion;
                                             const bool address = continues_conclusion(c);
                                             rxs_.previous = before;
                                             return !address;
                                         }()));
        if (!more_text) {
            // The word held back concluded the frame; this one is read as
            // the locked seed reads what follows a conclusion.
            rxs_.released = rxs_.held_conclusion;
            rxs_.previous = rxs_.held_conclusion;
            rxs_.concluded = true;
            rxs_.state = LP_RX_LOCKED;
            return continues_conclusion(c) ? STEP_VALID : STEP_POOR;
        }
        rxs_.released = rxs_.held_text;
        rxs_.previous = rxs_.held_text;
    }
    const bool text = continues_text(w, rxs_.previous);
    if (text && concludes(c) && rxs_.may_hold && !poor) {
        rxs_.holding = true;
        rxs_.held_text = w;
        rxs_.held_conclusion = c.last_word;
        return STEP_HOLD;
    }
    if (text) {
        c.last_word = w;
    } else {
        rxs_.state = LP_RX_LOCKED;
    }
    return STEP_VALID;
}

LinkProtection::StepResult LinkProtection::rx_step(AleWord w, bool poor) {
    LpSeedRecord* c = rxs_.current >= 0 ? &rxs_.rx[rxs_.current] : nullptr;
    switch (rxs_.state) {
        case LP_RX_SEARCH:
            build_contexts();
            try_all_contexts(w);
            if (rxs_.candidate_count == 0) return STEP_NO_FIT;
            if (rxs_.candidate_count == 1) {
                rxs_.state = is_tis_or_tws(preamble_of(rxs_.rx[rxs_.current].last_word)) ? LP_RX_PAIRED : LP_RX_FOLLOW;
            } else {
                rxs_.state = LP_RX_NARROW;
            }
            return STEP_VALID;
        case LP_RX_NARROW: {
            const int followed = rxs_.current;
            narrow_candidates(w);
            if (rxs_.candidate_count == 0) return STEP_NO_FIT;
            // The conclusion was read under the seed followed; what comes
            // after it (the rest of its address, a repeat of it) is sent
            // under the same seed. Another candidate that makes sense of
            // the word does so by chance: the word is a poor one, and the
            // frame ends on it.
            if (rxs_.concluded && rxs_.current != followed) {
                rxs_.current = followed;
                rxs_.candidates[0] = followed;
                rxs_.candidate_count = 1;
                rxs_.state = LP_RX_LOCKED;
                return STEP_POOR;
            }
            if (rxs_.candidate_count == 1) {
                const int pre = preamble_of(rxs_.rx[rxs_.current].last_word);
                if (rxs_.rx[rxs_.current].word_number >= 2) {
                    // Following checks word numbers 0 and 1 only; further
                    // on the seed is locked, as it is from FOLLOW.
                    rxs_.state = LP_RX_LOCKED;
                } else if (is_tis_or_tws(pre)) {
                    rxs_.state = LP_RX_PAIRED;
                } else if (pre == PRE_DATA && preamble_of(rxs_.previous) == PRE_TO) {
                    rxs_.state = LP_RX_LOCKED_AFTER_TO;
                } else {
                    rxs_.state = LP_RX_FOLLOW;
                }
            }
            return STEP_VALID;
        }
        case LP_RX_FOLLOW:
            if (c == nullptr) return STEP_VALID;
            if (c->word_number == 1) {
                // Word number 0 (now or a step later) goes on following;
                // word number 2, or nothing that fits, locks the seed.
                const bool fit = after_word_one(*c, w, true);
                rxs_.state =
                    (fit && c->word_number == 0) ? follow_next(preamble_of(c->last_word), false) : LP_RX_LOCKED;
                return STEP_VALID;
            }
            if (try_number(*c, 1, w)) {
                rxs_.state = follow_next(preamble_of(c->last_word), true);
                return STEP_VALID;
            }
            rxs_.state = LP_RX_SEARCH;
            return STEP_LOST_SEED;
        case LP_RX_PAIRED:
            if (c == nullptr) return STEP_VALID;
            if (c->word_number == 1) {
                // Word number 0 now or a step later; a reading that repeats
                // the word before (the pairs of a sounding) comes first.
                LpSeedRecord now = *c, later = *c;
                const bool fit_now = try_number(now, 0, w), fit_later = try_forward(later, w);
                const bool later_first = fit_later && repeats_previous(later) && !(fit_now && repeats_previous(now));
                if (!fit_now && !fit_later) {
                    *c = later;
                    return STEP_NO_FIT;
                }
                *c = (fit_now && !later_first) ? now : later;
                return STEP_VALID;
            }
            return try_number(*c, 1, w) ? STEP_VALID : STEP_NO_FIT;
        case LP_RX_LOCKED_AFTER_TO:
        case LP_RX_LOCKED:
            if (c == nullptr) return STEP_VALID;
            lp_step_seed(*c);
            lp_pack_seed(*c);
            apply_decrypt(*c, w);
            if (rxs_.after_poor) {
                // Word 3 of the locked seed, or a search of the clock's seeds
                // when that makes no sense and a search does.
                rxs_.after_poor = false;
                if (!plausible(*c)) {
                    const RxState locked = rxs_;
                    build_contexts();
                    try_all_contexts(w);
                    if (rxs_.candidate_count == 0) {
                        rxs_ = locked;
                        rxs_.after_poor = false;
                    } else if (rxs_.candidate_count == 1) {
                        rxs_.state =
                            is_tis_or_tws(preamble_of(rxs_.rx[rxs_.current].last_word)) ? LP_RX_PAIRED : LP_RX_FOLLOW;
                        return STEP_VALID;
                    } else {
                        rxs_.state = LP_RX_NARROW;
                        return STEP_VALID;
                    }
                }
            }
            // After the frame's TIS or TWS word only the rest of that
            // address may follow. What the seed makes of the noise or
            // silence after the frame passes the validity test one time in
            // forty, with any preamble: a TO or THRU reading there would
            // cut the address short and lose the frame. Anything but the
            // address's next word is a poor word, which ends the frame as
            // it does unprotected.
            return rxs_.concluded && !continues_conclusion(*c) ? STEP_POOR : STEP_VALID;
        case LP_RX_CLEAR_TEXT:
            // Clear text words alternate DATA and REP after their CMD word:
            // a protected word that only looks like text (one in twenty)
            // mostly breaks the alternation and is decrypted.
            if (c == nullptr) return STEP_VALID;
            return clear_text_step(*c, w, poor);
        case LP_RX_CLEAR_DTM:
        case LP_RX_CLEAR_DBM:
            if (c == nullptr) return STEP_VALID;
            lp_step_seed(*c);
            if (rxs_.clear_count > 0) {
                c->last_word = w;
                --rxs_.clear_count;
            } else {
                lp_pack_seed(*c);
                apply_decrypt(*c, w);
                rxs_.state = LP_RX_LOCKED;
            }
            return STEP_VALID;
        default: return STEP_VALID;
    }
}

// The next word of the same seed time, and what the seed makes of w.
void LinkProtection::count_word(LpSeedRecord& c, AleWord w) {
    lp_step_seed(c);
    lp_pack_seed(c);
    apply_decrypt(c, w);
}

// A word the decoder could not make out (too many Golay or vote errors):
// no test can tell what its reading is worth, so in the states that test
// readings the seeds only count it as the next word of the frame, and no
// state is left, and no frame ended, on its account. Without this one word
// hit by noise among the first of a frame would lose the frame.
LinkProtection::StepResult LinkProtection::rx_step_poor(AleWord w) {
    LpSeedRecord* c = rxs_.current >= 0 ? &rxs_.rx[rxs_.current] : nullptr;
    switch (rxs_.state) {
        case LP_RX_SEARCH: return STEP_POOR;
        case LP_RX_NARROW:
            for (int k = 0; k < rxs_.candidate_count; ++k) count_word(rxs_.rx[rxs_.candidates[k]], w);
            return STEP_POOR;
        case LP_RX_FOLLOW:
            if (c == nullptr) return STEP_POOR;
            count_word(*c, w);
            // Following checks word numbers 0 and 1 only. The word counted
            // as number 2 may as well have been a new time's word 0 (a
            // scanning call's), so the next word may also start afresh.
            if (c->word_number >= 2) {
                rxs_.state = LP_RX_LOCKED;
                rxs_.after_poor = true;
            }
            return STEP_POOR;
        case LP_RX_PAIRED:
            // The pairs alternate word numbers 0 and 1.
            if (c == nullptr) return STEP_POOR;
            c->word_number = c->word_number == 1 ? 0 : 1;
            lp_pack_seed(*c);
            apply_decrypt(*c, w);
            return STEP_POOR;
        default: {
            const StepResult r = rx_step(w, true);
            return r == STEP_VALID ? STEP_POOR : r;
        }
    }
}

// One word through the receive step, under the lock: the word becomes the
// followed seed's decryption (unchanged before any seed was chosen).
LinkProtection::StepResult LinkProtection::rx_word_locked(AleWord& w, int quality) {
    rxs_.released = -1;
    rxs_.hold = false;
    const bool concluded_before = rxs_.concluded;
    const bool clear_words = rxs_.state >= LP_RX_CLEAR_TEXT;
    const bool in_frame = rxs_.in_frame;
    StepResult result;
    if (quality == LP_WORD_POOR) {
        result = rx_step_poor(w & kAleWordMask);
    } else {
        // A word the decoder had to correct may be a miscorrected one: when
        // the seeds make no sense of it, it is counted as a poor word
        // rather than lose the seed followed so far.
        //
        // So is one clean word the followed seed makes nothing of (not even
        // a CMD or text word, which the validity test cannot vouch for): a
        // word hurt on its way (a dropout in the sound) would otherwise lose
        // the seed and with it the rest of the frame. A second one in a row
        // is taken as the receive step takes it (a new frame may have begun).
        const RxState before = rxs_;
        result = rx_step(w & kAleWordMask);
        const bool corrected_misfit =
            quality == LP_WORD_CORRECTED && (result == STEP_NO_FIT || result == STEP_LOST_SEED);
        const bool clean_misfit = quality == LP_WORD_CLEAN && result == STEP_LOST_SEED && !before.misfit &&
                                  rxs_.current >= 0 && !plausible(rxs_.rx[rxs_.current]);
        if ((corrected_misfit || clean_misfit) && before.state != LP_RX_SEARCH) {
            rxs_ = before;
            result = rx_step_poor(w & kAleWordMask);
            if (result != STEP_NO_FIT) result = STEP_POOR;
            rxs_.misfit = clean_misfit;
        } else {
            rxs_.misfit = false;
        }
    }
    if (result != STEP_NO_FIT) rxs_.in_frame = true;
    if (result == STEP_HOLD) {
        rxs_.hold = true;
        w = rxs_.held_text;
        return result;
    }
    // A word held back before this one may have turned out the conclusion.
    const bool concluded = concluded_before || rxs_.concluded;
    if (rxs_.current >= 0) {
        w = rxs_.rx[rxs_.current].last_word;
        // After the conclusion the reading of a word that is not the rest
        // of the address means nothing (the cipher spreads one wrong bit
        // over the whole word), yet address characters there would read as
        // a continuation cut short. It goes on with no characters at all.
        if (concluded && result != STEP_VALID) {
            w = kBlankReading;
        } else if (result == STEP_POOR && in_frame && !clear_words) {
            // Before it, a poor word's reading is no better: the frame
            // parser would take its preamble and characters for an address
            // piece or a command (an AMD header that turns the receive side
            // to clear text). It goes on as a repeat of the word before, as
            // the words of an address section are sent twice.
            w = rxs_.previous;
        }
        rxs_.previous = w;
    }
    if (result == STEP_VALID && ale_room_rx_frame_mode() != FRAME_ALTERNATE) {
        if (is_tis_or_tws(preamble_of(w))) rxs_.concluded = true;
        // A message header whose first character is of the expanded set
        // (or NUL) is followed by its text in the clear. The receive side
        // turns to clear text here, with the header, and not when the
        // engine thread parses it: by then, on a loaded machine, the first
        // text words may have been decrypted.
        const int c1 = ale_word_char1(w);
        if (!clear_words && rxs_.current >= 0 && preamble_of(w) == PRE_CMD && (ale_char_is_expanded(c1) || c1 == 0))
            rxs_.state = LP_RX_CLEAR_TEXT;
    }
    return result;
}

void LinkProtection::publish_level() {
    if (rxs_.current >= 0) level_in_force_.store(rxs_.rx[rxs_.current].level);
}

void LinkProtection::alloc_context() {
    CriticalLock guard(lock_);
    cipher_ = LpCipherContext{};
}

void LinkProtection::tx_word(AleWord& w) {
    if (!db_lp_enabled()) return;
    CriticalLock guard(lock_);
    const int tag = ale_word_tag(w);
    switch (tag) {
        case TAG_NONE: lp_step_seed(tx_seed_); break;
        case TAG_SCAN_A:
        case TAG_FIRST_TO:
            new_tx_seed();
            w = pack_and_encrypt(w);
            break;
        case TAG_SCAN_B:
            // Word number 1 of the time the tag-1 word before it took; a
            // scanning call that opens with this word takes the time now
            // (the receivers search word number 1 of their clock's time),
            // not that of the last transmission.
            if (tx_last_tag_ != TAG_SCAN_A) new_tx_seed();
            tx_seed_.word_number = 1;
            w = pack_and_encrypt(w);
            break;
        case TAG_ADDRESS:
        case TAG_MESSAGE:
            lp_step_seed(tx_seed_);
            w = pack_and_encrypt(w);
            break;
        default: break;
    }
    tx_last_tag_ = tag;
}

bool LinkProtection::rx_word(AleWord& w) {
    if (!db_lp_enabled()) return true;
    StepResult result;
    {
        CriticalLock guard(lock_);
        result = rx_word_locked(w, LP_WORD_CLEAN);
        publish_level();
    }
    // Outside the lock: the parser runs under the frame lock, and the
    // engine thread takes this lock while it holds that one.
    if (result == STEP_NO_FIT) ale_room_end_parsed_frame();
    return result == STEP_VALID || result == STEP_LOST_SEED;
}

// A trial never kept changes nothing.
LpRxTrial::~LpRxTrial() {
    if (hold_.owns_lock()) owner_->abandon_trial();
}

bool LinkProtection::try_word(LpRxTrial& trial, int index, AleWord& w, int quality) {
    if (!db_lp_enabled()) return true;
    if (index < 0 || index >= kLpTrialWords) return false;
    if (!trial.hold_.owns_lock()) {
        trial.hold_ = std::unique_lock<CriticalSection>(lock_);
        trial.owner_ = this;
        trial_before_ = rxs_;
    } else {
        rxs_ = trial_before_;
    }
    rxs_.may_hold = trial.may_hold_;
    const StepResult result = rx_word_locked(w, quality);
    rxs_.may_hold = false;
    trial_after_[index] = rxs_;
    rxs_ = trial_before_;
    trial.tried_ |= 1u << index;
    if (result == STEP_NO_FIT) trial.no_fit_ |= 1u << index;
    return result == STEP_VALID || result == STEP_LOST_SEED || result == STEP_HOLD;
}

void LinkProtection::keep(LpRxTrial& trial, int index) {
    if (!trial.hold_.owns_lock()) return;
    const bool keep = index >= 0 && index < kLpTrialWords && (trial.tried_ & (1u << index)) != 0;
    // One word on the air that no seed makes sense of ends a frame once.
    const bool end_frame = keep ? (trial.no_fit_ & (1u << index)) != 0 : trial.no_fit_ != 0;
    rxs_ = keep ? trial_after_[index] : trial_before_;
    trial.held_ = keep && rxs_.hold;
    trial.released_ = keep ? rxs_.released : -1;
    publish_level();
    trial.hold_.unlock();
    trial.tried_ = 0;
    trial.no_fit_ = 0;
    if (end_frame) ale_room_end_parsed_frame();
}

void LinkProtection::rx_reset() {
    CriticalLock guard(lock_);
    rxs_.state = LP_RX_SEARCH;
    rxs_.in_frame = false;
    rxs_.concluded = false;
    rxs_.after_poor = false;
    rxs_.misfit = false;
    rxs_.holding = false;
}

void LinkProtection::rx_clear_text() {
    CriticalLock guard(lock_);
    rxs_.state = LP_RX_CLEAR_TEXT;
}

void LinkProtection::pass_dtm(int n) {
    CriticalLock guard(lock_);
    rxs_.clear_count = n;
    rxs_.state = LP_RX_CLEAR_DTM;
}

void LinkProtection::pass_dbm(int n) {
    CriticalLock guard(lock_);
    rxs_.clear_count = n;
    rxs_.state = LP_RX_CLEAR_DBM;
}

int LinkProtection::level_in_force() const { return db_lp_enabled() ? level_in_force_.load() : LP_AL0; }

int LinkProtection::apply_encrypt(LpSeedRecord& record, int w) {
    if (record.level == LP_AL0) return w;
    CriticalLock guard(lock_);
    lp_load_seed(cipher_, record);
    return lp_encrypt_word(w, cipher_);
}

int LinkProtection::apply_decrypt(LpSeedRecord& record, int w) {
    int r = w;
    if (record.level != LP_AL0) {
        CriticalLock guard(lock_);
        lp_load_seed(cipher_, record);
        r = lp_decrypt_word(w, cipher_);
    }
    record.last_word = r;
    return r;
}

int LinkProtection::rx_state() {
    CriticalLock guard(lock_);
    return rxs_.state;
}

LpSeedRecord LinkProtection::tx_seed() {
    CriticalLock guard(lock_);
    return tx_seed_;
}

int LinkProtection::rx_current_context() {
    CriticalLock guard(lock_);
    return rxs_.current;
}

void lp_alloc_context() { protection().alloc_context(); }
void lp_tx_word(AleWord& w) { protection().tx_word(w); }
bool lp_rx_word(AleWord& w) { return protection().rx_word(w); }
bool lp_rx_try_word(LpRxTrial& trial, int index, AleWord& w, int quality) {
    return protection().try_word(trial, index, w, quality);
}
void lp_rx_keep(LpRxTrial& trial, int index) { protection().keep(trial, index); }
void lp_rx_reset() { protection().rx_reset(); }
void lp_rx_clear_text() { protection().rx_clear_text(); }
void lp_rx_pass_dtm(int n) { protection().pass_dtm(n); }
void lp_rx_pass_dbm(int n) { protection().pass_dbm(n); }
int lp_level_in_force() { return protection().level_in_force(); }
int lp_apply_encrypt(LpSeedRecord& record, int w) { return protection().apply_encrypt(record, w); }
int lp_apply_decrypt(LpSeedRecord& record, int w) { return protection().apply_decrypt(record, w); }
int lp_rx_state() { return protection().rx_state(); }
LpSeedRecord lp_tx_seed() { return protection().tx_seed(); }
int lp_rx_current_context() { return protection().rx_current_context(); }
