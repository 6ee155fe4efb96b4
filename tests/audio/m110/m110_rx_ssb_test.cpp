// 2400S frames behind the receiver's SSB crystal filter on CCIR poor, as the
// channel simulator carries them between two stations: the transmitter's
// audio through the sound card's interpolator, the simulator's two fading
// paths, its 300-2,700 Hz filter on the signal and on the noise, 16-bit
// samples and the sound card's decimator. The filter's ringing widens both
// paths' pulses; with the equaliser's short span centred on one path the
// other's tail fell outside it and most frames of a message were lost.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

#include "audio/m110/m110_modem.h"
#include "m110_air.h"

namespace {

// As m110_over_the_air, with the simulator's SSB filter on signal and noise
// (the noise complex, of twice the variance a part, as the simulator makes
// it), the SNR in 3 kHz against the keyed samples' power.
std::vector<std::int16_t> over_the_ssb_air(const std::vector<float>& audio, ChansimPresetId preset, double snr_db,
                                           std::uint64_t seed) {
    snd_interp_clear();
    std::vector<float> up(audio.size() * 5);
    snd_interpolate_x5(audio.data(), up.data(), static_cast<int>(audio.size()));
    std::vector<double> tx(up.size());
    for (std::size_t i = 0; i < up.size(); ++i) tx[i] = 32767.0 * up[i];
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
    ChansimAnalytic analytic;
    ChansimPath path(config, 1);
    ChansimRng noise = ChansimRng::substream(seed, 1000001);
    ChansimSsbFilter signal_band;
    ChansimSsbFilter noise_band;
    const double gain = 4096.0 / std::sqrt(power * (1.0 + std::pow(10.0, -snr_db / 10.0)));
    const double sigma = std::sqrt(8.0 * gain * gain * power / std::pow(10.0, snr_db / 10.0));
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
        const double re = noise.gaussian();
        const double im = noise.gaussian();
        const double v =
            gain * signal_band.process(out[i]) + noise_band.process(std::sqrt(2.0) * sigma * ChansimComplex(re, im));
        const long q = std::lround(v);
        rx48[i] = static_cast<std::int16_t>(std::clamp(q, -32768L, 32767L));
    }
    snd_decimator_reset();
    std::vector<std::int16_t> rx(rx48.size() / 5 + 1);
    int n8k = 0;
    int n9k6 = 0;
    snd_decimate_input(rx48.data(), static_cast<int>(rx48.size()), nullptr, &n8k, rx.data(), &n9k6);
    rx.resize(static_cast<std::size_t>(n9k6));
    return rx;
}

// Frames of a data link's size (100 bytes and its 11 of framing) whole
// among those of one message.
int frames_whole(int mode, int frames, std::uint64_t seed) {
    constexpr int kFrame = 111;
    M110AirRng rng{seed * 7919u};
    std::vector<std::uint8_t> data(static_cast<std::size_t>(kFrame * frames));
    for (std::uint8_t& b : data) b = static_cast<std::uint8_t>(rng.next());
    std::vector<float> audio(2880 + M110AirRng{seed}.next() % 3840, 0.0f);
    const std::vector<float> sent = m110_air_transmit(mode, data);
    audio.insert(audio.end(), sent.begin(), sent.end());
    const std::vector<std::int16_t> pcm = over_the_ssb_air(audio, CHANSIM_PRESET_POOR, 15.0, seed);
    auto rx = std::make_unique<SerialToneModem>();
    std::vector<std::uint8_t> got;
    rx->set_rx_enable(true);
    rx->set_byte_callback([&](std::uint8_t b) { got.push_back(b); });
    for (std::size_t i = 0; i < pcm.size(); i += 252)
        rx->rx_samples(pcm.data() + i, static_cast<std::int32_t>(std::min<std::size_t>(252, pcm.size() - i)));
    int whole = 0;
    for (int f = 0; f < frames; ++f) {
        const auto from = static_cast<std::size_t>(f * kFrame);
        whole += got.size() >= from + kFrame && std::equal(data.begin() + static_cast<std::ptrdiff_t>(from),
                                                           data.begin() + static_cast<std::ptrdiff_t>(from + kFrame),
                                                           got.begin() + static_cast<std::ptrdiff_t>(from));
    }
    return whole;
}

TEST(M110BehindTheSsbFilter, MostFramesOfA2400SMessageOnCcirPoorAt15dBArrive) {
    int whole = 0;
    int sent = 0;
    for (std::uint64_t seed = 1; seed <= 3; ++seed) {
        const int w = frames_whole(10, 60, seed);
        std::printf("seed %d: %d of 60 frames whole\n", static_cast<int>(seed), w);
        whole += w;
        sent += 60;
    }
    EXPECT_GE(whole * 10, sent * 7);
}

}  // namespace
