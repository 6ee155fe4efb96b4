// The channel simulator's audio between station processes: each station's
// sound card runs on the stream backend, its transmit audio comes in on
// one file descriptor and its receive audio goes out on another, as raw
// 16-bit little-endian samples at 48 kHz.
//
// The relay mixes the channel one 26.25 ms block at a time, and a block is
// mixed only once every station on the air has sent its part of it: the
// stations' own sound-card clocks set the pace, and a station that is late
// (starved of CPU, stopped) holds the channel back instead of being heard
// as silence. Nothing is dropped, zero-filled or reordered on the way: a
// late station only delays what everyone hears.
//
// Each station's audio passes through kDepthBlocks of depth: a block is
// mixed once every station on the air has sent that many blocks past it.
// That is the path's delay (about 100 ms, as a sound card's and a radio's
// buffers give one on the air), and it takes up the stations' scheduling
// jitter without a wait.
//
// A station is on the air from the first audio it sends until its
// transmit stream ends (the station has closed it, or exited); a station
// that opens the stream again comes back on the air. A station that is not
// on the air is heard as silence and waited for by nobody; what it would
// hear is written as far as its stream takes it at once.
//
// A station whose clock is off the air's (ChansimConfig::clock_ppm) has
// its transmit audio resampled to the air's clock as it is read, and its
// receive audio to its own clock as it is written (chansim_clock.h); the
// blocks, depths and bounds here count the air's samples. A station on the
// air's clock passes unchanged. With a drift (ChansimConfig::clock_drift_ppm)
// every station's clock is set anew after each block mixed.
//
// A station may be given a simulated transceiver (set_radio): its CAT
// commands are read from the radio's pseudo-terminal as often as the
// stations' audio, stamped with the count of the station's own transmit
// samples read so far, and its transmit audio reaches the air only while
// the radio is keyed at that sample (the key-up time after its PTT
// command counted in); audio played while it is not keyed goes nowhere.
// Between two stations that both have radios, the receiver hears the
// transmitter only while it is not keyed itself and their dials are
// within 100 Hz, the difference
// (and the radios' frequency errors) applied as a frequency offset; the
// dials are looked at as each block is mixed, so a retune takes effect
// with the path's depth of delay, as the audio does. A station without a
// radio hears every station and is heard by every one, at no offset.
//
// Receive audio a station on the air does not read yet waits in the relay
// (up to kMaxHeldBlocks, about a minute), and so does the audio of
// stations ahead of the slowest one (the same bound; beyond it the relay
// stops reading that station, whose writes then wait).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "chansim_channel.h"
#include "chansim_clock.h"
#include "chansim_radio.h"

struct ChansimStation {
    int from_station = -1;  // the station's transmit audio (read)
    int to_station = -1;    // the station's receive audio (written)
};

struct ChansimStationCounts {
    long joins = 0;         // times it came on the air
    long sent = 0;          // blocks of its audio mixed
    long behind = 0;        // most blocks another station had waiting while the channel waited for this one
    long dropped_out = 0;   // blocks of its receive audio dropped while on the air (held too long)
    long long unkeyed = 0;  // samples of its transmit audio dropped because its radio was not keyed
    long long audio = 0;    // samples of its transmit audio read (its own clock)
    bool ended = false;     // its transmit stream has ended (no writer)
};

class ChansimRelay {
public:
    static constexpr int kBlock = 1260;          // samples, 26.25 ms
    static constexpr int kMaxHeldBlocks = 2286;  // most audio held per station and direction (60 s)
    static constexpr int kOffAirBlocks = 16;     // receive audio held for a station not on the air
    static constexpr int kDepthBlocks = 4;       // each station's audio held before its next block is mixed

    // The descriptors stay the caller's; they are switched to non-blocking.
    ChansimRelay(const ChansimConfig& config, std::vector<ChansimStation> stations);

    // Reads what the stations have sent and, when every station on the air
    // has sent kDepthBlocks past the next block (and one is on the air),
    // mixes that block and writes it out. True when a block was mixed.
    // Never blocks.
    bool step();
    // Mixes blocks as the stations' audio comes in until stop is set (or
    // after max_blocks blocks, when that is above 0).
    void run(const std::atomic<bool>& stop, long max_blocks = 0);

    // Gives station `station` a simulated transceiver, before the first
    // step. The radio must be ok().
    void set_radio(int station, std::unique_ptr<ChansimRadio> radio);
    const ChansimRadio* radio(int station) const { return state_[static_cast<std::size_t>(station)].radio.get(); }

    // Called from step() with each transmission the channel has carried,
    // once it has ended.
    void set_transmission_hook(std::function<void(const ChansimTransmission&)> hook) {
        on_transmission_ = std::move(hook);
    }
    // Ends the transmissions still on the air and reports them.
    void finish();

    const ChansimMixer& mixer() const { return mixer_; }
    long blocks() const { return blocks_; }
    const ChansimStationCounts& counts(int station) const { return state_[static_cast<std::size_t>(station)].counts; }
    bool on_air(int station) const { return state_[static_cast<std::size_t>(station)].on_air; }

private:
    // Bytes in order: appended at the back, taken from the front.
    struct Bytes {
        std::vector<std::uint8_t> data;
        std::size_t head = 0;
        std::size_t size() const { return data.size() - head; }
        const std::uint8_t* front() const { return data.data() + head; }
        void append(const std::uint8_t* p, std::size_t n) { data.insert(data.end(), p, p + n); }
        void consume(std::size_t n);
        void clear() {
            data.clear();
            head = 0;
        }
    };
    struct State {
        ChansimStation fds;
        Bytes in;   // transmit audio read, not yet mixed
        Bytes out;  // receive audio not yet written
        bool on_air = false;
        ChansimStationCounts counts;
        // Off the air's clock: the station's samples to the air's and back.
        std::unique_ptr<ChansimResampler> tx_clock, rx_clock;
        std::vector<std::uint8_t> tx_part;  // a sample's first byte, awaiting its second
        std::vector<std::int16_t> resampled;
        std::unique_ptr<ChansimRadio> radio;  // null: no radio
    };
    void service_radios();
    void set_paths();
    void take_audio(State& s, const std::uint8_t* p, std::size_t n);
    void read_station(State& s);
    void write_station(State& s, const std::int16_t* block);
    void flush_station(State& s);

    void report();

    ChansimConfig config_;
    ChansimMixer mixer_;
    std::function<void(const ChansimTransmission&)> on_transmission_;
    std::vector<State> state_;
    std::vector<std::vector<std::int16_t>> tx_, rx_;
    long blocks_ = 0;
};
