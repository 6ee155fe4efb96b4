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
    for (const ChansimLoss& l : c.loss) {
        if (l.a < 0 || l.b < 0 || l.a == l.b) return "a path loss must join two stations";
        if (!(l.db >= 0.0 && l.db <= 150.0)) return "a path loss must be 0 to 150 dB";
    }
    if (!(c.clock_drift_ppm >= 0.0 && c.clock_drift_ppm <= 100.0)) return "a clock's drift must be 0 to 100 ppm";
    if (!(c.clock_drift_period_s >= 10.0 && c.clock_drift_period_s <= 86400.0))
        return "a clock's drift period must be 10 to 86400 s";
    for (const double ppm : c.clock_ppm)
        if (std::abs(ppm) + c.clock_drift_ppm > 1000.0)
            return "a clock with its drift must stay within -1000 to 1000 ppm";
    return {};
}

double chansim_station_ppm(const ChansimConfig& c, int station, double seconds) {
    const auto i = static_cast<std::size_t>(station);
    const double base = i < c.clock_ppm.size() ? c.clock_ppm[i] : 0.0;
    if (c.clock_drift_ppm <= 0.0) return base;
    ChansimRng rng = ChansimRng::substream(c.seed, 2000000 + static_cast<std::uint64_t>(station));
    const double phase = 2.0 * std::numbers::pi * rng.uniform();
    return base + c.clock_drift_ppm * std::sin(2.0 * std::numbers::pi * seconds / c.clock_drift_period_s + phase);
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
        first_ = std::make_unique<ChansimDoppler>(c.spread_hz, 0.5, ChansimRng::substream(c.seed, 2 * part + 1),
                                                  c.fading_model);
        second_ = std::make_unique<ChansimDoppler>(c.spread_hz, 0.5, ChansimRng::substream(c.seed, 2 * part + 2),
                                                   c.fading_model);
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
            const double cycles =
                std::fmod(phase_base_ + offset_hz_ * static_cast<double>(sample_ - base_sample_) / 48000.0, 1.0);
            y *= std::polar(1.0, 2.0 * std::numbers::pi * cycles);
        }
        ++sample_;
        out[i] = y;
    }
}

void ChansimPath::set_offset(double hz) {
    if (hz == offset_hz_) return;
    phase_base_ = std::fmod(phase_base_ + offset_hz_ * static_cast<double>(sample_ - base_sample_) / 48000.0, 1.0);
    base_sample_ = sample_;
    offset_hz_ = hz;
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
    const double q[] = {1.0 / (2.0 * std::cos(std::numbers::pi / 8.0)),
                        1.0 / (2.0 * std::cos(3.0 * std::numbers::pi / 8.0))};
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

namespace {

// A step in a run's level larger than this begins a new transmission.
constexpr double kLevelStepDb = 2.0;

double ratio_db(double a, double b) { return a > 0.0 && b > 0.0 ? 10.0 * std::log10(a / b) : NAN; }

}  // namespace

ChansimMixer::ChansimMixer(const ChansimConfig& c, int stations)
    : config_(c), stations_(stations), analytic_(static_cast<std::size_t>(stations)) {
    if (!std::isnan(c.level_db)) {
        gain_ = std::pow(10.0, c.level_db / 20.0);
    } else {
        double rx_power = kHeadroomRms * kHeadroomRms;
        if (c.noise) rx_power /= 1.0 + 1.0 / snr_linear(c);
        gain_ = std::sqrt(rx_power / kFullScaleTonePower);
    }
    if (c.noise) noise_3k_ = gain_ * gain_ * kFullScaleTonePower / snr_linear(c);
    const auto us = static_cast<std::size_t>(stations);
    path_gain_.assign(us * us, gain_);
    for (const ChansimLoss& l : c.loss) {
        if (l.a >= stations || l.b >= stations) continue;
        const double g = gain_ * std::pow(10.0, -l.db / 20.0);
        path_gain_[static_cast<std::size_t>(l.a * stations + l.b)] = g;
        path_gain_[static_cast<std::size_t>(l.b * stations + l.a)] = g;
    }
    paths_.resize(us * us);
    heard_.assign(us * us, true);
    for (int t = 0; t < stations; ++t)
        for (int r = 0; r < stations; ++r)
            if (t != r)
                paths_[static_cast<std::size_t>(t * stations + r)] = std::make_unique<ChansimPath>(c, t * stations + r);
    for (int r = 0; r < stations; ++r) noise_.push_back(ChansimRng::substream(c.seed, 1000000 + r));
    passband_.resize(us);
    sending_.resize(us);
    held_.resize(us);
    tx_analytic_.resize(us);
    rx_sum_.resize(us);
}

void ChansimMixer::set_path(int tx, int rx, bool heard, double extra_offset_hz) {
    if (tx == rx || tx < 0 || rx < 0 || tx >= stations_ || rx >= stations_) return;
    const auto k = static_cast<std::size_t>(tx * stations_ + rx);
    heard_[k] = heard;
    paths_[k]->set_offset(config_.offset_hz + extra_offset_hz);
}

double ChansimMixer::Sending::level() const { return blocks >= 2 ? level_energy / level_samples : first_power; }

double ChansimMixer::noise_sigma() const { return std::sqrt(8.0 * noise_3k_); }

double ChansimMixer::measured_snr_db() const {
    double signal = total_signal_, noise = total_noise_;
    for (const auto* group : {&sending_, &held_})
        for (const Sending& s : *group)
            if (s.on) {
                for (const double v : s.signal) signal += v;
                for (const double v : s.noise) noise += v;
            }
    if (!config_.noise || noise <= 0.0) return NAN;
    return ratio_db(signal, noise);
}

void ChansimMixer::begin(int t, bool after_step) {
    Sending& s = sending_[static_cast<std::size_t>(t)];
    s = Sending{};
    s.on = true;
    s.after_step = after_step;
    s.t.station = t;
    s.t.start = sample_;
    const auto us = static_cast<std::size_t>(stations_);
    s.heard_by.assign(us, false);
    s.signal.assign(us, 0.0);
    s.received.assign(us, 0.0);
    s.noise.assign(us, 0.0);
}

void ChansimMixer::publish(Sending& e) {
    if (!e.on) return;
    e.on = false;
    ChansimTransmission& out = e.t;
    out.power = out.samples > 0 ? e.energy / static_cast<double>(out.samples) : 0.0;
    out.receivers = static_cast<int>(std::count(e.heard_by.begin(), e.heard_by.end(), true));
    const auto us = static_cast<std::size_t>(stations_);
    out.snr_db.assign(us, NAN);
    out.received_snr_db.assign(us, NAN);
    for (std::size_t r = 0; r < us; ++r) {
        if (!config_.noise || !e.heard_by[r] || e.noise[r] <= 0.0) continue;
        out.snr_db[r] = ratio_db(e.signal[r], e.noise[r]);
        out.received_snr_db[r] = ratio_db(e.received[r], e.noise[r]);
        total_signal_ += e.signal[r];
        total_noise_ += e.noise[r];
    }
    ended_.push_back(out);
}

void ChansimMixer::end(int t) {
    Sending& s = sending_[static_cast<std::size_t>(t)];
    Sending& held = held_[static_cast<std::size_t>(t)];
    if (held.on && s.blocks == 1) {
        // Only the run's last block, partly filled: part of the one before.
        held.t.samples += s.t.samples;
        held.energy += s.energy;
        for (std::size_t r = 0; r < held.heard_by.size(); ++r) {
            held.heard_by[r] = held.heard_by[r] || s.heard_by[r];
            held.signal[r] += s.signal[r];
            held.received[r] += s.received[r];
            held.noise[r] += s.noise[r];
        }
        s.on = false;
    }
    publish(held);
    publish(s);
}

std::vector<ChansimTransmission> ChansimMixer::take_transmissions() {
    std::vector<ChansimTransmission> out;
    out.swap(ended_);
    return out;
}

void ChansimMixer::finish() {
    for (int t = 0; t < stations_; ++t)
        if (sending_[static_cast<std::size_t>(t)].on || held_[static_cast<std::size_t>(t)].on) end(t);
}

void ChansimMixer::process(const std::int16_t* const* tx, std::int16_t* const* rx, int n) {
    const auto un = static_cast<std::size_t>(n);
    real_.resize(un);
    path_out_.resize(un);
    std::vector<bool> keyed(static_cast<std::size_t>(stations_));
    std::vector<double> block_energy(static_cast<std::size_t>(stations_));
    for (int t = 0; t < stations_; ++t) {
        const auto ut = static_cast<std::size_t>(t);
        double energy = 0.0;
        for (int i = 0; i < n; ++i) {
            real_[static_cast<std::size_t>(i)] = tx[t][i];
            energy += static_cast<double>(tx[t][i]) * tx[t][i];
        }
        block_energy[ut] = energy;
        const double power = energy / n;
        keyed[ut] = power > kKeyedPower;
        Sending& s = sending_[ut];
        if (keyed[ut]) {
            if (!s.on) {
                begin(t, false);
            } else if (s.blocks >= 2 && std::abs(ratio_db(power, s.level())) > kLevelStepDb) {
                held_[ut] = std::move(s);
                begin(t, true);
            }
            // NOLINTNEXTLINE(bugprone-use-after-move): begin() has set s afresh after the move.
            if (s.blocks == 0) {
                s.first_power = power;
            } else {
                s.level_energy += energy;
                s.level_samples += n;
            }
            s.energy += energy;
            s.t.samples += n;
            ++s.blocks;
            // A level of its own: the part before was a transmission.
            if (s.blocks == 2) publish(held_[ut]);
        } else if (s.on) {
            end(t);
        }
        auto& a = tx_analytic_[ut];
        a.resize(un);
        analytic_[ut].process(real_.data(), n, a.data());
    }
    for (int r = 0; r < stations_; ++r) {
        const auto ur = static_cast<std::size_t>(r);
        const double sigma = noise_sigma();
        auto& sum = rx_sum_[ur];
        sum.assign(un, 0.0);
        for (int t = 0; t < stations_; ++t) {
            if (t == r) continue;
            const auto ut = static_cast<std::size_t>(t);
            // A direction not heard still runs, so that its fading goes on in time.
            paths_[static_cast<std::size_t>(t * stations_ + r)]->process(tx_analytic_[ut].data(), n, path_out_.data());
            if (!heard(t, r)) continue;
            const double g = path_gain(t, r);
            double received = 0.0;
            for (std::size_t i = 0; i < un; ++i) {
                const double v = g * path_out_[i].real();
                sum[i] += v;
                received += v * v;
            }
            if (keyed[ut]) {
                Sending& s = sending_[ut];
                s.heard_by[ur] = true;
                s.signal[ur] += g * g * block_energy[ut];
                s.received[ur] += received;
                s.noise[ur] += noise_3k_ * n;
            }
        }
        ChansimRng& g = noise_[ur];
        ChansimPassband& band = passband_[ur];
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
    sample_ += n;
}
