// Serial-tone transmitter: preamble, coder, randomiser, interleaver, frame
// structure, modulator and the transmit entry.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "audio/m110/m110_modem.h"
#include "audio/m110/m110_tx_support.h"

namespace {

class M110Tx : public ::testing::Test {
protected:
    void SetUp() override {
        m110_carrier_hz = 1800;
        m110_sample_rate = 9600;
        modem = std::make_unique<SerialToneModem>();
    }
    // Runs one step per group of `bits_per_step` bits (all zero unless given).
    void step(int32_t count, const std::vector<int32_t>& bits = {}) {
        std::vector<int32_t> b = bits.empty() ? std::vector<int32_t>(static_cast<std::size_t>(count), 0) : bits;
        modem->tx_step(b.data(), count);
    }
    std::unique_ptr<SerialToneModem> modem;
};

// D1/D2 of every mode as the standard lists them.
const int kD1D2[14][2] = {{7, 5}, {5, 5}, {7, 4}, {5, 4}, {6, 7}, {4, 7}, {6, 6},
                          {4, 6}, {6, 5}, {4, 5}, {6, 4}, {4, 4}, {7, 7}, {7, 6}};

// Decodes the channel symbols of preamble segment `seg` (15 symbols).
std::vector<int> segment_symbols(const SerialToneModem& m, int seg) {
    std::vector<int> out;
    out.reserve(15);
    for (int s = 0; s < 15; ++s)
        out.push_back(m110_preamble_symbol_of(&m.preamble_buffer[static_cast<std::size_t>(seg * 480 + s * 32)]));
    return out;
}

std::vector<int> expected_segment(int d1, int d2, int count) {
    std::vector<int> v = {0, 1, 3, 0, 1, 3, 1, 2, 0, d1, d2};
    v.push_back(4 + (count / 16) % 4);
    v.push_back(4 + (count / 4) % 4);
    v.push_back(4 + count % 4);
    v.push_back(0);
    return v;
}

TEST_F(M110Tx, PreambleOfAShortAndALongMode) {
    struct Case {
        int mode, segments;
    } cases[] = {{M110_MODE_600S, 3}, {M110_MODE_600L, 24}, {M110_MODE_75NS, 3}, {M110_MODE_2400L, 24}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        ASSERT_TRUE(modem->set_tx_mode(c.mode));
        ASSERT_EQ(modem->preamble_buffer.size(), static_cast<std::size_t>(480 * c.segments));
        for (int seg = 0; seg < c.segments; ++seg)
            EXPECT_EQ(segment_symbols(*modem, seg),
                      expected_segment(kD1D2[c.mode][0], kD1D2[c.mode][1], c.segments - 1 - seg))
                << "segment " << seg;
    }
}

TEST_F(M110Tx, D1AndD2OfEveryMode) {
    for (int mode = 0; mode < 14; ++mode) {
        ASSERT_TRUE(modem->set_tx_mode(mode));
        const auto syms = segment_symbols(*modem, 0);
        EXPECT_EQ(syms[9], kD1D2[mode][0]) << "D1 of mode " << mode;
        EXPECT_EQ(syms[10], kD1D2[mode][1]) << "D2 of mode " << mode;
        // The receiver's reference for the mode is the same 64 chips.
        for (int k = 0; k < 64; ++k)
            EXPECT_EQ(modem->preamble_d1d2_ref[static_cast<std::size_t>(mode)][static_cast<std::size_t>(k)],
                      kM110Psk8[modem->preamble_buffer[static_cast<std::size_t>(288 + k)]])
                << mode << " chip " << k;
    }
}

TEST_F(M110Tx, ReceiverReferencesMatchThePreamble) {
    ASSERT_TRUE(modem->set_tx_mode(M110_MODE_150L));  // 24 segments: every count
    for (int k = 0; k < 288; ++k)
        EXPECT_EQ(modem->preamble_sync_ref[static_cast<std::size_t>(k)],
                  kM110Psk8[modem->preamble_buffer[static_cast<std::size_t>(k)]]);
    for (int seg = 0; seg < 24; ++seg) {
        const int count = 23 - seg;
        for (int k = 0; k < 96; ++k)
            EXPECT_EQ(modem->preamble_count_ref[static_cast<std::size_t>(count)][static_cast<std::size_t>(k)],
                      kM110Psk8[modem->preamble_buffer[static_cast<std::size_t>(seg * 480 + 352 + k)]]);
    }
    for (int k = 0; k < 32; ++k)
        EXPECT_EQ(modem->preamble_closing_ref[static_cast<std::size_t>(k)],
                  kM110Psk8[modem->preamble_buffer[static_cast<std::size_t>(448 + k)]]);
}

TEST_F(M110Tx, CoderImpulseResponseIsItsGenerators) {
    modem->encoder_reset();
    unsigned first = 0, second = 0;
    for (int i = 0; i < 7; ++i) {
        const int32_t pair = modem->encode_bit(i == 0 ? 1 : 0);
        first = first << 1 | static_cast<unsigned>(pair >> 1);
        second = second << 1 | static_cast<unsigned>(pair & 1);
    }
    EXPECT_EQ(first, 0133u);
    EXPECT_EQ(second, 0171u);
    EXPECT_EQ(modem->encode_bit(0), 0);  // the impulse has left the register
}

TEST_F(M110Tx, CoderIsTheConvolutionWithItsGenerators) {
    std::mt19937 rng(7);
    std::vector<int> in(200);
    for (int& b : in) b = static_cast<int>(rng() & 1);
    modem->encoder_reset();
    for (std::size_t t = 0; t < in.size(); ++t) {
        int g1 = 0, g2 = 0;
        for (int k = 0; k < 7 && k <= static_cast<int>(t); ++k) {
            g1 ^= in[t - static_cast<std::size_t>(k)] & ((0133 >> (6 - k)) & 1);
            g2 ^= in[t - static_cast<std::size_t>(k)] & ((0171 >> (6 - k)) & 1);
        }
        ASSERT_EQ(modem->encode_bit(in[t]), g1 << 1 | g2) << "bit " << t;
    }
}

// The data randomiser's first tribits, computed as seed × x^(8(n+1)) modulo
// x^12 + x^6 + x^4 + x + 1 (the three low coefficients).
const int kRandomiserStart[40] = {0, 2, 4, 3, 3, 6, 4, 5, 7, 6, 7, 0, 5, 5, 4, 3, 5, 4, 3, 7,
                                  0, 7, 6, 2, 6, 2, 4, 6, 7, 2, 4, 7, 5, 5, 7, 0, 7, 3, 3, 3};
const int kRandomiserEnd[10] = {2, 7, 7, 4, 7, 5, 5, 0, 5, 6};

TEST_F(M110Tx, RandomiserSequenceAndPeriod) {
    for (int i = 0; i < 40; ++i)
        EXPECT_EQ(modem->randomiser_tribits[static_cast<std::size_t>(i)], kRandomiserStart[i]) << i;
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(modem->randomiser_tribits[static_cast<std::size_t>(150 + i)], kRandomiserEnd[i]) << i;
    // Symbols of value 0 come out as the randomiser itself, repeating every 160.
    std::vector<int32_t> log;
    modem->symbol_log = &log;
    modem->randomiser_position = 0;
    for (int i = 0; i < 480; ++i) modem->send_symbol(0);
    for (int i = 0; i < 480; ++i)
        EXPECT_EQ(log[static_cast<std::size_t>(i)], modem->randomiser_tribits[static_cast<std::size_t>(i % 160)]);
    EXPECT_EQ(modem->randomiser_position, 0);
    // Data value and randomiser add modulo 8.
    modem->send_symbol(7);
    EXPECT_EQ(log.back(), 7);  // 7 + 0
    modem->send_symbol(7);
    EXPECT_EQ(log.back(), 1);  // 7 + 2
    // The preamble does not move it.
    ASSERT_TRUE(modem->set_tx_mode(M110_MODE_600S));
    modem->send_preamble_segment();
    EXPECT_EQ(modem->randomiser_position, 2);
}

// Every mode's interleaver: a block loaded with the bit positions 0..N-1
// comes out in the standard's order. Loading puts bit i in column i / rows,
// row (i × row increment) mod rows; fetching takes bit k from row k mod rows,
// column (k / rows − (k mod rows) × column decrement) mod columns. Modes
// without interleaving read in load order. Two blocks in a row check that
// the positions come back to the start.
TEST_F(M110Tx, InterleaverLoadAndFetchOrderOfEveryMode) {
    for (int mode = 0; mode < 14; ++mode) {
        SCOPED_TRACE(kM110Modes[static_cast<std::size_t>(mode)].name);
        const ModemModeInfo& info = kM110Modes[static_cast<std::size_t>(mode)];
        M110TxInterleaver& il = modem->tx_interleaver[0];
        modem->set_interleaver_geometry(mode, il);
        const int rows = info.rows, cols = info.columns, n = rows * cols;
        ASSERT_EQ(il.capacity, n);
        EXPECT_EQ(modem->frames_per_block, info.frames);
        for (int block = 0; block < 2; ++block) {
            for (int i = 0; i < n; ++i) modem->interleave_load(i, il);
            ASSERT_EQ(il.count, n);
            std::vector<bool> seen(static_cast<std::size_t>(n), false);
            for (int k = 0; k < n; ++k) {
                const int v = modem->interleave_fetch(il);
                ASSERT_GE(v, 0);
                ASSERT_LT(v, n);
                EXPECT_FALSE(seen[static_cast<std::size_t>(v)]) << "fetched twice: " << v;
                seen[static_cast<std::size_t>(v)] = true;
                if (info.row_increment == 0) {
                    ASSERT_EQ(v, k);
                    continue;
                }
                const int row = k % rows;
                const int col = (((k / rows) - row * info.column_decrement) % cols + cols) % cols;
                ASSERT_EQ(v / rows, col) << "fetch " << k;
                ASSERT_EQ((v * info.row_increment) % rows, row) << "fetch " << k;
            }
            EXPECT_EQ(il.count, 0);
        }
    }
}

TEST_F(M110Tx, InterleaverGeometry) {
    struct Case {
        int mode, rows, cols, row_inc, col_dec;
    } cases[] = {{M110_MODE_75NS, 10, 9, 7, 7},    {M110_MODE_75NL, 20, 36, 7, 7},    {M110_MODE_150S, 40, 18, 9, 17},
                 {M110_MODE_600L, 40, 144, 9, 17}, {M110_MODE_1200S, 40, 36, 9, 17},  {M110_MODE_1200L, 40, 288, 9, 17},
                 {M110_MODE_2400S, 40, 72, 9, 17}, {M110_MODE_2400L, 40, 576, 9, 17}, {M110_MODE_2400V, 40, 72, 0, 0},
                 {M110_MODE_4800S, 40, 72, 0, 0}};
    for (const Case& c : cases) {
        const ModemModeInfo& m = kM110Modes[static_cast<std::size_t>(c.mode)];
        EXPECT_EQ(m.rows, c.rows) << m.name;
        EXPECT_EQ(m.columns, c.cols) << m.name;
        EXPECT_EQ(m.row_increment, c.row_inc) << m.name;
        EXPECT_EQ(m.column_decrement, c.col_dec) << m.name;
    }
}

TEST_F(M110Tx, ShortModeFillsItsFirstBlockWithThePreamble) {
    ASSERT_TRUE(modem->set_tx_mode(M110_MODE_600S));
    std::vector<int32_t> log;
    modem->symbol_log = &log;
    step(120);
    EXPECT_EQ(modem->tx_state(), M110_TX_PREAMBLE);
    EXPECT_EQ(log.size(), 8u + 480u);  // modulator flush, first segment
    step(120);
    EXPECT_EQ(modem->tx_state(), M110_TX_PREAMBLE);
    EXPECT_EQ(log.size(), 8u + 960u);
    step(120);
    EXPECT_EQ(modem->tx_state(), M110_TX_DATA);
    EXPECT_EQ(log.size(), 8u + 1440u + 480u);  // last segment and the first data step
    for (int i = 0; i < 8; ++i) EXPECT_EQ(log[static_cast<std::size_t>(i)], -1);
    // A step without bits changes nothing before the data.
    auto idle = std::make_unique<SerialToneModem>();
    idle->tx_step(nullptr, 120);
    EXPECT_EQ(idle->tx_state(), M110_TX_IDLE);
}

TEST_F(M110Tx, LongModeSendsTwentyFourSegmentsBeforeData) {
    ASSERT_TRUE(modem->set_tx_mode(M110_MODE_2400L));
    std::vector<int32_t> log;
    modem->symbol_log = &log;
    for (int s = 0; s < 23; ++s) {
        step(480);
        ASSERT_EQ(modem->tx_state(), M110_TX_PREAMBLE) << s;
    }
    step(480);
    EXPECT_EQ(modem->tx_state(), M110_TX_DATA);
    EXPECT_EQ(log.size(), 8u + 24u * 480u + 480u);
}

// The data section of a symbol log with the randomiser removed.
std::vector<int> derandomised(const SerialToneModem& m, const std::vector<int32_t>& log, std::size_t start) {
    std::vector<int> out;
    for (std::size_t i = start; i < log.size(); ++i)
        out.push_back((log[i] - m.randomiser_tribits[(i - start) % 160] + 8) % 8);
    return out;
}

TEST_F(M110Tx, ProbesCarryD1AndD2AtTheEndOfEachBlock) {
    struct Case {
        int mode, data, probe, frames, bits;
    } cases[] = {
        {M110_MODE_600S, 20, 20, 36, 120}, {M110_MODE_2400S, 32, 16, 30, 480}, {M110_MODE_1200S, 20, 20, 36, 240}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        modem = std::make_unique<SerialToneModem>();
        ASSERT_TRUE(modem->set_tx_mode(c.mode));
        std::vector<int32_t> log;
        modem->symbol_log = &log;
        std::mt19937 rng(11);
        for (int s = 0; s < 9; ++s) {  // the preamble and two interleaver blocks
            std::vector<int32_t> bits(static_cast<std::size_t>(c.bits));
            for (int32_t& b : bits) b = static_cast<int32_t>(rng() & 1);
            step(c.bits, bits);
        }
        const auto sym = derandomised(*modem, log, 8 + 1440);
        const int frame_len = c.data + c.probe;
        ASSERT_GE(sym.size(), static_cast<std::size_t>(2 * c.frames * frame_len));
        const int d1 = kD1D2[c.mode][0], d2 = kD1D2[c.mode][1];
        for (int f = 0; f < 2 * c.frames; ++f) {
            const int in_block = f % c.frames + 1;
            const int d = in_block == c.frames - 1 ? d1 : in_block == c.frames ? d2 : -1;
            for (int k = 0; k < c.probe; ++k) {
                const int want =
                    (d < 0 || k >= 16) ? 0 : 4 * (__builtin_popcount(static_cast<unsigned>(d & (k % 8))) & 1);
                ASSERT_EQ(sym[static_cast<std::size_t>(f * frame_len + c.data + k)], want)
                    << "frame " << f << " probe " << k;
            }
            if (c.mode == M110_MODE_600S)
                for (int k = 0; k < c.data; ++k) {
                    const int v = sym[static_cast<std::size_t>(f * frame_len + k)];
                    ASSERT_TRUE(v == 0 || v == 4) << "BPSK data symbol " << v;
                }
        }
    }
}

TEST_F(M110Tx, LastWalshSymbolOfEachBlockIsExceptional) {
    ASSERT_TRUE(modem->set_tx_mode(M110_MODE_75NS));
    std::vector<int32_t> log;
    modem->symbol_log = &log;
    std::mt19937 rng(5);
    for (int s = 0; s < 12; ++s) {  // preamble (3) and three blocks of three steps
        std::vector<int32_t> bits(15);
        for (int32_t& b : bits) b = static_cast<int32_t>(rng() & 1);
        step(15, bits);
    }
    const auto chips = derandomised(*modem, log, 8 + 1440);
    ASSERT_GE(chips.size(), 3u * 45u * 32u);
    for (int w = 0; w < 3 * 45; ++w) {
        // Normal patterns repeat every 4 chips; exceptional ones invert the
        // second half of every 8.
        int normal = -1, exceptional = -1;
        for (int p = 0; p < 4; ++p) {
            bool n_ok = true, e_ok = true;
            for (int i = 0; i < 32; ++i) {
                const int base = 4 * (__builtin_popcount(static_cast<unsigned>(p & (i % 4))) & 1);
                const int chip = chips[static_cast<std::size_t>(w * 32 + i)];
                n_ok = n_ok && chip == base;
                e_ok = e_ok && chip == (base + ((i % 8) >= 4 ? 4 : 0)) % 8;
            }
            if (n_ok) normal = p;
            if (e_ok) exceptional = p;
        }
        if (w % 45 == 44) EXPECT_GE(exceptional, 0) << "Walsh symbol " << w;
        else EXPECT_GE(normal, 0) << "Walsh symbol " << w;
    }
}

TEST_F(M110Tx, UninterleavedModesSendInLoadOrder) {
    // 4800S is uncoded: the derandomised data symbols are the Gray-mapped
    // data bits in order.
    ASSERT_TRUE(modem->set_tx_mode(M110_MODE_4800S));
    std::vector<int32_t> log;
    modem->symbol_log = &log;
    std::mt19937 rng(3);
    std::vector<int32_t> all;
    for (int s = 0; s < 3; ++s) {
        std::vector<int32_t> bits(960);
        for (int32_t& b : bits) b = static_cast<int32_t>(rng() & 1);
        all.insert(all.end(), bits.begin(), bits.end());
        step(960, bits);
    }
    const auto sym = derandomised(*modem, log, 8 + 1440);
    const int gray[8] = {0, 1, 3, 2, 7, 6, 4, 5};  // 000 001 010 011 100 101 110 111
    ASSERT_EQ(sym.size(), 480u);
    for (int f = 0; f < 10; ++f)
        for (int k = 0; k < 32; ++k) {
            const std::size_t t = static_cast<std::size_t>(f * 32 + k) * 3;
            const int tribit = all[t] << 2 | all[t + 1] << 1 | all[t + 2];
            ASSERT_EQ(sym[static_cast<std::size_t>(f * 48 + k)], gray[tribit]) << "frame " << f << " symbol " << k;
        }
}

// Samples of a fresh modem in 600S at 1800 Hz / 9600 from
// m110_tx_golden.py (flush, then the first preamble segment).
const struct {
    int index;
    float value;
} kGolden[] = {
    {32, 0.01139316f},    {33, 0.00696435f},    {34, -0.00000001f},  {35, 0.02994843f},   {36, 0.02014050f},
    {37, -0.00521570f},   {38, 0.05940259f},    {39, 0.01493607f},   {96, -0.64560048f},  {97, 0.51589537f},
    {98, 0.45633140f},    {99, -0.66119388f},   {100, -0.48211317f}, {101, 0.30134707f},  {102, 0.25770732f},
    {103, 0.42959479f},   {1184, -0.66794728f}, {1185, 0.03693199f}, {1186, 0.23267637f}, {1187, 0.43690274f},
    {1188, 0.89452786f},  {1189, 0.45111916f},  {1190, 0.00302967f}, {1191, 0.33699571f}, {1940, 0.13946838f},
    {1941, 0.35526076f},  {1942, 0.11591598f},  {1943, 0.76490701f}, {1944, 0.65936280f}, {1945, -0.32945422f},
    {1946, -0.03026090f}, {1947, 0.57335987f},
};

TEST_F(M110Tx, FirstSamplesMatchTheReferenceModel) {
    ASSERT_TRUE(modem->set_tx_mode(M110_MODE_600S));
    ASSERT_TRUE(modem->set_block_size(8));
    ASSERT_TRUE(modem->latch_carrier());
    modem->set_tx_enable(true);
    step(120);
    std::vector<float> s;
    while (M110TxBlock* b = modem->pop_tx_block()) {
        s.insert(s.end(), b->samples.begin(), b->samples.end());
        SerialToneModem::free_tx_block(b);
    }
    ASSERT_EQ(s.size(), 1952u);
    for (int i = 0; i < 32; ++i) EXPECT_EQ(s[static_cast<std::size_t>(i)], 0.0f);
    for (const auto& g : kGolden)
        EXPECT_NEAR(s[static_cast<std::size_t>(g.index)], g.value, 2e-6) << "sample " << g.index;
}

TEST_F(M110Tx, CarrierStepFollowsCarrierAndRate) {
    struct Case {
        int carrier, rate;
        double on_air;
    } cases[] = {{1800, 9600, 1800}, {1200, 6400, 1800}, {1500, 8000, 1800},
                 {1200, 9600, 1200}, {1800, 7200, 2400}, {1500, 9650, 1500}};
    for (const Case& c : cases) {
        m110_carrier_hz = c.carrier;
        m110_sample_rate = c.rate;
        ASSERT_TRUE(modem->latch_carrier());
        EXPECT_FLOAT_EQ(modem->carrier_step, static_cast<float>(2 * M_PI * c.on_air / 9600))
            << c.carrier << "/" << c.rate;
    }
    for (int rate : {0, 5000, 6299, 48000}) {
        m110_carrier_hz = 1800;
        m110_sample_rate = rate;
        EXPECT_FALSE(modem->latch_carrier()) << rate;
    }
    m110_sample_rate = 9600;
    m110_carrier_hz = 0;
    EXPECT_FALSE(modem->latch_carrier());
}

// In-place radix-2 FFT (n a power of two).
void fft(std::vector<std::complex<double>>& a) {
    const std::size_t n = a.size();
    for (std::size_t i = 1, j = 0; i < n; ++i) {
        std::size_t bit = n >> 1;
        for (; j & bit; bit >>= 1) j ^= bit;
        j ^= bit;
        if (i < j) std::swap(a[i], a[j]);
    }
    for (std::size_t len = 2; len <= n; len <<= 1) {
        const std::complex<double> w = std::polar(1.0, -2 * M_PI / static_cast<double>(len));
        for (std::size_t i = 0; i < n; i += len) {
            std::complex<double> wk = 1;
            for (std::size_t k = 0; k < len / 2; ++k, wk *= w) {
                const auto u = a[i + k], v = a[i + k + len / 2] * wk;
                a[i + k] = u + v;
                a[i + k + len / 2] = u - v;
            }
        }
    }
}

TEST_F(M110Tx, SpectrumIsCentredOnTheCarrierOnTheAir) {
    struct Case {
        int carrier, rate;
        double on_air;
    } cases[] = {{1800, 9600, 1800}, {1200, 6400, 1800}, {1200, 9600, 1200}, {1500, 9600, 1500}, {1800, 8000, 2160}};
    std::mt19937 rng(1);
    std::vector<uint8_t> data(600);
    for (uint8_t& b : data) b = static_cast<uint8_t>(rng());
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.carrier) + "/" + std::to_string(c.rate));
        modem = std::make_unique<SerialToneModem>();
        const M110TxCapture cap = m110_capture_transmission(*modem, M110_MODE_2400S, data, c.carrier, c.rate);
        constexpr std::size_t n = 1024;
        ASSERT_GT(cap.samples.size(), 8 * n);
        // Averaged periodograms over the data part (after the preamble).
        std::vector<double> power(n / 2, 0.0);
        for (std::size_t start = 8000; start + n <= cap.samples.size(); start += n) {
            std::vector<std::complex<double>> a(n);
            for (std::size_t i = 0; i < n; ++i) {
                const double w = 0.5 - 0.5 * std::cos(2 * M_PI * static_cast<double>(i) / n);
                a[i] = cap.samples[start + i] * w;
            }
            fft(a);
            for (std::size_t k = 0; k < n / 2; ++k) power[k] += std::norm(a[k]);
        }
        double total = 0, moment = 0, below = 0, above = 0;
        const double bin_hz = 9600.0 / n;
        for (std::size_t k = 0; k < n / 2; ++k) {
            const double f = static_cast<double>(k) * bin_hz;
            total += power[k];
            moment += power[k] * f;
            if (std::fabs(f - c.on_air) < 1400) (f < c.on_air ? below : above) += power[k];
        }
        EXPECT_NEAR(moment / total, c.on_air, 25.0);
        EXPECT_GT((below + above) / total, 0.99);  // within ±1.4 kHz of the carrier
        EXPECT_NEAR(below / above, 1.0, 0.1);      // and symmetric about it
    }
}

// The shaping pulse followed by the receiver's matched filter (its time
// reverse) is a raised cosine: at every symbol instant but the peak it is
// zero (the closed form), here within the truncation's error, so a clean
// signal carries no intersymbol interference of its own.
TEST_F(M110Tx, ShapingPulseIsNyquistWithItsMatchedFilter) {
    std::vector<double> h(kM110FilterTaps);
    for (int32_t k = 0; k < kM110FilterSymbols; ++k)
        for (int32_t j = 0; j < kM110SamplesPerSymbol; ++j)
            h[static_cast<std::size_t>(4 * (kM110FilterSymbols - 1 - k) + j)] =
                modem->shaping_filter[static_cast<std::size_t>(j + 4 * k)];
    std::vector<double> c(2 * h.size() - 1, 0.0);
    for (std::size_t i = 0; i < h.size(); ++i)
        for (std::size_t k = 0; k < h.size(); ++k) c[i + k] += h[i] * h[h.size() - 1 - k];
    const std::size_t mid = h.size() - 1;
    double isi = 0.0;
    for (std::size_t n = mid % 4; n < c.size(); n += 4)
        if (n != mid) {
            EXPECT_LT(std::fabs(c[n]) / c[mid], 0.01)
                << "symbol " << (static_cast<long>(n) - static_cast<long>(mid)) / 4;
            isi += c[n] * c[n];
        }
    EXPECT_LT(10 * std::log10(isi / (c[mid] * c[mid])), -35.0);
    // The raised cosine of roll-off 0.25 halfway between two symbols.
    const double t = 0.5;
    const double rc = std::sin(M_PI * t) / (M_PI * t) * std::cos(0.25 * M_PI * t) / (1 - 0.25 * t * t);
    EXPECT_NEAR(c[mid + 2] / c[mid], rc, 0.02);
}

TEST_F(M110Tx, SamplesStayWithinTheShapingFiltersPeak) {
    std::vector<uint8_t> data(300, 0x5A);
    const M110TxCapture cap = m110_capture_transmission(*modem, M110_MODE_2400S, data);
    float peak = 0;
    for (float x : cap.samples) peak = std::max(peak, std::fabs(x));
    EXPECT_GT(peak, 0.9f);
    EXPECT_LT(peak, 1.34f);
}

// ---- The transmit entry ----

TEST_F(M110Tx, OneByteIn600SBuffersOneInterleaverBlock) {
    ASSERT_TRUE(modem->set_tx_mode(M110_MODE_600S));
    const uint8_t byte = 0x80;
    modem->put_tx_bytes(&byte, 1);
    modem->put_tx_end();
    // The byte, the end-of-message pattern 4B65A5B2 right behind it, the
    // coder's 144 zeros and zeros to the end of the interleaver block (360
    // bits), and nothing after it.
    EXPECT_EQ(modem->tx_bits_written(), 360);
    const uint32_t eom = 0x4B65A5B2u;
    for (int s = 0; s < 3; ++s) {
        const int32_t* bits = modem->take_tx_bits(120);
        ASSERT_NE(bits, nullptr) << s;
        for (int i = 0; i < 120; ++i) {
            const int n = 120 * s + i;
            const int expected = n == 0 ? 1 : (n >= 8 && n < 40) ? static_cast<int>((eom >> (39 - n)) & 1u) : 0;
            EXPECT_EQ(bits[i], expected) << n;
        }
    }
    EXPECT_EQ(modem->take_tx_bits(120), nullptr);
    EXPECT_EQ(modem->tx_bits_written(), 0);
    EXPECT_EQ(modem->take_tx_bits(1), nullptr);
}

// Data and flush ending exactly on an interleaver block, and one bit past
// it: no padding block, or one block completed with zeros.
TEST_F(M110Tx, EndPaddingCompletesOnlyTheLastInterleaverBlock) {
    struct Case {
        int mode;
        int bytes;
        int bits;
    };
    // 600S: 360 bits a block; 2400L: 11,520; 75NL: 360.
    for (const Case c : {Case{M110_MODE_600S, 23, 360}, Case{M110_MODE_600S, 24, 720}, Case{M110_MODE_2400L, 1, 11520},
                         Case{M110_MODE_75NL, 1, 360}, Case{M110_MODE_75NL, 24, 720}}) {
        ASSERT_TRUE(modem->set_tx_mode(c.mode));
        const std::vector<uint8_t> data(static_cast<std::size_t>(c.bytes), 0x55);
        modem->put_tx_bytes(data.data(), c.bytes);
        modem->put_tx_end();
        EXPECT_EQ(modem->tx_bits_written(), c.bits) << c.mode << " " << c.bytes;
        while (modem->take_tx_bits(1)) {}
    }
}

TEST_F(M110Tx, TransmissionRunsToTheEndAndReportsIt) {
    const std::vector<uint8_t> data = {0x80};
    const M110TxCapture cap = m110_capture_transmission(*modem, M110_MODE_600S, data);
    EXPECT_EQ(cap.events, (std::vector<int32_t>{MODEM_EV_TX_START, MODEM_EV_TX_DONE}));
    EXPECT_EQ(modem->tx_state(), M110_TX_IDLE);
    // 360 bits: 3 steps with bits. Steps 1 to 3 send the preamble, steps 3
    // to 5 one data step each, the modulator is flushed with 8 symbols at
    // the start and the end; the last block is completed with silence.
    const std::size_t symbols = 8 + 1440 + 3 * 480 + 8;
    EXPECT_EQ(cap.samples.size(), (symbols * 4 + 3999) / 4000 * 4000);
}

TEST_F(M110Tx, LastInterleaverBlockReachesTheAirWhole) {
    // 24 bytes in 600S: 192 + 176 data and flush bits end 8 bits into the
    // second interleaver block, so no padding step follows it. Its last
    // symbols fall in a partly filled sample block, which must be sent too.
    const std::vector<uint8_t> data(24, 0xC3);
    const M110TxCapture cap = m110_capture_transmission(*modem, M110_MODE_600S, data);
    const std::size_t symbols = 8 + 1440 + 6 * 480 + 8;  // steps 3 to 8 send the two blocks
    ASSERT_EQ(cap.samples.size(), 20000u);
    double tail = 0;
    for (std::size_t i = symbols * 4 - 400; i < symbols * 4 - 32; ++i) tail += cap.samples[i] * cap.samples[i];
    EXPECT_GT(tail / 368, 0.1);  // the last data symbols are there
    for (std::size_t i = symbols * 4; i < cap.samples.size(); ++i) ASSERT_EQ(cap.samples[i], 0.0f) << i;
    // Nothing is left over to be sent ahead of the next transmission.
    EXPECT_EQ(modem->tx_blocks_waiting(), 0u);
    const M110TxCapture next = m110_capture_transmission(*modem, M110_MODE_600S, {0x01});
    for (std::size_t i = 0; i < 32; ++i) EXPECT_EQ(next.samples[i], 0.0f) << i;
}

TEST_F(M110Tx, TransmissionEndsThreeChecksAfterTheLastBlockIsTaken) {
    // The audio thread takes nothing until the tenth pause, long after the
    // modulator has finished.
    const M110TxCapture cap = m110_capture_transmission(*modem, M110_MODE_600S, {0x80}, 1800, 9600, {}, 10);
    EXPECT_EQ(cap.last_block_sleep, 10);
    EXPECT_EQ(cap.done_sleep - cap.last_block_sleep, 3);
    EXPECT_EQ(cap.events.back(), MODEM_EV_TX_DONE);
}

TEST_F(M110Tx, DisabledOrEmptyTransmissionDoesNothing) {
    std::vector<int32_t> events;
    modem->set_event_callback([&](int32_t code, const void*) { events.push_back(code); });
    const uint8_t byte = 0x55;
    modem->transmit(&byte, 1);  // transmit disabled
    modem->set_tx_enable(true);
    modem->transmit(&byte, 0);
    modem->transmit(nullptr, 4);
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(modem->tx_blocks_waiting(), 0u);
    EXPECT_EQ(modem->tx_state(), M110_TX_IDLE);
}

TEST_F(M110Tx, OversizedTransmissionIsRefusedBeforeAnythingIsWritten) {
    // 4800S: 2,880 padding bits. 49,618 bytes fill the 400,000 bits exactly.
    struct Case {
        int bytes;
        bool sent;
    } cases[] = {{49618, true}, {49619, false}, {2000000, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        modem = std::make_unique<SerialToneModem>();
        std::vector<uint8_t> data(static_cast<std::size_t>(c.bytes), 0xA5);
        std::string text;
        modem->set_tx_enable(true);
        ASSERT_TRUE(modem->set_tx_mode(M110_MODE_4800S));
        std::vector<int32_t> events;
        modem->set_event_callback([&](int32_t code, const void* arg) {
            events.push_back(code);
            if (code == MODEM_EV_ERROR_TEXT) text = static_cast<const char*>(arg);
        });
        if (c.sent) {
            const M110TxCapture cap = m110_capture_transmission(*modem, M110_MODE_4800S, data);
            EXPECT_EQ(cap.events, (std::vector<int32_t>{MODEM_EV_TX_START, MODEM_EV_TX_DONE}));
            EXPECT_GT(cap.samples.size(), static_cast<std::size_t>(c.bytes) * 8 / 2);
            continue;
        }
        modem->transmit(data.data(), static_cast<int32_t>(data.size()));
        EXPECT_EQ(events, (std::vector<int32_t>{MODEM_EV_ERROR_TEXT}));
        EXPECT_NE(text.find("ERROR!"), std::string::npos) << text;
        EXPECT_NE(text.find("not sent"), std::string::npos) << text;
        EXPECT_EQ(modem->tx_bits_written(), 0);
        EXPECT_EQ(modem->tx_blocks_waiting(), 0u);
        EXPECT_EQ(modem->tx_state(), M110_TX_IDLE);
    }
}

TEST_F(M110Tx, UnknownRateOrNoCarrierIsRefused) {
    struct Case {
        int carrier, rate;
    } cases[] = {{1800, 5000}, {1800, 0}, {0, 9600}, {1200, 12000}};
    for (const Case& c : cases) {
        m110_carrier_hz = c.carrier;
        m110_sample_rate = c.rate;
        modem->set_tx_enable(true);
        std::vector<int32_t> events;
        std::string text;
        modem->set_event_callback([&](int32_t code, const void* arg) {
            events.push_back(code);
            if (code == MODEM_EV_ERROR_TEXT) text = static_cast<const char*>(arg);
        });
        const uint8_t byte = 1;
        modem->transmit(&byte, 1);
        EXPECT_EQ(events, (std::vector<int32_t>{MODEM_EV_ERROR_TEXT})) << c.carrier << "/" << c.rate;
        EXPECT_NE(text.find(std::to_string(c.rate)), std::string::npos) << text;
        EXPECT_EQ(modem->tx_blocks_waiting(), 0u);
        EXPECT_EQ(modem->carrier_phase, 0.0f);
    }
}

TEST_F(M110Tx, ModeAndBlockSizeAreRefusedDuringATransmission) {
    bool mode_ok = true, size_ok = true, other_mode_ok = true, other_size_ok = true;
    int checks = 0;
    SerialToneModem& m = *modem;
    const std::vector<uint8_t> data(40, 0x33);
    const M110TxCapture cap = m110_capture_transmission(m, M110_MODE_1200S, data, 1800, 9600, [&] {
        if (m.tx_state() == M110_TX_IDLE) return;
        ++checks;
        mode_ok = mode_ok && m.set_tx_mode(M110_MODE_75NS);  // same thread
        size_ok = size_ok && m.set_block_size(100);
        std::thread other([&] {  // another thread
            other_mode_ok = other_mode_ok && m.set_tx_mode(M110_MODE_75NS);
            other_size_ok = other_size_ok && m.set_block_size(100);
        });
        other.join();
    });
    EXPECT_GT(checks, 0);
    EXPECT_FALSE(mode_ok);
    EXPECT_FALSE(size_ok);
    EXPECT_FALSE(other_mode_ok);
    EXPECT_FALSE(other_size_ok);
    EXPECT_EQ(m.tx_mode(), M110_MODE_1200S);
    EXPECT_EQ(m.block_size(), 4000);
    EXPECT_EQ(cap.samples.size() % 4000, 0u);
    EXPECT_TRUE(m.set_block_size(100));
    EXPECT_TRUE(m.set_tx_mode(M110_MODE_75NS));
    EXPECT_FALSE(m.set_block_size(0));
}

TEST_F(M110Tx, BlocksWaitWhileTransmitIsDisabled) {
    ASSERT_TRUE(modem->set_block_size(100));
    ASSERT_TRUE(modem->latch_carrier());
    step(120);  // 1,952 samples: 19 blocks
    EXPECT_EQ(modem->tx_blocks_waiting(), 19u);
    EXPECT_EQ(modem->pop_tx_block(), nullptr);
    EXPECT_EQ(modem->tx_blocks_waiting(), 19u);
    modem->set_tx_enable(true);
    M110TxBlock* b = modem->pop_tx_block();
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->samples.size(), 100u);
    SerialToneModem::free_tx_block(b);
    EXPECT_EQ(modem->tx_blocks_waiting(), 18u);
}

TEST_F(M110Tx, EveryModeCompletesATransmission) {
    std::vector<uint8_t> data(23);
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 37);
    for (int mode = 0; mode < 14; ++mode) {
        SCOPED_TRACE(kM110Modes[static_cast<std::size_t>(mode)].name);
        modem = std::make_unique<SerialToneModem>();
        const M110TxCapture cap = m110_capture_transmission(*modem, mode, data);
        EXPECT_EQ(cap.events, (std::vector<int32_t>{MODEM_EV_TX_START, MODEM_EV_TX_DONE}));
        // Preamble, at least the data and padding block, flushes; whole
        // blocks only.
        const ModemModeInfo& info = kM110Modes[static_cast<std::size_t>(mode)];
        const double seconds = 0.2 * info.preamble_segments + (23.0 * 8 + 176) / (info.bits_per_step * 5.0);
        EXPECT_GE(cap.samples.size() + 4000, static_cast<std::size_t>(seconds * 9600)) << cap.samples.size();
        EXPECT_EQ(modem->tx_state(), M110_TX_IDLE);
    }
}

}  // namespace

namespace {

// Coded bits of a data sequence by the standard's code, written out apart
// from the modem's coder: generators 133 and 171 (octal), 133 first.
std::vector<int> reference_code(const std::vector<int32_t>& bits) {
    std::vector<int> out;
    for (std::size_t t = 0; t < bits.size(); ++t) {
        int g1 = 0, g2 = 0;
        for (std::size_t k = 0; k < 7 && k <= t; ++k) {
            g1 ^= bits[t - k] & ((0133 >> (6 - k)) & 1);
            g2 ^= bits[t - k] & ((0171 >> (6 - k)) & 1);
        }
        out.push_back(g1);
        out.push_back(g2);
    }
    return out;
}

// Coded bits carried by one derandomised data symbol (or Walsh symbol).
std::vector<int> demap(M110Symbols kind, const int* s) {
    switch (kind) {
        case M110Symbols::bpsk: return {s[0] == 4 ? 1 : 0};
        case M110Symbols::qpsk: {
            static const int bits[8][2] = {{0, 0}, {}, {0, 1}, {}, {1, 1}, {}, {1, 0}, {}};
            return {bits[s[0]][0], bits[s[0]][1]};
        }
        case M110Symbols::psk8: {
            static const int bits[8] = {0b000, 0b001, 0b011, 0b010, 0b110, 0b111, 0b101, 0b100};
            return {bits[s[0]] >> 2 & 1, bits[s[0]] >> 1 & 1, bits[s[0]] & 1};
        }
        case M110Symbols::walsh: {
            // Pattern p = Walsh function p of order 4 (chips 0 or 4), the
            // second half of every 8 inverted in the exceptional set.
            const bool exceptional = s[4] != s[0];
            int p = 0;
            for (int cand = 0; cand < 4; ++cand) {
                bool ok = true;
                for (int i = 0; i < 32 && ok; ++i)
                    ok = s[i] == (4 * (__builtin_popcount(static_cast<unsigned>(cand & (i % 4))) & 1) +
                                  (exceptional && (i % 8) >= 4 ? 4 : 0)) %
                                     8;
                if (ok) p = cand;
            }
            static const int dibit_of_pattern[4] = {0b00, 0b01, 0b11, 0b10};
            return {dibit_of_pattern[p] >> 1, dibit_of_pattern[p] & 1};
        }
        case M110Symbols::none: break;
    }
    return {};
}

}  // namespace

// The first interleaver block of every mode, read back from the channel
// symbols with the standard's maps, deinterleaved by the standard's
// positions, equals the input coded by the standard's code (repeated at 150
// and 300 bps, uncoded at 4800 bps).
TEST_F(M110Tx, FirstBlockDecodesBackToTheCodedInput) {
    for (int mode = 0; mode < 14; ++mode) {
        const ModemModeInfo& info = kM110Modes[static_cast<std::size_t>(mode)];
        SCOPED_TRACE(info.name);
        modem = std::make_unique<SerialToneModem>();
        ASSERT_TRUE(modem->set_tx_mode(mode));
        std::vector<int32_t> log;
        modem->symbol_log = &log;
        std::mt19937 rng(static_cast<unsigned>(100 + mode));
        std::vector<int32_t> input;
        const int steps = 2 * info.preamble_segments + 1;  // preamble, then one block
        for (int s = 0; s < steps; ++s) {
            std::vector<int32_t> bits(static_cast<std::size_t>(info.bits_per_step));
            for (int32_t& b : bits) b = static_cast<int32_t>(rng() & 1);
            input.insert(input.end(), bits.begin(), bits.end());
            step(info.bits_per_step, bits);
        }
        const auto sym = derandomised(*modem, log, 8 + 480 * static_cast<std::size_t>(info.preamble_segments));
        // Fetch order: the coded bits in the order sent, probes skipped.
        const int n = info.rows * info.columns;
        std::vector<int> fetched;
        const int width = info.symbols == M110Symbols::walsh ? 32 : 1;
        const int frame = info.symbols == M110Symbols::walsh ? 32 : info.data_symbols + info.probe_symbols;
        const int data_len = info.symbols == M110Symbols::walsh ? 32 : info.data_symbols;
        for (std::size_t pos = 0; static_cast<int>(fetched.size()) < n; pos += static_cast<std::size_t>(width)) {
            ASSERT_LE(pos + static_cast<std::size_t>(width), sym.size());
            if (static_cast<int>(pos % static_cast<std::size_t>(frame)) >= data_len) continue;
            for (int b : demap(info.symbols, &sym[pos])) fetched.push_back(b);
        }
        // Back to load order.
        std::vector<int> loaded(static_cast<std::size_t>(n));
        for (int i = 0; i < n; ++i) {
            int k = i;  // not interleaved: fetch order is load order
            if (info.row_increment != 0) {
                const int row = (i * info.row_increment) % info.rows, col = i / info.rows;
                // fetch k sits at row k % rows, column (k / rows − row × dec) mod cols
                const int start = ((col + row * info.column_decrement) % info.columns);
                k = start * info.rows + row;
            }
            loaded[static_cast<std::size_t>(i)] = fetched[static_cast<std::size_t>(k)];
        }
        const std::vector<int32_t> first(input.begin(), input.begin() + info.bits_per_block);
        std::vector<int> want;
        if (info.coded_per_bit == 1) {
            want.assign(first.begin(), first.end());
        } else {
            const auto coded = reference_code(first);
            for (std::size_t t = 0; t < coded.size(); t += 2)
                for (int r = 0; r < info.coded_per_bit / 2; ++r) {
                    want.push_back(coded[t]);
                    want.push_back(coded[t + 1]);
                }
        }
        ASSERT_EQ(loaded.size(), want.size());
        int wrong = 0;
        for (std::size_t i = 0; i < want.size(); ++i) wrong += loaded[i] != want[i];
        EXPECT_EQ(wrong, 0);
    }
}
