// The radio's CAT port on a serial line the test holds the far end of (a
// pseudo-terminal, or a simulated radio's): the set-up the keying tests
// share. Channel 1 (7.102 MHz) is current, channel 2 (10.145 MHz) is where
// a scan takes the radio; both USB, in use, allowed to transmit.
#pragma once

#include <memory>
#include <string>

#include "platform/plat_serial.h"

// A channel in use, allowed to transmit, USB on hz, with no attenuator,
// antenna or tuner setting.
void cat_line_channel(int n, int hz);

// Points port number port_number at path, puts port in as the CAT port,
// configures model on it, keyed by command (neither keying line), and
// makes the two channels. The link-state source is the caller's.
void cat_line_attach(int port_number, const std::string& path, std::unique_ptr<SerialPort> port, int model);

// Closes the CAT port and forgets the port number's path.
void cat_line_detach(int port_number);
