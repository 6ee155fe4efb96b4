// Spectrum measurements for the channel simulator's tests: an averaged
// periodogram (Hann window, half overlap), the moments of a spectrum, a
// steady tone's frequency and power; and the pipes the relay tests join stations by.
#pragma once

#include <complex>
#include <cstddef>
#include <cstdint>
#include <vector>

using Cpx = std::complex<double>;

// In-place radix-2 FFT; x.size() a power of two.
void fft(std::vector<Cpx>& x);

// Power per bin, bin k at k * rate / length (upper half negative), scaled
// so that the bins sum to the signal's mean power.
std::vector<double> welch_psd(const std::vector<Cpx>& x, int length);

struct SpectrumMoments {
    double mean_hz = 0.0;       // centre of the power
    double two_sigma_hz = 0.0;  // twice the RMS width about the centre
    double power = 0.0;         // sum of the bins
};
SpectrumMoments spectrum_moments(const std::vector<double>& psd, double rate_hz);

// Power of a - b (real, 48 kHz) between f1 and f2 Hz, both sides counted.
double difference_band_power(const std::vector<std::int16_t>& a, const std::vector<std::int16_t>& b, double f1,
                             double f2);

// The frequency of a steady tone near near_hz (48 kHz samples from..to),
// from the least-squares slope of its phase, 10 ms at a time.
double tone_hz(const std::vector<double>& x, std::size_t from, std::size_t to, double near_hz);
double tone_hz(const std::vector<std::int16_t>& x, std::size_t from, std::size_t to, double near_hz);

// Goertzel power of one frequency in n samples at 48 kHz, normalised to a
// tone's amplitude squared (a tone of amplitude A at hz gives A * A).
double tone_power(const std::int16_t* x, std::size_t n, double hz);

// A pipe whose ends are both non-blocking, closed with it.
struct NonBlockingPipe {
    int fd[2] = {-1, -1};
    NonBlockingPipe();
    ~NonBlockingPipe();
    NonBlockingPipe(const NonBlockingPipe&) = delete;
    NonBlockingPipe& operator=(const NonBlockingPipe&) = delete;
};
