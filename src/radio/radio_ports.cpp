// The four serial ports of radio control and its shared flags.
#include "radio/radio.h"

#include "platform/plat_serial.h"

// Owns the radio's serial ports in one table indexed by port id, beside flags kept atomic for use
// across threads.
std::atomic<int> radio_kenwood_id{0};
std::atomic<int> radio_tune_pending{0};
std::atomic<int> radio_ptt_state{0};
std::atomic<int> radio_muted{0};
// Zeroed at scan start, so the next split step sees the transmit frequency as changed.
std::atomic<int> radio_last_tx_hz{0};
std::atomic<int> radio_operator_call{0};
std::atomic<int> radio_volume{0};
std::atomic<int> radio_kenwood_rx_hz{0};

namespace {

std::unique_ptr<CommPort> g_ports[kRadioPorts] = {
    std::make_unique<SerialPort>(),
    std::make_unique<SerialPort>(),
    std::make_unique<SerialPort>(),
    std::make_unique<SerialPort>(),
};

}  // namespace

CommPort& radio_port(RadioPortId id) { return *g_ports[id]; }

// References obtained earlier from radio_port die with the replaced port; null keeps the current
// one.
void radio_replace_port(RadioPortId id, std::unique_ptr<CommPort> port) {
    if (port) g_ports[id] = std::move(port);
}
