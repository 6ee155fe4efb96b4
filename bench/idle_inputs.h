// Receive audio of a station that hears no signal, at 48 kHz: white noise
// (a radio's receiver with nobody on the channel), and the inputs that
// carry no noise at all, which a station also hears for hours: the exact
// zeros of a muted or unplugged input, a DC offset, mains hum and a steady
// carrier. The station should spend on each no more than on noise.
#pragma once

#include <cmath>
#include <cstdint>
#include <numbers>
#include <random>
#include <vector>

enum class IdleInput { kNoise, kSilence, kDc, kHum, kCarrier };

inline const char* idle_input_name(IdleInput kind) {
    switch (kind) {
        case IdleInput::kNoise: return "noise";
        case IdleInput::kSilence: return "silence";
        case IdleInput::kDc: return "dc";
        case IdleInput::kHum: return "hum";
        case IdleInput::kCarrier: return "carrier";
    }
    return "?";
}

// Noise of about -30 dBFS (sigma 1,000); the others at about the same
// level: DC at +1,000; hum at 50 Hz with its third harmonic a third as
// strong; a carrier at 750 Hz, the lowest ALE tone (the demodulator
// decides one tribit for it every symbol, the costliest steady input).
inline std::vector<double> idle_input(IdleInput kind, std::size_t samples, unsigned seed, int rate = 48000) {
    std::vector<double> out(samples, 0.0);
    const double w = 2.0 * std::numbers::pi / rate;
    switch (kind) {
        case IdleInput::kNoise: {
            std::mt19937 rng(seed);
            std::normal_distribution<double> noise(0.0, 1000.0);
            for (double& v : out) v = noise(rng);
            break;
        }
        case IdleInput::kSilence: break;
        case IdleInput::kDc:
            for (double& v : out) v = 1000.0;
            break;
        case IdleInput::kHum:
            for (std::size_t i = 0; i < samples; ++i) {
                const double t = static_cast<double>(i);
                out[i] = 1300.0 * std::sin(w * 50.0 * t) + 430.0 * std::sin(w * 150.0 * t);
            }
            break;
        case IdleInput::kCarrier:
            for (std::size_t i = 0; i < samples; ++i) out[i] = 1400.0 * std::sin(w * 750.0 * static_cast<double>(i));
            break;
    }
    return out;
}
