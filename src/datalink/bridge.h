// The modem bridge: joins the serial-tone modem, the FED-STD-1052 data link
// and the rest of the station.
//
// Plain functions over the station's one modem (m110_modem()) and its one
// data link (bridge_link(), in bridge_link.h). This header stays free of the
// data link's and the database's headers so that the sound card, the radio
// and the link protocol can include it.
//
// Threads: bridge_modem_byte runs on the sound card's receiving thread and
// bridge_tx_finished on the audio thread, bridge_tick on the 10 ms tick, every modem transmission on the one
// transmit worker, the reports on the one indication thread; all of them
// reach the data link only through its locked operations.
#pragma once

#include <cstdint>

// Connects the modem to the data link (block size 4,000 samples, callbacks,
// transmit mode "600S", transmit and receive enabled), installs the link's
// hooks, starts the indication thread unless it runs, and gives the link the
// stored FS-1052 settings. Called at every opening of the sound card.
void bridge_setup();
// Ends the indication thread and the transmit worker (transmissions still
// waiting are dropped). Called when the sound card closes.
void bridge_stop();
// The station is shutting down: the next bridge_stop does not wait for a
// transmission under way (its modem blocks take a quarter of its time on
// the air to make) but leaves it to run out unheard. Called by the
// engine's stop, before the sound card closes; bridge_setup undoes it.
void bridge_shutdown();

// Where a message's confirmation (4) and failure (5) go: the immediate-mode
// queue, which may then send its next message. Set once at start-up.
void bridge_set_queue_event_hook(void (*hook)(int code));

// The data link's timers and poll, once per 10 ms tick.
void bridge_tick();

// The ALE link's calls.
void bridge_link_up();      // sending on the data link enabled
void bridge_link_down();    // sending disabled, slots freed, machines idle
void bridge_abort_link();   // slots and timers freed, machines idle
void bridge_kill_link();    // as bridge_link_down
void bridge_call_failed();  // a failed call: the messages queued for it reported failed
void bridge_set_local_address(const char* text);
void bridge_set_remote_address(const char* text);
// Local address := the own address of the current channel; remote := the
// first called station. Called when a link comes up.
void bridge_set_addresses_from_channel();

// Queues one message on the data link; the transmit slot or -1. Broadcast
// only when the flag is exactly 1.
int bridge_send_message(const std::uint8_t* data, int length, int priority, int user_message_id, int broadcast);
// The ten FS-1052 settings, in their stored order.
void bridge_set_parameters(std::int32_t immediate_mode, std::int32_t negotiation_mode, std::int32_t arq_mode,
                           std::int32_t start_mode, std::int32_t bytes_per_frame, std::int32_t retries,
                           std::int32_t trace, std::int32_t broadcast_rate, std::int32_t broadcast_transmissions,
                           std::int32_t min_arq_rate);
// Gives the link the settings stored in the StationConfig.
void bridge_load_parameters();
// Transmit mode of the next transmissions ("75NS" ... "4800S").
void bridge_set_modem_mode(const char* name);
void bridge_enable_modem_tx();
void bridge_enable_modem_rx();

// Hooks of the data link and the ASYNC sender.
//
// Queues a copy of the bytes, with the transmit mode last selected, for the
// transmit worker, which sends the transmissions one after another; returns
// at once (the caller's buffer may change).
void bridge_start_tx_thread(const std::uint8_t* bytes, int count);
void bridge_parser_reset();
void bridge_set_modem_rate(const char* name);
void bridge_log_text(const char* text);

// The modem's callbacks.
void bridge_modem_byte(std::uint8_t byte);
void bridge_modem_event(std::int32_t code, const void* arg);

// The end of a transmission, reported by the audio thread after PTT off.
void bridge_tx_finished();

// Restarts the ALE link's TWT timer after a received message.
void bridge_restart_twt_timer();

// The serial-tone message window's transfer report: while the flag is set,
// the next message confirmation or failure reports the transfer done with
// the clear address (`ale_transfer_done`) and clears the flag. bridge_setup
// clears it.
void bridge_set_transfer_pending(bool on);
void bridge_set_clear_address(const char* address);
bool bridge_transfer_pending();

// One pass of the indication thread without its pause: reports at most one
// indication; false when none was waiting.
bool bridge_indication_pass();

// Transmissions queued or being sent by the worker.
int bridge_tx_pending();
// Mode index 0..13 the next queued transmission will be sent in.
int bridge_next_tx_mode();
// Whether the indication thread runs, and how many were started since the
// process began (one per opening of the sound card that found none).
bool bridge_indication_running();
int bridge_indication_starts();
