/*
 * Formats link activity as console lines and hands received and transmitted words to the room
 * capture. Most trace functions test their switch, build a text and print it; the capture calls
 * stand outside those tests, so capturing does not depend on the printing. Transmit tracing keeps
 * state between calls: ale_tx_start_trace arms a flag, the next traced word picks the plain or AQC
 * form for the words after it, and the AQC form also remembers the preamble before. Words must
 * therefore be traced in sending order, after the start call.
 */
#include "ale/send/ale_trace.h"

#include <array>
#include <atomic>
#include <cstdio>

#include "ale/coding/ale_room_hooks.h"
#include "ale/coding/aqc_coding.h"
#include "core/ale_events.h"
#include "core/con.h"
#include "core/db.h"

namespace {

struct EventName {
    int id;
    const char* name;
};

// Ascending by id, so a lookup can bisect.
constexpr auto kEventNames = std::to_array<EventName>({
    EventName{EV_NULL_EVENT, "EV_NULL_EVENT"},
    EventName{EV_MIN_EVENT, "EV_MIN_EVENT"},
    EventName{EV_INITIALISE, "EV_INITIALISE"},
    EventName{EV_ALE_WORD, "EV_ALE_WORD"},
    EventName{EV_ALE_TX_UNDERUN, "EV_ALE_TX_UNDERUN"},
    EventName{EV_ALE_TIMER_COMPLETE, "EV_ALE_TIMER_COMPLETE"},
    EventName{EV_RX_FRAME_BEGIN, "EV_RX_FRAME_BEGIN"},
    EventName{EV_RX_TO, "EV_RX_TO"},
    EventName{EV_RX_GP, "EV_RX_GP"},
    EventName{EV_RX_WILD, "EV_RX_WILD"},
    EventName{EV_RX_WILD_NO_MATCH, "EV_RX_WILD_NO_MATCH"},
    EventName{EV_RX_THRU, "EV_RX_THRU"},
    EventName{EV_RX_NULL, "EV_RX_NULL"},
    EventName{EV_RX_MESSAGE_SECTION, "EV_RX_MESSAGE_SECTION"},
    EventName{EV_RX_FROM, "EV_RX_FROM"},
    EventName{EV_RX_AMD, "EV_RX_AMD"},
    EventName{EV_RX_QAMD, "EV_RX_QAMD"},
    EventName{EV_RX_LQA, "EV_RX_LQA"},
    EventName{EV_RX_DTM, "EV_RX_DTM"},
    EventName{EV_RX_DBM, "EV_RX_DBM"},
    EventName{EV_RX_THIS_IS, "EV_RX_THIS_IS"},
    EventName{EV_RX_THIS_WAS, "EV_RX_THIS_WAS"},
    EventName{EV_RX_THIS_IS_SOUND, "EV_RX_THIS_IS_SOUND"},
    EventName{EV_RX_THIS_WAS_SOUND, "EV_RX_THIS_WAS_SOUND"},
    EventName{EV_RX_FRAME_END, "EV_RX_FRAME_END"},
    EventName{EV_RX_ANYCALL, "EV_RX_ANYCALL"},
    EventName{EV_RX_SELECTIVE_ANYCALL, "EV_RX_SELECTIVE_ANYCALL"},
    EventName{EV_RX_ALLCALL, "EV_RX_ALLCALL"},
    EventName{EV_RX_SELECTIVE_ALLCALL, "EV_RX_SELECTIVE_ALLCALL"},
    EventName{EV_RX_INLINK_ADDRESS, "EV_RX_INLINK_ADDRESS"},
    EventName{EV_VOICE_DETECTED, "EV_VOICE_DETECTED"},
    EventName{EV_DIGITAL_DCD, "EV_DIGITAL_DCD"},
    EventName{EV_FRAME_FOR_ME, "EV_FRAME_FOR_ME"},
    EventName{EV_FRAME_FOR_ME_CLEAR, "EV_FRAME_FOR_ME_CLEAR"},
    EventName{EV_FRAME_NOT_FOR_ME, "EV_FRAME_NOT_FOR_ME"},
    EventName{EV_FRAME_NOT_FOR_ME_CLEAR, "EV_FRAME_NOT_FOR_ME_CLEAR"},
    EventName{EV_FRAME_GLOBAL_CLEAR, "EV_FRAME_GLOBAL_CLEAR"},
    EventName{EV_FRAME_ALLCALL, "EV_FRAME_ALLCALL"},
    EventName{EV_FRAME_ANYCALL, "EV_FRAME_ANYCALL"},
    EventName{EV_TRANSMISSION_COMPLETE, "EV_TRANSMISSION_COMPLETE"},
    EventName{EV_INITIATE_FRAME, "EV_INITIATE_FRAME"},
    EventName{EV_INITIATE_DATA_FRAME, "EV_INITIATE_DATA_FRAME"},
    EventName{EV_INITIATE_CLEAR, "EV_INITIATE_CLEAR"},
    EventName{EV_INITIATE_THIS_WAS_SOUND, "EV_INITIATE_THIS_WAS_SOUND"},
    EventName{EV_INITIATE_THIS_IS_SOUND, "EV_INITIATE_THIS_IS_SOUND"},
    EventName{EV_INITIATE_INDIVIDUAL_CALL, "EV_INITIATE_INDIVIDUAL_CALL"},
    EventName{EV_INITIATE_NET_CALL, "EV_INITIATE_NET_CALL"},
    EventName{EV_INITIATE_GROUP_CALL, "EV_INITIATE_GROUP_CALL"},
    EventName{EV_INITIATE_KILL, "EV_INITIATE_KILL"},
    EventName{EV_INITIATE_ALLCALL, "EV_INITIATE_ALLCALL"},
    EventName{EV_INITIATE_ANYCALL, "EV_INITIATE_ANYCALL"},
    EventName{EV_INITIATE_INLINKCALL, "EV_INITIATE_INLINKCALL"},
    EventName{EV_INITIATE_POLL, "EV_INITIATE_POLL"},
    EventName{EV_STOP_SCAN, "EV_STOP_SCAN"},
    EventName{EV_START_SCAN, "EV_START_SCAN"},
    EventName{EV_TOGGLE_SCANNING, "EV_TOGGLE_SCANNING"},
    EventName{EV_PARSER_ERROR, "EV_PARSER_ERROR"},
    EventName{EV_SCAN_TIMER, "EV_SCAN_TIMER"},
    EventName{EV_DWELL_TIMER, "EV_DWELL_TIMER"},
    EventName{EV_SM_POLL_TIMER, "EV_SM_POLL_TIMER"},
    EventName{EV_TWRT_TIMER, "EV_TWRT_TIMER"},
    EventName{EV_TWR_TIMER, "EV_TWR_TIMER"},
    EventName{EV_TWT_TIMER, "EV_TWT_TIMER"},
    EventName{EV_SWT_TIMER, "EV_SWT_TIMER"},
    EventName{EV_TWAN_TIMER, "EV_TWAN_TIMER"},
    EventName{EV_TWRN_TIMER, "EV_TWRN_TIMER"},
    EventName{EV_TWA_TIMER, "EV_TWA_TIMER"},
    EventName{EV_KEYDOWN_TIMER, "EV_KEYDOWN_TIMER"},
    EventName{EV_KEYUP_TIMER, "EV_KEYUP_TIMER"},
    EventName{EV_VOICE_ID_TIMER, "EV_VOICE_ID_TIMER"},
    EventName{EV_TWACK_TIMER, "EV_TWACK_TIMER"},
    EventName{EV_TWACK_RESP_TIMER, "EV_TWACK_RESP_TIMER"},
    EventName{EV_RADIO_TIMEOUT, "EV_RADIO_TIMEOUT"},
    EventName{EV_RADIO_SCAN_COMMAND_SENT, "EV_RADIO_SCAN_COMMAND_SENT"},
    EventName{EV_INACTIVITY_TIMEOUT, "EV_INACTIVITY_TIMEOUT"},
    EventName{EV_LQA_AGE_TIMER, "EV_LQA_AGE_TIMER"},
    EventName{EV_BREAK_TIMER_A, "EV_BREAK_TIMER_A"},
    EventName{EV_BREAK_TIMER_B, "EV_BREAK_TIMER_B"},
    EventName{EV_BREAK_TIMER_C, "EV_BREAK_TIMER_C"},
    EventName{EV_BREAK_TIMER_D, "EV_BREAK_TIMER_D"},
    EventName{EV_CHANNEL_LOAD_TIMER, "EV_CHANNEL_LOAD_TIMER"},
    EventName{EV_TRANSPARENT_ESCAPE_TIMER, "EV_TRANSPARENT_ESCAPE_TIMER"},
    EventName{EV_RADIO_CONFIG_TIMER, "EV_RADIO_CONFIG_TIMER"},
    EventName{EV_SKANTI_TIMER, "EV_SKANTI_TIMER"},
    EventName{EV_SKANTI_TX_POLL_TIMER, "EV_SKANTI_TX_POLL_TIMER"},
    EventName{EV_RADIO_TX_POLL_TIMER, "EV_RADIO_TX_POLL_TIMER"},
    EventName{EV_API_EVENT, "EV_API_EVENT"},
    EventName{EV_AQC_FRAME_BEGIN, "EV_AQC_FRAME_BEGIN"},
    EventName{EV_AQC_FRAME_END, "EV_AQC_FRAME_END"},
    EventName{EV_AQC_CALL_PROBE, "EV_AQC_CALL_PROBE"},
    EventName{EV_AQC_CALL_HANDSHAKE, "EV_AQC_CALL_HANDSHAKE"},
    EventName{EV_AQC_INLINK, "EV_AQC_INLINK"},
    EventName{EV_AQC_NOT_FOR_ME, "EV_AQC_NOT_FOR_ME"},
    EventName{EV_AQC_ALLCALL_PROBE, "EV_AQC_ALLCALL_PROBE"},
    EventName{EV_AQC_ANYCALL_PROBE, "EV_AQC_ANYCALL_PROBE"},
    EventName{EV_AQC_TIS_SOUND_PROBE, "EV_AQC_TIS_SOUND_PROBE"},
    EventName{EV_AQC_TWS_SOUND_PROBE, "EV_AQC_TWS_SOUND_PROBE"},
    EventName{EV_RESET_MODEM, "EV_RESET_MODEM"},
    EventName{EV_MAX_EVENT, "EV_MAX_EVENT"},
    EventName{EV_ATU_TIMEOUT, "EV_ATU_TIMEOUT"},
    EventName{EV_ATU_CONFIG_TIMER, "EV_ATU_CONFIG_TIMER"},
    EventName{EV_ANT_TIMEOUT, "EV_ANT_TIMEOUT"},
});

// Evaluated at compile time. Equal neighbours fail too, so a duplicate id is rejected as well as a
// misplaced one.
constexpr bool ids_ascending() {
    for (std::size_t i = 1; i < kEventNames.size(); ++i) {
        if (kEventNames[i - 1].id >= kEventNames[i].id) return false;
    }
    return true;
}
// ale_event_name bisects the table and would miss entries if it were out of order, so a new event
// has to be inserted at its numeric place.
static_assert(ids_ascending(), "event table out of order");

// Indexed by AleLinkState.
constexpr auto kStateNames = std::to_array<const char*>({
    "NULL STATE",                                     // 0
    "SCANNING STOPPED",                               // 1
    "SCANNING",                                       // 2
    "PAUSE SCAN TO LISTEN FOR CALL",                  // 3
    "PAUSE SCAN TO LISTEN FOR CALL AFTER WORD SYNC",  // 4
    "LISTEN FOR ACTIVITY BEFORE CALL",                // 5
    "IND WAIT COMPLETION OF RESPONSE",                // 6
    "IND WAIT COMPLETION OF CALL",                    // 7
    "IND WAIT COMPLETION OF ACKNOWLEDGEMENT",         // 8
    "IND WAIT ACKNOWLEDGEMENT",                       // 9
    "IND WAIT RESPONSE",                              // 10
    "LINKED IDLE",                                    // 11
    "IND LINKED WAIT COMPLETION OF INITIAL FRAME",    // 12
    "IND LINKED WAIT COMPLETION OF ACKNOWLEDGEMENT",  // 13
    "IND LINKED WAIT COMPLETION OF RESPONSE",         // 14
    "IND LINKED WAIT ACKNOWLEDGEMENT",                // 15
    "IND LINKED WAIT RESPONSE",                       // 16
    "LINKED BRINGING DOWN LINK",                      // 17
    "NET WAIT COMPLETION OF RESPONSE",                // 18
    "NET WAIT COMPLETION OF CALL",                    // 19
    "NET WAIT COMPLETION OF ACKNOWLEDGEMENT",         // 20
    "NET WAIT ACKNOWLEDGEMENT",                       // 21
    "NET WAIT RESPONSE",                              // 22
    "NET LINKED WAIT COMPLETION OF INITIAL FRAME",    // 23
    "NET LINKED WAIT COMPLETION OF ACKNOWLEDGEMENT",  // 24
    "NET LINKED WAIT COMPLETION OF RESPONSE",         // 25
    "NET LINKED WAIT ACKNOWLEDGEMENT",                // 26
    "NET LINKED WAIT RESPONSE",                       // 27
    "LISTEN BEFORE THIS WAS SOUND",                   // 28
    "LISTEN BEFORE THIS IS SOUND",                    // 29
    "THIS WAS SOUND IN PROGRESS",                     // 30
    "THIS IS SOUND IN PROGRESS",                      // 31
});
// This catches a missing or surplus name but not two names in swapped places; the order must be
// kept by hand when a state is added.
static_assert(kStateNames.size() == ST_THIS_IS_SOUND_IN_PROGRESS + 1, "one name per link state");

// Set by ale_tx_start_trace, even with the trace off: the first word of a
// transmission decides the form in which the whole of it is traced.
std::atomic<bool> g_tx_first_word{true};
// Whether the words of this transmission are traced in the AQC form, and
// the preamble of the word traced before (engine thread).
bool g_tx_aqc = false;
// A value of -1 means that no word came before, which matches no preamble.
int g_tx_previous_preamble = -1;

// Expects a value that is not sign-extended. Control characters, 0x7F and anything above become
// '?', so raw bytes cannot disturb the console line.
char printable(int c) { return (c >= 0x20 && c <= 0x7E) ? static_cast<char>(c) : '?'; }

// Null marks a preamble that opens no section (DATA, REP, CMD); ale_trace_section then prints
// nothing. The tags are all three characters wide, hence the blank after "TO".
const char* section_tag(int preamble) {
    switch (preamble) {
        case PRE_TO: return "TO ";
        case PRE_THRU: return "TRU";
        case PRE_FROM: return "FRM";
        case PRE_TIS: return "TIS";
        case PRE_TWS: return "TWS";
        default: return nullptr;
    }
}

}  // namespace

// Finds the first entry whose id is not below the wanted one, by halving the range from lo up to
// but not including hi, and then checks that it is an exact match.
const char* ale_event_name(int id) {
    std::size_t lo = 0, hi = kEventNames.size();
    while (lo < hi) {
        const std::size_t mid = (lo + hi) / 2;
        if (kEventNames[mid].id < id) {
            lo = mid + 1;
        } else {
            // The middle entry may itself be the match, so it stays reachable as the end point;
            // the other branch can drop it.
            hi = mid;
        }
    }
    // For an id above the last entry lo ends at the table size, so the bound has to be tested
    // before the entry is read.
    if (lo < kEventNames.size() && kEventNames[lo].id == id) return kEventNames[lo].name;
    return "Unknown";
}

const char* ale_state_text(int state) {
    // Tested while still signed: after the cast below a negative state would be a huge index.
    if (state < 0 || state >= static_cast<int>(kStateNames.size())) return "UNKNOWN STATE";
    return kStateNames[static_cast<std::size_t>(state)];
}

void ale_trace_event(int id) {
    if (!db_trace_events()) return;
    if (id == EV_SCAN_TIMER || id == EV_SM_POLL_TIMER || id == EV_RADIO_SCAN_COMMAND_SENT) return;
    con_print("Event = %s\r\n", ale_event_name(id));
}

void ale_trace_state(int state) {
    if (db_trace_states()) con_print("State = %s\n", ale_state_text(state));
}

// The tag table is indexed by the preamble number, so its order must match the PRE_ values.
// Command words are shown as hex because their characters can carry binary fields, which would
// mostly print as '?'; for instance the three bytes of an LQA or CRC word.
std::string ale_trace_word(AleWord w) {
    static constexpr const char* kTags[8] = {"DAT", "TRU", "TO ", "TWS", "FRM", "TIS", "CMD", "RPT"};
    const int p = ale_word_preamble(w);
    const int c1 = ale_word_char1(w), c2 = ale_word_char2(w), c3 = ale_word_char3(w);
    char buf[32];
    if (p == PRE_CMD) {
        std::snprintf(buf, sizeof buf, "[CMD %.2X %.2X %.2X]", c1, c2, c3);
    } else {
        std::snprintf(buf, sizeof buf, "[%s %c%c%c]", kTags[p], printable(c1), printable(c2), printable(c3));
    }
    return buf;
}

void ale_trace_rx_word(AleWord w) {
    // The temporary string lives until the end of the full expression, so its pointer stays valid
    // for the whole con_print call.
    if (db_trace_rx_words()) con_print("%s\n", ale_trace_word(w).c_str());
    // Outside the switch test, so the capture gets the word even when nothing is printed.
    ale_room_capture_word(w);
}

// The two controls are independent: the switch decides about the printed line and `capture` about
// the capture, so a word can be printed without being captured and the reverse.
void ale_trace_rx_record(AleWord w, int vote_errors, int golay_errors, bool poor, bool capture) {
    if (db_trace_rx_words()) {
        con_print("%s[VOTES %2d][GOLAY %d]%s\n", ale_trace_word(w).c_str(), vote_errors, golay_errors,
                  poor ? "[POOR]" : "");
    }
    if (capture) ale_room_capture_word(w);
}

void ale_tx_start_trace() {
    // Armed before the switch is looked at. If tracing is turned on in the middle of a
    // transmission, the first word traced from then on decides the form.
    g_tx_first_word.store(true);
    if (db_trace_tx_words()) con_print("[TX START]\n");
}

void ale_tx_end_trace() {
    if (db_trace_tx_words()) con_print("[TX END]\n");
}

std::string ale_trace_aqc_tx_word(AleWord w) {
    const int word = w & kAleWordMask;
    const int p = ale_word_preamble(word);
    // Three characters and the terminator that the %s formats below rely on.
    char chars[4];
    int de = 0;
    aqc_unpack_word(word, chars, &de);
    // Larger than the plain form's buffer because the DE texts are spelled out; "[PT2 ABC - I'M
    // NOT INLINK, DIRECTED LINK TERMINATE]" alone takes 51 characters.
    char buf[96];
    switch (p) {
        // DATA, CMD and REP words are shown as the raw 24 bits in six hex digits, without the
        // unpacked characters.
        case PRE_DATA: std::snprintf(buf, sizeof buf, "[DAT %.6X ]", word); break;
        case PRE_THRU: std::snprintf(buf, sizeof buf, "[INK %s - %s]", chars, aqc_inlink_text(de).c_str()); break;
        case PRE_TO: std::snprintf(buf, sizeof buf, "[TO  %s - %d]", chars, de); break;
        case PRE_TWS: std::snprintf(buf, sizeof buf, "[TWS %s - %d]", chars, de); break;
        case PRE_FROM:
            // The DE field of a FROM word is read as an orderwire order only directly after a THRU
            // word. With a DE of 9 it then shows "I'M INLINK, M141 SECTION"; after any other
            // preamble it shows the bare number 9.
            if (g_tx_previous_preamble == PRE_THRU) {
                std::snprintf(buf, sizeof buf, "[PT2 %s - %s]", chars, aqc_orderwire_text(de).c_str());
            } else {
                std::snprintf(buf, sizeof buf, "[PT2 %s - %d]", chars, de);
            }
            break;
        case PRE_TIS: std::snprintf(buf, sizeof buf, "[TIS %s - %d]", chars, de); break;
        case PRE_CMD: std::snprintf(buf, sizeof buf, "[CMD %.6X ]", word); break;
        default: std::snprintf(buf, sizeof buf, "[RPT %.6X ]", word); break;
    }
    // Stored after the switch, because the FROM case still needs the preamble of the word before.
    g_tx_previous_preamble = p;
    return buf;
}

void ale_trace_tx_word(AleWord w) {
    if (db_trace_tx_words()) {
        // The exchange reads and clears the flag in one step, so one word after each start takes
        // this branch.
        if (g_tx_first_word.exchange(false)) {
            // The form is kept for the rest of the transmission, so later words are not checked
            // again and cannot switch it midway.
            g_tx_aqc = aqc_word_check(w & kAleWordMask);
            // Forgets the last transmission; otherwise a THRU that ended it would make a leading
            // FROM word here print as an orderwire.
            g_tx_previous_preamble = -1;
        }
        if (g_tx_aqc) {
            con_print("%s\n", ale_trace_aqc_tx_word(w).c_str());
        } else {
            con_print("%s\n", ale_trace_word(w).c_str());
        }
    }
    // Reached with the trace off as well, so the capture does not depend on the switch.
    ale_room_capture_word(w);
}

void ale_trace_section(int preamble, const char* address) {
    const char* tag = section_tag(preamble);
    if (tag == nullptr || !db_trace_rx_words()) return;
    // The address is masked first, and a null one prints as an empty name.
    con_print("[%s %s]\n", tag, ale_printable(address).c_str());
}

void ale_trace_frame_start(int frame_mode) {
    if (!db_trace_rx_words()) return;
    // The precision pads the channel to two digits, so channel 5 shows as "05". Any mode other
    // than FRAME_ALTERNATE is reported as NORMAL.
    con_print("[RX][CH %-.2d][START OF %s FRAME]\n", db_current_channel(),
              frame_mode == FRAME_ALTERNATE ? "ALTERNATE" : "NORMAL");
}

void ale_trace_frame_end() {
    if (db_trace_rx_words()) con_print("[END OF FRAME]\n");
}

void ale_trace_resume_scan() {
    if (db_trace_rx_words()) con_print("[RESUME SCAN]\n");
}

void ale_trace_amd(const char* text) {
    // Masked before printing, so control characters in a message text show as '?' instead of
    // acting on the console.
    if (db_trace_commands()) con_print("[AMD  %s]\n", ale_printable(text).c_str());
}

// The kind of line follows from preamble_bits, not from the preamble inside the word; the word
// supplies only the hex digits of DATA, CMD and REP lines. Both DE values are printed as plain
// numbers here, unlike the texts of the transmit form.
void ale_trace_aqc_rx_word(int preamble_bits, AleWord w, const char* address, int de1, int de2) {
    if (!db_trace_rx_words()) return;
    const int word = w & kAleWordMask;
    const std::string a = ale_printable(address);
    // Moves bits 21 to 23 down to a number from 0 to 7: 0x400000 becomes 2, the TO preamble.
    switch ((preamble_bits >> 21) & 7) {
        case PRE_DATA: con_print("[DAT %.6X ]\n", word); break;
        case PRE_THRU: con_print("[INK][%s][DE %d DE %d]\n", a.c_str(), de1, de2); break;
        case PRE_TO: con_print("[TO ][%s][DE %d DE %d]\n", a.c_str(), de1, de2); break;
        case PRE_TWS: con_print("[TWS][%s][DE %d DE %d]\n", a.c_str(), de1, de2); break;
        // A FROM word gets no line of its own here.
        case PRE_FROM: break;
        case PRE_TIS: con_print("[TIS][%s][DE %d DE %d]\n", a.c_str(), de1, de2); break;
        case PRE_CMD: con_print("[CMD %.6X ]\n", word); break;
        case PRE_REP: con_print("[RPT %.6X ]\n", word); break;
    }
}

// Bit 3 says whether an acknowledgement is asked for and bits 0 to 2 hold the number of commands:
// a DE of 11 (8 + 3) gives "ACK THIS, # COMMANDS 3".
std::string aqc_inlink_text(int de) {
    char buf[48];
    std::snprintf(buf, sizeof buf, "%s# COMMANDS %d", (de & 8) ? "ACK THIS, " : "DON'T ACK THIS, ", de & 7);
    return buf;
}

std::string aqc_orderwire_text(int de) {
    static constexpr const char* kOrders[8] = {
        "RESERVED 0",
        "M141 SECTION",
        "ACK LAST TRANSACTION",
        "NAK LAST TRANSACTION",
        "DIRECTED LINK TERMINATE",
        "OPERATOR ACK/NAK",
        "AQC CONTROL MESSAGE",
        "RESERVED 7",
    };
    // Bit 3 selects the in-link text and the low three bits the order, so 12 gives "I'M INLINK,
    // DIRECTED LINK TERMINATE". The mask keeps the index inside the eight entries whatever value
    // is passed.
    return std::string((de & 8) ? "I'M INLINK, " : "I'M NOT INLINK, ") + kOrders[de & 7];
}

const char* aqc_traffic_text(int code) {
    static constexpr const char* kTraffic[16] = {
        "CLEAR VOICE",
        "DIGITAL VOICE",
        "HIGH FIDELITY DIGITAL VOICE",
        "RESERVED 3",
        "SECURE DIGITAL VOICE",
        "SECURE HIGH FIDELITY DIGITAL VOICE",
        "RESERVED 6",
        "RESERVED 7",
        "ALE MESSAGING",
        "PSK MESSAGING",
        "39 TONE MESSAGING",
        "HF EMAIL",
        "KY-100 DATA SECURITY ACTIVE",
        "RESERVED 13",
        "RESERVED 14",
        "UNDECLARED TRAFFIC",
    };
    // Checked rather than masked: 16 gives "DEFAULT" and does not wrap round to "CLEAR VOICE". The
    // limit has to follow the size of the table.
    if (code < 0 || code > 15) return "DEFAULT";
    return kTraffic[code];
}

std::string ale_printable(const char* text) {
    std::string out;
    // A null text gives an empty string, so callers can pass an absent address straight through.
    if (text == nullptr) return out;
    // The cast keeps bytes from 0x80 up positive where char is signed. Each input character gives
    // exactly one output character, so the length is unchanged.
    for (const char* p = text; *p; ++p) out += printable(static_cast<unsigned char>(*p));
    return out;
}
