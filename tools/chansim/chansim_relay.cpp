#include "chansim_relay.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>

namespace {

constexpr std::size_t kBlockBytes = ChansimRelay::kBlock * sizeof(std::int16_t);
constexpr std::size_t kHeldBytes = ChansimRelay::kMaxHeldBlocks * kBlockBytes;
constexpr std::size_t kOffAirBytes = ChansimRelay::kOffAirBlocks * kBlockBytes;
constexpr std::size_t kDepthBytes = ChansimRelay::kDepthBlocks * kBlockBytes;

// Whether the relay has enough of a station's audio to mix its next
// block: the path's depth, or the last blocks of a stream that has ended.
bool has_next(std::size_t held, bool ended) { return held >= (ended ? kBlockBytes : kDepthBytes); }

void set_nonblocking(int fd) {
    if (fd < 0) return;
    const int flags = fcntl(fd, F_GETFL);
    if (flags >= 0) fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}

}  // namespace

void ChansimRelay::Bytes::consume(std::size_t n) {
    head += n;
    if (head == data.size()) {
        clear();
    } else if (head >= 65536 && head * 2 >= data.size()) {
        data.erase(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(head));
        head = 0;
    }
}

// NOLINTNEXTLINE(performance-unnecessary-value-param): read once, at start-up.
ChansimRelay::ChansimRelay(const ChansimConfig& config, std::vector<ChansimStation> stations)
    : config_(config), mixer_(config, static_cast<int>(stations.size())) {
    std::signal(SIGPIPE, SIG_IGN);  // a station gone ends its stream, not the relay
    for (const auto& s : stations) {
        set_nonblocking(s.from_station);
        set_nonblocking(s.to_station);
        State st;
        st.fds = s;
        const std::size_t i = state_.size();
        if ((i < config.clock_ppm.size() && config.clock_ppm[i] != 0.0) || config.clock_drift_ppm > 0.0) {
            const double ratio = chansim_clock_ratio(chansim_station_ppm(config, static_cast<int>(i), 0.0));
            st.tx_clock = std::make_unique<ChansimResampler>(1.0 / ratio);
            st.rx_clock = std::make_unique<ChansimResampler>(ratio);
        }
        state_.push_back(std::move(st));
        tx_.emplace_back(kBlock, 0);
        rx_.emplace_back(kBlock, 0);
    }
}

void ChansimRelay::take_audio(State& s, const std::uint8_t* p, std::size_t n) {
    if (!s.tx_clock && !s.radio) {
        s.counts.audio += static_cast<long long>(n / 2);
        s.in.append(p, n);
        return;
    }
    s.tx_part.insert(s.tx_part.end(), p, p + n);
    const std::size_t samples = s.tx_part.size() / 2;
    std::vector<std::int16_t> pcm(samples);
    std::memcpy(pcm.data(), s.tx_part.data(), samples * 2);
    s.tx_part.erase(s.tx_part.begin(), s.tx_part.begin() + static_cast<std::ptrdiff_t>(samples * 2));
    if (s.radio) {
        // What the station plays while its radio is not keyed goes nowhere.
        for (std::size_t k = 0; k < samples; ++k) {
            if (pcm[k] != 0 && !s.radio->keyed_at(s.counts.audio + static_cast<long long>(k))) {
                pcm[k] = 0;
                ++s.counts.unkeyed;
            }
        }
    }
    s.counts.audio += static_cast<long long>(samples);
    if (!s.tx_clock) {
        s.in.append(reinterpret_cast<const std::uint8_t*>(pcm.data()), samples * 2);
        return;
    }
    if (config_.clock_drift_ppm <= 0.0) {
        s.resampled.clear();
        s.tx_clock->process(pcm.data(), static_cast<int>(samples), s.resampled);
        s.in.append(reinterpret_cast<const std::uint8_t*>(s.resampled.data()), s.resampled.size() * 2);
        return;
    }
    // A drifting clock at the samples' own time: the air's time at which
    // each block of them will be mixed (the blocks mixed so far and the
    // station's audio already waiting), however far ahead of the air the
    // station writes.
    const int station = static_cast<int>(&s - state_.data());
    for (std::size_t at = 0; at < samples; at += kBlock) {
        const auto n = static_cast<int>(std::min<std::size_t>(kBlock, samples - at));
        const std::size_t waiting = s.in.size() / 2;  // samples
        const double seconds = (static_cast<double>(blocks_) * kBlock + static_cast<double>(waiting)) / 48000.0;
        s.tx_clock->set_ratio(1.0 / chansim_clock_ratio(chansim_station_ppm(config_, station, seconds)));
        s.resampled.clear();
        s.tx_clock->process(pcm.data() + at, n, s.resampled);
        s.in.append(reinterpret_cast<const std::uint8_t*>(s.resampled.data()), s.resampled.size() * 2);
    }
}

void ChansimRelay::read_station(State& s) {
    if (s.fds.from_station < 0) return;
    std::uint8_t buf[16384];
    // A station far ahead of the slowest one is read no further: its own
    // writes then wait.
    while (s.in.size() < kHeldBytes) {
        const ssize_t r = read(s.fds.from_station, buf, sizeof buf);
        if (r > 0) {
            if (!s.on_air) {
                s.on_air = true;
                ++s.counts.joins;
                // A stream opened anew starts its clock anew.
                if (s.tx_clock) s.tx_clock->reset();
                s.tx_part.clear();
            }
            s.counts.ended = false;
            take_audio(s, buf, static_cast<std::size_t>(r));
            continue;
        }
        if (r < 0 && errno == EINTR) continue;
        if (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            s.counts.ended = false;  // a writer is there
        } else {
            s.counts.ended = true;  // end of file: no writer (or the stream failed)
        }
        break;
    }
    if (s.counts.ended && s.on_air) {
        // What it sent before it left is still mixed, a last part block
        // completed with silence; then it is off the air.
        const std::size_t part = s.in.size() % kBlockBytes;
        if (part != 0) {
            const std::vector<std::uint8_t> zeros(kBlockBytes - part, 0);
            s.in.append(zeros.data(), zeros.size());
        }
        if (s.in.size() == 0) s.on_air = false;
    }
}

void ChansimRelay::flush_station(State& s) {
    while (s.out.size() > 0) {
        const ssize_t w = write(s.fds.to_station, s.out.front(), s.out.size());
        if (w > 0) {
            s.out.consume(static_cast<std::size_t>(w));
            continue;
        }
        if (w < 0 && errno == EINTR) continue;
        if (w < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
            // The station has gone: what it would have heard is lost.
            s.out.clear();
        }
        break;
    }
}

void ChansimRelay::write_station(State& s, const std::int16_t* block) {
    if (s.fds.to_station < 0) return;
    flush_station(s);
    if (s.out.size() + kBlockBytes > (s.on_air ? kHeldBytes : kOffAirBytes)) {
        if (s.on_air) ++s.counts.dropped_out;
        return;
    }
    if (s.rx_clock) {
        s.resampled.clear();
        s.rx_clock->process(block, kBlock, s.resampled);
        s.out.append(reinterpret_cast<const std::uint8_t*>(s.resampled.data()), s.resampled.size() * 2);
    } else {
        s.out.append(reinterpret_cast<const std::uint8_t*>(block), kBlockBytes);
    }
    flush_station(s);
}

void ChansimRelay::set_radio(int station, std::unique_ptr<ChansimRadio> radio) {
    state_[static_cast<std::size_t>(station)].radio = std::move(radio);
}

void ChansimRelay::service_radios() {
    for (State& s : state_)
        if (s.radio) s.radio->service(s.counts.audio);
}

void ChansimRelay::set_paths() {
    const int n = static_cast<int>(state_.size());
    for (int t = 0; t < n; ++t) {
        const ChansimRadio* tx = state_[static_cast<std::size_t>(t)].radio.get();
        if (!tx) continue;
        for (int r = 0; r < n; ++r) {
            const ChansimRadio* rx = state_[static_cast<std::size_t>(r)].radio.get();
            if (r == t || !rx) continue;
            // A transceiver hears nothing while it is keyed itself.
            double offset = 0.0;
            const bool heard =
                chansim_radios_hear(static_cast<double>(tx->dial_hz()), static_cast<double>(rx->dial_hz()), &offset,
                                    tx->frequency_error_hz(), rx->frequency_error_hz()) &&
                !rx->ptt();
            mixer_.set_path(t, r, heard, offset);
        }
    }
}

bool ChansimRelay::step() {
    // The radios' commands first: a PTT command the station wrote before
    // its audio is then taken before that audio.
    service_radios();
    bool any = false;
    bool ready = true;
    std::size_t most_waiting = 0;
    for (State& s : state_) {
        read_station(s);
        if (!s.on_air) continue;
        any = true;
        if (!has_next(s.in.size(), s.counts.ended)) ready = false;
        most_waiting = std::max(most_waiting, s.in.size());
    }
    if (!any || !ready) {
        for (State& s : state_) {
            if (s.on_air && !has_next(s.in.size(), s.counts.ended))
                s.counts.behind = std::max(s.counts.behind, static_cast<long>(most_waiting / kBlockBytes));
            flush_station(s);
        }
        return false;
    }
    std::vector<const std::int16_t*> tx;
    std::vector<std::int16_t*> rx;
    for (std::size_t i = 0; i < state_.size(); ++i) {
        State& s = state_[i];
        if (s.on_air) {
            std::memcpy(tx_[i].data(), s.in.front(), kBlockBytes);
            s.in.consume(kBlockBytes);
            ++s.counts.sent;
            if (s.counts.ended && s.in.size() == 0) s.on_air = false;
        } else {
            std::fill(tx_[i].begin(), tx_[i].end(), std::int16_t{0});
        }
        tx.push_back(tx_[i].data());
        rx.push_back(rx_[i].data());
    }
    set_paths();
    mixer_.process(tx.data(), rx.data(), kBlock);
    for (std::size_t i = 0; i < state_.size(); ++i) write_station(state_[i], rx_[i].data());
    ++blocks_;
    if (config_.clock_drift_ppm > 0.0) {
        // The receive side's drift, a block at a time as the air is mixed
        // (the transmit side's follows its own samples, take_audio()).
        const double seconds = static_cast<double>(blocks_) * kBlock / 48000.0;
        for (std::size_t i = 0; i < state_.size(); ++i) {
            State& s = state_[i];
            if (!s.rx_clock) continue;
            s.rx_clock->set_ratio(chansim_clock_ratio(chansim_station_ppm(config_, static_cast<int>(i), seconds)));
        }
    }
    report();
    return true;
}

void ChansimRelay::report() {
    for (const ChansimTransmission& t : mixer_.take_transmissions())
        if (on_transmission_) on_transmission_(t);
}

void ChansimRelay::finish() {
    mixer_.finish();
    report();
}

void ChansimRelay::run(const std::atomic<bool>& stop, long max_blocks) {
    std::vector<pollfd> wait;
    while (!stop.load(std::memory_order_acquire)) {
        while (step()) {
            if (max_blocks > 0 && blocks_ >= max_blocks) return;
            if (stop.load(std::memory_order_acquire)) return;
        }
        // Wait for the audio the channel needs next, or for room to write.
        // A station off the air is looked at every 20 ms instead: a FIFO
        // without a writer reads as its end at once and polls as hung up
        // without end.
        wait.clear();
        bool off_air = false;
        for (const State& s : state_) {
            if (s.on_air && !has_next(s.in.size(), s.counts.ended) && s.fds.from_station >= 0)
                wait.push_back({s.fds.from_station, POLLIN, 0});
            if (!s.on_air) off_air = true;
            if (s.out.size() > 0) wait.push_back({s.fds.to_station, POLLOUT, 0});
            if (s.radio)
                wait.push_back({s.radio->fd(), static_cast<short>(POLLIN | (s.radio->wants_write() ? POLLOUT : 0)), 0});
        }
        poll(wait.data(), wait.size(), off_air ? 20 : 250);
    }
}
