// Fixed tables of the MIL-STD-188-110A serial-tone waveform, shared by the
// transmitter and the receiver. Symbol values are 8-PSK indices 0..7
// (k × 45°); "chips" of the preamble and the Walsh symbols are such indices.
#pragma once

#include <array>
#include <cmath>
#include <complex>
#include <cstdint>

using M110Point = std::complex<float>;

// 8-PSK constellation: point k at k × 45°, single precision as transmitted.
inline constexpr std::array<M110Point, 8> kM110Psk8 = {{
    {1.0f, 0.0f},
    {0.707f, 0.707f},
    {0.0f, 1.0f},
    {-0.707f, 0.707f},
    {-1.0f, 0.0f},
    {-0.707f, -0.707f},
    {0.0f, -1.0f},
    {0.707f, -0.707f},
}};

// Channel symbols D0..D7 of the preamble: 8-chip tribit patterns of chips 0
// and 4; on the air each is sent as its pattern four times over (32 chips).
inline constexpr std::array<std::array<uint8_t, 8>, 8> kM110ChannelSymbols = {{
    {0, 0, 0, 0, 0, 0, 0, 0},  // D0 000
    {0, 4, 0, 4, 0, 4, 0, 4},  // D1 001
    {0, 0, 4, 4, 0, 0, 4, 4},  // D2 010
    {0, 4, 4, 0, 0, 4, 4, 0},  // D3 011
    {0, 0, 0, 0, 4, 4, 4, 4},  // D4 100
    {0, 4, 0, 4, 4, 0, 4, 0},  // D5 101
    {0, 0, 4, 4, 4, 4, 0, 0},  // D6 110
    {0, 4, 4, 0, 4, 0, 0, 4},  // D7 111
}};

// Preamble scrambling sequence: added modulo 8 to chip i (0..31) of every
// 32-chip preamble symbol.
inline constexpr std::array<uint8_t, 32> kM110PreambleScrambler = {
    7, 4, 3, 0, 5, 1, 5, 0, 2, 2, 1, 1, 5, 7, 4, 3, 5, 0, 2, 6, 2, 1, 6, 2, 0, 0, 5, 0, 5, 2, 6, 6,
};

// The nine channel symbols of the preamble's sync part.
inline constexpr std::array<uint8_t, 9> kM110PreambleSync = {0, 1, 3, 0, 1, 3, 1, 2, 0};

// 75 bps Walsh patterns (4 chips, repeated eight times to 32 chips): the
// normal set, and the exceptional set sent for the last Walsh symbol of each
// interleaver block (the normal pattern with every second group of four
// chips inverted, repeated four times over 8 chips).
inline constexpr std::array<std::array<uint8_t, 4>, 4> kM110WalshNormal = {{
    {0, 0, 0, 0},
    {0, 4, 0, 4},
    {0, 0, 4, 4},
    {0, 4, 4, 0},
}};
inline constexpr std::array<std::array<uint8_t, 8>, 4> kM110WalshExceptional = {{
    {0, 0, 0, 0, 4, 4, 4, 4},
    {0, 4, 0, 4, 4, 0, 4, 0},
    {0, 0, 4, 4, 4, 4, 0, 0},
    {0, 4, 4, 0, 4, 0, 0, 4},
}};
// Dibit (first coded bit high) to Walsh pattern index.
inline constexpr std::array<uint8_t, 4> kM110WalshOfDibit = {0, 1, 3, 2};

// Gray mappings of coded bits to 8-PSK indices (first bit high).
inline constexpr std::array<uint8_t, 2> kM110BpskMap = {0, 4};
inline constexpr std::array<uint8_t, 4> kM110QpskMap = {0, 2, 6, 4};              // 00 01 10 11
inline constexpr std::array<uint8_t, 8> kM110Psk8Map = {0, 1, 3, 2, 7, 6, 4, 5};  // 000..111

// Data randomiser: a 12-stage shift register with generator polynomial
// x^12 + x^6 + x^4 + x + 1, loaded with 101110101101 (stage 11 first) and
// shifted eight times per tribit; the tribit is the three lowest stages
// after the shifts. The sequence restarts every 160 tribits.
constexpr int32_t kM110RandomiserLength = 160;
constexpr uint16_t kM110RandomiserSeed = 0xBAD;  // 1011 1010 1101
constexpr uint16_t kM110RandomiserTaps = 0x053;  // x^6 + x^4 + x + 1 fed back from stage 11

constexpr std::array<uint8_t, kM110RandomiserLength> m110_randomiser_tribits() {
    std::array<uint8_t, kM110RandomiserLength> out{};
    uint16_t reg = kM110RandomiserSeed;
    for (auto& t : out) {
        for (int shift = 0; shift < 8; ++shift) {
            const bool carry = (reg & 0x800) != 0;
            reg = static_cast<uint16_t>((reg << 1) & 0xFFF);
            if (carry) reg = static_cast<uint16_t>(reg ^ kM110RandomiserTaps);
        }
        t = static_cast<uint8_t>(reg & 7);
    }
    return out;
}

// Rate-1/2, constraint-length-7 convolutional code, generators 133 and 171
// (octal), the 133 output first. The register holds the newest bit in bit 6.
constexpr uint8_t kM110Generator1 = 0x5B;  // 133 octal
constexpr uint8_t kM110Generator2 = 0x79;  // 171 octal

constexpr int m110_parity7(uint32_t v) {
    v &= 0x7F;
    v ^= v >> 4;
    v ^= v >> 2;
    v ^= v >> 1;
    return static_cast<int>(v & 1);
}

// Output pair of each register value: bit 1 the 133 output, bit 0 the 171.
constexpr std::array<uint8_t, 128> m110_encoder_table() {
    std::array<uint8_t, 128> t{};
    for (uint32_t r = 0; r < 128; ++r)
        t[r] = static_cast<uint8_t>(m110_parity7(r & kM110Generator1) << 1 | m110_parity7(r & kM110Generator2));
    return t;
}
inline constexpr std::array<uint8_t, 128> kM110EncoderTable = m110_encoder_table();

// Samples per channel symbol at the modem's 9,600 samples/s.
constexpr int32_t kM110SamplesPerSymbol = 4;
constexpr int32_t kM110SymbolRate = 2400;
constexpr int32_t kM110OutputRate = 9600;

// Shaping filter: taps per output phase and total length.
constexpr int32_t kM110FilterSymbols = 8;
constexpr int32_t kM110FilterTaps = kM110FilterSymbols * kM110SamplesPerSymbol;

// The pulse shared by the transmitter's shaping filter and the receiver's
// matched filter: a root-raised cosine of roll-off 0.25 (occupied band
// symbol rate × 1.25, 300 to 3,300 Hz on the 1,800 Hz carrier), sampled at
// four per symbol over eight symbols: sample n (0..31) lies (n − 16) / 4
// symbols from the peak. Each filter is the time reverse of the other, so
// their cascade is a raised cosine with zeros at every other symbol instant
// (intersymbol interference of the truncated pair about −39 dB). Unit peak
// at t = 0 is 1 − β + 4β/π.
constexpr double kM110RollOff = 0.25;
constexpr int32_t kM110PulseCentre = 16;
inline double m110_rrc_pulse(int32_t n) {
    if (n < 0 || n >= kM110FilterTaps) return 0.0;
    constexpr double pi = 3.14159265358979323846;
    constexpr double b = kM110RollOff;
    const double t = static_cast<double>(n - kM110PulseCentre) / kM110SamplesPerSymbol;
    if (t == 0.0) return 1.0 - b + 4.0 * b / pi;
    const double q = 4.0 * b * t;
    if (q * q == 1.0)
        return b / std::sqrt(2.0) *
               ((1.0 + 2.0 / pi) * std::sin(pi / (4.0 * b)) + (1.0 - 2.0 / pi) * std::cos(pi / (4.0 * b)));
    return (std::sin(pi * t * (1.0 - b)) + q * std::cos(pi * t * (1.0 + b))) / (pi * t * (1.0 - q * q));
}
