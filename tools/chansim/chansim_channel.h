// The HF channel between stations: for every pair of stations a direction
// of its own (a transmitter's audio as the receiver hears it: the
// two-path fading model, a frequency offset), summed at each receiver with
// that receiver's white Gaussian noise.
//
// The fading model has two paths of equal mean power (half each, so the
// channel's mean gain is one), each with a complex gain of Gaussian Doppler
// spectrum (spread = two sigma) fading independently of the other; the
// second path arrives delay_ms after the first. The gains act on the
// analytic signal of the transmitted audio, so that a frequency offset
// shifts the audio's whole spectrum and only the real part is heard.
//
// The SNR is that of each transmission: its average power as sent (times
// the channel's gain; the fading paths' mean gain is one) against the noise
// power in 3 kHz over its own samples. The noise is white over the 24 kHz
// of a 48 kHz stream, so 3/24 of its variance falls into 3 kHz.
//
// A transmission is a run of keyed blocks (26.25 ms, above -50 dB full
// scale) of one transmitter. A step in level of more than 2 dB inside a run
// (an ALE call followed at once by a modem's frames) begins a new
// transmission, so each part gets its own level; a one-block step at a
// run's end (its last, partly filled block) stays with the part before.
//
// What is exact and what is approximate: the mixer sees a whole block before
// it makes that block's noise, so each block's noise follows the level of
// the transmission so far, with the transmission's first block left out
// once there is a second (a first block is mostly only partly filled). For
// a transmission of steady power (the ALE tones, the serial-tone modem) the
// noise is therefore right from its first block and its SNR exact but for
// the 26 ms of a partly filled first or last block, which shifts a
// transmission of a second by well under 0.1 dB. A transmission whose
// power wanders gets noise following its mean so far, not its final mean.
// A receiver that hears no keyed transmitter keeps the noise of the last
// one it heard (before the first, that of a full-scale tone); one that
// hears two at once gets the noise of the stronger.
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

struct ChansimConfig {
    bool noise = false;  // add Gaussian noise at snr_db, white across the receiver's passband
    // The noise left white up to 24 kHz (the sound card's hiss, a wide SDR
    // passband) instead of shaped by the receiver's passband; its density
    // is the same, so the SNR in 3 kHz is too.
    bool white_to_24k = false;
    double snr_db = 0.0;     // in 3 kHz, against each transmission's average power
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
    // Its average power (times the gain) against the noise in 3 kHz over
    // the samples each receiver heard of it, dB; NaN without noise or when
    // nobody heard it.
    double snr_db = NAN;
    // The same with the signal as it arrived (through the fading paths).
    double received_snr_db = NAN;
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
    // The level (LSB^2, as sent) receiver rx's noise is set against now.
    double noise_level(int rx) const { return level_[static_cast<std::size_t>(rx)]; }
    double noise_sigma(int rx) const;  // LSB per sample, 0 without noise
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
        std::vector<bool> heard_by;  // per receiver
        double signal = 0.0;         // sent power x gain^2, summed over the samples heard, all receivers
        double received = 0.0;       // received signal power, the same samples
        double noise = 0.0;          // noise variance in 3 kHz, the same samples
        double level() const;
    };
    void begin(int t, bool after_step);
    void end(int t);
    void publish(Sending& s);  // ends it and reports it

    ChansimConfig config_;
    int stations_;
    double gain_ = 1.0;
    std::vector<ChansimAnalytic> analytic_;            // per transmitter
    std::vector<std::unique_ptr<ChansimPath>> paths_;  // [tx * stations + rx], null on the diagonal
    std::vector<bool> heard_;                          // [tx * stations + rx]
    std::vector<ChansimRng> noise_;                    // per receiver
    std::vector<ChansimPassband> passband_;            // per receiver
    std::vector<double> level_;                        // per receiver, LSB^2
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
