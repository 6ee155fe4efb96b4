#pragma once

struct AleTestSettings {
    int sync_votes = 20, sync_errors = 0, frame_votes = 20, frame_errors = 3;
    int trace_commands = 0, trace_rx = 0, trace_tx = 0, trace_states = 0, trace_events = 0;
    int channel = 7;
};
extern AleTestSettings g_test_settings;
