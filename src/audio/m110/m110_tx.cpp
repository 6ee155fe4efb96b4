// Serial-tone modem transmitter: reference tables, coding, interleaving,
// preamble and frame structure, randomising and modulation.
#include <cmath>

#include "audio/m110/m110_modem.h"

namespace {

constexpr float kTwoPiF = 6.2831855f;  // 2π in single precision

// Shaping pulse: the root-raised cosine (m110_rrc_pulse), scaled so that
// 8-PSK output stays within ±1.33 (the largest sum of |h| over one output
// phase is 1.751 at unit scale).
constexpr double kPulseScale = 1.33 / 1.7514;

double shaping_pulse(int n) { return kPulseScale * m110_rrc_pulse(n); }

// 8-PSK index of chip i (0..31) of channel symbol d, preamble-scrambled.
int32_t preamble_chip(int32_t d, int32_t i) {
    return (kM110ChannelSymbols[static_cast<std::size_t>(d)][static_cast<std::size_t>(i % 8)] +
            kM110PreambleScrambler[static_cast<std::size_t>(i)]) %
           8;
}

void append_channel_symbol(std::vector<uint8_t>& out, int32_t d) {
    for (int32_t i = 0; i < 32; ++i) out.push_back(static_cast<uint8_t>(preamble_chip(d, i)));
}

// The three channel symbols of preamble count c: its base-4 digits from the
// highest, each sent as D(4 + digit).
std::array<int32_t, 3> count_symbols(int32_t c) { return {4 + (c / 16) % 4, 4 + (c / 4) % 4, 4 + c % 4}; }

M110Point psk(int32_t index) { return kM110Psk8[static_cast<std::size_t>(index & 7)]; }

}  // namespace

void SerialToneModem::build_references() {
    for (int32_t s = 0; s < 9; ++s)
        for (int32_t i = 0; i < 32; ++i)
            preamble_sync_ref[static_cast<std::size_t>(32 * s + i)] =
                psk(preamble_chip(kM110PreambleSync[static_cast<std::size_t>(s)], i));
    for (int32_t m = 0; m < kM110D1D2Count; ++m) {
        const ModemModeInfo& info = kM110Modes[static_cast<std::size_t>(m)];
        for (int32_t i = 0; i < 32; ++i) {
            preamble_d1d2_ref[static_cast<std::size_t>(m)][static_cast<std::size_t>(i)] =
                psk(preamble_chip(info.d1, i));
            preamble_d1d2_ref[static_cast<std::size_t>(m)][static_cast<std::size_t>(32 + i)] =
                psk(preamble_chip(info.d2, i));
        }
    }
    for (int32_t c = 0; c < 24; ++c) {
        const auto syms = count_symbols(c);
        for (int32_t s = 0; s < 3; ++s)
            for (int32_t i = 0; i < 32; ++i)
                preamble_count_ref[static_cast<std::size_t>(c)][static_cast<std::size_t>(32 * s + i)] =
                    psk(preamble_chip(syms[static_cast<std::size_t>(s)], i));
    }
    for (int32_t i = 0; i < 32; ++i) preamble_closing_ref[static_cast<std::size_t>(i)] = psk(preamble_chip(0, i));
    for (int32_t d = 0; d < 8; ++d)
        for (int32_t i = 0; i < 32; ++i)
            channel_symbol_ref[static_cast<std::size_t>(d)][static_cast<std::size_t>(i)] = psk(preamble_chip(d, i));
    for (std::size_t w = 0; w < 4; ++w)
        for (std::size_t i = 0; i < 32; ++i) {
            walsh_normal_ref[w][i] = psk(kM110WalshNormal[w][i % 4]);
            walsh_exceptional_ref[w][i] = psk(kM110WalshExceptional[w][i % 8]);
        }
    randomiser_tribits = m110_randomiser_tribits();
    for (std::size_t i = 0; i < randomiser_tribits.size(); ++i) randomiser_points[i] = psk(randomiser_tribits[i]);
    // h[j + 4k] serves output phase j of the symbol of age 7 − k, so the
    // pulse's sample 4 × age + j.
    for (int32_t k = 0; k < kM110FilterSymbols; ++k)
        for (int32_t j = 0; j < kM110SamplesPerSymbol; ++j)
            shaping_filter[static_cast<std::size_t>(j + 4 * k)] =
                static_cast<float>(shaping_pulse(4 * (kM110FilterSymbols - 1 - k) + j));
}

void SerialToneModem::build_preamble(int32_t mode) {
    const ModemModeInfo& info = kM110Modes[static_cast<std::size_t>(mode)];
    const int32_t segments = info.preamble_segments;
    preamble_buffer.clear();
    preamble_buffer.reserve(static_cast<std::size_t>(segments * kM110PreambleSegment));
    for (int32_t s = 1; s <= segments; ++s) {
        for (uint8_t d : kM110PreambleSync) append_channel_symbol(preamble_buffer, d);
        append_channel_symbol(preamble_buffer, info.d1);
        append_channel_symbol(preamble_buffer, info.d2);
        for (int32_t d : count_symbols(segments - s)) append_channel_symbol(preamble_buffer, d);
        append_channel_symbol(preamble_buffer, 0);
    }
    preamble_read = 0;
    data_block_length = info.data_symbols;
    probe_block_length = info.probe_symbols;
    probe_d1.fill(0);
    probe_d2.fill(0);
    if (info.symbols != M110Symbols::walsh) {
        // The channel symbol's 8 chips twice, then zeros (16-symbol probes
        // use the first 16).
        for (std::size_t i = 0; i < 16; ++i) {
            probe_d1[i] = kM110ChannelSymbols[static_cast<std::size_t>(info.d1)][i % 8];
            probe_d2[i] = kM110ChannelSymbols[static_cast<std::size_t>(info.d2)][i % 8];
        }
    }
}

void SerialToneModem::set_interleaver_geometry(int32_t mode, M110TxInterleaver& buffer) {
    const ModemModeInfo& info = kM110Modes[static_cast<std::size_t>(mode)];
    buffer.rows = info.rows;
    buffer.columns = info.columns;
    buffer.interleaved = info.row_increment != 0;
    buffer.row_increment = buffer.interleaved ? info.row_increment : 1;
    buffer.column_step = buffer.interleaved ? (info.columns - info.column_decrement % info.columns) % info.columns : 0;
    buffer.load_row = buffer.load_column = 0;
    buffer.fetch_row = buffer.fetch_column = buffer.fetch_column_start = 0;
    buffer.plain_row = buffer.plain_column = 0;
    buffer.count = 0;
    buffer.capacity = info.rows * info.columns;
    frames_per_block = info.frames;
}

void SerialToneModem::interleave_load(int32_t bit, M110TxInterleaver& b) {
    b.at(b.load_row, b.load_column) = bit;
    b.load_row = (b.load_row + b.row_increment) % b.rows;
    if (b.load_row == 0) b.load_column = (b.load_column + 1) % b.columns;
    ++b.count;
}

int32_t SerialToneModem::interleave_fetch(M110TxInterleaver& b) {
    int32_t bit;
    if (b.interleaved) {
        bit = b.at(b.fetch_row, b.fetch_column);
        b.fetch_row = (b.fetch_row + 1) % b.rows;
        b.fetch_column = (b.fetch_column + b.column_step) % b.columns;
        if (b.fetch_row == 0) {
            b.fetch_column_start = (b.fetch_column_start + 1) % b.columns;
            b.fetch_column = b.fetch_column_start;
        }
    } else {
        bit = b.at(b.plain_row, b.plain_column);
        b.plain_row = (b.plain_row + 1) % b.rows;
        if (b.plain_row == 0) b.plain_column = (b.plain_column + 1) % b.columns;
    }
    --b.count;
    return bit;
}

int32_t SerialToneModem::encode_bit(int32_t bit) {
    encoder_register_ = (encoder_register_ >> 1) | ((bit & 1) << 6);
    return kM110EncoderTable[static_cast<std::size_t>(encoder_register_)];
}

void SerialToneModem::encode_and_load(const int32_t* bits, int32_t count) {
    const ModemModeInfo& info = kM110Modes[static_cast<std::size_t>(tx_mode_)];
    M110TxInterleaver& buffer = tx_interleaver[static_cast<std::size_t>(tx_load_index)];
    for (int32_t i = 0; i < count; ++i) {
        if (info.coded_per_bit == 1) {
            interleave_load(bits[i], buffer);
            continue;
        }
        const int32_t pair = encode_bit(bits[i]);
        // 150 bps repeats each coded pair four times, 300 bps twice.
        for (int32_t r = 0; r < info.coded_per_bit / 2; ++r) {
            interleave_load(pair >> 1, buffer);
            interleave_load(pair & 1, buffer);
        }
    }
}

int32_t SerialToneModem::send_data(int32_t count) {
    const ModemModeInfo& info = kM110Modes[static_cast<std::size_t>(tx_mode_)];
    M110TxInterleaver& buffer = tx_interleaver[static_cast<std::size_t>(tx_fetch_index)];
    auto after_data_symbol = [this] {
        if (++symbol_counter == data_block_length) {
            symbol_counter = 0;
            send_probe_block();
        }
    };
    switch (info.symbols) {
        case M110Symbols::walsh:
            for (int32_t i = 0; i < count; ++i) {
                const int32_t first = interleave_fetch(buffer);
                const int32_t dibit = first << 1 | interleave_fetch(buffer);
                const std::size_t pattern = kM110WalshOfDibit[static_cast<std::size_t>(dibit)];
                const bool exceptional = ++symbol_counter == frames_per_block;
                if (exceptional) symbol_counter = 0;
                for (std::size_t c = 0; c < 32; ++c)
                    send_symbol(exceptional ? kM110WalshExceptional[pattern][c % 8] : kM110WalshNormal[pattern][c % 4]);
            }
            break;
        case M110Symbols::bpsk:
            for (int32_t i = 0, n = info.coded_per_bit * count; i < n; ++i) {
                send_symbol(kM110BpskMap[static_cast<std::size_t>(interleave_fetch(buffer))]);
                after_data_symbol();
            }
            break;
        case M110Symbols::qpsk:
            for (int32_t i = 0; i < count; ++i) {
                const int32_t first = interleave_fetch(buffer);
                send_symbol(kM110QpskMap[static_cast<std::size_t>(first << 1 | interleave_fetch(buffer))]);
                after_data_symbol();
            }
            break;
        case M110Symbols::psk8:
            for (int32_t i = 0, n = info.coded_per_bit * count / 3; i < n; ++i) {
                int32_t tribit = interleave_fetch(buffer) << 2;
                tribit |= interleave_fetch(buffer) << 1;
                tribit |= interleave_fetch(buffer);
                send_symbol(kM110Psk8Map[static_cast<std::size_t>(tribit)]);
                after_data_symbol();
            }
            break;
        case M110Symbols::none: break;
    }
    if (buffer.count == 0) {
        tx_fetch_index ^= 1;
        symbol_counter = 0;
    }
    return tx_interleaver[static_cast<std::size_t>(tx_fetch_index)].count;
}

void SerialToneModem::send_probe_block() {
    const std::array<uint8_t, 20>* pattern = nullptr;
    ++frame_counter;
    if (frame_counter == frames_per_block - 1) {
        pattern = &probe_d1;
    } else if (frame_counter >= frames_per_block) {
        pattern = &probe_d2;
        frame_counter = 0;
    }
    // The block being sent is the last when nothing waits in the other.
    if (zero_final_probes && tx_interleaver[static_cast<std::size_t>(tx_fetch_index ^ 1)].count == 0) pattern = nullptr;
    for (int32_t i = 0; i < probe_block_length; ++i) send_symbol(pattern ? (*pattern)[static_cast<std::size_t>(i)] : 0);
}

void SerialToneModem::send_symbol(int32_t s) {
    const int32_t index = (s + randomiser_tribits[static_cast<std::size_t>(randomiser_position)]) % 8;
    if (symbol_log) symbol_log->push_back(index);
    const M110Point p = psk(index);
    modulate_symbol(p.real(), p.imag());
    randomiser_position = (randomiser_position + 1) % kM110RandomiserLength;
}

void SerialToneModem::send_preamble_segment() {
    if (preamble_read + kM110PreambleSegment > static_cast<int32_t>(preamble_buffer.size())) return;
    for (int32_t i = 0; i < kM110PreambleSegment; ++i) {
        const int32_t index = preamble_buffer[static_cast<std::size_t>(preamble_read++)];
        if (symbol_log) symbol_log->push_back(index);
        const M110Point p = psk(index);
        modulate_symbol(p.real(), p.imag());
    }
}

void SerialToneModem::flush_modulator() {
    for (int i = 0; i < kM110FilterSymbols; ++i) {
        if (symbol_log) symbol_log->push_back(-1);
        modulate_symbol(0.0f, 0.0f);
    }
}

void SerialToneModem::modulate_symbol(float re, float im) {
    for (std::size_t k = 0; k + 1 < delay_line.size(); ++k) delay_line[k] = delay_line[k + 1];
    delay_line.back() = M110Point(re, im);
    for (int32_t j = 0; j < kM110SamplesPerSymbol; ++j) {
        float i_sum = 0.0f, q_sum = 0.0f;
        for (int32_t k = 0; k < kM110FilterSymbols; ++k) {
            const float h = shaping_filter[static_cast<std::size_t>(j + 4 * k)];
            i_sum += delay_line[static_cast<std::size_t>(k)].real() * h;
            q_sum += delay_line[static_cast<std::size_t>(k)].imag() * h;
        }
        store_sample(std::cos(carrier_phase) * i_sum - std::sin(carrier_phase) * q_sum);
        carrier_phase += carrier_step;
        if (carrier_phase >= kTwoPiF) carrier_phase -= kTwoPiF;
    }
}

void SerialToneModem::tx_step(const int32_t* bits, int32_t count) {
    switch (tx_state_.load()) {
        case M110_TX_IDLE:
            if (!bits) return;
            encoder_reset();
            tx_load_index = 0;
            tx_fetch_index = 1;
            frame_counter = 0;
            symbol_counter = 0;
            flush_modulator();
            encode_and_load(bits, count);
            preamble_read = 0;
            randomiser_position = 0;
            send_preamble_segment();
            drain_counter = 0;
            tx_state_.store(M110_TX_PREAMBLE);
            return;
        case M110_TX_PREAMBLE: {
            if (!bits) return;
            send_preamble_segment();
            encode_and_load(bits, count);
            const M110TxInterleaver& load = tx_interleaver[static_cast<std::size_t>(tx_load_index)];
            if (load.count == load.capacity) {
                tx_load_index = 1;
                tx_fetch_index = 0;
                send_data(count);
                tx_state_.store(M110_TX_DATA);
            }
            return;
        }
        case M110_TX_DATA: {
            if (bits) encode_and_load(bits, count);
            if (tx_interleaver[0].count > 0 || tx_interleaver[1].count > 0) {
                const M110TxInterleaver& load = tx_interleaver[static_cast<std::size_t>(tx_load_index)];
                if (load.count == load.capacity) tx_load_index ^= 1;
                send_data(count);
            } else {
                flush_modulator();
                // The last interleaver block may end in the block being filled:
                // complete it with silence so that all of it reaches the air
                // now rather than ahead of the next transmission.
                queue_partial_block();
                tx_state_.store(M110_TX_DRAIN);
            }
            return;
        }
        case M110_TX_DRAIN:
            // Done once the audio thread has taken the last block and three
            // further checks have found the queue still empty.
            if (tx_blocks_waiting() == 0 && ++drain_counter >= 4) {
                tx_state_.store(M110_TX_IDLE);
                raise_event(MODEM_EV_TX_DONE, nullptr);
            }
            return;
        default: return;
    }
}
