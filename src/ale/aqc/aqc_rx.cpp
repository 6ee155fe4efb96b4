/*
 * Turns received AQC words into frames and carries out what in-link frames ask for. aqc_on_word
 * drops poor words and hands the others to aqc_dispatch_word, which joins a first half and its PT2
 * word into an address pair or passes the word on as command data. The pairs decide the kind of
 * frame and, unless commands follow, its end; aqc_complete_frame_now then fills the record of that
 * kind and raises its event. These steps share one state, g, under the received-frame lock.
 * aqc_end_incoming_call works later from the in-link record to log, unlink and choose the reply.
 */
#include "ale/aqc/aqc.h"

#include <cstring>
#include <string>

#include "ale/frames/ale_cmd.h"
#include "ale/frames/ale_frame.h"
#include "ale/frames/ale_parser.h"
#include "ale/frames/dbm.h"
#include "ale/frames/dtm.h"
#include "ale/link/ale_ctrl.h"
#include "ale/send/ale_trace.h"
#include "ale/send/ale_tx.h"
#include "ale/send/ale_txq.h"
#include "core/ale_chars.h"
#include "core/ale_events.h"
#include "core/con_log.h"
#include "core/crc16.h"
#include "core/db.h"
#include "core/timer.h"
#include "radio/radio.h"

// Completes the frame being received: its event, then EV_AQC_FRAME_END.
void aqc_complete_frame_now();

namespace {

// Stands for a preamble or DE value not received yet; 0 would not do, because it is a valid DE
// value.
constexpr int kNone = -1;
// Poor words in a row that end a frame.
constexpr int kPoorLimit = 4;
// The operator has 15 s to answer a request for an acknowledgement.
constexpr int kTwackMs = 15000;

using Address = char[kAqcAddressChars + 1];

// dst must hold kAqcAddressChars + 1 bytes. It is zeroed in full first, so the result ends in a
// null even when src fills it; a null src gives an empty address and a longer one is cut.
void copy_address(char* dst, const char* src) {
    std::memset(dst, 0, kAqcAddressChars + 1);
    if (src != nullptr) std::memcpy(dst, src, strnlen(src, kAqcAddressChars));
}

// Reception state, engine thread.
struct RxState {
    bool in_frame = false;
    bool for_me = false;
    int event = EV_AQC_NOT_FOR_ME;
    char address[kAqcAddressChars + 1] = {};
    int de1 = 0;
    int de2 = 0;
    int first_preamble = kNone;
    // Set by a first half and cleared by the next good word; a PT2 word is matched as an address
    // only while it is set.
    bool pending = false;
    // Preamble of the last pair matched in this frame, by which conclusion and inlink tell a call,
    // a sounding and a lone pair apart.
    int previous_first = kNone;
    Address called = {};
    Address caller = {};
    int net = 0;
    // DE holders.
    int to_de1 = kNone, to_de2 = kNone;
    int tis_de1 = kNone, tis_de2 = kNone;
    int hs_de1 = kNone, hs_de2 = kNone;
    int sound_count = kNone, sound_de2 = kNone;
    int ink_de1 = kNone, ink_de2 = kNone;
    // DE1 of the first TO pair that matched this station; a value above 0 makes
    // aqc_end_incoming_call answer in the slot.
    int first_to = kNone;
    int sound_reps = 0;
    int poor = 0;
    // In-link fields and command reception.
    int ack_this = 0;
    int orderwire = 0;
    int inlink = 0;
    int command_count = 0;
    int command_index = 0;
    int word_index = 0;
    int crc = 0xFFFF;
    // 0 while no CRC word has been checked, 1 when the latest one matched, 2 when it did not.
    int crc_result = 0;
    int commands_carried = 0;
    AleWord commands[kAqcCommands][kAqcCommandWords] = {};
    int command_words[kAqcCommands] = {};
};

RxState g;

AqcCallRecord g_call, g_handshake, g_allcall, g_anycall, g_tis_sound, g_tws_sound;
AqcInlinkRecord g_inlink;

// Null for in-link and not-for-me events, so write_called and write_caller then go to g_inlink or
// write nothing. Both choose by g.event, which must therefore be set before they are called.
AqcCallRecord* record_of(int event) {
    switch (event) {
        case EV_AQC_CALL_PROBE: return &g_call;
        case EV_AQC_CALL_HANDSHAKE: return &g_handshake;
        case EV_AQC_ALLCALL_PROBE: return &g_allcall;
        case EV_AQC_ANYCALL_PROBE: return &g_anycall;
        case EV_AQC_TIS_SOUND_PROBE: return &g_tis_sound;
        case EV_AQC_TWS_SOUND_PROBE: return &g_tws_sound;
        default: return nullptr;
    }
}

void write_called() {
    if (AqcCallRecord* r = record_of(g.event)) {
        copy_address(r->called, g.called);
        r->net = g.net;
    } else if (g.event == EV_AQC_INLINK) {
        copy_address(g_inlink.called, g.called);
    }
}

void write_caller(int tws) {
    if (AqcCallRecord* r = record_of(g.event)) {
        copy_address(r->caller, g.caller);
        r->tws = tws;
    } else if (g.event == EV_AQC_INLINK) {
        copy_address(g_inlink.caller, g.caller);
    }
}

// previous_first is not touched because aqc_complete_frame_now has already put it back to kNone.
// Old command words stay in g.commands; zeroing their counts is what retires them.
void start_frame() {
    g.for_me = false;
    g.event = EV_AQC_NOT_FOR_ME;
    g.in_frame = true;
    g.sound_reps = 0;
    ale_rx_set_addressed_here(false);
    ale_parser_reset();
    g.to_de1 = g.to_de2 = g.tis_de1 = g.tis_de2 = g.hs_de1 = g.hs_de2 = kNone;
    g.sound_count = g.sound_de2 = g.ink_de1 = g.ink_de2 = kNone;
    g.first_to = kNone;
    g.pending = false;
    g.command_count = 0;
    g.commands_carried = 0;
    g.crc_result = 0;
    g.command_index = 0;
    g.word_index = 0;
    std::memset(g.command_words, 0, sizeof g.command_words);
}

// The address fill: "@xy" forms keep three characters, any other address
// ends before its first '@'.
void clean_address() {
    if (g.address[0] == '@') {
        g.address[3] = 0;
        return;
    }
    if (char* at = std::strchr(g.address, '@')) *at = 0;
}

// The tests run in turn and a later match overwrites an earlier one. for_me is set here but not
// cleared, so in a list of TO pairs one match keeps the frame for this station even when a later
// pair names another.
void match_called(const char* x) {
    g.event = EV_AQC_NOT_FOR_ME;
    g.called[0] = 0;
    g.net = 0;
    char own[kDbNameSize] = {};
    if (std::strcmp(x, "@?@") == 0) {
        g.event = EV_AQC_ALLCALL_PROBE;
        g.for_me = true;
    }
    if (std::strcmp(x, "@@?") == 0) {
        g.event = EV_AQC_ANYCALL_PROBE;
        g.for_me = true;
    }
    if (x[0] != 0 && db_find_net(x) != nullptr) {
        g.net = 1;
        copy_address(g.called, x);
        g.event = EV_AQC_CALL_PROBE;
        g.for_me = true;
    }
    if (x[0] != 0 && aqc_is_own_short(x)) {
        copy_address(g.called, x);
        g.event = EV_AQC_CALL_PROBE;
        g.for_me = true;
    }
    // Here one character is compared with the end of an own address: "@A@" is an all-call to
    // addresses ending in A, and "@@A" in the next test is an any-call. g.called gets the own
    // address found, not the pattern.
    if (std::strlen(x) == 3 && x[0] == '@' && x[2] == '@' && aqc_own_by_last_char(x[1], own)) {
        copy_address(g.called, own);
        g.event = EV_AQC_ALLCALL_PROBE;
        g.for_me = true;
    }
    if (std::strlen(x) == 3 && x[0] == '@' && x[1] == '@' && aqc_own_by_last_char(x[2], own)) {
        copy_address(g.called, own);
        g.event = EV_AQC_ANYCALL_PROBE;
        g.for_me = true;
    }
}

void begin_commands() {
    g.crc_result = 0;
    g.commands_carried = 1;
    g.command_index = 0;
    g.word_index = 0;
    std::memset(g.command_words, 0, sizeof g.command_words);
    ale_rx_set_addressed_here(true);
    ale_rx_crc_reset();
}

// A TIS or TWS first half that ends a sounding or a handshake.
bool conclusion(int p, int de1, int de2) {
    const bool tws = p == AQC_TWS;
    const int sound_event = tws ? EV_AQC_TWS_SOUND_PROBE : EV_AQC_TIS_SOUND_PROBE;
    const bool idle = ale_is_idle();
    // Idle and directly after a TO pair, this pair names the caller and ends a call; g.event keeps
    // what match_called found.
    if (idle && g.previous_first == AQC_TO) {
        g.tis_de1 = de1;
        g.tis_de2 = de2;
        write_caller(tws ? 1 : 0);
        return true;
    }
    if (idle || g.previous_first == p) {
        // A sounding: the countdown says how many pairs follow.
        g.sound_count = de1;
        g.sound_de2 = de2;
        g.event = sound_event;
        write_caller(tws ? 1 : 0);
        if (!idle) return de1 == 1;
        // While idle, pairs counting 5 and then 4 end the frame at the second, as sound_reps
        // reaches 2; a first pair with DE1 of 1 ends it at once.
        ++g.sound_reps;
        return de1 == 1 || g.sound_reps == 2;
    }
    // A handshake: the answer to a call names this station in its TO pair,
    // a slotted answer comes as the responder's own pair alone.
    const char* own = ale_tx_own_address();
    const bool own_called = std::strcmp(g.called, own) == 0 || own[0] == '@';
    if (own_called) {
        g.hs_de1 = de1;
        g.hs_de2 = de2;
    }
    // match_called empties g.called when a TO address does not match, so a non-empty one after a
    // TO pair means that this station or one of its nets was named.
    const bool named = g.previous_first == AQC_TO && (own_called || g.called[0] != 0);
    if (named || g.previous_first == kNone) {
        g.event = EV_AQC_CALL_HANDSHAKE;
        write_called();
        write_caller(tws ? 1 : 0);
        g.for_me = true;
    }
    return true;
}

bool inlink(int de1, int de2) {
    // With no pair before it, the INK pair names no called station, and the frame is taken as
    // meant for this one.
    if (g.previous_first == kNone) {
        g.for_me = true;
        g.net = 0;
    }
    g.ink_de1 = de1;
    g.ink_de2 = de2;
    // DE1 has the command count in its low three bits and the acknowledgement request in bit 3;
    // DE2 has the orderwire code and the in-link flag likewise. DE1 = 10 gives two commands and a
    // request.
    g.command_count = de1 & 7;
    g.ack_this = (de1 >> 3) & 1;
    g.orderwire = de2 & 7;
    g.inlink = (de2 >> 3) & 1;
    g.event = EV_AQC_INLINK;
    write_called();
    write_caller(0);
    // The operator code means one command whatever DE1 said. Codes that fall to the default carry
    // none, so their frame ends with this pair.
    switch (g.orderwire) {
        case OW_OPERATOR: g.command_count = 1; break;
        case OW_M141:
        case OW_CONTROL: break;
        default: g.command_count = 0; break;
    }
    if (g.command_count == 0) return true;
    begin_commands();
    return false;
}

void aqc_match_address(int p, const char* x, int de1, int de2) {
    bool complete = false;
    if (p == AQC_TO) match_called(x);
    if (p == AQC_INK || p == AQC_TWS || p == AQC_TIS) copy_address(g.caller, x);
    switch (p) {
        case AQC_TO:
            // The countdown of the pair that names this station is its slot.
            if (g.event != EV_AQC_NOT_FOR_ME) {
                g.to_de1 = de1;
                g.to_de2 = de2;
                if (g.first_to == kNone) g.first_to = de1;
                write_called();
            }
            break;
        case AQC_TIS:
        case AQC_TWS: complete = conclusion(p, de1, de2); break;
        case AQC_INK:
            // Resetting the event while idle undoes a match made by an earlier TO pair, so that
            // completion reports no more than the frame end.
            if (ale_is_idle()) {
                g.event = EV_AQC_NOT_FOR_ME;
                complete = true;
            } else {
                complete = inlink(de1, de2);
            }
            break;
        default: break;
    }
    // Must come before completion, which sets previous_first to kNone for the next frame.
    g.previous_first = p;
    if (complete) aqc_complete_frame_now();
}

// Words before the first CMD word or past either limit are not stored, though the parser has
// already seen them.
void store_word(AleWord w) {
    const int c = g.command_index - 1;
    if (c < 0 || c >= kAqcCommands || g.word_index >= kAqcCommandWords) return;
    g.commands[c][g.word_index] = w;
    g.command_words[c] = ++g.word_index;
}

void aqc_data_word(int p, const RxWordRecord& record) {
    const AleWord w = record.word & kAleWordMask;
    RxWordRecord& current = ale_parser_current_word();
    current = record;
    current.word = w;
    // An AMD ends at the next CMD word, as in an ordinary frame.
    if (p == AQC_CMD && cmd_state() == CMD_AMD) cmd_finish_amd_reset();
    cmd_parse_word(current);
    bool complete = false;
    if (p == AQC_CMD && ale_is_cmd_x_word(static_cast<std::uint32_t>(w))) {
        // The CRC covers the data words since the INK pair or the last CRC word and arrives
        // inverted: a running 0x1234 is matched by 0xEDCB in the low 16 bits. The comparison must
        // precede crc16_init, which restarts the value.
        g.crc_result = (w & 0xFFFF) == (~g.crc & 0xFFFF) ? 1 : 2;
        crc16_init(&g.crc);
        ale_rx_crc_reset();
        // command_index does not count this CRC word yet. With two commands announced it is 2 when
        // the CRC word after them arrives, and the frame ends; at 1 it would stay open.
        complete = g.command_count > 0 && g.command_index >= g.command_count;
    } else {
        crc16_24bit(static_cast<std::uint32_t>(w), &g.crc);
    }
    if (p == AQC_CMD) {
        // A CRC word is a CMD word too and takes an index of its own. Advancing before store_word
        // makes the CMD word the first word of its command.
        ++g.command_index;
        g.word_index = 0;
    }
    store_word(w);
    if (complete) aqc_complete_frame_now();
}

void copy_de(AqcCallRecord& r, int a, int b, int c, int d) {
    r.de[0] = a;
    r.de[1] = b;
    r.de[2] = c;
    r.de[3] = d;
}

}  // namespace

// Also reached when poor words cut a frame short, so DE values that never came are copied as
// kNone. It takes no lock itself; its callers here hold it.
void aqc_complete_frame_now() {
    g.previous_first = kNone;
    if (cmd_state() == CMD_AMD) cmd_finish_amd();
    int event = g.event;
    if (g.for_me) {
        switch (event) {
            case EV_AQC_CALL_PROBE:
            case EV_AQC_ALLCALL_PROBE:
            case EV_AQC_ANYCALL_PROBE: copy_de(*record_of(event), g.tis_de1, g.to_de2, g.tis_de2, kNone); break;
            case EV_AQC_CALL_HANDSHAKE: copy_de(g_handshake, g.tis_de1, g.to_de2, g.hs_de1, g.hs_de2); break;
            case EV_AQC_INLINK:
                g_inlink.net = g.net;
                g_inlink.first_to = g.first_to;
                g_inlink.crc = g.crc_result;
                g_inlink.ack_this = g.ack_this;
                g_inlink.inlink = g.inlink;
                g_inlink.orderwire = g.orderwire;
                g_inlink.commands = g.commands_carried;
                // Commands take effect only under a matching CRC. command_index goes on counting
                // past the array, hence the two bounds.
                if (g.crc_result == 1) {
                    for (int i = 0; i < kAqcCommands && i < g.command_index; ++i)
                        aqc_de_message(g.commands[i], g.command_words[i]);
                }
                break;
            case EV_AQC_TIS_SOUND_PROBE:
            case EV_AQC_TWS_SOUND_PROBE: copy_de(*record_of(event), g.sound_de2, kNone, kNone, kNone); break;
            default: event = EV_AQC_FRAME_END; break;
        }
    } else if (event == EV_AQC_TIS_SOUND_PROBE || event == EV_AQC_TWS_SOUND_PROBE) {
        // A sounding does not set for_me, yet its record is filled and its event raised.
        copy_de(*record_of(event), g.sound_de2, kNone, kNone, kNone);
    } else {
        event = EV_AQC_FRAME_END;
    }
    // The frame is closed before its events go out, so the next good word opens a new one.
    g.in_frame = false;
    g.event = EV_AQC_NOT_FOR_ME;
    g.poor = 0;
    ale_rx_frame_event(event);
    ale_rx_frame_event(EV_AQC_FRAME_END);
}

void aqc_on_word(const RxWordRecord& record) {
    // aqc_dispatch_word takes the same lock again, so it has to be re-entrant.
    CriticalLock guard(ale_rx_frame_lock());
    if (record.poor) {
        // A poor word is dropped before it reaches the quality count, the CRC or the pair logic.
        // The fourth in a row ends an open frame; one good word restarts the count.
        if (++g.poor >= kPoorLimit) {
            g.poor = 0;
            if (g.in_frame) aqc_complete_frame_now();
        }
        return;
    }
    g.poor = 0;
    // The frame starts before its first word counts for its quality.
    if (!g.in_frame) start_frame();
    ale_parser_add_quality(record);
    aqc_dispatch_word(record);
}

void aqc_dispatch_word(const RxWordRecord& record) {
    CriticalLock guard(ale_rx_frame_lock());
    if (!g.in_frame) start_frame();
    const AleWord w = record.word & kAleWordMask;
    const int p = ale_word_preamble(w);
    int de = 0;
    switch (p) {
        case AQC_INK:
        case AQC_TO:
        case AQC_TWS:
        case AQC_TIS:
            aqc_unpack_word(w, g.address, &g.de1);
            g.first_preamble = p;
            g.pending = true;
            // begin_commands does not set g.crc, so the CRC of an in-link frame depends on the
            // start value given here.
            if (p == AQC_INK) {
                dtm_rx_clear_count();
                dbm_rx_clear_count();
                g.crc = 0xFFFF;
            }
            break;
        case AQC_PT2: {
            g.command_index = 0;
            char half[4];
            aqc_unpack_word(w, half, &de);
            g.de2 = de;
            // The second half goes behind the first three characters and brings its null. Halves
            // "AB@" and "@@@" join to "AB@@@@", which clean_address cuts to "AB".
            std::memcpy(g.address + 3, half, 4);
            clean_address();
            const bool was_pending = g.pending;
            const int first = g.first_preamble;
            const std::string text = g.address;
            const int de1 = g.de1, de2 = g.de2;
            g.pending = false;
            ale_trace_aqc_rx_word(was_pending ? first << 21 : AQC_PT2 << 21, w, text.c_str(), de1, de2);
            // A PT2 word without its first half is traced but not matched, since g.address would
            // still begin with an older half.
            if (was_pending) aqc_match_address(first, text.c_str(), de1, de2);
            break;
        }
        default:
            g.pending = false;
            ale_trace_aqc_rx_word(p << 21, w, "", 0, 0);
            aqc_data_word(p, record);
            break;
    }
}

const AqcCallRecord* aqc_call_record(int event) { return record_of(event); }
const AqcInlinkRecord& aqc_inlink_record() { return g_inlink; }

// The pointer leads into g itself, so a later frame overwrites the words. An index out of range
// returns 0 and leaves *words as it was.
int aqc_rx_command_words(int i, const AleWord** words) {
    if (i < 0 || i >= kAqcCommands) return 0;
    if (words != nullptr) *words = g.commands[i];
    return g.command_words[i];
}

void aqc_rx_reset() {
    CriticalLock guard(ale_rx_frame_lock());
    g = RxState{};
    g_call = g_handshake = g_allcall = g_anycall = g_tis_sound = g_tws_sound = AqcCallRecord{};
    g_inlink = AqcInlinkRecord{};
}

void aqc_de_message(const AleWord* words, int n) {
    if (words == nullptr || n < 1 || ale_word_preamble(words[0]) != AQC_CMD) return;
    const AleWord w = words[0];
    switch ((w >> 16) & 0x1F) {
        case kAqcDeChannel: {
            if (n < 3) return;  // a definition without its two frequencies changes nothing
            ChannelRecord ch{};
            // The number is in bits 8 to 15 and the mode fields in bits 6-7 and 4-5; a mode field
            // of 0 is stored as 1, other values as 0.
            const int number = (w >> 8) & 0xFF;
            ch.number = static_cast<std::uint8_t>(number);
            ch.rx_mode = ((w >> 6) & 3) == 0 ? 1 : 0;
            ch.tx_mode = ((w >> 4) & 3) == 0 ? 1 : 0;
            // The mask removes the preamble bits, and the 21-bit value counts steps of 100: 71020
            // becomes 7102000.
            ch.rx_freq = (words[1] & 0x1FFFFF) * 100;
            ch.tx_freq = (words[2] & 0x1FFFFF) * 100;
            const ChannelRecord* stored = db_put_channel(&ch, number);
            // Channel 0 is also tuned at once, provided that db_put_channel returned a record.
            if (number == 0 && stored != nullptr) radio_tune_channel_number(*stored, 0);
            break;
        }
        // Slot in bits 11 to 15, value in the low 11 bits: low bits of 0x1805 set slot 3 to 5.
        case kAqcDeSlot: aqc_slot_set((w >> 11) & 0x1F, w & 0x7FF); break;
        default: break;
    }
}

namespace {

// Trailing spaces are dropped first, so "ACK  " equals "ACK"; null counts as empty text.
bool is_text(const char* amd, const char* word) {
    std::string t = amd != nullptr ? amd : "";
    while (!t.empty() && t.back() == ' ') t.pop_back();
    return t == word;
}

}  // namespace

int aqc_end_incoming_call(const AqcInlinkRecord& f) {
    // A clear in-link flag means that the caller leaves. Other stations may still be linked, so
    // this step resumes scanning only when none remains.
    if (!f.inlink) {
        ale_linked_remove(f.caller);
        con_log_cleared(f.caller);
        if (ale_linked_count() == 0) ale_return_to_scan();
    }
    if (f.orderwire != OW_OPERATOR) {
        ale_rx_aqc_amd_deliver();
    } else if (f.commands) {
        // Under the operator code the text is not delivered as a message but read as REQ, ACK or
        // NAK, and other text is ignored.
        const char* amd = ale_rx_last_amd();
        if (amd != nullptr) {
            if (is_text(amd, "REQ") && f.ack_this) {
                con_log_send_operator_ack_now(f.caller);
                timer_start(EV_TWACK_TIMER, kTwackMs);
            } else if (is_text(amd, "ACK")) {
                con_log_operator_ack(f.caller);
                timer_cancel(EV_TWACK_RESP_TIMER);
            } else if (is_text(amd, "NAK")) {
                con_log_operator_nak(f.caller);
                timer_cancel(EV_TWACK_RESP_TIMER);
            }
        }
    }
    switch (f.orderwire) {
        case OW_TERMINATE:
            con_log_cleared(f.caller);
            ale_return_to_scan();
            break;
        case OW_NAK_LAST: con_log_nak(f.caller); break;
        case OW_ACK_LAST: con_log_ack(f.caller); break;
        default: break;
    }
    int result = 0;
    if (f.ack_this) {
        // An operator request leaves the result at 0: the answer waits for the operator, not for
        // this exchange.
        if (f.orderwire != OW_OPERATOR) {
            // The reply asks for no acknowledgement and carries no commands, so it does not call
            // for another reply in turn.
            aqc_set_ack_flag(0);
            aqc_set_command_count(0);
            // A net call, or a first TO countdown of 2, gives 2; a lone INK pair leaves first_to
            // at -1 and gives 1.
            result = (f.net == 1 || f.first_to > 0) ? 2 : 1;
            if (f.crc == 1) {
                ale_pending_tune_clear();
                aqc_set_orderwire_code(OW_ACK_LAST);
            } else {
                ale_pending_tune_restore();
                aqc_set_orderwire_code(OW_NAK_LAST);
            }
        }
    } else {
        // With nothing to acknowledge, an answer is sent only if there are items waiting.
        result = ale_tx_items_waiting() ? 1 : 0;
    }
    // Done whatever the result, so the caller is already set as the called station for the next
    // frame.
    ale_tx_set_called_one(f.caller);
    ale_tx_set_no_reply(1);
    aqc_set_inlink_flag(1);
    return result;
}
