// Ageing of stations, link-quality cells and the clock: the minute tick,
// the catch-up at start-up and the time quality.
#include <climits>
#include <cstring>

#include "core/db.h"
#include "core/db_age.h"
#include "db_fixture.h"

namespace {

class DbAge : public DbTest {
protected:
    void SetUp() override {
        DbTest::SetUp();
        db_config()->lqa_timeout_min = 180;
        db_config()->clock_age_min = 0;
    }

    // A station in use, heard `age` minutes ago (kAgeNever: never heard).
    OtherAddressRecord* station(const char* name, int dynamic, int age) {
        OtherAddressRecord o{};
        std::strncpy(o.name, name, sizeof o.name - 1);
        o.dynamic = dynamic;
        OtherAddressRecord* r = db_add_other(&o);
        EXPECT_NE(r, nullptr);
        if (r != nullptr) r->age = age;
        return r;
    }
};

void set_cell(LqaCell& cell, int other, int other_age, int own, int own_age) {
    cell.other = other;
    cell.other_age = other_age;
    cell.own = own;
    cell.own_age = own_age;
}

void expect_reset(const LqaCell& cell) {
    EXPECT_EQ(cell.other, kLqaNoValue);
    EXPECT_EQ(cell.own, kLqaNoValue);
    EXPECT_EQ(cell.other_age, kAgeNever);
    EXPECT_EQ(cell.own_age, kAgeNever);
}

TEST_F(DbAge, DynamicStationAgesOutAtTheLqaTimeoutStaticOneStays) {
    OtherAddressRecord* dyn = station("DYN", 1, 179);
    OtherAddressRecord* stat = station("STAT", 0, 179);
    OtherAddressRecord* young = station("YOUNG", 1, 10);
    db_age_minute();
    EXPECT_EQ(dyn->in_use, 0);
    EXPECT_EQ(dyn->age, 180);
    EXPECT_EQ(stat->in_use, 1);
    EXPECT_EQ(stat->age, 180);
    EXPECT_EQ(young->in_use, 1);
    EXPECT_EQ(young->age, 11);
    db_age_minute();
    EXPECT_EQ(stat->in_use, 1) << "a static station never ages out";
    EXPECT_EQ(stat->age, 181);
    EXPECT_EQ(dyn->age, 180) << "a dropped station is no longer aged";
}

TEST_F(DbAge, CellsAgeAndResetWhenTheirOtherAgeReachesTheTimeout) {
    OtherAddressRecord* o = station("K1ABC", 0, 5);
    set_cell(o->cells[5], 0x0105, 178, 0x0203, 3);             // measured here, nearly out
    set_cell(o->cells[6], kLqaNoValue, kAgeNever, 0x0204, 0);  // only reported by the other side
    set_cell(o->cells[0], 0x0105, 170, 0x0203, 170);           // the default channel is never aged
    set_cell(o->cells[256], 0x0105, 1, 0x0203, kAgeNever);

    db_age_minute();
    EXPECT_EQ(o->cells[5].other_age, 179);
    EXPECT_EQ(o->cells[5].own_age, 4);
    EXPECT_EQ(o->cells[5].other, 0x0105);
    expect_reset(o->cells[6]);  // OTHER age never counts as timed out: the OWN value goes too
    EXPECT_EQ(o->cells[0].other_age, 170);
    EXPECT_EQ(o->cells[0].own_age, 170);
    EXPECT_EQ(o->cells[256].other_age, 2);
    EXPECT_EQ(o->cells[256].own_age, kAgeNever);

    db_age_minute();
    expect_reset(o->cells[5]);
    EXPECT_EQ(o->cells[256].other, 0x0105);
}

TEST_F(DbAge, DroppedStationsCellsAreStillAgedInThatPass) {
    OtherAddressRecord* o = station("DYN", 1, 179);
    set_cell(o->cells[3], 0x0105, 179, 0x0203, 20);
    set_cell(o->cells[4], 0x0105, 7, 0x0203, 7);
    db_age_minute();
    EXPECT_EQ(o->in_use, 0);
    expect_reset(o->cells[3]);
    EXPECT_EQ(o->cells[4].other_age, 8);
}

TEST_F(DbAge, StationsNeverHeardAreSkippedWithTheirCells) {
    OtherAddressRecord* o = station("STAT", 0, kAgeNever);
    set_cell(o->cells[3], 0x0105, 5, 0x0203, kAgeNever);
    db_age_minute();
    EXPECT_EQ(o->age, kAgeNever);
    EXPECT_EQ(o->cells[3].other_age, 5);
    EXPECT_EQ(o->cells[3].other, 0x0105);
}

TEST_F(DbAge, MinuteTickAgesTheClockAndStoresTheTime) {
    db_config()->clock_age_min = 41;
    now_ += 90;
    db_age_minute();
    EXPECT_EQ(db_config()->clock_age_min, 42);
    EXPECT_EQ(db_image().last_age_time, static_cast<std::int32_t>(now_));

    db_config()->clock_age_min = INT_MAX;
    db_age_minute();
    db_clock_age_tick();
    EXPECT_EQ(db_config()->clock_age_min, INT_MAX) << "the clock age stops at its top";
}

TEST_F(DbAge, ThreeDaysOffCatchUpByAtMostTheLqaTimeout) {
    OtherAddressRecord* dyn = station("DYN", 1, 100);
    OtherAddressRecord* stat = station("STAT", 0, kAgeNever);
    set_cell(dyn->cells[5], 0x0105, 10, 0x0203, kAgeNever);
    set_cell(stat->cells[5], 0x0105, 10, 0x0203, 10);
    db_image().last_age_time = static_cast<std::int32_t>(now_);
    db_save();
    now_ += 3 * 86400;
    reload();

    dyn = db_find_other("DYN");
    stat = db_find_other("STAT");
    ASSERT_NE(dyn, nullptr) << "the catch-up drops no station";
    ASSERT_NE(stat, nullptr);
    EXPECT_EQ(dyn->age, 280);
    EXPECT_EQ(dyn->cells[5].other_age, 190) << "the cell is not reset by the catch-up";
    EXPECT_EQ(dyn->cells[5].other, 0x0105);
    EXPECT_EQ(dyn->cells[5].own_age, kAgeNever);
    EXPECT_EQ(stat->cells[5].other_age, 10) << "a station never heard is not aged";
    EXPECT_EQ(db_config()->clock_age_min, 180);
    EXPECT_EQ(db_image().last_age_time, static_cast<std::int32_t>(now_));

    db_age_minute();
    EXPECT_EQ(dyn->in_use, 0) << "the first minute tick drops it";
    EXPECT_EQ(stat->in_use, 1);
}

TEST_F(DbAge, CatchUpCountsWholeMinutesSinceTheLastAgeing) {
    struct Case {
        int seconds_off;
        int minutes;
    };
    const Case cases[] = {
        {0, 0},          {59, 0},           {60, 1},    {150, 2}, {180 * 60 - 1, 179},
        {180 * 60, 180}, {10 * 86400, 180}, {-3600, 0},  // a stored time in the future ages nothing
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seconds_off);
        OtherAddressRecord* o = station("K1ABC", 0, 7);
        set_cell(o->cells[9], 0x0105, 3, 0x0203, 4);
        db_config()->clock_age_min = 5;
        db_image().last_age_time = static_cast<std::int32_t>(now_ - c.seconds_off);
        db_age_since_save();
        EXPECT_EQ(o->age, 7 + c.minutes);
        EXPECT_EQ(o->cells[9].other_age, 3 + c.minutes);
        EXPECT_EQ(o->cells[9].own_age, 4 + c.minutes);
        EXPECT_EQ(db_config()->clock_age_min, 5 + c.minutes);
        EXPECT_EQ(db_image().last_age_time, static_cast<std::int32_t>(now_));
    }
}

TEST_F(DbAge, AgesNeverGoBelowZeroOrReachNever) {
    OtherAddressRecord* o = station("K1ABC", 0, kAgeNever - 2);
    set_cell(o->cells[1], 0x0105, kAgeNever - 1, 0x0203, 0);
    db_age_by_minutes(-30);
    EXPECT_EQ(o->age, kAgeNever - 2);
    EXPECT_EQ(o->cells[1].own_age, 0);
    db_age_by_minutes(100);
    EXPECT_EQ(o->age, kAgeNever - 1) << "a heard station never turns into one never heard";
    EXPECT_EQ(o->cells[1].other_age, kAgeNever - 1);
}

TEST_F(DbAge, TimeQualityFallsWithTheClockAge) {
    struct Case {
        int clock_age;
        int quality;
    };
    const Case cases[] = {
        {0, 0},   {-5, 1},   {1, 1},    {20, 1},    {21, 2},    {100, 2},   {101, 3},   {500, 3},
        {501, 4}, {2000, 4}, {2001, 5}, {10000, 5}, {10001, 6}, {60000, 6}, {60001, 7}, {INT_MAX, 7},
    };
    for (const Case& c : cases) {
        db_config()->clock_age_min = c.clock_age;
        EXPECT_EQ(db_time_quality(), c.quality) << c.clock_age;
    }
}

}  // namespace
