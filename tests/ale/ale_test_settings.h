// The settings the word layer reads, set in the station database image.
#pragma once

#include "core/db.h"

struct AleTestSettings {
    int sync_votes = 20, sync_errors = 0, frame_votes = 20, frame_errors = 3;
    int trace_commands = 0, trace_rx = 0, trace_tx = 0, trace_states = 0, trace_events = 0, trace_timers = 0;
    int channel = 7;

    // Defaults of a new image with these values written over them.
    void apply() const {
        db_default_all();
        db_set_sync_votes(sync_votes);
        db_set_sync_errors(sync_errors);
        db_set_frame_votes(frame_votes);
        db_set_frame_errors(frame_errors);
        StationConfig* c = db_config();
        c->trace[TRACE_CMD] = trace_commands;
        c->trace[TRACE_RX_WORDS] = trace_rx;
        c->trace[TRACE_TX_WORDS] = trace_tx;
        c->trace[TRACE_STATES] = trace_states;
        c->trace[TRACE_EVENTS] = trace_events;
        c->trace[TRACE_TIMERS] = trace_timers;
        db_select_channel(channel);
    }
};

// Channels 1..n in use in scan group 0, callable, on 7,001 kHz upward in
// 1 kHz steps, each answered for by own address 0; every other channel
// unused.
inline void put_scan_channels(int n) {
    db_clear_channels();
    for (int ch = 1; ch <= n; ++ch) {
        ChannelRecord r{};
        r.in_use = 1;
        r.groups = 1;
        r.permission = kPermTxRx;
        r.rx_freq = r.tx_freq = 7000000 + ch * 1000;
        db_put_channel(&r, ch);
        db_set_channel_self(ch, 0);
    }
}

// Sets one trace switch in the live image.
inline void set_trace(TraceSwitch which, int on) { db_config()->trace[which] = on; }
