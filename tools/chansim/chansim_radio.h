// A simulated transceiver for a station of the channel simulator: the radio
// sits at the master side of a pseudo-terminal it opens itself, and the
// station's CAT port opens the slave (path()). It speaks the computer-control
// protocol of one real radio model, as the radio does: it is tuned, changes
// mode, goes into split and is keyed and unkeyed by commands only (a
// pseudo-terminal carries no RTS or DTR line), and it answers reads with
// its own state.
//
// Models: "ic-746" and "ic-7000" (Icom CI-V, addresses 56 and 70, the
// frame echoed as the shared CI-V bus does, FB for what the radio did and FA
// for what the model does not do), "ts-2000" and "ts-480" (Kenwood text
// commands ended by ';', "?;" for a command the radio does not know).
//
// Time is counted in the station's transmit samples at 48 kHz: the caller
// says at which sample it read the bytes (service()), and the radio's
// transmitter is on the air from the PTT-on command plus the key-up time
// until the PTT-off command. The count must not go back (a station that
// opens its stream again keeps counting on). Everything is non-blocking;
// a lock guards the state, so the radio may be serviced on one thread and
// looked at from another.
//
// On the air, for a transmitting radio tx and a receiving radio rx at the
// transmitter's sample s:
//     double offset;
//     bool heard = tx.keyed_at(s) && !rx.ptt() &&
//                  chansim_radios_hear(tx.dial_hz(), rx.dial_hz(), &offset,
//                                      tx.frequency_error_hz(), rx.frequency_error_hz());
// (a transceiver hears nothing while it is keyed itself).
#pragma once

#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

struct ChansimRadioOptions {
    std::string model = "ic-746";    // one of chansim_radio_models()
    long long key_up_samples = 960;  // PTT-on command to audio on the air (20 ms), >= 0
    double ppm = 0.0;                // the radio's frequency error in ppm of the dial, within +-1000
};

// The model names the options take, in the order they are listed.
std::vector<std::string> chansim_radio_models();

// Empty when the options can be used, else what is wrong (an unknown model
// is answered with the list of known ones).
std::string chansim_radio_check(const ChansimRadioOptions& options);

// Whether a receiver hears a transmitter, and at which audio offset.
// Heard only when the two dial frequencies are within 100 Hz of each other
// (100 Hz apart is still heard). *offset_hz (when not null, and set also
// when not heard) is where the transmitter's audio lands in the receiver's
// audio, relative to where it was sent, for upper sideband:
//     offset = (tx_dial_hz + tx_error_hz) - (rx_dial_hz + rx_error_hz)
// so a positive offset moves the received audio up. The errors are each
// radio's frequency_error_hz(): a radio whose error is positive is really
// that much above its dial.
bool chansim_radios_hear(double tx_dial_hz, double rx_dial_hz, double* offset_hz, double tx_error_hz = 0.0,
                         double rx_error_hz = 0.0);

class ChansimRadio {
public:
    // Every radio starts on kStartHz, upper sideband, VFO A on both sides,
    // split off, not keyed.
    static constexpr long long kStartHz = 7000000;
    static constexpr int kSampleRate = 48000;

    // Opens the pseudo-terminal; ok() is false and error() says why when the
    // options are bad or the pseudo-terminal cannot be made.
    explicit ChansimRadio(const ChansimRadioOptions& options);
    ~ChansimRadio();
    ChansimRadio(const ChansimRadio&) = delete;
    ChansimRadio& operator=(const ChansimRadio&) = delete;

    bool ok() const { return master_ >= 0; }
    const std::string& error() const { return error_; }
    // The slave's path, for the station's CAT port.
    const std::string& path() const { return path_; }
    // The master side, non-blocking: poll it for POLLIN, and for POLLOUT
    // while wants_write() (replies the line has not taken yet).
    int fd() const { return master_; }
    bool wants_write() const;
    const std::string& model() const { return model_; }

    // Reads what the station has written, acts on every whole command
    // (stamped with sample: the station's transmit sample count when the
    // bytes were read) and writes the answers. Partial commands wait for
    // the rest; garbage is dropped. Never blocks. Returns the bytes read.
    std::size_t service(long long sample);

    // True while the radio's transmitter is on the air at that sample: from
    // the PTT-on command's sample plus the key-up time until the PTT-off
    // command's sample. The last 64 keyings are remembered, so a sample
    // somewhat in the past is answered as it was.
    bool keyed_at(long long sample) const;
    // The PTT state the commands left (without the key-up time).
    bool ptt() const;
    // The frequency the radio is on now: the transmit VFO's while the PTT
    // is on (in split that is the other VFO), else the receive VFO's.
    long long dial_hz() const;
    long long rx_dial_hz() const;
    long long tx_dial_hz() const;
    bool split() const;
    // The receive VFO's mode as the protocol writes it: the CI-V mode byte
    // (01 USB) or the Kenwood MD digit (2 USB).
    int mode() const;
    // The radio's frequency error at its present dial (ppm of dial_hz()).
    double frequency_error_hz() const;

    // Counts for the tests: whole commands acted on, and commands or bytes
    // refused or dropped as garbage.
    long commands() const;
    long rejected() const;

private:
    struct Vfo {
        long long hz = kStartHz;
        int mode = 0;
        int filter = 1;  // CI-V: the filter the mode was set with
    };
    struct Keying {
        long long on = 0;
        long long off = -1;  // -1 while still keyed
    };

    void take_locked(std::string_view bytes, long long sample);
    void civ_locked(long long sample);
    void civ_frame_locked(const std::string& frame, long long sample);
    void kenwood_locked(long long sample);
    void kenwood_command_locked(const std::string& cmd, long long sample);
    void key_locked(bool on, long long sample);
    void reply_locked(std::string_view bytes);
    void flush_locked();
    long long tx_hz_locked() const;
    long long dial_locked() const;

    mutable std::mutex lock_;
    std::string error_;
    std::string path_;
    std::string model_;
    int master_ = -1;
    int keep_slave_ = -1;  // keeps the slave side open while no station has it
    int family_ = 0;
    std::uint8_t civ_address_ = 0;
    int kenwood_id_ = 0;
    long long max_hz_ = 0;
    long long key_up_ = 960;
    double ppm_ = 0.0;

    Vfo vfo_[2];
    int rx_vfo_ = 0;  // CI-V: the selected VFO; Kenwood: FR
    int tx_vfo_ = 0;  // Kenwood: FT (CI-V transmits on the other VFO in split)
    bool split_ = false;
    bool ptt_ = false;
    bool tuner_ = false;
    std::deque<Keying> keyings_;
    std::vector<std::pair<std::string, std::string>> settings_;  // Kenwood settings stored as sent

    std::string in_;      // bytes of a command not yet whole
    bool noise_ = false;  // Kenwood: a command too long was dropped, its ';' is still to come
    std::string out_;     // answers the line has not taken yet
    long commands_ = 0;
    long rejected_ = 0;
};
