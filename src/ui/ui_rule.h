// Update rules: whether a menu item, toolbar button or key command may run
// in the station's present state. The frame asks a command's rule before
// its menu opens, while the toolbar idles and before the command runs.
#pragma once

#include <optional>

enum class UpdateRule {
    None,         // no rule: enabled when the command has a handler
    Always,       // a rule that sets nothing: the same as None for the result
    Idle,         // the link state machine scans or is stopped, so a call may start
    Group,        // AQC-ALE mode off and idle
    Linked,       // LINKED IDLE
    LinkedQuiet,  // LINKED IDLE and no received frame in progress
    AqcLinked,    // LINKED IDLE in an AQC-ALE (ALTERNATE) transaction
    Scanning,     // the scanning flag is 1
    NotScanning,  // the scanning flag is 0
    Modem,        // the serial-tone modem is used (ModemUse not OFF)
};

// The state the rule sets: true or false, or none for None and Always,
// which leave it to whether the command has a handler. Reads the link
// state without a lock: a command may run in a state that has just changed.
std::optional<bool> ui_rule_state(UpdateRule rule);
