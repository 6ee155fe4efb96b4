// The HF channel between stations: for every pair of stations a direction
// of its own (a transmitter's audio as the receiver hears it: the
// two-path fading model, a frequency offset, a path loss), summed at each
// receiver with that receiver's own noise floor.
//
// The fading model has two paths of equal mean power (half each, so the
// channel's mean gain is one), each with a complex gain of Gaussian Doppler
// spectrum (spread = two sigma) fading independently of the other; the
// second path arrives delay_ms after the first. The gains act on the
// analytic signal of the transmitted audio, so that a frequency offset
// shifts the audio's whole spectrum and only the real part is heard.
//
// The noise floor is the receiver's own and stays put: white Gaussian
// noise whose power in 3 kHz is that of a full-scale tone as sent (32767
// LSB peak, 32767^2 / 2 LSB^2), times the channel's gain, snr_db below it.
// Nothing received changes it. Each transmitter arrives at its own level:
// the power it played, times the channel's gain, times the path loss of its
// station pair. So a transmission's SNR in 3 kHz is its power as sent, in
// dB against a full-scale tone, plus snr_db, minus the pair's loss; an
// ALE call and the quieter modem frames after it arrive at the levels they
// were sent with. "In 3 kHz": the noise's density times 3 kHz, whatever
// the passband; the noise is white over the 24 kHz of a 48 kHz stream
// before the passband, so 3/24 of its variance is that figure.
//
// A transmission is a run of keyed blocks (26.25 ms, above -50 dB full
// scale) of one transmitter. A step in level of more than 2 dB inside a run
// (an ALE call followed at once by a modem's frames) begins a new
// transmission, so each part is reported with its own level; a one-block
// step at a run's end (its last, partly filled block) stays with the part
// before. Each transmission's SNR is reported per receiver: its power as
// sent times the direction's gain against the floor (exact, for the
// samples of whole keyed blocks), and as it arrived (through the fading
// paths), against the same floor.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "chansim_fading.h"

// The standard channels: the paths' differential delay and the Doppler
// spread (two sigma).
enum ChansimPresetId : int {
    CHANSIM_PRESET_AWGN = 0,      // no fading
    CHANSIM_PRESET_GOOD = 1,      // ITU-R F.520 good
    CHANSIM_PRESET_MODERATE = 2,  // ITU-R F.520 moderate
    CHANSIM_PRESET_POOR = 3,      // ITU-R F.520 poor
    CHANSIM_PRESET_FLUTTER = 4,   // ITU-R F.520 flutter
    CHANSIM_PRESET_ALE_POOR = 5,  // the ALE receiver's test channel, poor
    // The serial-tone modem standard's two-path channels beyond F.520's
    // (its 2 ms / 1 Hz row is CCIR poor).
    CHANSIM_PRESET_2MS_05HZ = 6,
    CHANSIM_PRESET_2MS_5HZ = 7,
    CHANSIM_PRESET_5MS_1HZ = 8,
    CHANSIM_PRESET_5MS_5HZ = 9,
    CHANSIM_PRESET_COUNT = 10,
};

struct ChansimPreset {
    ChansimPresetId id;
    std::string_view name;  // as the tool's --channel option takes it
    double delay_ms;
    double spread_hz;
};

inline constexpr std::array kChansimPresets{
    ChansimPreset{CHANSIM_PRESET_AWGN, "awgn", 0.0, 0.0},
    ChansimPreset{CHANSIM_PRESET_GOOD, "good", 0.5, 0.1},
    ChansimPreset{CHANSIM_PRESET_MODERATE, "moderate", 1.0, 0.5},
    ChansimPreset{CHANSIM_PRESET_POOR, "poor", 2.0, 1.0},
    ChansimPreset{CHANSIM_PRESET_FLUTTER, "flutter", 0.5, 10.0},
    ChansimPreset{CHANSIM_PRESET_ALE_POOR, "ale-poor", 2.2, 1.0},
    ChansimPreset{CHANSIM_PRESET_2MS_05HZ, "2ms-0.5hz", 2.0, 0.5},
    ChansimPreset{CHANSIM_PRESET_2MS_5HZ, "2ms-5hz", 2.0, 5.0},
    ChansimPreset{CHANSIM_PRESET_5MS_1HZ, "5ms-1hz", 5.0, 1.0},
    ChansimPreset{CHANSIM_PRESET_5MS_5HZ, "5ms-5hz", 5.0, 5.0},
};
static_assert(kChansimPresets.size() == CHANSIM_PRESET_COUNT);
static_assert([] {
    for (std::size_t i = 0; i < kChansimPresets.size(); ++i)
        if (kChansimPresets[i].id != static_cast<int>(i)) return false;
    return true;
}());

// Null for an unknown name. "white" is another name for awgn.
const ChansimPreset* chansim_find_preset(std::string_view name);

// A path loss between two stations (from 0), the same both ways.
struct ChansimLoss {
    int a = 0, b = 0;
    double db = 0.0;  // 0 to 150
};

struct ChansimConfig {
    bool noise = false;  // a noise floor at snr_db, white across the receiver's passband
    // The noise left white up to 24 kHz (the sound card's hiss, a wide SDR
    // passband) instead of shaped by the receiver's passband; its density
    // is the same, so the SNR in 3 kHz is too.
    bool white_to_24k = false;
    // In 3 kHz, a full-scale tone as sent (times the gain) over the floor.
    double snr_db = 0.0;
    // Path losses by station pair; a pair not listed has none.
    std::vector<ChansimLoss> loss;
    bool fading = false;     // two fading paths (else one steady path of gain 1)
    double delay_ms = 0.0;   // second path's delay, 0 to 10 ms (rounded to a 48 kHz sample)
    double spread_hz = 0.0;  // Doppler spread (two sigma), > 0 when fading
    // How each fading path's gain is made (chansim_fading.h).
    ChansimFadingModel fading_model = ChansimFadingModel::Filtered;
    double offset_hz = 0.0;  // frequency offset, -1000 to +1000 Hz
    std::uint64_t seed = 1;  // one seed gives one channel, on any machine
    // Received power of a full-scale transmitted tone, dB relative to that
    // tone. NaN chooses it from the SNR so that signal and noise together
    // sit 18 dB under full scale (room for two paths in phase and noise peaks).
    double level_db = NAN;
    // Each station's sample clock against the air's, ppm (fast when
    // positive), stations in order; a station past the list keeps the air's.
    std::vector<double> clock_ppm;
    // Each clock wandering slowly about its own rate, as a sound card's
    // crystal does as it warms: up to this many ppm either side, a sine of
    // clock_drift_period_s, each station at a phase of its own (from the
    // seed). 0: steady clocks.
    double clock_drift_ppm = 0.0;
    double clock_drift_period_s = 300.0;
};

// Station `station`'s clock (from 0) after `seconds` of the air, ppm.
double chansim_station_ppm(const ChansimConfig& config, int station, double seconds);

// Sets fading, delay and spread from a preset.
void chansim_apply_preset(ChansimConfig& config, const ChansimPreset& preset);
// Empty when the configuration can be run, else what is wrong.
std::string chansim_check_config(const ChansimConfig& config);

// A real signal's analytic signal (a 511-tap Blackman-windowed Hilbert
// transformer, flat within 0.1 dB from about 250 Hz to 23.75 kHz), delayed
// by 255 samples.
class ChansimAnalytic {
public:
    ChansimAnalytic();
    void process(const double* in, int n, ChansimComplex* out);
    static constexpr int kDelay = 255;

private:
    std::vector<double> h_;     // odd taps only hold the transformer
    std::vector<double> line_;  // twice over for a straight read
    int pos_ = 0;
};

// The receiver's passband, 250 to 3,500 Hz at -3 dB: the radio's filter in front of
// the sound card, which shapes the noise a station hears (fourth-order
// Butterworth high-pass and low-pass, gain 1 inside), so the noise's
// density inside is that of the white noise it was made from.
class ChansimPassband {
public:
    ChansimPassband();
    double process(double x);

private:
    struct Biquad {
        double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
        double z1 = 0.0, z2 = 0.0;
        double step(double x);
    };
    std::array<Biquad, 4> stages_;
};

// One direction from a transmitter to a receiver, without the noise.
class ChansimPath {
public:
    // part numbers this direction's fading generators (0, 1, 2 ...).
    ChansimPath(const ChansimConfig& config, std::uint64_t part);
    // Analytic input to analytic output.
    void process(const ChansimComplex* in, int n, ChansimComplex* out);
    // The frequency offset from the next sample on; the phase runs on
    // without a jump.
    void set_offset(double hz);
    double offset() const { return offset_hz_; }

private:
    bool fading_ = false;
    int delay_ = 0;  // second path's delay in samples
    std::unique_ptr<ChansimDoppler> first_, second_;
    std::vector<ChansimComplex> history_;  // the last delay_ inputs, oldest first in ring order
    int hpos_ = 0;
    double offset_hz_ = 0.0;
    double phase_base_ = 0.0;    // cycles at sample base_sample_
    long long base_sample_ = 0;  // where the offset last changed
    long long sample_ = 0;       // samples since the start, for the offset's phase
};

// One transmission the channel carried.
struct ChansimTransmission {
    int station = -1;       // the transmitter, from 0
    long long start = 0;    // its first sample, counted on the air from the start
    long long samples = 0;  // its length (whole blocks)
    double power = 0.0;     // its average power as sent, LSB^2
    int receivers = 0;      // stations that heard some of it
    // Per station (from 0): its average power as sent times the direction's
    // gain against the receiver's noise in 3 kHz over the samples it heard,
    // dB; NaN without noise, for the transmitter and where not heard.
    std::vector<double> snr_db;
    // The same with the signal as it arrived (through the fading paths).
    std::vector<double> received_snr_db;
    double snr_at(int rx) const {
        return rx >= 0 && static_cast<std::size_t>(rx) < snr_db.size() ? snr_db[static_cast<std::size_t>(rx)] : NAN;
    }
    double received_snr_at(int rx) const {
        return rx >= 0 && static_cast<std::size_t>(rx) < received_snr_db.size()
                   ? received_snr_db[static_cast<std::size_t>(rx)]
                   : NAN;
    }
};

// Every station's receive audio from every station's transmit audio.
class ChansimMixer {
public:
    ChansimMixer(const ChansimConfig& config, int stations);

    // tx[i]: the n samples station i transmitted; rx[j]: the n samples
    // station j hears (everyone's it can hear but its own, each through
    // its own direction, plus its noise).
    void process(const std::int16_t* const* tx, std::int16_t* const* rx, int n);

    // Whether receiver rx hears transmitter tx, and the direction's
    // frequency offset on top of the configured one (from the next block
    // on). Every direction starts heard, without an extra offset.
    void set_path(int tx, int rx, bool heard, double extra_offset_hz);
    bool heard(int tx, int rx) const { return heard_[static_cast<std::size_t>(tx * stations_ + rx)]; }

    // The transmissions that have ended since the last call, in the order
    // they ended; finish() ends the ones still on the air.
    std::vector<ChansimTransmission> take_transmissions();
    void finish();

    int stations() const { return stations_; }
    double gain() const { return gain_; }
    // The amplitude gain from transmitter tx to receiver rx: the channel's
    // gain and the pair's path loss.
    double path_gain(int tx, int rx) const { return path_gain_[static_cast<std::size_t>(tx * stations_ + rx)]; }
    // Every receiver's noise floor: its power in 3 kHz (LSB^2) and the
    // white noise's sigma before the passband (LSB per sample); 0 without
    // noise.
    double noise_3k() const { return noise_3k_; }
    double noise_sigma() const;
    // Over all transmissions so far (those on the air included): their
    // power against the noise in 3 kHz (dB; NaN before any or without noise).
    double measured_snr_db() const;
    long clipped_samples() const { return clipped_; }

private:
    // A transmitter's current transmission and what it adds up.
    struct Sending {
        bool on = false;
        bool after_step = false;  // began at a step in level, not after silence
        ChansimTransmission t;
        long blocks = 0;
        double energy = 0.0;        // all its samples squared
        double first_power = 0.0;   // its first block's
        double level_energy = 0.0;  // its blocks after the first
        double level_samples = 0.0;
        std::vector<bool> heard_by;    // per receiver
        std::vector<double> signal;    // per receiver: sent power x gain^2, summed over the samples heard
        std::vector<double> received;  // per receiver: received signal power, the same samples
        std::vector<double> noise;     // per receiver: noise variance in 3 kHz, the same samples
        double level() const;
    };
    void begin(int t, bool after_step);
    void end(int t);
    void publish(Sending& s);  // ends it and reports it

    ChansimConfig config_;
    int stations_;
    double gain_ = 1.0;
    double noise_3k_ = 0.0;                            // LSB^2, 0 without noise
    std::vector<double> path_gain_;                    // [tx * stations + rx]
    std::vector<ChansimAnalytic> analytic_;            // per transmitter
    std::vector<std::unique_ptr<ChansimPath>> paths_;  // [tx * stations + rx], null on the diagonal
    std::vector<bool> heard_;                          // [tx * stations + rx]
    std::vector<ChansimRng> noise_;                    // per receiver
    std::vector<ChansimPassband> passband_;            // per receiver
    std::vector<Sending> sending_;                     // per transmitter
    // A transmission that ended at a step in level, held until the next
    // shows whether it was only the last block of this one.
    std::vector<Sending> held_;  // per transmitter, .on when held
    std::vector<ChansimTransmission> ended_;
    double total_signal_ = 0.0, total_noise_ = 0.0;  // over ended transmissions
    long long sample_ = 0;
    long clipped_ = 0;
    std::vector<double> real_;
    std::vector<ChansimComplex> path_out_;
    std::vector<std::vector<ChansimComplex>> tx_analytic_;
    std::vector<std::vector<double>> rx_sum_;
};
