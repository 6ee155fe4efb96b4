// Linking protection on the air: which outgoing word is protected with
// which seed (by its AleWordTag), and on receive the search of nine
// candidate seeds built from the clock for the first word of a frame and
// the following of the sender's seed from word to word. Active only while
// the linking-protection switch (db_lp_enabled) is 1; otherwise every word
// passes unchanged.
//
// Threads: lp_tx_word runs on the threads that queue words for sending,
// lp_rx_word on the sound card's receiving thread, the lp_rx_clear_text / pass calls on the
// engine thread. One lock covers the receive state, the transmit seed and
// every seed load with the cipher call that uses it; the lock is never
// held while the frame parser runs, and lp_level_in_force takes no lock.
#pragma once

#include <mutex>

#include "ale/coding/ale_word.h"
#include "ale/coding/lp_cipher.h"
#include "platform/plat_sync.h"

// Receive states (5 and 6 are not used).
enum LpRxState : int {
    LP_RX_SEARCH = 0,
    LP_RX_NARROW = 1,
    LP_RX_FOLLOW = 2,
    LP_RX_LOCKED_AFTER_TO = 3,
    LP_RX_PAIRED = 4,
    LP_RX_LOCKED = 7,
    LP_RX_CLEAR_TEXT = 8,
    LP_RX_CLEAR_DTM = 9,
    LP_RX_CLEAR_DBM = 10,
};

constexpr int kLpRxContexts = 9;

// Clears the one cipher context (key, seed, positions). engine_start calls
// it once before the sound card opens.
void lp_alloc_context();

// Protects one outgoing word in place; its tag bits are gone afterwards
// when the switch is on.
void lp_tx_word(AleWord& w);
// Unprotects one received word in place and advances the receive state.
// False for a word that no seed makes sense of, an invalid word; when no
// seed at all fits, the frame being parsed also ends.
bool lp_rx_word(AleWord& w);

// Word acquisition: up to kLpTrialWords decoders may each hold a word that
// passes the sync test, all of them one word on the air. Each is tried
// from the same receive state (lp_rx_try_word: the word replaced as
// lp_rx_word would, true when it is valid), and lp_rx_keep then keeps the
// receive state of the one chosen, as lp_rx_word would have left it (index
// -1: none, but a word that fit no seed still ends the frame). A trial
// that ends unkept changes nothing. The receive state is locked from the
// first try until lp_rx_keep or the trial's end.
//
// A trial made with `may_hold` may hold the kept word back (held()): the
// caller then hands it on only once the next word's trial tells its
// reading (released()), ahead of that next word. Only a clear-text word
// that may as well be the frame's protected conclusion is held back. A
// reset of the receive side drops a word held back.
constexpr int kLpTrialWords = 4;
class LinkProtection;
class LpRxTrial {
public:
    explicit LpRxTrial(bool may_hold = false) : may_hold_(may_hold) {}
    // After lp_rx_keep: the kept word is held back.
    bool held() const { return held_; }
    // After lp_rx_keep: the reading of the word held back before, now told.
    bool released(AleWord& w) const {
        if (released_ < 0) return false;
        w = released_;
        return true;
    }
    LpRxTrial(const LpRxTrial&) = delete;
    LpRxTrial& operator=(const LpRxTrial&) = delete;
    ~LpRxTrial();

private:
    friend class LinkProtection;
    // The protection whose receive state hold_ locks.
    LinkProtection* owner_ = nullptr;
    std::unique_lock<CriticalSection> hold_;
    unsigned tried_ = 0;
    unsigned no_fit_ = 0;
    bool may_hold_ = false;
    bool held_ = false;
    AleWord released_ = -1;
};
// How sure the decoder is of a word: a poor word's reading is only
// counted, never tested; a corrected one that no seed makes sense of is
// counted as a poor word (it may be miscorrected).
enum LpWordQuality : int { LP_WORD_CLEAN = 0, LP_WORD_CORRECTED = 1, LP_WORD_POOR = 2 };
bool lp_rx_try_word(LpRxTrial& trial, int index, AleWord& w, int quality = LP_WORD_CLEAN);
void lp_rx_keep(LpRxTrial& trial, int index);

void lp_rx_reset();
void lp_rx_clear_text();
// n data words that follow a DTM or DBM header pass in the clear.
void lp_rx_pass_dtm(int n);
void lp_rx_pass_dbm(int n);

// Level 0 to 2 of the receive seed in use while the switch is on; 0 when
// off or before any seed has been chosen.
int lp_level_in_force();

// At level 0 the word unchanged; else the record's seed bytes are loaded
// and the word enciphered. lp_apply_decrypt also keeps its result as the
// record's last word.
int lp_apply_encrypt(LpSeedRecord& record, int w);
int lp_apply_decrypt(LpSeedRecord& record, int w);

// For the reports and tests: the receive state and copies of the seeds.
int lp_rx_state();
LpSeedRecord lp_tx_seed();
int lp_rx_current_context();  // 0 to 8 (9 and 10: AL1 a minute back), -1 before any
