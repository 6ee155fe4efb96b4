#include "core/db_age.h"

#include <climits>

#include "core/db.h"
#include "platform/plat_time.h"

namespace {

// Adds n minutes to an age that has a value; stays below "never".
void age_by(std::int32_t& age, int n) {
    if (age == kAgeNever) return;
    const long long v = static_cast<long long>(age) + n;
    age = static_cast<std::int32_t>(v >= kAgeNever ? kAgeNever - 1 : (v < 0 ? 0 : v));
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
    StationConfig& c = db.config;
    const long long clock = static_cast<long long>(c.clock_age_min) + n;
    c.clock_age_min = static_cast<std::int32_t>(clock > INT_MAX ? INT_MAX : clock);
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
