/*
 * Keeps the one controller record and carries out the composite steps that move it between
 * scanning, linked and torn-down states. Events come in through ale_dispatch_event, which holds
 * the received-frame handler's lock while the state machine runs; the state machine then calls
 * back into the steps here. These steps may raise further events, which are handled nested on the
 * same thread because the lock is re-entrant. ale_controller_init must run first, since it
 * installs the callbacks through which radio control and the frame handler reach the record.
 */
#include "ale/link/ale_ctrl.h"

#include <cstring>

#include "ale/coding/ale_frame_mode.h"
#include "ale/coding/ale_hooks.h"
#include "ale/coding/ale_timers.h"
#include "ale/coding/aqc_coding.h"
#include "ale/coding/lqa.h"
#include "ale/frames/ale_frame.h"
#include "ale/frames/ale_parser.h"
#include "ale/frames/cmd_wait.h"
#include "ale/frames/data_msg.h"
#include "ale/frames/dbm.h"
#include "ale/frames/dtm.h"
#include "ale/link/ale_call.h"
#include "ale/link/ale_sm.h"
#include "ale/send/ale_trace.h"
#include "ale/send/ale_tx.h"
#include "ale/send/ale_txq.h"
#include "ale/words/ale_rx.h"
#include "audio/fsk.h"
#include "core/con.h"
#include "core/con_log.h"
#include "core/db.h"
#include "core/evt.h"
#include "core/timer.h"
#include "radio/radio.h"

namespace {

AleController g_ctrl;

// The link state and the scan state for radio control and the
// received-frame handler (read on the audio thread; a word read).
int link_state_source() { return g_ctrl.link_state; }
int scan_state_source() { return g_ctrl.scan_state; }

// Keying restarts the inactivity timer only while a link stands: an
// expiry in any other state would log a time-out and tear down whatever
// the station is doing (a call, a sounding) 180 s after a keying.
bool link_stands(int state) {
    // Both ranges rest on the numeric order of the states, so a state inserted between the bounds
    // would count as linked and let a keying restart the inactivity timer.
    return (state >= ST_LINKED_IDLE && state <= ST_LINKED_BRINGING_DOWN_LINK) ||
           (state >= ST_NET_LINKED_WAIT_COMPLETION_OF_INITIAL_FRAME && state <= ST_NET_LINKED_WAIT_RESPONSE);
}

void restart_twa_in_link() {
    if (link_stands(g_ctrl.link_state)) ale_start_twa();
}

void sink_data_frame(bool on) { g_ctrl.data_frame = on; }
// A null record is allowed here: ale_other_name then falls back to the caller as received.
void sink_other(OtherAddressRecord* other) { g_ctrl.other = other; }

// The entries are matched by position, so their order must follow the members of AleLinkSink. The
// sink is registered by address, which is why it has static lifetime.
const AleLinkSink kSink = {
    ale_dispatch_event,
    scan_state_source,
    sink_data_frame,
    sink_other,
};

// A null on either side counts as unequal, so the holes in the linked table match no name.
bool same_name(const OtherAddressRecord* r, const char* name) {
    return r != nullptr && name != nullptr && std::strncmp(r->name, name, sizeof r->name) == 0;
}

// Period of the linked poll when a link comes up, and after an exchange.
constexpr int kLinkedPollMs = 100;
constexpr int kResumePollMs = 20;

}  // namespace

AleController& ale_ctrl() { return g_ctrl; }
CriticalSection& ale_ctrl_lock() { return ale_rx_frame_lock(); }

// The record and the callbacks are set up under the lock before EV_INITIALISE goes out. As
// last_shown starts at -1, that first event also draws the status line.
void ale_controller_init() {
    {
        CriticalLock hold(ale_ctrl_lock());
        g_ctrl.link_state = ST_SCANNING_STOPPED;
        g_ctrl.return_state = ST_SCANNING_STOPPED;
        g_ctrl.scan_state = SCAN_STOPPED;
        for (auto& l : g_ctrl.linked) l = nullptr;
        aqc_slot_table_reset();
        cmd_clear_wait();
        radio_set_link_state_source(link_state_source);
        radio_set_twa_restart(restart_twa_in_link);
        radio_set_scan_state_source(scan_state_source);
        ale_set_event_sink(&kSink);
    }
    ale_dispatch_event(EV_INITIALISE);
}

// An event raised inside a handler runs to its end before the outer handler goes on, so code that
// calls a composite step must expect link_state to have changed when the call returns.
void ale_dispatch_event(int id) {
    CriticalLock hold(ale_ctrl_lock());
    ale_state_machine(id);
}

bool ale_aqc_exchange_active() {
    // Read once, so that the range tests below judge the same state even if another thread changes
    // it meanwhile.
    const int s = g_ctrl.link_state;
    if (ale_frame_mode() == FRAME_ALTERNATE) return (s >= 0 && s <= 10) || (s >= 18 && s <= 22);
    return (s == 30 || s == 31) && db_aqc_mode() != 0;
}

int ale_link_state() { return g_ctrl.link_state; }
int ale_return_state() { return g_ctrl.return_state; }
int ale_scan_state() { return g_ctrl.scan_state; }
int ale_pending_kind() { return g_ctrl.pending_kind; }
bool ale_is_idle() { return g_ctrl.link_state >= 1 && g_ctrl.link_state <= 4; }
bool ale_is_linked() { return g_ctrl.link_state == ST_LINKED_IDLE; }
bool ale_is_linked_quiet() { return ale_is_linked() && !g_ctrl.frame_in_progress; }
bool ale_frame_in_progress() { return g_ctrl.frame_in_progress; }
int ale_call_class() { return g_ctrl.call_class; }
bool ale_data_frame_flag() { return g_ctrl.data_frame; }
bool ale_data_ack_flag() { return g_ctrl.data_ack; }
OtherAddressRecord* ale_other_station() { return g_ctrl.other; }

// The result is not null, so callers compare, log and print it without a check.
const char* ale_other_name() {
    if (g_ctrl.other != nullptr) return g_ctrl.other->name;
    const char* caller = ale_rx_caller();
    return caller != nullptr ? caller : "";
}

void ale_set_data_frame_flag() { g_ctrl.data_frame = true; }
void ale_clear_data_frame_flag() { g_ctrl.data_frame = false; }
void ale_set_data_ack_flag() { g_ctrl.data_ack = true; }
void ale_clear_data_ack_flag() { g_ctrl.data_ack = false; }

// ale_state_machine calls this before the state's handler, so a handler for an end-of-frame event
// already sees the flag cleared.
void ale_set_frame_flag(int id) {
    switch (id) {
        case EV_RX_FRAME_BEGIN:
        case EV_AQC_FRAME_BEGIN: g_ctrl.frame_in_progress = true; break;
        case EV_RX_FRAME_END:
        case EV_AQC_FRAME_END:
        case EV_FRAME_FOR_ME:
        case EV_FRAME_FOR_ME_CLEAR:
        case EV_FRAME_NOT_FOR_ME:
        case EV_RESET_MODEM: g_ctrl.frame_in_progress = false; break;
        default: break;
    }
}

// The first hole is filled with a pointer to the database's record. A name already in the table, a
// name without a record and a 21st station leave the table as it is.
void ale_linked_add(const char* name) {
    CriticalLock hold(ale_ctrl_lock());
    if (name == nullptr || ale_linked_find(name)) return;
    OtherAddressRecord* r = db_find_other(name);
    if (r == nullptr) return;
    for (auto& l : g_ctrl.linked) {
        if (l == nullptr) {
            l = r;
            return;
        }
    }
}

bool ale_linked_find(const char* name) {
    CriticalLock hold(ale_ctrl_lock());
    for (const auto* l : g_ctrl.linked)
        if (same_name(l, name)) return true;
    return false;
}

// Leaves a hole instead of closing up, so readers of the table must skip null entries.
void ale_linked_remove(const char* name) {
    CriticalLock hold(ale_ctrl_lock());
    for (auto& l : g_ctrl.linked)
        if (same_name(l, name)) l = nullptr;
}

int ale_linked_count() {
    CriticalLock hold(ale_ctrl_lock());
    int n = 0;
    for (const auto* l : g_ctrl.linked)
        if (l != nullptr) ++n;
    return n;
}

void ale_linked_clear() {
    CriticalLock hold(ale_ctrl_lock());
    for (auto& l : g_ctrl.linked) l = nullptr;
}

void ale_linked_as_called() {
    CriticalLock hold(ale_ctrl_lock());
    const char* names[kLinkedStations];
    int n = 0;
    // Packs the names over the holes: stations in slots 0, 3 and 7 give names[0] to names[2] and n
    // = 3. With no station linked the composer's called list stays as it was.
    for (const auto* l : g_ctrl.linked)
        if (l != nullptr) names[n++] = l->name;
    if (n == 0) return;
    // The called list holds at most 15: the first 15 linked stations.
    ale_tx_set_called(names, n < kAleMaxCalled ? n : kAleMaxCalled);
}

void ale_print_linked_stations() {
    CriticalLock hold(ale_ctrl_lock());
    if (ale_linked_count() == 0) {
        con_print("* SORRY NOT LINKED\n");
        return;
    }
    con_print("* CURRENTLY LINKED WITH\n");
    for (const auto* l : g_ctrl.linked)
        if (l != nullptr) con_print("[%-15s]\n", l->name);
}

void ale_pending_tune_arm() {
    g_ctrl.pending_tune_channel = db_current_channel();
    g_ctrl.pending_tune = TUNE_ARMED;
}

// Acts only on an armed tune, so a second call does not tune again. The step to TUNE_DEFAULT is
// what lets ale_pending_tune_restore bring the saved channel back.
void ale_pending_tune_go() {
    if (g_ctrl.pending_tune == TUNE_ARMED) {
        if (const ChannelRecord* ch = db_channel(0)) radio_tune_channel_number(*ch, 0);
        g_ctrl.pending_tune = TUNE_DEFAULT;
    }
}

void ale_pending_tune_restore() {
    if (g_ctrl.pending_tune == TUNE_DEFAULT) {
        const int n = g_ctrl.pending_tune_channel;
        if (const ChannelRecord* ch = db_channel(n)) radio_tune_channel_number(*ch, n);
    }
    g_ctrl.pending_tune = TUNE_NONE;
}

void ale_pending_tune_clear() { g_ctrl.pending_tune = TUNE_NONE; }

// The linked poll and a delayed initiation are not in the list and keep running. TWA is in it, so
// a caller that enters a link must stop the timers before ale_start_twa, not after.
void ale_stop_protocol_timers() {
    static constexpr int kProtocolTimers[] = {
        EV_TWT_TIMER,  EV_KEYDOWN_TIMER, EV_KEYUP_TIMER, EV_SWT_TIMER,  EV_TWAN_TIMER,
        EV_TWRN_TIMER, EV_TWR_TIMER,     EV_TWA_TIMER,   EV_TWRT_TIMER, EV_DWELL_TIMER,
    };
    for (int id : kProtocolTimers) timer_cancel(id);
}

// Ends whatever ran and lands in return_state, so a caller that wants another resting state sets
// return_state first. The radio steps on only while scan_state is SCAN_RUNNING; otherwise the
// station stays on its channel.
void ale_return_to_scan() {
    CriticalLock hold(ale_ctrl_lock());
    fsk_reset();
    (void)fsk_dcd_level();
    ale_parser_reset();
    ale_rx_called_log_clear();
    (void)ale_rx_word_sync_seen();
    ale_rx_reset();

    ale_stop_protocol_timers();

    ale_trace_resume_scan();
    g_ctrl.frame_in_progress = false;
    fsk_init_twiddles();

    if (g_ctrl.scan_state == SCAN_RUNNING) {
        radio_scan_step();
        bpf_qss_intialize();
        timer_start_scan_dwell();
        // This still tests the state being left, because link_state is assigned below. Coming from
        // state 3, the scanning notice is not repeated.
        if (g_ctrl.link_state != 3) ale_tell_scanning();
    }
    g_ctrl.link_state = g_ctrl.return_state;

    dtm_rx_reset();
    dbm_rx_reset();
    // Items queued for the transaction that ended are dropped here, so they do not travel with the
    // next call.
    ale_flush_tx_queues();
    data_msg_flush();
    lqa_close_measurement(-1);
    cmd_clear_wait();
}

// Used where a link comes up or a frame needs no reply. Unlike ale_resume_linked it posts the
// link-up event, polls first after 100 ms instead of 20 and forgets a pending tune.
void ale_force_linked() {
    CriticalLock hold(ale_ctrl_lock());
    g_ctrl.link_state = ST_LINKED_IDLE;
    ale_data_link_up();
    evt_post_link_up();
    ale_start_twa();
    timer_start(EV_SM_POLL_TIMER, kLinkedPollMs);
    ale_pending_tune_clear();
    con_update_status();
    ale_reset_modem();
}

void ale_resume_linked() {
    CriticalLock hold(ale_ctrl_lock());
    // The state must change before ale_reset_modem below. That call dispatches EV_RESET_MODEM
    // nested; LINKED IDLE ignores it, while a state such as ST_IND_LINKED_WAIT_RESPONSE would take
    // it for a failed handshake.
    g_ctrl.link_state = ST_LINKED_IDLE;
    ale_data_link_up();
    ale_start_twa();
    timer_start(EV_SM_POLL_TIMER, kResumePollMs);
    con_update_status();
    ale_reset_modem();
    // Whatever exchange just ended (ours, the other station's, a failed
    // handshake), a text the TCP client queued meanwhile goes out now.
    ale_tell_link_idle();
}

void ale_link_down() {
    CriticalLock hold(ale_ctrl_lock());
    evt_post_link_down();
    ale_linked_clear();
    radio_scan_mute();
    ale_data_link_abort();
    ale_data_link_down();
    // The name may come from the receiver's caller text, so it is read before ale_return_to_scan
    // resets the receiver.
    ale_tell_disconnected(ale_other_name());
    ale_return_to_scan();
}

// Returns 0 without tuning when scanning is stopped, so the caller has to check the scan state as
// well, as next_channel does.
int ale_call_step_channel() {
    CriticalLock hold(ale_ctrl_lock());
    if (g_ctrl.scan_state == SCAN_STOPPED || g_ctrl.link_state == ST_LINKED_IDLE) return 0;
    int channel = 0;
    if (g_ctrl.call_channel_pos < g_ctrl.call_channel_count) {
        channel = g_ctrl.call_channels[g_ctrl.call_channel_pos++];
    } else {
        // A round is used up when the list runs out. With 3 channels, call_attempts 2 and position
        // 0, the call tries channels 0, 1, 2, then attempts drop to 1 and the list restarts; after
        // the sixth try they drop to 0 and the call fails.
        if (--g_ctrl.call_attempts <= 0 || g_ctrl.call_channel_count <= 0) return 1;
        g_ctrl.call_channel_pos = 0;
        channel = g_ctrl.call_channels[g_ctrl.call_channel_pos++];
    }
    const ChannelRecord* ch = db_channel(channel);
    if (ch == nullptr) return 1;
    radio_tune_channel_number(*ch, channel);
    radio_sync_tx_freq();
    // The own address is chosen anew after the channel change; a net call keeps the one it was set
    // up with.
    if (g_ctrl.pending_kind != PEND_NET) ale_tx_refresh_own_address();
    return 0;
}

// Reports the failure but changes no state; the state machine follows it with ale_return_to_scan.
void ale_call_failed() {
    evt_post_link_failed();
    con_log_failed(ale_tx_called_text().c_str());
}

// Goes to the response queue, so it must run before the response is sent. An empty or disabled
// text queues nothing.
void ale_attach_motd() {
    const char* motd = db_motd();
    if (db_motd_enabled() && motd != nullptr && motd[0] != 0) ale_attach_message(motd, ale_queue_response_item);
}

void ale_reset_modem() {
    ale_rx_reset();
    ale_dispatch_event(EV_RESET_MODEM);
}

void ale_ctrl_reset_for_test() {
    CriticalLock hold(ale_ctrl_lock());
    AleController& c = g_ctrl;
    aqc_slot_table_reset();
    c.link_state = ST_SCANNING_STOPPED;
    c.return_state = ST_SCANNING_STOPPED;
    c.scan_state = SCAN_STOPPED;
    c.pending_kind = PEND_NONE;
    c.last_shown = -1;
    c.frame_in_progress = false;
    c.twan_expired = c.data_frame = c.data_ack = false;
    c.pending_tune = TUNE_NONE;
    c.pending_tune_channel = 0;
    for (int& ch : c.call_channels) ch = 0;
    c.call_channel_count = c.call_channel_pos = c.call_attempts = 0;
    c.call_class = TARGET_NONE;
    c.other = nullptr;
    c.net = nullptr;
    c.matched_own = nullptr;
    for (auto& l : c.linked) l = nullptr;
}
