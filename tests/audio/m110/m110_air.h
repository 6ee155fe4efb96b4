// A serial-tone message sent and carried over the channel simulator's air
// the way the BER and robustness benchmarks carry it, shared with the tests
// that replay the benchmarks' messages: the transmitter's 9,600/s audio,
// the sound card's x5 interpolator to 48 kHz, the simulator's paths on the
// analytic signal, white noise through the receiver's passband, 16-bit
// samples and the sound card's decimator back to 9,600/s.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "audio/m110/m110_modem.h"
#include "audio/snd_tones.h"
#include "chansim_channel.h"
#include "chansim_clock.h"
#include "chansim_rng.h"

// The benchmarks' draws (splitmix64; Box-Muller for the Gaussian ones).
struct M110AirRng {
    std::uint64_t s;
    std::uint64_t next() {
        std::uint64_t z = (s += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    double gauss() {
        double u1 = static_cast<double>(next() >> 11) * (1.0 / 9007199254740992.0);
        const double u2 = static_cast<double>(next() >> 11) * (1.0 / 9007199254740992.0);
        if (u1 < 1e-300) u1 = 1e-300;
        return std::sqrt(-2.0 * std::log(u1)) * std::cos(2.0 * M_PI * u2);
    }
};

// The transmitter's audio for `data` in `mode`, with 4,000 samples of
// silence before it and six seconds after.
inline std::vector<float> m110_air_transmit(int mode, const std::vector<std::uint8_t>& data) {
    m110_carrier_hz = 1200;
    m110_sample_rate = 6400;
    auto m = std::make_unique<SerialToneModem>();
    m->set_tx_enable(true);
    m->set_tx_mode(mode);
    m->latch_carrier();
    m->put_tx_bytes(data.data(), static_cast<std::int32_t>(data.size()));
    m->put_tx_end();
    std::vector<float> audio(4000, 0.0f);
    for (int guard = 0; guard < 4000; ++guard) {
        m->tx_tick();
        while (M110TxBlock* b = m->pop_tx_block()) {
            audio.insert(audio.end(), b->samples.begin(), b->samples.end());
            SerialToneModem::free_tx_block(b);
        }
        if (m->tx_state() == M110_TX_IDLE) break;
    }
    audio.resize(audio.size() + 9600 * 6, 0.0f);
    return audio;
}

// One message over the air; returns the 16-bit samples the receiver hears.
// The far card's clock is tx_ppm fast; the SNR is in 3 kHz against the
// keyed samples' power.
inline std::vector<std::int16_t> m110_over_the_air(const std::vector<float>& audio, ChansimPresetId preset,
                                                   ChansimFadingModel model, double snr_db, double tx_ppm,
                                                   std::uint64_t seed) {
    snd_interp_clear();
    std::vector<float> up(audio.size() * 5);
    snd_interpolate_x5(audio.data(), up.data(), static_cast<int>(audio.size()));
    // Full scale 1.0 is 32,767 LSB; the transmitter's peak is about 0.5.
    std::vector<double> tx(up.size());
    for (std::size_t i = 0; i < up.size(); ++i) tx[i] = 32767.0 * up[i];
    if (tx_ppm != 0.0) {
        ChansimResampler clock(1.0 / chansim_clock_ratio(tx_ppm));
        std::vector<double> air;
        clock.process(tx.data(), static_cast<int>(tx.size()), air);
        tx.swap(air);
    }
    double power = 0.0;
    std::size_t keyed = 0;
    for (double v : tx)
        if (v != 0.0) {
            power += v * v;
            ++keyed;
        }
    power /= static_cast<double>(keyed ? keyed : 1);
    ChansimConfig config;
    config.noise = true;
    config.snr_db = snr_db;
    config.seed = seed;
    chansim_apply_preset(config, kChansimPresets[static_cast<std::size_t>(preset)]);
    config.fading_model = model;
    ChansimAnalytic analytic;
    ChansimPath path(config, 1);
    ChansimRng noise = ChansimRng::substream(seed, 1000001);
    ChansimPassband band;
    // Received at about -18 dB of full scale with the noise; the noise white
    // over 24 kHz of which 3 kHz is an eighth, so its variance in 3 kHz is
    // sigma² / 8.
    const double gain = 4096.0 / std::sqrt(power * (1.0 + std::pow(10.0, -snr_db / 10.0)));
    const double sigma = std::sqrt(8.0 * gain * gain * power / std::pow(10.0, snr_db / 10.0));
    // The analytic signal lags by ChansimAnalytic::kDelay: run that much
    // silence after the transmission.
    tx.resize(tx.size() + ChansimAnalytic::kDelay, 0.0);
    std::vector<ChansimComplex> a(tx.size());
    std::vector<ChansimComplex> out(tx.size());
    constexpr int kChunk = 4800;
    for (std::size_t at = 0; at < tx.size(); at += kChunk) {
        const int n = static_cast<int>(std::min<std::size_t>(kChunk, tx.size() - at));
        analytic.process(tx.data() + at, n, a.data() + at);
        path.process(a.data() + at, n, out.data() + at);
    }
    std::vector<std::int16_t> rx48(tx.size());
    for (std::size_t i = 0; i < tx.size(); ++i) {
        const double v = gain * out[i].real() + sigma * band.process(noise.gaussian());
        const long q = std::lround(v);
        rx48[i] = static_cast<std::int16_t>(q > 32767 ? 32767 : (q < -32768 ? -32768 : q));
    }
    snd_decimator_reset();
    std::vector<std::int16_t> rx(rx48.size() / 5 + 1);
    int n8k = 0;
    int n9k6 = 0;
    snd_decimate_input(rx48.data(), static_cast<int>(rx48.size()), nullptr, &n8k, rx.data(), &n9k6);
    rx.resize(static_cast<std::size_t>(n9k6));
    return rx;
}
