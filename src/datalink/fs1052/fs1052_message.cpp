// The user side of the link: transmit and receive message slots, their
// priorities and ids, delivery, confirmation and failure, and the queue of
// indications the bridge's indication thread takes out.
#include <cstring>
#include <new>

#include "datalink/fs1052/fs1052.h"

// Moves messages through fixed sets of transmit and receive slots and reports their fate as
// indications. A queued message is copied into the first free slot, whose index is returned, or -1
// if it was not taken. The highest priority is started first, and confirmation or failure posts an
// indication and frees the slot. An announced message gets a receive slot found by its number, and
// delivery hands its bytes over the same way. Indications wait in order until popped. The methods
// nest while holding cs_, so the lock must be re-entrant.
int Fs1052Link::fs1052_queue_message(const std::uint8_t* data, int length, int priority, int user_message_id,
                                     bool broadcast) {
    CriticalLock lock(cs_);
    if (length < 0 || (length > 0 && !data)) return -1;
    if (static_cast<std::uint32_t>(length) > kFs1052MaxMessageBytes) {
        // The size field cannot announce it: refused, and the user is told.
        fs1052_post_indication(FS_IND_MESSAGE_FAILED, data, length, priority, user_message_id);
        return -1;
    }
    for (int i = 0; i < kFs1052TxSlots; ++i) {
        Fs1052MessageSlot& s = tx_slots_[i];
        if (s.in_use) continue;
        try {
            s.data.assign(data, data + length);
        } catch (const std::bad_alloc&) {
            s.data.clear();
            return -1;
        }
        // Set only after the copy has succeeded, so a failed allocation leaves the slot free.
        s.in_use = true;
        s.broadcast = broadcast;
        s.message_id = message_id_counter_;
        // After 255 comes 0, so a number returns after 256 messages. This is why
        // fs1052_resume_from_peer_position compares the size as well as the number.
        message_id_counter_ = (message_id_counter_ + 1) % 256;
        s.priority = priority;
        s.user_message_id = user_message_id;
        s.size_bits = 8u * static_cast<std::uint32_t>(length);
        s.size_bytes = static_cast<std::uint32_t>(length);
        s.next_position = 0;
        s.complete = 0;
        s.repetitions_left = broadcast ? params_.broadcast_transmissions : 0;
        return i;
    }
    // With no free slot the caller learns of it from -1 alone; only an oversized message also
    // posts a failure indication.
    return -1;
}

bool Fs1052Link::fs1052_message_waiting() {
    CriticalLock lock(cs_);
    for (const auto& s : tx_slots_)
        if (s.in_use && s.complete < s.size_bytes) return true;
    return false;
}

// Among equal priorities the lowest slot index wins, because only a strictly higher one replaces
// the best so far: priorities 2, 5, 5 in slots 0 to 2 give slot 1. A negative priority is not
// picked.
int Fs1052Link::fs1052_best_waiting_message() {
    CriticalLock lock(cs_);
    int best = -1;
    for (int i = 0; i < kFs1052TxSlots; ++i) {
        const auto& s = tx_slots_[i];
        if (!s.in_use || s.complete >= s.size_bytes || s.priority < 0) continue;
        if (best < 0 || s.priority > tx_slots_[best].priority) best = i;
    }
    return best;
}

void Fs1052Link::fs1052_start_next_message() {
    CriticalLock lock(cs_);
    const int best = fs1052_best_waiting_message();
    // With nothing to send, the current message and tx_info_ keep their values.
    if (best < 0) return;
    current_tx_ = best;
    Fs1052MessageSlot& m = tx_slots_[best];
    // What the message went through before it was put aside still counts:
    // taking turns with other messages must not keep it going for ever.
    retry_count_ = m.stalls;
    resends_ = 0;
    series_sent_ = false;
    // A series asked for but not yet sent belonged to the message before:
    // its frames carry no message number, and the peer would take the new
    // message's frames into the one it was told of.
    fs1052_cancel_timer(FS_EV_TX_DATA);
    fs1052_cancel_timer(FS_EV_TX_BOTH);
    tx_info_.size_bits = m.size_bits;
    tx_info_.id = m.message_id;
    tx_info_.connection_id = 0;
    tx_info_.priority = m.priority;
    m.next_position = m.complete;  // restart from what was acknowledged
    tx_info_.next_byte = m.complete;
    tx_info_.rx_next_byte = 0;
    // Frames acknowledged beyond a gap are forgotten, since sending restarts at the end of the
    // unbroken part.
    m.ranges.clear();
    // The old message's frames must be gone before the new series is built in the same frame
    // slots.
    clear_frame_slots();
    fs1052_build_series();
}

// Only a strictly higher priority interrupts: 5 goes ahead of 3, but not of another 5. The best
// message may be the current one itself, which cannot outrank itself.
bool Fs1052Link::fs1052_preempt_check() {
    CriticalLock lock(cs_);
    const int best = fs1052_best_waiting_message();
    if (best < 0) return false;
    const int prio = tx_slots_[best].priority;
    const bool over_tx = current_tx_ >= 0 && tx_slots_[current_tx_].in_use && prio > tx_info_.priority;
    const bool over_rx = current_rx_ >= 0 && rx_slots_[current_rx_].in_use && prio > rx_slots_[current_rx_].priority;
    if (!over_tx && !over_rx) return false;
    // Bytes sent but not acknowledged count as unsent, so the interrupted message later repeats
    // them.
    if (current_tx_ >= 0 && tx_slots_[current_tx_].in_use)
        tx_slots_[current_tx_].next_position = tx_slots_[current_tx_].complete;
    fs1052_start_next_message();
    return true;
}

int Fs1052Link::fs1052_alloc_rx_message(int message_id, std::uint32_t size_bits, int priority) {
    CriticalLock lock(cs_);
    for (int i = 0; i < kFs1052RxSlots; ++i) {
        Fs1052MessageSlot& s = rx_slots_[i];
        if (s.in_use) continue;
        // Rounds up to whole bytes: 17 bits need 3.
        const std::uint32_t bytes = (size_bits + 7) / 8;
        // The buffer is rounded up to whole data frames, so kFs1052DataMax + 1 bytes take two
        // frames of room. size_bytes keeps the true length, and delivery uses that.
        const std::size_t room = (bytes + kFs1052DataMax - 1) / kFs1052DataMax * kFs1052DataMax;
        try {
            s.data.assign(room, 0);
        } catch (const std::bad_alloc&) {
            s.data.clear();
            fs1052_log("RX MESSAGE %d OF %u BYTES NOT STORED: NO MEMORY\n", message_id, bytes);
            return -1;
        }
        s.in_use = true;
        s.broadcast = false;
        // A new message of this number: one delivered under it before is
        // of an older round of the sender's counter.
        ++rx_opened_;
        delivered_[static_cast<std::size_t>(message_id & 0xFF)] = 0;
        s.message_id = message_id;
        s.priority = priority;
        s.user_message_id = 0;
        s.size_bits = size_bits;
        s.size_bytes = bytes;
        s.next_position = 0;
        s.complete = 0;
        s.ranges.clear();
        return i;
    }
    return -1;
}

// A message announced again goes on in the slot it already has and keeps its received bytes. If no
// slot can be had, current_rx_ becomes -1.
void Fs1052Link::fs1052_open_rx_message() {
    CriticalLock lock(cs_);
    int i = fs1052_find_rx_message(rx_info_.id);
    if (i < 0) i = fs1052_alloc_rx_message(rx_info_.id, rx_info_.size_bits, rx_info_.priority);
    current_rx_ = i;
}

int Fs1052Link::fs1052_find_rx_message(int message_id) {
    CriticalLock lock(cs_);
    for (int i = 0; i < kFs1052RxSlots; ++i)
        if (rx_slots_[i].in_use && rx_slots_[i].message_id == message_id) return i;
    return -1;
}

// The table holds the size plus one, so that 0 can mean nothing delivered: 800 bits are stored as
// 801. A different size under the same number is another message, and an entry expires once
// kDeliveredMemory further messages have been opened.
bool Fs1052Link::delivered_before(int id, std::uint32_t size_bits) const {
    const auto k = static_cast<std::size_t>(id & 0xFF);
    return delivered_[k] == size_bits + 1 && rx_opened_ - delivered_at_[k] < kDeliveredMemory;
}

int Fs1052Link::fs1052_find_tx_message(int message_id) {
    CriticalLock lock(cs_);
    for (int i = 0; i < kFs1052TxSlots; ++i)
        if (tx_slots_[i].in_use && tx_slots_[i].message_id == message_id) return i;
    return -1;
}

void Fs1052Link::fs1052_deliver_rx_message() {
    CriticalLock lock(cs_);
    if (current_rx_ < 0) return;
    Fs1052MessageSlot& m = rx_slots_[current_rx_];
    if (m.in_use) {
        delivered_[static_cast<std::size_t>(m.message_id & 0xFF)] = m.size_bits + 1;
        delivered_at_[static_cast<std::size_t>(m.message_id & 0xFF)] = rx_opened_;
        // Remembered so that answer_bare_herald can name this message to a sender that missed the
        // last acknowledgement.
        last_delivered_ = m.message_id & 0xFF;
    }
    if (m.in_use)
        fs1052_post_indication(FS_IND_MESSAGE_RECEIVED, m.data.data(), static_cast<int>(m.size_bytes), m.priority, 0);
    // Freed only after posting, because the indication takes its copy from the slot's data.
    free_slot(m);
    current_rx_ = -1;
    rx_info_.priority = -1;
    fs1052_start_timer(48.8f, FS_EV_MESSAGE_DELIVERED);
}

// The confirmation carries no bytes, only the size, the priority and the user's own message id, by
// which the user can match it.
void Fs1052Link::fs1052_confirm_tx_message() {
    CriticalLock lock(cs_);
    if (current_tx_ < 0) return;
    Fs1052MessageSlot& m = tx_slots_[current_tx_];
    if (m.in_use)
        fs1052_post_indication(FS_IND_MESSAGE_CONFIRM, nullptr, static_cast<int>(m.size_bytes), m.priority,
                               m.user_message_id);
    free_slot(m);
    current_tx_ = -1;
    tx_info_.priority = -1;
    fs1052_cancel_timer(FS_EV_TX_DATA);  // a series of it asked for has nothing left to carry
    fs1052_start_timer(1.0f, FS_EV_MESSAGE_SENT);
}

// Each failed message goes back to its user with its data. current_tx_ still points at a freed
// slot afterwards, so the callers set it to -1.
void Fs1052Link::fs1052_fail_all_tx() {
    CriticalLock lock(cs_);
    for (auto& m : tx_slots_) {
        if (!m.in_use) continue;
        fs1052_post_indication(FS_IND_MESSAGE_FAILED, m.data.data(), static_cast<int>(m.size_bytes), m.priority,
                               m.user_message_id);
        free_slot(m);
    }
}

// Messages received in part are dropped without an indication, and current_rx_ is not changed
// here.
void Fs1052Link::fs1052_free_all_rx() {
    CriticalLock lock(cs_);
    for (auto& m : rx_slots_) free_slot(m);
}

// Running out of memory drops the indication instead of throwing into the state machines that call
// this.
void Fs1052Link::fs1052_post_indication(int type, const std::uint8_t* data, int length, int priority,
                                        int user_message_id) {
    CriticalLock lock(cs_);
    auto* ind = new (std::nothrow) Fs1052Indication;
    if (!ind) return;
    ind->type = type;
    ind->priority = priority;
    ind->user_message_id = user_message_id;
    ind->data_length = length;
    // Both addresses are copied now, so a later change of the remote address does not alter an
    // indication that is still queued.
    std::memcpy(ind->remote, remote_, sizeof remote_);
    std::memcpy(ind->local, local_, sizeof local_);
    if ((type == FS_IND_MESSAGE_RECEIVED || type == FS_IND_MESSAGE_FAILED) && data && length > 0) {
        try {
            ind->data.assign(data, data + length);
        } catch (const std::bad_alloc&) {
            delete ind;
            return;
        }
    }
    try {
        indications_.push_back(ind);
    } catch (const std::bad_alloc&) {
        // The queue did not take the pointer, so it is still owned here.
        delete ind;
    }
}

// Hands out the oldest indication, or null when none waits. Ownership passes to the caller, who
// returns it through fs1052_free_indication.
Fs1052Indication* Fs1052Link::fs1052_pop_indication() {
    CriticalLock lock(cs_);
    if (indications_.empty()) return nullptr;
    Fs1052Indication* ind = indications_.front();
    indications_.pop_front();
    return ind;
}

// Deleting null does nothing, so an empty result of fs1052_pop_indication may be passed too.
void Fs1052Link::fs1052_free_indication(Fs1052Indication* ind) { delete ind; }
