#include "m110_rx_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>

uint64_t TestRng::next() {
    uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

double TestRng::uniform() { return static_cast<double>(next() >> 11) * (1.0 / 9007199254740992.0); }

double TestRng::gauss() {
    double u1 = uniform();
    const double u2 = uniform();
    if (u1 < 1e-300) u1 = 1e-300;
    return std::sqrt(-2.0 * std::log(u1)) * std::cos(2.0 * M_PI * u2);
}

std::vector<float> test_transmit(SerialToneModem& modem, int mode, const std::vector<uint8_t>& data) {
    modem.set_tx_enable(true);
    EXPECT_TRUE(modem.set_tx_mode(mode));
    EXPECT_TRUE(modem.latch_carrier());
    modem.put_tx_bytes(data.data(), static_cast<int32_t>(data.size()));
    modem.put_tx_end();
    std::vector<float> audio;
    // A tick is 50 ms of the worker's pacing; 4,000 of them outlast the
    // longest transmission of the tests.
    for (int guard = 0; guard < 4000; ++guard) {
        modem.tx_tick();
        while (M110TxBlock* b = modem.pop_tx_block()) {
            audio.insert(audio.end(), b->samples.begin(), b->samples.end());
            SerialToneModem::free_tx_block(b);
        }
        if (modem.tx_state() == M110_TX_IDLE) break;
    }
    EXPECT_EQ(modem.tx_state(), M110_TX_IDLE) << "the transmission did not end";
    return audio;
}

std::vector<float> test_remodulate(const std::vector<int32_t>& symbols, double rolloff, double power) {
    constexpr int kSps = 4;
    constexpr int kHalf = 8 * kSps;
    const double b = rolloff;
    std::vector<double> h(2 * kHalf + 1);
    for (int i = -kHalf; i <= kHalf; ++i) {
        const double t = static_cast<double>(i) / kSps;
        double v;
        if (i == 0) {
            v = 1.0 - b + 4.0 * b / M_PI;
        } else if (std::fabs(std::fabs(t) - 1.0 / (4.0 * b)) < 1e-9) {
            v = b / std::sqrt(2.0) *
                ((1.0 + 2.0 / M_PI) * std::sin(M_PI / (4.0 * b)) + (1.0 - 2.0 / M_PI) * std::cos(M_PI / (4.0 * b)));
        } else {
            v = (std::sin(M_PI * t * (1.0 - b)) + 4.0 * b * t * std::cos(M_PI * t * (1.0 + b))) /
                (M_PI * t * (1.0 - 16.0 * b * b * t * t));
        }
        h[static_cast<size_t>(i + kHalf)] = v;
    }
    const size_t n = symbols.size() * kSps + h.size();
    std::vector<double> re(n, 0.0), im(n, 0.0);
    for (size_t s = 0; s < symbols.size(); ++s) {
        if (symbols[s] < 0) continue;
        const M110Cpx p = test_psk8(symbols[s]);
        for (size_t i = 0; i < h.size(); ++i) {
            re[s * kSps + i] += p.re * h[i];
            im[s * kSps + i] += p.im * h[i];
        }
    }
    std::vector<double> x(n);
    double sum = 0.0;
    const double w = 2.0 * M_PI * 1800.0 / 9600.0;
    for (size_t i = 0; i < n; ++i) {
        const double ph = w * static_cast<double>(i);
        x[i] = re[i] * std::cos(ph) - im[i] * std::sin(ph);
        sum += x[i] * x[i];
    }
    const double g = sum > 0.0 ? std::sqrt(power * static_cast<double>(n) / sum) : 0.0;
    std::vector<float> out(n);
    for (size_t i = 0; i < n; ++i) out[i] = static_cast<float>(g * x[i]);
    return out;
}

uint64_t test_seed(uint64_t fallback) {
    uint64_t seed = fallback;
    if (const char* s = std::getenv("M110_SEED")) seed = std::strtoull(s, nullptr, 0);
    std::printf("M110_SEED=%llu\n", static_cast<unsigned long long>(seed));
    return seed;
}

void RefEncoder::encode(int bit, int& c1, int& c2) {
    reg = (reg >> 1) | (bit << 6);
    c1 = __builtin_parity(reg & 0133);
    c2 = __builtin_parity(reg & 0171);
}

RefInterleaver::RefInterleaver(int mode) {
    static const int geo[14][4] = {
        {10, 9, 7, 7},    {20, 36, 7, 7},   {40, 18, 9, 17},  {40, 144, 9, 17}, {40, 18, 9, 17},
        {40, 144, 9, 17}, {40, 18, 9, 17},  {40, 144, 9, 17}, {40, 36, 9, 17},  {40, 288, 9, 17},
        {40, 72, 9, 17},  {40, 576, 9, 17}, {40, 72, 0, 0},   {40, 72, 0, 0},
    };
    rows = geo[mode][0];
    cols = geo[mode][1];
    row_inc = geo[mode][2];
    col_step = cols - geo[mode][3];
    m.assign(static_cast<size_t>(rows * cols), 0);
}

void RefInterleaver::load(int v) {
    m[static_cast<size_t>(row * cols + col)] = v;
    row = (row + (row_inc ? row_inc : 1)) % rows;
    if (row == 0) col = (col + 1) % cols;
}

int RefInterleaver::fetch() {
    int v;
    if (row_inc) {
        v = m[static_cast<size_t>(prow * cols + pcol)];
        prow = (prow + 1) % rows;
        pcol = (pcol + col_step) % cols;
        if (prow == 0) {
            col_start = (col_start + 1) % cols;
            pcol = col_start;
        }
    } else {
        v = m[static_cast<size_t>(prow * cols + pcol)];
        prow = (prow + 1) % rows;
        if (prow == 0) pcol = (pcol + 1) % cols;
    }
    return v;
}

M110Cpx test_psk8(int k) {
    const double a = (k & 7) * M_PI / 4.0;
    return {static_cast<float>(std::cos(a)), static_cast<float>(std::sin(a))};
}

namespace {

// 8-chip tribit patterns of the channel symbols D0 to D7.
const int kChannel[8][8] = {
    {0, 0, 0, 0, 0, 0, 0, 0}, {0, 4, 0, 4, 0, 4, 0, 4}, {0, 0, 4, 4, 0, 0, 4, 4}, {0, 4, 4, 0, 0, 4, 4, 0},
    {0, 0, 0, 0, 4, 4, 4, 4}, {0, 4, 0, 4, 4, 0, 4, 0}, {0, 0, 4, 4, 4, 4, 0, 0}, {0, 4, 4, 0, 4, 0, 0, 4},
};
const int kPreambleScrambler[32] = {7, 4, 3, 0, 5, 1, 5, 0, 2, 2, 1, 1, 5, 7, 4, 3,
                                    5, 0, 2, 6, 2, 1, 6, 2, 0, 0, 5, 0, 5, 2, 6, 6};
const int kSync[9] = {0, 1, 3, 0, 1, 3, 1, 2, 0};
const int kD1[16] = {7, 5, 7, 5, 6, 4, 6, 4, 6, 4, 6, 4, 7, 7, 5, 5};
const int kD2[16] = {5, 5, 4, 4, 7, 7, 6, 6, 5, 5, 4, 4, 7, 6, 6, 7};

// 32 preamble tribits of channel symbol d.
void symbol_tribits(int d, int* out) {
    for (int i = 0; i < 32; ++i) out[i] = (kChannel[d][i % 8] + kPreambleScrambler[i]) % 8;
}

std::vector<int> segment(int mode, int count) {
    std::vector<int> seq;
    auto add = [&](int d) {
        int t[32];
        symbol_tribits(d, t);
        seq.insert(seq.end(), t, t + 32);
    };
    for (int d : kSync) add(d);
    add(kD1[mode]);
    add(kD2[mode]);
    add(4 + (count / 16) % 4);
    add(4 + (count / 4) % 4);
    add(4 + count % 4);
    add(0);
    return seq;
}

M110RxReferences build() {
    M110RxReferences r;
    auto put = [](M110Cpx* dst, int d) {
        int t[32];
        symbol_tribits(d, t);
        for (int i = 0; i < 32; ++i) dst[i] = test_psk8(t[i]);
    };
    for (int i = 0; i < 9; ++i) put(r.sync + 32 * i, kSync[i]);
    for (int m = 0; m < 16; ++m) {
        put(r.d1d2[m], kD1[m]);
        put(r.d1d2[m] + 32, kD2[m]);
        r.d1[m] = static_cast<uint8_t>(kD1[m]);
        r.d2[m] = static_cast<uint8_t>(kD2[m]);
    }
    for (int c = 0; c < 24; ++c) {
        put(r.count[c], 4 + (c / 16) % 4);
        put(r.count[c] + 32, 4 + (c / 4) % 4);
        put(r.count[c] + 64, 4 + c % 4);
    }
    put(r.closing, 0);
    for (int w = 0; w < 4; ++w)
        for (int i = 0; i < 32; ++i) {
            r.walsh_normal[w][i] = test_psk8(kChannel[w][i % 8]);
            r.walsh_exceptional[w][i] = test_psk8(kChannel[w + 4][i % 8]);
        }
    for (int d = 0; d < 8; ++d)
        for (int i = 0; i < 8; ++i) r.channel_chips[d][i] = static_cast<uint8_t>(kChannel[d][i]);
    // Data randomiser: 12-stage generator x^12 + x^6 + x^4 + x + 1 from
    // 101110101101, shifted eight times per tribit.
    unsigned sreg = 0xBAD;
    for (int i = 0; i < 160; ++i) {
        for (int j = 0; j < 8; ++j) {
            const unsigned c = (sreg >> 11) & 1;
            sreg = (sreg << 1) & 0xFFF;
            if (c) sreg ^= 0x053;
        }
        r.randomiser[i] = test_psk8(static_cast<int>(sreg & 7));
    }
    return r;
}

}  // namespace

const M110RxReferences& test_references() {
    static const std::unique_ptr<M110RxReferences> refs = std::make_unique<M110RxReferences>(build());
    return *refs;
}

std::vector<int> test_preamble_tribits(int mode) {
    const bool long_mode = mode == 1 || mode == 3 || mode == 5 || mode == 7 || mode == 9 || mode == 11;
    const int segments = long_mode ? 24 : 3;
    std::vector<int> seq;
    for (int s = 1; s <= segments; ++s) {
        const std::vector<int> seg = segment(mode, segments - s);
        seq.insert(seq.end(), seg.begin(), seg.end());
    }
    return seq;
}

std::vector<int16_t> test_modulate(const std::vector<int>& tribits, double carrier_hz, double offset_hz) {
    // Raised cosine, roll-off 0.35, 8 symbols at 4 samples per symbol.
    double h[33];
    for (int i = 0; i <= 32; ++i) {
        const double t = (i - 16) / 4.0;
        const double b = 0.35;
        double sinc = t == 0.0 ? 1.0 : std::sin(M_PI * t) / (M_PI * t);
        const double den = 1.0 - 4.0 * b * b * t * t;
        const double rc = std::fabs(den) < 1e-9 ? M_PI / 4.0 : std::cos(M_PI * b * t) / den;
        h[i] = sinc * rc;
    }
    const size_t n_sym = tribits.size() + 16;
    std::vector<double> re(n_sym * 4 + 33, 0.0), im(n_sym * 4 + 33, 0.0);
    for (size_t s = 0; s < tribits.size(); ++s) {
        const M110Cpx p = test_psk8(tribits[s]);
        for (int i = 0; i <= 32; ++i) {
            re[s * 4 + static_cast<size_t>(i)] += p.re * h[i];
            im[s * 4 + static_cast<size_t>(i)] += p.im * h[i];
        }
    }
    std::vector<int16_t> out(re.size());
    const double w = 2.0 * M_PI * (carrier_hz + offset_hz) / 9600.0;
    for (size_t n = 0; n < re.size(); ++n) {
        const double x = 0.5 * (re[n] * std::cos(w * n) - im[n] * std::sin(w * n));
        out[n] = x >= 0 ? static_cast<int16_t>(x * 32767.0) : static_cast<int16_t>(~static_cast<int16_t>(-x * 32767.0));
    }
    return out;
}

M110RxSink RxRecorder::sink() {
    M110RxSink s;
    s.ctx = this;
    s.byte = [](void* c, uint8_t b) { static_cast<RxRecorder*>(c)->bytes.push_back(b); };
    s.event = [](void* c, int code, void* data) {
        auto* self = static_cast<RxRecorder*>(c);
        self->events.push_back(code);
        if (code == M110_RX_EV_FREQ_OFFSET) self->offsets.push_back(*static_cast<float*>(data));
        if (code == M110_RX_EV_SYNC && self->rx) self->expected_at_sync.push_back(self->rx->tracker.expected_count);
    };
    return s;
}

int16_t test_to_pcm(double x) {
    if (x > 1.0) x = 1.0;
    if (x < -1.0) x = -1.0;
    return x >= 0 ? static_cast<int16_t>(x * 32767.0) : static_cast<int16_t>(~static_cast<int16_t>(-x * 32767.0));
}

namespace {

// Analytic signal: x + j H{x}, Hilbert filter of 127 taps, Hamming window.
std::vector<std::pair<double, double>> analytic(const std::vector<float>& x) {
    constexpr int kHalf = 63;
    double h[2 * kHalf + 1];
    for (int n = -kHalf; n <= kHalf; ++n) {
        const double w = 0.54 + 0.46 * std::cos(M_PI * n / kHalf);
        h[n + kHalf] = (n % 2 == 0) ? 0.0 : w * 2.0 / (M_PI * n);
    }
    std::vector<std::pair<double, double>> out(x.size());
    for (size_t i = 0; i < x.size(); ++i) {
        double q = 0.0;
        for (int n = -kHalf; n <= kHalf; n += 1) {
            const long j = static_cast<long>(i) - n;
            if (h[n + kHalf] != 0.0 && j >= 0 && j < static_cast<long>(x.size()))
                q += h[n + kHalf] * x[static_cast<size_t>(j)];
        }
        out[i] = {x[i], q};
    }
    return out;
}

}  // namespace

void shift_frequency(std::vector<float>& x, double hz) {
    if (hz == 0.0) return;
    const auto a = analytic(x);
    const double w = 2.0 * M_PI * hz / 9600.0;
    for (size_t i = 0; i < x.size(); ++i) {
        const double c = std::cos(w * static_cast<double>(i));
        const double s = std::sin(w * static_cast<double>(i));
        x[i] = static_cast<float>(a[i].first * c - a[i].second * s);
    }
}

namespace {

// Complex fading gain: a sum of 24 rotating phasors whose frequencies are
// drawn from the Doppler spectrum (Gaussian, standard deviation spread / 2);
// mean power 1.
struct FadingTap {
    double f[24], ph[24];
    FadingTap(double spread_hz, TestRng& rng) {
        for (int i = 0; i < 24; ++i) {
            f[i] = 0.5 * spread_hz * rng.gauss();
            ph[i] = 2.0 * M_PI * rng.uniform();
        }
    }
    std::pair<double, double> at(double t) const {
        double re = 0.0, im = 0.0;
        for (int i = 0; i < 24; ++i) {
            const double a = 2.0 * M_PI * f[i] * t + ph[i];
            re += std::cos(a);
            im += std::sin(a);
        }
        const double k = 1.0 / std::sqrt(24.0);
        return {re * k, im * k};
    }
};

}  // namespace

void watterson_channel(std::vector<float>& x, double delay_ms, double spread_hz, TestRng& rng) {
    const auto a = analytic(x);
    const FadingTap t1(spread_hz, rng), t2(spread_hz, rng);
    const double delay = delay_ms * 9.6;  // samples
    const long d0 = static_cast<long>(std::floor(delay));
    const double frac = delay - static_cast<double>(d0);
    const double k = std::sqrt(0.5);
    for (size_t i = 0; i < x.size(); ++i) {
        const double t = static_cast<double>(i) / 9600.0;
        const auto g1 = t1.at(t);
        const auto g2 = t2.at(t);
        double re = g1.first * a[i].first - g1.second * a[i].second;
        const long j = static_cast<long>(i) - d0;
        if (j >= 1) {
            const auto& p = a[static_cast<size_t>(j)];
            const auto& q = a[static_cast<size_t>(j - 1)];
            const double dr = (1.0 - frac) * p.first + frac * q.first;
            const double di = (1.0 - frac) * p.second + frac * q.second;
            re += g2.first * dr - g2.second * di;
        }
        x[i] = static_cast<float>(k * re);
    }
}
