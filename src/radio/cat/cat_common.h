// Pieces the command sets share where their logic is the same: set-up
// sequences run from a table of steps, the JRC-style memory write, the tune
// that sends the mode only when it changed, and the check that a command
// table's row i holds command i. Plain functions: the operations tables
// keep their own entries, whose addresses their constant checks compare.
#pragma once

#include <atomic>
#include <cstddef>
#include <span>

#include "core/db.h"

// One step of a set-up sequence: its progress text (none when null) and
// the builder it queues (none when null).
struct CatSetupStep {
    const char* text;
    void (*action)();
};

// Each step announced before it runs: the line "<text>", the builder, then
// the 200 ms step pause.
void cat_setup_announced(std::span<const CatSetupStep> steps);

// A receiver's set-up: "<name> being initialized", the CAT port opened
// with CR ending both ways, then each step's builder, the 200 ms pause and
// the line "<name> <text>", and at last "<name> has been initialized".
// False when the port does not open (nothing is queued then).
bool cat_setup_reported(const char* name, const char* serial, std::span<const CatSetupStep> steps);

// The mode digit of the JRC memory write and mode command: 0 RTTY, 1 CW,
// 2 USB, 3 LSB, 4 AM, 5 FM; -1 for a mode it cannot store.
int cat_jrc_mode_digit(int mode);

// Queues the JRC memory write of channel memory `number`: "S", three
// digits of the number, the attenuator (1 on), 0, the mode digit, ten
// digits of the receive frequency, three digits of `tail` (0 on the
// transceivers, 2 on the NRD-545), CR. Nothing for a mode without a digit.
void cat_jrc_program_channel(const ChannelRecord& ch, int number, int tail);

// Tunes the receive frequency, and the mode only when it differs from
// `last` (the mode sent last), which then holds the channel's mode.
void cat_tune_mode_on_change(const ChannelRecord& ch, std::atomic<int>& last, void (*set_freq)(long long),
                             void (*set_mode)(int));

// True when row i of a command table holds command i.
template <typename Rows>
constexpr bool cat_rows_in_order(const Rows& rows) {
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (static_cast<std::size_t>(rows[i].id) != i) return false;
    }
    return true;
}
