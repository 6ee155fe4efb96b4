// ALE word reception: four word decoders at four timing offsets (while
// hunting, each also reads the stream half a spacing later), word sync
// (a word read late in the symbol period waits one tribit for the next
// period's first timings, which may hold its symbols more squarely; a word
// kept out only by the Sync Errors limit starts the frame when the next
// word at its timing reads whole),
// the vote count over the three copies, soft-decision Golay decoding, and
// the received-word ring that carries each word to the engine thread.
// While hunting, the tribits in the decoders' windows are read a second
// time once the demodulator's offset estimate has settled far from where
// it stood as they came in, and a word found so starts the frame (see
// kRereadTribits).
//
// Everything here runs on the sound card's receiving thread, once per tribit decided by the
// tone demodulator, except ale_pop_modem_event (engine thread),
// ale_rx_word_sync_seen and ale_rx_reset (any thread).
#pragma once

#include <cstdint>

#include "ale/coding/ale_word.h"

// The record of one received word (the frame parser, the CMD parser and
// the DBM receiver read it).
struct RxWordRecord {
    std::int32_t word;                         // decoded 24-bit AleWord
    std::int32_t vote_errors;                  // 0 to 48 positions where the three copies disagree
    std::int32_t golay_errors;                 // 0 to 3 corrected in the worse half, 4 uncorrectable
    double signal_quality;                     // the demodulator's SINAD figure for the word
    std::int32_t poor;                         // 1 when over the Frame Errors or Frame Votes limit
    std::uint8_t raw_bits[kCodedBitsPerWord];  // decoder window, one bit per byte
    // 1 for no word at all: the frame being received was lost (its
    // tracking reset after a parser error and not regained).
    std::int32_t lost = 0;
    // Mean size of the word's tone-energy margins, the three copies
    // added: how far its tones stood out of
    // what surrounds them (0 when not measured). A word of noise after a
    // transmission stands far lower than the words of the frame.
    float level = 0.0f;
    // Mean energy of the tones that were not the strongest, in a bin, over
    // the word's tribits (0 when not measured): the noise its level stood
    // out of.
    float noise = 0.0f;
};

// One record of the received-word ring as the engine thread takes it.
struct AleModemEvent {
    int id;               // EV_ALE_WORD or EV_ALE_TX_UNDERUN
    RxWordRecord record;  // valid for EV_ALE_WORD
};

// One word decoder: a 147-bit window over the tribit stream, oldest bit
// first, kept as its three 49-bit copies (the hard decisions). In each
// copy, window position 49·c + i sits at bit 48 - i. Beside it the soft
// value of every bit: its log-likelihood ratio from the eight tone
// magnitudes, positive for a 1. The soft values of a tribit are worked
// out when a decoding first needs them (most windows fail the sync test's
// vote count first), from the magnitudes and the likelihood scale kept as
// they were when it came in, so they are the same as if worked out then.
struct WordDecoder {
    std::uint64_t copy[3] = {0, 0, 0};
    int vote_errors = 0;
    int golay_errors = 0;
    int codeword_a = 0;  // after decoding: the decoded 24-bit word
    int codeword_b = 0;
    float metric = 0.0f;  // metric of the latest tribit
    bool sync_seen = false;
    float soft[kSymbolsPerWord][3] = {};  // by tribit, oldest at soft_head; bits 2, 1, 0
    int soft_head = 0;
    // The same bits' tone-energy margins (strongest tone energy giving a
    // 1 less the strongest giving a 0), for the word's level.
    float margin[kSymbolsPerWord][3] = {};
    // The newest soft_pending tribits' soft values and margins are still
    // to be worked out from these.
    float tones[kSymbolsPerWord][8] = {};
    float scale[kSymbolsPerWord] = {};  // the likelihood scale c when the tribit came in
    int soft_pending = 0;
    float tone_estimate = 0.0f;   // running mean of the strongest tone's magnitude
    float noise_estimate = 0.0f;  // running mean of the other tones' energy in a bin
    float level = 0.0f;           // after decoding: the mean size of the 48 energy-margin sums (0 from hard decisions)
    float noise = 0.0f;           // after decoding: the mean energy in a bin of the tones not the strongest (0: none)
    bool measured = false;        // the latest tribit came with its tone magnitudes
    // After decoding: the word was decoded from soft values (tone
    // magnitudes), not from hard decisions alone.
    bool soft_decoded = false;
};

// Shifts one tribit (bits 2, 1, 0 in turn) into the window and recomputes
// the sync-seen flag (positions 137-146 equal to 88-97). Without tone
// magnitudes the soft values are +1 and -1 (hard decisions).
void word_decoder_push(WordDecoder& d, int tribit, float metric, const float* tones = nullptr);
// Decodes the window: vote errors count the positions where the three
// hard copies disagree; the three soft copies are added, the sign of the
// sums is the received word, and each 24-bit codeword is decoded from the
// sums (the most likely of the 4,096 codewords when the received word is
// not one). Golay errors are the bits the decoding changed in the worse
// half (4 for more than 3). With vote_limit below 48 a window whose vote
// errors exceed it is left undecoded (golay_errors 4): the sync test's
// quick rejection.
void word_decoder_decode(WordDecoder& d, int vote_limit = 48);
// Whether a decoded word is poor: the code corrected more bits than
// frame_errors in a half, or its copies disagreed in more than
// frame_votes places. A word decoded from soft values may disagree in
// kSoftVoteAllowance places more when its soft copies, added, already
// formed codewords in both halves (no correction at all: noise gives that
// about once in 16.7 million words), or when the code corrected them and
// two of the three copies, each decoded on its own, read the same word
// (two of three copies of noise so about once in 50 million): such a word
// is read as sent even where a weak or faded copy disagrees with the
// other two, while the vote limit still bounds how far its copies may
// stray.
constexpr int kSoftVoteAllowance = 10;
// With a reference level (that of the frame's last whole word, while a
// frame is tracked), a word the code corrected in no more than
// kLevelCorrections bits of either half is also good within the allowance
// when it stands at kLevelShare of that level or more, however its copies
// read alone: its tones stand out as the frame's do, where the noise after
// a weak frame stands at a third to a half of its words. (At the weak end
// each copy alone is often past the code; the soft sums read the word.
// The nearest wrong codeword of a garbled word lies three corrections
// off, seldom fewer.)
constexpr int kLevelCorrections = 2;
constexpr float kLevelShare = 0.5f;
// A word the code corrected in kGolayMaxCorrected bits of a half (as many
// as it can) whose copies disagree in more than kCorrectedVotes places is
// in doubt, within the frame limits too, unless two of its copies, each
// decoded on its own, read it: the nearest wrong codeword of a garbled
// word lies three corrections off, and at the weak end the words read as
// another than the one sent come so (a called address read as another's).
// The tracking takes such a word as read; the record posted is marked poor.
constexpr int kGolayMaxCorrected = 3;
constexpr int kCorrectedVotes = 15;
bool word_decoder_doubtful(const WordDecoder& d, int frame_errors);
bool word_decoder_poor(const WordDecoder& d, int frame_errors, int frame_votes, float reference_level = 0.0f);
// The window as 147 bytes of 0 or 1.
void word_decoder_window(const WordDecoder& d, std::uint8_t out[kCodedBitsPerWord]);

// What the word receiver needs of the tone demodulator. The sound layer
// installs it; until then ale_rx_symbol has nothing to read and returns.
struct AleRxDemodulator {
    // Symbol byte and smoothed metric at history index 0 (oldest) to 63.
    void (*history_entry)(int position, std::uint8_t* symbol, float* metric);
    bool (*is_synchronised)();
    void (*set_synchronised)();
    void (*set_sync_offset)(int offset);
    float (*signal_quality)();
    void (*reset_sync)();
    // The eight tone magnitudes (by tribit) at history index 0 to 63; null
    // when the demodulator gives hard decisions only.
    void (*history_tones)(int position, float tones[8]);
    // The frequency-offset estimate the tones are read at (Hz) and how
    // steady the tones behind it were (0 to 1). Null, with the three
    // after them, when the demodulator follows no offset.
    double (*offset_hz)() = nullptr;
    double (*offset_coherence)() = nullptr;
    // The last `periods` symbol periods (at most) read again at offset_hz,
    // per_period called once per period with the second reading's history
    // given by the two functions below; returns the periods read.
    int (*reread)(double offset_hz, int periods, void (*per_period)(void* context), void* context) = nullptr;
    void (*reread_history_entry)(int position, std::uint8_t* symbol, float* metric) = nullptr;
    void (*reread_history_tones)(int position, float tones[8]) = nullptr;
};
void ale_rx_attach_demodulator(const AleRxDemodulator* demod);

constexpr int kDecoderCount = 4;
// Timing offsets of the four decoders into the demodulator's history, in
// 8 kHz samples (a tribit lasts 64). A decoder that synchronises on its
// reading 8 samples later tracks the frame at that offset.
constexpr int kDecoderOffsets[kDecoderCount] = {0, 16, 32, 48};

// While hunting, the last kRereadTribits (fewer when read again a short
// while ago) are read again at the demodulator's offset estimate and the
// hunt is run on them when the estimate has settled far from where it
// stood as they came in: within kRereadSettledHz over
// kRereadSettledTribits, the tones behind it at least kRereadCoherence
// steady, kRereadAwayHz or more from 0, kRereadMoveHz or more from the
// estimate any of them was read at, and a hunting window came within
// kRereadVotes vote errors in the last kRereadCloseTribits (a word read
// in part off its bins). So the first word of a frame, whose first copies
// came in while the estimate was still on its way to the tones' offset, is
// read on its bins. A word found there starts the frame; otherwise the
// hunt goes on as if nothing had been read again, and tries again
// kRereadGapTribits later while all that holds. Noise alone keeps the
// estimate within some 15 Hz rms of 0, its coherence mostly between 0.4
// and 0.8 and its windows' vote errors near 36, and asks for a second
// reading some 30 times an hour. Not with linking protection (its receive
// side follows the words tried once each).
constexpr int kRereadTribits = 2 * kSymbolsPerWord;
constexpr double kRereadSettledHz = 4.0;
constexpr int kRereadSettledTribits = 4;
constexpr double kRereadCoherence = 0.7;
constexpr double kRereadAwayHz = 30.0;
constexpr double kRereadMoveHz = 20.0;
constexpr int kRereadVotes = 26;
constexpr int kRereadCloseTribits = 16;
constexpr int kRereadGapTribits = 4;
// Second readings made since the process started (for the benchmarks).
long ale_rx_rereads();

// Creates the ring (first call only) and resets the receiver state.
void ale_rx_init(int ring_size);

// Audio thread: one decided tribit.
void ale_rx_symbol();

// Engine thread: copies out the oldest waiting record; false when none.
bool ale_pop_modem_event(AleModemEvent* out);
void ale_post_rx_word(const RxWordRecord& record);
void ale_post_tx_underrun();
// Records that were dropped because the ring was full (for the log).
long ale_rx_dropped_words();

// Any thread: whether a decoder saw word sync since the last call.
int ale_rx_word_sync_seen();
// Any thread: asks for a new acquisition. The receiving thread carries it out
// before it handles its next tribit, so no decoder or demodulator state
// is touched from another thread.
void ale_rx_reset();
// The reset after a parser error, inside a frame: when no word syncs again
// within kRxLostFrameWords word periods, a record marked lost follows, so
// that the frame ends as if its words had gone poor.
void ale_rx_reset_after_error();
constexpr int kRxLostFrameWords = 6;
// A word inside a frame whose tones stand more than 20 dB lower than those
// of the frame's last whole word (its level against that word's) is not
// the sender's: the silence after the transmission (the exact zeros of a
// muted input or a simulator decode as a word of zeros that passes the
// frame limits now and then) or a far weaker station. On fading channels
// one whole word follows another at 12 dB less, at most, over hundreds of
// words.
constexpr float kRxForeignLevel = 0.01f;

// Frame mode of the frame being received (AleFrameMode: 0 NORMAL,
// 1 ALTERNATE), set at word sync.
int ale_rx_frame_mode();
void ale_rx_set_frame_mode(int mode);
// The chosen decoder (0 to 3) of the frame being received.
int ale_rx_chosen_decoder();
// Set while a DBM data block is being captured: its words are never realigned.
void ale_rx_set_dbm_capture(bool on);
