// ARQ series: the transmit data-frame slots, building a series, the
// acknowledgement map and the ranges of a message complete from its start.
#include <algorithm>
#include <cstring>

#include "datalink/fs1052/fs1052.h"

namespace {

// Bit of sequence number s (0..255) in a 32-byte map: sequence 255 is bit 0
// of byte 0, sequence 0 (never used; the flow-control flag) bit 7 of byte 31.
int map_byte(int s) { return (255 - s) / 8; }
std::uint8_t map_mask(int s) { return static_cast<std::uint8_t>(1u << (7 - (s % 8))); }

}  // namespace

void Fs1052Link::free_slot(Fs1052MessageSlot& s) { s = Fs1052MessageSlot{}; }

void Fs1052Link::clear_frame_slots() {
    for (auto& f : frames_) f.in_use = 0;
}

int Fs1052Link::fs1052_build_series() {
    CriticalLock lock(cs_);
    if (current_tx_ < 0 || !tx_slots_[current_tx_].in_use) return 0;
    Fs1052MessageSlot& msg = tx_slots_[current_tx_];
    prev_tx_series_ = tx_series_;

    // Unacknowledged frames move to the front, in order.
    int pending = 0;
    for (int i = 0; i < kFs1052FrameSlots; ++i) {
        if (!frames_[i].in_use) continue;
        if (i != pending) {
            frames_[pending] = frames_[i];
            frames_[i].in_use = 0;
        }
        ++pending;
    }

    const int bpf = std::clamp(static_cast<int>(params_.bytes_per_frame), 1, kFs1052DataMax);
    tx_series_.rate_relative = 0;
    tx_series_.rate_code = tx_data_rate_.rate_code;
    tx_series_.interleaver_long = tx_data_rate_.interleaver_long;
    tx_series_.bytes_per_frame = bpf;
    const int max_frames = fs1052_max_series_frames(tx_data_rate_, bpf);

    if (pending < max_frames) {
        std::uint32_t pos = msg.next_position;
        int made = 0;
        while (made < max_frames - pending && pos < msg.size_bytes) {
            Fs1052DataFrame& f = frames_[pending + made];
            f = Fs1052DataFrame{};
            f.in_use = 1;
            f.offset = pos;
            f.data_length = bpf;
            f.rate_relative = 0;
            f.rate_code = 7;
            f.interleaver_long = 0;
            const std::uint32_t take = std::min<std::uint32_t>(bpf, msg.size_bytes - pos);
            std::memcpy(f.data, msg.data.data() + pos, take);
            pos += bpf;
            ++made;
        }
        tx_series_.frames = pending + made;
        if (pos > 0) msg.next_position = pos;
    } else {
        tx_series_.frames = max_frames;
    }
    set_series_stamp_and_numbers(false);
    return tx_series_.frames;
}

void Fs1052Link::fs1052_read_ack_map(const std::uint8_t* map) {
    CriticalLock lock(cs_);
    for (int s = 1; s <= 255; ++s) {
        if (!(map[map_byte(s)] & map_mask(s))) continue;
        ++acked_frames_;
        fs1052_release_frame(s);
    }
}

void Fs1052Link::fs1052_release_frame(int sequence) {
    CriticalLock lock(cs_);
    const int index = tx_series_.frames - sequence;
    if (index < 0 || index >= kFs1052FrameSlots) return;
    Fs1052DataFrame& f = frames_[index];
    if (!f.in_use) return;
    // A frame whose acknowledgement finds no room in the table stays in its
    // slot and goes again: released unrecorded, the message could never
    // complete.
    if (current_tx_ >= 0 && tx_slots_[current_tx_].in_use &&
        !fs1052_merge_range(f.offset, static_cast<std::uint32_t>(f.data_length), tx_slots_[current_tx_]))
        return;
    f.in_use = 0;
}

void Fs1052Link::fs1052_mark_received(int sequence) {
    CriticalLock lock(cs_);
    if (sequence < 0 || sequence > 255) return;
    rx_map_[map_byte(sequence)] |= map_mask(sequence);
}

// The table is 255 entries, each an offset and a length, -1 when free. A
// new range takes the first free entry (none free: it is dropped); then the
// entries are scanned in order, again and again, and every one that starts
// where the complete part ends joins it, until a whole scan joins none.
// The same result without the scans: the entries in use are also kept
// sorted by offset and entry number, so the ones that start at the complete
// part's end are found at once, and of those the scan would take the first
// after the entry it took last, or else the first of all.
//
// A range that starts before the complete part's end can never join it (the
// end only moves on), so it is not kept, and an entry the end has passed (a
// second copy of a frame joined since) is freed. Kept, such copies filled the
// table on an air that repeats series, and frames beyond a gap were then
// dropped from it while still acknowledged.
static_assert(kFs1052RangeEntries <= 256, "entry numbers are kept in bytes");

int Fs1052Ranges::first_free() const {
    for (std::size_t w = 0; w < used.size(); ++w) {
        std::uint64_t free_bits = ~used[w];
        const int base = static_cast<int>(w) * 64;
        if (base + 64 > kFs1052RangeEntries) free_bits &= (std::uint64_t{1} << (kFs1052RangeEntries - base)) - 1;
        if (free_bits != 0) return base + __builtin_ctzll(free_bits);
    }
    return -1;
}

bool Fs1052Ranges::before(int a, int b) const {
    const auto ia = static_cast<std::size_t>(a), ib = static_cast<std::size_t>(b);
    return offset[ia] != offset[ib] ? offset[ia] < offset[ib] : a < b;
}

bool Fs1052Link::fs1052_merge_range(std::uint32_t offset, std::uint32_t length, Fs1052MessageSlot& msg) {
    CriticalLock lock(cs_);
    Fs1052Ranges& r = msg.ranges;
    if (offset < msg.complete) return true;  // inside the complete part, or never to join it
    if (r.in_use == 0 && offset == msg.complete) {
        // Frames in order: the range would take entry 0 and join at once.
        msg.complete += length;
        return true;
    }
    const int entry = r.first_free();
    if (entry < 0) {
        // Every entry lies beyond the end: none joins but by this one, which
        // is kept only when it joins at once.
        if (offset != msg.complete) return false;
        msg.complete += length;
    } else {
        const auto e = static_cast<std::size_t>(entry);
        r.offset[e] = offset;
        r.length[e] = length;
        r.used[e / 64] |= std::uint64_t{1} << (e % 64);
        // Its place in the order: after every entry before it.
        int lo = 0, hi = r.in_use;
        while (lo < hi) {
            const int mid = (lo + hi) / 2;
            if (r.before(r.order[static_cast<std::size_t>(mid)], entry)) lo = mid + 1;
            else hi = mid;
        }
        std::uint8_t* at = r.order.data() + lo;
        std::memmove(at + 1, at, static_cast<std::size_t>(r.in_use - lo));
        *at = static_cast<std::uint8_t>(entry);
        ++r.in_use;
    }
    int last = -1;  // the entry the scan took last
    while (r.in_use > 0) {
        const auto want = static_cast<std::int64_t>(msg.complete);
        // The first entry in the order at or after the complete part's end.
        int lo = 0, hi = r.in_use;
        while (lo < hi) {
            const int mid = (lo + hi) / 2;
            if (r.offset[r.order[static_cast<std::size_t>(mid)]] < want) lo = mid + 1;
            else hi = mid;
        }
        if (lo == r.in_use || r.offset[r.order[static_cast<std::size_t>(lo)]] != want) break;
        int take = lo;
        for (int q = lo; q < r.in_use && r.offset[r.order[static_cast<std::size_t>(q)]] == want; ++q) {
            if (r.order[static_cast<std::size_t>(q)] > last) {
                take = q;
                break;
            }
        }
        const auto e = static_cast<std::size_t>(r.order[static_cast<std::size_t>(take)]);
        msg.complete += r.length[e];
        r.offset[e] = -1;
        r.length[e] = 0;
        r.used[e / 64] &= ~(std::uint64_t{1} << (e % 64));
        last = static_cast<int>(e);
        std::uint8_t* at = r.order.data() + take;
        std::memmove(at, at + 1, static_cast<std::size_t>(r.in_use - take - 1));
        --r.in_use;
    }
    // The entries the end has passed lead the order.
    int passed = 0;
    while (passed < r.in_use &&
           r.offset[r.order[static_cast<std::size_t>(passed)]] < static_cast<std::int64_t>(msg.complete)) {
        const auto e = static_cast<std::size_t>(r.order[static_cast<std::size_t>(passed)]);
        r.offset[e] = -1;
        r.length[e] = 0;
        r.used[e / 64] &= ~(std::uint64_t{1} << (e % 64));
        ++passed;
    }
    if (passed > 0) {
        std::memmove(r.order.data(), r.order.data() + passed, static_cast<std::size_t>(r.in_use - passed));
        r.in_use -= passed;
    }
    return true;
}

void Fs1052Link::fs1052_store_data_frame(const Fs1052DataFrame& frame) {
    CriticalLock lock(cs_);
    if (current_rx_ < 0 || !rx_slots_[current_rx_].in_use) return;
    Fs1052MessageSlot& msg = rx_slots_[current_rx_];
    if (frame.offset < msg.size_bytes) {
        const std::uint32_t n =
            std::min<std::uint32_t>(static_cast<std::uint32_t>(frame.data_length), msg.size_bytes - frame.offset);
        std::memcpy(msg.data.data() + frame.offset, frame.data, n);
    }
    if (!fs1052_merge_range(frame.offset, static_cast<std::uint32_t>(frame.data_length), msg)) {
        // Not kept, so not acknowledged: the sender sends it again, once the
        // gap before it has come and made room.
        fs1052_log("DATA FRAME AT BYTE %u NOT KEPT, RANGE TABLE FULL\n", frame.offset);
        return;
    }
    fs1052_mark_received(frame.sequence);
}

void Fs1052Link::fs1052_take_control_info(const Fs1052ControlFrame& f) {
    CriticalLock lock(cs_);
    if (f.herald_present) {
        fs1052_apply_rate_code(f.rate_relative, f.rate_code, f.interleaver_long, receive_rate_);
        last_herald_ = {f.rate_relative, f.rate_code, f.interleaver_long, f.bytes_per_frame, f.frames_in_series};
        fs1052_apply_rate_code(f.rate_relative, f.rate_code, f.interleaver_long, tx_data_rate_);
    }
    if (f.message_info_present) {
        rx_info_.size_bits = f.tx_message_size_bits;
        rx_info_.id = f.tx_message_id;
        rx_info_.connection_id = f.tx_connection_id;
        rx_info_.priority = f.tx_priority;
        rx_info_.next_byte = f.tx_next_byte;
        rx_info_.rx_next_byte = f.rx_next_byte;
    }
}

void Fs1052Link::fs1052_take_data_rate(const Fs1052DataFrame& f) {
    CriticalLock lock(cs_);
    fs1052_apply_rate_code(f.rate_relative, f.rate_code, f.interleaver_long, rx_data_rate_);
}

void Fs1052Link::rx_series_from(const Fs1052Series& s) {
    rx_series_ = s;
    // A herald starts a new numbering: bits left from an earlier series
    // (one whose DATA ACK went in an 18-byte frame, or was never sent)
    // would acknowledge frames of this one that never came.
    std::memset(rx_map_, 0, sizeof rx_map_);
    // Data frames that follow the herald in the same transmission.
    parser_expected_ = s.frames;
}

bool Fs1052Link::fs1052_tx_complete() {
    CriticalLock lock(cs_);
    if (current_tx_ < 0) return true;
    const Fs1052MessageSlot& m = tx_slots_[current_tx_];
    return m.complete >= m.size_bytes;
}

bool Fs1052Link::fs1052_rx_complete() {
    CriticalLock lock(cs_);
    if (current_rx_ < 0 || !rx_slots_[current_rx_].in_use) return false;
    const Fs1052MessageSlot& m = rx_slots_[current_rx_];
    return m.complete >= m.size_bytes;
}
