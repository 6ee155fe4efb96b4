// Test material for the serial-tone receiver: a seeded generator, an
// independent encoder and interleaver written from the waveform's
// definition, reference tables, and a small modulator for preambles.
#pragma once

#include <cstdint>
#include <vector>

#include "audio/m110/m110_modem.h"
#include "audio/m110/m110_rx.h"

// Seeded generator (splitmix64) with Gaussian samples.
struct TestRng {
    uint64_t state;
    explicit TestRng(uint64_t seed) : state(seed) {}
    uint64_t next();
    double uniform();  // [0, 1)
    double gauss();    // zero mean, unit variance
    int bit() { return static_cast<int>(next() >> 63); }
};

// Seed for the noisy runs: M110_SEED from the environment, else `fallback`;
// printed so that a failing run can be repeated.
uint64_t test_seed(uint64_t fallback);

// Rate-1/2 K=7 encoder: register with the newest bit in bit 6, outputs the
// parities of the register under 133 and 171 octal.
struct RefEncoder {
    int reg = 0;
    void encode(int bit, int& c1, int& c2);
};

// The transmitter's interleaver matrix, loaded and fetched as it does.
struct RefInterleaver {
    int rows, cols, row_inc, col_step;
    std::vector<int> m;
    int row = 0, col = 0, col_start = 0, prow = 0, pcol = 0;
    explicit RefInterleaver(int mode);
    void load(int v);
    int fetch();
};

// Reference tables written from the waveform's definition.
const M110RxReferences& test_references();

// 8-PSK point of tribit k.
M110Cpx test_psk8(int k);

// Preamble of a mode as channel tribits (480 per segment, not randomised).
std::vector<int> test_preamble_tribits(int mode);

// Modulates tribits to 9,600/s audio on a carrier (Hz), 4 samples per
// symbol, peak about 0.5, as 16-bit samples; `offset_hz` is added to the
// carrier. The shaping pulse is a raised cosine over eight symbols.
std::vector<int16_t> test_modulate(const std::vector<int>& tribits, double carrier_hz, double offset_hz);

// Another transmitter's signal for the same symbols: the station's
// transmit symbol log (8-PSK point indices, -1 for its modulator's flush)
// modulated at 9,600/s on 1,800 Hz, 4 samples per symbol, with a
// root-raised-cosine pulse of roll-off `rolloff` over 16 symbols, scaled to
// the mean power `power`.
std::vector<float> test_remodulate(const std::vector<int32_t>& symbols, double rolloff, double power);

// Transmits `data` in `mode` on `modem` (enabled here), taking every
// finished block at once instead of through the transmit worker's pacing,
// and returns the audio at 9,600/s up to the end of the transmission.
std::vector<float> test_transmit(SerialToneModem& modem, int mode, const std::vector<uint8_t>& data);

// Collects what a receiver raises.
struct RxRecorder {
    std::vector<uint8_t> bytes;
    std::vector<int> events;
    std::vector<float> offsets;
    std::vector<int> expected_at_sync;  // tracker's expected count at each MODEM_EV_SYNC
    M110Receiver* rx = nullptr;
    M110RxSink sink();
};

// Float in -1..1 to a 16-bit sample, clipped, by the sound subsystem's rule.
int16_t test_to_pcm(double x);

// Shifts a real signal at 9,600/s by `hz` (analytic signal through a Hilbert
// filter, multiplied by e^(j 2π hz t), real part).
void shift_frequency(std::vector<float>& x, double hz);

// Two-path fading channel of the Watterson kind on a real signal at
// 9,600/s: equal-power Rayleigh paths `delay_ms` apart, each with a Gaussian
// Doppler spectrum of two-sided spread `spread_hz` (CCIR poor: 2 ms, 1 Hz).
void watterson_channel(std::vector<float>& x, double delay_ms, double spread_hz, TestRng& rng);
