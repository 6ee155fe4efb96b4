// A simulated HF audio channel for the sound tests and benchmarks: scales
// the transmitted 48 kHz audio and adds Gaussian noise limited to the
// radio's audio passband (a 255-tap Blackman-windowed low-pass at 3.5 kHz, flat to about 3 kHz,
// as a receiver's IF filter would leave it), at an SNR measured in 3 kHz.
//
// The generator is our own (xorshift64* with Box-Muller), so a seed gives
// the same noise on every machine and library.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

class ChannelNoise {
public:
    explicit ChannelNoise(std::uint64_t seed) : state_(seed * 2654435761u + 0x9E3779B97F4A7C15ull) {
        if (state_ == 0) state_ = 1;
    }
    double uniform() {  // (0, 1)
        state_ ^= state_ >> 12;
        state_ ^= state_ << 25;
        state_ ^= state_ >> 27;
        const std::uint64_t v = state_ * 0x2545F4914F6CDD1Dull;
        return (static_cast<double>(v >> 11) + 0.5) * (1.0 / 9007199254740992.0);
    }
    double gaussian() {
        if (have_spare_) {
            have_spare_ = false;
            return spare_;
        }
        const double u1 = uniform();
        const double u2 = uniform();
        const double r = std::sqrt(-2.0 * std::log(u1));
        spare_ = r * std::sin(2.0 * M_PI * u2);
        have_spare_ = true;
        return r * std::cos(2.0 * M_PI * u2);
    }
    std::uint32_t next_u32() { return static_cast<std::uint32_t>(uniform() * 4294967296.0); }

private:
    std::uint64_t state_;
    double spare_ = 0.0;
    bool have_spare_ = false;
};

class AudioChannel {
public:
    // gain scales the transmitted samples; tone_amplitude is the peak of a
    // full-scale ALE tone (32,766) so that the SNR is set against the
    // scaled tone's power A^2 / 2.
    AudioChannel(std::uint64_t seed, double snr_db, double gain = 0.25, double tone_amplitude = 32766.0)
        : noise_(seed), gain_(gain) {
        const double a = tone_amplitude * gain;
        const double signal = a * a / 2.0;
        // Passband noise density sigma^2 / 24 kHz: sigma^2 / 8 falls in 3 kHz.
        const double noise_in_3k = signal / std::pow(10.0, snr_db / 10.0);
        sigma_ = std::sqrt(noise_in_3k * 8.0);
        const int taps = 255;
        const double fc = 3500.0 / 48000.0;
        h_.resize(taps);
        double sum = 0.0;
        for (int k = 0; k < taps; ++k) {
            const double m = k - (taps - 1) / 2.0;
            const double sinc = m == 0 ? 2 * fc : std::sin(2 * M_PI * fc * m) / (M_PI * m);
            const double w =
                0.42 - 0.5 * std::cos(2 * M_PI * k / (taps - 1)) + 0.08 * std::cos(4 * M_PI * k / (taps - 1));
            h_[k] = sinc * w;
            sum += h_[k];
        }
        for (double& v : h_) v /= sum;  // unity gain in the passband
        line_.assign(2 * taps, 0.0);
    }

    // Noise only (sigma 0 disables it).
    bool noiseless() const { return sigma_ == 0.0; }
    void set_noiseless() { sigma_ = 0.0; }

    void apply(std::int16_t* samples, int n) {
        const int taps = static_cast<int>(h_.size());
        for (int i = 0; i < n; ++i) {
            double v = gain_ * samples[i];
            if (sigma_ > 0.0) {
                pos_ = (pos_ + 1) % taps;
                const double g = noise_.gaussian() * sigma_;
                line_[pos_] = g;
                line_[pos_ + taps] = g;
                double acc = 0.0;
                const double* d = &line_[pos_ + 1];
                for (int k = 0; k < taps; ++k) acc += h_[k] * d[k];
                v += acc;
            }
            const long r = std::lround(v);
            samples[i] = static_cast<std::int16_t>(r > 32767 ? 32767 : (r < -32768 ? -32768 : r));
        }
    }

private:
    ChannelNoise noise_;
    double gain_;
    double sigma_ = 0.0;
    std::vector<double> h_;
    std::vector<double> line_;
    int pos_ = 0;
};
