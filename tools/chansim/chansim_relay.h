// The channel simulator's audio between station processes: each station's
// sound card runs on the stream backend, its transmit audio comes in on
// one file descriptor and its receive audio goes out on another, as raw
// 16-bit little-endian samples at 48 kHz.
//
// Every 26.25 ms block the relay takes one block of every station's
// transmit audio, mixes it through the channel and hands each station its
// block of receive audio. Nothing waits on a station: a station that has
// sent too little is heard as silence (an underrun) until kPrimeBlocks of
// its audio wait again, one that sends faster than real time loses its
// oldest audio beyond kMaxBlocks (an overflow), and receive audio that a
// station does not read is dropped once kMaxBlocks wait for it.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "chansim_channel.h"

struct ChansimStation {
    int from_station = -1;  // the station's transmit audio (read)
    int to_station = -1;    // the station's receive audio (written)
};

struct ChansimStationCounts {
    long underruns = 0;   // blocks the station had not sent in time
    long overflows = 0;   // blocks of its transmit audio discarded as too late
    long dropped_out = 0; // blocks of its receive audio it did not take
    bool ended = false;   // its transmit stream has closed
};

class ChansimRelay {
public:
    static constexpr int kBlock = 1260;      // samples, 26.25 ms
    static constexpr int kPrimeBlocks = 4;   // transmit audio held back against scheduling jitter (105 ms)
    static constexpr int kMaxBlocks = 16;    // most audio held per station and direction (420 ms)

    // The descriptors stay the caller's; they are switched to non-blocking.
    ChansimRelay(const ChansimConfig& config, std::vector<ChansimStation> stations);

    // One block: reads what the stations have sent, mixes, writes. Never blocks.
    void step();
    // Steps every 26.25 ms of the monotonic clock until stop is set (or
    // after max_blocks blocks, when that is above 0).
    void run(const std::atomic<bool>& stop, long max_blocks = 0);

    const ChansimMixer& mixer() const { return mixer_; }
    long blocks() const { return blocks_; }
    const ChansimStationCounts& counts(int station) const { return state_[static_cast<std::size_t>(station)].counts; }

private:
    struct State {
        ChansimStation fds;
        std::vector<std::uint8_t> in_bytes;  // transmit audio read, not yet mixed
        bool primed = false;
        std::vector<std::uint8_t> out_bytes;  // receive audio not yet written
        ChansimStationCounts counts;
    };
    void read_station(State& s);
    void take_block(State& s, std::int16_t* block);
    void write_station(State& s, const std::int16_t* block);
    void flush_station(State& s);

    ChansimMixer mixer_;
    std::vector<State> state_;
    std::vector<std::vector<std::int16_t>> tx_, rx_;
    long blocks_ = 0;
};
