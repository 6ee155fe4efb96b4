// A station's own sample clock. Two sound cards never run at quite the
// same rate: a card N ppm fast makes 48,000 x (1 + N/1e6) samples in one
// second of the air's time. The relay takes each station's transmit audio
// from its clock to the air's, and the air's audio to the station's clock
// for its receive side, through a band-limited resampler.
//
// The resampler interpolates with a Kaiser-windowed sinc of kTaps taps
// (cut-off 0.45 of the input rate, about 55 dB of stop band), tabulated at
// kPhases fractional positions and interpolated linearly between them:
// below 4 kHz at 48 kHz its error stays under -75 dB of the signal. Output
// sample k is the input read at time k / ratio (in input samples from the
// first), so a tone of f Hz comes out at f x ratio of the output's rate and
// n inputs give about n x ratio outputs. An output is made once the input
// reaches kTaps / 2 samples past its time; those wait for the next call.
#pragma once

#include <cstdint>
#include <vector>

class ChansimResampler {
public:
    static constexpr int kTaps = 32;
    static constexpr int kPhases = 256;

    // ratio: output samples per input sample, 0.5 to 2.
    explicit ChansimResampler(double ratio = 1.0);

    // From the next output sample on (a clock that drifts).
    void set_ratio(double ratio);
    double ratio() const { return ratio_; }

    // Appends to out the outputs that the input so far makes whole.
    void process(const double* in, int n, std::vector<double>& out);
    // The same on 16-bit samples, rounded and held within full scale.
    void process(const std::int16_t* in, int n, std::vector<std::int16_t>& out);

    // Back to the first sample's time, with no input held.
    void reset();

    long long consumed() const { return consumed_; }
    long long produced() const { return produced_; }

private:
    double ratio_ = 1.0;
    long long step_int_ = 1;    // 1 / ratio, whole input samples
    double step_frac_ = 0.0;    // and the fraction
    long long next_int_ = 0;    // the next output's time: input sample index
    double next_frac_ = 0.0;    // and the fraction past it, [0, 1)
    std::vector<double> held_;  // inputs from held_base_ on
    long long held_base_ = 0;
    long long consumed_ = 0;
    long long produced_ = 0;
    std::vector<double> scratch_;
};

// The ratio of a station's clock N ppm fast to the air's: its samples per
// air sample.
inline double chansim_clock_ratio(double ppm) { return 1.0 + ppm * 1e-6; }
