#include "core/db_scan.h"

#include <atomic>
#include <cstdint>

#include "core/db.h"

namespace {

// Channel number the stepping stands at: 0 before the first step, then
// 1..256. Stepped from the engine thread (scan step) and the window thread
// (step commands).
std::atomic<int> g_scan_pointer{0};

bool in_scan_group(const ChannelRecord& ch) {
    const int g = db_image().config.scan_group & 31;
    return ch.in_use && ((static_cast<std::uint32_t>(ch.groups) >> g) & 1u) != 0;
}

// Up to 257 steps of step(); the first channel of the group it lands on.
// Under the database lock: commands and dialogs change the tables on
// their own threads.
template <class Step>
ChannelRecord* find_scan_channel(Step step) {
    CriticalLock guard(db_lock());
    int p = g_scan_pointer.load();
    for (int i = 0; i < kDbChannels; ++i) {
        p = step(p);
        g_scan_pointer = p;
        ChannelRecord* ch = db_channel(p);
        if (ch != nullptr && in_scan_group(*ch)) return ch;
    }
    return nullptr;
}

}  // namespace

ChannelRecord* db_next_scan_channel() {
    return find_scan_channel([](int p) { return p >= 256 || p < 0 ? 1 : p + 1; });
}

ChannelRecord* db_prev_scan_channel() {
    return find_scan_channel([](int p) { return p <= 1 || p > 256 ? 256 : p - 1; });
}

ChannelRecord* db_scan_channel() { return db_channel(g_scan_pointer.load()); }

int db_scan_channel_count() {
    CriticalLock guard(db_lock());
    int count = 0;
    for (int n = 1; n < kDbChannels; ++n)
        if (in_scan_group(*db_channel(n))) ++count;
    return count;
}

int db_scan_pointer() { return g_scan_pointer.load(); }

void db_reset_scan_pointer() { g_scan_pointer = 0; }
