// The sound card's side of the link: the symbols it plays from the link
// protocol's transmit queue, and the hooks through which the sound threads
// reach the link protocol, the radio's keying and the modem bridge.
//
// The station's wiring installs the hooks once at start-up, before the
// sound card opens. A hook left null does nothing; the transmit queue then
// reads as idle, the link as not quiet and the link state as 0.
#pragma once

// Symbols of a transmit buffer: 0 to 7 a tone, 8 the tune tone, 16 the
// PSK-burst marker. ale_next_tx_symbol returns kTxIdle when nothing is queued.
constexpr int kTxTune = 8;
constexpr int kTxIdle = 9;
constexpr int kTxPskBurst = 16;

// ale_tx_symbols_pending results (also the consumer's transmit state).
constexpr int kTxStateIdle = 9;
constexpr int kTxStateSending = 10;

struct SndLinkHooks {
    // The link protocol's transmit queue (audio thread).
    int (*next_tx_symbol)() = nullptr;
    int (*tx_symbols_pending)() = nullptr;
    // A transmission's closing buffer has played.
    void (*tx_ended)() = nullptr;
    bool (*link_quiet)() = nullptr;
    // The word receiver: attached to the tone demodulator by fsk_init,
    // reset when the radio keys; sync seen for the DCD level.
    void (*attach_word_receiver)() = nullptr;
    void (*reset_word_receiver)() = nullptr;
    int (*word_sync_seen)() = nullptr;
    // One received block's link-quality sums.
    void (*lqa_block)(double sum, int count) = nullptr;
    // The link controller, for the recorder's listening after a call.
    int (*link_state)() = nullptr;
    void (*return_to_scan)() = nullptr;
    // The radio's keying (audio thread).
    void (*key)() = nullptr;
    void (*unkey)() = nullptr;
    // The modem bridge: set up when the sound card opens, stopped when it
    // closes, told when a keyed transmission has ended.
    void (*modem_setup)() = nullptr;
    void (*modem_stop)() = nullptr;
    void (*modem_tx_finished)() = nullptr;
};

void snd_set_link_hooks(const SndLinkHooks& hooks);
const SndLinkHooks& snd_link_hooks();
