/*
 * Runs calls, answers, links, nets and soundings as one handler function per link state. Events
 * enter through ale_state_machine, and dispatch_state picks the handler; events a handler does not
 * name are ignored. To transmit, a handler arms the key-down timer and enters a transmit state,
 * which sends when that timer expires; EV_TRANSMISSION_COMPLETE then arms the key-up timer, whose
 * expiry chooses the next state. The handlers share the controller record and rely on the lock
 * that ale_dispatch_event holds.
 */
#include "ale/link/ale_sm.h"

#include <cstring>

#include <random>

#include "ale/coding/ale_frame_mode.h"
#include "ale/coding/ale_hooks.h"
#include "ale/coding/ale_room_hooks.h"
#include "ale/coding/ale_timers.h"
#include "ale/coding/aqc_coding.h"
#include "ale/coding/lqa.h"
#include "ale/frames/ale_frame.h"
#include "ale/frames/ale_parser.h"
#include "ale/frames/cmd_wait.h"
#include "ale/frames/data_msg.h"
#include "ale/link/ale_call.h"
#include "ale/link/ale_ctrl.h"
#include "ale/send/ale_trace.h"
#include "ale/send/ale_tx.h"
#include "ale/send/ale_txq.h"
#include "ale/words/ale_rx.h"
#include "audio/fsk.h"
#include "audio/rec.h"
#include "audio/vad.h"
#include "core/con.h"
#include "core/con_log.h"
#include "core/db.h"
#include "core/db_age.h"
#include "core/timer.h"
#include "radio/radio.h"

namespace {

// The link controller's record, which this state machine drives.
AleController& controller = ale_ctrl();

// Dwell after a signal is found while scanning, and the listen after a
// TIS sounding, ms.
constexpr int kSignalDwellMs = 1000;
constexpr int kAfterSoundingMs = 2000;
// Completion passes through the timer, so the step after a transmission arrives as an event of its
// own.
constexpr int kKeyupMs = 1;
// A call or clear that meets a frame being received in LINKED IDLE is
// retried after 5000 ms plus 0 to 15 steps of 100 ms.
constexpr int kRetryBaseMs = 5000;
constexpr int kRetryStepMs = 100;
// The linked poll: every 100 ms; an in-link data frame starts 20 ms after
// the poll finds data waiting.
constexpr int kLinkedPollPeriodMs = 100;
constexpr int kResumePollRetryMs = 20;

// Built on first use and kept, so successive retries draw from one running sequence.
std::minstd_rand& retry_rng() {
    static std::minstd_rand rng{1};
    return rng;
}

// The remainder is 0 to 15, so the delay lies between 5000 and 6500 ms. The first draw from seed 1
// is 48271, whose remainder by 16 is 15, giving 6500 ms.
int retry_ms() { return kRetryBaseMs + kRetryStepMs * static_cast<int>(retry_rng()() % 16); }

// Changes the state and nothing else. The caller must have armed whatever will lead out of the new
// state; the status line follows when the handler returns.
void go(int state) { controller.link_state = state; }

// Gives the radio its PTT delay before the first tone. It belongs with a go to a transmit state,
// because the handler there does the sending when EV_KEYDOWN_TIMER comes.
void keydown() { timer_start(EV_KEYDOWN_TIMER, db_get_pttd()); }

// Clears the mark of an earlier expiry along with fetching the period. A mark left standing would
// make the acknowledgement wait give up at the next end of frame.
int twan_restart() {
    controller.twan_expired = false;
    return ale_twan_period();
}

void start_twt() { timer_start(EV_TWT_TIMER, ale_twt_period()); }

const char* other_name() { return ale_other_name(); }

// LINK (name): the station joins the linked table and the LINKED line is
// written (also for a caller without a record, which the table can't hold).
void link(const char* name) {
    ale_linked_add(name);
    con_log_linked(name);
}

bool scanning() { return controller.scan_state == SCAN_RUNNING; }

// The addresses of an answer: the own address that matched, the other
// station as its record names it or as it was heard.
void answer_addresses() {
    // Without a matched own address the composer keeps the one it already has; the called list is
    // replaced in either case.
    if (OwnAddressRecord* own = ale_rx_matched_own()) {
        controller.matched_own = own;
        ale_tx_set_own_address(own->name);
    }
    ale_tx_set_called_one(other_name());
}

int pending_of(int e) {
    switch (e) {
        case EV_INITIATE_INDIVIDUAL_CALL:
        case EV_INITIATE_FRAME:
        // Plain and data frames take the path of an individual call, so a single station is
        // expected to answer them.
        case EV_INITIATE_DATA_FRAME: return PEND_INDIVIDUAL;
        case EV_INITIATE_NET_CALL: return PEND_NET;
        case EV_INITIATE_GROUP_CALL: return PEND_GROUP;
        case EV_INITIATE_ANYCALL: return PEND_ANYCALL;
        case EV_INITIATE_ALLCALL: return PEND_ALLCALL;
        case EV_INITIATE_POLL: return PEND_POLL;
        default: return PEND_NONE;
    }
}

// START CALL (k) from states 1 and 2.
void start_call(int kind) {
    if (controller.link_state == ST_SCANNING) timer_stop_scan_dwell();
    vad_reset();
    // Saved before go, because ale_return_to_scan brings the station back to this state when the
    // call ends: stopped stays stopped, scanning goes on scanning.
    controller.return_state = controller.link_state;
    controller.pending_kind = kind;
    // Emptied so that the table holds just the stations that answer this call;
    // st_net_wait_response decides by its count whether the call succeeded.
    ale_linked_clear();
    start_twt();
    go(ST_LISTEN_BEFORE_CALL);
}

// NEXT CHANNEL: true when the call goes on (TWT started, state 5).
bool next_channel() {
    const int r = ale_call_step_channel();
    // A result of 0 can also mean that scanning is stopped and nothing was tuned. The second test
    // turns that into false, so a call on a fixed channel fails after one try instead of repeating
    // without end.
    if (r == 0 && scanning()) {
        start_twt();
        go(ST_LISTEN_BEFORE_CALL);
        return true;
    }
    return false;
}

void tune_current() {
    if (const ChannelRecord* ch = db_current_record()) {
        radio_tune_channel_number(*ch, db_current_channel());
        radio_sync_tx_freq();
    }
}

// The stored setting and scan_state change together, as ale_return_to_scan looks at scan_state to
// decide whether the radio steps on.
void stop_scan_db() {
    db_set_scanning_off();
    controller.scan_state = SCAN_STOPPED;
}

void start_scan_return() {
    db_set_scanning_on();
    ale_return_to_scan();
}

// Takes over the mode of the frame being heard, so that later tests of ale_frame_mode follow the
// other station.
void frame_begin_common() { ale_set_frame_mode(ale_rx_frame_mode()); }

// The caller of the AQC-ALE frame event being handled.
const char* aqc_caller(int e) {
    // An event without a call record of its own takes its caller from the in-link record.
    if (const AqcCallRecord* r = ale_room_aqc_call_record(e)) return r->caller;
    return ale_room_aqc_inlink_record().caller;
}

// The own address that answers an AQC-ALE call: the called address, or
// for a net its own address; the channel's self address when the frame
// named none (a global allcall or anycall).
void aqc_answer_addresses(const AqcCallRecord& r) {
    const NetRecord* net = r.net ? db_find_net(r.called) : nullptr;
    const OwnAddressRecord* own = net != nullptr ? db_own(net->self_index) : nullptr;
    // A net that is not known, or whose own address is not in use, falls through to the called
    // text itself.
    if (own != nullptr && own->in_use) {
        ale_tx_set_own_address(own->name);
    } else if (r.called[0] != '\0') {
        ale_tx_set_own_address(r.called);
    } else {
        ale_tx_refresh_own_address();
    }
    ale_tx_set_called_one(r.caller);
    // TIS asks for a reply, which the answer needs because the caller still has to acknowledge it.
    ale_set_tis_termination();
}

// LINK of an AQC-ALE handshake or in-link frame.
void aqc_link(const char* caller) {
    ale_linked_add(caller);
    con_log_aqc_linked(caller);
}

// The station that answered a call: the sender of an ALE frame for this
// station, or the caller of an AQC-ALE handshake or in-link frame.
const char* answerer(int e) { return e == EV_FRAME_FOR_ME ? other_name() : aqc_caller(e); }

// LINK to the station that answered.
void link_answerer(int e) {
    if (e == EV_FRAME_FOR_ME) {
        link(other_name());
    } else {
        aqc_link(aqc_caller(e));
    }
}

// An AQC-ALE call heard while listening: answer it.
void aqc_call_after_sync(int e) {
    const AqcCallRecord* r = ale_room_aqc_call_record(e);
    // Without a record there is nobody to answer, and the station stays in its listening state.
    if (r == nullptr) return;
    aqc_answer_addresses(*r);
    switch (e) {
        case EV_AQC_CALL_PROBE:
            if (r->net) {
                ale_rx_set_call_kind(RX_CALL_NET);
                // Several stations answer a net call, so this one waits for its slot (SWT) before
                // keying. TWAN runs beside it and limits the whole exchange up to the
                // acknowledgement.
                timer_start(EV_SWT_TIMER, ale_swt_period());
                timer_start(EV_TWAN_TIMER, twan_restart());
                go(ST_NET_WAIT_COMPLETION_OF_RESPONSE);
            } else {
                ale_rx_set_call_kind(RX_CALL_INDIVIDUAL);
                ale_attach_motd();
                keydown();
                go(ST_IND_WAIT_COMPLETION_OF_RESPONSE);
            }
            break;
        // An allcall is not answered: the station goes straight to LINKED IDLE without
        // transmitting.
        case EV_AQC_ALLCALL_PROBE:
            ale_rx_set_call_kind(RX_CALL_ALLCALL);
            aqc_link(r->caller);
            radio_link_unmute();
            ale_force_linked();
            break;
        case EV_AQC_ANYCALL_PROBE:
            ale_rx_set_call_kind(RX_CALL_ANYCALL);
            timer_start(EV_SWT_TIMER, ale_swt_period());
            timer_start(EV_TWAN_TIMER, ale_twan_period());
            go(ST_NET_WAIT_COMPLETION_OF_RESPONSE);
            break;
        default: break;
    }
}

// ---- States ------------------------------------------------------------------------

void st_null(int e) {
    switch (e) {
        case EV_STOP_SCAN:
            stop_scan_db();
            controller.return_state = ST_SCANNING_STOPPED;
            go(ST_SCANNING_STOPPED);
            break;
        case EV_START_SCAN:
            // Set first, because ale_return_to_scan copies return_state into link_state.
            controller.return_state = ST_SCANNING;
            start_scan_return();
            break;
        default: break;
    }
}

void st_scanning_stopped(int e) {
    switch (e) {
        // A frame is followed up even when the station is not scanning; return_state brings it
        // back to the stopped state afterwards.
        case EV_RX_FRAME_BEGIN:
        case EV_AQC_FRAME_BEGIN:
            controller.return_state = ST_SCANNING_STOPPED;
            frame_begin_common();
            radio_sync_tx_freq();
            aqc_slot_table_reset();
            go(ST_PAUSE_SCAN_AFTER_SYNC);
            break;
        case EV_START_SCAN:
        case EV_TOGGLE_SCANNING:
            // Must be set before start_scan_return, which starts stepping the radio only when
            // scan_state already says running.
            controller.scan_state = SCAN_RUNNING;
            controller.return_state = ST_SCANNING;
            start_scan_return();
            go(ST_SCANNING);
            break;
        case EV_STOP_SCAN:
            stop_scan_db();
            // The state does not change here, so the line would not be redrawn; -1 matches no
            // state and forces it.
            controller.last_shown = -1;
            go(ST_SCANNING_STOPPED);
            break;
        case EV_INITIATE_INDIVIDUAL_CALL:
        case EV_INITIATE_FRAME:
        case EV_INITIATE_DATA_FRAME:
        case EV_INITIATE_NET_CALL:
        case EV_INITIATE_GROUP_CALL:
        case EV_INITIATE_ANYCALL:
        case EV_INITIATE_ALLCALL: start_call(pending_of(e)); break;
        default: break;
    }
}

// While scanning, the dwell timer decides between staying and stepping on, and a frame begin or an
// initiation ends the scan at once. Paths that leave for another activity stop the dwell timer,
// since its expiry belongs to this state.
void st_scanning(int e) {
    switch (e) {
        case EV_SCAN_TIMER:
            lqa_close_measurement(db_current_channel());
            if (fsk_is_synchronised()) {
                timer_start(EV_DWELL_TIMER, kSignalDwellMs);
                // A signal without synchronism, or a word sync seen since, is worth a second of
                // listening but not yet treated as a frame. The scan dwell stops so that the radio
                // stays on the channel.
                go(ST_PAUSE_SCAN_AFTER_SYNC);
            } else if (fsk_dcd_level() > 0 || ale_rx_word_sync_seen()) {
                controller.return_state = ST_SCANNING;
                timer_stop_scan_dwell();
                timer_start(EV_DWELL_TIMER, kSignalDwellMs);
                go(ST_PAUSE_SCAN_LISTEN);
            } else {
                radio_scan_step();
                timer_start_scan_dwell();
                // The receiver starts afresh on the new channel, so that tones or words from the
                // previous one are not joined to what is heard next.
                ale_parser_reset();
                ale_rx_reset();
                fsk_reset();
                controller.scan_state = SCAN_RUNNING;
                // The state stays SCANNING while the channel changes, so the redraw has to be
                // forced.
                controller.last_shown = -1;
            }
            break;
        case EV_RX_FRAME_BEGIN:
        case EV_AQC_FRAME_BEGIN:
            frame_begin_common();
            aqc_slot_table_reset();
            controller.return_state = ST_SCANNING;
            // Stopped so that the scan does not move the radio off the channel in the middle of
            // the frame.
            timer_stop_scan_dwell();
            timer_start(EV_DWELL_TIMER, db_listen_time_ms());
            radio_sync_tx_freq();
            go(ST_PAUSE_SCAN_AFTER_SYNC);
            break;
        case EV_INITIATE_INDIVIDUAL_CALL:
        case EV_INITIATE_FRAME:
        case EV_INITIATE_DATA_FRAME:
        case EV_INITIATE_NET_CALL:
        case EV_INITIATE_GROUP_CALL:
        case EV_INITIATE_ANYCALL:
        case EV_INITIATE_ALLCALL: start_call(pending_of(e)); break;
        case EV_INITIATE_POLL:
            timer_stop_scan_dwell();
            vad_reset();
            // Polls and soundings are for one given channel, so the radio is tuned to the current
            // database channel before listening begins.
            tune_current();
            start_call(PEND_POLL);
            break;
        case EV_INITIATE_THIS_WAS_SOUND:
        case EV_INITIATE_THIS_IS_SOUND:
            timer_stop_scan_dwell();
            vad_reset();
            tune_current();
            start_twt();
            // Set here because soundings do not pass through start_call, which saves the state for
            // calls.
            controller.return_state = ST_SCANNING;
            go(e == EV_INITIATE_THIS_WAS_SOUND ? ST_LISTEN_BEFORE_THIS_WAS_SOUND : ST_LISTEN_BEFORE_THIS_IS_SOUND);
            break;
        case EV_RX_FRAME_END:
        case EV_AQC_FRAME_END:
        case EV_RESET_MODEM: ale_return_to_scan(); break;
        case EV_STOP_SCAN:
        case EV_TOGGLE_SCANNING:
            timer_stop_scan_dwell();
            stop_scan_db();
            controller.return_state = ST_SCANNING_STOPPED;
            go(ST_SCANNING_STOPPED);
            break;
        case EV_START_SCAN:
            start_scan_return();
            controller.return_state = controller.link_state;
            break;
        default: break;
    }
}

// Listening on a channel after a signal, or after a TIS sounding. It ends with the dwell timer
// unless a frame begins or an initiation takes over.
void st_pause_listen(int e) {
    switch (e) {
        case EV_RX_FRAME_BEGIN:
        case EV_AQC_FRAME_BEGIN:
            frame_begin_common();
            timer_start(EV_DWELL_TIMER, db_listen_time_ms());
            radio_sync_tx_freq();
            go(ST_PAUSE_SCAN_AFTER_SYNC);
            break;
        case EV_DWELL_TIMER:
            // Synchronism found by the end of the dwell earns the full listening time in the next
            // state; otherwise the scan goes on.
            if (fsk_is_synchronised()) {
                radio_sync_tx_freq();
                timer_start(EV_DWELL_TIMER, db_listen_time_ms());
                go(ST_PAUSE_SCAN_AFTER_SYNC);
            } else {
                ale_return_to_scan();
            }
            break;
        case EV_RX_FRAME_END:
        case EV_RX_THIS_WAS:
        case EV_RADIO_SCAN_COMMAND_SENT:
        case EV_AQC_FRAME_END:
        case EV_RESET_MODEM:
        case EV_AQC_CALL_HANDSHAKE:
        case EV_AQC_INLINK:
        case EV_AQC_NOT_FOR_ME:
        case EV_AQC_TIS_SOUND_PROBE:
        case EV_AQC_TWS_SOUND_PROBE: ale_return_to_scan(); break;
        case EV_INITIATE_INDIVIDUAL_CALL:
        case EV_INITIATE_FRAME:
        case EV_INITIATE_DATA_FRAME:
        case EV_INITIATE_NET_CALL:
        case EV_INITIATE_GROUP_CALL:
        case EV_INITIATE_ANYCALL:
        case EV_INITIATE_ALLCALL:
        case EV_INITIATE_POLL:
            // return_state is left alone, unlike in start_call: this state is a pause, and the
            // call should end where the pause began.
            controller.pending_kind = pending_of(e);
            ale_linked_clear();
            start_twt();
            go(ST_LISTEN_BEFORE_CALL);
            break;
        case EV_INITIATE_THIS_WAS_SOUND:
        case EV_INITIATE_THIS_IS_SOUND:
            start_twt();
            go(e == EV_INITIATE_THIS_WAS_SOUND ? ST_LISTEN_BEFORE_THIS_WAS_SOUND : ST_LISTEN_BEFORE_THIS_IS_SOUND);
            break;
        case EV_STOP_SCAN:
        case EV_TOGGLE_SCANNING:
            stop_scan_db();
            go(ST_SCANNING_STOPPED);
            break;
        case EV_START_SCAN: start_scan_return(); break;
        default: break;
    }
}

void frame_for_me_after_sync() {
    answer_addresses();
    ale_set_tis_termination();
    // Stopped before the branches arm their own timers; afterwards it would cancel the SWT and
    // TWAN just started.
    ale_stop_protocol_timers();
    switch (ale_rx_call_kind()) {
        case RX_CALL_INDIVIDUAL:
            // Queued before keying, so that the text is waiting when st_ind_response_tx composes
            // the response.
            ale_attach_motd();
            keydown();
            go(ST_IND_WAIT_COMPLETION_OF_RESPONSE);
            break;
        case RX_CALL_NET:
        case RX_CALL_GROUP:
            // Same slot scheme as for an AQC-ALE net call: SWT holds back this station's answer,
            // TWAN limits the exchange.
            timer_start(EV_SWT_TIMER, ale_swt_period());
            timer_start(EV_TWAN_TIMER, twan_restart());
            go(ST_NET_WAIT_COMPLETION_OF_RESPONSE);
            break;
        case RX_CALL_ANYCALL:
            answer_addresses();
            timer_start(EV_SWT_TIMER, ale_swt_period());
            timer_start(EV_TWAN_TIMER, ale_twan_period());
            ale_set_tis_termination();
            go(ST_NET_WAIT_COMPLETION_OF_RESPONSE);
            break;
        // Nobody answers an allcall, so the link is taken as made once the frame has been
        // received.
        case RX_CALL_ALLCALL:
            link(other_name());
            radio_link_unmute();
            ale_force_linked();
            break;
        // An in-link frame belongs to a link this station is not part of, so the scan resumes.
        case RX_CALL_INLINK: ale_return_to_scan(); break;
        default: break;
    }
}

void st_pause_after_sync(int e) {
    switch (e) {
        case EV_RX_FRAME_BEGIN:
        case EV_AQC_FRAME_BEGIN:
            frame_begin_common();
            aqc_slot_table_reset();
            // Once a frame is being received, its own end or address events lead out of this
            // state; a dwell expiry would cut it off.
            timer_cancel(EV_DWELL_TIMER);
            radio_sync_tx_freq();
            break;
        case EV_RX_FRAME_END:
        case EV_AQC_FRAME_END:
        case EV_RESET_MODEM:
            ale_return_to_scan();
            if (db_listen_calls()) rec_auto_record_step(e);
            break;
        case EV_RX_THIS_WAS:
        case EV_DWELL_TIMER:
        case EV_FRAME_NOT_FOR_ME:
            // With listening to calls on, the station remains on the channel in this state and the
            // recorder gets the event. Otherwise it returns to scan.
            if (db_listen_calls()) {
                rec_auto_record_step(e);
            } else {
                ale_return_to_scan();
            }
            break;
        case EV_VOICE_DETECTED: rec_auto_record_step(e); break;
        case EV_RX_THIS_IS_SOUND:
        case EV_RX_THIS_WAS_SOUND:
        case EV_RADIO_SCAN_COMMAND_SENT:
        case EV_FRAME_FOR_ME_CLEAR:
        case EV_FRAME_NOT_FOR_ME_CLEAR:
        case EV_AQC_CALL_HANDSHAKE:
        case EV_AQC_INLINK:
        case EV_AQC_NOT_FOR_ME:
        case EV_AQC_TIS_SOUND_PROBE:
        case EV_AQC_TWS_SOUND_PROBE: ale_return_to_scan(); break;
        case EV_FRAME_FOR_ME: frame_for_me_after_sync(); break;
        case EV_AQC_CALL_PROBE:
        case EV_AQC_ALLCALL_PROBE:
        case EV_AQC_ANYCALL_PROBE: aqc_call_after_sync(e); break;
        case EV_STOP_SCAN:
        case EV_TOGGLE_SCANNING:
            stop_scan_db();
            go(ST_SCANNING_STOPPED);
            break;
        case EV_START_SCAN: start_scan_return(); break;
        default: break;
    }
}

// Listens for the TWT period before keying. Only an undisturbed wait leads to the transmission; a
// frame or a voice sends the call to its next channel.
void st_listen_before_call(int e) {
    switch (e) {
        case EV_TWT_TIMER:
            keydown();
            // A poll goes the individual way because it expects an answer from one station; the
            // kinds with several or no answers go the net way.
            go(controller.pending_kind == PEND_INDIVIDUAL || controller.pending_kind == PEND_POLL
                   ? ST_IND_WAIT_COMPLETION_OF_CALL
                   : ST_NET_WAIT_COMPLETION_OF_CALL);
            break;
        case EV_RX_FRAME_BEGIN:
        case EV_VOICE_DETECTED:
            // Cancelled first, as next_channel starts the same timer again for the new channel.
            timer_cancel(EV_TWT_TIMER);
            if (next_channel()) {
                // The state is still ST_LISTEN_BEFORE_CALL although the channel changed, so the
                // status line needs the forced redraw.
                controller.last_shown = -1;
                vad_reset();
            } else {
                con_log_failed(ale_tx_called_text().c_str());
                ale_return_to_scan();
                ale_tell_call_abandoned(ale_tx_called_text().c_str());
            }
            break;
        default: break;
    }
}

// States 6, 7 and 8.
void st_ind_response_tx(int e) {
    if (e == EV_KEYDOWN_TIMER) {
        ale_tx_response();
    } else if (e == EV_KEYUP_TIMER) {
        timer_start(EV_TWR_TIMER, ale_twrt_period(controller.other));
        go(ST_IND_WAIT_ACK);
    }
}

void st_ind_call_tx(int e) {
    if (e == EV_KEYDOWN_TIMER) {
        // The called station may be scanning too; the scanning call repeats its address long
        // enough for it to stop on the channel.
        if (scanning()) {
            ale_tx_call_scanning();
        } else {
            ale_tx_call();
        }
    } else if (e == EV_KEYUP_TIMER) {
        // TIS invites an answer, so the station waits for it. Any other ending closes the exchange
        // with this frame, and the scan resumes.
        if (ale_tx_termination() == TERM_TIS) {
            timer_start(EV_TWRT_TIMER, ale_twrt_period(controller.other));
            go(ST_IND_WAIT_RESPONSE);
        } else {
            ale_return_to_scan();
        }
    }
}

void st_ind_ack_tx(int e) {
    if (e == EV_KEYDOWN_TIMER) {
        ale_tx_ack();
    } else if (e == EV_KEYUP_TIMER) {
        radio_link_unmute();
        // The caller's acknowledgement completes the handshake, so the link stands at its key-up
        // without waiting for anything more. The interface is told once the state is LINKED IDLE.
        ale_force_linked();
        ale_tell_linked("");
    }
}

void st_ind_wait_ack(int e) {
    switch (e) {
        case EV_RX_FRAME_BEGIN:
        // The time limit is for a frame to begin; after that the frame's own events decide.
        case EV_AQC_FRAME_BEGIN: timer_cancel(EV_TWR_TIMER); break;
        case EV_FRAME_FOR_ME:
        case EV_AQC_CALL_HANDSHAKE:
        case EV_AQC_INLINK:
            link_answerer(e);
            radio_link_unmute();
            // Runs before the interface is told, so that a client reacting to the news finds the
            // link standing.
            ale_resume_linked();
            ale_tell_linked_to(answerer(e));
            break;
        case EV_TWR_TIMER:
            // Carrier at the expiry may be the acknowledgement arriving late, so another period is
            // granted; on a quiet channel the answer is given up.
            if (fsk_dcd_level() == 0) {
                ale_return_to_scan();
            } else {
                timer_start(EV_TWR_TIMER, ale_twr_period(controller.other));
            }
            break;
        case EV_RX_FRAME_END:
        case EV_FRAME_NOT_FOR_ME:
        case EV_FRAME_NOT_FOR_ME_CLEAR:
        case EV_AQC_NOT_FOR_ME:
        case EV_RESET_MODEM: ale_return_to_scan(); break;
        default: break;
    }
}

// A response names its sender in its TIS: only the station called links (a
// stranger's response, or one whose address a burst of errors changed,
// would link to a station never called). A wildcard call takes any.
bool responder_was_called() {
    const char* called = ale_tx_first_called();
    // With no called address, or a '?' in the first one, there is no exact name to compare and any
    // sender is accepted.
    if (called == nullptr || called[0] == 0 || std::strchr(called, '?') != nullptr) return true;
    for (int i = 0; i < ale_tx_called_count(); ++i) {
        if (std::strcmp(ale_tx_called(i), other_name()) == 0) return true;
    }
    return false;
}

void st_ind_wait_response(int e) {
    // Handled as a frame for somebody else. With ABC called and ABD heard, no link is made and the
    // call goes to its next channel or fails.
    if (e == EV_FRAME_FOR_ME && !responder_was_called()) e = EV_FRAME_NOT_FOR_ME;
    switch (e) {
        case EV_RX_FRAME_BEGIN:
        case EV_AQC_FRAME_BEGIN: timer_cancel(EV_TWRT_TIMER); break;
        case EV_FRAME_FOR_ME:
            // A poll makes no link. The answer is met with the LQA request and a TWS ending, sent
            // by st_bringing_down; as the linked table was emptied at the start, that handler
            // finds a count of 0 at key-up and closes the exchange.
            if (controller.pending_kind == PEND_POLL) {
                ale_queue_lqa_request();
                ale_set_tws_termination();
                con_log_polled(other_name());
                keydown();
                go(ST_LINKED_BRINGING_DOWN_LINK);
            } else {
                // The station joins the table when its response arrives, before the
                // acknowledgement is sent.
                ale_linked_add(other_name());
                keydown();
                con_log_linked(other_name());
                go(ST_IND_WAIT_COMPLETION_OF_ACK);
            }
            break;
        case EV_AQC_CALL_HANDSHAKE:
            aqc_link(aqc_caller(e));
            keydown();
            go(ST_IND_WAIT_COMPLETION_OF_ACK);
            break;
        // A clear in place of a response is a refusal, so the remaining channels are not tried.
        case EV_FRAME_FOR_ME_CLEAR:
            con_log_cleared(other_name());
            ale_return_to_scan();
            break;
        case EV_TWRT_TIMER:
        case EV_RX_FRAME_END:
        case EV_FRAME_NOT_FOR_ME:
        case EV_FRAME_NOT_FOR_ME_CLEAR:
        case EV_AQC_FRAME_END:
        case EV_AQC_NOT_FOR_ME:
        case EV_RESET_MODEM:
            // A time-out and an unsuitable frame count alike as no answer on this channel.
            if (next_channel()) {
                vad_reset();
            } else {
                ale_call_failed();
                ale_return_to_scan();
            }
            break;
        default: break;
    }
}

// An initiation in LINKED IDLE: sent at once, or retried later while a
// frame is being received.
void linked_initiation(int e, int kind, int next) {
    if (controller.frame_in_progress) {
        // The timer's id is the initiating event itself, so the same request comes back to
        // whatever state holds after 5000 to 6500 ms.
        timer_start(e, retry_ms());
        return;
    }
    // The flag may be left from an earlier exchange. If it stayed set, st_ind_linked_wait_response
    // would end this one without sending the acknowledgement.
    ale_clear_data_ack_flag();
    controller.pending_kind = kind;
    ale_set_tis_termination();
    keydown();
    go(next);
}

// The resting state of a link. A poll sends waiting items, frames from the other station are
// answered from here, and initiations start the next exchange; TWA is restarted by this traffic so
// that the link does not time out while in use.
void st_linked_idle(int e) {
    switch (e) {
        case EV_SM_POLL_TIMER:
            if (ale_tx_linked_items_waiting()) {
                // The poll is not armed again on this path. ale_resume_linked or ale_force_linked
                // restarts it when the data exchange is over.
                timer_start(EV_INITIATE_DATA_FRAME, kResumePollRetryMs);
            } else {
                ale_data_message_poll();
                timer_start(EV_SM_POLL_TIMER, kLinkedPollPeriodMs);
            }
            break;
        case EV_RX_FRAME_BEGIN:
        case EV_AQC_FRAME_BEGIN: ale_clear_data_ack_flag(); break;
        case EV_RX_FRAME_END: ale_flush_response_queue(); break;
        case EV_FRAME_FOR_ME:
            ale_start_twa();
            answer_addresses();
            ale_set_tis_termination();
            switch (ale_rx_call_kind()) {
                case RX_CALL_INDIVIDUAL:
                    // With db_linked_twx on, a plain frame gets a response, and a data frame gets
                    // one only if something is queued. A data frame with nothing waiting leaves
                    // the station idle.
                    if (db_linked_twx() && (ale_tx_items_waiting() || !controller.data_frame)) {
                        keydown();
                        go(ST_IND_LINKED_WAIT_COMPLETION_OF_RESPONSE);
                    }
                    break;
                case RX_CALL_NET:
                case RX_CALL_GROUP:
                    timer_start(EV_SWT_TIMER, ale_swt_period());
                    timer_start(EV_TWAN_TIMER, twan_restart());
                    go(ST_NET_LINKED_WAIT_COMPLETION_OF_RESPONSE);
                    break;
                default: break;
            }
            break;
        case EV_FRAME_FOR_ME_CLEAR:
        case EV_FRAME_GLOBAL_CLEAR:
            ale_linked_remove(other_name());
            con_log_cleared(other_name());
            // With three stations linked, a clear from one leaves two and the link stands; the
            // last one to clear, or a global clear, takes it down.
            if (ale_linked_count() == 0 || e == EV_FRAME_GLOBAL_CLEAR) ale_link_down();
            break;
        case EV_INITIATE_INDIVIDUAL_CALL:
            ale_start_twa();
            linked_initiation(e, PEND_INDIVIDUAL, ST_IND_LINKED_WAIT_COMPLETION_OF_INITIAL_FRAME);
            break;
        case EV_INITIATE_ALLCALL:
            ale_start_twa();
            // An allcall or in-link call to everyone gets no slotted responses, so both use the
            // individual sending state, which goes back to LINKED IDLE at key-up.
            linked_initiation(e, PEND_ALLCALL, ST_IND_LINKED_WAIT_COMPLETION_OF_INITIAL_FRAME);
            break;
        case EV_INITIATE_INLINKCALL:
            ale_start_twa();
            linked_initiation(e, PEND_INLINK, ST_IND_LINKED_WAIT_COMPLETION_OF_INITIAL_FRAME);
            break;
        case EV_INITIATE_NET_CALL:
        case EV_INITIATE_GROUP_CALL:
        case EV_INITIATE_ANYCALL:
            ale_start_twa();
            linked_initiation(e, pending_of(e), ST_NET_LINKED_WAIT_COMPLETION_OF_INITIAL_FRAME);
            break;
        case EV_INITIATE_FRAME:
        case EV_INITIATE_DATA_FRAME:
            // Marks the exchange so that the other station's response ends it; a plain frame still
            // needs an acknowledgement after the response.
            if (e == EV_INITIATE_DATA_FRAME) ale_set_data_frame_flag();
            controller.pending_kind = PEND_INDIVIDUAL;
            linked_initiation(e, PEND_INDIVIDUAL, ST_IND_LINKED_WAIT_COMPLETION_OF_INITIAL_FRAME);
            break;
        case EV_INITIATE_CLEAR:
            ale_start_twa();
            controller.pending_kind = PEND_INDIVIDUAL;
            // The clear waits as other initiations do, so that the station does not key over a
            // frame it is receiving.
            if (controller.frame_in_progress) {
                timer_start(e, retry_ms());
            } else {
                keydown();
                go(ST_LINKED_BRINGING_DOWN_LINK);
            }
            break;
        // The failure is reported, but the link stays up.
        case EV_TWACK_RESP_TIMER: con_handshake_failed(); break;
        case EV_AQC_INLINK: {
            const AqcInlinkRecord& f = ale_room_aqc_inlink_record();
            // Evaluated first because it may change the linked stations or the state itself, both
            // of which are tested next. A result of 1 asks for an answer at once, 2 for one in a
            // time slot; others get none.
            const int r = ale_room_aqc_end_incoming_call(f);
            if (!f.inlink) {
                if (ale_linked_count() == 0) ale_link_down();
            } else if (controller.link_state == ST_LINKED_IDLE) {
                if (r == 1) {
                    keydown();
                    go(ST_IND_LINKED_WAIT_COMPLETION_OF_RESPONSE);
                } else if (r == 2) {
                    timer_start(EV_SWT_TIMER, ale_swt_period());
                    timer_start(EV_TWAN_TIMER, twan_restart());
                    go(ST_NET_LINKED_WAIT_COMPLETION_OF_RESPONSE);
                }
            }
            break;
        }
        case EV_TWACK_TIMER: ale_room_aqc_send_operator_nak(); break;
        default: break;
    }
}

void st_ind_linked_initial_tx(int e) {
    if (e == EV_KEYDOWN_TIMER) {
        ale_tx_linked_frame();
        return;
    }
    if (e != EV_KEYUP_TIMER) return;
    if (ale_frame_mode() == FRAME_ALTERNATE) {
        // The frame has just left on the old channel, so an armed tune can now move the radio to
        // channel 0 for the reply.
        ale_pending_tune_go();
        if (ale_tx_no_reply()) {
            ale_pending_tune_clear();
            ale_force_linked();
            ale_tell_amd_sent("");
        } else {
            timer_start(EV_TWR_TIMER, ale_twr_period(controller.other));
            go(ST_IND_LINKED_WAIT_RESPONSE);
            // When the frame ended the link, the return to scan replaces the waiting state just
            // entered and cancels the TWR timer just started.
            if (ale_tx_end_link()) ale_return_to_scan();
            if (ale_tx_end_link()) ale_tell_amd_sent("");
        }
        return;
    }
    switch (controller.pending_kind) {
        case PEND_INDIVIDUAL:
            // Without db_linked_twx no reply is expected, so the frame counts as sent at key-up
            // and the link is idle again.
            if (db_linked_twx()) {
                timer_start(EV_TWR_TIMER, ale_twr_period(controller.other));
                go(ST_IND_LINKED_WAIT_RESPONSE);
            } else {
                ale_force_linked();
                ale_tell_amd_sent("");
            }
            break;
        // Frames to everyone draw no reply, so there is nothing to wait for.
        case PEND_ALLCALL:
        case PEND_INLINK:
            ale_force_linked();
            ale_tell_amd_sent("");
            break;
        default: break;
    }
}

// An acknowledgement that completes a handshake in a link: sent at
// key-down; at key-up the receiver unmuted and the link resumed.
void ack_tx_then_resume(int e, void (*send_ack)()) {
    if (e == EV_KEYDOWN_TIMER) {
        send_ack();
    } else if (e == EV_KEYUP_TIMER) {
        radio_link_unmute();
        ale_resume_linked();
    }
}

void st_ind_linked_ack_tx(int e) {
    // Linked again before the interface hears of it: a message the client
    // queued meanwhile goes out as the next call in the link.
    ack_tx_then_resume(e, ale_tx_linked_ack);
    if (e == EV_KEYUP_TIMER) ale_tell_amd_sent("");
}

void st_ind_linked_response_tx(int e) {
    if (e == EV_KEYDOWN_TIMER) {
        ale_tx_linked_response();
    } else if (e == EV_KEYUP_TIMER) {
        // A response that carries a data acknowledgement closes the exchange. Waiting for a
        // further acknowledgement would leave the station idle until TWR ran out.
        if (!controller.data_ack) {
            timer_start(EV_TWR_TIMER, ale_twr_period(controller.other));
            go(ST_IND_LINKED_WAIT_ACK);
        } else {
            ale_resume_linked();
        }
    }
}

// Relies on the AQC frame events being numbered in one run; an event added outside these bounds
// would not end the waiting states that use this test.
bool is_aqc_frame_event(int e) { return e >= EV_AQC_CALL_PROBE && e <= EV_AQC_TWS_SOUND_PROBE; }

void st_ind_linked_wait_ack(int e) {
    switch (e) {
        case EV_RX_FRAME_BEGIN:
        case EV_AQC_FRAME_BEGIN: timer_cancel(EV_TWR_TIMER); break;
        case EV_FRAME_FOR_ME:
            // A station that is acknowledged here but is missing from the table joins it now; one
            // already there is not logged as linked a second time.
            if (!ale_linked_find(other_name())) link(other_name());
            ale_resume_linked();
            break;
        case EV_RX_FRAME_END:
        case EV_FRAME_NOT_FOR_ME:
        case EV_FRAME_NOT_FOR_ME_CLEAR:
        // A frame that was no acknowledgement gives the other station another TWR period. The wait
        // for a response, by contrast, fails at the same events.
        case EV_RESET_MODEM: timer_start(EV_TWR_TIMER, ale_twr_period(controller.other)); break;
        // A missing acknowledgement does not break the link; the station goes back to idle.
        case EV_TWR_TIMER: ale_resume_linked(); break;
        default:
            // The in-link frame is processed before the link resumes. Its result is not used,
            // because no answer follows from this state.
            if (e == EV_AQC_INLINK) ale_room_aqc_end_incoming_call(ale_room_aqc_inlink_record());
            if (is_aqc_frame_event(e)) ale_resume_linked();
            break;
    }
}

void st_ind_linked_wait_response(int e) {
    switch (e) {
        case EV_RX_FRAME_BEGIN:
        case EV_AQC_FRAME_BEGIN: timer_cancel(EV_TWR_TIMER); break;
        case EV_FRAME_FOR_ME:
            // A plain exchange has three frames: ours, the response, our acknowledgement. A data
            // exchange is complete with the response, so the link resumes at once.
            if (!controller.data_ack && !controller.data_frame) {
                keydown();
                go(ST_IND_LINKED_WAIT_COMPLETION_OF_ACK);
            } else {
                ale_resume_linked();
                ale_tell_amd_sent("");
            }
            break;
        case EV_RX_FRAME_END:
        case EV_FRAME_NOT_FOR_ME:
        case EV_FRAME_NOT_FOR_ME_CLEAR:
        case EV_RESET_MODEM:
            // The failed exchange is reported, yet the link stays up and may carry the next one.
            con_handshake_failed();
            ale_resume_linked();
            break;
        case EV_TWR_TIMER:
            // Nobody answered after the key-up tune to channel 0, so the radio goes back to the
            // channel saved earlier. Without such a tune this does nothing to the radio.
            ale_pending_tune_restore();
            con_handshake_failed();
            ale_resume_linked();
            break;
        default:
            if (e == EV_AQC_INLINK) ale_room_aqc_end_incoming_call(ale_room_aqc_inlink_record());
            if (is_aqc_frame_event(e)) ale_resume_linked();
            break;
    }
}

void st_bringing_down(int e) {
    if (e == EV_KEYDOWN_TIMER) {
        ale_tx_clear();
    } else if (e == EV_KEYUP_TIMER) {
        // An AQC-ALE terminate to every station ends the link here too.
        const bool end_all = ale_frame_mode() == FRAME_ALTERNATE && ale_tx_end_link();
        // A clear to one of several stations leaves the others linked, so the link resumes. It
        // comes down once the table is empty, which is also how a poll ends.
        if (ale_linked_count() == 0 || end_all) {
            con_log_cleared(ale_tx_called_text().c_str());
            ale_link_down();
        } else {
            ale_resume_linked();
        }
    }
}

void st_net_response_tx(int e) {
    switch (e) {
        // This station's slot has come; until then it stayed unkeyed so that others could answer
        // in theirs.
        case EV_SWT_TIMER: keydown(); break;
        case EV_KEYDOWN_TIMER: ale_tx_response(); break;
        // No timer is armed here: the TWAN started when the call was heard still limits the wait
        // for the acknowledgement.
        case EV_KEYUP_TIMER: go(ST_NET_WAIT_ACK); break;
        case EV_TWAN_TIMER: ale_return_to_scan(); break;
        default: break;
    }
}

void st_net_call_tx(int e) {
    if (e == EV_KEYDOWN_TIMER) {
        // Queued just before the call is composed, so that the wait command travels in this call.
        cmd_queue_wait_item();
        if (scanning()) {
            ale_tx_call_scanning();
        } else {
            ale_tx_call();
        }
        return;
    }
    if (e != EV_KEYUP_TIMER) return;
    // A call that ends in TWS wants no answers, so the station does not wait for slots.
    if (ale_tx_termination() == TERM_TWS) {
        ale_return_to_scan();
        return;
    }
    switch (controller.pending_kind) {
        case PEND_NET:
        case PEND_GROUP:
        case PEND_ANYCALL:
            // The responses come in one after another, and the timer covers the whole series.
            timer_start(EV_TWRN_TIMER, ale_twrn_period());
            go(ST_NET_WAIT_RESPONSE);
            break;
        // No station responds to an allcall, so the caller takes the link as standing as soon as
        // its own frame is out.
        case PEND_ALLCALL:
            con_log_linked("@?@");
            radio_link_unmute();
            ale_resume_linked();
            ale_tell_linked("*");
            break;
        default: break;
    }
}

void st_net_ack_tx(int e) { ack_tx_then_resume(e, ale_tx_ack); }

void st_net_wait_ack(int e) {
    switch (e) {
        case EV_TWAN_TIMER:
            if (controller.frame_in_progress) {
                // The frame under way may be the acknowledgement, so the expiry is only noted. If
                // the frame ends without one, the stored mark ends the wait.
                controller.twan_expired = true;
            } else {
                ale_return_to_scan();
            }
            break;
        case EV_RX_FRAME_END:
        case EV_RESET_MODEM:
            if (controller.twan_expired) ale_return_to_scan();
            break;
        case EV_FRAME_FOR_ME:
        case EV_AQC_CALL_HANDSHAKE:
        case EV_AQC_INLINK:
            link_answerer(e);
            radio_link_unmute();
            // Must come before ale_resume_linked: it cancels TWA too, which that step then starts
            // for the new link.
            ale_stop_protocol_timers();
            ale_resume_linked();
            break;
        default: break;
    }
}

// Collects responders until TWRN ends. The state does not change with a response, so several
// stations can join before the one acknowledgement goes out.
void st_net_wait_response(int e) {
    switch (e) {
        case EV_FRAME_FOR_ME:
        case EV_AQC_CALL_HANDSHAKE:
            link_answerer(e);
            ale_tell_linked(answerer(e));
            break;
        case EV_TWRN_TIMER:
        case EV_RESET_MODEM:
            if (ale_linked_count() > 0) {
                // The acknowledgement is addressed to the stations that answered, not to the net
                // or group: if two of five answered, it names those two.
                ale_linked_as_called();
                keydown();
                go(ST_NET_WAIT_COMPLETION_OF_ACK);
            } else if (controller.pending_kind == PEND_ANYCALL) {
                ale_call_failed();
                ale_return_to_scan();
            } else if (!next_channel()) {
                con_log_failed(ale_tx_called_text().c_str());
                ale_return_to_scan();
            }
            break;
        default: break;
    }
}

void st_net_linked_initial_tx(int e) {
    if (e == EV_KEYDOWN_TIMER) {
        ale_tx_linked_frame();
    } else if (e == EV_KEYUP_TIMER) {
        timer_start(EV_TWRN_TIMER, ale_twrn_period());
        go(ST_NET_LINKED_WAIT_RESPONSE);
    }
}

void st_net_linked_ack_tx(int e) { ack_tx_then_resume(e, ale_tx_linked_ack); }

void st_net_linked_response_tx(int e) {
    switch (e) {
        // The answer waits for the slot armed in st_linked_idle.
        case EV_SWT_TIMER: keydown(); break;
        case EV_KEYDOWN_TIMER: ale_tx_linked_response(); break;
        case EV_KEYUP_TIMER: go(ST_NET_LINKED_WAIT_ACK); break;
        default: break;
    }
}

// Works like st_net_wait_ack, with the difference that a missing acknowledgement is reported and
// the link goes on instead of ending in a return to scan.
void st_net_linked_wait_ack(int e) {
    switch (e) {
        case EV_TWAN_TIMER:
            if (controller.frame_in_progress) {
                controller.twan_expired = true;
            } else {
                con_handshake_failed();
                ale_resume_linked();
            }
            break;
        case EV_RX_FRAME_END:
        case EV_FRAME_NOT_FOR_ME:
        case EV_FRAME_NOT_FOR_ME_CLEAR:
        case EV_RESET_MODEM:
            if (controller.twan_expired) {
                con_handshake_failed();
                ale_resume_linked();
            }
            break;
        case EV_FRAME_FOR_ME:
            // Cancels TWAN so that it cannot expire in a later exchange; it comes first because
            // TWA, started by the resume, is in the same list.
            ale_stop_protocol_timers();
            ale_resume_linked();
            break;
        default:
            if (e == EV_AQC_INLINK) ale_room_aqc_end_incoming_call(ale_room_aqc_inlink_record());
            if (e == EV_AQC_FRAME_BEGIN || is_aqc_frame_event(e)) ale_resume_linked();
            break;
    }
}

void st_net_linked_wait_response(int e) {
    switch (e) {
        case EV_TWRN_TIMER:
            // Sent without looking at how many answered, as the link already stands and the table
            // does not depend on this exchange.
            keydown();
            go(ST_NET_LINKED_WAIT_COMPLETION_OF_ACK);
            break;
        // A response is just logged; the station stays here for the others until TWRN runs out.
        case EV_FRAME_FOR_ME: con_log_respond(other_name()); break;
        case EV_RESET_MODEM: ale_resume_linked(); break;
        default:
            if (e == EV_AQC_INLINK) ale_room_aqc_end_incoming_call(ale_room_aqc_inlink_record());
            if (e == EV_AQC_FRAME_BEGIN || is_aqc_frame_event(e)) ale_resume_linked();
            break;
    }
}

// States 28 and 29. Voice on the channel ends the attempt: the station
// never keys over a voice.
void st_listen_before_sound(int e, int sending_state) {
    switch (e) {
        case EV_TWT_TIMER:
            keydown();
            go(sending_state);
            break;
        case EV_VOICE_DETECTED:
        case EV_RX_FRAME_BEGIN:
        // A sounding is for this one channel, so a busy channel drops it and no other is tried.
        case EV_AQC_FRAME_BEGIN: ale_return_to_scan(); break;
        default: break;
    }
}

void st_sound_tws(int e) {
    if (e == EV_KEYDOWN_TIMER) {
        ale_tx_sound_tws();
    } else if (e == EV_KEYUP_TIMER) {
        // The countdown restarts only after the sounding has gone out, so one broken off while
        // listening does not count as done.
        db_restart_sounding_countdown();
        ale_return_to_scan();
    }
}

void st_sound_tis(int e) {
    if (e == EV_KEYDOWN_TIMER) {
        ale_tx_sound_tis();
    } else if (e == EV_KEYUP_TIMER) {
        // A TIS sounding invites calls, so the station stays 2000 ms on the channel.
        // st_pause_listen handles the expiry and returns to scanning.
        timer_start(EV_DWELL_TIMER, kAfterSoundingMs);
        db_restart_sounding_countdown();
        go(ST_PAUSE_SCAN_LISTEN);
    }
}

// These are the states whose handlers act on EV_KEYUP_TIMER. A new transmit state must be added
// here too, or its key-up would not come and the station would hang in it.
bool is_transmit_state(int s) {
    switch (s) {
        case 6:
        case 7:
        case 8:
        case 12:
        case 13:
        case 14:
        case 17:
        case 18:
        case 19:
        case 20:
        case 23:
        case 24:
        case 25:
        case 30:
        case 31: return true;
        default: return false;
    }
}

void dispatch_state(int e) {
    if (e == EV_TRANSMISSION_COMPLETE) {
        // A completion that arrives in another state, for instance after the exchange was broken
        // off, is dropped.
        if (is_transmit_state(controller.link_state)) timer_start(EV_KEYUP_TIMER, kKeyupMs);
        return;
    }
    switch (controller.link_state) {
        case ST_NULL_STATE: st_null(e); break;
        case ST_SCANNING_STOPPED: st_scanning_stopped(e); break;
        case ST_SCANNING: st_scanning(e); break;
        case ST_PAUSE_SCAN_LISTEN: st_pause_listen(e); break;
        case ST_PAUSE_SCAN_AFTER_SYNC: st_pause_after_sync(e); break;
        case ST_LISTEN_BEFORE_CALL: st_listen_before_call(e); break;
        case ST_IND_WAIT_COMPLETION_OF_RESPONSE: st_ind_response_tx(e); break;
        case ST_IND_WAIT_COMPLETION_OF_CALL: st_ind_call_tx(e); break;
        case ST_IND_WAIT_COMPLETION_OF_ACK: st_ind_ack_tx(e); break;
        case ST_IND_WAIT_ACK: st_ind_wait_ack(e); break;
        case ST_IND_WAIT_RESPONSE: st_ind_wait_response(e); break;
        case ST_LINKED_IDLE: st_linked_idle(e); break;
        case ST_IND_LINKED_WAIT_COMPLETION_OF_INITIAL_FRAME: st_ind_linked_initial_tx(e); break;
        case ST_IND_LINKED_WAIT_COMPLETION_OF_ACK: st_ind_linked_ack_tx(e); break;
        case ST_IND_LINKED_WAIT_COMPLETION_OF_RESPONSE: st_ind_linked_response_tx(e); break;
        case ST_IND_LINKED_WAIT_ACK: st_ind_linked_wait_ack(e); break;
        case ST_IND_LINKED_WAIT_RESPONSE: st_ind_linked_wait_response(e); break;
        case ST_LINKED_BRINGING_DOWN_LINK: st_bringing_down(e); break;
        case ST_NET_WAIT_COMPLETION_OF_RESPONSE: st_net_response_tx(e); break;
        case ST_NET_WAIT_COMPLETION_OF_CALL: st_net_call_tx(e); break;
        case ST_NET_WAIT_COMPLETION_OF_ACK: st_net_ack_tx(e); break;
        case ST_NET_WAIT_ACK: st_net_wait_ack(e); break;
        case ST_NET_WAIT_RESPONSE: st_net_wait_response(e); break;
        case ST_NET_LINKED_WAIT_COMPLETION_OF_INITIAL_FRAME: st_net_linked_initial_tx(e); break;
        case ST_NET_LINKED_WAIT_COMPLETION_OF_ACK: st_net_linked_ack_tx(e); break;
        case ST_NET_LINKED_WAIT_COMPLETION_OF_RESPONSE: st_net_linked_response_tx(e); break;
        case ST_NET_LINKED_WAIT_ACK: st_net_linked_wait_ack(e); break;
        case ST_NET_LINKED_WAIT_RESPONSE: st_net_linked_wait_response(e); break;
        case ST_LISTEN_BEFORE_THIS_WAS_SOUND: st_listen_before_sound(e, ST_THIS_WAS_SOUND_IN_PROGRESS); break;
        case ST_LISTEN_BEFORE_THIS_IS_SOUND: st_listen_before_sound(e, ST_THIS_IS_SOUND_IN_PROGRESS); break;
        case ST_THIS_WAS_SOUND_IN_PROGRESS: st_sound_tws(e); break;
        case ST_THIS_IS_SOUND_IN_PROGRESS: st_sound_tis(e); break;
        default: break;
    }
}

}  // namespace

// One event from start to end. The frame flag is brought up to date first, because handlers read
// it to decide whether to key, retry or note an expiry.
void ale_state_machine(int event) {
    if (event == EV_INITIALISE) controller.link_state = ST_SCANNING_STOPPED;
    ale_set_frame_flag(event);
    ale_trace_event(event);
    // Inactivity ends the link whatever the state. The event still goes on to the handler of the
    // state just entered, which has no case for it.
    if (event == EV_TWA_TIMER) {
        con_log_time_out("");
        ale_link_down();
    }
    dispatch_state(event);
    // Redraws after a change of state or when a handler set last_shown to -1. A nested event has
    // already updated last_shown, so the outer one does not draw the same state twice.
    if (controller.link_state != controller.last_shown) {
        con_update_status();
        ale_trace_state(controller.link_state);
        controller.last_shown = controller.link_state;
    }
}
