// Helpers for the serial-tone transmitter tests: run a whole transmission on
// the test's thread, with the pauses of m110_transmit standing in for the
// audio thread that takes the finished blocks.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "audio/m110/m110_modem.h"

struct M110TxCapture {
    std::vector<float> samples;   // every sample of the blocks taken, in order
    std::vector<int32_t> events;  // event codes in the order raised
    int sleeps = 0;               // 50 ms pauses of m110_transmit
    int last_block_sleep = -1;    // the pause in which the last block was taken
    int done_sleep = -1;          // the pause count when MODEM_EV_TX_DONE came
};

// Transmits `data` in `mode` on `modem` with the carrier and rate given,
// taking every finished block in each pause. `during` runs in each pause
// (while the transmission is under way). Blocks are first taken in pause
// `first_take` (a slow audio thread), then in every pause.
M110TxCapture m110_capture_transmission(SerialToneModem& modem, int32_t mode, const std::vector<uint8_t>& data,
                                        int32_t carrier_hz = 1800, int32_t rate = 9600,
                                        const std::function<void()>& during = {}, int first_take = 1);

// Channel symbol (0..7) whose 32 preamble-scrambled chips are `chips`, or -1.
int m110_preamble_symbol_of(const uint8_t* chips);
