// Ageing of what the station knows: how long ago each other station was
// heard, how old each link-quality figure is and how long the clock has
// gone unset; and the sounding schedule that runs on the same minute tick.
//
// The minute tick (db_age_minute, then db_sounding_tick) runs on the engine
// thread on every EV_LQA_AGE_TIMER (periodic, 60,000 ms). Each pass holds
// the database lock.
#pragma once

// Catch-up at start-up: ages by the whole minutes since the stored time of
// the last ageing, at most the LQA timeout. A stored time in the future
// ages nothing.
void db_age_since_save();
// Adds n minutes (n >= 0) to every age that has a value: stations in use
// and their cells of channels 1..256. Drops and resets nothing. Raises the
// clock age by n and stores now as the time of the last ageing.
void db_age_by_minutes(int n);

// One minute of ageing: every station in use that has been heard ages by
// one minute, and a dynamic one whose age reaches the LQA timeout is
// dropped; each of its cells of channels 1..256 ages by one minute and is
// reset once its OTHER age reaches the LQA timeout (a cell never measured
// here has OTHER age "never" and is reset too). Stations never heard are
// skipped with their cells. Then the clock age + 1 and the time of the
// last ageing := now. Starts no transmission.
void db_age_minute();

// Clock age + 1 (minutes since the clock was last set, stops at INT_MAX).
void db_clock_age_tick();
// Quality of the station's clock 0..7 from the clock age: 0 for a clock
// just set, 7 for one unset for more than 60,000 minutes.
int db_time_quality();

// The sounding schedule, one minute: every channel's countdown above 0 goes
// down by one; then the lowest channel 1..256 in use in the current scan
// group, with countdown 0 and allowed to transmit, is the one to sound
// while sounding is on. Returns that channel, 0 when none (sounding off,
// or no channel due). The countdown is left at 0 until the sounding has
// gone out (db_restart_sounding_countdown), so a sounding that could not
// start is chosen again the next minute.
int db_sounding_tick();
// The current channel's countdown := sound every - 1 (after its sounding).
void db_restart_sounding_countdown();
