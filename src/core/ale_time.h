// UTC date and time with millisecond carry, used to time-stamp words with
// the moment they will be on the air (linking protection).
#pragma once

struct AleTime {
    int milliseconds;  // 0..999
    int seconds;       // 0..59
    int minutes;       // 0..59
    int hours;         // 0..23
    int day;           // day of the month, 1..31
    int month;         // 0 January .. 11 December
    int year;          // years since 1900
};

// The current UTC date and time (platform clock), milliseconds 0.
void ale_time_now(AleTime* t);
// Adds ms (0 up to one day) and carries into seconds, minutes, hours and
// the Gregorian date.
void ale_time_add_ms(AleTime* t, int ms);
// Takes a time read from a radio's clock. The station's clock is the
// computer's, so nothing is changed.
void ale_set_station_clock(const AleTime* time);
