// The receive chain inside the SerialToneModem: its reference tables, its
// byte and event outlets and the station-wide receive entry points.
#include <cstddef>

#include "audio/m110/m110_modem.h"

namespace {

M110Cpx cpx(const M110Point& p) { return {p.real(), p.imag()}; }

void rx_byte(void* ctx, uint8_t byte) { static_cast<SerialToneModem*>(ctx)->deliver_byte(byte); }

void rx_event(void* ctx, int code, void* data) {
    auto* modem = static_cast<SerialToneModem*>(ctx);
    // The bridge reads the receive mode's name on MODEM_EV_SYNC.
    modem->rx_mode_ = modem->rx->rx_mode;
    modem->raise_event(static_cast<ModemEvent>(code), data);
}

}  // namespace

void SerialToneModem::rx_prepare() {
    M110RxReferences& r = *rx_refs;
    for (std::size_t i = 0; i < preamble_sync_ref.size(); ++i) r.sync[i] = cpx(preamble_sync_ref[i]);
    for (std::size_t m = 0; m < preamble_d1d2_ref.size(); ++m) {
        for (std::size_t i = 0; i < 64; ++i) r.d1d2[m][i] = cpx(preamble_d1d2_ref[m][i]);
        r.d1[m] = static_cast<uint8_t>(kM110Modes[m].d1);
        r.d2[m] = static_cast<uint8_t>(kM110Modes[m].d2);
    }
    for (std::size_t c = 0; c < preamble_count_ref.size(); ++c)
        for (std::size_t i = 0; i < 96; ++i) r.count[c][i] = cpx(preamble_count_ref[c][i]);
    for (std::size_t i = 0; i < 32; ++i) r.closing[i] = cpx(preamble_closing_ref[i]);
    for (std::size_t w = 0; w < 4; ++w)
        for (std::size_t i = 0; i < 32; ++i) {
            r.walsh_normal[w][i] = cpx(walsh_normal_ref[w][i]);
            r.walsh_exceptional[w][i] = cpx(walsh_exceptional_ref[w][i]);
        }
    for (std::size_t i = 0; i < randomiser_points.size(); ++i) r.randomiser[i] = cpx(randomiser_points[i]);
    for (std::size_t d = 0; d < 8; ++d)
        for (std::size_t i = 0; i < 8; ++i) r.channel_chips[d][i] = kM110ChannelSymbols[d][i];
    m110_rx_init(*rx, rx_refs.get(), M110RxSink{this, rx_byte, rx_event});
    rx_ready = true;
}

void SerialToneModem::rx_samples(const int16_t* samples, int32_t count) {
    for (int32_t i = 0; i < count; ++i) {
        rx->input[rx->input_fill++] = m110_sample_to_float(samples[i]);
        if (rx->input_fill == M110_RX_BLOCK) {
            process_rx_block(rx->input);
            rx->input_fill = 0;
        }
    }
}

void SerialToneModem::process_rx_block(const float* block) {
    if (!rx_enabled()) return;
    if (!rx_ready) rx_prepare();
    m110_process_rx_block(*rx, block, m110_carrier_hz.load(), m110_sample_rate.load());
}

void SerialToneModem::rx_reset() { m110_rx_reset(*rx); }

void m110_rx_samples(const int16_t* samples, int32_t count) { m110_modem().rx_samples(samples, count); }
void m110_process_rx_block(const float* block) { m110_modem().process_rx_block(block); }
void m110_rx_reset() { m110_modem().rx_reset(); }
