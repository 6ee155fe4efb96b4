#include "chansim_clock.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace {

constexpr int kHalf = ChansimResampler::kTaps / 2;
constexpr double kCutoff = 0.45;  // of the input rate
constexpr double kBeta = 7.0;     // Kaiser window

double bessel_i0(double x) {
    double sum = 1.0, term = 1.0;
    for (int k = 1; k < 40; ++k) {
        term *= (x / (2.0 * k)) * (x / (2.0 * k));
        sum += term;
        if (term < 1e-17 * sum) break;
    }
    return sum;
}

// The kernel at distance d (input samples) from the output's time.
double kernel(double d) {
    const double x = d / kHalf;
    if (x <= -1.0 || x >= 1.0) return 0.0;
    const double a = 2.0 * kCutoff * d;
    const double sinc = a == 0.0 ? 1.0 : std::sin(std::numbers::pi * a) / (std::numbers::pi * a);
    return 2.0 * kCutoff * sinc * bessel_i0(kBeta * std::sqrt(1.0 - x * x)) / bessel_i0(kBeta);
}

// table[p][j]: tap j for the fraction p / kPhases, p = 0 .. kPhases; each
// row sums to one, so a steady input passes unchanged.
using Table = std::array<std::array<double, ChansimResampler::kTaps>, ChansimResampler::kPhases + 1>;

const Table& table() {
    static const Table t = [] {
        Table r{};
        for (int p = 0; p <= ChansimResampler::kPhases; ++p) {
            const double f = static_cast<double>(p) / ChansimResampler::kPhases;
            double sum = 0.0;
            for (int j = 0; j < ChansimResampler::kTaps; ++j) sum += r[p][j] = kernel(f + (kHalf - 1) - j);
            for (double& v : r[p]) v /= sum;
        }
        return r;
    }();
    return t;
}

}  // namespace

ChansimResampler::ChansimResampler(double ratio) {
    set_ratio(ratio);
    reset();
}

void ChansimResampler::set_ratio(double ratio) {
    ratio_ = std::clamp(ratio, 0.5, 2.0);
    const double step = 1.0 / ratio_;
    step_int_ = static_cast<long long>(std::floor(step));
    step_frac_ = step - static_cast<double>(step_int_);
}

void ChansimResampler::reset() {
    next_int_ = 0;
    next_frac_ = 0.0;
    // Silence before the first sample.
    held_.assign(static_cast<std::size_t>(kTaps), 0.0);
    held_base_ = -kTaps;
    consumed_ = 0;
    produced_ = 0;
}

void ChansimResampler::process(const double* in, int n, std::vector<double>& out) {
    if (n > 0) {
        held_.insert(held_.end(), in, in + n);
        consumed_ += n;
    }
    const Table& t = table();
    // Output at next_int_ + next_frac_ reads inputs next_int_ - kHalf + 1 ..
    // next_int_ + kHalf.
    while (next_int_ + kHalf < consumed_) {
        const double pos = next_frac_ * kPhases;
        const int p = std::min(static_cast<int>(pos), kPhases - 1);
        const double w = pos - p;
        const double* x = held_.data() + (next_int_ - kHalf + 1 - held_base_);
        const auto& a = t[static_cast<std::size_t>(p)];
        const auto& b = t[static_cast<std::size_t>(p + 1)];
        double ya = 0.0, yb = 0.0;
        for (int j = 0; j < kTaps; ++j) {
            ya += a[static_cast<std::size_t>(j)] * x[j];
            yb += b[static_cast<std::size_t>(j)] * x[j];
        }
        out.push_back(ya + w * (yb - ya));
        ++produced_;
        next_frac_ += step_frac_;
        next_int_ += step_int_;
        if (next_frac_ >= 1.0) {
            next_frac_ -= 1.0;
            ++next_int_;
        }
    }
    // Keep what the next output reads, and no more than a little past it.
    const long long keep_from = next_int_ - kHalf - 1;
    if (keep_from - held_base_ > 4096) {
        held_.erase(held_.begin(), held_.begin() + (keep_from - held_base_));
        held_base_ = keep_from;
    }
}

void ChansimResampler::process(const std::int16_t* in, int n, std::vector<std::int16_t>& out) {
    scratch_.clear();
    std::vector<double> x(in, in + std::max(n, 0));
    process(x.data(), static_cast<int>(x.size()), scratch_);
    for (const double v : scratch_)
        out.push_back(static_cast<std::int16_t>(std::clamp(std::lround(v), -32768L, 32767L)));
}
