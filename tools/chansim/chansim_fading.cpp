#include "chansim_fading.h"

#include <cmath>
#include <numbers>

namespace {

// Taps per spread: 64 keeps the tap rate twice above the 32 times that the
// linear interpolation needs to leave the spectrum's shape alone.
constexpr double kTapsPerSpread = 64.0;
// The impulse response is cut at 5 sigma (its tail holds < 1e-10 of the power).
constexpr double kCutSigmas = 5.0;

}  // namespace

std::optional<ChansimFadingModel> chansim_find_fading_model(std::string_view name) {
    if (name == "filtered") return ChansimFadingModel::Filtered;
    if (name == "sos") return ChansimFadingModel::Sos;
    return std::nullopt;
}

std::string_view chansim_fading_model_name(ChansimFadingModel model) {
    return model == ChansimFadingModel::Sos ? "sos" : "filtered";
}

ChansimDoppler::ChansimDoppler(double spread_hz, double power, ChansimRng rng, ChansimFadingModel model)
    : rng_(rng), model_(model) {
    step_ = static_cast<int>(std::floor(48000.0 / (kTapsPerSpread * spread_hz)));
    if (step_ < 1) step_ = 1;
    const double rate = 48000.0 / step_;
    if (model_ == ChansimFadingModel::Sos) {
        // Frequencies drawn from the Gaussian of sigma = spread / 2, then
        // centred and scaled so that this path's own set has a mean of 0 and
        // an RMS of exactly sigma: 32 draws alone would leave the spread
        // within about 12 % of the stated one, path by path. The phases are
        // uniform, so the gain is a sum of 32 unrelated phasors whose
        // envelope is close to Rayleigh.
        sos_hz_.resize(kSosPhasors);
        sos_phase_.resize(kSosPhasors);
        double mean = 0.0;
        for (double& f : sos_hz_) {
            f = rng_.gaussian();
            mean += f;
        }
        mean /= kSosPhasors;
        double square = 0.0;
        for (double& f : sos_hz_) {
            f -= mean;
            square += f * f;
        }
        const double scale = spread_hz / 2.0 / std::sqrt(square / kSosPhasors);
        for (double& f : sos_hz_) f *= scale;
        for (double& p : sos_phase_) p = rng_.uniform();
        sos_amplitude_ = std::sqrt(power / kSosPhasors);
        prev_ = tap_next();
        next_ = tap_next();
        return;
    }
    // Power spectrum exp(-f^2 / (2 sigma^2)) with sigma = spread / 2 takes
    // an amplitude response exp(-f^2 / (4 sigma^2)), whose impulse response
    // is a Gaussian of time sigma 1 / (2 sqrt(2) pi sigma).
    const double sigma_f = spread_hz / 2.0;
    const double sigma_t = rate / (2.0 * std::numbers::sqrt2 * std::numbers::pi * sigma_f);  // in taps
    const int half = static_cast<int>(std::ceil(kCutSigmas * sigma_t));
    h_.resize(2 * half + 1);
    double energy = 0.0;
    for (int k = -half; k <= half; ++k) {
        const double v = std::exp(-0.5 * (k / sigma_t) * (k / sigma_t));
        h_[k + half] = v;
        energy += v * v;
    }
    // Unit-variance complex input: the output's mean power is the sum of
    // the squared taps, set here to the path's power.
    const double scale = std::sqrt(power / energy);
    for (double& v : h_) v *= scale;
    const int n = static_cast<int>(h_.size());
    line_.assign(2 * n, ChansimComplex{});
    // A full line of input first, so that the gain is stationary from the
    // first sample.
    for (int i = 0; i < n; ++i) filter_next();
    prev_ = tap_next();
    next_ = tap_next();
}

ChansimComplex ChansimDoppler::tap_next() { return model_ == ChansimFadingModel::Sos ? sos_next() : filter_next(); }

ChansimComplex ChansimDoppler::sos_next() {
    // The phase from the tap count, so that it never drifts.
    const double t = static_cast<double>(sos_tap_++) / tap_rate_hz();
    double re = 0.0, im = 0.0;
    for (std::size_t k = 0; k < sos_hz_.size(); ++k) {
        const double cycles = std::fmod(sos_phase_[k] + sos_hz_[k] * t, 1.0);
        re += std::cos(2.0 * std::numbers::pi * cycles);
        im += std::sin(2.0 * std::numbers::pi * cycles);
    }
    return {sos_amplitude_ * re, sos_amplitude_ * im};
}

ChansimComplex ChansimDoppler::filter_next() {
    const int n = static_cast<int>(h_.size());
    const double re = rng_.gaussian() * std::numbers::sqrt2 / 2.0;
    const double im = rng_.gaussian() * std::numbers::sqrt2 / 2.0;
    pos_ = (pos_ + 1) % n;
    line_[pos_] = line_[pos_ + n] = ChansimComplex(re, im);
    const ChansimComplex* d = &line_[pos_ + 1];
    double acc_re = 0.0, acc_im = 0.0;
    for (int k = 0; k < n; ++k) {
        acc_re += h_[k] * d[k].real();
        acc_im += h_[k] * d[k].imag();
    }
    return {acc_re, acc_im};
}

ChansimComplex ChansimDoppler::next() {
    const double a = static_cast<double>(phase_) / step_;
    const ChansimComplex g = prev_ + (next_ - prev_) * a;
    if (++phase_ == step_) {
        phase_ = 0;
        prev_ = next_;
        next_ = tap_next();
    }
    return g;
}

ChansimComplex ChansimDoppler::next_tap() {
    const ChansimComplex g = prev_;
    prev_ = next_;
    next_ = tap_next();
    phase_ = 0;
    return g;
}
