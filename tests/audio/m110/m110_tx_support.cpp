#include "audio/m110/m110_tx_support.h"

#include "platform/plat_time.h"

M110TxCapture m110_capture_transmission(SerialToneModem& modem, int32_t mode, const std::vector<uint8_t>& data,
                                        int32_t carrier_hz, int32_t rate, const std::function<void()>& during,
                                        int first_take) {
    M110TxCapture cap;
    m110_carrier_hz = carrier_hz;
    m110_sample_rate = rate;
    modem.set_tx_enable(true);
    modem.set_event_callback([&cap](int32_t code, const void*) {
        cap.events.push_back(code);
        if (code == MODEM_EV_TX_DONE) cap.done_sleep = cap.sleeps;
    });
    modem.set_tx_mode(mode);
    cap.events.clear();
    plat_set_sleeper([&](int) {
        ++cap.sleeps;
        if (during) during();
        if (cap.sleeps < first_take) return;
        while (M110TxBlock* b = modem.pop_tx_block()) {
            cap.samples.insert(cap.samples.end(), b->samples.begin(), b->samples.end());
            SerialToneModem::free_tx_block(b);
            cap.last_block_sleep = cap.sleeps;
        }
    });
    modem.transmit(data.data(), static_cast<int32_t>(data.size()));
    plat_set_sleeper(nullptr);
    modem.set_event_callback(nullptr);
    return cap;
}

namespace {
// The standard's preamble scrambling sequence, written out apart from the
// modem's own table.
const int kScrambler[32] = {7, 4, 3, 0, 5, 1, 5, 0, 2, 2, 1, 1, 5, 7, 4, 3,
                            5, 0, 2, 6, 2, 1, 6, 2, 0, 0, 5, 0, 5, 2, 6, 6};
// Chip i of channel symbol d: the order-8 Walsh function d in natural order,
// as 0 or 4.
int walsh_chip(int d, int i) { return 4 * (__builtin_popcount(static_cast<unsigned>(d & i)) & 1); }
}  // namespace

int m110_preamble_symbol_of(const uint8_t* chips) {
    for (int d = 0; d < 8; ++d) {
        bool match = true;
        for (int i = 0; i < 32 && match; ++i) match = chips[i] == (walsh_chip(d, i % 8) + kScrambler[i]) % 8;
        if (match) return d;
    }
    return -1;
}
