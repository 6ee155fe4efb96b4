// The four serial ports of radio control and reopening the CAT port.
#include "radio/radio.h"

#include "platform/plat_serial.h"

namespace {

std::unique_ptr<CommPort> g_ports[kRadioPorts] = {
    std::make_unique<SerialPort>(),
    std::make_unique<SerialPort>(),
    std::make_unique<SerialPort>(),
    std::make_unique<SerialPort>(),
};

}  // namespace

CommPort& radio_port(RadioPortId id) { return *g_ports[id]; }

void radio_replace_port(RadioPortId id, std::unique_ptr<CommPort> port) {
    if (port) g_ports[id] = std::move(port);
}
