// One fading path's complex gain, by one of two models:
//  - filtered: Gaussian noise shaped to a Gaussian Doppler spectrum;
//  - sos: a sum of sinusoids, 32 phasors of equal amplitude at Doppler
//    frequencies drawn from the same Gaussian and random phases.
// Either is generated at a tap rate of about 64 times the spread and
// interpolated linearly to every 48 kHz sample.
#pragma once

#include <complex>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "chansim_rng.h"

using ChansimComplex = std::complex<double>;

enum class ChansimFadingModel : int {
    Filtered = 0,  // white Gaussian noise through a Gaussian filter
    Sos = 1,       // a sum of sinusoids
};

// "filtered" or "sos"; nothing for another text.
std::optional<ChansimFadingModel> chansim_find_fading_model(std::string_view name);
std::string_view chansim_fading_model_name(ChansimFadingModel model);

class ChansimDoppler {
public:
    // Phasors a path of the sum-of-sinusoids model.
    static constexpr int kSosPhasors = 32;

    // spread_hz: the Doppler spectrum's two-sigma width, > 0 (0.1 to 10 Hz
    // on the standard channels). power: the path's mean power |g|^2.
    ChansimDoppler(double spread_hz, double power, ChansimRng rng,
                   ChansimFadingModel model = ChansimFadingModel::Filtered);

    // The gain for the next 48 kHz sample.
    ChansimComplex next();
    // The next gain at the tap rate, skipping the interpolation (for
    // measuring the spectrum over long runs).
    ChansimComplex next_tap();

    double tap_rate_hz() const { return 48000.0 / step_; }
    int samples_per_tap() const { return step_; }
    ChansimFadingModel model() const { return model_; }
    // The sum-of-sinusoids model's Doppler frequencies, Hz (empty for the
    // filtered model).
    const std::vector<double>& sos_hz() const { return sos_hz_; }

private:
    ChansimComplex tap_next();
    ChansimComplex filter_next();
    ChansimComplex sos_next();

    ChansimRng rng_;
    ChansimFadingModel model_;
    int step_ = 1;                      // 48 kHz samples per tap
    std::vector<double> h_;             // Gaussian impulse response, sum of squares = power
    std::vector<ChansimComplex> line_;  // white input, twice over for a straight read
    int pos_ = 0;
    std::vector<double> sos_hz_;      // each phasor's Doppler frequency
    std::vector<double> sos_phase_;   // each phasor's phase at tap 0, cycles
    double sos_amplitude_ = 0.0;      // each phasor's, sqrt(power / phasors)
    long long sos_tap_ = 0;           // taps since the start
    ChansimComplex prev_{}, next_{};  // the taps the interpolation runs between
    int phase_ = 0;                   // 0 .. step_-1 within the current tap interval
};
