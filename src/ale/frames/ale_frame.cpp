/*
 * Turns the frame parser's events into a verdict on each received frame: who called, whether this
 * station was addressed, and which event goes on to the link layer. ale_rx_frame_event is the
 * entry: address sections fill the shared frame state g_rx, the message section compares the
 * called addresses with the database, the terminators name the caller and set the answer timers,
 * and the frame end measures, logs and dispatches. A frame begin must come first, as it clears
 * what the last frame left. One lock guards this state, and the sink's event handler is called
 * while it is held. The address matching helpers keep no frame state; they read the database and
 * may rewrite the caller's buffer with the own address they found.
 */
#include "ale/frames/ale_frame.h"

#include <array>
#include <cmath>
#include <cstring>
#include <string>

#include "ale/coding/ale_hooks.h"
#include "ale/coding/ale_room_hooks.h"
#include "ale/coding/ale_timers.h"
#include "ale/coding/aqc_coding.h"
#include "ale/frames/ale_cmd.h"
#include "ale/frames/ale_parser.h"
#include "ale/frames/cmd_wait.h"
#include "ale/protection/lp_air.h"
#include "ale/words/ale_rx.h"
#include "audio/rec.h"
#include "core/ale_chars.h"
#include "core/con.h"
#include "core/con_log.h"
#include "core/db.h"
#include "platform/plat_time.h"

namespace {

using AddressText = std::array<char, kRxAddressSize>;
using AmdText = std::array<char, kDbAmdTextSize>;

// The frame being received. Cleared at every frame begin, except the
// called-address log list, which the frame parser's reset clears.
struct RxFrameState {
    int call_kind = RX_CALL_NONE;
    bool addressed_here = false;
    bool called_section = false;  // a TO, THRU, wildcard or special address was seen
    // Keeps a second frame end event from measuring, logging and delivering again; such a repeat
    // still dispatches EV_RX_FRAME_END and resets the receiver.
    bool frame_end_done = false;
    OwnAddressRecord* matched_own = nullptr;
    NetRecord* net = nullptr;
    // Not a plain total for the frame: a THIS IS sounding reported while scanning puts it back to
    // 0, so that the next copies are counted afresh, and so does the frame end.
    int terminators = 0;            // THIS IS and THIS WAS sections seen
    int terminator_kind = PRE_TIS;  // PRE_TIS or PRE_TWS of the last one
    AddressText caller{};
    // The address of the terminator before the current one. It must be compared before it is
    // overwritten, which is why the terminator handlers update it last.
    AddressText previous_caller{};
    int lqa_report = 0;  // the frame's CMD LQA word, 0 for none
    // The last THIS IS or THIS WAS address was read whole and clean once
    // (ale_parser_caller_whole), and a sounding was reported in this frame.
    bool caller_whole = false;
    bool sounding_reported = false;
    // Two THIS IS or THIS WAS sections of the frame named different callers.
    bool callers_differ = false;
    // Called addresses: a write position wrapping modulo 12 and the count
    // added since the last clear.
    std::array<AddressText, kRxCalledMax> called{};
    int called_pos = 0;
    int called_added = 0;
    // Texts waiting for the frame end, because the sender is known only once a terminator has been
    // read. Only texts for a frame addressed here are queued.
    std::array<AmdText, kRxAmdQueueMax> amd{};
    int amd_count = 0;
    // The newest text whether or not the frame is for this station; the log line of a call to
    // others takes its text from here.
    AmdText last_amd{};
    bool last_amd_present = false;
};

RxFrameState g_rx;

// Called-address log list of the received-call log line.
std::array<AddressText, kRxCalledLogMax> g_log{};
// Set once an address longer than 3 characters has been logged. Until then a 3-character entry may
// be replaced by a longer address that starts with it.
bool g_log_full_seen = false;
std::string g_called_text;

const AleLinkSink* g_sink = nullptr;

// A local static is built on first use, so the lock exists even if another static object needs it
// during start-up. The public functions nest, for example ale_rx_frame_event calls
// ale_rx_amd_store, so the same thread must be able to enter it again.
CriticalSection& frame_lock() {
    static CriticalSection lock;
    return lock;
}

// Runs the sink's handler with the frame lock held. A handler that waits for another thread
// needing this lock would deadlock.
void dispatch(int id) {
    if (g_sink != nullptr && g_sink->dispatch_event != nullptr) g_sink->dispatch_event(id);
}

// Without a sink the state counts as 1, which moves the counted sounding check to the frame end.
// State 2 reports soundings as soon as enough terminators agree.
int scan_state() {
    if (g_sink != nullptr && g_sink->scan_state != nullptr) return g_sink->scan_state();
    return 1;
}

void set_other_station(OtherAddressRecord* other) {
    if (g_sink != nullptr && g_sink->set_other_station != nullptr) g_sink->set_other_station(other);
}

void set_data_frame_flag(bool on) {
    if (g_sink != nullptr && g_sink->set_data_frame_flag != nullptr) g_sink->set_data_frame_flag(on);
}

// Cuts the text to fit and always ends it with a zero; a null source gives an empty text. N comes
// from the array, so the size can't disagree with the buffer.
template <std::size_t N>
void copy_text(std::array<char, N>& dst, const char* src, std::size_t max = N - 1) {
    std::size_t n = 0;
    if (src != nullptr)
        while (n < max && n < N - 1 && src[n] != 0) ++n;
    if (n > 0) std::memcpy(dst.data(), src, n);
    dst[n] = 0;
}

bool same(const char* a, const char* b) { return std::strcmp(a, b) == 0; }

OwnAddressRecord* channel_self() {
    const ChannelRecord* ch = db_current_record();
    if (ch == nullptr) return nullptr;
    OwnAddressRecord* own = db_own(ch->self_index);
    return (own != nullptr && own->in_use) ? own : nullptr;
}

// Replaces a special address with the current channel's self address (it
// stays as it is when the channel names none).
void replace_with_self(char* address) {
    if (OwnAddressRecord* own = channel_self()) {
        std::strncpy(address, own->name, kRxAddressSize - 1);
        address[kRxAddressSize - 1] = 0;
    }
}

// called_added goes on counting after the ring is full, so it is capped here. After a 13th address
// the count stays 12 and slot 0 holds the newest one, so index order is no longer the order of
// arrival.
int listed_count() { return g_rx.called_added < kRxCalledMax ? g_rx.called_added : kRxCalledMax; }

bool in_called_list(const char* address) {
    for (int i = 0; i < listed_count(); ++i)
        if (same(g_rx.called[static_cast<std::size_t>(i)].data(), address)) return true;
    return false;
}

void called_clear() {
    for (auto& a : g_rx.called) a[0] = 0;
    g_rx.called_pos = 0;
    g_rx.called_added = 0;
}

void called_add(const char* address) {
    copy_text(g_rx.called[static_cast<std::size_t>(g_rx.called_pos)], address);
    g_rx.called_pos = (g_rx.called_pos + 1) % kRxCalledMax;
    ++g_rx.called_added;
}

// A repeated called address starts a new calling cycle: when none of the
// addresses of the cycle can be for this station, the frame is not for it.
void restart_calling_cycle(const char* address) {
    bool maybe_here = false;
    for (int i = 0; i < listed_count() && !maybe_here; ++i) {
        // ale_own_match takes a writable buffer, so it works on a copy and the list stays as
        // received. Only the first 3 characters are compared, so this is a "may be" test; the
        // exact one comes in on_message_section.
        AddressText a = g_rx.called[static_cast<std::size_t>(i)];
        maybe_here = ale_own_match(a.data(), true) || db_find_net_prefix(a.data()) != nullptr;
    }
    if (!maybe_here) dispatch(EV_FRAME_NOT_FOR_ME);
    called_clear();
    called_add(address);
}

// Unlike restart_calling_cycle, a repeat only restarts the list and never dispatches
// EV_FRAME_NOT_FOR_ME.
void join_called_list(const char* address) {
    if (in_called_list(address)) called_clear();
    called_add(address);
}

// Reads the frame's LQA word, so it must run before ale_rx_lqa_report sets that word to 0.
AleTimerInputs timer_inputs() {
    AleTimerInputs in;
    in.frame_mode = ale_rx_frame_mode();
    in.lqa_in_frame = g_rx.lqa_report != 0 && (g_rx.lqa_report & (1 << 13)) != 0;
    in.cmd_wait_set = cmd_wait_flag() != 0;
    in.cmd_wait_words = cmd_wait_tw();
    in.slot_widths = aqc_slot_widths();
    return in;
}

struct Measured {
    int sinad = 0;
    int ber = 0;
};

// The frame's quality goes into the caller's link quality on this channel.
Measured measure_and_store() {
    Measured m;
    ale_rx_measure(&m.sinad, &m.ber);
    db_lqa_heard(g_rx.caller.data(), db_current_channel(), m.sinad, m.ber, kRxFrameNoise);
    return m;
}

void log_sounding(bool tis, const Measured& m) {
    if (!db_display_sounds()) return;
    if (tis) {
        con_log_sound_tis(g_rx.caller.data(), m.ber, m.sinad, lp_level_in_force());
    } else {
        con_log_sound_tws(g_rx.caller.data(), m.ber, m.sinad, lp_level_in_force());
    }
}

void on_frame_begin(int event) {
    // Also drops texts still queued and the previous caller, so nothing of an earlier frame can be
    // taken for a repeat in this one.
    g_rx = RxFrameState{};
    set_other_station(nullptr);
    set_data_frame_flag(false);
    cmd_reset_state();
    dispatch(event);
}

// Takes the first called address that is an own address or a net, trying own addresses first for
// each entry. With no match the frame stays not addressed here.
void on_message_section() {
    for (int i = 0; i < listed_count(); ++i) {
        const char* a = g_rx.called[static_cast<std::size_t>(i)].data();
        if (OwnAddressRecord* own = db_find_own(a)) {
            g_rx.matched_own = own;
            g_rx.addressed_here = true;
            // Two or more called addresses make it a group call: TO A, TO B gives called_added 2.
            // The test is needed because each TO sets the kind to individual. Group kinds set by
            // THRU and anycall or allcall kinds set earlier are kept.
            if (g_rx.call_kind == RX_CALL_NONE || g_rx.call_kind == RX_CALL_INDIVIDUAL)
                g_rx.call_kind = g_rx.called_added >= 2 ? RX_CALL_GROUP : RX_CALL_INDIVIDUAL;
            return;
        }
        if (NetRecord* net = db_find_net(a)) {
            g_rx.net = net;
            g_rx.call_kind = RX_CALL_NET;
            g_rx.addressed_here = true;
            return;
        }
    }
}

// Must run after the terminator count was raised and before the new caller is copied. The first
// terminator has nothing to compare with, hence the test for more than 1.
void note_caller(const char* address) {
    if (g_rx.terminators > 1 && !same(g_rx.caller.data(), address)) g_rx.callers_differ = true;
}

void on_this_is(const char* address) {
    ++g_rx.terminators;
    note_caller(address);
    g_rx.terminator_kind = PRE_TIS;
    copy_text(g_rx.caller, address);
    // Taken here, before ale_rx_lqa_report below clears the LQA word, or the timers would be
    // worked out as if the frame held none.
    const AleTimerInputs in = timer_inputs();
    switch (g_rx.call_kind) {
        case RX_CALL_NET:
            if (g_rx.net != nullptr) {
                ale_set_swt_net(g_rx.net, g_rx.caller.data(), in);
                ale_set_twan_net(g_rx.net, g_rx.caller.data(), in);
                // A net call is answered under the net's own member address, so this replaces any
                // own address matched before.
                g_rx.matched_own = db_own(g_rx.net->self_index);
            }
            break;
        case RX_CALL_GROUP: {
            std::array<const char*, kRxCalledMax> called{};
            const int n = listed_count();
            for (int i = 0; i < n; ++i)
                called[static_cast<std::size_t>(i)] = g_rx.called[static_cast<std::size_t>(i)].data();
            ale_set_swt_group(called.data(), n, g_rx.caller.data(), in);
            ale_set_twan_group(called.data(), n, g_rx.caller.data(), in);
            break;
        }
        case RX_CALL_ANYCALL:
            ale_swt_random(in);
            ale_set_twan_anycall(in);
            break;
        default: break;
    }
    g_rx.caller_whole = ale_parser_caller_whole();
    ale_rx_lqa_report();
    // A scanning receiver need not wait for the frame end. With caller A three times and no called
    // address, the third section has count 3 and the same previous caller, so it reports; the
    // count then returns to 0 and three more are needed for another report.
    if (scan_state() == 2 && !g_rx.called_section && g_rx.terminators > 2 &&
        same(g_rx.caller.data(), g_rx.previous_caller.data())) {
        log_sounding(true, measure_and_store());
        g_rx.sounding_reported = true;
        g_rx.terminators = 0;
        dispatch(EV_RX_THIS_IS_SOUND);
    }
    g_rx.previous_caller = g_rx.caller;
}

void on_this_was(const char* address) {
    ++g_rx.terminators;
    note_caller(address);
    copy_text(g_rx.caller, address);
    g_rx.terminator_kind = PRE_TWS;
    g_rx.caller_whole = ale_parser_caller_whole();
    // Here the second copy is enough, and the test for exactly 2 stops a third or fourth copy from
    // reporting the same sounding again, as the count is not put back.
    if (scan_state() == 2 && !g_rx.called_section && g_rx.terminators == 2 &&
        same(g_rx.caller.data(), g_rx.previous_caller.data())) {
        log_sounding(false, measure_and_store());
        g_rx.sounding_reported = true;
        dispatch(EV_RX_THIS_WAS_SOUND);
    } else {
        g_rx.previous_caller = g_rx.caller;
    }
}

// The fields of a completed AQC-ALE frame: its caller, and the slot
// timers of a net, slotted in-link or anycall answer.
void on_aqc_frame(int event) {
    const AqcCallRecord* r = ale_room_aqc_call_record(event);
    const AqcInlinkRecord& f = ale_room_aqc_inlink_record();
    const char* caller = r != nullptr ? r->caller : f.caller;
    const char* called = r != nullptr ? r->called : f.called;
    const bool net = r != nullptr ? r->net != 0 : f.net != 0;
    copy_text(g_rx.caller, caller);
    if (OtherAddressRecord* other = db_find_other(caller)) set_other_station(other);
    const AleTimerInputs in = timer_inputs();
    switch (event) {
        case EV_AQC_CALL_PROBE:
        case EV_AQC_INLINK:
            if (net) {
                if (NetRecord* n = db_find_net(called)) {
                    g_rx.net = n;
                    ale_set_swt_net(n, caller, in);
                    ale_set_twan_net(n, caller, in);
                }
            } else if (event == EV_AQC_INLINK) {
                // Only the low 3 bits are kept, so a first_to of 10 gives slot 2. Zero or a
                // negative value gives slot 0.
                const int slot = f.first_to > 0 ? (f.first_to & 7) : 0;
                ale_set_swt_slot(slot, in);
                ale_set_twan_slot(slot, in);
            }
            break;
        case EV_AQC_ANYCALL_PROBE:
            ale_swt_random(in);
            ale_set_twan_anycall(in);
            break;
        case EV_AQC_TIS_SOUND_PROBE:
        case EV_AQC_TWS_SOUND_PROBE: {
            const Measured m = measure_and_store();
            if (db_display_sounds()) {
                if (event == EV_AQC_TIS_SOUND_PROBE) {
                    con_log_aqc_sound_tis(caller, m.ber, m.sinad, kRxFrameNoise, lp_level_in_force());
                } else {
                    con_log_aqc_sound_tws(caller, m.ber, m.sinad, kRxFrameNoise, lp_level_in_force());
                }
            }
            break;
        }
        default: break;
    }
}

void on_frame_end() {
    if (!g_rx.frame_end_done) {
        g_rx.frame_end_done = true;
        int d = EV_RX_FRAME_END;
        const bool tis = g_rx.terminator_kind == PRE_TIS;
        // A call: it has both a called address and a terminator. The quality is stored whether or
        // not the call was for this station.
        if (g_rx.terminators >= 1 && g_rx.called_section) {
            const Measured m = measure_and_store();
            if (g_rx.addressed_here) {
                if (tis) {
                    d = EV_FRAME_FOR_ME;
                } else {
                    // A THIS WAS end asks for no answer link, so the "clear" events are used;
                    // anycall, allcall and in-link addresses get the global one.
                    const int k = g_rx.call_kind;
                    d = (k == RX_CALL_ANYCALL || k == RX_CALL_ALLCALL || k == RX_CALL_INLINK) ? EV_FRAME_GLOBAL_CLEAR
                                                                                              : EV_FRAME_FOR_ME_CLEAR;
                }
            } else if (g_rx.terminators == 1) {
                const char* amd = g_rx.last_amd_present ? g_rx.last_amd.data() : nullptr;
                if (tis) {
                    con_log_call_tis(ale_rx_called_text(), g_rx.caller.data(), m.ber, m.sinad, amd,
                                     lp_level_in_force());
                } else {
                    con_log_call_tws(ale_rx_called_text(), g_rx.caller.data(), m.ber, m.sinad, amd,
                                     lp_level_in_force());
                }
                d = tis ? EV_FRAME_NOT_FOR_ME : EV_FRAME_NOT_FOR_ME_CLEAR;
                rec_auto_record_step(d);
            }
            if (OtherAddressRecord* other = db_find_other(g_rx.caller.data())) set_other_station(other);
        } else if (g_rx.terminators >= 2 && !g_rx.called_section && scan_state() == 1 && !g_rx.callers_differ &&
                   same(g_rx.caller.data(), g_rx.previous_caller.data())) {
            log_sounding(tis, measure_and_store());
            d = tis ? EV_RX_THIS_IS_SOUND : EV_RX_THIS_WAS_SOUND;
        } else if (g_rx.terminators >= 1 && !g_rx.called_section && !g_rx.sounding_reported && g_rx.caller_whole &&
                   !g_rx.callers_differ) {
            // A sounding whose caller was read once whole and clean, the
            // start of its next copy after it, and no other caller read
            // in the frame (a fade took the other copies).
            log_sounding(tis, measure_and_store());
            d = tis ? EV_RX_THIS_IS_SOUND : EV_RX_THIS_WAS_SOUND;
        }
        // The texts are stored before the verdict is dispatched, so a handler of that event finds
        // them delivered already.
        if (g_rx.addressed_here && g_rx.amd_count > 0) ale_rx_amd_deliver();
        g_rx.previous_caller[0] = 0;
        g_rx.terminators = 0;
        // The verdict goes out before EV_RX_FRAME_END, which follows in every case. The value
        // EV_RX_FRAME_END in d means "no verdict" and is skipped here so it isn't sent twice.
        if (d != EV_RX_FRAME_END) dispatch(d);
    }
    dispatch(EV_RX_FRAME_END);
    ale_rx_reset();
}

}  // namespace

// Only the pointer is kept, so the sink must stay alive while it is set. Null turns the hooks off.
void ale_set_event_sink(const AleLinkSink* sink) {
    CriticalLock guard(frame_lock());
    g_sink = sink;
}

// Lets a caller hold the lock over several reads; the plain getters for kind, caller, net and
// counts take none themselves.
CriticalSection& ale_rx_frame_lock() { return frame_lock(); }

void ale_rx_frame_event(int event) {
    CriticalLock guard(frame_lock());
    const char* address = ale_parser_text();
    switch (event) {
        case EV_RX_FRAME_BEGIN:
        case EV_AQC_FRAME_BEGIN: on_frame_begin(event); break;
        case EV_RX_TO:
            g_rx.call_kind = RX_CALL_INDIVIDUAL;
            g_rx.called_section = true;
            if (in_called_list(address)) {
                restart_calling_cycle(address);
            } else {
                called_add(address);
            }
            break;
        // Makes the call a group call but does not add its address to the called list; only a
        // repeat of a listed address has an effect on the list.
        case EV_RX_THRU:
            g_rx.call_kind = RX_CALL_GROUP;
            g_rx.called_section = true;
            if (in_called_list(address)) restart_calling_cycle(address);
            break;
        case EV_RX_WILD:
        case EV_RX_WILD_NO_MATCH:
            g_rx.called_section = true;
            // A wildcard does not set addressed_here. The address joins the list and
            // on_message_section decides whether it names this station.
            if (db_wildcards_enabled()) {
                g_rx.call_kind = RX_CALL_ANYCALL;
                g_rx.matched_own = event == EV_RX_WILD ? db_find_own(address) : nullptr;
                join_called_list(address);
            }
            break;
        case EV_RX_ANYCALL:
        case EV_RX_ALLCALL: {
            g_rx.called_section = true;
            const bool any = event == EV_RX_ANYCALL;
            // An anycall or allcall needs no list lookup and is addressed here at once. When the
            // setting is off the frame is given up immediately.
            if (any ? db_anycalls_enabled() : db_allcalls_enabled()) {
                g_rx.call_kind = any ? RX_CALL_ANYCALL : RX_CALL_ALLCALL;
                g_rx.addressed_here = true;
                g_rx.matched_own = channel_self();
            } else {
                dispatch(EV_FRAME_NOT_FOR_ME);
            }
            break;
        }
        case EV_RX_SELECTIVE_ANYCALL:
        case EV_RX_SELECTIVE_ALLCALL: {
            g_rx.called_section = true;
            const bool any = event == EV_RX_SELECTIVE_ANYCALL;
            if (any ? db_anycalls_enabled() : db_allcalls_enabled()) {
                g_rx.call_kind = any ? RX_CALL_ANYCALL : RX_CALL_ALLCALL;
                join_called_list(address);
            }
            break;
        }
        case EV_RX_INLINK_ADDRESS:
            g_rx.called_section = true;
            g_rx.call_kind = RX_CALL_INLINK;
            g_rx.addressed_here = true;
            g_rx.matched_own = channel_self();
            break;
        case EV_RX_MESSAGE_SECTION: on_message_section(); break;
        // Relies on the message section having been handled before, since that is what sets
        // addressed_here for individual, group and net calls.
        case EV_RX_FROM:
            if (!g_rx.addressed_here) dispatch(EV_FRAME_NOT_FOR_ME);
            break;
        case EV_RX_AMD:
        case EV_RX_QAMD: ale_rx_amd_store(address); break;
        case EV_RX_THIS_IS: on_this_is(address); break;
        case EV_RX_THIS_WAS: on_this_was(address); break;
        case EV_RX_FRAME_END:
            on_frame_end();
            log_flush_daily();  // what the frame logged goes to the daily file now
            break;
        case EV_PARSER_ERROR: ale_rx_reset_after_error(); break;
        case EV_AQC_FRAME_END:
            dispatch(event);
            ale_rx_reset();
            break;
        case EV_AQC_CALL_PROBE:
        case EV_AQC_INLINK:
        case EV_AQC_ALLCALL_PROBE:
        case EV_AQC_ANYCALL_PROBE:
        case EV_AQC_TIS_SOUND_PROBE:
        case EV_AQC_TWS_SOUND_PROBE:
            on_aqc_frame(event);
            dispatch(event);
            break;
        case EV_AQC_CALL_HANDSHAKE:
            if (const AqcCallRecord* r = ale_room_aqc_call_record(event)) copy_text(g_rx.caller, r->caller);
            dispatch(event);
            break;
        case EV_AQC_NOT_FOR_ME: dispatch(event); break;
        default: break;
    }
}

// May rewrite the address in place: a wildcard or special address that selects this station
// becomes the own address. The buffer must therefore hold kRxAddressSize bytes, and also the
// longest own name with its closing zero.
int ale_classify_rx_address(char* address) {
    const std::size_t len = std::strlen(address);
    if (len == 0 || len > static_cast<std::size_t>(kAleAddressMax)) return ADDR_INVALID;
    if (same(address, "?@?")) return ADDR_INLINK;
    if (ale_address_has_wildcard(address)) {
        if (!db_wildcards_enabled()) return ADDR_INVALID;
        return ale_own_match(address, false) ? ADDR_WILD_MATCH : ADDR_WILD_NO_MATCH;
    }
    if (address[0] != '@') return ADDR_INDIVIDUAL;
    // The fixed patterns must be tested before the selective ones. "@?@" has '@' as its third
    // character and would otherwise be read as a selective allcall for own addresses ending in
    // '?'.
    if (same(address, "@@@")) return ADDR_AT_AT_AT;
    if (same(address, "@?@")) {
        replace_with_self(address);
        return ADDR_ALLCALL;
    }
    if (same(address, "@@?")) {
        replace_with_self(address);
        return ADDR_ANYCALL;
    }
    if (len >= 3 && address[2] == '@') return ale_select_allcall(address) ? ADDR_SELECTIVE_ALLCALL : ADDR_INVALID;
    return ale_select_anycall(address) ? ADDR_SELECTIVE_ANYCALL : ADDR_INVALID;
}

// '?' in the address matches any character and the first match in table order wins. In full mode
// the lengths must be equal, so "A?C" matches own "ABC" and becomes "ABC". In prefix mode at most
// 3 characters count, so "ABCDEF" matches own "ABCXYZ" and the buffer is left alone; an empty
// address matches the first own address in use.
bool ale_own_match(char* address, bool prefix_only) {
    const std::size_t len = std::strlen(address);
    for (int i = 0; i < kDbOwnAddresses; ++i) {
        const OwnAddressRecord* own = db_own(i);
        if (own == nullptr || !own->in_use) continue;
        const std::size_t own_len = strnlen(own->name, kDbNameSize - 1);
        const std::size_t n = prefix_only ? (len < 3 ? len : 3) : len;
        if (!prefix_only && own_len != len) continue;
        if (n > own_len) continue;
        bool match = true;
        for (std::size_t k = 0; k < n && match; ++k) match = address[k] == '?' || address[k] == own->name[k];
        if (!match) continue;
        if (!prefix_only) {
            std::memcpy(address, own->name, own_len);
            address[own_len] = 0;
        }
        return true;
    }
    return false;
}

// The second character selects: "@C@" takes the first own address ending in C and writes it over
// the pattern. The buffer needs room for the whole own name, not just 3 characters.
bool ale_select_allcall(char* address) {
    const char selector = address[0] != 0 ? address[1] : 0;
    for (int i = 0; i < kDbOwnAddresses; ++i) {
        const OwnAddressRecord* own = db_own(i);
        if (own == nullptr || !own->in_use) continue;
        const std::size_t n = strnlen(own->name, kDbNameSize - 1);
        if (n == 0 || own->name[n - 1] != selector) continue;
        std::memcpy(address, own->name, n);
        address[n] = 0;
        return true;
    }
    return false;
}

// A selective anycall "@xy" selects the own address ending in "xy"; "@@y"
// any own address ending in "y". Own addresses that end in "y" but not in
// "xy" are passed over and the search goes on.
bool ale_select_anycall(char* address) {
    if (std::strlen(address) < 3) return false;
    const char second = address[1], last = address[2];
    for (int i = 0; i < kDbOwnAddresses; ++i) {
        const OwnAddressRecord* own = db_own(i);
        if (own == nullptr || !own->in_use) continue;
        const std::size_t n = strnlen(own->name, kDbNameSize - 1);
        if (n == 0 || own->name[n - 1] != last) continue;
        if (second != '@' && (n < 2 || own->name[n - 2] != second)) continue;
        std::memcpy(address, own->name, n);
        address[n] = 0;
        return true;
    }
    return false;
}

// Own names longer than 6 characters are passed over, so out needs at most 7 bytes. It is left
// unchanged when nothing matches.
bool aqc_own_by_last_char(char c, char* out) {
    for (int i = 0; i < kDbOwnAddresses; ++i) {
        const OwnAddressRecord* own = db_own(i);
        if (own == nullptr || !own->in_use) continue;
        const std::size_t n = strnlen(own->name, kDbNameSize - 1);
        if (n == 0 || n > 6 || own->name[n - 1] != c) continue;
        std::memcpy(out, own->name, n);
        out[n] = 0;
        return true;
    }
    return false;
}

bool aqc_is_own_short(const char* address) {
    for (int i = 0; i < kDbOwnAddresses; ++i) {
        const OwnAddressRecord* own = db_own(i);
        if (own == nullptr || !own->in_use) continue;
        if (strnlen(own->name, kDbNameSize - 1) <= 6 && ale_address_equal(own->name, address)) return true;
    }
    return false;
}

int ale_rx_call_kind() { return g_rx.call_kind; }
bool ale_rx_addressed_here() { return g_rx.addressed_here; }
const char* ale_rx_caller() { return g_rx.caller.data(); }
OwnAddressRecord* ale_rx_matched_own() { return g_rx.matched_own; }
NetRecord* ale_rx_net() { return g_rx.net; }
int ale_rx_terminator_count() { return g_rx.terminators; }
int ale_rx_called_count() { return listed_count(); }

const char* ale_rx_called(int i) {
    if (i < 0 || i >= listed_count()) return "";
    return g_rx.called[static_cast<std::size_t>(i)].data();
}

void ale_rx_called_log_add(const char* address) {
    CriticalLock guard(frame_lock());
    const std::size_t len = std::strlen(address);
    bool found = false;
    // "ABC" followed by "ABCDEF" gives one entry: the short one is overwritten and then found
    // equal. Once a longer address was seen, "XYZ" and "XYZABC" stay two entries.
    for (auto& entry : g_log) {
        if (!g_log_full_seen && std::strlen(entry.data()) == 3 && len >= 3 &&
            std::strncmp(entry.data(), address, 3) == 0)
            copy_text(entry, address);
        if (entry[0] != 0 && same(entry.data(), address)) {
            found = true;
            break;
        }
    }
    if (len > 3) g_log_full_seen = true;
    if (found) return;
    // Takes the first empty slot; when the list is full the address is dropped.
    for (auto& entry : g_log) {
        if (entry[0] == 0) {
            copy_text(entry, address);
            return;
        }
    }
}

void ale_rx_called_log_clear() {
    CriticalLock guard(frame_lock());
    for (auto& entry : g_log) entry[0] = 0;
    g_log_full_seen = false;
}

// The text lives in one shared string, so the returned pointer holds only until the next call.
// Each address is followed by a space, the last one too.
const char* ale_rx_called_text() {
    CriticalLock guard(frame_lock());
    g_called_text.clear();
    for (const auto& entry : g_log) {
        if (entry[0] == 0) continue;
        g_called_text += entry.data();
        g_called_text += ' ';
    }
    return g_called_text.c_str();
}

void ale_rx_amd_store(const char* text) {
    CriticalLock guard(frame_lock());
    // A full queue drops the text for delivery, but it still becomes the last text below.
    if (g_rx.addressed_here && g_rx.amd_count < kRxAmdQueueMax)
        copy_text(g_rx.amd[static_cast<std::size_t>(g_rx.amd_count++)], text);
    copy_text(g_rx.last_amd, text);
    g_rx.last_amd_present = true;
}

namespace {

// Stores, logs and hands on every queued text; crc < 0 logs the 2G line.
void deliver_amd(const char* sender, int crc) {
    for (int i = 0; i < g_rx.amd_count; ++i) {
        AmdText& text = g_rx.amd[static_cast<std::size_t>(i)];
        AmdRecord r{};
        r.used = 1;
        r.time = static_cast<std::int32_t>(plat_utc_now());
        // The record starts zeroed and one byte less than its size is copied, so a long sender is
        // cut and still ends with a zero.
        std::strncpy(r.sender, sender, sizeof r.sender - 1);
        std::memcpy(r.text, text.data(), sizeof r.text);
        r.channel = db_current_channel();
        db_store_amd(&r);
        if (crc < 0) {
            con_log_amd(&r);
        } else {
            con_log_aqc_amd(&r, crc);
        }
        ale_tell_amd(r.text);
        text[0] = 0;
    }
    // Empties the queue, so a second delivery in the same frame stores nothing twice.
    g_rx.amd_count = 0;
}

}  // namespace

void ale_rx_amd_deliver() {
    CriticalLock guard(frame_lock());
    deliver_amd(g_rx.caller.data(), -1);
}

void ale_rx_aqc_amd_deliver() {
    CriticalLock guard(frame_lock());
    const AqcInlinkRecord& f = ale_room_aqc_inlink_record();
    deliver_amd(f.caller, f.crc);
}

void ale_rx_set_call_kind(int kind) {
    CriticalLock guard(frame_lock());
    g_rx.call_kind = kind;
}

void ale_rx_set_addressed_here(bool on) {
    CriticalLock guard(frame_lock());
    g_rx.addressed_here = on;
}

int ale_rx_amd_queued() { return g_rx.amd_count; }

const char* ale_rx_last_amd() { return g_rx.last_amd_present ? g_rx.last_amd.data() : nullptr; }

void ale_rx_set_data_frame_flag() { set_data_frame_flag(true); }

void ale_rx_set_lqa_report(int word) {
    CriticalLock guard(frame_lock());
    g_rx.lqa_report = word & kAleWordMask;
}

int ale_rx_lqa_value() { return g_rx.lqa_report; }

// Worked example: 0x2145 has code 5 in its low 5 bits, 10 in the next 5 and bit 13 set. It stores
// BER 25 and SINAD 10 for the caller, then calls db_enable_lqa. The caller must already be copied
// to g_rx.
void ale_rx_lqa_report() {
    CriticalLock guard(frame_lock());
    const int v = g_rx.lqa_report;
    if (v == 0) return;
    // Consumed once: a second THIS IS section of the frame reports nothing.
    g_rx.lqa_report = 0;
    // The word is used up even when the frame is not for this station, so it can't be reported
    // later in the frame.
    if (!g_rx.addressed_here) return;
    const int code = v & 31;
    // Turns the scale round, 0 becoming 30 and 30 becoming 0; 31 is kept as it is, since 30 - 31
    // would be negative.
    const int ber = code == 31 ? 31 : 30 - code;
    const int sinad = (v >> 5) & 31;
    db_lqa_reported(g_rx.caller.data(), db_current_channel(), sinad, ber);
    if (v & (1 << 13)) db_enable_lqa();
}

// The SINAD is rounded to the nearest whole number before it is clamped, so 17.5 gives 18. Both
// pointers are written without a test and must not be null.
void ale_rx_measure(int* sinad, int* ber) {
    *sinad = ale_clamp_0_30(std::round(ale_rx_frame_sinad()));
    *ber = ale_lqa_complement(ale_rx_frame_ber());
}
