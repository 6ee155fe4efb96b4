// Receiver front end: mixing to baseband, AGC and the decimating matched
// filter into the history, then the block's step by the sync state
// (search, preamble or data).
#include "audio/m110/m110_rx.h"

#include <array>
#include <cmath>
#include <cstring>

#include "audio/m110/m110_tables.h"

namespace {

constexpr float kTwoPi = 6.28318530717958647692f;

// Receive filter at 9,600/s, decimating by 2: matched to the transmitter's
// root-raised-cosine pulse (its time reverse), unit gain at 0 Hz. With the
// shaping filter it makes a raised cosine, free of intersymbol interference
// at the symbol instants, and it takes out what lies beyond the occupied
// band (about 30 dB down from 1,650 Hz), the mixing image included.
constexpr int kRxFilterTaps = kM110FilterTaps;
const std::array<float, kRxFilterTaps>& rx_filter() {
    static const std::array<float, kRxFilterTaps> c = [] {
        std::array<float, kRxFilterTaps> t{};
        double sum = 0.0;
        for (int i = 0; i < kRxFilterTaps; ++i) sum += m110_rrc_pulse(i);
        for (int i = 0; i < kRxFilterTaps; ++i)
            t[static_cast<std::size_t>(i)] = static_cast<float>(m110_rrc_pulse(kRxFilterTaps - 1 - i) / sum);
        return t;
    }();
    return c;
}

// AGC power smoothing per 9,600/s sample: a time constant of 500 samples
// (52 ms, about 125 symbols). Faster, the gain follows the 8-PSK envelope and
// modulates the symbols (an error floor near -28 dB on a clean line, against
// -42 dB at this rate) and within fades it varies faster than the equaliser
// can follow.
constexpr double kAgcSmoothing = 0.002;

}  // namespace

float m110_sample_to_float(int16_t s) {
    constexpr float kScale = 1.0f / 32768.0f;
    return s >= 0 ? static_cast<float>(s) * kScale : static_cast<float>(s + 1) * kScale;
}

float m110_rx_phase_step(int carrier_hz, int sample_rate) {
    int r = 0;
    if (sample_rate >= 9500 && sample_rate <= 9700) r = 9600;
    else if (sample_rate >= 7900 && sample_rate <= 8100) r = 8000;
    else if (sample_rate >= 7100 && sample_rate <= 7300) r = 7200;
    else if (sample_rate >= 6300 && sample_rate <= 6500) r = 6400;
    if (r == 0) return 0.0f;
    return kTwoPi * static_cast<float>(carrier_hz) / static_cast<float>(r);
}

void m110_rx_init(M110Receiver& rx, const M110RxReferences* refs, M110RxSink sink) {
    rx.refs = refs;
    rx.sink = sink;
    rx.agc_power = 1.0;
    rx.sync_state = M110_RX_SEARCH;
    m110_eq_reset(rx.eq);
    m110_viterbi_reset(rx.viterbi);
}

void m110_rx_samples(M110Receiver& rx, const int16_t* samples, int count, int carrier_hz, int sample_rate) {
    for (int i = 0; i < count; ++i) {
        rx.input[rx.input_fill++] = m110_sample_to_float(samples[i]);
        if (rx.input_fill == M110_RX_BLOCK) {
            m110_process_rx_block(rx, rx.input, carrier_hz, sample_rate);
            rx.input_fill = 0;
        }
    }
}

void m110_process_rx_block(M110Receiver& rx, const float* block, int carrier_hz, int sample_rate) {
    const M110Receiver* outer = m110_rx_enter_block(&rx);
    if (rx.reset_requested.exchange(false, std::memory_order_acq_rel)) m110_rx_reset_now(rx);

    // 1. Mixing and AGC.
    const float step = m110_rx_phase_step(carrier_hz, sample_rate);
    std::memcpy(rx.baseband, rx.baseband + M110_RX_BLOCK, sizeof(M110Cpx) * M110_RX_BLOCK);
    M110Cpx* cur = rx.baseband + M110_RX_BLOCK;
    float phi = rx.mixer_phase;
    double power = rx.agc_power;
    for (int i = 0; i < M110_RX_BLOCK; ++i) {
        const float x = block[i];
        const float in = x * std::cos(phi);
        const float qu = -x * std::sin(phi);
        phi += step;
        if (phi >= kTwoPi) phi -= kTwoPi;
        power = kAgcSmoothing * static_cast<double>(in * in + qu * qu) + (1.0 - kAgcSmoothing) * power;
        // Finite input only; silence keeps the power at its floor and gives zeros.
        if (!(power > M110_AGC_POWER_FLOOR)) {
            power = M110_AGC_POWER_FLOOR;
            cur[i] = {};
            continue;
        }
        const float g = 1.0f / std::sqrt(static_cast<float>(power));
        cur[i] = {in * g, qu * g};
    }
    rx.mixer_phase = phi;
    rx.agc_power = power;

    // 2. History shift, 3. decimating filter into the newest section.
    std::memmove(rx.history_ext, rx.history_ext + M110_RX_SECTION, sizeof(M110Cpx) * M110_RX_HISTORY);
    M110Cpx* out = rx.history + 2 * M110_RX_SECTION;
    const std::array<float, kRxFilterTaps>& lp = rx_filter();
    for (int n = 0; n < M110_RX_SECTION; ++n) {
        const M110Cpx* b = rx.baseband + 2 * n;
        float re = 0.0f;
        float im = 0.0f;
        for (int i = 0; i < kRxFilterTaps; ++i) {
            re += lp[static_cast<std::size_t>(i)] * b[i].re;
            im += lp[static_cast<std::size_t>(i)] * b[i].im;
        }
        out[n] = {re, im};
    }

    // 4. The sync state's step.
    switch (rx.sync_state) {
        case M110_RX_SEARCH: m110_search_step(rx); break;
        case M110_RX_PREAMBLE: m110_preamble_step(rx); break;
        case M110_RX_DATA: m110_data_step(rx, true); break;
    }
    m110_rx_enter_block(outer);
}
