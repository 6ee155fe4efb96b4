#include "ale/lp_air.h"

#include <atomic>

#include "ale/ale_parser.h"
#include "core/ale_chars.h"
#include "core/db.h"
#include "platform/plat_sync.h"

namespace {

// Bit of the AL2 level in a key slot's level flags (bit n for level n).
constexpr int kAl2Flag = 1 << LP_AL2;

CriticalSection g_lock;
LpCipherContext g_cipher;

LpSeedRecord g_tx_seed;

LpSeedRecord g_rx[kLpRxContexts];
int g_candidates[kLpRxContexts];
int g_candidate_count = 0;
int g_current = -1;  // receive context in use, -1 before the first search
int g_rx_state = LP_RX_SEARCH;
int g_clear_count = 0;
AleWord g_previous = 0;
// Level of the current receive context, read by the frame handler without the lock.
std::atomic<int> g_level_in_force{LP_AL0};

const LpKeySlot& channel_key() {
    static const LpKeySlot kNoKey{0, 0, 1, 0};
    const ChannelRecord* ch = db_current_record();
    const LpKeySlot* slot = ch != nullptr ? db_key(ch->key_index) : nullptr;
    return slot != nullptr ? *slot : kNoKey;
}

unsigned channel_freq(bool tx) {
    const ChannelRecord* ch = db_current_record();
    if (ch == nullptr) return 0;
    return static_cast<unsigned>(tx ? ch->tx_freq : ch->rx_freq);
}

bool valid(int w) { return ale_classify_sync_word(w) != 0; }

int preamble_of(int w) { return ale_word_preamble(w); }

void new_tx_seed() {
    const LpKeySlot& slot = channel_key();
    lp_load_key(g_cipher, slot);
    lp_set_level(g_tx_seed, (slot.levels & kAl2Flag) ? LP_AL2 : LP_AL1);
    lp_set_frequency(g_tx_seed, channel_freq(true));
    // The moment this word will have been sent, behind what is queued.
    AleTime t;
    ale_time_now(&t);
    ale_time_add_ms(&t, ale_tx_remaining_ms() + kWordPeriodMs);
    lp_seed_from_time(g_tx_seed, t);
}

int pack_and_encrypt(AleWord w) {
    lp_pack_seed(g_tx_seed);
    return lp_apply_encrypt(g_tx_seed, w & kAleWordMask);
}

void build_contexts() {
    lp_load_key(g_cipher, channel_key());
    LpSeedRecord base;
    lp_set_frequency(base, channel_freq(false));
    AleTime t;
    ale_time_now(&t);
    lp_seed_from_time(base, t);
    for (auto& r : g_rx) r = base;
    const int levels[kLpRxContexts] = {LP_AL0, LP_AL2, LP_AL2, LP_AL2, LP_AL2, LP_AL2, LP_AL2, LP_AL1, LP_AL1};
    for (int i = 0; i < kLpRxContexts; ++i) lp_set_level(g_rx[i], levels[i]);
    lp_step_seed(g_rx[2]);
    lp_seed_forward(g_rx[3]);
    lp_seed_forward(g_rx[4]);
    lp_step_seed(g_rx[4]);
    lp_seed_back(g_rx[5]);
    lp_seed_back(g_rx[6]);
    lp_step_seed(g_rx[6]);
    lp_step_seed(g_rx[8]);
    for (auto& r : g_rx) lp_pack_seed(r);
}

void set_current(int i) {
    g_current = i;
    g_level_in_force.store(g_rx[i].level);
}

void try_all_contexts(AleWord w) {
    g_candidate_count = 0;
    for (int i = 0; i < kLpRxContexts; ++i) {
        if (valid(lp_apply_decrypt(g_rx[i], w))) {
            g_candidates[g_candidate_count++] = i;
            set_current(i);
        }
    }
    if (g_candidate_count < 2) return;
    for (int pre : {PRE_TO, PRE_THRU, PRE_TWS}) {
        for (int k = 0; k < g_candidate_count; ++k) {
            if (preamble_of(g_rx[g_candidates[k]].last_word) == pre) {
                set_current(g_candidates[k]);
                return;
            }
        }
    }
}

bool try_number(LpSeedRecord& r, int n, AleWord w) {
    r.word_number = n;
    lp_pack_seed(r);
    return valid(lp_apply_decrypt(r, w));
}

bool try_forward(LpSeedRecord& r, AleWord w) {
    lp_seed_forward(r);
    lp_pack_seed(r);
    return valid(lp_apply_decrypt(r, w));
}

void narrow_candidates(AleWord w) {
    int kept = 0;
    for (int k = 0; k < g_candidate_count; ++k) {
        LpSeedRecord& c = g_rx[g_candidates[k]];
        const bool keep = c.word_number == 0
                              ? try_number(c, 1, w)
                              : (try_number(c, 0, w) || try_number(c, 2, w) || try_forward(c, w));
        if (keep) g_candidates[kept++] = g_candidates[k];
    }
    g_candidate_count = kept;
    if (kept > 0) set_current(g_candidates[kept - 1]);
}

bool is_tis_or_tws(int pre) { return pre == PRE_TIS || pre == PRE_TWS; }

// The next state in FOLLOW after a word the followed seed made sense of.
int follow_next(int pre, bool data_locks_after_to) {
    switch (pre) {
        case PRE_FROM:
        case PRE_CMD: return LP_RX_SEARCH;
        case PRE_TIS:
        case PRE_TWS: return LP_RX_PAIRED;
        case PRE_DATA:
            return (data_locks_after_to && preamble_of(g_previous) == PRE_TO) ? LP_RX_LOCKED_AFTER_TO
                                                                              : LP_RX_PAIRED;
        default: return LP_RX_FOLLOW;  // THRU, TO, REP
    }
}

// One receive step under the lock; true when the frame parser must be
// told the frame has ended.
bool rx_step(AleWord w) {
    LpSeedRecord* c = g_current >= 0 ? &g_rx[g_current] : nullptr;
    switch (g_rx_state) {
        case LP_RX_SEARCH:
            build_contexts();
            try_all_contexts(w);
            if (g_candidate_count == 0) return true;
            if (g_candidate_count == 1) {
                g_rx_state = is_tis_or_tws(preamble_of(g_rx[g_current].last_word)) ? LP_RX_PAIRED : LP_RX_FOLLOW;
            } else {
                g_rx_state = LP_RX_NARROW;
            }
            return false;
        case LP_RX_NARROW: {
            narrow_candidates(w);
            if (g_candidate_count == 0) return true;
            if (g_candidate_count == 1) {
                const int pre = preamble_of(g_rx[g_current].last_word);
                if (is_tis_or_tws(pre)) {
                    g_rx_state = LP_RX_PAIRED;
                } else if (pre == PRE_DATA && preamble_of(g_previous) == PRE_TO) {
                    g_rx_state = LP_RX_LOCKED_AFTER_TO;
                } else {
                    g_rx_state = LP_RX_FOLLOW;
                }
            }
            return false;
        }
        case LP_RX_FOLLOW:
            if (c == nullptr) return false;
            if (c->word_number == 1) {
                if (try_number(*c, 0, w)) {
                    g_rx_state = follow_next(preamble_of(c->last_word), false);
                    return false;
                }
                LpSeedRecord later = *c;
                if (try_forward(later, w)) {
                    *c = later;
                    g_rx_state = follow_next(preamble_of(c->last_word), false);
                    return false;
                }
                try_number(*c, 2, w);
                g_rx_state = LP_RX_LOCKED;
                return false;
            }
            if (try_number(*c, 1, w)) {
                g_rx_state = follow_next(preamble_of(c->last_word), true);
            } else {
                g_rx_state = LP_RX_SEARCH;
            }
            return false;
        case LP_RX_PAIRED:
            if (c == nullptr) return false;
            if (c->word_number == 1) {
                return !try_number(*c, 0, w) && !try_forward(*c, w);
            }
            return !try_number(*c, 1, w);
        case LP_RX_LOCKED_AFTER_TO:
        case LP_RX_LOCKED:
            if (c == nullptr) return false;
            lp_step_seed(*c);
            lp_pack_seed(*c);
            lp_apply_decrypt(*c, w);
            return false;
        case LP_RX_CLEAR_TEXT:
            if (c == nullptr) return false;
            lp_step_seed(*c);
            if (ale_word_is_text(static_cast<std::uint32_t>(w))) {
                c->last_word = w;
            } else {
                lp_pack_seed(*c);
                lp_apply_decrypt(*c, w);
                g_rx_state = LP_RX_LOCKED;
            }
            return false;
        case LP_RX_CLEAR_DTM:
        case LP_RX_CLEAR_DBM:
            if (c == nullptr) return false;
            lp_step_seed(*c);
            if (g_clear_count > 0) {
                c->last_word = w;
                --g_clear_count;
            } else {
                lp_pack_seed(*c);
                lp_apply_decrypt(*c, w);
                g_rx_state = LP_RX_LOCKED;
            }
            return false;
        default:
            return false;
    }
}

}  // namespace

void lp_alloc_context() {
    CriticalLock guard(g_lock);
    g_cipher = LpCipherContext{};
}

void lp_tx_word(AleWord& w) {
    if (!db_lp_enabled()) return;
    CriticalLock guard(g_lock);
    switch (ale_word_tag(w)) {
        case TAG_NONE:
            lp_step_seed(g_tx_seed);
            break;
        case TAG_SCAN_A:
        case TAG_FIRST_TO:
            new_tx_seed();
            w = pack_and_encrypt(w);
            break;
        case TAG_SCAN_B:
            g_tx_seed.word_number = 1;
            w = pack_and_encrypt(w);
            break;
        case TAG_ADDRESS:
        case TAG_MESSAGE:
            lp_step_seed(g_tx_seed);
            w = pack_and_encrypt(w);
            break;
        default:
            break;
    }
}

void lp_rx_word(AleWord& w) {
    if (!db_lp_enabled()) return;
    bool end_frame = false;
    {
        CriticalLock guard(g_lock);
        const AleWord received = w & kAleWordMask;
        end_frame = rx_step(received);
        if (g_current >= 0) {
            w = g_rx[g_current].last_word;
            g_previous = w;
        }
    }
    // Outside the lock: the parser runs under the frame lock, and the
    // engine thread takes this lock while it holds that one.
    if (end_frame) ale_frame_parser_step(kParserEndOfFrame);
}

void lp_rx_reset() {
    CriticalLock guard(g_lock);
    g_rx_state = LP_RX_SEARCH;
}

void lp_rx_clear_text() {
    CriticalLock guard(g_lock);
    g_rx_state = LP_RX_CLEAR_TEXT;
}

void lp_rx_pass_dtm(int n) {
    CriticalLock guard(g_lock);
    g_clear_count = n;
    g_rx_state = LP_RX_CLEAR_DTM;
}

void lp_rx_pass_dbm(int n) {
    CriticalLock guard(g_lock);
    g_clear_count = n;
    g_rx_state = LP_RX_CLEAR_DBM;
}

int lp_level_in_force() { return db_lp_enabled() ? g_level_in_force.load() : LP_AL0; }

int lp_apply_encrypt(LpSeedRecord& record, int w) {
    if (record.level == LP_AL0) return w;
    CriticalLock guard(g_lock);
    lp_load_seed(g_cipher, record);
    return lp_encrypt_word(w, g_cipher);
}

int lp_apply_decrypt(LpSeedRecord& record, int w) {
    int r = w;
    if (record.level != LP_AL0) {
        CriticalLock guard(g_lock);
        lp_load_seed(g_cipher, record);
        r = lp_decrypt_word(w, g_cipher);
    }
    record.last_word = r;
    return r;
}

int lp_rx_state() {
    CriticalLock guard(g_lock);
    return g_rx_state;
}

LpSeedRecord lp_tx_seed() {
    CriticalLock guard(g_lock);
    return g_tx_seed;
}

int lp_rx_current_context() {
    CriticalLock guard(g_lock);
    return g_current;
}
