#include "chansim_relay.h"

#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

namespace {

constexpr std::size_t kBlockBytes = ChansimRelay::kBlock * sizeof(std::int16_t);
constexpr long kBlockNs = 26250000L;

void set_nonblocking(int fd) {
    if (fd < 0) return;
    const int flags = fcntl(fd, F_GETFL);
    if (flags >= 0) fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}

}  // namespace

ChansimRelay::ChansimRelay(const ChansimConfig& config, std::vector<ChansimStation> stations)
    : mixer_(config, static_cast<int>(stations.size())) {
    std::signal(SIGPIPE, SIG_IGN);  // a station gone ends its stream, not the relay
    for (const auto& s : stations) {
        set_nonblocking(s.from_station);
        set_nonblocking(s.to_station);
        State st;
        st.fds = s;
        state_.push_back(std::move(st));
        tx_.emplace_back(kBlock, 0);
        rx_.emplace_back(kBlock, 0);
    }
}

void ChansimRelay::read_station(State& s) {
    if (s.fds.from_station < 0 || s.counts.ended) return;
    std::uint8_t buf[16384];
    for (;;) {
        const ssize_t r = read(s.fds.from_station, buf, sizeof buf);
        if (r > 0) {
            s.in_bytes.insert(s.in_bytes.end(), buf, buf + r);
            continue;
        }
        if (r == 0) {
            s.counts.ended = true;
        } else if (errno == EINTR) {
            continue;
        } else if (errno != EAGAIN && errno != EWOULDBLOCK) {
            s.counts.ended = true;
        }
        break;
    }
    const std::size_t limit = kMaxBlocks * kBlockBytes;
    if (s.in_bytes.size() > limit) {
        // Keep the newest audio, whole samples, primed depth.
        std::size_t excess = s.in_bytes.size() - kPrimeBlocks * kBlockBytes;
        excess -= excess % sizeof(std::int16_t);
        s.counts.overflows += static_cast<long>(excess / kBlockBytes);
        s.in_bytes.erase(s.in_bytes.begin(), s.in_bytes.begin() + static_cast<std::ptrdiff_t>(excess));
    }
}

void ChansimRelay::take_block(State& s, std::int16_t* block) {
    if (!s.primed && s.in_bytes.size() >= kPrimeBlocks * kBlockBytes) s.primed = true;
    if (!s.primed || s.in_bytes.size() < kBlockBytes) {
        if (s.primed) {
            ++s.counts.underruns;
            s.primed = false;
        }
        std::memset(block, 0, kBlockBytes);
        return;
    }
    std::memcpy(block, s.in_bytes.data(), kBlockBytes);
    s.in_bytes.erase(s.in_bytes.begin(), s.in_bytes.begin() + kBlockBytes);
}

void ChansimRelay::flush_station(State& s) {
    std::size_t done = 0;
    while (done < s.out_bytes.size()) {
        const ssize_t w = write(s.fds.to_station, s.out_bytes.data() + done, s.out_bytes.size() - done);
        if (w > 0) {
            done += static_cast<std::size_t>(w);
            continue;
        }
        if (w < 0 && errno == EINTR) continue;
        if (w < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
            // The station has gone: what it would have heard is lost.
            done = s.out_bytes.size();
        }
        break;
    }
    s.out_bytes.erase(s.out_bytes.begin(), s.out_bytes.begin() + static_cast<std::ptrdiff_t>(done));
}

void ChansimRelay::write_station(State& s, const std::int16_t* block) {
    if (s.fds.to_station < 0) return;
    flush_station(s);
    if (s.out_bytes.size() + kBlockBytes > kMaxBlocks * kBlockBytes) {
        ++s.counts.dropped_out;
        return;
    }
    const auto* p = reinterpret_cast<const std::uint8_t*>(block);
    s.out_bytes.insert(s.out_bytes.end(), p, p + kBlockBytes);
    flush_station(s);
}

void ChansimRelay::step() {
    std::vector<const std::int16_t*> tx;
    std::vector<std::int16_t*> rx;
    for (std::size_t i = 0; i < state_.size(); ++i) {
        read_station(state_[i]);
        take_block(state_[i], tx_[i].data());
        tx.push_back(tx_[i].data());
        rx.push_back(rx_[i].data());
    }
    mixer_.process(tx.data(), rx.data(), kBlock);
    for (std::size_t i = 0; i < state_.size(); ++i) write_station(state_[i], rx_[i].data());
    ++blocks_;
}

void ChansimRelay::run(const std::atomic<bool>& stop, long max_blocks) {
    timespec deadline{};
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    while (!stop.load(std::memory_order_acquire)) {
        step();
        if (max_blocks > 0 && blocks_ >= max_blocks) return;
        deadline.tv_nsec += kBlockNs;
        while (deadline.tv_nsec >= 1000000000L) {
            deadline.tv_nsec -= 1000000000L;
            ++deadline.tv_sec;
        }
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        const long long behind = (static_cast<long long>(now.tv_sec) - deadline.tv_sec) * 1000000000LL +
                                 (now.tv_nsec - deadline.tv_nsec);
        if (behind > 4 * kBlockNs) deadline = now;  // far behind after a stall: no burst to catch up
        if (behind > 0) continue;
        while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {
            if (stop.load(std::memory_order_acquire)) return;
        }
    }
}
