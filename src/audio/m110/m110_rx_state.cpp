// The receiver's events and reset.
#include "audio/m110/m110_rx_state.h"

namespace {

// Thread on which a receiver is inside its block step; a reset from there
// acts at once, any other is deferred to the next block.
thread_local const M110Receiver* tl_rx_in_block = nullptr;

}  // namespace

void m110_rx_raise_event(M110Receiver& rx, int code, void* data) {
    if (rx.sink.event) rx.sink.event(rx.sink.ctx, code, data);
}

void m110_rx_reset_now(M110Receiver& rx) {
    if (rx.sync_state == M110_RX_DATA) {
        rx.reception_failed = !rx.message_ended;
        // What the search saw before this reception's preamble is no part
        // of the next one. Left as it was, the count acquired on (1) and a
        // segment of the data just after the message's end, read as the
        // same mode with count 0 (a data block's D1 and D2 probes are the
        // mode's), agreed, and the noise after the message was acquired.
        PreambleTracker& t = rx.tracker;
        t.prev_mode = -1;
        t.prev_count = -1;
        t.seen[0] = t.seen[1] = {};
        t.faint = {};
        t.found = {};
        t.single = {};
    }
    m110_rx_raise_event(rx, M110_RX_EV_SYNC_LOST, nullptr);
    rx.sync_state = M110_RX_SEARCH;
    m110_viterbi_reset(rx.viterbi);
}

void m110_rx_reset(M110Receiver& rx) {
    if (tl_rx_in_block == &rx) m110_rx_reset_now(rx);
    else rx.reset_requested.store(true, std::memory_order_release);
}

const M110Receiver* m110_rx_enter_block(const M110Receiver* rx) {
    const M110Receiver* outer = tl_rx_in_block;
    tl_rx_in_block = rx;
    return outer;
}
