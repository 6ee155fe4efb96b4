#include "core/db_age.h"

#include <climits>

#include "core/db.h"
#include "platform/plat_time.h"

namespace {

// Adds n minutes to an age that has a value; stays below "never" and at or
// above 0.
void age_by(std::int32_t& age, int n) {
    if (age == kAgeNever) return;
    const long long v = static_cast<long long>(age) + n;
    age = static_cast<std::int32_t>(v >= kAgeNever ? kAgeNever - 1 : (v < 0 ? 0 : v));
}

void raise_clock_age(StationConfig& c, long long n) {
    const long long clock = static_cast<long long>(c.clock_age_min) + n;
    c.clock_age_min = static_cast<std::int32_t>(clock > INT_MAX ? INT_MAX : clock);
}

bool in_current_group(const ChannelRecord& ch, int group) {
    return ((static_cast<std::uint32_t>(ch.groups) >> (group & 31)) & 1u) != 0;
}

}  // namespace

void db_age_by_minutes(int n) {
    if (n < 0) n = 0;
    CriticalLock guard(db_lock());
    StationDatabase& db = db_image();
    for (auto& o : db.other) {
        if (!o.in_use || o.age == kAgeNever) continue;
        age_by(o.age, n);
        for (int ch = 1; ch < kDbChannels; ++ch) {
            age_by(o.cells[ch].own_age, n);
            age_by(o.cells[ch].other_age, n);
        }
    }
    raise_clock_age(db.config, n);
    db.last_age_time = static_cast<std::int32_t>(plat_utc_now());
}

void db_age_since_save() {
    CriticalLock guard(db_lock());
    const StationDatabase& db = db_image();
    long long elapsed = static_cast<long long>(plat_utc_now()) - db.last_age_time;
    if (elapsed < 0) elapsed = 0;  // a stored time in the future ages nothing
    const long long limit = static_cast<long long>(db.config.lqa_timeout_min) * 60;
    if (elapsed > limit) elapsed = limit < 0 ? 0 : limit;
    db_age_by_minutes(static_cast<int>(elapsed / 60));
}

void db_age_minute() {
    CriticalLock guard(db_lock());
    StationDatabase& db = db_image();
    const int timeout = db.config.lqa_timeout_min;
    for (auto& o : db.other) {
        if (!o.in_use || o.age == kAgeNever) continue;
        age_by(o.age, 1);
        if (o.age >= timeout && o.dynamic) o.in_use = 0;  // its cells still age below
        for (int ch = 1; ch < kDbChannels; ++ch) {
            LqaCell& cell = o.cells[ch];
            age_by(cell.own_age, 1);
            age_by(cell.other_age, 1);
            if (cell.other_age >= timeout) db_reset_lqa_cell(&cell);
        }
    }
    raise_clock_age(db.config, 1);
    db.last_age_time = static_cast<std::int32_t>(plat_utc_now());
}

void db_clock_age_tick() {
    CriticalLock guard(db_lock());
    raise_clock_age(db_image().config, 1);
}

int db_time_quality() {
    const int c = db_image().config.clock_age_min;
    if (c == 0) return 0;
    if (c <= 20) return 1;  // a negative age counts as a fresh clock
    if (c <= 100) return 2;
    if (c <= 500) return 3;
    if (c <= 2000) return 4;
    if (c <= 10000) return 5;
    if (c <= 60000) return 6;
    return 7;
}

int db_sounding_tick() {
    CriticalLock guard(db_lock());
    StationDatabase& db = db_image();
    for (int n = 1; n < kDbChannels; ++n)
        if (db.channels[n].sound_countdown > 0) db.channels[n].sound_countdown--;
    if (db.config.sounding == 0) return 0;
    const int group = db.config.scan_group;
    for (int n = 1; n < kDbChannels; ++n) {
        const ChannelRecord& ch = db.channels[n];
        if (ch.in_use && in_current_group(ch, group) && ch.sound_countdown == 0 && ch.permission != kPermRxOnly)
            return n;
    }
    return 0;
}

void db_restart_sounding_countdown() {
    CriticalLock guard(db_lock());
    ChannelRecord* ch = db_channel(db_current_channel());
    if (ch != nullptr) ch->sound_countdown = db_image().config.sound_every_min - 1;
}
