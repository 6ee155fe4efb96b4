// Scan stepping: the scan pointer walks through the channels of the
// current scan group for the radio's scan step and the Step Forward and
// Step Back commands.
//
// A channel belongs to the current scan group g when bit (g AND 31) of its
// scan-group mask is set, so a group of 16..31 holds no channel. The
// pointer (0 before the first step, then 1..256) is not saved.
#pragma once

struct ChannelRecord;

// Moves the pointer up (after 256 comes 1) to the next channel in use of
// the current scan group and returns it; null after 257 steps without one.
ChannelRecord* db_next_scan_channel();
// The same downwards: from 1, or from 0 before the first step, to 256.
ChannelRecord* db_prev_scan_channel();
// The record at the pointer (channel 0 before the first step).
ChannelRecord* db_scan_channel();
// Channels 1..256 in use in the current scan group.
int db_scan_channel_count();

// The pointer itself, and back to 0 (for tests).
int db_scan_pointer();
void db_reset_scan_pointer();
