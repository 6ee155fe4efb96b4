// Serial-tone modem: construction, the data interface, callbacks and the
// queue of finished transmit blocks.
#include "audio/m110/m110_modem.h"

#include <cstdio>
#include <cstring>
#include <mutex>

#include "platform/plat_time.h"

std::atomic<int32_t> m110_carrier_hz{0};
std::atomic<int32_t> m110_sample_rate{0};

int32_t m110_nominal_rate(int32_t sample_rate) {
    for (int32_t r : {9600, 8000, 7200, 6400})
        if (sample_rate >= r - 100 && sample_rate <= r + 100) return r;
    return 0;
}

SerialToneModem::SerialToneModem()
    : tx_bits_(static_cast<std::size_t>(kM110TxBitCapacity), 0), fill_block_(std::make_unique<M110TxBlock>()) {
    fill_block_->samples.assign(static_cast<std::size_t>(block_size_), 0.0f);
    build_references();
    for (M110TxInterleaver& il : tx_interleaver)
        il.matrix.assign(static_cast<std::size_t>(kM110MaxRows * kM110MaxColumns), 0);
    encoder_reset();
    // A usable mode from the start; the data link sets its own at set-up.
    set_tx_mode(M110_MODE_600S);
}

SerialToneModem::~SerialToneModem() {
    std::lock_guard<std::mutex> hold(block_lock_);
    for (M110TxBlock* b : blocks_) delete b;
    blocks_.clear();
}

void SerialToneModem::transmit(const uint8_t* data, int32_t length) {
    if (length <= 0 || data == nullptr || !tx_enabled()) return;
    CriticalLock hold(tx_lock_);
    char text[128];
    const int64_t bits = static_cast<int64_t>(length) * 8 + kM110FlushBits + m110_bits_per_block(tx_mode_);
    if (bits > kM110TxBitCapacity) {
        std::snprintf(text, sizeof text, "ERROR! Modem message of %d bytes needs %lld bits, more than %d: not sent\n",
                      length, static_cast<long long>(bits), kM110TxBitCapacity);
        raise_event(MODEM_EV_ERROR_TEXT, text);
        return;
    }
    if (!latch_carrier()) {
        std::snprintf(text, sizeof text, "ERROR! Modem carrier %d Hz at rate %d not supported: not sent\n",
                      m110_carrier_hz.load(), m110_sample_rate.load());
        raise_event(MODEM_EV_ERROR_TEXT, text);
        return;
    }
    tx_read_ = 0;
    tx_write_ = 0;
    raise_event(MODEM_EV_TX_START, nullptr);
    put_tx_bytes(data, length);
    put_tx_end();
    // Four steps at once put 0.8 s of audio ahead of the sound card; each
    // later step adds 0.2 s every 50 ms, so the queue stays ahead.
    for (int i = 0; i < 4; ++i) tx_tick();
    while (tx_state_.load() != M110_TX_IDLE) {
        tx_tick();
        plat_sleep_ms(50);
    }
}

bool SerialToneModem::latch_carrier() {
    const int32_t rate = m110_nominal_rate(m110_sample_rate.load());
    const int32_t carrier = m110_carrier_hz.load();
    if (rate == 0 || carrier <= 0) return false;
    carrier_step = static_cast<float>(2.0 * 3.14159265358979323846 * carrier / rate);
    return true;
}

bool SerialToneModem::set_tx_mode(int32_t mode) {
    if (mode < 0 || mode >= kM110ModeCount) return false;
    std::unique_lock<CriticalSection> hold(tx_lock_, std::try_to_lock);
    if (!hold.owns_lock() || tx_state_.load() != M110_TX_IDLE) return false;
    tx_mode_ = mode;
    build_preamble(mode);
    set_interleaver_geometry(mode, tx_interleaver[0]);
    set_interleaver_geometry(mode, tx_interleaver[1]);
    raise_event(MODEM_EV_TX_DONE, nullptr);
    return true;
}

bool SerialToneModem::set_mode_by_name(const char* name) {
    if (name == nullptr) return false;
    for (int32_t i = 0; i < kM110ModeCount; ++i)
        if (std::strcmp(name, kM110Modes[static_cast<std::size_t>(i)].name) == 0) return set_tx_mode(i);
    return false;
}

const char* SerialToneModem::mode_display_name(int32_t index) {
    if (const ModemModeInfo* m = m110_mode_info(index)) display_text_.store(m->display);
    return display_text_.load();
}

void SerialToneModem::set_byte_callback(M110ByteCallback fn) {
    auto fresh = fn ? std::make_shared<const M110ByteCallback>(std::move(fn)) : nullptr;
    std::lock_guard<std::mutex> hold(callback_lock_);
    byte_callback_.swap(fresh);
}

void SerialToneModem::set_event_callback(M110EventCallback fn) {
    auto fresh = fn ? std::make_shared<const M110EventCallback>(std::move(fn)) : nullptr;
    std::lock_guard<std::mutex> hold(callback_lock_);
    event_callback_.swap(fresh);
}

void SerialToneModem::deliver_byte(uint8_t byte) {
    std::shared_ptr<const M110ByteCallback> fn;
    {
        std::lock_guard<std::mutex> hold(callback_lock_);
        fn = byte_callback_;
    }
    if (fn) (*fn)(byte);
}

void SerialToneModem::raise_event(ModemEvent code, const void* arg) {
    std::shared_ptr<const M110EventCallback> fn;
    {
        std::lock_guard<std::mutex> hold(callback_lock_);
        fn = event_callback_;
    }
    if (fn) (*fn)(code, arg);
}

bool SerialToneModem::set_block_size(int32_t n) {
    if (n < 1) return false;
    std::unique_lock<CriticalSection> hold(tx_lock_, std::try_to_lock);
    if (!hold.owns_lock() || tx_state_.load() != M110_TX_IDLE) return false;
    auto fresh = std::make_unique<M110TxBlock>();
    fresh->samples.assign(static_cast<std::size_t>(n), 0.0f);
    std::lock_guard<std::mutex> queue(block_lock_);
    fill_block_ = std::move(fresh);
    block_size_ = n;
    fill_index_ = 0;
    return true;
}

M110TxBlock* SerialToneModem::pop_tx_block() {
    if (!tx_enabled()) return nullptr;
    std::lock_guard<std::mutex> hold(block_lock_);
    if (blocks_.empty()) return nullptr;
    M110TxBlock* b = blocks_.front();
    blocks_.pop_front();
    return b;
}

void SerialToneModem::free_tx_block(M110TxBlock* block) { delete block; }

std::size_t SerialToneModem::tx_blocks_waiting() {
    std::lock_guard<std::mutex> hold(block_lock_);
    return blocks_.size();
}

void SerialToneModem::store_sample(float x) {
    fill_block_->samples[static_cast<std::size_t>(fill_index_++)] = x;
    if (fill_index_ < block_size_) return;
    auto fresh = std::make_unique<M110TxBlock>();
    fresh->samples.assign(static_cast<std::size_t>(block_size_), 0.0f);
    std::lock_guard<std::mutex> hold(block_lock_);
    blocks_.push_back(fill_block_.release());
    fill_block_ = std::move(fresh);
    fill_index_ = 0;
}

void SerialToneModem::queue_partial_block() {
    if (fill_index_ == 0) return;
    while (fill_index_ != 0) store_sample(0.0f);
}

void SerialToneModem::put_tx_bytes(const uint8_t* data, int32_t length) {
    for (int32_t i = 0; i < length; ++i)
        for (int b = 7; b >= 0; --b) put_tx_bit((data[i] >> b) & 1);
}

void SerialToneModem::put_tx_end() {
    // The end of the message, zeros through the coder, and zeros to the end
    // of the interleaver block they end in, so that the last block is
    // complete (what is left of a step at the end is dropped) and nothing
    // follows it.
    for (int32_t i = 31; i >= 0; --i) put_tx_bit(static_cast<int32_t>((kM110Eom >> i) & 1u));
    for (int32_t i = 32; i < kM110FlushBits; ++i) put_tx_bit(0);
    const int32_t block = m110_bits_per_block(tx_mode_);
    if (block > 0)
        while (tx_write_ % block != 0 && tx_write_ < kM110TxBitCapacity) put_tx_bit(0);
}

void SerialToneModem::put_tx_bit(int32_t bit) {
    // transmit() has checked the size; a direct caller past the end loses
    // the bit rather than writing beyond the buffer.
    if (tx_write_ >= kM110TxBitCapacity) return;
    tx_bits_[static_cast<std::size_t>(tx_write_++)] = bit ? 1 : 0;
}

const int32_t* SerialToneModem::take_tx_bits(int32_t n) {
    if (n <= 0 || tx_write_ - tx_read_ < n) {
        tx_write_ = 0;
        tx_read_ = 0;
        return nullptr;
    }
    const int32_t* bits = &tx_bits_[static_cast<std::size_t>(tx_read_)];
    tx_read_ += n;
    return bits;
}

void SerialToneModem::tx_tick() {
    const int32_t n = m110_bits_per_step(tx_mode_);
    tx_step(take_tx_bits(n), n);
}

SerialToneModem& m110_modem() {
    // Never destroyed: the audio thread may still ask for blocks while the
    // process exits.
    static SerialToneModem* modem = new SerialToneModem();
    return *modem;
}

void m110_transmit(const uint8_t* data, int32_t length) { m110_modem().transmit(data, length); }
bool m110_set_tx_mode(int32_t mode) { return m110_modem().set_tx_mode(mode); }
int32_t m110_tx_mode() { return m110_modem().tx_mode(); }
bool m110_set_mode_by_name(const char* name) { return m110_modem().set_mode_by_name(name); }
const char* m110_mode_display_name(int32_t index) { return m110_modem().mode_display_name(index); }
const char* m110_tx_mode_name() { return m110_modem().tx_mode_name(); }
const char* m110_rx_mode_name() { return m110_modem().rx_mode_name(); }
void m110_set_byte_callback(M110ByteCallback fn) { m110_modem().set_byte_callback(std::move(fn)); }
void m110_set_event_callback(M110EventCallback fn) { m110_modem().set_event_callback(std::move(fn)); }
void m110_deliver_byte(uint8_t byte) { m110_modem().deliver_byte(byte); }
void m110_set_tx_enable(bool on) { m110_modem().set_tx_enable(on); }
void m110_set_rx_enable(bool on) { m110_modem().set_rx_enable(on); }
bool m110_set_block_size(int32_t n) { return m110_modem().set_block_size(n); }
M110TxBlock* m110_pop_tx_block() { return m110_modem().pop_tx_block(); }
void m110_free_tx_block(M110TxBlock* block) { SerialToneModem::free_tx_block(block); }
