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
// The SNR is the mean transmitted signal power (over the keyed stretches
// of the whole run, times the channel's gain) against the noise power in a
// 3 kHz band. The noise is white over the 24 kHz of a 48 kHz stream, so
// 3/24 of its variance falls into 3 kHz.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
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
    bool noise = false;      // add Gaussian noise at snr_db, white across the receiver's passband
    // The noise left white up to 24 kHz (the sound card's hiss, a wide SDR
    // passband) instead of shaped by the receiver's passband; its density
    // is the same, so the SNR in 3 kHz is too.
    bool white_to_24k = false;
    double snr_db = 0.0;     // in 3 kHz, against the mean keyed signal power
    bool fading = false;     // two fading paths (else one steady path of gain 1)
    double delay_ms = 0.0;   // second path's delay, 0 to 10 ms (rounded to a 48 kHz sample)
    double spread_hz = 0.0;  // Doppler spread (two sigma), > 0 when fading
    double offset_hz = 0.0;  // frequency offset, -1000 to +1000 Hz
    std::uint64_t seed = 1;  // one seed gives one channel, on any machine
    // Received power of a full-scale transmitted tone, dB relative to that
    // tone. NaN chooses it from the SNR so that signal and noise together
    // sit 18 dB under full scale (room for two paths in phase and noise peaks).
    double level_db = NAN;
    // Each station's sample clock against the air's, ppm (fast when
    // positive), stations in order; a station past the list keeps the air's.
    std::vector<double> clock_ppm;
};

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

private:
    bool fading_ = false;
    int delay_ = 0;  // second path's delay in samples
    std::unique_ptr<ChansimDoppler> first_, second_;
    std::vector<ChansimComplex> history_;  // the last delay_ inputs, oldest first in ring order
    int hpos_ = 0;
    double offset_hz_ = 0.0;
    long long sample_ = 0;  // samples since the start, for the offset's phase
};

// Every station's receive audio from every station's transmit audio.
class ChansimMixer {
public:
    ChansimMixer(const ChansimConfig& config, int stations);

    // tx[i]: the n samples station i transmitted; rx[j]: the n samples
    // station j hears (everyone's but its own, each through its own
    // direction, plus its noise).
    void process(const std::int16_t* const* tx, std::int16_t* const* rx, int n);

    int stations() const { return stations_; }
    double gain() const { return gain_; }
    // Mean transmit power over the keyed blocks so far (LSB^2; a full-scale
    // tone's before the first).
    double reference_power() const;
    double noise_sigma() const;  // LSB per sample, 0 without noise
    // Received signal power over the keyed blocks of the run, against the
    // noise in 3 kHz over the same blocks (dB; NaN before any or without noise).
    double measured_snr_db() const;
    long clipped_samples() const { return clipped_; }

private:
    ChansimConfig config_;
    int stations_;
    double gain_ = 1.0;
    std::vector<ChansimAnalytic> analytic_;          // per transmitter
    std::vector<std::unique_ptr<ChansimPath>> paths_;  // [tx * stations + rx], null on the diagonal
    std::vector<ChansimRng> noise_;                  // per receiver
    std::vector<ChansimPassband> passband_;          // per receiver
    double keyed_energy_ = 0.0;                      // sum of keyed transmit samples squared
    double keyed_samples_ = 0.0;
    double rx_signal_energy_ = 0.0;  // received signal, keyed blocks, all receivers
    double rx_noise_energy_ = 0.0;   // noise variance summed over the same samples
    long clipped_ = 0;
    std::vector<double> real_;
    std::vector<ChansimComplex> path_out_;
    std::vector<std::vector<ChansimComplex>> tx_analytic_;
    std::vector<std::vector<double>> rx_sum_;
};
