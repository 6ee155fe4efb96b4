#include "ale/ale_parser.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstring>

#include "ale/ale_cmd.h"
#include "ale/ale_frame.h"
#include "ale/ale_rx.h"
#include "ale/ale_trace.h"
#include "ale/aqc.h"
#include "ale/dbm.h"
#include "ale/dtm.h"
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

// Parser state, engine thread (under the frame lock).
int g_state = PS_IDLE;
RxWordRecord g_current{};
// Collected text as received bytes, with its length and address words.
std::array<std::uint8_t, kParserTextMax + 1> g_text{};
int g_length = 0;
int g_words = 0;
bool g_amd_coded = false;
// The AMD being collected holds a word the receiver marked poor.
bool g_amd_damaged = false;
// Its CMD word was poor: nothing says the words are AMD text at all (a
// damaged data-message header or CRC word reads as one as easily).
bool g_amd_unsure = false;
int g_poor = 0;
// Frame quality.
int g_quality_count = 0;
long g_vote_sum = 0;
double g_signal_sum = 0.0;
int g_crc = 0xFFFF;
std::atomic<bool> g_capture{false};
// The text handed with the event being raised (an address or an AMD).
std::array<char, kParserTextMax + 1> g_event_text{};

AleParserTap g_tap = nullptr;
// The THIS IS or THIS WAS address being collected may have been cut short:
// a parser error inside it, or a word that looked like its continuation
// arrived too poor to read. It completes nothing at the end of the frame.
bool g_address_cut = false;
// Level of the frame's last word that was not poor (0: not measured).
float g_good_level = 0.0f;
// A poor word at this share of that level or more is part of the
// transmission, not the noise after it (a word whose three copies are
// wholly garbled stands at about half a good word's level, the noise
// after a transmission far lower). It cuts an address read once, which it
// may continue; an address already read whole twice it cannot.
constexpr float kCutLevel = 0.3f;
// The frame's last THIS IS or THIS WAS address completed (as collected,
// before its fill is cut), and which of the two it was (0: none).
std::array<std::uint8_t, kParserTextMax + 1> g_last_address{};
int g_last_length = 0;
int g_last_kind = 0;
// Vote errors up to which a poor word's copies agree as a signal's do,
// whatever the Frame Votes limit.
constexpr int kSignalVotes = 24;
// A parser error reset the word receiver, and no word has been taken
// since: the next word came with a new word sync.
bool g_after_error = false;
// A parser error reset the word receiver in this frame: the words taken
// since came with a new word sync, read at a timing found again after
// words were lost. What they seem to go on with is not known (a data
// message whose header was lost goes on in its data words), so they do not
// begin AMD text.
bool g_error_in_frame = false;
// Golay errors of a word the code corrected (more: it could not).
constexpr int kGolayCorrectable = 3;

void raise(int event) {
    if (g_tap != nullptr) g_tap(event, g_event_text.data());
    ale_rx_frame_event(event);
}

void parser_error() {
    ++g_poor;
    g_after_error = true;
    g_error_in_frame = true;
    raise(EV_PARSER_ERROR);
}

void clear_text() {
    g_length = 0;
    g_words = 0;
    g_text[0] = 0;
    g_address_cut = false;
}

void append(int c1, int c2, int c3) {
    g_text[static_cast<std::size_t>(g_length++)] = static_cast<std::uint8_t>(c1);
    g_text[static_cast<std::size_t>(g_length++)] = static_cast<std::uint8_t>(c2);
    g_text[static_cast<std::size_t>(g_length++)] = static_cast<std::uint8_t>(c3);
    g_text[static_cast<std::size_t>(g_length)] = 0;
}

void add_word(AleWord w) {
    if (g_length + 3 > kParserTextMax) return;
    if (!ale_classify_sync_word(w)) parser_error();
    append(ale_word_char1(w), ale_word_char2(w), ale_word_char3(w));
    ++g_words;
}

void publish(const std::uint8_t* text, int length) {
    for (int i = 0; i < length; ++i) g_event_text[static_cast<std::size_t>(i)] = static_cast<char>(text[i]);
    g_event_text[static_cast<std::size_t>(length)] = 0;
}

// An address is 1 to 15 basic characters ('@' among them); every collected
// byte counts, so a received NUL cannot shorten it.
bool collected_is_address() {
    if (g_length < 1 || g_length > kAleAddressMax) return false;
    for (int i = 0; i < g_length; ++i)
        if (!ale_char_is_basic(g_text[static_cast<std::size_t>(i)])) return false;
    return true;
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

// The address being collected can take no further word: its fill
// character has come (it ends at its first '@'; the special forms are one
// word), or it is a THIS IS or THIS WAS address that reads whole the same
// as the copy before it (a caller of three, six, ... characters has no
// fill: its repetition tells where it ends).
bool address_complete() {
    for (int i = 0; i < g_length; ++i)
        if (g_text[static_cast<std::size_t>(i)] == '@') return true;
    const int kind = terminator_of(g_state);
    return kind != 0 && kind == g_last_kind && g_length == g_last_length && !g_address_cut &&
           std::memcmp(g_text.data(), g_last_address.data(), static_cast<std::size_t>(g_length)) == 0;
}

bool is_address_state(int state) { return (state >= PS_THRU && state <= PS_FROM_2) || state >= PS_TIS; }

void complete_section(int preamble) {
    if (!collected_is_address()) return;
    if ((preamble == PRE_TIS || preamble == PRE_TWS) && g_address_cut) return;
    publish(g_text.data(), g_length);
    if (preamble == PRE_TIS || preamble == PRE_TWS) {
        g_last_address = g_text;
        g_last_length = g_length;
        g_last_kind = preamble;
    }
    // Address fill: the text ends at its first '@', except the special forms.
    char* a = g_event_text.data();
    if (a[0] != '@' && std::strcmp(a, "?@?") != 0) {
        if (char* at = std::strchr(a, '@')) *at = 0;
    }
    ale_trace_section(preamble, a);
    switch (preamble) {
        case PRE_THRU: raise(EV_RX_THRU); break;
        case PRE_FROM:
            raise(EV_RX_FROM);
            ale_rx_crc_reset();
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

void clear_quality() {
    g_quality_count = 0;
    g_vote_sum = 0;
    g_signal_sum = 0.0;
    g_poor = 0;
    dtm_rx_clear_count();
}

void end_of_frame() {
    ale_trace_frame_end();
    raise(EV_RX_FRAME_END);
    ale_rx_reset();
    ale_parser_reset();
}

}  // namespace

void ale_on_word(const RxWordRecord& record) {
    CriticalLock guard(ale_rx_frame_lock());
    if (record.lost) {
        // The frame's words stopped coming: it ends as poor words end it.
        if (ale_rx_frame_mode() != FRAME_ALTERNATE && g_state != PS_IDLE) ale_frame_parser_step(kParserEndOfFrame);
        return;
    }
    if (g_capture.load()) {
        dbm_rx_block(record.raw_bits);
        return;
    }
    if (ale_rx_frame_mode() == FRAME_ALTERNATE) {
        aqc_on_word(record);
        return;
    }
    ale_parse_word(record);
}

void ale_parse_word(const RxWordRecord& record) {
    CriticalLock guard(ale_rx_frame_lock());
    g_current = record;
    g_current.word &= kAleWordMask;
    const int input = ale_word_preamble(g_current.word);
    bool ended = false;
    if (record.poor) {
        if (g_state == PS_IDLE || g_state >= PS_TIS) {
            ended = true;
            // A word that reads as the continuation of an unfinished THIS
            // IS or THIS WAS address (address characters, its copies
            // agreeing as a signal's do, where noise leaves them far apart
            // and silence reads as no characters: noise leaves about 36 of
            // the 48 positions disagreeing, almost never half of them) cut
            // that address short.
            // So did any poor word that stood out as strongly as the
            // frame's last good one: the transmission went on.
            // A far weaker word is no part of the transmission.
            const bool foreign =
                record.level > 0.0f && g_good_level > 0.0f && record.level < kRxForeignLevel * g_good_level;
            if (g_state >= PS_TIS && !address_complete() && !foreign &&
                (((input == PRE_DATA || input == PRE_REP) &&
                  record.vote_errors <= std::max(db_get_frame_votes(), kSignalVotes) &&
                  ale_word_is_basic(static_cast<std::uint32_t>(g_current.word))) ||
                 (record.level > 0.0f && g_good_level > 0.0f && record.level >= kCutLevel * g_good_level))) {
                g_address_cut = true;
            }
        } else if (++g_poor > kParserPoorLimit) {
            ended = true;
        }
        if (ended) {
            // The word that ended the frame is traced all the same, so the
            // trace shows why the frame ended.
            ale_trace_rx_record(g_current.word, record.vote_errors, record.golay_errors, true, false);
            ale_frame_parser_step(kParserEndOfFrame);
        }
    } else {
        g_poor = 0;
        g_good_level = record.level;
    }
    if (!ended) {
        ale_trace_rx_record(g_current.word, record.vote_errors, record.golay_errors, record.poor != 0, true);
        ale_frame_parser_step(input);
        // A THIS IS or THIS WAS word the code could not correct begins or
        // goes on with characters that are not the ones sent: the
        // caller's address cannot be known from it.
        if (record.poor && record.golay_errors > kGolayCorrectable && g_state >= PS_TIS) g_address_cut = true;
        ++g_quality_count;
        g_vote_sum += record.vote_errors;
        g_signal_sum += record.signal_quality;
    }
    crc16_24bit(static_cast<std::uint32_t>(g_current.word & kAleWordMask), &g_crc);
}

void ale_frame_parser_step(int input) {
    CriticalLock guard(ale_rx_frame_lock());
    if (input < 0 || input > kParserEndOfFrame || input == 8) return;
    if (g_state == PS_IDLE && input != kParserEndOfFrame) ale_parser_reset();
    Cell cell = kTable[static_cast<std::size_t>(g_state)][static_cast<std::size_t>(column(input))];
    // The first word after a parser error came with a new word sync: when
    // the frame that failed cannot take it, it begins the next frame.
    if (g_after_error && input != kParserEndOfFrame && !g_current.poor && (cell.actions & A_ERR) != 0 &&
        g_state != PS_IDLE) {
        ale_parser_reset();
        cell = kTable[static_cast<std::size_t>(g_state)][static_cast<std::size_t>(column(input))];
    }
    if (input != kParserEndOfFrame) g_after_error = false;
    // After a complete address, a word that would extend it or cannot
    // follow it is no part of this frame: the frame ends there, keeping
    // what came before (a stray word, or the next frame's first).
    if (input != kParserEndOfFrame && is_address_state(g_state) && (cell.actions & (A_ERR | A_ADD)) != 0 &&
        (cell.actions & A_NEW) == 0 && address_complete()) {
        cell = kTable[static_cast<std::size_t>(g_state)][static_cast<std::size_t>(column(kParserEndOfFrame))];
    }
    // A parser error inside an unfinished THIS IS or THIS WAS address.
    if ((cell.actions & A_ERR) != 0 && g_state >= PS_TIS && !address_complete()) g_address_cut = true;
    const unsigned a = cell.actions;
    int next = cell.next == kStay ? g_state : cell.next;
    if (a & A_Q) clear_quality();
    if (a & A_THRU) complete_section(PRE_THRU);
    if (a & A_TO) complete_section(PRE_TO);
    if (a & A_FROM) complete_section(PRE_FROM);
    if (a & A_TIS) complete_section(PRE_TIS);
    if (a & A_TWS) complete_section(PRE_TWS);
    if (a & A_AMD) cmd_finish_amd();
    if (a & A_AMD0) cmd_finish_amd_reset();
    if (a & A_MSG) {
        ale_rx_crc_reset();
        raise(EV_RX_MESSAGE_SECTION);
    }
    if (a & A_NEW) clear_text();
    if (a & (A_NEW | A_ADD)) add_word(g_current.word);
    if (a & A_ERR) parser_error();
    if (a & A_CMD) {
        const int r = cmd_parse_word(g_current);
        if (cell.next == kFromCmd) next = r;
    }
    if (a & A_REPCMD) next = cmd_parse_rep_as_cmd(g_current);
    if (a & A_END) {
        end_of_frame();
        return;
    }
    g_state = (next >= 0 && next < kParserStates) ? next : PS_IDLE;
}

void ale_parser_reset() {
    CriticalLock guard(ale_rx_frame_lock());
    g_state = PS_IDLE;
    clear_quality();
    clear_text();
    g_amd_coded = false;
    g_amd_damaged = false;
    g_amd_unsure = false;
    g_good_level = 0.0f;
    g_last_length = 0;
    g_last_kind = 0;
    g_after_error = false;
    g_error_in_frame = false;
    ale_rx_clear_capture();
    ale_rx_called_log_clear();
}

int ale_parser_state() { return g_state; }

void ale_parser_set_tap(AleParserTap tap) {
    CriticalLock guard(ale_rx_frame_lock());
    g_tap = tap;
}

RxWordRecord& ale_parser_current_word() { return g_current; }

const char* ale_parser_text() { return g_event_text.data(); }
int ale_parser_text_length() { return static_cast<int>(std::strlen(g_event_text.data())); }

void ale_parser_amd_begin(bool coded, bool unsure) {
    g_amd_coded = coded;
    g_amd_damaged = false;
    g_amd_unsure = unsure || g_error_in_frame;
    clear_text();
}

void ale_parser_amd_add(AleWord w, bool poor) {
    if (g_length + 3 > kParserTextMax) {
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
        if (g_length == 0) g_amd_unsure = true;
        append(kAmdBadChar, kAmdBadChar, kAmdBadChar);
        g_amd_damaged = true;
    } else if (g_amd_coded) {
        append(c1 + kAmdCodedOffset, c2 + kAmdCodedOffset, c3 + kAmdCodedOffset);
    } else if (!ale_word_is_text(static_cast<std::uint32_t>(w))) {
        parser_error();
        append(kAmdBadChar, kAmdBadChar, kAmdBadChar);
    } else {
        append(c1, c2, c3);
    }
}

void ale_parser_amd_complete() {
    if (g_length < 1 || g_length > kAmdTextMax || g_amd_unsure) return;
    if (g_amd_coded) {
        if (g_amd_damaged) return;
        publish(g_text.data(), g_length);
        raise(EV_RX_QAMD);
        return;
    }
    for (int i = 0; i < g_length; ++i) {
        auto& ch = g_text[static_cast<std::size_t>(i)];
        if (!ale_char_is_expanded(ch)) ch = kAmdBadChar;
    }
    publish(g_text.data(), g_length);
    ale_trace_amd(g_event_text.data());
    raise(EV_RX_AMD);
}

void ale_parser_add_quality(const RxWordRecord& record) {
    ++g_quality_count;
    g_vote_sum += record.vote_errors;
    g_signal_sum += record.signal_quality;
}

int ale_rx_frame_ber() {
    if (g_quality_count == 0) return 30;
    return static_cast<int>(g_vote_sum / g_quality_count);
}

double ale_rx_frame_sinad() {
    if (g_quality_count == 0) return -100.0;
    double mean = g_signal_sum / g_quality_count;
    if (!(mean > 0.0)) mean = 1.0;
    return 20.0 * std::log10(mean);
}

int ale_rx_crc() { return g_crc; }
void ale_rx_crc_reset() { crc16_init(&g_crc); }

void ale_rx_set_capture() {
    g_capture.store(true);
    ale_rx_set_dbm_capture(true);
}

void ale_rx_clear_capture() {
    g_capture.store(false);
    ale_rx_set_dbm_capture(false);
}

bool ale_rx_capture() { return g_capture.load(); }

int ale_classify_sync_word(AleWord w) {
    if (ale_word_is_basic(static_cast<std::uint32_t>(w))) {
        ale_rx_set_frame_mode(FRAME_NORMAL);
        return 1;
    }
    return 0;
}
