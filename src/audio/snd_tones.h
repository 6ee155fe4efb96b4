// Signal material of the sound card: the ALE tone tables, the PSK burst,
// and the rate changes between the card's 48 kHz and the working rates
// (8 kHz for the ALE tone demodulator, 9.6 kHz for the serial-tone modem).
//
// Everything here is pure: tables are built once when the sound card opens,
// and the converters work from span to span. Only the interpolator keeps a
// delay line (one per process, kept across blocks and transmissions).
#pragma once

#include <array>
#include <cstdint>

constexpr int kSndRate = 48000;           // sound card samples per second
constexpr int kToneTableSamples = 384;    // 8 ms at 48 kHz: one ALE symbol
constexpr int kToneTables = 10;           // TxSymbol codes 0 to 9
constexpr int kPskBurstSamples = 2688;    // 56 ms at 48 kHz
constexpr int kPskBurstLead = 384;        // zeros before the symbols (8 ms)
constexpr int kPskBurstSymbols = 64;      // 8-PSK symbols at 2,400 per second
constexpr int kPskSamplesPerSymbol = 20;  // 48,000 / 2,400
constexpr int kPskBurstTail = 1024;       // zeros after the symbols (21.3 ms)
constexpr int kInterpTaps = 32;

// Tone multiplier of tribit t: the tone is m(t) x 125 Hz, the Gray-coded
// assignment of the 8-FSK ALE waveform (000 750 Hz, 001 1000 Hz,
// 011 1250 Hz, 010 1500 Hz, 110 1750 Hz, 111 2000 Hz, 101 2250 Hz,
// 100 2500 Hz).
constexpr std::array<int, 8> kToneMultiplier = {6, 8, 12, 10, 20, 18, 14, 16};

using ToneTable = std::array<std::int16_t, kToneTableSamples>;
// Ten tables indexed by TxSymbol: 0-7 the ALE tones, 8 the tune tone
// (750 Hz, half amplitude), 9 silence. Filled by snd_build_tone_tables.
extern std::array<ToneTable, kToneTables> ToneTables;

// Float (-1..1) to a 16-bit sample: trunc(x * 32767) for x >= 0, the bitwise
// complement of trunc(-x * 32767) for x < 0, so -1.0 gives -32768 and 1.0
// gives 32767. Outside -1..1 the result saturates at full scale rather than
// wrapping to the opposite sign; NaN gives 0.
std::int16_t snd_float_to_pcm16(float x);

// Fills the ten ToneTables. Each ALE table holds a whole number of cycles
// (6 to 20) and starts at phase 0, so consecutive symbols join smoothly.
void snd_build_tone_tables();

// The 56 ms PSK burst: 384 zeros, 64 8-PSK symbols of 20 samples, 1,024
// zeros. carrier_hz and rate are the modem's working carrier (1200, 1500,
// 1800 Hz) and sample rate (6400, 7200, 8000, 9600): the carrier on the air
// is carrier_hz x 9600 / rate, as for the modem's own output. Returns false
// (and fills nothing) when rate is not above 0.
bool snd_build_psk_burst(std::int16_t* samples, int carrier_hz, int rate);

// Splits n samples at 48 kHz into the 8 kHz stream of the ALE tone
// demodulator and the 9.6 kHz stream of the serial-tone receiver. Each
// stream passes a linear-phase low-pass before it is decimated, so that
// nothing above its new Nyquist rate folds into the tone band: 48 -> 16 kHz
// (24 taps) then 16 -> 8 kHz (96 taps), and 48 -> 9.6 kHz (128 taps); all
// three flat within 0.02 dB from 0 to 3,300 Hz and at least 60 dB down from
// 4,000 Hz (8 kHz stream) and 4,800 Hz (9.6 kHz stream) upwards. Input
// sample i (counted across calls) yields an 8 kHz output when it is a
// multiple of 6 and a 9.6 kHz output when it is a multiple of 5, so a block
// of 1,260 gives 210 and 252. The filters keep their delay lines across
// calls (receiving thread only); either output may be null, and a stream whose
// output is null is not computed (its delay line still follows the input).
// The counts go to n8k and n9k6.
void snd_decimate_input(const std::int16_t* in, int n, std::int16_t* out8k, int* n8k, std::int16_t* out9k6, int* n9k6);
// Clears the delay lines and restarts the sample count (at open, and tests).
void snd_decimator_reset();

// The decimation filters' coefficients (tests check their responses).
constexpr int kDecim16kTaps = 24;                       // 48 -> 16 kHz
constexpr int kDecim8kTaps = 96;                        // 16 -> 8 kHz
constexpr int kDecim9k6Taps = 128;                      // 48 -> 9.6 kHz
const float* snd_decimator_taps(int stage, int* taps);  // stage 0, 1 or 2 as above

// The x5 interpolator: a polyphase low-pass of 5 x 32 taps at 48 kHz
// (Kaiser window, 80 dB), 6 dB down at 4.4 kHz, so that the images of a
// 9.6 kHz signal (from 4.8 kHz up) are 80 dB down, with the gain of 0.75
// the transmit level is set for.
constexpr int kInterpPhases = 5;
constexpr double kInterpGain = 0.75;
// Coefficient n (0..159) of the prototype at 48 kHz, gain included.
float snd_interp_coefficient(int n);
// n samples at 9.6 kHz to 5n samples at 48 kHz (a constant 1.0 settles at 0.75).
void snd_interpolate_x5(const float* block, float* out, int n);
// Clears the delay line (tests only: the station keeps it for its lifetime).
void snd_interp_clear();
