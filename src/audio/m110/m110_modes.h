// Modes of the MIL-STD-188-110A serial-tone modem and the modem's event codes.
//
// One row per mode, in the order of the mode's index, with everything the
// transmitter and the receiver derive from the mode: the names, the preamble's
// D1/D2 symbols, the data bits of one interleaver block and of one 0.2 s step,
// the interleaver matrix and the frame structure. Indices 14 and 15 are the
// two query pairs of D1/D2 that no transmit or receive mode uses; they carry
// only their names and D1/D2.
#pragma once

#include <array>
#include <cstdint>

enum ModemMode : int32_t {
    M110_MODE_75NS = 0,
    M110_MODE_75NL = 1,
    M110_MODE_150S = 2,
    M110_MODE_150L = 3,
    M110_MODE_300S = 4,
    M110_MODE_300L = 5,
    M110_MODE_600S = 6,
    M110_MODE_600L = 7,
    M110_MODE_1200S = 8,
    M110_MODE_1200L = 9,
    M110_MODE_2400S = 10,
    M110_MODE_2400L = 11,
    M110_MODE_2400V = 12,
    M110_MODE_4800S = 13,
    M110_MODE_QUERY_SHORT = 14,
    M110_MODE_QUERY_LONG = 15,
};

// End-of-message pattern of the waveform, sent most significant bit first
// right after the last data bit of every transmission.
constexpr uint32_t kM110Eom = 0x4B65A5B2u;

// Modes 0 to 13 are sendable; 0 to 15 have D1/D2 and a display text.
constexpr int32_t kM110ModeCount = 14;
constexpr int32_t kM110D1D2Count = 16;

// Codes passed to the event callback, with what the pointer argument holds.
enum ModemEvent : int32_t {
    MODEM_EV_SYNC = 0,         // none: preamble acquired, receive mode set
    MODEM_EV_SYNC_LOST = 1,    // none: sync lost or receiver reset
    MODEM_EV_TX_START = 2,     // none: a transmission begins
    MODEM_EV_TX_DONE = 3,      // none: transmission ended, or a mode was set
    MODEM_EV_FREQ_OFFSET = 4,  // const float*: received carrier offset in Hz
    MODEM_EV_ERROR_TEXT = 5,   // const char*: a line for the event log
};

// How the channel symbols of a mode carry its coded bits.
enum class M110Symbols : int32_t {
    none,   // query pairs: not a data mode
    walsh,  // 75 bps: one dibit per 32-chip Walsh symbol, no probes
    bpsk,   // 1 bit per symbol (150, 300, 600 bps)
    qpsk,   // 2 bits per symbol (1200 bps)
    psk8,   // 3 bits per symbol (2400 bps, 2400V, 4800 bps)
};

struct ModemModeInfo {
    ModemMode id;
    const char* name;           // "75NS" ... "4800S": the name the data link selects by
    const char* display;        // "75 BPS SHORT" ...: status-bar text
    int32_t bits_per_block;     // data bits of one interleaver block
    int32_t bits_per_step;      // data bits of one 0.2 s transmit step
    int32_t d1, d2;             // preamble mode symbols (channel symbols 0..7)
    int32_t rows, columns;      // interleaver matrix
    int32_t row_increment;      // load: rows skipped per bit (0: not interleaved)
    int32_t column_decrement;   // fetch: columns stepped back per bit (0: not interleaved)
    int32_t frames;             // data frames (75 bps: Walsh symbols) per interleaver block
    int32_t data_symbols;       // data symbols per frame (0 for 75 bps)
    int32_t probe_symbols;      // probe symbols per frame (0 for 75 bps)
    M110Symbols symbols;        // symbol type
    int32_t coded_per_bit;      // coded bits per data bit (repetition included; 1 uncoded)
    int32_t preamble_segments;  // 3 (short interleave) or 24 (long)
};

// MIL-STD-188-110A modes. Interleaver parameters: 75 bps row increment 7 and
// column decrement 7; 150 to 2400 bps row increment 9 and column decrement 17;
// 2400V and 4800 bps are not interleaved. Short interleave spans 0.6 s, long
// 4.8 s.
inline constexpr auto kM110Modes = std::to_array<ModemModeInfo>({
    // id               name     display             block  step D1 D2 rows cols inc dec frames data probe symbols              coded seg
    {M110_MODE_75NS, "75NS", "75 BPS SHORT", 45, 15, 7, 5, 10, 9, 7, 7, 45, 0, 0, M110Symbols::walsh, 2, 3},
    {M110_MODE_75NL, "75NL", "75 BPS LONG", 360, 15, 5, 5, 20, 36, 7, 7, 360, 0, 0, M110Symbols::walsh, 2, 24},
    {M110_MODE_150S, "150S", "150 BPS SHORT", 90, 30, 7, 4, 40, 18, 9, 17, 36, 20, 20, M110Symbols::bpsk, 8, 3},
    {M110_MODE_150L, "150L", "150 BPS LONG", 720, 30, 5, 4, 40, 144, 9, 17, 288, 20, 20, M110Symbols::bpsk, 8, 24},
    {M110_MODE_300S, "300S", "300 BPS SHORT", 180, 60, 6, 7, 40, 18, 9, 17, 36, 20, 20, M110Symbols::bpsk, 4, 3},
    {M110_MODE_300L, "300L", "300 BPS LONG", 1440, 60, 4, 7, 40, 144, 9, 17, 288, 20, 20, M110Symbols::bpsk, 4, 24},
    {M110_MODE_600S, "600S", "600 BPS SHORT", 360, 120, 6, 6, 40, 18, 9, 17, 36, 20, 20, M110Symbols::bpsk, 2, 3},
    {M110_MODE_600L, "600L", "600 BPS LONG", 2880, 120, 4, 6, 40, 144, 9, 17, 288, 20, 20, M110Symbols::bpsk, 2, 24},
    {M110_MODE_1200S, "1200S", "1200 BPS SHORT", 720, 240, 6, 5, 40, 36, 9, 17, 36, 20, 20, M110Symbols::qpsk, 2, 3},
    {M110_MODE_1200L, "1200L", "1200 BPS LONG", 5760, 240, 4, 5, 40, 288, 9, 17, 288, 20, 20, M110Symbols::qpsk, 2, 24},
    {M110_MODE_2400S, "2400S", "2400 BPS SHORT", 1440, 480, 6, 4, 40, 72, 9, 17, 30, 32, 16, M110Symbols::psk8, 2, 3},
    {M110_MODE_2400L, "2400L", "2400 BPS LONG", 11520, 480, 4, 4, 40, 576, 9, 17, 240, 32, 16, M110Symbols::psk8, 2,
     24},
    {M110_MODE_2400V, "2400V", "2400 BPS VOICE", 1440, 480, 7, 7, 40, 72, 0, 0, 30, 32, 16, M110Symbols::psk8, 2, 3},
    {M110_MODE_4800S, "4800S", "4800 BPS UNCODED", 2880, 960, 7, 6, 40, 72, 0, 0, 30, 32, 16, M110Symbols::psk8, 1, 3},
    {M110_MODE_QUERY_SHORT, "", "QUERY SHORT", 0, 0, 5, 6, 0, 0, 0, 0, 0, 0, 0, M110Symbols::none, 0, 3},
    {M110_MODE_QUERY_LONG, "", "QUERY LONG", 0, 0, 5, 7, 0, 0, 0, 0, 0, 0, 0, M110Symbols::none, 0, 3},
});

// Largest interleaver matrix of any mode (2400L).
constexpr int32_t kM110MaxRows = 40;
constexpr int32_t kM110MaxColumns = 576;

namespace m110_detail {
constexpr bool modes_consistent() {
    for (std::size_t i = 0; i < kM110Modes.size(); ++i) {
        const ModemModeInfo& m = kM110Modes[i];
        if (m.id != static_cast<int32_t>(i)) return false;
        if (i >= static_cast<std::size_t>(kM110ModeCount)) continue;
        // One interleaver block holds exactly the coded bits of its data bits.
        if (m.rows * m.columns != m.bits_per_block * m.coded_per_bit) return false;
        if (m.rows > kM110MaxRows || m.columns > kM110MaxColumns) return false;
        // Three steps fill a short block, 24 a long one: the preamble's length.
        if (m.bits_per_step * m.preamble_segments != m.bits_per_block) return false;
        // Every step is 480 channel symbols (0.2 s at 2,400 symbols/s).
        int32_t coded = m.bits_per_step * m.coded_per_bit;
        int32_t symbols = 0;
        switch (m.symbols) {
            case M110Symbols::walsh: symbols = coded / 2 * 32; break;
            case M110Symbols::bpsk: symbols = coded / m.data_symbols * (m.data_symbols + m.probe_symbols); break;
            case M110Symbols::qpsk: symbols = coded / 2 / m.data_symbols * (m.data_symbols + m.probe_symbols); break;
            case M110Symbols::psk8: symbols = coded / 3 / m.data_symbols * (m.data_symbols + m.probe_symbols); break;
            case M110Symbols::none: return false;
        }
        if (symbols != 480) return false;
    }
    return true;
}
}  // namespace m110_detail

static_assert(kM110Modes.size() == static_cast<std::size_t>(kM110D1D2Count), "one row per D1/D2 index");
static_assert(m110_detail::modes_consistent(), "mode table rows disagree with their index or geometry");

// Row of a mode index, or null outside 0..15.
constexpr const ModemModeInfo* m110_mode_info(int32_t mode) {
    return (mode >= 0 && mode < kM110D1D2Count) ? &kM110Modes[static_cast<std::size_t>(mode)] : nullptr;
}

// Data bits of one interleaver block and of one 0.2 s step; 0 for any index
// that is not a sendable mode.
constexpr int32_t m110_bits_per_block(int32_t mode) {
    const ModemModeInfo* m = m110_mode_info(mode);
    return m ? m->bits_per_block : 0;
}
constexpr int32_t m110_bits_per_step(int32_t mode) {
    const ModemModeInfo* m = m110_mode_info(mode);
    return m ? m->bits_per_step : 0;
}

// Long-interleave modes (24-segment preamble).
constexpr bool m110_is_long_mode(int32_t mode) {
    const ModemModeInfo* m = m110_mode_info(mode);
    return m && mode < kM110ModeCount && m->preamble_segments == 24;
}
