// Two links with messages queued at both ends (at one end in a third of
// the runs), over a half-duplex air that loses, cuts, damages, doubles and
// reorders transmissions, in simulated time. Every message must end
// exactly once (confirmed or failed), arrive at most once and only as it
// was sent, and never be confirmed without having arrived; on an air
// without faults every message arrives.
//
// FS1052_CAMPAIGN=n runs n messages instead of the fixed set (the figures
// in the README come from a run of 1,000,000).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

#include "fs1052_air.h"
#include "fs1052_support.h"

namespace {

constexpr long kSecond = 100;  // ticks
// A message neither confirmed nor failed this long after the run began is
// stuck. At 75 bps with most frames lost a link that still moves on takes
// many hours; one that does not gives up within its retries.
constexpr long kLimit = 48 * 3600 * kSecond;

struct Profile {
    const char* name;
    AirFaults faults;
};

// clang-format off
const Profile kProfiles[] = {
    {"clean",              {}},
    {"bytes 1e-4",         {0, 0, 1e-4, 0, 0}},
    {"bytes 1e-3",         {0, 0, 1e-3, 0, 0}},
    {"bytes 3e-3",         {0, 0, 3e-3, 0, 0}},
    {"bytes 1e-2",         {0, 0, 1e-2, 0, 0}},
    {"bytes 1e-1",         {0, 0, 1e-1, 0, 0}},
    {"drop 0.3",           {0.3, 0, 0, 0, 0}},
    {"truncate 0.2",       {0, 0.2, 0, 0, 0}},
    {"duplicate 0.2",      {0, 0, 0, 0.2, 0}},
    {"reorder 0.2",        {0, 0, 0, 0, 0.2}},
    {"everything 1e-3",    {0.1, 0.1, 1e-3, 0.1, 0.1}},
    {"everything 1e-2",    {0.1, 0.1, 1e-2, 0.1, 0.1}},
};
// clang-format on
constexpr int kProfileCount = static_cast<int>(sizeof kProfiles / sizeof kProfiles[0]);

struct Tally {
    long messages = 0, confirmed = 0, failed = 0, delivered = 0;
    long corrupted = 0, confirmed_not_delivered = 0, delivered_twice = 0, stuck = 0, ended_twice = 0;
    long clean_messages = 0, clean_not_delivered = 0;
    long runs = 0;
    long longest = 0;  // ticks from a message's hand-over to its end
    std::string first_problem;
    void add(const Tally& t) {
        messages += t.messages;
        confirmed += t.confirmed;
        failed += t.failed;
        delivered += t.delivered;
        corrupted += t.corrupted;
        confirmed_not_delivered += t.confirmed_not_delivered;
        delivered_twice += t.delivered_twice;
        stuck += t.stuck;
        ended_twice += t.ended_twice;
        clean_messages += t.clean_messages;
        clean_not_delivered += t.clean_not_delivered;
        runs += t.runs;
        longest = std::max(longest, t.longest);
        if (first_problem.empty()) first_problem = t.first_problem;
    }
    long problems() const {
        return corrupted + confirmed_not_delivered + delivered_twice + stuck + ended_twice + clean_not_delivered;
    }
};

Fs1052LinkSettings random_settings(std::mt19937_64& rng) {
    static const int kBytes[] = {56, 100, 200, 512, 1023};
    static const int kStart[] = {6, 7, 8, 10};
    Fs1052LinkSettings p = fs1052_default_parameters();
    p.trace = std::getenv("FS1052_TRACE") ? 1 : 0;
    p.bytes_per_frame = kBytes[rng() % 5];
    p.start_mode = kStart[rng() % 4];
    p.negotiation_mode = static_cast<int>(rng() % 2);
    return p;
}

// After a traced run: what each link still holds, and every message's end.
void trace_messages(AirPair& air) {
    for (int s = 0; s < 2; ++s)
        for (int k = 0; k < kFs1052RxSlots; ++k) {
            const Fs1052MessageSlot& r = air.station(s).link.rx_slot(k);
            if (r.in_use)
                std::fprintf(stderr, "%c receives message id %d: %u of %u bytes\n", "AB"[s], r.message_id, r.complete,
                             r.size_bytes);
        }
    for (int s = 0; s < 2; ++s)
        for (std::size_t k = 0; k < air.station(s).messages.size(); ++k) {
            const AirMessage& m = air.station(s).messages[k];
            std::fprintf(stderr,
                         "%c message %zu: %d bytes at priority %d, queued at %.2f s: confirmed %d failed %d "
                         "delivered %d, ended at %.2f s\n",
                         "AB"[s], k, m.size, m.priority, static_cast<double>(m.queue_at) / 100.0, m.confirmed, m.failed,
                         m.delivered, static_cast<double>(m.ended_at) / 100.0);
        }
}

// One run of a seed: a few messages at each end.
Tally run_seed(std::uint64_t seed, int profile, int* messages_out) {
    std::mt19937_64 rng(seed * 0x9E3779B97F4A7C15ull + 12345);
    std::srand(static_cast<unsigned>(seed));
    Fs1052LinkSettings pa = random_settings(rng);
    Fs1052LinkSettings pb = pa;
    pb.start_mode = random_settings(rng).start_mode;
    AirPair air(seed, pa, pb, kProfiles[profile].faults);
    const bool together = rng() % 2 == 0;  // both users hand their messages over at the same tick
    const bool one_way = rng() % 3 == 0;
    int total = 0;
    for (int s = 0; s < 2; ++s) {
        // One run in three is one way: the second station has nothing to send.
        const int n = s == 1 && one_way ? 0 : 1 + static_cast<int>(rng() % 5);
        long at = together ? 0 : static_cast<long>(rng() % (60 * kSecond));
        for (int k = 0; k < n; ++k) {
            AirMessage m;
            const int kind = static_cast<int>(rng() % 10);
            m.size = kind < 6 ? 6 + static_cast<int>(rng() % 300)
                              : (kind < 9 ? 6 + static_cast<int>(rng() % 3000) : 6 + static_cast<int>(rng() % 20000));
            m.queue_at = at;
            if (rng() % 3 == 0) at += static_cast<long>(rng() % (120 * kSecond));
            air.station(s).messages.push_back(m);
            ++total;
        }
    }
    air.run(kLimit);
    if (std::getenv("FS1052_TRACE")) trace_messages(air);

    Tally t;
    t.runs = 1;
    const bool clean = profile == 0;
    for (int s = 0; s < 2; ++s) {
        const AirPair::Station& st = air.station(s);
        t.corrupted += st.corrupted;
        t.delivered_twice += st.duplicates;
        for (std::size_t k = 0; k < st.messages.size(); ++k) {
            const AirMessage& m = st.messages[k];
            ++t.messages;
            t.confirmed += m.confirmed > 0;
            t.failed += m.failed > 0;
            t.delivered += m.delivered > 0;
            const int ends = m.confirmed + m.failed;
            if (ends > 0) t.longest = std::max(t.longest, m.ended_at - m.queue_at);
            char what[160] = "";
            if (ends == 0) {
                ++t.stuck;
                std::snprintf(what, sizeof what, "neither confirmed nor failed");
            } else if (ends > 1) {
                ++t.ended_twice;
                std::snprintf(what, sizeof what, "ended %d times", ends);
            } else if (m.confirmed && m.delivered == 0) {
                ++t.confirmed_not_delivered;
                std::snprintf(what, sizeof what, "confirmed, never delivered");
            }
            if (clean) {
                ++t.clean_messages;
                if (m.delivered == 0) {
                    ++t.clean_not_delivered;
                    if (!*what) std::snprintf(what, sizeof what, "not delivered on a clean air");
                }
            }
            if (*what && t.first_problem.empty()) {
                char line[320];
                std::snprintf(line, sizeof line,
                              "seed %llu (%s, %d bytes a frame): %c's message %zu of %d bytes: %s "
                              "(links %d/%d/%d and %d/%d/%d)",
                              static_cast<unsigned long long>(seed), kProfiles[profile].name, pa.bytes_per_frame,
                              st.name, k, m.size, what, air.station(0).link.lsm_state(),
                              air.station(0).link.dsm_state(), air.station(0).link.msm_state(),
                              air.station(1).link.lsm_state(), air.station(1).link.dsm_state(),
                              air.station(1).link.msm_state());
                t.first_problem = line;
            }
        }
        if ((st.corrupted || st.duplicates) && t.first_problem.empty()) {
            char line[200];
            std::snprintf(line, sizeof line, "seed %llu (%s): %d corrupted and %d duplicate deliveries at %c",
                          static_cast<unsigned long long>(seed), kProfiles[profile].name, st.corrupted, st.duplicates,
                          st.name);
            t.first_problem = line;
        }
    }
    if (messages_out) *messages_out = total;
    return t;
}

void report(const Tally& t, const char* title) {
    std::printf(
        "%s: %ld runs, %ld messages: %ld confirmed, %ld failed, %ld delivered; corrupted %ld, "
        "confirmed and not delivered %ld, delivered twice %ld, stuck %ld, ended twice %ld; "
        "clean air %ld of %ld delivered; longest to its end %.0f s\n",
        title, t.runs, t.messages, t.confirmed, t.failed, t.delivered, t.corrupted, t.confirmed_not_delivered,
        t.delivered_twice, t.stuck, t.ended_twice, t.clean_messages - t.clean_not_delivered, t.clean_messages,
        static_cast<double>(t.longest) / kSecond);
}

TEST(Fs1052Hostile, BothStationsSendingNothingIsLostDoubledOrChanged) {
    if (const char* one = std::getenv("FS1052_SEED")) {
        // One seed with its time line (and FS1052_TRACE=1 the machines' trace).
        const std::uint64_t seed = std::strtoull(one, nullptr, 10);
        const Tally t = run_seed(seed, static_cast<int>(seed % kProfileCount), nullptr);
        report(t, kProfiles[seed % kProfileCount].name);
        EXPECT_EQ(t.problems(), 0) << t.first_problem;
        return;
    }
    long target = 20000;
    if (const char* c = std::getenv("FS1052_CAMPAIGN")) target = std::atol(c);
    Tally all;
    Tally per[kProfileCount];
    for (std::uint64_t seed = 1; all.messages < target; ++seed) {
        const int profile = static_cast<int>(seed % kProfileCount);
        const Tally t = run_seed(seed, profile, nullptr);
        if (std::getenv("FS1052_LIST") && !t.first_problem.empty()) std::printf("%s\n", t.first_problem.c_str());
        per[profile].add(t);
        all.add(t);
    }
    for (int p = 0; p < kProfileCount; ++p) report(per[p], kProfiles[p].name);
    report(all, "all");
    EXPECT_GE(all.messages, target);
    EXPECT_EQ(all.problems(), 0) << all.first_problem;
    EXPECT_EQ(all.corrupted, 0);
    EXPECT_EQ(all.confirmed_not_delivered, 0);
    EXPECT_EQ(all.delivered_twice, 0);
    EXPECT_EQ(all.stuck, 0);
    EXPECT_EQ(all.clean_not_delivered, 0);
    // The faults leave most messages a way through.
    EXPECT_GT(all.confirmed, all.messages / 2);
}

}  // namespace

namespace {

// Both users hand all their messages over at the same tick, over an air
// without faults: the stations' first announcement and its first resend
// always meet (both wait alike for an answer), and so would every later
// resend if both drew alike before it. With 5 retries and three waits to
// draw from, one run in about 80 failed every message for want of a free
// turn; with the waits drawn from one grid at every resend, 21 runs in
// 13,341 still did at the slow rates and the long interleaver, where only
// two to four waits fit. The waits to draw from now double after each
// resend unanswered. Every message must be delivered and confirmed;
// FS1052_TOGETHER=n runs n messages, FS1052_SEED=s one run.
TEST(Fs1052Hostile, BothStationsQueueingAtOnceOnACleanAirFailNothing) {
    long target = 10000;
    if (const char* c = std::getenv("FS1052_TOGETHER")) target = std::atol(c);
    std::uint64_t first_seed = 1;
    if (const char* one = std::getenv("FS1052_SEED")) {
        first_seed = std::strtoull(one, nullptr, 10);
        target = 1;
    }
    // 150S to 2400L: at the slow rates and the long interleaver only two to
    // four resend waits fit between 48.8 and 78.8 s.
    static const int kStart[] = {2, 4, 6, 7, 8, 9, 10, 11};
    long messages = 0, failed = 0, confirmed = 0, delivered = 0, stuck = 0, failed_runs = 0, runs = 0;
    std::string first;
    for (std::uint64_t seed = first_seed; messages < target; ++seed) {
        std::mt19937_64 rng(seed * 0xD1B54A32D192ED03ull + 7);
        Fs1052LinkSettings pa = random_settings(rng);
        pa.retries = 5;
        pa.start_mode = kStart[rng() % 8];
        Fs1052LinkSettings pb = pa;
        pb.start_mode = kStart[rng() % 8];
        AirPair air(seed, pa, pb, AirFaults{});
        for (int s = 0; s < 2; ++s) {
            const int n = 1 + static_cast<int>(rng() % 5);
            for (int k = 0; k < n; ++k) {
                AirMessage m;
                m.size = rng() % 4 == 0 ? 6 + static_cast<int>(rng() % 3000) : 6 + static_cast<int>(rng() % 300);
                m.queue_at = 0;
                air.station(s).messages.push_back(m);
            }
        }
        air.run(kLimit);
        ++runs;
        bool run_failed = false;
        for (int s = 0; s < 2; ++s)
            for (std::size_t k = 0; k < air.station(s).messages.size(); ++k) {
                const AirMessage& m = air.station(s).messages[k];
                ++messages;
                failed += m.failed > 0;
                confirmed += m.confirmed > 0;
                delivered += m.delivered > 0;
                stuck += m.confirmed + m.failed == 0;
                if ((m.failed > 0 || m.delivered == 0) && first.empty()) {
                    first = "seed " + std::to_string(seed) + ": " + "AB"[s] + "'s message " + std::to_string(k) +
                            (m.failed > 0 ? " failed" : " not delivered");
                }
                run_failed = run_failed || m.failed > 0;
            }
        failed_runs += run_failed;
    }
    std::printf("%ld runs, %ld messages: %ld confirmed, %ld delivered, %ld failed, %ld stuck; %ld runs failed\n", runs,
                messages, confirmed, delivered, failed, stuck, failed_runs);
    EXPECT_EQ(failed, 0) << first;
    EXPECT_EQ(stuck, 0) << first;
    EXPECT_EQ(delivered, messages) << first;
    EXPECT_EQ(confirmed, messages) << first;
}

}  // namespace

namespace {

// Hours of two-way traffic. Both users hand messages over (1 byte to
// 12 kB, at priorities 0 to 3) for the first three simulated hours of a
// trial, over an air that drops, cuts short and damages transmissions
// (bursts and byte errors from 1e-4 to 1e-1); the trial runs until every
// message has ended, or twelve hours. Every message must end once, arrive
// at most once and as sent, never be confirmed without having arrived,
// and what is still open at the end is classed: stuck (the link holding it
// has no timer armed and has sent nothing for an hour), busy without
// progress (no message of either station moved on or ended for longer
// than the bound a message without progress is given: twice the retries
// and two more, each the longest wait, a whole series at 75 bps or the
// longest resend wait), or waiting its turn (its own station's messages stand
// while the peer's, of a higher priority, move on). The first two may not
// happen. A message reported failed although it
// arrived is counted apart: the last answer lost is the one thing no
// protocol can tell its sender.
//
// FS1052_TRAFFIC=n runs at least n messages on the realistic air,
// FS1052_LATE=n on the air that also doubles and holds back copies;
// FS1052_TRAFFIC_SEED=s one trial (with FS1052_TRACE=1 the machines' trace).
constexpr long kHour = 3600 * kSecond;

struct TrafficTally {
    long trials = 0, messages = 0, confirmed = 0, failed = 0, delivered = 0;
    long corrupted = 0, doubled = 0, confirmed_not_delivered = 0, ended_twice = 0;
    long failed_delivered = 0;  // reported failed, yet it arrived
    long stuck = 0, busy = 0, waiting = 0, moving = 0, unqueued = 0;
    std::string first_problem;
    void add(const TrafficTally& t) {
        trials += t.trials;
        messages += t.messages;
        confirmed += t.confirmed;
        failed += t.failed;
        delivered += t.delivered;
        corrupted += t.corrupted;
        doubled += t.doubled;
        confirmed_not_delivered += t.confirmed_not_delivered;
        ended_twice += t.ended_twice;
        failed_delivered += t.failed_delivered;
        stuck += t.stuck;
        busy += t.busy;
        waiting += t.waiting;
        moving += t.moving;
        unqueued += t.unqueued;
        if (first_problem.empty()) first_problem = t.first_problem;
    }
};

// Seconds within which a message that no longer moves on has ended.
long no_progress_bound(const Fs1052LinkSettings& p) {
    Fs1052RateRecord slowest;
    fs1052_set_rate_record(slowest, 0);  // 75NS, the slowest rate the link steps down to
    const double series =
        fs1052_air_time(slowest, fs1052_data_frame_bits(slowest.frames_per_series, p.bytes_per_frame)) +
        slowest.block_duration + 25.4 + 4.8;
    const double resend = 48.8 + 4 * 30.0 + 20.0;  // the grid grown fourfold, and an announcement on the air
    // Twice the retries once every byte of a message has been sent.
    return static_cast<long>((2 * p.retries + 2) * (std::max(series, resend) + 2.0)) * kSecond;
}

bool link_has_timer(Fs1052Link& link) {
    // The 1000-s watch of an idle link only reports; it moves nothing.
    for (int ev : kFs1052TimerEvents)
        if (ev != FS_EV_LINK_IDLE && link.fs1052_timer_remaining(ev) >= 0) return true;
    return false;
}

TrafficTally run_traffic(std::uint64_t seed, bool late_copies) {
    std::mt19937_64 rng(seed * 0xA24BAED4963EE407ull + 99);
    std::srand(static_cast<unsigned>(seed));
    static const double kErrors[] = {1e-4, 3e-4, 1e-3, 3e-3, 1e-2, 3e-2, 1e-1};
    AirFaults faults;
    faults.byte_error = kErrors[rng() % 7];
    faults.drop = 0.02 * static_cast<double>(rng() % 8);
    faults.truncate = 0.02 * static_cast<double>(rng() % 5);
    faults.burst = 0.05 * static_cast<double>(rng() % 4);
    if (late_copies) {
        faults.duplicate = 0.05 * static_cast<double>(1 + rng() % 4);
        faults.reorder = 0.05 * static_cast<double>(1 + rng() % 4);
    }
    Fs1052LinkSettings pa = random_settings(rng);
    pa.start_mode = static_cast<int>(2 + rng() % 10);  // 150S to 2400L
    Fs1052LinkSettings pb = pa;
    pb.start_mode = static_cast<int>(2 + rng() % 10);
    AirPair air(seed, pa, pb, faults);
    for (int s = 0; s < 2; ++s) {
        // One message every 1 to 10 minutes on average for three hours.
        const long mean_gap = (1 + static_cast<long>(rng() % 10)) * 60 * kSecond;
        std::exponential_distribution<double> gap(1.0 / static_cast<double>(mean_gap));
        int codes[AirPair::kHeader] = {};
        for (long at = static_cast<long>(gap(rng)); at < 3 * kHour; at += static_cast<long>(gap(rng))) {
            AirMessage m;
            const int kind = static_cast<int>(rng() % 10);
            m.size = kind < 2 ? 1 + static_cast<int>(rng() % 5)
                              : (kind < 7 ? 6 + static_cast<int>(rng() % 300) : 6 + static_cast<int>(rng() % 12000));
            if (m.size < AirPair::kHeader) {
                // Short messages must differ in their bytes: 128 one-byte ones a station.
                if (codes[m.size] >= (std::int64_t{1} << (8 * m.size - 1))) m.size = AirPair::kHeader;
                else m.code = codes[m.size]++;
            }
            m.priority = static_cast<int>(rng() % 4);
            m.queue_at = at;
            air.station(s).messages.push_back(m);
        }
    }
    air.run(12 * kHour);

    TrafficTally t;
    t.trials = 1;
    const long now = air.now();
    const long link_progress = std::max(air.station(0).last_progress, air.station(1).last_progress);
    for (int s = 0; s < 2; ++s) {
        AirPair::Station& st = air.station(s);
        const long bound = no_progress_bound(st.link.parameters());
        t.corrupted += st.corrupted;
        t.doubled += st.duplicates;
        if ((st.corrupted || st.duplicates) && t.first_problem.empty()) {
            t.first_problem = "trial " + std::to_string(seed) + ": " + std::to_string(st.corrupted) +
                              " corrupted and " + std::to_string(st.duplicates) + " doubled deliveries at " + st.name;
        }
        const bool timer = link_has_timer(st.link);
        for (std::size_t k = 0; k < st.messages.size(); ++k) {
            const AirMessage& m = st.messages[k];
            ++t.messages;
            t.confirmed += m.confirmed > 0;
            t.failed += m.failed > 0;
            t.delivered += m.delivered > 0;
            const int ends = m.confirmed + m.failed;
            const char* what = nullptr;
            if (ends > 1) {
                ++t.ended_twice;
                what = "ended twice";
            } else if (m.confirmed && m.delivered == 0) {
                ++t.confirmed_not_delivered;
                what = "confirmed, never delivered";
            } else if (m.failed && m.delivered > 0) {
                ++t.failed_delivered;
                if (std::getenv("FS1052_LIST"))
                    std::printf(
                        "trial %llu (bytes %.0e, drop %.2f, cut %.2f, bursts %.2f, frames of %d): %c's "
                        "message %zu of %d bytes failed, delivered\n",
                        static_cast<unsigned long long>(seed), faults.byte_error, faults.drop, faults.truncate,
                        faults.burst, st.link.parameters().bytes_per_frame, st.name, k, m.size);
            } else if (ends == 0 && !m.queued) {
                ++t.unqueued;  // the user still waits for room in the queue
            } else if (ends == 0 && !timer && now - st.last_sent > kHour) {
                ++t.stuck;
                what = "stuck: no timer armed, nothing sent for an hour";
            } else if (ends == 0 && now - link_progress > bound) {
                ++t.busy;
                what = "busy: no message moved on within the bound";
            } else if (ends == 0 && now - st.last_progress > bound) {
                ++t.waiting;
            } else if (ends == 0) {
                ++t.moving;
            }
            if (what && t.first_problem.empty()) {
                char line[320];
                std::snprintf(line, sizeof line,
                              "trial %llu (bytes %.0e, drop %.2f, cut %.2f, bursts %.2f): %c's message %zu of %d "
                              "bytes at priority %d: %s (links %d/%d/%d and %d/%d/%d)",
                              static_cast<unsigned long long>(seed), faults.byte_error, faults.drop, faults.truncate,
                              faults.burst, st.name, k, m.size, m.priority, what, air.station(0).link.lsm_state(),
                              air.station(0).link.dsm_state(), air.station(0).link.msm_state(),
                              air.station(1).link.lsm_state(), air.station(1).link.dsm_state(),
                              air.station(1).link.msm_state());
                t.first_problem = line;
            }
        }
    }
    if (std::getenv("FS1052_TRACE")) trace_messages(air);
    return t;
}

void report_traffic(const TrafficTally& t, const char* title) {
    std::printf(
        "%s: %ld trials, %ld messages: %ld confirmed, %ld failed (%ld of them delivered), %ld delivered; "
        "corrupted %ld, doubled %ld, confirmed and not delivered %ld, ended twice %ld; open at the end: "
        "stuck %ld, busy without progress %ld, waiting its turn %ld, moving %ld, not yet handed over %ld\n",
        title, t.trials, t.messages, t.confirmed, t.failed, t.failed_delivered, t.delivered, t.corrupted, t.doubled,
        t.confirmed_not_delivered, t.ended_twice, t.stuck, t.busy, t.waiting, t.moving, t.unqueued);
}

TrafficTally traffic_campaign(bool late_copies, long target, std::uint64_t first_seed) {
    TrafficTally all;
    for (std::uint64_t seed = first_seed; all.messages < target; ++seed) {
        const TrafficTally t = run_traffic(seed, late_copies);
        if (std::getenv("FS1052_LIST") && !t.first_problem.empty()) std::printf("%s\n", t.first_problem.c_str());
        all.add(t);
    }
    return all;
}

void expect_traffic_sound(const TrafficTally& t, bool late_copies) {
    EXPECT_EQ(t.corrupted, 0) << t.first_problem;
    EXPECT_EQ(t.doubled, 0) << t.first_problem;
    EXPECT_EQ(t.confirmed_not_delivered, 0) << t.first_problem;
    EXPECT_EQ(t.ended_twice, 0) << t.first_problem;
    EXPECT_EQ(t.stuck, 0) << t.first_problem;
    EXPECT_EQ(t.busy, 0) << t.first_problem;
    // At most one in 10,000 told failed although it arrived (and, in a
    // short run, not more than a couple). With late and doubled copies on
    // top, the count is reported only.
    if (!late_copies) {
        EXPECT_LE(t.failed_delivered, 2 + t.messages / 10000);
    }
}

TEST(Fs1052Hostile, HoursOfTwoWayTrafficAtMixedPrioritiesLeaveNoMessageHung) {
    if (const char* one = std::getenv("FS1052_TRAFFIC_SEED")) {
        const TrafficTally t = run_traffic(std::strtoull(one, nullptr, 10), std::getenv("FS1052_LATE") != nullptr);
        report_traffic(t, "trial");
        expect_traffic_sound(t, std::getenv("FS1052_LATE") != nullptr);
        return;
    }
    long target = 3000;
    if (const char* c = std::getenv("FS1052_TRAFFIC")) target = std::atol(c);
    const TrafficTally t = traffic_campaign(false, target, 1);
    report_traffic(t, "realistic air");
    expect_traffic_sound(t, false);
}

TEST(Fs1052Hostile, HoursOfTrafficWithLateAndDoubledCopiesNeverCorruptOrConfirmWhatWasLost) {
    if (std::getenv("FS1052_TRAFFIC_SEED")) GTEST_SKIP() << "one trial: see the test above";
    long target = 3000;
    if (const char* c = std::getenv("FS1052_LATE")) target = std::atol(c);
    const TrafficTally t = traffic_campaign(true, target, 1000001);
    report_traffic(t, "late and doubled copies");
    expect_traffic_sound(t, true);
}

}  // namespace
