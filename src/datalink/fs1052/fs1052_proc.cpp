// Procedures of the data machine and the control-frame compositions that
// fill the one pending control frame before the link machine sends it.
#include <cstring>

#include "datalink/fs1052/fs1052.h"

namespace {

enum class Addr { ByMode, Two, Eighteen };
enum class Ack { Null, Herald, Data, DataRequest, AsSaved };
enum class Rate { Transmit, ReceivedData, Unchanged };

enum Extra : unsigned {
    kNone = 0,
    kExpect0 = 1,     // expected ACK SEQ := 0
    kExpect1 = 2,     // expected ACK SEQ := 1
    kResetSaved = 4,  // the saved acknowledgement starts afresh
    kSave = 8,        // this frame becomes the saved acknowledgement
    kFromSaved = 16,  // starts from the saved acknowledgement
    kDrop = 32,       // DROPPING, with the link timeout code
};

enum CompositionId : int {
    C_NULL,
    C_HERALD,
    C_ANNOUNCE,
    C_HERALD_ACK,
    C_HERALD_ACK_POSITION,
    C_HERALD_ACK_HERALD,
    C_HERALD_ACK_ANNOUNCE,
    C_DATA_ACK_ANNOUNCE,
    C_DATA_ACK,
    C_DATA_ACK_HERALD,
    C_DATA_ACK_ANNOUNCE_HERE,
    C_ACK_REQUEST,
    C_RESEND_ACK,
    C_RESEND_ACK_HERALD,
    C_RESEND_ACK_ANNOUNCE,
    C_DROP,
    C_COUNT,
};

}  // namespace

struct Fs1052Link::Composition {
    int id;
    Addr address;
    Ack ack;
    bool herald;
    bool message;
    int type;  // in VARIABLE ARQ and CIRCUIT; always 4 in BROADCAST and FIXED ARQ
    Rate send_rate;
    bool series_expected;  // the peer answers with a data series
    unsigned extra;
};

namespace {

using C = Fs1052Link::Composition;

// clang-format off
constexpr std::array<C, C_COUNT> kCompositions = {{
    // id                        address         ACK/NAK          herald message type send rate          series  other
    {C_NULL,                   Addr::ByMode,   Ack::Null,        false, false, 1, Rate::Transmit,     false, kNone},
    {C_HERALD,                 Addr::Eighteen, Ack::Null,        true,  false, 2, Rate::Transmit,     false, kNone},
    {C_ANNOUNCE,               Addr::Eighteen, Ack::Null,        true,  true,  3, Rate::Transmit,     false, kExpect0},
    {C_HERALD_ACK,             Addr::ByMode,   Ack::Herald,      false, false, 1, Rate::Transmit,     true,  kResetSaved},
    {C_HERALD_ACK_POSITION,    Addr::Eighteen, Ack::Herald,      false, true,  3, Rate::Transmit,     true,  kResetSaved},
    {C_HERALD_ACK_HERALD,      Addr::Eighteen, Ack::Herald,      true,  false, 2, Rate::Transmit,     false, kResetSaved},
    {C_HERALD_ACK_ANNOUNCE,    Addr::Eighteen, Ack::Herald,      true,  true,  3, Rate::Transmit,     false, kResetSaved | kExpect0},
    // The peer takes the announcement as a herald with message information
    // and sends its first DATA ACK with ACK SEQ 0.
    {C_DATA_ACK_ANNOUNCE,      Addr::Two,      Ack::Data,        true,  true,  3, Rate::Transmit,     false, kExpect0 | kSave},
    {C_DATA_ACK,               Addr::Two,      Ack::Data,        false, false, 2, Rate::ReceivedData, true,  kSave},
    {C_DATA_ACK_HERALD,        Addr::Two,      Ack::Data,        true,  false, 2, Rate::Transmit,     false, kSave},
    {C_DATA_ACK_ANNOUNCE_HERE, Addr::Two,      Ack::Data,        true,  true,  3, Rate::Unchanged,    false, kExpect0 | kSave},
    {C_ACK_REQUEST,            Addr::ByMode,   Ack::DataRequest, false, false, 1, Rate::Transmit,     false, kNone},
    {C_RESEND_ACK,             Addr::Two,      Ack::AsSaved,     false, false, 2, Rate::ReceivedData, true,  kFromSaved},
    {C_RESEND_ACK_HERALD,      Addr::Two,      Ack::AsSaved,     true,  false, 3, Rate::Transmit,     false, kFromSaved},
    {C_RESEND_ACK_ANNOUNCE,    Addr::Two,      Ack::AsSaved,     true,  true,  3, Rate::Transmit,     false, kFromSaved | kExpect0},
    {C_DROP,                   Addr::Eighteen, Ack::Null,        false, false, 2, Rate::Unchanged,    false, kDrop},
}};
// clang-format on

constexpr bool compositions_in_order() {
    for (int i = 0; i < C_COUNT; ++i)
        if (kCompositions[i].id != i) return false;
    return true;
}
static_assert(compositions_in_order(), "composition row i must hold id i");

void copy_address(char* field, int& length, const char* text) {
    std::memset(field, 0, kFs1052AddressMax + 1);
    int n = 0;
    while (n < kFs1052AddressMax && text[n] != '\0') ++n;
    std::memcpy(field, text, n);
    length = n;
}

}  // namespace

void Fs1052Link::compose(const Composition& row, const Fs1052MessageInfo* info) {
    Fs1052ControlFrame f = (row.extra & kFromSaved) ? saved_ack_ : Fs1052ControlFrame{};
    f.pending = 1;
    f.version = 0;
    f.control_mode = control_mode_;
    f.negotiation_mode = params_.negotiation_mode & 1;
    const bool long_modes = control_mode_ == FS_MODE_BROADCAST || control_mode_ == FS_MODE_FIXED_ARQ;
    switch (row.address) {
        case Addr::ByMode: f.address_mode = long_modes ? FS_ADDR_18 : FS_ADDR_2; break;
        case Addr::Two: f.address_mode = FS_ADDR_2; break;
        case Addr::Eighteen: f.address_mode = FS_ADDR_18; break;
    }
    copy_address(f.source, f.source_length, local_);
    copy_address(f.dest, f.dest_length, remote_);
    f.link_state = FS_LS_CALLING;
    f.link_timeout_code = 0;

    switch (row.ack) {
        case Ack::Null:
            f.ack_type = FS_ACK_NULL;
            f.ack_seq = 0;
            break;
        case Ack::Herald:
            f.ack_type = FS_ACK_HERALD;
            f.ack_seq = 0;
            break;
        case Ack::DataRequest:
            f.ack_type = FS_ACK_DATA_REQUEST;
            f.ack_seq = 0;
            break;
        case Ack::Data:
            f.ack_type = FS_ACK_DATA;
            if (pending_.pending && pending_.ack_type == FS_ACK_DATA) {
                // The acknowledgement composed before was never sent: this one
                // replaces it and keeps its ACK SEQ, or the sender would take it
                // for a repeat of one it never had.
                f.ack_seq = pending_.ack_seq;
            } else {
                f.ack_seq = ack_seq_to_send_;
                ack_seq_to_send_ ^= 1;
            }
            std::memcpy(f.ack_map, rx_map_, kFs1052MapBytes);
            f.flow_control = 0;  // this station never holds the peer back
            f.ack_map[31] &= 0x7F;
            break;
        case Ack::AsSaved: break;  // type, ACK SEQ and map as they were saved
    }
    if (row.ack != Ack::Data && row.ack != Ack::AsSaved) std::memset(f.ack_map, 0, kFs1052MapBytes);

    if (row.herald) {
        f.rate_relative = tx_series_.rate_relative;
        f.rate_code = tx_series_.rate_code;
        f.interleaver_long = tx_series_.interleaver_long;
        f.bytes_per_frame = tx_series_.bytes_per_frame;
        f.frames_in_series = tx_series_.frames;
    } else {
        f.rate_relative = f.rate_code = f.interleaver_long = f.bytes_per_frame = f.frames_in_series = 0;
    }
    const Fs1052MessageInfo& m = info ? *info : tx_info_;
    if (row.message) {
        f.tx_message_size_bits = m.size_bits;
        f.tx_message_id = m.id & 0xFF;
        f.tx_connection_id = m.connection_id & 0xFF;
        f.tx_priority = m.priority < 0 ? 0 : (m.priority & 0xFF);
        f.tx_next_byte = m.next_byte;
        f.rx_next_byte = m.rx_next_byte;
    } else {
        f.tx_message_size_bits = 0;
        f.tx_message_id = f.tx_connection_id = f.tx_priority = 0;
        f.tx_next_byte = f.rx_next_byte = 0;
    }
    f.reserved_a = f.reserved_b = 0;
    f.user_id = f.function_bits_a = f.function_bits_b = 0;
    f.control_type = long_modes ? 4 : row.type;
    f.data_series_expected = row.series_expected;
    f.herald_present = f.message_info_present = f.user_fields_present = false;

    switch (row.send_rate) {
        case Rate::Transmit: control_rate_ = tx_data_rate_; break;
        case Rate::ReceivedData: control_rate_ = rx_data_rate_; break;
        case Rate::Unchanged: break;
    }
    if (row.extra & kExpect0) expected_ack_seq_ = 0;
    if (row.extra & kExpect1) expected_ack_seq_ = 1;
    if (row.extra & kDrop) {
        f.link_state = FS_LS_DROPPING;
        f.link_timeout_code = fs1052_link_timeout_code();
    }
    pending_ = f;
    drop_after_timeout_ = false;
    if (row.extra & kResetSaved) fs1052_reset_saved_ack();
    if (row.extra & kSave) saved_ack_ = f;
}

void Fs1052Link::fs1052_reset_saved_ack() {
    CriticalLock lock(cs_);
    Fs1052ControlFrame f;
    f.control_type = 2;
    f.ack_type = FS_ACK_DATA;
    // Sent again before any real acknowledgement, it must not pass for
    // the next one: it carries the ACK SEQ of the last one sent, which the
    // sender takes as a lost acknowledgement and repeats its series.
    f.ack_seq = ack_seq_to_send_ ^ 1;
    f.control_mode = control_mode_;
    f.negotiation_mode = params_.negotiation_mode & 1;
    f.address_mode = FS_ADDR_2;
    copy_address(f.source, f.source_length, local_);
    copy_address(f.dest, f.dest_length, remote_);
    saved_ack_ = f;
}

#define FS1052_COMPOSITION(name, id)         \
    void Fs1052Link::name() {                \
        CriticalLock lock(cs_);              \
        compose(kCompositions[id], nullptr); \
    }
FS1052_COMPOSITION(fs1052_compose_null, C_NULL)
FS1052_COMPOSITION(fs1052_compose_herald, C_HERALD)
FS1052_COMPOSITION(fs1052_compose_announce, C_ANNOUNCE)
FS1052_COMPOSITION(fs1052_compose_herald_ack, C_HERALD_ACK)
FS1052_COMPOSITION(fs1052_compose_herald_ack_herald, C_HERALD_ACK_HERALD)
FS1052_COMPOSITION(fs1052_compose_herald_ack_announce, C_HERALD_ACK_ANNOUNCE)
FS1052_COMPOSITION(fs1052_compose_data_ack_announce, C_DATA_ACK_ANNOUNCE)
FS1052_COMPOSITION(fs1052_compose_data_ack, C_DATA_ACK)
FS1052_COMPOSITION(fs1052_compose_data_ack_herald, C_DATA_ACK_HERALD)
FS1052_COMPOSITION(fs1052_compose_data_ack_announce_here, C_DATA_ACK_ANNOUNCE_HERE)
FS1052_COMPOSITION(fs1052_compose_ack_request, C_ACK_REQUEST)
FS1052_COMPOSITION(fs1052_compose_resend_ack, C_RESEND_ACK)
FS1052_COMPOSITION(fs1052_compose_resend_ack_herald, C_RESEND_ACK_HERALD)
FS1052_COMPOSITION(fs1052_compose_resend_ack_announce, C_RESEND_ACK_ANNOUNCE)
FS1052_COMPOSITION(fs1052_compose_drop, C_DROP)
#undef FS1052_COMPOSITION

void Fs1052Link::fs1052_compose_herald_ack_position(const Fs1052MessageInfo& info) {
    CriticalLock lock(cs_);
    compose(kCompositions[C_HERALD_ACK_POSITION], &info);
}

// ------------------------------------------------------------- procedures

void Fs1052Link::announce(void (Fs1052Link::*composition)()) {
    (this->*composition)();
    // What answers this announcement, and the series after it, is new: an
    // acknowledgement of a series sent before it (a late copy) is not.
    series_sent_ = false;
    announcement_sent_ = false;
    resends_ = 0;
    wrong_ack_seqs_ = 0;
    fs1052_start_timer(fs1052_control_wait(), FS_EV_HERALD_TIMEOUT);
    dsm_ = DSM_HERALD_SENT;
    req_control_ = true;
}

void Fs1052Link::fs1052_process_data_ack(const Fs1052ControlFrame& f) {
    CriticalLock lock(cs_);
    fs1052_cancel_timer(FS_EV_ACK_TIMEOUT);
    if (f.ack_seq != expected_ack_seq_) {
        // A lost acknowledgement: the same frames again, one step slower.
        if (count_stall()) {
            fs1052_start_timer(1.0f, FS_EV_LINK_TIMEOUT);
            return;
        }
        step_tx_rate(false, "DATA ACK WITH THE WRONG ACK SEQ (ACKNOWLEDGEMENT LOST)");
        if (++wrong_ack_seqs_ >= 2 && current_tx_ >= 0 && tx_slots_[current_tx_].in_use) {
            // The same frames went again and the answer is still the one
            // before: the two ends count differently (an answer of the peer
            // lost while it took the message whole, and it has no more to
            // say about the frames). Announced again with the message
            // information, the peer tells where it stands and both ends
            // count from the start.
            fs1052_build_series();
            announce(&Fs1052Link::fs1052_compose_announce);
            return;
        }
        fs1052_continue_series();
        return;
    }
    wrong_ack_seqs_ = 0;
    expected_ack_seq_ ^= 1;
    const auto frames_waiting = [this] {
        int n = 0;
        for (const auto& fr : frames_) n += fr.in_use ? 1 : 0;
        return n;
    };
    const int waiting_before = frames_waiting();
    fs1052_read_ack_map(f.ack_map);
    // Acknowledgements that come back but acknowledge no byte of the
    // message that was not before (no frame of it released) are retries
    // too: a channel that carries control frames and (almost) no data frame
    // must not hold the link for ever.
    const bool moved =
        current_tx_ < 0 || !tx_slots_[current_tx_].in_use || (frames_waiting() < waiting_before && acked_beyond_best());
    bool given_up = false;
    if (moved) note_progress();
    else given_up = count_stall();
    fs1052_adapt_rate();
    if (given_up) {
        fs1052_start_timer(1.0f, FS_EV_LINK_TIMEOUT);
        return;
    }
    // The peer may turn the link round: its acknowledgement then announces
    // a message of its own, which goes first; ours wait for their turn.
    const bool peer_announces = f.herald_present && f.message_info_present;
    if (fs1052_tx_complete()) {
        fs1052_confirm_tx_message();
        clear_frame_slots();
        if (peer_announces) {
            dsm_ = DSM_IDLE;
        } else if (fs1052_message_waiting()) {
            fs1052_start_next_message();
            fs1052_build_series();
            announce(&Fs1052Link::fs1052_compose_announce);
        } else {
            dsm_ = DSM_IDLE;
        }
        return;
    }
    if (peer_announces) {
        Fs1052MessageSlot& m = tx_slots_[current_tx_];
        m.next_position = m.complete;
        dsm_ = DSM_IDLE;
        return;
    }
    if (peer_negotiation_mode_ == 1) {
        fs1052_build_series();
        announce(&Fs1052Link::fs1052_compose_herald);
    } else {
        fs1052_continue_series();
    }
}

void Fs1052Link::fs1052_continue_series() {
    CriticalLock lock(cs_);
    fs1052_build_series();
    if (!(tx_series_ == prev_tx_series_)) {
        announce(&Fs1052Link::fs1052_compose_herald);
        return;
    }
    fs1052_start_timer(fs1052_series_wait(), FS_EV_ACK_TIMEOUT);
    req_data_ = true;
}

void Fs1052Link::fs1052_resume_from_peer_position(const Fs1052ControlFrame& f) {
    CriticalLock lock(cs_);
    const int i = fs1052_find_tx_message(f.tx_message_id);
    // An answer naming a message of another size is about an older one
    // that had the same number.
    if (i < 0 || tx_slots_[i].size_bits != f.tx_message_size_bits) return;
    Fs1052MessageSlot& m = tx_slots_[i];
    if (i != current_tx_) {
        // Another message than the one whose series may be asked for: that
        // series must not go with this message's frames.
        fs1052_cancel_timer(FS_EV_TX_DATA);
        fs1052_cancel_timer(FS_EV_TX_BOTH);
    }
    if (f.rx_next_byte >= m.size_bytes) {
        // The peer has it all: confirm this message, whichever is current.
        current_tx_ = i;
        fs1052_confirm_tx_message();
        clear_frame_slots();
        dsm_ = DSM_IDLE;
        return;
    }
    if (i != current_tx_ || f.rx_next_byte != m.complete || tx_info_.next_byte != m.complete) {
        // From where the peer stands, announced again with the message
        // information so that the peer takes the series that follows into
        // that message and no other; from the start when the peer has
        // nothing of what was acknowledged before (it lost the message in
        // a teardown).
        const bool was_current = i == current_tx_;
        m.complete = f.rx_next_byte;
        m.next_position = f.rx_next_byte;
        current_tx_ = i;
        tx_info_.size_bits = m.size_bits;
        tx_info_.id = m.message_id;
        tx_info_.connection_id = 0;
        tx_info_.priority = m.priority;
        tx_info_.next_byte = m.complete;
        tx_info_.rx_next_byte = 0;
        m.ranges.clear();
        if (was_current && acked_beyond_best()) note_progress();
        clear_frame_slots();
        fs1052_build_series();
        announce(&Fs1052Link::fs1052_compose_announce);
        return;
    }
    if (m.ranges.in_use > 0) {
        // The peer's position says nothing of the frames it acknowledged
        // beyond a gap, and a peer that lost the message in a teardown of
        // its own answers the same as one that holds them: they go again,
        // in a series the peer is told of first.
        m.ranges.clear();
        m.next_position = m.complete;
        clear_frame_slots();
        fs1052_build_series();
        announce(&Fs1052Link::fs1052_compose_herald);
        return;
    }
    // The peer stands where the announcement said: the series goes.
    fs1052_start_timer(fs1052_series_wait(), FS_EV_ACK_TIMEOUT);
    fs1052_msm(FS_EV_TX_STARTED);
    dsm_ = DSM_DATA_SENT;
    req_data_ = true;
}

bool Fs1052Link::count_stall() {
    ++retry_count_;
    if (current_tx_ < 0 || !tx_slots_[current_tx_].in_use) return retry_count_ > params_.retries;
    Fs1052MessageSlot& m = tx_slots_[current_tx_];
    m.stalls = retry_count_;
    // A message all of whose bytes have gone on the air at least once may
    // be complete at the peer and wait only for the word: it is given the
    // retries twice over before it is reported failed, since giving up
    // then would report a delivered message failed.
    return retry_count_ > stall_limit(m);
}

int Fs1052Link::stall_limit(const Fs1052MessageSlot& m) const {
    return m.all_sent ? 2 * params_.retries : params_.retries;
}

bool Fs1052Link::acked_beyond_best() {
    // Bytes acknowledged again after the peer lost them in a teardown are
    // not progress: a message that loses what it gained on every link
    // would otherwise never end.
    if (current_tx_ < 0 || !tx_slots_[current_tx_].in_use) return false;
    Fs1052MessageSlot& m = tx_slots_[current_tx_];
    std::uint32_t acked = m.complete;
    for (int k = 0; k < m.ranges.in_use; ++k) acked += m.ranges.length[m.ranges.order[static_cast<std::size_t>(k)]];
    if (acked <= m.acked_most) return false;
    m.acked_most = acked;
    return true;
}

void Fs1052Link::note_progress() {
    retry_count_ = 0;
    if (current_tx_ >= 0 && tx_slots_[current_tx_].in_use) tx_slots_[current_tx_].stalls = 0;
}

// A DATA ACK names frames by the sequence numbers of the series sent. A
// frame or two beyond the series may be left in the receiver's map from
// one it never acknowledged (they release nothing); a map that names more
// frames beyond the series than the series holds answers a larger series
// (a late copy, or the peer's acknowledgement of an older message sent
// again) and acknowledges nothing here.
bool Fs1052Link::ack_map_fits_series(const std::uint8_t* map) const {
    int beyond = 0;
    for (int seq = tx_series_.frames + 1; seq < 256; ++seq)
        if (map[(255 - seq) / 8] & (1u << (7 - seq % 8))) ++beyond;
    return beyond <= tx_series_.frames;
}

// A herald without the message information while no message is open: the
// sender goes on with a message it has not heard was complete. If this
// station delivered one, it says so, naming it; a sender to whom that
// message is another one (another size, or none of that number) takes
// nothing from it.
void Fs1052Link::answer_bare_herald() {
    if (last_delivered_ < 0) return;
    const int id = last_delivered_;
    const std::uint32_t size_bits = delivered_[static_cast<std::size_t>(id)] - 1;
    Fs1052MessageInfo info;
    info.size_bits = size_bits;
    info.id = id;
    info.priority = 0;
    info.next_byte = info.rx_next_byte = (size_bits + 7) / 8;
    fs1052_compose_herald_ack_position(info);
    req_control_ = true;
}

void Fs1052Link::fs1052_accept_herald(const Fs1052ControlFrame& f) {
    CriticalLock lock(cs_);
    Fs1052MessageInfo info;
    info.size_bits = f.tx_message_size_bits;
    info.id = f.tx_message_id;
    info.connection_id = f.tx_connection_id;
    info.priority = f.tx_priority;
    const std::uint32_t size = (f.tx_message_size_bits + 7) / 8;
    const bool broadcast = f.control_mode == FS_MODE_BROADCAST;
    // A message held complete is delivered before another takes its place,
    // or before this station tells its sender it has it all: it would wait
    // in its slot for a series' end that no longer comes.
    if (!broadcast && current_rx_ >= 0 && rx_slots_[current_rx_].message_id != f.tx_message_id && fs1052_rx_complete())
        fs1052_deliver_rx_message();
    int i = fs1052_find_rx_message(f.tx_message_id);
    if (!broadcast && i >= 0 && rx_slots_[i].complete >= rx_slots_[i].size_bytes) {
        current_rx_ = i;
        fs1052_deliver_rx_message();
        i = -1;
    }
    herald_opened_ = false;
    // (Broadcast repetitions are each delivered, as they always were.)
    const bool delivered = i < 0 && !broadcast && delivered_before(f.tx_message_id, f.tx_message_size_bits);
    if (delivered || (i < 0 && f.tx_next_byte != 0)) {
        // A message this station delivered already: the sender missed the
        // last acknowledgement and is told the message is complete. One it
        // no longer has (a link torn down in the middle): the sender must
        // start it again from its first byte, or the receiver would lack
        // the bytes before the resumed position while the sender took the
        // message for delivered.
        info.next_byte = delivered ? size : f.tx_next_byte;
        info.rx_next_byte = delivered ? size : 0;
        fs1052_compose_herald_ack_position(info);
        return;
    }
    herald_opened_ = true;
    ack_seq_to_send_ = 0;
    if (i >= 0 && rx_slots_[i].complete >= rx_slots_[i].size_bytes) {
        info.next_byte = info.rx_next_byte = size;
        fs1052_compose_herald_ack_position(info);
    } else if (i >= 0) {
        // Where this station stands; the sender goes on from there.
        info.next_byte = f.tx_next_byte;
        info.rx_next_byte = rx_slots_[i].complete;
        fs1052_compose_herald_ack_position(info);
    } else {
        fs1052_alloc_rx_message(f.tx_message_id, f.tx_message_size_bits, f.tx_priority);
        // Naming the message, so that the sender never takes this answer
        // for one to another announcement of its own.
        info.next_byte = f.tx_next_byte;
        info.rx_next_byte = 0;
        if (!broadcast) fs1052_compose_herald_ack_position(info);
    }
    // The data that follow belong to the announced message.
    fs1052_open_rx_message();
    rx_series_from({f.rate_relative, f.rate_code, f.interleaver_long, f.bytes_per_frame, f.frames_in_series});
    if (!broadcast) {
        dsm_ = DSM_RECEIVING;
        fs1052_msm(FS_EV_RX_STARTED);
    }
}

void Fs1052Link::fs1052_rate_from_herald(const Fs1052ControlFrame& f) {
    CriticalLock lock(cs_);
    if (f.herald_present) fs1052_apply_rate_code(0, f.rate_code, f.interleaver_long, tx_data_rate_);
}
