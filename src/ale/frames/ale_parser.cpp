#include "ale/frames/ale_parser.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstring>

#include "ale/coding/ale_room_hooks.h"
#include "ale/coding/aqc_coding.h"
#include "ale/frames/ale_cmd.h"
#include "ale/frames/ale_frame.h"
#include "ale/frames/dbm.h"
#include "ale/frames/dtm.h"
#include "ale/send/ale_trace.h"
#include "ale/words/ale_rx.h"
#include "core/ale_chars.h"
#include "core/ale_events.h"
#include "core/crc16.h"
#include "core/db.h"

namespace {

// Actions of one cell of the state table, carried out in this order.
enum Action : unsigned {
    A_Q = 1u << 0,        // clear the frame quality and the poor-word count
    A_THRU = 1u << 1,     // THRU section complete
    A_TO = 1u << 2,       // TO section complete
    A_FROM = 1u << 3,     // FROM section complete
    A_TIS = 1u << 4,      // THIS IS section complete
    A_TWS = 1u << 5,      // THIS WAS section complete
    A_AMD = 1u << 6,      // complete the AMD being collected
    A_AMD0 = 1u << 7,     // the same, then CMD state 0
    A_MSG = 1u << 8,      // the message section begins
    A_NEW = 1u << 9,      // clear the collected text, then add
    A_ADD = 1u << 10,     // append the word's characters
    A_ERR = 1u << 11,     // parser error
    A_CMD = 1u << 12,     // hand the word to the CMD parser
    A_REPCMD = 1u << 13,  // hand a REP word to the CMD parser as CMD
    A_END = 1u << 14,     // end of frame
};

constexpr int kStay = -1;     // the state stays
constexpr int kFromCmd = -2;  // the CMD parser's result is the next state

struct Cell {
    unsigned actions;
    int next;
};

constexpr Cell c(unsigned actions, int next = kStay) { return {actions, next}; }

constexpr unsigned QNEW = A_Q | A_NEW;
constexpr Cell kErr = c(A_ERR);
constexpr Cell kEnd = c(A_END);

// Columns: DATA, THRU, TO, TWS, FROM, TIS, CMD, REP, end of frame.
constexpr int kInputs = 9;
using Row = std::array<Cell, kInputs>;
constexpr int column(int input) { return input == kParserEndOfFrame ? 8 : input; }

constexpr std::array<Row, kParserStates> kTable = {{
    // 0 idle
    {c(A_Q), c(QNEW, PS_THRU), c(QNEW, PS_TO), c(QNEW, PS_TWS), c(A_Q), c(QNEW, PS_TIS), c(A_Q), c(A_Q), kEnd},
    // 1 THRU
    {c(A_ADD), c(A_THRU | A_NEW), c(A_THRU | A_NEW, PS_TO), c(A_THRU | A_MSG | A_NEW, PS_TWS),
     c(A_THRU | A_MSG | A_NEW, PS_FROM), c(A_THRU | A_MSG | A_NEW, PS_TIS), c(A_MSG | A_CMD, kFromCmd),
     c(A_THRU | A_NEW), kEnd},
    // 2 TO, DATA seen
    {kErr, kErr, c(A_TO | A_NEW, PS_TO), c(A_TO | A_MSG | A_NEW, PS_TWS), c(A_TO | A_MSG | A_NEW, PS_FROM),
     c(A_TO | A_MSG | A_NEW, PS_TIS), c(A_TO | A_MSG | A_CMD, kFromCmd), c(A_ADD, PS_TO_REP), kEnd},
    // 3 TO, REP seen
    {c(A_ADD, PS_TO_DATA), c(A_THRU | A_NEW, PS_THRU), c(A_TO | A_NEW, PS_TO), c(A_TO | A_MSG | A_NEW, PS_TWS),
     c(A_TO | A_MSG | A_NEW, PS_FROM), c(A_TO | A_MSG | A_NEW, PS_TIS), c(A_TO | A_MSG | A_CMD, kFromCmd), kErr, kEnd},
    // 4 TO
    {c(A_ADD, PS_TO_DATA), c(A_TO | A_NEW, PS_THRU), c(A_TO | A_NEW, PS_TO), c(A_TO | A_MSG | A_NEW, PS_TWS),
     c(A_TO | A_MSG | A_NEW, PS_FROM), c(A_TO | A_MSG | A_NEW, PS_TIS), c(A_TO | A_MSG | A_CMD, kFromCmd),
     c(A_TO | A_NEW, PS_TO_REP), kEnd},
    // 5 FROM
    {c(A_ADD, PS_FROM_DATA), kErr, kErr, c(A_FROM | A_NEW, PS_TWS), kErr, c(A_FROM | A_NEW, PS_TIS),
     c(A_FROM | A_CMD, kFromCmd), kErr, kEnd},
    // 6 FROM, DATA seen
    {c(A_ADD), kErr, kErr, c(A_FROM | A_NEW, PS_TWS), kErr, c(A_FROM | A_NEW, PS_TIS), c(A_FROM | A_CMD, kFromCmd),
     kErr, kEnd},
    // 7 FROM (second form)
    {c(A_ADD, PS_FROM_DATA), kErr, kErr, c(A_FROM | A_NEW, PS_TWS), kErr, c(A_FROM | A_NEW, PS_TIS),
     c(A_FROM | A_CMD, kFromCmd), kErr, kEnd},
    // 8 CMD
    {c(A_CMD, kFromCmd), kErr, kErr, c(A_NEW, PS_TWS), kErr, c(A_NEW, PS_TIS), c(A_CMD, kFromCmd),
     c(A_REPCMD, kFromCmd), kEnd},
    // 9 AMD
    {c(A_CMD, PS_AMD_DATA), kErr, kErr, c(A_AMD | A_NEW, PS_TWS), kErr, c(A_AMD | A_NEW, PS_TIS),
     c(A_AMD0 | A_CMD, kFromCmd), kErr, kEnd},
    // 10 AMD, DATA seen
    {kErr, c(A_ERR, PS_AMD_REP), kErr, c(A_AMD | A_NEW, PS_TWS), kErr, c(A_AMD | A_NEW, PS_TIS),
     c(A_AMD0 | A_CMD, kFromCmd), c(A_CMD, PS_AMD_REP), kEnd},
    // 11 AMD, REP seen
    {c(A_CMD, PS_AMD_DATA), kErr, kErr, c(A_AMD | A_NEW, PS_TWS), kErr, c(A_AMD | A_NEW, PS_TIS),
     c(A_AMD0 | A_CMD, kFromCmd), kErr, kEnd},
    // 12 DTM
    {c(A_CMD), c(A_CMD), c(A_CMD), c(A_NEW, PS_TWS), c(A_CMD), c(A_NEW, PS_TIS), c(A_CMD, kFromCmd), c(A_CMD), kEnd},
    // 13 TIS
    {c(A_ADD, PS_TIS_DATA), kErr, kErr, c(A_TIS | A_NEW, PS_TWS), kErr, c(A_TIS | A_NEW, PS_TIS), c(A_CMD, kFromCmd),
     kErr, c(A_TIS | A_END)},
    // 14 TWS
    {c(A_ADD, PS_TWS_DATA), kErr, kErr, c(A_TWS | A_NEW, PS_TWS), kErr, c(A_TWS | A_NEW, PS_TIS), c(A_CMD, kFromCmd),
     kErr, c(A_TWS | A_END)},
    // 15 TWS, DATA seen
    {kErr, kErr, kErr, c(A_TWS | A_NEW, PS_TWS), kErr, c(A_TWS | A_NEW, PS_TIS), c(A_CMD, kFromCmd),
     c(A_ADD, PS_TWS_REP), c(A_TWS | A_END)},
    // 16 TWS, REP seen
    {c(A_ADD, PS_TWS_DATA), kErr, kErr, c(A_TWS | A_NEW, PS_TWS), kErr, c(A_TWS | A_NEW, PS_TIS), c(A_CMD, kFromCmd),
     kErr, c(A_TWS | A_END)},
    // 17 TIS, DATA seen
    {kErr, kErr, kErr, c(A_TIS | A_NEW, PS_TWS), kErr, c(A_TIS | A_NEW, PS_TIS), c(A_CMD, kFromCmd),
     c(A_ADD, PS_TIS_REP), c(A_TIS | A_END)},
    // 18 TIS, REP seen
    {c(A_ADD, PS_TIS_DATA), kErr, kErr, c(A_TIS | A_NEW, PS_TWS), kErr, c(A_TIS | A_NEW, PS_TIS), c(A_CMD, kFromCmd),
     kErr, c(A_TIS | A_END)},
}};
static_assert(kTable.size() == kParserStates, "one row per parser state");

// A poor word at this share of the frame's last good word's level or more
// is part of the transmission, not the noise after it (a word whose three
// copies are wholly garbled stands at about half a good word's level, the
// noise after a transmission far lower). It cuts an address read once,
// which it may continue; an address already read whole twice it cannot.
constexpr float kCutLevel = 0.3f;
// The noise after a weak frame stands nearer its words: after a frame whose
// words' copies disagreed in kWeakFrameVotes places or more on average
// (calls through white noise at -8 dB in 3 kHz give 13 to 27, 18.6 on
// average; at -7 dB 9 to 19, 14.4), at a third to a half of their level.
// There a poor word cuts the address from kWeakCutLevel up, or from
// kCutLevel up with its copies agreeing as a signal's do or with the
// preamble the address's next word would carry (a faded continuation
// still reads so most often; the noise after the frame one time in
// eight); a word wholly garbled at the weak end may then pass for the
// noise.
constexpr int kWeakFrameVotes = 12;
constexpr float kWeakCutLevel = 0.5f;
// Vote errors up to which a poor word's copies agree as a signal's do,
// whatever the Frame Votes limit (noise leaves about 36 of the 48
// positions disagreeing, almost never half of them).
constexpr int kSignalVotes = 24;
// A DBM capture ends after kCaptureFaintSlots slots in a row below
// kCaptureFaintLevel of the header's level (1.2 s: a fade of the channel
// that deep passes sooner, in about a tenth of a second on a channel
// fading at 1 Hz, and a long message takes no more than a bit or so of
// each of its codewords from those slots). The gap before the next
// transmission, however short, so ends it before that transmission's
// words, read at the message's timing, pass for slots.
constexpr float kCaptureFaintLevel = 0.1f;
constexpr int kCaptureFaintSlots = 3;
// Golay errors of a word the code corrected (more: it could not).
constexpr int kGolayCorrectable = 3;
// A word of noise alone, its three copies' tone-energy margins added,
// stands at about 2.3 times the noise energy in a bin, seldom above
// kNoiseWordLevel times it (the mean over 48 sums moves by about a tenth);
// a word of the sender's, even faded far down at the weak end, stands
// out of that. The noise is that of the frame's words read well (the
// tones their strongest tone left aside), so it holds as the signal fades.
constexpr float kNoiseWordLevel = 3.0f;

// The station's frame parser: the state machine, the collected text, the
// frame quality and the parser CRC. The ale_parser_ and ale_rx_ functions
// of this file act on the process's one parser.
class FrameParser {
public:
    void on_word(const RxWordRecord& record);
    void parse_word(const RxWordRecord& record);
    void step(int input);
    void reset();
    int state() const { return state_; }
    void set_tap(AleParserTap tap);
    RxWordRecord& current_word() { return current_; }
    const char* text() const { return event_text_.data(); }
    int text_length() const { return static_cast<int>(std::strlen(event_text_.data())); }
    void amd_begin(bool coded, bool unsure);
    void amd_add(AleWord w, bool poor);
    void amd_complete();
    void add_quality(const RxWordRecord& record);
    int frame_ber() const;
    double frame_sinad() const;
    int crc() const { return crc_; }
    void crc_reset() { crc16_init(&crc_); }
    void set_capture();
    void clear_capture();
    bool capture() const { return capture_.load(); }

private:
    void raise(int event);
    void parser_error();
    void clear_text();
    void append(int c1, int c2, int c3);
    void add_word(AleWord w);
    void publish(const std::uint8_t* text, int length);
    bool collected_is_address() const;
    bool repeats_collected(AleWord w) const;
    bool begins_next_copy(AleWord w, int input) const;

public:
    bool caller_whole() const { return caller_whole_; }

private:
    bool address_complete() const;
    void complete_section(int preamble);
    void clear_quality();
    void end_of_frame();

    // Parser state, engine thread (under the frame lock).
    int state_ = PS_IDLE;
    RxWordRecord current_{};
    // Collected text as received bytes, with its length and address words.
    std::array<std::uint8_t, kParserTextMax + 1> text_{};
    int length_ = 0;
    int words_ = 0;
    bool amd_coded_ = false;
    // The AMD being collected holds a word the receiver marked poor.
    bool amd_damaged_ = false;
    // Its CMD word was poor: nothing says the words are AMD text at all (a
    // damaged data-message header or CRC word reads as one as easily).
    bool amd_unsure_ = false;
    int poor_ = 0;
    // Frame quality.
    int quality_count_ = 0;
    long vote_sum_ = 0;
    double signal_sum_ = 0.0;
    int crc_ = 0xFFFF;
    std::atomic<bool> capture_{false};
    // Slots in a row of the capture that stood far below the header.
    int faint_slots_ = 0;
    // The last word parsed was a called-section word passed over.
    bool passed_over_last_ = false;
    // Every word of the text collected is within the frame limits.
    bool text_clean_ = true;
    // The word being stepped begins the next copy of the THIS IS or THIS
    // WAS address being collected.
    bool next_copy_ = false;
    // The THIS IS or THIS WAS address completed last was read whole and
    // clean (see ale_parser_caller_whole).
    bool caller_whole_ = false;
    // The text handed with the event being raised (an address or an AMD).
    std::array<char, kParserTextMax + 1> event_text_{};

    AleParserTap tap_ = nullptr;
    // The address being collected may have been cut short: a parser error
    // inside a THIS IS or THIS WAS address, or a word that looked like its
    // continuation arrived too poor to read, or a word of the called section
    // was passed over after it. It completes nothing.
    bool address_cut_ = false;
    // Level of the frame's last word that was not poor (0: not measured).
    float good_level_ = 0.0f;
    // Noise energy in a bin under the frame's words that were not poor,
    // summed, and how many were measured.
    double noise_sum_ = 0.0;
    int noise_words_ = 0;
    // The frame ended on a word that stood no higher than the noise: the
    // transmission had ended, and the address collected was its last.
    bool ended_in_noise_ = false;
    // The frame's last THIS IS or THIS WAS address completed (as collected,
    // before its fill is cut), and which of the two it was (0: none).
    std::array<std::uint8_t, kParserTextMax + 1> last_address_{};
    int last_length_ = 0;
    int last_kind_ = 0;
    // A parser error reset the word receiver, and no word has been taken
    // since: the next word came with a new word sync.
    bool after_error_ = false;
    // A parser error reset the word receiver in this frame: the words taken
    // since came with a new word sync, read at a timing found again after
    // words were lost. What they seem to go on with is not known (a data
    // message whose header was lost goes on in its data words), so they do not
    // begin AMD text.
    bool error_in_frame_ = false;
};

// The process's one parser, constructed on first use and never destroyed.
FrameParser& parser() {
    static FrameParser* instance = new FrameParser();
    return *instance;
}

void FrameParser::raise(int event) {
    if (tap_ != nullptr) tap_(event, event_text_.data());
    ale_rx_frame_event(event);
}

void FrameParser::parser_error() {
    ++poor_;
    after_error_ = true;
    error_in_frame_ = true;
    raise(EV_PARSER_ERROR);
}

void FrameParser::clear_text() {
    length_ = 0;
    words_ = 0;
    text_[0] = 0;
    address_cut_ = false;
    text_clean_ = true;
}

void FrameParser::append(int c1, int c2, int c3) {
    text_[static_cast<std::size_t>(length_++)] = static_cast<std::uint8_t>(c1);
    text_[static_cast<std::size_t>(length_++)] = static_cast<std::uint8_t>(c2);
    text_[static_cast<std::size_t>(length_++)] = static_cast<std::uint8_t>(c3);
    text_[static_cast<std::size_t>(length_)] = 0;
}

void FrameParser::add_word(AleWord w) {
    if (length_ + 3 > kParserTextMax) return;
    if (current_.poor || current_.vote_errors > db_get_frame_votes() || current_.golay_errors > db_get_frame_errors())
        text_clean_ = false;
    if (!ale_classify_sync_word(w)) parser_error();
    append(ale_word_char1(w), ale_word_char2(w), ale_word_char3(w));
    ++words_;
}

void FrameParser::publish(const std::uint8_t* text, int length) {
    for (int i = 0; i < length; ++i) event_text_[static_cast<std::size_t>(i)] = static_cast<char>(text[i]);
    event_text_[static_cast<std::size_t>(length)] = 0;
}

// An address is 1 to 15 basic characters ('@' among them); every collected
// byte counts, so a received NUL cannot shorten it.
bool FrameParser::collected_is_address() const {
    if (length_ < 1 || length_ > kAleAddressMax) return false;
    for (int i = 0; i < length_; ++i)
        if (!ale_char_is_basic(text_[static_cast<std::size_t>(i)])) return false;
    return true;
}

// The word's characters are the first three of the text collected.
bool FrameParser::repeats_collected(AleWord w) const {
    return length_ >= 3 && text_[0] == ale_word_char1(w) && text_[1] == ale_word_char2(w) &&
           text_[2] == ale_word_char3(w);
}

int event_of_class(int cls) {
    switch (cls) {
        case ADDR_WILD_MATCH: return EV_RX_WILD;
        case ADDR_WILD_NO_MATCH: return EV_RX_WILD_NO_MATCH;
        case ADDR_INDIVIDUAL: return EV_RX_TO;
        case ADDR_ALLCALL: return EV_RX_ALLCALL;
        case ADDR_SELECTIVE_ALLCALL: return EV_RX_SELECTIVE_ALLCALL;
        case ADDR_ANYCALL: return EV_RX_ANYCALL;
        case ADDR_SELECTIVE_ANYCALL: return EV_RX_SELECTIVE_ANYCALL;
        case ADDR_AT_AT_AT: return EV_RX_TO;
        case ADDR_INLINK: return EV_RX_INLINK_ADDRESS;
        default: return 0;
    }
}

// The THIS IS or THIS WAS section a parser state collects, or 0.
int terminator_of(int state) {
    if (state == PS_TIS || state == PS_TIS_DATA || state == PS_TIS_REP) return PRE_TIS;
    if (state == PS_TWS || state == PS_TWS_DATA || state == PS_TWS_REP) return PRE_TWS;
    return 0;
}

// The word begins the next copy of the THIS IS or THIS WAS address being
// collected: its preamble is the section's own and its characters are the
// address's first three, or two of them for a poor word (a word of noise,
// its preamble one of eight and its characters one of 128, about once in
// 40,000 words). A word read well that names another caller
// disagrees with the address.
bool FrameParser::begins_next_copy(AleWord w, int input) const {
    const int kind = terminator_of(state_);
    if (kind == 0 || input != kind || length_ < 3) return false;
    const int same = (text_[0] == ale_word_char1(w) ? 1 : 0) + (text_[1] == ale_word_char2(w) ? 1 : 0) +
                     (text_[2] == ale_word_char3(w) ? 1 : 0);
    return same >= (current_.poor ? 2 : 3);
}

// The preamble the next word of the THIS IS or THIS WAS address a parser
// state collects would carry (DATA after its first word and after a REP
// word, REP after a DATA word), or -1.
int continuation_of(int state) {
    if (state == PS_TIS || state == PS_TWS || state == PS_TIS_REP || state == PS_TWS_REP) return PRE_DATA;
    if (state == PS_TIS_DATA || state == PS_TWS_DATA) return PRE_REP;
    return -1;
}

// The address being collected can take no further word: its fill
// character has come (it ends at its first '@'; the special forms are one
// word), or it is a THIS IS or THIS WAS address that reads whole the same
// as the copy before it (a caller of three, six, ... characters has no
// fill: its repetition tells where it ends).
bool FrameParser::address_complete() const {
    for (int i = 0; i < length_; ++i)
        if (text_[static_cast<std::size_t>(i)] == '@') return true;
    const int kind = terminator_of(state_);
    return kind != 0 && kind == last_kind_ && length_ == last_length_ && !address_cut_ &&
           std::memcmp(text_.data(), last_address_.data(), static_cast<std::size_t>(length_)) == 0;
}

bool is_address_state(int state) { return (state >= PS_THRU && state <= PS_FROM_2) || state >= PS_TIS; }

void FrameParser::complete_section(int preamble) {
    if (!collected_is_address()) return;
    if (address_cut_) return;
    publish(text_.data(), length_);
    if (preamble == PRE_TIS || preamble == PRE_TWS) {
        caller_whole_ = (next_copy_ || ended_in_noise_) && text_clean_;
        last_address_ = text_;
        last_length_ = length_;
        last_kind_ = preamble;
    }
    // Address fill: the text ends at its first '@', except the special forms.
    char* a = event_text_.data();
    if (a[0] != '@' && std::strcmp(a, "?@?") != 0) {
        if (char* at = std::strchr(a, '@')) *at = 0;
    }
    ale_trace_section(preamble, a);
    switch (preamble) {
        case PRE_THRU: raise(EV_RX_THRU); break;
        case PRE_FROM:
            raise(EV_RX_FROM);
            crc_reset();
            break;
        case PRE_TIS: raise(EV_RX_THIS_IS); break;
        case PRE_TWS: raise(EV_RX_THIS_WAS); break;
        case PRE_TO: {
            ale_rx_called_log_add(a);
            const int event = event_of_class(ale_classify_rx_address(a));
            if (event != 0) raise(event);
            break;
        }
        default: break;
    }
}

void FrameParser::clear_quality() {
    quality_count_ = 0;
    vote_sum_ = 0;
    signal_sum_ = 0.0;
    poor_ = 0;
    dtm_rx_clear_count();
}

void FrameParser::end_of_frame() {
    ale_trace_frame_end();
    raise(EV_RX_FRAME_END);
    ale_rx_reset();
    reset();
}

// A word read well whose preamble begins a call (TO or THRU) and whose
// characters begin an own address or a net's name: a DBM data slot, with
// no triple redundancy, reads so about never.
bool calls_this_station(const RxWordRecord& record) {
    if (record.poor || record.lost) return false;
    const auto w = static_cast<std::uint32_t>(record.word & kAleWordMask);
    const int preamble = ale_word_preamble(static_cast<AleWord>(w));
    if ((preamble != PRE_TO && preamble != PRE_THRU) || !ale_word_is_basic(w)) return false;
    std::array<char, 4> a = {static_cast<char>(ale_word_char1(static_cast<AleWord>(w))),
                             static_cast<char>(ale_word_char2(static_cast<AleWord>(w))),
                             static_cast<char>(ale_word_char3(static_cast<AleWord>(w))), 0};
    if (a[0] == '@') return false;
    return ale_own_match(a.data(), true) || db_find_net_prefix(a.data()) != nullptr;
}

}  // namespace

void FrameParser::on_word(const RxWordRecord& record) {
    CriticalLock guard(ale_rx_frame_lock());
    if (record.lost) {
        // The frame's words stopped coming: it ends as poor words end it.
        if (ale_rx_frame_mode() != FRAME_ALTERNATE && state_ != PS_IDLE) step(kParserEndOfFrame);
        return;
    }
    if (capture_.load()) {
        // The transmission ended: the slots after it stand far below the
        // header's level (a data slot's three thirds, unlike an ALE word's
        // three copies, add to about half a word's level; the noise after
        // a transmission strong enough to carry the data lies a tenth below
        // it and more). The word receiver, still timed to the message, can
        // read no new frame until the frame ends and it hunts again.
        const bool faint = record.level > 0.0f && good_level_ > 0.0f && record.level < kCaptureFaintLevel * good_level_;
        faint_slots_ = faint ? faint_slots_ + 1 : 0;
        if (faint_slots_ >= kCaptureFaintSlots) {
            clear_capture();
        } else if (!calls_this_station(record)) {
            dbm_rx_block(record.raw_bits);
            return;
        }
    }
    if (capture_.load()) {
        // A call to this station reads whole where a data slot was
        // expected: the message stopped (or its header claimed more than
        // came), and a new frame began. The frame of the message ends, and
        // the word begins the next one.
        clear_capture();
        step(kParserEndOfFrame);
        ale_rx_frame_event(EV_RX_FRAME_BEGIN);
    }
    faint_slots_ = 0;
    if (ale_rx_frame_mode() == FRAME_ALTERNATE) {
        ale_room_aqc_on_word(record);
        return;
    }
    parse_word(record);
}

void FrameParser::parse_word(const RxWordRecord& record) {
    CriticalLock guard(ale_rx_frame_lock());
    current_ = record;
    current_.word &= kAleWordMask;
    const int input = ale_word_preamble(current_.word);
    bool ended = false;
    // A poor word in the called section that would go on with it or begin
    // another address is passed over, unless it repeats the address being
    // collected: its characters are in doubt (taken, a garbled copy of the
    // called address reads as another station's, or as a longer address,
    // or ends the section in a parser error and the word receiver's new
    // hunt, losing the calling address that follows). It counts as a poor
    // word; the address being collected completes nothing, since the word
    // may have gone on with it; what follows does not begin AMD text, as
    // after a parser error (it may have been a data message's header).
    bool passed_over = false;
    next_copy_ = begins_next_copy(current_.word, input);
    if (record.poor) {
        if (state_ == PS_IDLE || state_ >= PS_TIS) {
            ended = true;
            // A word that reads as the continuation of an unfinished THIS
            // IS or THIS WAS address (address characters, its copies
            // agreeing within the frame limit and the soft allowance,
            // where noise leaves them far apart and silence reads as no
            // characters: noise leaves about 36 of the 48 positions
            // disagreeing, seldom 30 or fewer, and gives address
            // characters with a continuation's preamble one time in 150)
            // cut that address short, however faded.
            // So did any poor word that stood out nearly as strongly as
            // the frame's last good one (kCutLevel, kWeakCutLevel): the
            // transmission went on.
            // A far weaker word is no part of the transmission.
            const bool measured = record.level > 0.0f && good_level_ > 0.0f;
            const bool foreign = measured && record.level < kRxForeignLevel * good_level_;
            const bool agreeing = record.vote_errors <= std::max(db_get_frame_votes(), kSignalVotes);
            const bool weak = quality_count_ > 0 && vote_sum_ >= static_cast<long>(kWeakFrameVotes) * quality_count_;
            const bool continues = input == continuation_of(state_);
            const float cut = weak && !agreeing && !continues ? kWeakCutLevel : kCutLevel;
            // A word no higher than the noise under the frame's words is
            // no part of the transmission, whatever share of the last good
            // word's level that is (at the weak end the noise after a frame
            // stands at a third of its words and more): the transmission
            // ended before it.
            const bool at_noise = record.level > 0.0f && noise_words_ > 0 &&
                                  record.level < kNoiseWordLevel * static_cast<float>(noise_sum_ / noise_words_);
            const bool strong = measured && !at_noise && record.level >= cut * good_level_;
            const bool reads_on = (input == PRE_DATA || input == PRE_REP) &&
                                  record.vote_errors <= db_get_frame_votes() + kSoftVoteAllowance &&
                                  ale_word_is_basic(static_cast<std::uint32_t>(current_.word));
            if (state_ >= PS_TIS && !address_complete() && !foreign && !next_copy_ && (reads_on || strong)) {
                address_cut_ = true;
            }
            ended_in_noise_ = state_ >= PS_TIS && (at_noise || foreign) && !reads_on && !address_cut_;
        } else if (++poor_ > kParserPoorLimit) {
            ended = true;
        } else {
            const bool repeats = input != PRE_DATA && repeats_collected(current_.word);
            passed_over = state_ >= PS_THRU && state_ <= PS_TO &&
                          (input == PRE_DATA || input == PRE_REP || input == PRE_TO || input == PRE_THRU) && !repeats;
        }
        if (ended) {
            // The word that ended the frame is traced all the same, so the
            // trace shows why the frame ended.
            ale_trace_rx_record(current_.word, record.vote_errors, record.golay_errors, true, false);
            step(kParserEndOfFrame);
        }
    } else {
        poor_ = 0;
        good_level_ = record.level;
        // A DATA or REP word after a word of the called section that was
        // passed over: that word may have begun an address or gone on with
        // one, which this word goes on with, as well as a REP may repeat
        // the address. It adds to no address and starts none (its
        // characters would make one that no station sent), unless it is a
        // REP that repeats the address being collected.
        passed_over = passed_over_last_ && state_ >= PS_THRU && state_ <= PS_TO &&
                      (input == PRE_DATA || (input == PRE_REP && !repeats_collected(current_.word)));
    }
    if (!ended) {
        ale_trace_rx_record(current_.word, record.vote_errors, record.golay_errors, record.poor != 0, true);
        passed_over_last_ = passed_over;
        if (passed_over) {
            error_in_frame_ = true;
            address_cut_ = true;
        } else {
            step(input);
        }
        // The noise under a word read well (after the step: a frame's first
        // word resets the parser).
        if (!record.poor && record.noise > 0.0f && state_ != PS_IDLE) {
            noise_sum_ += record.noise;
            ++noise_words_;
        }
        // A THIS IS or THIS WAS word the code could not correct begins or
        // goes on with characters that are not the ones sent: the
        // caller's address cannot be known from it.
        if (record.poor && record.golay_errors > kGolayCorrectable && state_ >= PS_TIS) address_cut_ = true;
        ++quality_count_;
        vote_sum_ += record.vote_errors;
        signal_sum_ += record.signal_quality;
    }
    next_copy_ = false;
    crc16_24bit(static_cast<std::uint32_t>(current_.word & kAleWordMask), &crc_);
}

void FrameParser::step(int input) {
    CriticalLock guard(ale_rx_frame_lock());
    if (input < 0 || input > kParserEndOfFrame || input == 8) return;
    if (state_ == PS_IDLE && input != kParserEndOfFrame) reset();
    Cell cell = kTable[static_cast<std::size_t>(state_)][static_cast<std::size_t>(column(input))];
    // The first word after a parser error came with a new word sync: when
    // the frame that failed cannot take it, it begins the next frame.
    if (after_error_ && input != kParserEndOfFrame && !current_.poor && (cell.actions & A_ERR) != 0 &&
        state_ != PS_IDLE) {
        reset();
        // Its words come at a timing found again inside the failed frame:
        // they may be the rest of it read out of step, so they do not begin
        // AMD text either.
        error_in_frame_ = true;
        cell = kTable[static_cast<std::size_t>(state_)][static_cast<std::size_t>(column(input))];
    }
    if (input != kParserEndOfFrame) after_error_ = false;
    // After a complete address, a word that would extend it or cannot
    // follow it is no part of this frame: the frame ends there, keeping
    // what came before (a stray word, or the next frame's first).
    if (input != kParserEndOfFrame && is_address_state(state_) && (cell.actions & (A_ERR | A_ADD)) != 0 &&
        (cell.actions & A_NEW) == 0 && address_complete()) {
        cell = kTable[static_cast<std::size_t>(state_)][static_cast<std::size_t>(column(kParserEndOfFrame))];
    }
    // A parser error inside an unfinished THIS IS or THIS WAS address.
    if ((cell.actions & A_ERR) != 0 && state_ >= PS_TIS && !address_complete()) address_cut_ = true;
    const unsigned a = cell.actions;
    int next = cell.next == kStay ? state_ : cell.next;
    if (a & A_Q) clear_quality();
    if (a & A_THRU) complete_section(PRE_THRU);
    if (a & A_TO) complete_section(PRE_TO);
    if (a & A_FROM) complete_section(PRE_FROM);
    if (a & A_TIS) complete_section(PRE_TIS);
    if (a & A_TWS) complete_section(PRE_TWS);
    if (a & A_AMD) cmd_finish_amd();
    if (a & A_AMD0) cmd_finish_amd_reset();
    if (a & A_MSG) {
        crc_reset();
        raise(EV_RX_MESSAGE_SECTION);
    }
    if (a & A_NEW) clear_text();
    if (a & (A_NEW | A_ADD)) add_word(current_.word);
    if (a & A_ERR) parser_error();
    if (a & A_CMD) {
        const int r = cmd_parse_word(current_);
        if (cell.next == kFromCmd) next = r;
    }
    if (a & A_REPCMD) next = cmd_parse_rep_as_cmd(current_);
    if (a & A_END) {
        end_of_frame();
        return;
    }
    state_ = (next >= 0 && next < kParserStates) ? next : PS_IDLE;
}

void FrameParser::reset() {
    CriticalLock guard(ale_rx_frame_lock());
    state_ = PS_IDLE;
    clear_quality();
    clear_text();
    amd_coded_ = false;
    amd_damaged_ = false;
    amd_unsure_ = false;
    good_level_ = 0.0f;
    noise_sum_ = 0.0;
    noise_words_ = 0;
    ended_in_noise_ = false;
    last_length_ = 0;
    last_kind_ = 0;
    after_error_ = false;
    error_in_frame_ = false;
    passed_over_last_ = false;
    clear_capture();
    ale_rx_called_log_clear();
}

void FrameParser::set_tap(AleParserTap tap) {
    CriticalLock guard(ale_rx_frame_lock());
    tap_ = tap;
}

void FrameParser::amd_begin(bool coded, bool unsure) {
    amd_coded_ = coded;
    amd_damaged_ = false;
    amd_unsure_ = unsure || error_in_frame_;
    clear_text();
}

void FrameParser::amd_add(AleWord w, bool poor) {
    if (length_ + 3 > kParserTextMax) {
        parser_error();
        return;
    }
    const int c1 = ale_word_char1(w), c2 = ale_word_char2(w), c3 = ale_word_char3(w);
    if (poor) {
        // AMD has no check of its own: the characters of a word the
        // receiver could not read with confidence are shown as unreadable,
        // not as text. The poor-word count already holds the word. A coded
        // text has no such mark (every code means something), so a coded
        // AMD with a poor word is not reported at all.
        if (length_ == 0) amd_unsure_ = true;
        append(kAmdBadChar, kAmdBadChar, kAmdBadChar);
        amd_damaged_ = true;
    } else if (amd_coded_) {
        append(c1 + kAmdCodedOffset, c2 + kAmdCodedOffset, c3 + kAmdCodedOffset);
    } else if (!ale_word_is_text(static_cast<std::uint32_t>(w))) {
        parser_error();
        append(kAmdBadChar, kAmdBadChar, kAmdBadChar);
    } else {
        append(c1, c2, c3);
    }
}

void FrameParser::amd_complete() {
    if (length_ < 1 || length_ > kAmdTextMax || amd_unsure_) return;
    if (amd_coded_) {
        if (amd_damaged_) return;
        publish(text_.data(), length_);
        raise(EV_RX_QAMD);
        return;
    }
    for (int i = 0; i < length_; ++i) {
        auto& ch = text_[static_cast<std::size_t>(i)];
        if (!ale_char_is_expanded(ch)) ch = kAmdBadChar;
    }
    publish(text_.data(), length_);
    ale_trace_amd(event_text_.data());
    raise(EV_RX_AMD);
}

void FrameParser::add_quality(const RxWordRecord& record) {
    ++quality_count_;
    vote_sum_ += record.vote_errors;
    signal_sum_ += record.signal_quality;
}

int FrameParser::frame_ber() const {
    if (quality_count_ == 0) return 30;
    return static_cast<int>(vote_sum_ / quality_count_);
}

double FrameParser::frame_sinad() const {
    if (quality_count_ == 0) return -100.0;
    double mean = signal_sum_ / quality_count_;
    if (!(mean > 0.0)) mean = 1.0;
    return 20.0 * std::log10(mean);
}

void FrameParser::set_capture() {
    capture_.store(true);
    ale_rx_set_dbm_capture(true);
}

void FrameParser::clear_capture() {
    capture_.store(false);
    ale_rx_set_dbm_capture(false);
}

void ale_on_word(const RxWordRecord& record) { parser().on_word(record); }
void ale_parse_word(const RxWordRecord& record) { parser().parse_word(record); }
void ale_frame_parser_step(int input) { parser().step(input); }
void ale_parser_reset() { parser().reset(); }
int ale_parser_state() { return parser().state(); }
void ale_parser_set_tap(AleParserTap tap) { parser().set_tap(tap); }
RxWordRecord& ale_parser_current_word() { return parser().current_word(); }
const char* ale_parser_text() { return parser().text(); }
int ale_parser_text_length() { return parser().text_length(); }
void ale_parser_amd_begin(bool coded, bool unsure) { parser().amd_begin(coded, unsure); }
void ale_parser_amd_add(AleWord w, bool poor) { parser().amd_add(w, poor); }
void ale_parser_amd_complete() { parser().amd_complete(); }
void ale_parser_add_quality(const RxWordRecord& record) { parser().add_quality(record); }
int ale_rx_frame_ber() { return parser().frame_ber(); }
double ale_rx_frame_sinad() { return parser().frame_sinad(); }
int ale_rx_crc() { return parser().crc(); }
void ale_rx_crc_reset() { parser().crc_reset(); }
void ale_rx_set_capture() { parser().set_capture(); }
void ale_rx_clear_capture() { parser().clear_capture(); }
bool ale_rx_capture() { return parser().capture(); }
bool ale_parser_caller_whole() { return parser().caller_whole(); }

int ale_classify_sync_word(AleWord w) {
    if (ale_word_is_basic(static_cast<std::uint32_t>(w))) {
        ale_rx_set_frame_mode(FRAME_NORMAL);
        return 1;
    }
    return 0;
}
