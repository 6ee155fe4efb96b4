#include "chansim_channel.h"

#include <algorithm>
#include <numbers>
#include <string>

namespace {

constexpr double kFullScaleTonePower = 32767.0 * 32767.0 / 2.0;  // LSB^2
// A transmit block is keyed when its power is above -50 dB full scale.
constexpr double kKeyedPower = kFullScaleTonePower * 1e-5;
constexpr double kHeadroomRms = 4096.0;  // -18 dB full scale, LSB
constexpr int kHilbertTaps = 2 * ChansimAnalytic::kDelay + 1;

double snr_linear(const ChansimConfig& c) { return std::pow(10.0, c.snr_db / 10.0); }

}  // namespace

const ChansimPreset* chansim_find_preset(std::string_view name) {
    if (name == "white") name = "awgn";
    for (const auto& p : kChansimPresets)
        if (p.name == name) return &p;
    return nullptr;
}

void chansim_apply_preset(ChansimConfig& config, const ChansimPreset& preset) {
    config.fading = preset.spread_hz > 0.0;
    config.delay_ms = preset.delay_ms;
    config.spread_hz = preset.spread_hz;
}

std::string chansim_check_config(const ChansimConfig& c) {
    if (c.noise && !(c.snr_db >= -40.0 && c.snr_db <= 80.0)) return "SNR must be -40 to 80 dB";
    if (c.fading && !(c.spread_hz >= 0.01 && c.spread_hz <= 50.0)) return "Doppler spread must be 0.01 to 50 Hz";
    if (c.fading && !(c.delay_ms >= 0.0 && c.delay_ms <= 10.0)) return "path delay must be 0 to 10 ms";
    if (!(c.offset_hz >= -1000.0 && c.offset_hz <= 1000.0)) return "frequency offset must be -1000 to 1000 Hz";
    if (!std::isnan(c.level_db) && !(c.level_db >= -80.0 && c.level_db <= 0.0)) return "level must be -80 to 0 dB";
    for (const double ppm : c.clock_ppm)
        if (!(ppm >= -1000.0 && ppm <= 1000.0)) return "a clock must be within -1000 to 1000 ppm";
    return {};
}

// ---- Analytic signal ----

ChansimAnalytic::ChansimAnalytic() : h_(kHilbertTaps, 0.0), line_(2 * kHilbertTaps, 0.0) {
    for (int k = 0; k < kHilbertTaps; ++k) {
        const int m = k - kDelay;
        if (m % 2 == 0) continue;
        const double w = 0.42 - 0.5 * std::cos(2 * std::numbers::pi * k / (kHilbertTaps - 1)) +
                         0.08 * std::cos(4 * std::numbers::pi * k / (kHilbertTaps - 1));
        h_[k] = 2.0 / (std::numbers::pi * m) * w;
    }
}

void ChansimAnalytic::process(const double* in, int n, ChansimComplex* out) {
    for (int i = 0; i < n; ++i) {
        pos_ = (pos_ + 1) % kHilbertTaps;
        line_[pos_] = line_[pos_ + kHilbertTaps] = in[i];
        // d[0] is the oldest sample, d[kHilbertTaps - 1] the newest; the
        // transformer's taps run newest first.
        const double* d = &line_[pos_ + 1];
        double q = 0.0;
        for (int k = (kDelay + 1) % 2; k < kHilbertTaps; k += 2) q += h_[k] * d[kHilbertTaps - 1 - k];
        out[i] = ChansimComplex(d[kHilbertTaps - 1 - kDelay], q);
    }
}

// ---- One direction ----

ChansimPath::ChansimPath(const ChansimConfig& c, std::uint64_t part) : fading_(c.fading), offset_hz_(c.offset_hz) {
    if (fading_) {
        delay_ = static_cast<int>(std::lround(c.delay_ms * 48.0));
        first_ = std::make_unique<ChansimDoppler>(c.spread_hz, 0.5, ChansimRng::substream(c.seed, 2 * part + 1));
        second_ = std::make_unique<ChansimDoppler>(c.spread_hz, 0.5, ChansimRng::substream(c.seed, 2 * part + 2));
        history_.assign(static_cast<std::size_t>(std::max(delay_, 1)), ChansimComplex{});
    }
}

void ChansimPath::process(const ChansimComplex* in, int n, ChansimComplex* out) {
    for (int i = 0; i < n; ++i) {
        ChansimComplex y = in[i];
        if (fading_) {
            ChansimComplex late = in[i];
            if (delay_ > 0) {
                late = history_[static_cast<std::size_t>(hpos_)];
                history_[static_cast<std::size_t>(hpos_)] = in[i];
                hpos_ = (hpos_ + 1) % delay_;
            }
            y = first_->next() * in[i] + second_->next() * late;
        }
        if (offset_hz_ != 0.0) {
            // The phase from the sample count, so that it never drifts.
            const double cycles = std::fmod(offset_hz_ * static_cast<double>(sample_) / 48000.0, 1.0);
            y *= std::polar(1.0, 2.0 * std::numbers::pi * cycles);
        }
        ++sample_;
        out[i] = y;
    }
}

// ---- The receiver's passband ----

namespace {

// Bilinear second-order sections, prewarped at f0 (48 kHz).
enum class Section { LowPass, HighPass };

void design(Section kind, double f0, double q, double& b0, double& b1, double& b2, double& a1, double& a2) {
    const double w0 = 2.0 * std::numbers::pi * f0 / 48000.0;
    const double cw = std::cos(w0);
    const double alpha = std::sin(w0) / (2.0 * q);
    const double a0 = 1.0 + alpha;
    if (kind == Section::LowPass) {
        b0 = (1.0 - cw) / 2.0 / a0;
        b1 = (1.0 - cw) / a0;
    } else {
        b0 = (1.0 + cw) / 2.0 / a0;
        b1 = -(1.0 + cw) / a0;
    }
    b2 = b0;
    a1 = -2.0 * cw / a0;
    a2 = (1.0 - alpha) / a0;
}

}  // namespace

double ChansimPassband::Biquad::step(double x) {
    const double y = b0 * x + z1;
    z1 = b1 * x - a1 * y + z2;
    z2 = b2 * x - a2 * y;
    return y;
}

ChansimPassband::ChansimPassband() {
    // The two Q values of a fourth-order Butterworth response.
    const double q[] = {1.0 / (2.0 * std::cos(std::numbers::pi / 8.0)), 1.0 / (2.0 * std::cos(3.0 * std::numbers::pi / 8.0))};
    for (int i = 0; i < 2; ++i) {
        Biquad& hp = stages_[static_cast<std::size_t>(i)];
        design(Section::HighPass, 250.0, q[i], hp.b0, hp.b1, hp.b2, hp.a1, hp.a2);
        Biquad& lp = stages_[static_cast<std::size_t>(2 + i)];
        design(Section::LowPass, 3500.0, q[i], lp.b0, lp.b1, lp.b2, lp.a1, lp.a2);
    }
}

double ChansimPassband::process(double x) {
    for (Biquad& s : stages_) x = s.step(x);
    return x;
}

// ---- All stations ----

ChansimMixer::ChansimMixer(const ChansimConfig& c, int stations)
    : config_(c), stations_(stations), analytic_(static_cast<std::size_t>(stations)) {
    if (!std::isnan(c.level_db)) {
        gain_ = std::pow(10.0, c.level_db / 20.0);
    } else {
        double rx_power = kHeadroomRms * kHeadroomRms;
        if (c.noise) rx_power /= 1.0 + 1.0 / snr_linear(c);
        gain_ = std::sqrt(rx_power / kFullScaleTonePower);
    }
    paths_.resize(static_cast<std::size_t>(stations * stations));
    for (int t = 0; t < stations; ++t)
        for (int r = 0; r < stations; ++r)
            if (t != r) paths_[static_cast<std::size_t>(t * stations + r)] = std::make_unique<ChansimPath>(c, t * stations + r);
    for (int r = 0; r < stations; ++r) noise_.push_back(ChansimRng::substream(c.seed, 1000000 + r));
    passband_.resize(static_cast<std::size_t>(stations));
    tx_analytic_.resize(static_cast<std::size_t>(stations));
    rx_sum_.resize(static_cast<std::size_t>(stations));
}

double ChansimMixer::reference_power() const {
    return keyed_samples_ > 0 ? keyed_energy_ / keyed_samples_ : kFullScaleTonePower;
}

double ChansimMixer::noise_sigma() const {
    if (!config_.noise) return 0.0;
    return std::sqrt(8.0 * gain_ * gain_ * reference_power() / snr_linear(config_));
}

double ChansimMixer::measured_snr_db() const {
    if (!config_.noise || rx_noise_energy_ <= 0.0) return NAN;
    return 10.0 * std::log10(rx_signal_energy_ / (rx_noise_energy_ / 8.0));
}

void ChansimMixer::process(const std::int16_t* const* tx, std::int16_t* const* rx, int n) {
    const auto un = static_cast<std::size_t>(n);
    real_.resize(un);
    path_out_.resize(un);
    std::vector<bool> keyed(static_cast<std::size_t>(stations_));
    for (int t = 0; t < stations_; ++t) {
        double energy = 0.0;
        for (int i = 0; i < n; ++i) {
            real_[static_cast<std::size_t>(i)] = tx[t][i];
            energy += static_cast<double>(tx[t][i]) * tx[t][i];
        }
        keyed[static_cast<std::size_t>(t)] = energy / n > kKeyedPower;
        if (keyed[static_cast<std::size_t>(t)]) {
            keyed_energy_ += energy;
            keyed_samples_ += n;
        }
        auto& a = tx_analytic_[static_cast<std::size_t>(t)];
        a.resize(un);
        analytic_[static_cast<std::size_t>(t)].process(real_.data(), n, a.data());
    }
    const double sigma = noise_sigma();
    for (int r = 0; r < stations_; ++r) {
        auto& sum = rx_sum_[static_cast<std::size_t>(r)];
        sum.assign(un, 0.0);
        bool heard_keyed = false;
        for (int t = 0; t < stations_; ++t) {
            if (t == r) continue;
            heard_keyed = heard_keyed || keyed[static_cast<std::size_t>(t)];
            paths_[static_cast<std::size_t>(t * stations_ + r)]->process(tx_analytic_[static_cast<std::size_t>(t)].data(), n,
                                                                          path_out_.data());
            for (std::size_t i = 0; i < un; ++i) sum[i] += gain_ * path_out_[i].real();
        }
        if (heard_keyed && config_.noise) {
            for (std::size_t i = 0; i < un; ++i) rx_signal_energy_ += sum[i] * sum[i];
            rx_noise_energy_ += sigma * sigma * n;
        }
        ChansimRng& g = noise_[static_cast<std::size_t>(r)];
        ChansimPassband& band = passband_[static_cast<std::size_t>(r)];
        for (int i = 0; i < n; ++i) {
            double v = sum[static_cast<std::size_t>(i)];
            if (config_.noise) v += sigma * (config_.white_to_24k ? g.gaussian() : band.process(g.gaussian()));
            long q = std::lround(v);
            if (q > 32767 || q < -32768) {
                ++clipped_;
                q = std::clamp(q, -32768L, 32767L);
            }
            rx[r][i] = static_cast<std::int16_t>(q);
        }
    }
}
