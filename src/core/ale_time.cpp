#include "core/ale_time.h"

#include "platform/plat_time.h"

namespace {

bool is_leap(int year_since_1900) {
    const int y = 1900 + year_since_1900;
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

int days_in_month(int month, int year_since_1900) {
    static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month == 1 && is_leap(year_since_1900)) return 29;
    return (month >= 0 && month < 12) ? kDays[month] : 31;
}

void advance_day(AleTime* t) {
    t->day += 1;
    if (t->day <= days_in_month(t->month, t->year)) return;
    t->day = 1;
    t->month += 1;
    if (t->month <= 11) return;
    t->month = 0;
    t->year += 1;
}

}  // namespace

void ale_time_now(AleTime* t) {
    const std::tm tm = plat_utc_tm(plat_utc_now());
    t->milliseconds = 0;
    t->seconds = tm.tm_sec;
    t->minutes = tm.tm_min;
    t->hours = tm.tm_hour;
    t->day = tm.tm_mday;
    t->month = tm.tm_mon;
    t->year = tm.tm_year;
}

void ale_time_add_ms(AleTime* t, int ms) {
    int v = t->milliseconds + ms;
    if (v < 1000) {
        t->milliseconds = v;
        return;
    }
    t->milliseconds = v % 1000;
    v = v / 1000 + t->seconds;
    if (v < 60) {
        t->seconds = v;
        return;
    }
    t->seconds = v % 60;
    v = v / 60 + t->minutes;
    if (v < 60) {
        t->minutes = v;
        return;
    }
    t->minutes = v % 60;
    v = v / 60 + t->hours;
    if (v < 24) {
        t->hours = v;
        return;
    }
    t->hours = v % 24;
    advance_day(t);
}

void ale_set_station_clock(const AleTime* time) { (void)time; }
