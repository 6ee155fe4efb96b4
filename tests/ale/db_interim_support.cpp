// Interim settings for the word layer's tests until the station database
// is on main.
#include "ale_test_settings.h"

// The getters below read this one object at every call, so a changed setting counts from the next
// call on.
AleTestSettings g_test_settings;

int db_get_sync_votes() { return g_test_settings.sync_votes; }
int db_get_sync_errors() { return g_test_settings.sync_errors; }
int db_get_frame_votes() { return g_test_settings.frame_votes; }
int db_get_frame_errors() { return g_test_settings.frame_errors; }
int db_trace_commands() { return g_test_settings.trace_commands; }
int db_trace_rx_words() { return g_test_settings.trace_rx; }
int db_trace_tx_words() { return g_test_settings.trace_tx; }
int db_trace_states() { return g_test_settings.trace_states; }
int db_trace_events() { return g_test_settings.trace_events; }
int db_current_channel() { return g_test_settings.channel; }
// Takes digits, capital letters, '@' and '?'. Lower-case letters and the space give 0, so callers
// must convert text to capitals first.
int ale_char_is_basic(int c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || c == '@' || c == '?';
}
