// Puts the station's one modem and data link back to their start, so that
// the cases also pass when run one after another in one process.
#pragma once

#include "audio/m110/m110_modem.h"
#include "datalink/bridge_link.h"

inline void bridge_test_fresh_station() {
    Fs1052Link& link = bridge_link();
    link.fs1052_reset();
    link.fs1052_abort();
    link.fs1052_disable();
    while (Fs1052Indication* ind = link.fs1052_pop_indication()) Fs1052Link::fs1052_free_indication(ind);
    link.fs1052_parser_reset();
    while (M110TxBlock* b = m110_pop_tx_block()) m110_free_tx_block(b);
    m110_rx_reset();
}
