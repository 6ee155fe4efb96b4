// The MIL-STD-188-110A serial-tone data modem.
//
// One `SerialToneModem` exists per process (`m110_modem()`); the rest of the
// station talks to it through the plain m110_* functions at the end of this
// file, which act on that instance. Inside the class the same operations are
// members without the prefix (`transmit`, `set_tx_mode`, ...), so tests can
// run fresh instances.
//
// Threads: `transmit` runs on the data link's per-transmission worker and
// blocks it for the whole transmission; the audio thread takes the finished
// sample blocks (`pop_tx_block`) and runs the receiver. The finished-block
// queue has its own lock; one transmission runs at a time (the transmit lock).
//
// Transmit chain: m110_tx.cpp. Construction, data interface, callbacks and
// the block queue: m110_modem.cpp. The receive chain keeps its members and
// steps in the marked section at the end of the class (m110_rx*.cpp).
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "audio/m110/m110_modes.h"
#include "audio/m110/m110_rx.h"
#include "audio/m110/m110_tables.h"
#include "platform/plat_sync.h"

// Working copies of the StationConfig's modem carrier (1200, 1500 or 1800 Hz)
// and modem rate (6400, 7200, 8000 or 9600), 0 until start-up copies them;
// written by the modem options dialog, read by the transmitter, the receiver
// and the PSK burst. The modem always runs at 9,600 samples/s, so the rate
// setting only scales the carrier: on the air it is carrier × 9,600 / rate.
extern std::atomic<int32_t> m110_carrier_hz;
extern std::atomic<int32_t> m110_sample_rate;

// Nominal rate R (9600, 8000, 7200 or 6400) of a rate setting within ±100 of
// one of them (bounds included), or 0 for any other setting.
int32_t m110_nominal_rate(int32_t sample_rate);

// One finished transmit block of samples at 9,600/s (nominally within ±1.33
// before the sound card's interpolator scales it by about 0.75).
struct M110TxBlock {
    std::vector<float> samples;
};

using M110ByteCallback = std::function<void(uint8_t byte)>;
using M110EventCallback = std::function<void(int32_t code, const void* arg)>;

// Bits a transmission may hold in the bit buffer, flush and padding included.
constexpr int32_t kM110TxBitCapacity = 400000;
// Bits appended after the data: the end-of-message pattern (kM110Eom, 32
// bits, most significant first), then 144 zero bits that flush the coder and
// carry the pattern through the receiver's decoder.
constexpr int32_t kM110FlushBits = 176;
// Preamble segment: 15 channel symbols of 32 chips (0.2 s).
constexpr int32_t kM110PreambleSegment = 480;
constexpr int32_t kM110PreambleLongSegments = 24;
// Transmit states.
enum M110TxState : int32_t { M110_TX_IDLE = 0, M110_TX_PREAMBLE = 1, M110_TX_DATA = 2, M110_TX_DRAIN = 3 };

// One transmit interleaver matrix with its load and fetch positions.
struct M110TxInterleaver {
    std::vector<int32_t> matrix;  // kM110MaxRows × kM110MaxColumns, row-major with row stride kM110MaxColumns
    int32_t rows = 0, columns = 0;
    int32_t row_increment = 0;  // load stride in rows (1 when not interleaved)
    int32_t column_step = 0;    // fetch stride in columns: columns − decrement (mod columns)
    bool interleaved = false;
    int32_t load_row = 0, load_column = 0;
    int32_t fetch_row = 0, fetch_column = 0, fetch_column_start = 0;
    int32_t plain_row = 0, plain_column = 0;  // fetch order of a mode that does not interleave
    int32_t count = 0;                        // bits held: loads add, fetches subtract
    int32_t capacity = 0;                     // rows × columns

    int32_t& at(int32_t row, int32_t column) {
        return matrix[static_cast<std::size_t>(row * kM110MaxColumns + column)];
    }
};

class SerialToneModem {
public:
    SerialToneModem();
    ~SerialToneModem();
    SerialToneModem(const SerialToneModem&) = delete;
    SerialToneModem& operator=(const SerialToneModem&) = delete;

    // ---- Data interface and callbacks ----

    // Sends `length` bytes in the transmit mode and returns when the audio
    // thread has taken the last block (the transmission has been handed to
    // the sound card). Does nothing when length is 0 or transmit is disabled.
    // Refuses (with MODEM_EV_ERROR_TEXT, nothing sent) a transmission that
    // would not fit the bit buffer and a carrier or rate setting that gives
    // no carrier.
    void transmit(const uint8_t* data, int32_t length);
    // Sets the transmit mode (0..13) with its preamble, interleaver geometry
    // and frame structure, and raises MODEM_EV_TX_DONE. Refused (returns
    // false) while a transmission runs or for an index outside 0..13.
    bool set_tx_mode(int32_t mode);
    int32_t tx_mode() const { return tx_mode_.load(); }
    // Sets the mode named "75NS" ... "4800S" (case-sensitive); an unknown
    // name changes nothing (returns false).
    bool set_mode_by_name(const char* name);
    // Display text of index 0..15; any other index gives the previous text.
    const char* mode_display_name(int32_t index);
    const char* tx_mode_name() { return mode_display_name(tx_mode_); }
    const char* rx_mode_name() { return mode_display_name(rx_mode_); }

    // Either may be replaced while the sound input thread receives (a
    // dialog sets the data link up anew): the receiver calls the one it
    // took last, and the lock is held only to take or replace it.
    void set_byte_callback(M110ByteCallback fn);
    void set_event_callback(M110EventCallback fn);
    void deliver_byte(uint8_t byte);
    void raise_event(ModemEvent code, const void* arg);

    void set_tx_enable(bool on) { tx_enable_.store(on); }
    void set_rx_enable(bool on) { rx_enable_.store(on); }
    bool tx_enabled() const { return tx_enable_.load(); }
    bool rx_enabled() const { return rx_enable_.load(); }

    // Samples per finished block (the data link uses 4,000: 0.4167 s).
    // Refused (false) while a transmission runs or for n < 1.
    bool set_block_size(int32_t n);
    int32_t block_size() const { return block_size_; }
    // Oldest finished block, or null while transmit is disabled or none
    // waits. The caller owns it and returns it with free_tx_block.
    M110TxBlock* pop_tx_block();
    static void free_tx_block(M110TxBlock* block);
    // Finished blocks waiting for the audio thread.
    std::size_t tx_blocks_waiting();

    // Bit buffer: bytes go in most significant bit first.
    void put_tx_bytes(const uint8_t* data, int32_t length);
    void put_tx_bit(int32_t bit);
    // What follows the data of every transmission: the end-of-message
    // pattern, the coder flush and zeros to the end of that interleaver
    // block (kM110FlushBits and less than m110_bits_per_block of the
    // transmit mode; the capacity checks allow a whole block).
    void put_tx_end();
    // The next n bits, or null when fewer than n remain (the buffer is then
    // emptied).
    const int32_t* take_tx_bits(int32_t n);
    int32_t tx_bits_written() const { return tx_write_; }
    // One transmit step: the bits of 0.2 s of the mode into tx_step.
    void tx_tick();

    // ---- Transmit chain (m110_tx.cpp) ----

    // One 0.2 s step with `count` data bits, or bits == null once the bit
    // buffer is exhausted (the transmit state machine).
    void tx_step(const int32_t* bits, int32_t count);
    int32_t tx_state() const { return tx_state_.load(); }
    // Carrier step per sample from m110_carrier_hz and m110_sample_rate
    // (taken once per transmission); false when they give no carrier.
    bool latch_carrier();
    void build_preamble(int32_t mode);
    void set_interleaver_geometry(int32_t mode, M110TxInterleaver& buffer);
    void encode_and_load(const int32_t* bits, int32_t count);
    int32_t send_data(int32_t count);
    void send_symbol(int32_t s);
    void send_probe_block();
    void send_preamble_segment();
    void flush_modulator();
    void modulate_symbol(float re, float im);
    void interleave_load(int32_t bit, M110TxInterleaver& buffer);
    int32_t interleave_fetch(M110TxInterleaver& buffer);
    void encoder_reset() { encoder_register_ = 0; }
    // The two coded bits of one data bit: bit 1 the 133 output, bit 0 the 171.
    int32_t encode_bit(int32_t bit);

    // ---- Reference tables, built at construction, read by both chains ----

    // Preamble segment parts as 8-PSK points (pattern chip + preamble
    // scrambler, mod 8).
    std::array<M110Point, 288> preamble_sync_ref{};
    std::array<std::array<M110Point, 64>, kM110D1D2Count> preamble_d1d2_ref{};
    std::array<std::array<M110Point, 96>, 24> preamble_count_ref{};
    std::array<M110Point, 32> preamble_closing_ref{};
    // Each channel symbol D0..D7 as 32 scrambled points.
    std::array<std::array<M110Point, 32>, 8> channel_symbol_ref{};
    // 75 bps Walsh patterns as 32 points each (not scrambled).
    std::array<std::array<M110Point, 32>, 4> walsh_normal_ref{};
    std::array<std::array<M110Point, 32>, 4> walsh_exceptional_ref{};
    // Data randomiser: 160 tribits and their 8-PSK points.
    std::array<uint8_t, kM110RandomiserLength> randomiser_tribits{};
    std::array<M110Point, kM110RandomiserLength> randomiser_points{};
    // Shaping filter h[j + 4k]: output phase j (0..3), symbol age 7 − k.
    std::array<float, kM110FilterTaps> shaping_filter{};

    // Transmit chain state, public for inspection by tests.
    std::array<M110TxInterleaver, 2> tx_interleaver{};
    int32_t tx_load_index = 0, tx_fetch_index = 1;
    std::vector<uint8_t> preamble_buffer;  // the mode's preamble as 8-PSK indices, 1,440 or 11,520
    int32_t preamble_read = 0;
    int32_t data_block_length = 0, probe_block_length = 0;
    int32_t frames_per_block = 0;
    int32_t symbol_counter = 0, frame_counter = 0;
    std::array<uint8_t, 20> probe_d1{}, probe_d2{};
    int32_t randomiser_position = 0;
    int32_t drain_counter = 0;
    std::array<M110Point, kM110FilterSymbols> delay_line{};  // oldest first
    float carrier_phase = 0.0f;                              // radians, [0, 2π)
    float carrier_step = 0.0f;                               // radians per sample, set per transmission
    // Test and tool hook: when set, every channel symbol handed to the
    // modulator is appended as its 8-PSK index (preamble included, the
    // modulator's flush as -1).
    std::vector<int32_t>* symbol_log = nullptr;
    // Test hook: when set, the last interleaver block of a transmission
    // sends zeros in its D1 and D2 probe blocks, as a transmitter may that
    // writes D1 and D2 only before a block that follows.
    bool zero_final_probes = false;

private:
    void build_references();
    void store_sample(float x);
    void queue_partial_block();

    std::atomic<bool> tx_enable_{false};
    std::atomic<bool> rx_enable_{false};
    std::mutex callback_lock_;
    std::shared_ptr<const M110ByteCallback> byte_callback_;
    std::shared_ptr<const M110EventCallback> event_callback_;
    std::atomic<int32_t> tx_mode_{M110_MODE_600S};
    std::atomic<int32_t> tx_state_{M110_TX_IDLE};
    // Held for a whole transmission; set_tx_mode and set_block_size only
    // try it, so they are refused while a transmission runs.
    CriticalSection tx_lock_;

    std::vector<int32_t> tx_bits_;  // kM110TxBitCapacity entries, 0 or 1
    int32_t tx_write_ = 0, tx_read_ = 0;

    // Finished blocks (worker pushes, audio thread pops) and the block
    // being filled, both under block_lock_.
    std::mutex block_lock_;
    std::deque<M110TxBlock*> blocks_;
    std::unique_ptr<M110TxBlock> fill_block_;
    int32_t block_size_ = 4000;
    int32_t fill_index_ = 0;

    int32_t encoder_register_ = 0;
    std::atomic<const char*> display_text_{""};

public:
    // ---- Receiver (m110_rx*.cpp): members and steps of the receive chain ----
    int32_t rx_mode_ = M110_MODE_600S;
    // Appends 16-bit samples at 9,600/s; one receive step per 1,920. Audio
    // thread only. Samples are collected even while receive is disabled.
    void rx_samples(const int16_t* samples, int32_t count);
    // One 0.2 s receive step on 1,920 samples; nothing while disabled.
    void process_rx_block(const float* block);
    // Back to search (see m110_rx_reset in m110_rx_state.h for the threading).
    void rx_reset();
    // The receive chain; its reference tables are copied from the ones above
    // before the first block.
    std::unique_ptr<M110RxReferences> rx_refs = std::make_unique<M110RxReferences>();
    std::unique_ptr<M110Receiver> rx = std::make_unique<M110Receiver>();
    bool rx_ready = false;

private:
    void rx_prepare();
};

// The process's one modem, constructed on first use.
SerialToneModem& m110_modem();

// ---- Interface of the station's one modem ----
void m110_transmit(const uint8_t* data, int32_t length);
bool m110_set_tx_mode(int32_t mode);
int32_t m110_tx_mode();
bool m110_set_mode_by_name(const char* name);
const char* m110_mode_display_name(int32_t index);
const char* m110_tx_mode_name();
const char* m110_rx_mode_name();
void m110_set_byte_callback(M110ByteCallback fn);
void m110_set_event_callback(M110EventCallback fn);
void m110_deliver_byte(uint8_t byte);
void m110_set_tx_enable(bool on);
void m110_set_rx_enable(bool on);
bool m110_set_block_size(int32_t n);
M110TxBlock* m110_pop_tx_block();
void m110_free_tx_block(M110TxBlock* block);
void m110_rx_samples(const int16_t* samples, int32_t count);
void m110_process_rx_block(const float* block);
void m110_rx_reset();
