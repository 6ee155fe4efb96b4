// The link, data and message machines of the data link. The link machine
// sets up, keeps and drops the link and is the only one that transmits; the
// data machine moves one message at a time in acknowledged series (or as a
// broadcast) and decides which control frame goes out; the message machine
// starts messages and drops an idle link.
#include <cstring>
#include <new>

#include "datalink/fs1052/fs1052.h"

namespace {

// Timers of a link that has gone: nothing of it may fire later, not even a
// transmission it had asked for (it would carry the next link's frames).
constexpr int kTeardownTimers[] = {FS_EV_HERALD_TIMEOUT, FS_EV_ACK_TIMEOUT,  FS_EV_SERIES_TIMEOUT,
                                   FS_EV_IDLE_TIMEOUT,   FS_EV_LINK_TIMEOUT, FS_EV_LINK_IDLE,
                                   FS_EV_TX_CONTROL,     FS_EV_TX_DATA,      FS_EV_TX_BOTH};

}  // namespace

// ------------------------------------------------------------- teardown

void Fs1052Link::teardown(int indication_type, bool keep_unsent, bool keep_on_air) {
    // A link dropped while it was idle has carried every message it
    // started; one handed over in the meantime goes on a new link, set up by
    // the next poll. A link lost under way (its timeout, or the peer's) may
    // leave a message complete at the peer with only its last answer lost:
    // unless its own retries ran out, it too waits for a new link, on which
    // the peer can say so, and the loss counts as one more retry. Every
    // other message fails.
    for (auto& m : tx_slots_) {
        if (!m.in_use) continue;
        if (m.started ? keep_on_air && !m.broadcast && ++m.stalls <= stall_limit(m) : keep_unsent) {
            m.next_position = m.complete;
            continue;
        }
        fs1052_post_indication(FS_IND_MESSAGE_FAILED, m.data.data(), static_cast<int>(m.size_bytes), m.priority,
                               m.user_message_id);
        free_slot(m);
    }
    fs1052_free_all_rx();
    fs1052_post_indication(indication_type, nullptr, 0, 0, 0);
    current_tx_ = -1;
    current_rx_ = -1;
    tx_info_.priority = -1;
    rx_info_.priority = -1;
    lsm_ = LSM_IDLE;
    dsm_ = DSM_IDLE;
    msm_ = MSM_IDLE;
    retry_count_ = resends_ = 0;
    for (int ev : kTeardownTimers) fs1052_cancel_timer(ev);
}

void Fs1052Link::fs1052_teardown_confirm() {
    CriticalLock lock(cs_);
    teardown(FS_IND_DISCONNECT_CONFIRM, true, false);
}

void Fs1052Link::fs1052_teardown_indication() {
    CriticalLock lock(cs_);
    teardown(FS_IND_DISCONNECT_INDICATION, false, true);
}

void Fs1052Link::post_connect_indication(const char* remote, const char* local) {
    auto* ind = new (std::nothrow) Fs1052Indication;
    if (!ind) return;
    ind->type = FS_IND_CONNECT_INDICATION;
    std::strncpy(ind->remote, remote, sizeof ind->remote - 1);
    std::strncpy(ind->local, local, sizeof ind->local - 1);
    try {
        indications_.push_back(ind);
    } catch (const std::bad_alloc&) {
        delete ind;
    }
}

// ---------------------------------------------------------- link machine

void Fs1052Link::lsm_transmit(int event) {
    // From here on the peer may hold part of the current message.
    if (current_tx_ >= 0 && tx_slots_[current_tx_].in_use) tx_slots_[current_tx_].started = true;
    // An answer without a message identity can only be to an announcement
    // that went out: one that comes before it is a late copy of an older one.
    if (dsm_ == DSM_HERALD_SENT && event != FS_EV_TX_DATA) announcement_sent_ = true;
    pending_.link_state = lsm_ - 1;
    pending_.link_timeout_code = fs1052_link_timeout_code();
    if (event == FS_EV_TX_CONTROL) fs1052_send_control();
    else if (event == FS_EV_TX_DATA) fs1052_send_data_series();
    else fs1052_send_control_and_data();
}

// A control frame in CALLING, CALL ACK or LINK UP.
void Fs1052Link::lsm_link_state_event() {
    switch (rx_control_.link_state) {
        case FS_LS_CALLING: lsm_ = LSM_CALL_ACK; break;
        case FS_LS_CALL_ACK:
        case FS_LS_LINK_UP: lsm_ = LSM_LINK_UP; break;
        case FS_LS_DROPPING:
            lsm_ = LSM_IDLE;
            fs1052_dsm(FS_EV_PEER_DROPPED);
            teardown(FS_IND_DISCONNECT_INDICATION, true, true);
            break;
    }
    if (lsm_ == LSM_LINK_UP) fs1052_start_timer(1000.0f, FS_EV_LINK_IDLE);
}

void Fs1052Link::fs1052_lsm(int event) {
    CriticalLock lock(cs_);
    if (event == FS_EV_POLL) return;
    fs1052_log("LSM STATE %d EVENT %d\n", lsm_, event);
    if (event == FS_EV_CONTROL_FRAME) {
        peer_negotiation_mode_ = rx_control_.negotiation_mode;
        peer_link_timeout_ = 30.0f * static_cast<float>(rx_control_.link_timeout_code + 1);
    }
    const bool arq = control_mode_ != FS_MODE_BROADCAST;
    switch (lsm_) {
        case LSM_IDLE:
            switch (event) {
                case FS_EV_DROP_LINK:
                    fs1052_teardown_confirm();
                    fs1052_send_control();
                    break;
                case FS_EV_CONTROL_FRAME:
                    control_mode_ = rx_control_.control_mode;
                    if (rx_control_.link_state == FS_LS_CALLING) {
                        lsm_ = LSM_CALL_ACK;
                    } else if (rx_control_.link_state == FS_LS_LINK_UP) {
                        post_connect_indication(rx_control_.source, rx_control_.dest);
                        lsm_ = LSM_LINK_UP;
                    }
                    break;
                case FS_EV_SEND_BOTH:
                    if (!arq) {
                        lsm_ = LSM_LINK_UP;
                        fs1052_start_timer(1.0f, FS_EV_TX_BOTH);
                        break;
                    }
                    [[fallthrough]];
                case FS_EV_SEND_CONTROL:
                    if (drop_after_timeout_) {
                        // The DROPPING frame of a timed-out link goes out as it was
                        // composed; the link stays down.
                        drop_after_timeout_ = false;
                        fs1052_send_control();
                        break;
                    }
                    if (arq) {
                        lsm_ = params_.immediate_mode ? LSM_LINK_UP : LSM_CALLING;
                        fs1052_start_timer(1.0f, FS_EV_TX_CONTROL);
                    }
                    break;
                default: break;
            }
            break;

        case LSM_CALLING:
        case LSM_CALL_ACK:
        case LSM_LINK_UP:
            switch (event) {
                case FS_EV_DROP_LINK:
                    if (lsm_ == LSM_LINK_UP) {
                        fs1052_send_control();
                        fs1052_teardown_confirm();
                    } else {
                        fs1052_teardown_confirm();
                        fs1052_send_control();
                    }
                    lsm_ = LSM_IDLE;
                    break;
                case FS_EV_LINK_TIMEOUT:
                    if (lsm_ == LSM_LINK_UP) {
                        fs1052_teardown_indication();
                        fs1052_compose_drop();
                        drop_after_timeout_ = true;
                        fs1052_start_timer(1.0f, FS_EV_SEND_CONTROL);
                    } else {
                        fs1052_teardown_indication();
                    }
                    lsm_ = LSM_IDLE;
                    break;
                case FS_EV_LINK_IDLE:
                    if (lsm_ == LSM_LINK_UP) fs1052_post_indication(FS_IND_DISCONNECT_INDICATION, nullptr, 0, 0, 0);
                    break;
                case FS_EV_CONTROL_FRAME: lsm_link_state_event(); break;
                case FS_EV_DATA_FRAME:
                    if (lsm_ == LSM_CALL_ACK) lsm_ = LSM_LINK_UP;
                    break;
                case FS_EV_SEND_DATA:
                    // (The retry count stays: a series sent is no progress
                    // until its acknowledgement moves the message on.)
                    fs1052_start_timer(1.0f, FS_EV_TX_DATA);
                    break;
                case FS_EV_SEND_CONTROL: fs1052_start_timer(1.0f, FS_EV_TX_CONTROL); break;
                case FS_EV_SEND_BOTH: fs1052_start_timer(1.0f, FS_EV_TX_BOTH); break;
                case FS_EV_TX_CONTROL:
                case FS_EV_TX_DATA:
                case FS_EV_TX_BOTH:
                    if (parser_state_ != PS_HUNT && tx_deferred_ms_ < kTxDeferMaxMs) {
                        // The peer's transmission is still coming in (its last
                        // frame is read, its flush is not): keying now would cut
                        // off our own preamble at the other end. A little later.
                        tx_deferred_ms_ += kTxDeferStepMs;
                        fs1052_start_timer(static_cast<float>(kTxDeferStepMs) / 1000.0f, event);
                        break;
                    }
                    tx_deferred_ms_ = 0;
                    lsm_transmit(event);
                    break;
                default: break;
            }
            break;
        default: break;
    }
}

// ---------------------------------------------------------- data machine

void Fs1052Link::announce_if_preempted() {
    if (!fs1052_preempt_check()) return;
    // The message put aside is neither sent on nor waited for: its series
    // stays off the air and its acknowledgement wait ends. The announcement
    // waits for its answer as every other does, or a lost answer would
    // leave the link waiting for ever.
    fs1052_cancel_timer(FS_EV_ACK_TIMEOUT);
    req_data_ = req_both_ = false;
    announce(&Fs1052Link::fs1052_compose_announce);
}

void Fs1052Link::dsm_idle(int event) {
    const Fs1052ControlFrame& f = rx_control_;
    switch (event) {
        case FS_EV_START_MESSAGE: {
            const int best = fs1052_best_waiting_message();
            if (!fs1052_message_waiting() || best < 0) break;
            retry_count_ = 0;
            const bool broadcast = tx_slots_[best].broadcast;
            control_mode_ = broadcast ? FS_MODE_BROADCAST : FS_MODE_VARIABLE_ARQ;
            // The start rates first, so that the series is built at the rate it
            // is announced and sent at.
            if (lsm_ == LSM_IDLE) fs1052_set_start_rates();
            fs1052_start_next_message();
            if (!broadcast) {
                announce(&Fs1052Link::fs1052_compose_announce);
            } else {
                fs1052_compose_announce();
                fs1052_msm(FS_EV_TX_STARTED);
                req_both_ = true;
            }
            break;
        }
        case FS_EV_DISCONNECT_REQUEST:
            fs1052_compose_drop();
            fs1052_lsm(FS_EV_DROP_LINK);
            break;
        case FS_EV_CONTROL_FRAME:
            if (f.herald_present && f.message_info_present) {
                fs1052_accept_herald(f);
                if (!herald_opened_) {
                    // Answered with where this station stands; nothing to receive.
                    req_control_ = true;
                    break;
                }
                fs1052_rate_from_herald(f);
                fs1052_open_rx_message();
                if (f.control_mode != FS_MODE_BROADCAST) {
                    dsm_ = DSM_RECEIVING;
                    fs1052_msm(FS_EV_RX_STARTED);
                    req_control_ = true;
                }
            } else if (f.ack_type == FS_ACK_DATA_REQUEST) {
                fs1052_compose_resend_ack();
                req_control_ = true;
            } else if (f.herald_present && f.control_mode != FS_MODE_BROADCAST) {
                answer_bare_herald();
            }
            break;
        case FS_EV_DATA_FRAME:
            if (current_rx_ >= 0) {
                fs1052_store_data_frame(rx_data_);
                fs1052_start_timer(fs1052_remaining_series_time(rx_data_.sequence), FS_EV_SERIES_TIMEOUT);
            }
            break;
        case FS_EV_SERIES_END: fs1052_cancel_timer(FS_EV_SERIES_TIMEOUT); [[fallthrough]];
        case FS_EV_SERIES_TIMEOUT:
            if (fs1052_rx_complete()) fs1052_deliver_rx_message();
            break;
        case FS_EV_TX_FINISHED: {
            if (current_tx_ < 0 || !tx_slots_[current_tx_].broadcast) break;
            Fs1052MessageSlot& m = tx_slots_[current_tx_];
            m.complete += static_cast<std::uint32_t>(tx_series_.frames * tx_series_.bytes_per_frame);
            if (m.complete >= m.size_bytes) {
                if (--m.repetitions_left > 0) {
                    m.complete = 0;
                    m.next_position = 0;
                    fs1052_start_timer(1.0f, FS_EV_START_MESSAGE);
                } else {
                    fs1052_confirm_tx_message();
                }
            } else {
                // Broadcast frames are never acknowledged: the ones just sent
                // are done, and the series goes on with the next bytes.
                clear_frame_slots();
                fs1052_build_series();
                fs1052_compose_announce();
                req_both_ = true;
            }
            break;
        }
        default: break;
    }
}

void Fs1052Link::dsm_receiving(int event) {
    const Fs1052ControlFrame& f = rx_control_;
    switch (event) {
        case FS_EV_CONTROL_FRAME:
            if (f.ack_type == FS_ACK_DATA_REQUEST) {
                step_tx_rate(false, "DATA ACK REQUEST RECEIVED (OUR ACKNOWLEDGEMENT LOST)");
                fs1052_compose_resend_ack();
                req_control_ = true;
            } else if (f.herald_present && f.message_info_present) {
                fs1052_rate_from_herald(f);
                fs1052_accept_herald(f);
                req_control_ = true;
            } else if (f.herald_present) {
                fs1052_rate_from_herald(f);
                rx_series_from(last_herald_);
                fs1052_compose_herald_ack();
                req_control_ = true;
            }
            announce_if_preempted();
            break;
        case FS_EV_DATA_FRAME:
            if (current_rx_ >= 0) {
                fs1052_store_data_frame(rx_data_);
                fs1052_start_timer(fs1052_remaining_series_time(rx_data_.sequence), FS_EV_SERIES_TIMEOUT);
            }
            break;
        case FS_EV_SERIES_END:
            // The series is over, whether any of its frames came through or
            // none: its sender learns which, at once. (A series none of
            // whose frames decode is answered too, or its sender would only
            // learn of it from its own wait.)
            fs1052_cancel_timer(FS_EV_SERIES_TIMEOUT);
            [[fallthrough]];
        case FS_EV_SERIES_TIMEOUT: {
            bool turn = false;
            if (fs1052_rx_complete()) {
                // Every frame of the series belongs to a message now held
                // whole: all are acknowledged, or frames decoded after it was
                // complete (or lost, their bytes having come before) would
                // keep its sender sending them to a station that has
                // delivered it.
                for (int seq = 1; seq <= rx_series_.frames; ++seq) fs1052_mark_received(seq);
                fs1052_deliver_rx_message();
                dsm_ = DSM_IDLE;
                // The peer's message is in: a message of ours that waits is
                // announced in the acknowledgement, so that the link turns
                // round instead of idling (or being dropped) under it.
                if (fs1052_best_waiting_message() >= 0) {
                    fs1052_start_next_message();
                    turn = true;
                }
            }
            if (turn || fs1052_preempt_check()) {
                fs1052_compose_data_ack_announce();
                fs1052_start_timer(fs1052_control_wait(), FS_EV_HERALD_TIMEOUT);
                dsm_ = DSM_HERALD_SENT;
                fs1052_msm(FS_EV_TX_STARTED);
            } else {
                fs1052_compose_data_ack();
            }
            req_control_ = true;
            break;
        }
        default: break;
    }
}

void Fs1052Link::dsm_herald_sent(int event) {
    const Fs1052ControlFrame& f = rx_control_;
    const bool herald = f.herald_present;
    const bool message = f.message_info_present;
    switch (event) {
        case FS_EV_CONTROL_FRAME:
            if (f.ack_type == FS_ACK_HERALD) {
                if (herald && message) {
                    fs1052_accept_herald(f);
                    req_control_ = true;
                } else if (message) {
                    fs1052_resume_from_peer_position(f);
                } else if (!herald && announcement_sent_ && fs1052_timer_remaining(FS_EV_HERALD_TIMEOUT) >= 0) {
                    // Taken only while the announcement's own wait runs, and
                    // only after the announcement went out.
                    fs1052_start_timer(fs1052_series_wait(), FS_EV_ACK_TIMEOUT);
                    req_data_ = true;
                    dsm_ = DSM_DATA_SENT;
                    fs1052_msm(FS_EV_TX_STARTED);
                }
            } else if (f.ack_type == FS_ACK_NULL) {
                if (herald && message) {
                    fs1052_accept_herald(f);
                    req_control_ = true;
                } else if (message) {
                    fs1052_resume_from_peer_position(f);
                    req_control_ = true;
                }
            } else if (f.ack_type == FS_ACK_DATA_REQUEST) {
                if (pending_.tx_message_size_bits != 0) fs1052_compose_resend_ack_announce();
                else fs1052_compose_resend_ack_herald();
                fs1052_start_timer(48.8f, FS_EV_HERALD_TIMEOUT);
                req_control_ = true;
            }
            break;
        case FS_EV_ACK_TIMEOUT:
            // A series' wait that outlived its series. The announcement's
            // own wait decides when it goes again; should it have none, it
            // goes again now, as after that wait.
            if (fs1052_timer_remaining(FS_EV_HERALD_TIMEOUT) >= 0) break;
            dsm_herald_sent(FS_EV_HERALD_TIMEOUT);
            break;
        case FS_EV_HERALD_TIMEOUT:
            if (count_stall()) {
                fs1052_start_timer(1.0f, FS_EV_LINK_TIMEOUT);
                break;
            }
            ++resends_;
            announcement_sent_ = false;
            if (retry_count_ % 2 == 0) {
                step_tx_rate(false, "ANNOUNCEMENT UNANSWERED TWICE");
                fs1052_build_series();
            }
            if (pending_.tx_message_size_bits != 0 && pending_.ack_type == FS_ACK_DATA)
                fs1052_compose_resend_ack_announce();  // the acknowledgement it carried goes again too
            else if (pending_.tx_message_size_bits != 0) fs1052_compose_announce();
            else fs1052_compose_herald();
            // Up or not, an announcement that went unanswered may have met the
            // peer's own: the two stations wait differently before the next.
            fs1052_start_timer(fs1052_random_resend_delay(), FS_EV_HERALD_TIMEOUT);
            req_control_ = true;
            break;
        default: break;
    }
}

void Fs1052Link::dsm_data_sent(int event) {
    const Fs1052ControlFrame& f = rx_control_;
    switch (event) {
        case FS_EV_CONTROL_FRAME:
            if (f.ack_type == FS_ACK_DATA && series_sent_ && ack_map_fits_series(f.ack_map)) {
                series_sent_ = false;
                fs1052_process_data_ack(f);
            }
            if (f.herald_present && f.message_info_present) {
                // The peer's announcement: answered at once. When it opens a
                // message to receive, ours waits for its turn; when it is only
                // answered (one delivered before), ours goes on as it was.
                fs1052_accept_herald(f);
                if (herald_opened_) {
                    fs1052_cancel_timer(FS_EV_ACK_TIMEOUT);
                    fs1052_cancel_timer(FS_EV_HERALD_TIMEOUT);
                }
                req_control_ = true;
            }
            announce_if_preempted();
            break;
        case FS_EV_ACK_TIMEOUT:
            if (count_stall()) {
                fs1052_start_timer(1.0f, FS_EV_LINK_TIMEOUT);
            } else {
                // Slower on every third attempt. The series stays as it was
                // sent: a late DATA ACK still names its frames by the numbers
                // they were sent with; the next series is built at the new rate.
                if (retry_count_ % 3 == 0) step_tx_rate(false, "SERIES UNACKNOWLEDGED THREE TIMES");
                fs1052_compose_ack_request();
                fs1052_start_timer(48.8f, FS_EV_ACK_TIMEOUT);
                req_control_ = true;
            }
            announce_if_preempted();
            break;
        default: break;
    }
}

void Fs1052Link::fs1052_dsm(int event) {
    CriticalLock lock(cs_);
    if (event == FS_EV_POLL) return;
    fs1052_log("DSM STATE %d EVENT %d\n", dsm_, event);
    req_control_ = req_data_ = req_both_ = false;
    const int herald_left = fs1052_timer_remaining(FS_EV_HERALD_TIMEOUT);
    const int ack_left = fs1052_timer_remaining(FS_EV_ACK_TIMEOUT);
    const int link_left = fs1052_timer_remaining(FS_EV_LINK_TIMEOUT);
    if (event == FS_EV_CONTROL_FRAME) {
        // The peer is there. Whether the frame answers what this station
        // waits for is for the state to say: the waits and the retry count
        // stay as they are until it does.
        fs1052_take_control_info(rx_control_);
        fs1052_cancel_timer(FS_EV_LINK_TIMEOUT);
    } else if (event == FS_EV_DATA_FRAME) {
        fs1052_take_data_rate(rx_data_);
        fs1052_cancel_timer(FS_EV_LINK_TIMEOUT);
    }
    if (event == FS_EV_PEER_DROPPED && dsm_ != DSM_IDLE) {
        dsm_ = DSM_IDLE;
    } else {
        switch (dsm_) {
            case DSM_IDLE: dsm_idle(event); break;
            case DSM_RECEIVING: dsm_receiving(event); break;
            case DSM_HERALD_SENT: dsm_herald_sent(event); break;
            case DSM_DATA_SENT: dsm_data_sent(event); break;
            default: break;
        }
    }
    const bool control = req_control_, data = req_data_, both = req_both_;
    req_control_ = req_data_ = req_both_ = false;
    keep_waiting(herald_left, ack_left, link_left);
    if (dsm_ == DSM_RECEIVING && control) {
        const float extra = pending_.data_series_expected ? fs1052_expected_series_time() : 25.4f;
        fs1052_start_timer(peer_link_timeout_ + extra, FS_EV_LINK_TIMEOUT);
    }
    if (control) fs1052_lsm(FS_EV_SEND_CONTROL);
    if (data) fs1052_lsm(FS_EV_SEND_DATA);
    if (both) fs1052_lsm(FS_EV_SEND_BOTH);
}

// Whatever a step did, a data machine that waits for the far end keeps a
// timer that ends the wait: the one it had (with the time it had left) or,
// when it came to the state in this step without one, a fresh one. A wait
// that belongs to a state left is dropped.
void Fs1052Link::keep_waiting(int herald_left, int ack_left, int link_left) {
    const auto left_or = [](int left_ms, float fresh) {
        return left_ms >= 0 ? static_cast<float>(left_ms) / 1000.0f : fresh;
    };
    const bool ending = fs1052_timer_remaining(FS_EV_LINK_TIMEOUT) >= 0;
    switch (dsm_) {
        case DSM_HERALD_SENT:
            if (!ending && fs1052_timer_remaining(FS_EV_HERALD_TIMEOUT) < 0)
                fs1052_start_timer(left_or(herald_left, fs1052_control_wait()), FS_EV_HERALD_TIMEOUT);
            break;
        case DSM_DATA_SENT:
            if (!ending && fs1052_timer_remaining(FS_EV_ACK_TIMEOUT) < 0)
                fs1052_start_timer(left_or(ack_left, fs1052_series_wait()), FS_EV_ACK_TIMEOUT);
            break;
        case DSM_RECEIVING:
            if (!ending && fs1052_timer_remaining(FS_EV_SERIES_TIMEOUT) < 0)
                fs1052_start_timer(left_or(link_left, peer_link_timeout_ + 25.4f), FS_EV_LINK_TIMEOUT);
            break;
        default: break;
    }
    if (dsm_ != DSM_HERALD_SENT) fs1052_cancel_timer(FS_EV_HERALD_TIMEOUT);
}

// ------------------------------------------------------- message machine

void Fs1052Link::fs1052_msm(int event) {
    CriticalLock lock(cs_);
    if (event != FS_EV_POLL) fs1052_log("MSM STATE %d EVENT %d\n", msm_, event);
    switch (msm_) {
        case MSM_IDLE:
            switch (event) {
                case FS_EV_POLL:
                    if (fs1052_message_waiting() && send_enabled_) {
                        fs1052_cancel_timer(FS_EV_IDLE_TIMEOUT);
                        fs1052_start_timer(0.0f, FS_EV_START_MESSAGE);
                        msm_ = MSM_SENDING;
                    }
                    break;
                case FS_EV_RX_STARTED:
                    fs1052_cancel_timer(FS_EV_IDLE_TIMEOUT);
                    msm_ = MSM_RECEIVING;
                    break;
                case FS_EV_TX_STARTED:
                    fs1052_cancel_timer(FS_EV_IDLE_TIMEOUT);
                    msm_ = MSM_SENDING;
                    break;
                case FS_EV_IDLE_TIMEOUT:
                    if (!params_.immediate_mode) fs1052_start_timer(0.0f, FS_EV_DISCONNECT_REQUEST);
                    break;
                case FS_EV_CONTROL_FRAME:
                    // The peer still uses the link (it announces a message it
                    // may not know arrived): the link is idle from its last
                    // frame, not dropped under its announcement.
                    if (fs1052_timer_remaining(FS_EV_IDLE_TIMEOUT) >= 0) fs1052_start_timer(30.0f, FS_EV_IDLE_TIMEOUT);
                    break;
                default: break;
            }
            break;
        case MSM_RECEIVING:
            if (event == FS_EV_POLL && dsm_ == DSM_IDLE && fs1052_message_waiting() && send_enabled_) {
                // The peer's message is delivered and nothing is being received:
                // ours go now, not after the wait for the peer's last word,
                // which is longer than the peer keeps an idle link.
                fs1052_start_timer(0.0f, FS_EV_START_MESSAGE);
                msm_ = MSM_SENDING;
            } else if (event == FS_EV_MESSAGE_DELIVERED) {
                msm_ = MSM_IDLE;
            } else if (event == FS_EV_TX_STARTED) {
                msm_ = MSM_SENDING;
            }
            break;
        case MSM_SENDING:
            if (event == FS_EV_POLL && dsm_ == DSM_IDLE && lsm_ != LSM_IDLE && fs1052_message_waiting() &&
                send_enabled_ && (current_tx_ < 0 || !tx_slots_[current_tx_].broadcast) &&
                fs1052_timer_remaining(FS_EV_START_MESSAGE) < 0 && fs1052_timer_remaining(FS_EV_MESSAGE_SENT) < 0) {
                // Sending, yet the data machine has nothing under way (its
                // message was cut short by the peer's own): the next one goes.
                fs1052_start_timer(0.0f, FS_EV_START_MESSAGE);
            } else if (event == FS_EV_MESSAGE_SENT) {
                if (!fs1052_message_waiting()) fs1052_start_timer(30.0f, FS_EV_IDLE_TIMEOUT);
                msm_ = MSM_IDLE;
            } else if (event == FS_EV_RX_STARTED) {
                msm_ = MSM_RECEIVING;
            }
            break;
        default: break;
    }
}
