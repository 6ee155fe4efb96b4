#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "ale/coding/lqa.h"
#include "core/db.h"

namespace {

constexpr int kFirstUserChannel = 1;
constexpr int kLastChannel = 256;
constexpr int kLqaBestBer = 30;

// Channels 1..256 in use, in the current scan group and not receive-only,
// in channel-number order.
int collect_candidates(int* out) {
    int n = 0;
    for (int c = kFirstUserChannel; c <= kLastChannel; ++c) {
        if (!db_channel_in_group(c)) continue;
        if (db_channel(c)->permission == kPermRxOnly) continue;
        out[n++] = c;
    }
    return n;
}

// Orders channels by their keys, highest first; channels with equal keys
// keep their order.
void sort_by_key_descending(int* channels, const long* keys, int n) {
    struct Keyed {
        long key;
        int channel;
    };
    std::array<Keyed, kLastChannel> rows{};
    for (int i = 0; i < n; ++i) rows[static_cast<std::size_t>(i)] = {keys[i], channels[i]};
    std::stable_sort(rows.begin(), rows.begin() + n, [](const Keyed& a, const Keyed& b) { return a.key > b.key; });
    for (int i = 0; i < n; ++i) channels[i] = rows[static_cast<std::size_t>(i)].channel;
}

// The cells hold BER as 30 less the mean vote errors of a word (30: no
// error), so a higher figure is a better channel. A cell with no figure
// (49), or a report that says none was measured (31), adds nothing, and
// any figure at all counts above none, as SINAD does for one station.
int ber_score(std::int32_t value) {
    const int ber = lqa_ber(value);
    return ber > kLqaBestBer ? 0 : ber + 1;
}

int ber_sum(const LqaCell& cell) { return ber_score(cell.own) + ber_score(cell.other); }

}  // namespace

int lqa_channel_grade(int channel) {
    if (channel < 0 || channel > kLastChannel) return 0;
    const ChannelQuality q = lqa_channel_quality(channel);
    if (!(q.average > 0.0f) || !(q.peak > 0.0f)) return 0;
    const double p = 20.0 * std::log10(static_cast<double>(q.peak) / q.average);
    // The weakest measured channel of the group; channels not measured yet
    // (average 0) give no reference to compare with.
    float m = 1e8f;
    for (int c = kFirstUserChannel; c <= kLastChannel; ++c) {
        if (!db_channel_in_group(c)) continue;
        const float avg = lqa_channel_quality(c).average;
        if (avg > 0.0f && avg < m) m = avg;
    }
    const double a = 20.0 * std::log10(static_cast<double>(q.average) / m);
    int base = 0;
    if (a > 100) {
        base = 14;
    } else if (a > 80) {
        base = 13;
    } else if (a > 60) {
        base = 12;
    } else if (a > 40) {
        base = 9;
    } else if (a > 15) {
        base = 6;
    } else if (a > 6) {
        base = 3;
    }
    if (base >= 12) return base;
    if (p >= 12) return base + 2;
    if (p >= 6) return base + 1;
    return base;
}

int lqa_rank_channels(const char* const* addresses, int count, int* out_channels, int* out_count) {
    *out_count = 0;
    if (!addresses || count < 1) return 1;
    int channels[kLastChannel];
    const int n = collect_candidates(channels);
    if (n == 0) return 1;
    if (n == 1) {
        out_channels[0] = channels[0];
        *out_count = 1;
        return 0;
    }
    long keys[kLastChannel] = {};
    if (count == 1) {
        const OtherAddressRecord* station = db_find_other(addresses[0]);
        if (!station) return 1;
        int unheard = 0;
        for (int i = 0; i < n; ++i) {
            const int sinad = lqa_sinad(station->cells[channels[i]].other);
            keys[i] = sinad == kLqaNoSinad ? 0 : sinad + 1;
            unheard += keys[i] == 0;
        }
        sort_by_key_descending(channels, keys, n);
        if (unheard > 1) {
            // The unheard channels stand at the end: highest receive frequency first.
            int* tail = channels + (n - unheard);
            long freq[kLastChannel] = {};
            for (int i = 0; i < unheard; ++i) freq[i] = db_channel(tail[i])->rx_freq;
            sort_by_key_descending(tail, freq, unheard);
        }
    } else {
        for (int i = 0; i < n; ++i) keys[i] = 0;
        for (int k = 0; k < count; ++k) {
            const char* name = addresses[k];
            bool known = false;
            for (int s = 0; s < kDbOtherAddresses && name; ++s) {
                const OtherAddressRecord* o = db_other(s);
                if (!o || !o->in_use || std::strcmp(o->name, name) != 0) continue;
                known = true;
                for (int i = 0; i < n; ++i) keys[i] += ber_sum(o->cells[channels[i]]);
            }
            if (!known) return 1;
        }
        sort_by_key_descending(channels, keys, n);
    }
    for (int i = 0; i < n; ++i) out_channels[i] = channels[i];
    *out_count = n;
    return 0;
}

int lqa_best_channel() {
    int channels[kLastChannel];
    const int n = collect_candidates(channels);
    if (n == 0) return 0;
    long score[kLastChannel] = {};
    for (int s = 0; s < kDbOtherAddresses; ++s) {
        const OtherAddressRecord* o = db_other(s);
        if (!o || !o->in_use) continue;
        for (int i = 0; i < n; ++i) score[i] += ber_sum(o->cells[channels[i]]);
    }
    int best = 0;
    for (int i = 1; i < n; ++i) {
        if (score[i] > score[best]) best = i;
    }
    return channels[best];
}
