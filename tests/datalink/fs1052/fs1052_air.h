// Two links on a half-duplex air, in simulated time. A transmission takes
// the modem's preamble and the air time of its bytes at the mode the link
// set for it, and its bytes reach the other side as the modem decodes them,
// one interleaver block after another; a station hears nothing while it
// transmits, so a reception stops (and one not yet begun is lost) as soon
// as the receiving station keys. On top of that the air may drop a
// transmission, cut it short, damage its bytes, deliver it twice (the copy
// at its end) or hold it back until after the sender's next one.
// Each station has a list of messages that its user hands to the link at
// given times (again a little later when the link's queue is full); the
// result of every message is kept for the checks.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <random>
#include <string>
#include <vector>

#include "datalink/fs1052/fs1052.h"

struct AirFaults {
    double drop = 0;        // a transmission is lost
    double truncate = 0;    // it stops at a random byte
    double byte_error = 0;  // each byte is replaced by a random one
    double duplicate = 0;   // it arrives twice
    double reorder = 0;     // it arrives after the sender's next transmission
    double burst = 0;       // a run of up to 500 bytes is replaced by random ones
};

struct AirMessage {
    long queue_at = 0;  // tick at which the user hands it over
    int size = 0;
    int priority = 0;
    int code = 0;  // a message under the header's size: what tells it apart (AirPair::payload)
    bool queued = false;
    std::uint32_t acked = 0;  // bytes the sending link holds acknowledged
    long last_progress = 0;   // tick of the last byte acknowledged (or of its hand-over)
    int confirmed = 0;
    int failed = 0;
    int delivered = 0;  // at the other station, intact
    long ended_at = -1;
};

class AirPair {
public:
    static constexpr int kHeader = 6;  // station, 32-bit index, check byte

    struct Station {
        Fs1052Link link;
        char name;
        std::string mode = "600S";
        long busy_until = 0;  // tick the current transmission ends
        std::vector<AirMessage> messages;
        std::size_t next_to_queue = 0;
        long due = 0;
        int corrupted = 0;       // deliveries to this station that were not a message as sent
        int duplicates = 0;      // deliveries of a message already delivered
        long last_sent = 0;      // tick of its last transmission start
        long last_progress = 0;  // tick at which a message of its own last moved on or ended
        int dsm_before = 0;      // the data machine's state and current message before the last step
        int current_before = -1;
    };

    struct Transmission {
        int from;  // 0 or 1
        long start, end;
        std::vector<std::uint8_t> bytes;
        long preamble_ticks = 60, block_ticks = 60;
        long bits_per_block = 360;
        bool decided = false;  // its fate was drawn when its first bytes came
        bool dropped = false, reorder = false, lost = false;
        std::size_t fed = 0;  // bytes handed to the receiver so far
        // Tick at which byte k has been decoded.
        long decoded_at(std::size_t k) const {
            const long blocks = (8L * static_cast<long>(k + 1) + bits_per_block - 1) / bits_per_block;
            return start + preamble_ticks + blocks * block_ticks;
        }
        long next_event() const {
            if (decided && (dropped || reorder || lost)) return end;
            if (fed < bytes.size()) return std::min(end, decoded_at(fed));
            return end;
        }
    };

    AirPair(std::uint64_t seed, const Fs1052LinkSettings& pa, const Fs1052LinkSettings& pb, AirFaults faults)
        : faults_(faults), rng_(seed) {
        st_[0].name = 'A';
        st_[1].name = 'B';
        setup(0, "ALPHA", "BRAVO", pa);
        setup(1, "BRAVO", "ALPHA", pb);
        // A run repeats from its seed, back-offs included.
        st_[0].link.fs1052_seed_backoff(static_cast<std::uint32_t>(seed * 2 + 1));
        st_[1].link.fs1052_seed_backoff(static_cast<std::uint32_t>(seed * 2 + 2));
    }
    AirPair(const AirPair&) = delete;
    AirPair& operator=(const AirPair&) = delete;

    Station& station(int i) { return st_[i]; }
    long now() const { return now_; }

    // Payload of message i of station s: a header naming it, then bytes
    // that follow from it. A message shorter than the header is its `code`
    // in little-endian order, the station in the top bit of the last byte:
    // the codes of one station's short messages of one size must differ.
    static std::vector<std::uint8_t> payload(int s, int index, int size, int code = 0) {
        std::vector<std::uint8_t> v(static_cast<std::size_t>(size));
        if (size < kHeader) {
            for (int k = 0; k < size; ++k)
                v[static_cast<std::size_t>(k)] = static_cast<std::uint8_t>(static_cast<std::uint64_t>(code) >> (8 * k));
            if (size > 0)
                v[static_cast<std::size_t>(size - 1)] =
                    static_cast<std::uint8_t>((v[static_cast<std::size_t>(size - 1)] & 0x7F) | (s << 7));
            return v;
        }
        std::uint32_t x = static_cast<std::uint32_t>(index) * 2654435761u + static_cast<std::uint32_t>(s) * 97u + 1u;
        for (int i = 0; i < size; ++i) {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            v[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(x);
        }
        if (size >= kHeader) {
            v[0] = static_cast<std::uint8_t>('A' + s);
            for (int k = 0; k < 4; ++k) v[1 + k] = static_cast<std::uint8_t>(index >> (8 * k));
            v[5] = static_cast<std::uint8_t>(v[0] ^ v[1] ^ v[2] ^ v[3] ^ v[4] ^ 0x5A);
        }
        return v;
    }

    // Runs until every message has ended and both links are idle with
    // nothing on the air, or until `limit` ticks have passed.
    void run(long limit) {
        const long end = now_ + limit;
        while (now_ < end) {
            if (all_ended() && quiet()) return;
            long next = end;
            for (auto& s : st_) {
                next = std::min(next, s.due);
                if (s.next_to_queue < s.messages.size())
                    next = std::min(next, std::max(s.messages[s.next_to_queue].queue_at, now_ + 1));
            }
            for (const auto& t : air_) next = std::min(next, t.start <= now_ ? t.next_event() : t.start);
            if (next <= now_) next = now_ + 1;
            now_ = next;
            step();
        }
    }

    bool all_ended() const {
        for (const auto& s : st_)
            for (const auto& m : s.messages)
                if (m.confirmed + m.failed == 0) return false;
        return true;
    }
    bool quiet() const { return air_.empty() && held_[0].empty() && held_[1].empty(); }

private:
    void setup(int i, const char* local, const char* remote, const Fs1052LinkSettings& p) {
        Station& s = st_[i];
        s.link.fs1052_set_local_address(local, static_cast<int>(std::strlen(local)));
        s.link.fs1052_set_remote_address(remote, static_cast<int>(std::strlen(remote)));
        s.link.fs1052_set_parameters(p);
        s.link.fs1052_set_rate_callback([&s](const char* name) { s.mode = name; });
        s.link.fs1052_set_send_callback([this, i](const std::uint8_t* b, int n) { on_send(i, b, n); });
        s.link.fs1052_set_tick_hooks([this] { return count_; }, [&s](long d) { s.due = d; });
        if (p.trace) {
            s.link.fs1052_set_log_callback([this, &s](const char* t) {
                if (std::strncmp(t, "\r\n", 2) == 0) return;  // frame traces: the time line says enough
                std::fprintf(stderr, "%9.2f %c %s", static_cast<double>(now_) / 100.0, s.name, t);
            });
        }
        s.link.fs1052_enable();
    }

    static float preamble_seconds(const std::string& mode) {
        // Short interleave 0.6 s, long 4.8 s.
        return (!mode.empty() && mode.back() == 'L') ? 4.8f : 0.6f;
    }
    static int mode_index(const std::string& mode) {
        static const char* const names[] = {"75NS", "75NL",  "150S",  "150L",  "300S",  "300L",  "600S",
                                            "600L", "1200S", "1200L", "2400S", "2400L", "2400V", "4800S"};
        for (int k = 0; k < 14; ++k)
            if (mode == names[k]) return k;
        return 6;
    }

    void on_send(int i, const std::uint8_t* b, int n) {
        Station& s = st_[i];
        Fs1052RateRecord r;
        fs1052_set_rate_record(r, mode_index(s.mode));
        Transmission t;
        t.from = i;
        t.preamble_ticks = std::lround(preamble_seconds(s.mode) * 100.0f);
        t.block_ticks = std::lround(r.block_duration * 100.0f);
        t.bits_per_block = r.bits_per_block;
        const long blocks = (8L * n + kFs1052FlushBits + t.bits_per_block - 1) / t.bits_per_block;
        t.start = std::max(now_, s.busy_until);
        t.end = t.start + t.preamble_ticks + blocks * t.block_ticks;
        t.bytes.assign(b, b + n);
        const long start = t.start, end = t.end;
        s.busy_until = end;
        s.last_sent = start;
        air_.push_back(std::move(t));
        if (s.link.parameters().trace) {
            const bool data = n >= 4 && (b[3] & 3) == 1;
            std::fprintf(stderr, "%9.2f %c SENDS %s %d bytes at %s, %.2f s to %.2f s%s\n",
                         static_cast<double>(now_) / 100.0, s.name, data ? "DATA" : "CONTROL", n, s.mode.c_str(),
                         static_cast<double>(start) / 100.0, static_cast<double>(end) / 100.0,
                         data ? "" : describe_control(b, n).c_str());
        }
    }

    static std::string describe_control(const std::uint8_t* b, int n) {
        if (n < 9) return "";
        static const char* const ls[] = {"CALLING", "CALL ACK", "LINK UP", "DROPPING"};
        static const char* const ack[] = {"NULL ACK", "DATA ACK", "DATA ACK REQUEST", "HERALD ACK"};
        char line[200];
        std::snprintf(line, sizeof line, " (%s, %s, ack seq %d, frames %d, id %d, size %d, next %d, rx next %d)",
                      ls[b[8] & 3], ack[(b[8] >> 6) & 3], n >= 42 ? b[41] & 1 : -1, n >= 44 ? b[43] : -1,
                      n >= 45 ? b[44] : -1, n >= 49 ? (b[46] | (b[47] << 8) | (b[48] << 16)) / 8 : -1,
                      n >= 52 ? (b[49] | (b[50] << 8) | ((b[51] & 0x1F) << 16)) : -1,
                      n >= 56 ? (b[53] | (b[54] << 8) | ((b[55] & 0x1F) << 16)) : -1);
        return line;
    }

    // Whether the receiving station has keyed at any time from the start
    // of t to `until`: it heard nothing of t from then on.
    bool keyed_during(const Transmission& t, long until) const {
        for (const auto& u : air_)
            if (u.from != t.from && u.start < until && t.start < u.end) return true;
        for (const auto& u : past_)
            if (u.from != t.from && u.start < until && t.start < u.end) return true;
        return false;
    }

    void decide(Transmission& t) {
        std::uniform_real_distribution<double> u(0.0, 1.0);
        t.decided = true;
        t.dropped = faults_.drop > 0 && u(rng_) < faults_.drop;
        if (t.dropped) return;
        damage(t.bytes);
        t.reorder = faults_.reorder > 0 && u(rng_) < faults_.reorder;
    }

    // Hands the receiver what it has decoded of t by now.
    void progress(Transmission& t) {
        if (t.start > now_) return;
        if (!t.decided) decide(t);
        if (t.dropped || t.reorder || t.lost) return;
        Station& r = st_[1 - t.from];
        while (t.fed < t.bytes.size() && t.decoded_at(t.fed) <= now_) {
            if (keyed_during(t, t.decoded_at(t.fed))) {
                t.lost = true;
                return;
            }
            r.link.fs1052_parse_byte(t.bytes[t.fed++]);
        }
    }

    void damage(std::vector<std::uint8_t>& bytes) {
        std::uniform_real_distribution<double> u(0.0, 1.0);
        if (faults_.truncate > 0 && u(rng_) < faults_.truncate && !bytes.empty())
            bytes.resize(std::uniform_int_distribution<std::size_t>(0, bytes.size() - 1)(rng_));
        if (faults_.byte_error > 0 && !bytes.empty()) {
            std::geometric_distribution<long> gap(faults_.byte_error);
            for (long k = gap(rng_); k < static_cast<long>(bytes.size()); k += 1 + gap(rng_))
                bytes[static_cast<std::size_t>(k)] = static_cast<std::uint8_t>(rng_());
        }
        if (faults_.burst > 0 && !bytes.empty() && u(rng_) < faults_.burst) {
            const std::size_t at = std::uniform_int_distribution<std::size_t>(0, bytes.size() - 1)(rng_);
            const std::size_t n = std::uniform_int_distribution<std::size_t>(1, 500)(rng_);
            for (std::size_t k = at; k < bytes.size() && k < at + n; ++k) bytes[k] = static_cast<std::uint8_t>(rng_());
        }
    }

    void end_reception(int to) {
        Station& r = st_[to];
        for (int k = 0; k < 22; ++k) r.link.fs1052_parse_byte(0);  // the modem's flush bits
        r.link.fs1052_parser_reset();                              // sync lost at the end
    }
    void feed(int to, const std::vector<std::uint8_t>& bytes) {
        Station& r = st_[to];
        for (std::uint8_t b : bytes) r.link.fs1052_parse_byte(b);
        end_reception(to);
    }

    void end_transmission(Transmission& t) {
        std::uniform_real_distribution<double> u(0.0, 1.0);
        const int to = 1 - t.from;
        if (!t.decided) decide(t);
        progress(t);
        const bool heard = !t.lost && !keyed_during(t, t.end);
        const bool pass = heard && !t.dropped;
        std::deque<std::vector<std::uint8_t>>& held = held_[t.from];
        std::vector<std::vector<std::uint8_t>> arrive;
        if (heard && !t.dropped && !t.reorder) {
            // The rest of it, then the flush and the loss of sync.
            for (; t.fed < t.bytes.size(); ++t.fed) st_[to].link.fs1052_parse_byte(t.bytes[t.fed]);
        }
        if (!t.lost && t.fed > 0) end_reception(to);
        if (pass) {
            if (t.reorder) {
                held.push_back(t.bytes);
            } else {
                if (faults_.duplicate > 0 && u(rng_) < faults_.duplicate) arrive.push_back(t.bytes);
                // What was held back comes after this one.
                while (!held.empty()) {
                    arrive.push_back(held.front());
                    held.pop_front();
                }
            }
        }
        if (st_[t.from].link.parameters().trace)
            std::fprintf(stderr, "%9.2f %c's transmission %s\n", static_cast<double>(now_) / 100.0, st_[t.from].name,
                         !heard ? "COLLIDED" : (pass ? (t.reorder ? "HELD BACK" : "arrives") : "DROPPED"));
        for (const auto& bytes : arrive) feed(to, bytes);
        st_[t.from].link.fs1052_tx_finished();
    }

    void collect(int i) {
        Station& s = st_[i];
        Station& peer = st_[1 - i];
        while (Fs1052Indication* ind = s.link.fs1052_pop_indication()) {
            const int id = ind->user_message_id;
            if (ind->type == FS_IND_MESSAGE_CONFIRM || ind->type == FS_IND_MESSAGE_FAILED) {
                if (id >= 0 && id < static_cast<int>(s.messages.size())) {
                    AirMessage& m = s.messages[static_cast<std::size_t>(id)];
                    (ind->type == FS_IND_MESSAGE_CONFIRM ? m.confirmed : m.failed) += 1;
                    if (ind->type == FS_IND_MESSAGE_FAILED && m.delivered > 0 && std::getenv("FS1052_WHY"))
                        std::printf("FAILED DELIVERED: dsm %d, %s\n", s.dsm_before,
                                    s.current_before == id ? "current" : "waiting");
                    m.ended_at = now_;
                    s.last_progress = now_;
                }
            } else if (ind->type == FS_IND_MESSAGE_RECEIVED) {
                received(i, peer, ind->data);
            }
            Fs1052Link::fs1052_free_indication(ind);
        }
    }

    // A message from `peer` arrived at station i.
    void received(int i, Station& peer, const std::vector<std::uint8_t>& data) {
        Station& s = st_[i];
        const int from = 1 - i;
        if (!data.empty() && data.size() < kHeader) {
            for (AirMessage& m : peer.messages) {
                if (m.size != static_cast<int>(data.size()) || data != payload(from, 0, m.size, m.code)) continue;
                if (m.delivered > 0) ++s.duplicates;
                ++m.delivered;
                return;
            }
            ++s.corrupted;
            return;
        }
        if (data.size() < kHeader || data[0] != 'A' + from ||
            data[5] != static_cast<std::uint8_t>(data[0] ^ data[1] ^ data[2] ^ data[3] ^ data[4] ^ 0x5A)) {
            ++s.corrupted;
            return;
        }
        int index = 0;
        for (int k = 0; k < 4; ++k) index |= data[1 + k] << (8 * k);
        if (index < 0 || index >= static_cast<int>(peer.messages.size())) {
            ++s.corrupted;
            return;
        }
        AirMessage& m = peer.messages[static_cast<std::size_t>(index)];
        if (data != payload(from, index, m.size)) {
            if (s.link.parameters().trace) {
                const auto want = payload(from, index, m.size);
                std::size_t first = 0;
                while (first < data.size() && first < want.size() && data[first] == want[first]) ++first;
                std::fprintf(stderr, "%9.2f %c DELIVERED %zu BYTES OF %c's MESSAGE %d (%d bytes) WRONG FROM BYTE %zu\n",
                             static_cast<double>(now_) / 100.0, s.name, data.size(), peer.name, index, m.size, first);
            }
            ++s.corrupted;
            return;
        }
        if (s.link.parameters().trace)
            std::fprintf(stderr, "%9.2f %c DELIVERED %c's MESSAGE %d\n", static_cast<double>(now_) / 100.0, s.name,
                         peer.name, index);
        if (m.delivered > 0) {
            ++s.duplicates;
            if (s.link.parameters().trace)
                std::fprintf(stderr, "%9.2f %c DELIVERED %c's MESSAGE %d AGAIN\n", static_cast<double>(now_) / 100.0,
                             s.name, peer.name, index);
        }
        ++m.delivered;
    }

    void queue_due(int i) {
        Station& s = st_[i];
        while (s.next_to_queue < s.messages.size() && s.messages[s.next_to_queue].queue_at <= now_) {
            AirMessage& m = s.messages[s.next_to_queue];
            const auto data = payload(i, static_cast<int>(s.next_to_queue), m.size, m.code);
            if (s.link.fs1052_queue_message(data.data(), m.size, m.priority, static_cast<int>(s.next_to_queue), false) <
                0) {
                m.queue_at = now_ + 500;  // the queue is full: the user tries again in 5 s
                return;
            }
            m.queued = true;
            m.last_progress = now_;
            ++s.next_to_queue;
        }
    }

    void step() {
        // Transmissions that have ended reach the other side, in order.
        std::sort(air_.begin(), air_.end(), [](const Transmission& x, const Transmission& y) { return x.end < y.end; });
        for (auto& t : air_)
            if (t.end > now_) progress(t);
        while (!air_.empty() && air_.front().end <= now_) {
            Transmission t = std::move(air_.front());
            air_.erase(air_.begin());
            end_transmission(t);
            t.bytes.clear();
            past_.push_back(std::move(t));
        }
        // Only the ones that may still overlap a later transmission are kept.
        past_.erase(
            std::remove_if(past_.begin(), past_.end(), [&](const Transmission& t) { return t.end + 200000 < now_; }),
            past_.end());
        if (past_.size() > 8) past_.erase(past_.begin(), past_.end() - 8);
        for (int i = 0; i < 2; ++i) queue_due(i);
        count_ = now_ - 1;
        for (auto& s : st_)
            if (now_ >= s.due) s.link.fs1052_tick();
        count_ = now_;
        for (int i = 0; i < 2; ++i) collect(i);
        for (auto& s : st_) note_progress(s);
    }

    // The bytes each sending link holds acknowledged (the complete part and
    // the frames acknowledged beyond it), read off its slots.
    void note_progress(Station& s) {
        s.dsm_before = s.link.dsm_state();
        s.current_before = s.link.current_tx() >= 0 ? s.link.tx_slot(s.link.current_tx()).user_message_id : -1;
        for (int k = 0; k < kFs1052TxSlots; ++k) {
            const Fs1052MessageSlot& slot = s.link.tx_slot(k);
            if (!slot.in_use || slot.user_message_id < 0 || slot.user_message_id >= static_cast<int>(s.messages.size()))
                continue;
            AirMessage& m = s.messages[static_cast<std::size_t>(slot.user_message_id)];
            std::uint32_t acked = slot.complete;
            for (int k = 0; k < slot.ranges.in_use; ++k)
                acked += slot.ranges.length[slot.ranges.order[static_cast<std::size_t>(k)]];
            if (acked > m.acked) {
                m.acked = acked;
                m.last_progress = now_;
                s.last_progress = now_;
            }
        }
    }

    AirFaults faults_;
    std::mt19937_64 rng_;
    Station st_[2];
    std::vector<Transmission> air_;
    std::vector<Transmission> past_;
    std::deque<std::vector<std::uint8_t>> held_[2];
    long now_ = 0;
    long count_ = 0;
};
