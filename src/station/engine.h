// The engine thread and the start-up and shutdown of the station.
#pragma once

#include <string>
#include <vector>

// The command line as the start-up parsed it: switch parameters in order
// without their "/" or "-" (at most 20), and the first plain parameter.
struct CommandLineInfo {
    std::vector<std::string> switches;
    std::string plain;
    bool has_plain = false;
};
// Parses argv the way the application's start-up does.
CommandLineInfo engine_parse_command_line(int argc, const char* const* argv);
void engine_set_command_line(const CommandLineInfo& info);

// The queues, rings and protocol state the engine starts from, without the
// sound card, the tick, the radio ports or the services (engine_start does
// all of it; a harness that drives the engine by hand needs only this).
void engine_init_protocol_state();
void engine_start();
void engine_thread();
struct AleModemEvent;
// Executes one record of the received-word ring.
void engine_dispatch_modem_event(const AleModemEvent& record);
void engine_apply_command_line();
// Clears the running flag, then stops the TCP interface and the mail
// servers. engine_join waits until the engine thread has left its loop.
void engine_stop();
void engine_join();
bool engine_running();
