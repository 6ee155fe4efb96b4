// Operator notices: what stands in for a message box.
//
// A notice is always written to the event log, and shown by the window
// when one has installed its handler. The caller never waits for the
// operator: the window shows the notice when its thread gets to it.
#pragma once

#include <functional>
#include <string>

void plat_notice(const std::string& text);
// The event log's writer, set once at start-up by the station's wiring.
void plat_set_notice_log(void (*log)(const std::string&));
// Installed by the window (null removes it).
void plat_set_notice_handler(std::function<void(const std::string&)> handler);
