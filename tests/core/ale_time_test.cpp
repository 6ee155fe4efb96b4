#include <gtest/gtest.h>

#include "core/ale_time.h"
#include "platform/plat_time.h"

namespace {

// Fields in AleTime order; month 0 = January, year since 1900.
struct Stamp {
    int ms, s, min, h, day, month, year;
};

AleTime make(const Stamp& s) { return AleTime{s.ms, s.s, s.min, s.h, s.day, s.month, s.year}; }

TEST(AleTime, AddCarriesThroughTheCalendar) {
    struct Case {
        const char* what;
        Stamp from;
        int ms;
        Stamp to;
    };
    const Case cases[] = {
        {"new year", {900, 59, 59, 23, 31, 11, 126}, 200, {100, 0, 0, 0, 1, 0, 127}},
        {"leap day 2004", {999, 59, 59, 23, 28, 1, 104}, 1, {0, 0, 0, 0, 29, 1, 104}},
        {"leap day 2000", {0, 0, 0, 23, 28, 1, 100}, 3600000, {0, 0, 0, 0, 29, 1, 100}},
        {"2100 not leap", {0, 0, 0, 23, 28, 1, 200}, 3600000, {0, 0, 0, 0, 1, 2, 200}},
        {"2004 leap day ends", {0, 0, 0, 23, 29, 1, 104}, 3600000, {0, 0, 0, 0, 1, 2, 104}},
        {"31 July", {0, 0, 0, 23, 31, 6, 126}, 3600000, {0, 0, 0, 0, 1, 7, 126}},
        {"30 July", {0, 0, 0, 23, 30, 6, 126}, 3600000, {0, 0, 0, 0, 31, 6, 126}},
        {"no carry", {100, 5, 6, 7, 8, 9, 126}, 899, {999, 5, 6, 7, 8, 9, 126}},
        {"392 ms word", {700, 59, 10, 12, 1, 0, 126}, 392, {92, 0, 11, 12, 1, 0, 126}},
        {"minutes carry", {0, 30, 59, 5, 1, 0, 126}, 45000, {0, 15, 0, 6, 1, 0, 126}},
        {"just under a day", {0, 0, 0, 0, 30, 3, 126}, 86399999, {999, 59, 59, 23, 30, 3, 126}},
    };
    for (const auto& c : cases) {
        AleTime t = make(c.from);
        ale_time_add_ms(&t, c.ms);
        const AleTime want = make(c.to);
        EXPECT_EQ(t.milliseconds, want.milliseconds) << c.what;
        EXPECT_EQ(t.seconds, want.seconds) << c.what;
        EXPECT_EQ(t.minutes, want.minutes) << c.what;
        EXPECT_EQ(t.hours, want.hours) << c.what;
        EXPECT_EQ(t.day, want.day) << c.what;
        EXPECT_EQ(t.month, want.month) << c.what;
        EXPECT_EQ(t.year, want.year) << c.what;
    }
}

TEST(AleTime, NowIsTheUtcClockWithZeroMilliseconds) {
    plat_set_clock([] { return static_cast<std::time_t>(1078012799); });  // 2004-02-28 23:59:59 UTC
    AleTime t{};
    ale_time_now(&t);
    plat_set_clock(nullptr);
    EXPECT_EQ(t.milliseconds, 0);
    EXPECT_EQ(t.seconds, 59);
    EXPECT_EQ(t.minutes, 59);
    EXPECT_EQ(t.hours, 23);
    EXPECT_EQ(t.day, 28);
    EXPECT_EQ(t.month, 1);
    EXPECT_EQ(t.year, 104);
    const AleTime before = t;
    ale_set_station_clock(&t);
    EXPECT_EQ(t.day, before.day);
}

}  // namespace
