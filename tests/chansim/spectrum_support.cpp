#include "chansim/spectrum_support.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

void fft(std::vector<Cpx>& x) {
    const std::size_t n = x.size();
    for (std::size_t i = 1, j = 0; i < n; ++i) {
        std::size_t bit = n >> 1;
        for (; j & bit; bit >>= 1) j ^= bit;
        j ^= bit;
        if (i < j) std::swap(x[i], x[j]);
    }
    for (std::size_t len = 2; len <= n; len <<= 1) {
        const Cpx w = std::polar(1.0, -2.0 * std::numbers::pi / static_cast<double>(len));
        for (std::size_t i = 0; i < n; i += len) {
            Cpx t(1.0, 0.0);
            for (std::size_t k = 0; k < len / 2; ++k) {
                const Cpx u = x[i + k];
                const Cpx v = x[i + k + len / 2] * t;
                x[i + k] = u + v;
                x[i + k + len / 2] = u - v;
                t *= w;
            }
        }
    }
}

std::vector<double> welch_psd(const std::vector<Cpx>& x, int length) {
    const auto l = static_cast<std::size_t>(length);
    std::vector<double> w(l), psd(l, 0.0);
    double w2 = 0.0;
    for (std::size_t k = 0; k < l; ++k) {
        w[k] = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * static_cast<double>(k) / static_cast<double>(l));
        w2 += w[k] * w[k];
    }
    int segments = 0;
    std::vector<Cpx> seg(l);
    for (std::size_t start = 0; start + l <= x.size(); start += l / 2) {
        for (std::size_t k = 0; k < l; ++k) seg[k] = x[start + k] * w[k];
        fft(seg);
        for (std::size_t k = 0; k < l; ++k) psd[k] += std::norm(seg[k]);
        ++segments;
    }
    for (double& p : psd) p /= segments * w2 * static_cast<double>(l);
    return psd;
}

SpectrumMoments spectrum_moments(const std::vector<double>& psd, double rate_hz) {
    const auto n = static_cast<long>(psd.size());
    auto freq = [&](long k) { return (k < n / 2 ? k : k - n) * rate_hz / static_cast<double>(n); };
    SpectrumMoments m;
    double first = 0.0;
    for (long k = 0; k < n; ++k) {
        m.power += psd[static_cast<std::size_t>(k)];
        first += freq(k) * psd[static_cast<std::size_t>(k)];
    }
    m.mean_hz = first / m.power;
    double second = 0.0;
    for (long k = 0; k < n; ++k)
        second += (freq(k) - m.mean_hz) * (freq(k) - m.mean_hz) * psd[static_cast<std::size_t>(k)];
    m.two_sigma_hz = 2.0 * std::sqrt(second / m.power);
    return m;
}

double difference_band_power(const std::vector<std::int16_t>& a, const std::vector<std::int16_t>& b, double f1,
                             double f2) {
    std::vector<Cpx> d(a.size());
    for (std::size_t i = 0; i < a.size(); ++i) d[i] = static_cast<double>(a[i]) - static_cast<double>(b[i]);
    constexpr int kLength = 4096;
    const std::vector<double> psd = welch_psd(d, kLength);
    double p = 0.0;
    for (int k = 0; k < kLength / 2; ++k) {
        const double f = k * 48000.0 / kLength;
        if (f >= f1 && f < f2) p += 2.0 * psd[static_cast<std::size_t>(k)];
    }
    return p;
}

namespace {

template <typename T>
double tone_hz_of(const std::vector<T>& x, std::size_t from, std::size_t to, double near_hz) {
    constexpr double kRate = 48000.0;
    constexpr std::size_t kSeg = 480;
    std::vector<double> phase;
    for (std::size_t s = from; s + kSeg <= to && s + kSeg <= x.size(); s += kSeg) {
        Cpx z{};
        for (std::size_t i = s; i < s + kSeg; ++i)
            z += static_cast<double>(x[i]) *
                 std::polar(1.0, -2.0 * std::numbers::pi * near_hz * static_cast<double>(i) / kRate);
        phase.push_back(std::arg(z));
    }
    for (std::size_t i = 1; i < phase.size(); ++i) {
        while (phase[i] - phase[i - 1] > std::numbers::pi) phase[i] -= 2.0 * std::numbers::pi;
        while (phase[i] - phase[i - 1] < -std::numbers::pi) phase[i] += 2.0 * std::numbers::pi;
    }
    const double n = static_cast<double>(phase.size());
    double sx = 0, sy = 0, sxx = 0, sxy = 0;
    for (std::size_t i = 0; i < phase.size(); ++i) {
        const double t = static_cast<double>(i);
        sx += t;
        sy += phase[i];
        sxx += t * t;
        sxy += t * phase[i];
    }
    const double slope = (n * sxy - sx * sy) / (n * sxx - sx * sx);  // radians a segment
    return near_hz + slope / (2.0 * std::numbers::pi) * kRate / kSeg;
}

}  // namespace

double tone_hz(const std::vector<double>& x, std::size_t from, std::size_t to, double near_hz) {
    return tone_hz_of(x, from, to, near_hz);
}

double tone_hz(const std::vector<std::int16_t>& x, std::size_t from, std::size_t to, double near_hz) {
    return tone_hz_of(x, from, to, near_hz);
}

double tone_power(const std::int16_t* x, std::size_t n, double hz) {
    const double w = 2.0 * std::numbers::pi * hz / 48000.0;
    double s1 = 0.0, s2 = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        const double s = x[i] + 2.0 * std::cos(w) * s1 - s2;
        s2 = s1;
        s1 = s;
    }
    const double dn = static_cast<double>(n);
    return (s1 * s1 + s2 * s2 - 2.0 * std::cos(w) * s1 * s2) / (dn * dn / 4.0);
}

NonBlockingPipe::NonBlockingPipe() { EXPECT_EQ(pipe2(fd, O_CLOEXEC | O_NONBLOCK), 0); }

NonBlockingPipe::~NonBlockingPipe() {
    for (int f : fd)
        if (f >= 0) close(f);
}
