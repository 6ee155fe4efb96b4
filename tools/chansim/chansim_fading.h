// One fading path's complex gain: Gaussian noise shaped to a Gaussian
// Doppler spectrum, generated at a tap rate of about 64 times the spread
// and interpolated linearly to every 48 kHz sample.
#pragma once

#include <complex>
#include <cstdint>
#include <vector>

#include "chansim_rng.h"

using ChansimComplex = std::complex<double>;

class ChansimDoppler {
public:
    // spread_hz: the Doppler spectrum's two-sigma width, > 0 (0.1 to 10 Hz
    // on the standard channels). power: the path's mean power |g|^2.
    ChansimDoppler(double spread_hz, double power, ChansimRng rng);

    // The gain for the next 48 kHz sample.
    ChansimComplex next();
    // The next gain at the tap rate, skipping the interpolation (for
    // measuring the spectrum over long runs).
    ChansimComplex next_tap();

    double tap_rate_hz() const { return 48000.0 / step_; }
    int samples_per_tap() const { return step_; }

private:
    ChansimComplex filter_next();

    ChansimRng rng_;
    int step_ = 1;                      // 48 kHz samples per tap
    std::vector<double> h_;             // Gaussian impulse response, sum of squares = power
    std::vector<ChansimComplex> line_;  // white input, twice over for a straight read
    int pos_ = 0;
    ChansimComplex prev_{}, next_{};  // the taps the interpolation runs between
    int phase_ = 0;                   // 0 .. step_-1 within the current tap interval
};
