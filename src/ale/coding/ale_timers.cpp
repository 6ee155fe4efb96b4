/*
 * Works out the waits of the link protocol in milliseconds. The setters turn frame mode, a heard
 * CMD wait and address lengths into the stored SWT, TWAN and TWRN; the matching readers later
 * truncate, trace and return them. A setter has to run before its reader, which otherwise returns
 * the previous wait, or 0 at start. The remaining periods are taken from the database at the
 * moment of the call.
 */
#include "ale/coding/ale_timers.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdint>
#include <mutex>
#include <random>

#include "core/ale_chars.h"
#include "core/con.h"
#include "core/db.h"
#include "core/timer.h"

namespace {

// Kept as unrounded doubles, so a wait is truncated once, by its reader. Each is atomic by itself;
// the three are not updated as a set.
std::atomic<double> g_swt{0.0};
std::atomic<double> g_twan{0.0};
std::atomic<double> g_twrn{0.0};

// Generator of the anycall response slot; seeded once, so that stations
// started at the same moment do not draw the same slots.
std::mutex g_rng_lock;
// Call only with g_rng_lock held: the language guards the creation of the static, not the draws
// from it.
std::mt19937& rng() {
    static std::mt19937 gen{std::random_device{}()};
    return gen;
}

constexpr std::int64_t kLongestPeriod = INT_MAX;

// Takes 64 bits so that callers can add or multiply first without overflowing an int.
int clamp_period(std::int64_t ms) { return static_cast<int>(std::clamp<std::int64_t>(ms, 0, kLongestPeriod)); }

int truncate_ms(double ms) {
    // Written as a negation so that NaN, too, gives 0; converting NaN to int is undefined.
    if (!(ms > 0.0)) return 0;
    if (ms >= static_cast<double>(kLongestPeriod)) return INT_MAX;
    return static_cast<int>(ms);
}

int traced(const char* name, int ms) {
    if (db_trace_timers()) con_print("%s period %d ms\n", name, ms);
    return ms;
}

bool is_normal(const AleTimerInputs& in) { return in.frame_mode != FRAME_ALTERNATE; }

// The address of a net member slot: the own address in the self slot, else
// the other station's; null when the slot names no record in use.
const char* member_address(const NetRecord& net, int slot) {
    // The same index field points into the own-address table for the self slot and into the
    // other-station table for the rest.
    const int index = net.members[slot];
    if (slot == net.self_slot) {
        const OwnAddressRecord* own = db_own(index);
        return (own != nullptr && own->in_use) ? own->name : nullptr;
    }
    const OtherAddressRecord* other = db_other(index);
    return (other != nullptr && other->in_use) ? other->name : nullptr;
}

// Keeps the loops inside members[] even if the record holds a count out of range.
int member_count(const NetRecord& net) { return std::clamp<int>(net.member_count, 0, kDbNetMembers); }

// Sum of ale_call_words(p, member, lqa) over the net's slots first .. last-1.
std::int64_t net_words(const NetRecord& net, const char* p, int lqa, int first, int last) {
    std::int64_t sum = 0;
    for (int slot = first; slot < last; ++slot) {
        if (const char* a = member_address(net, slot)) sum += ale_call_words(p, a, lqa);
    }
    return sum;
}

int lqa_flag(const AleTimerInputs& in) { return in.lqa_in_frame ? 1 : 0; }

}  // namespace

int aqc_slot_sum(const AleTimerInputs& in, int n) {
    // With the default widths n = 3 gives 17 + 11 + 11 = 39.
    if (n < 1 || n >= kAqcSlots) return 0;
    int sum = 0;
    for (int i = 0; i < n; ++i) sum += in.slot_widths[static_cast<std::size_t>(i)];
    return sum;
}

int aqc_slot_width(const AleTimerInputs& in, int n) {
    if (n < 0 || n >= kAqcSlots) return 0;
    return in.slot_widths[static_cast<std::size_t>(n)];
}

int ale_twt_period() {
    int ms = 0;
    switch (db_current_record()->usage) {
        case 0:  // both
        case 1:  // voice
            ms = 2352;
            break;
        case 2:  // data
            ms = 784;
            break;
        default: break;
    }
    return traced("TWT", ms);
}

int ale_twrt_period(const OtherAddressRecord* other) {
    // Added in 64 bits, since two large int settings could overflow before the clamp.
    const std::int64_t ms = other != nullptr ? std::int64_t{other->twr_ms} + std::int64_t{other->tt_ms} : 3093;
    return traced("TWRT", clamp_period(ms));
}

int ale_twr_period(const OtherAddressRecord* other) {
    return traced("TWR", clamp_period(other != nullptr ? other->twr_ms : 2048));
}

int ale_twa_period() {
    const std::int64_t s = db_get_twa();
    // Settings above 2147483 s end at the same ceiling as no limit.
    return traced("TWA", s == 0 ? INT_MAX : clamp_period(s * 1000));
}

void ale_start_twa() { timer_start(EV_TWA_TIMER, ale_twa_period()); }

int ale_swt_period() {
    const int swt = traced("SWT", truncate_ms(g_swt.load()));
    // The trace shows the wait before the PTT delay comes off: stored 2613.33 with a delay of 100
    // traces 2613 and returns 2513. A delay longer than the wait gives 0.
    return clamp_period(std::int64_t{swt} - db_get_pttd());
}

int ale_twan_period() { return traced("TWAN", truncate_ms(g_twan.load())); }

int ale_twrn_period() { return traced("TWRN", truncate_ms(g_twrn.load())); }

void ale_swt_random(const AleTimerInputs& in) {
    int r;
    {
        std::lock_guard<std::mutex> lock(g_rng_lock);
        // Gives 1 to 15, so slot 0 is never drawn.
        r = static_cast<int>(rng()() % 15) + 1;
    }
    // For r = 3 a normal frame waits 60 Tw, about 7840 ms; an alternate one waits out slots 0 to
    // 2, 39 Tw by default.
    g_swt.store(is_normal(in) ? 20 * r * kTw : aqc_slot_sum(in, r) * kTw);
}

void ale_set_swt_net(const NetRecord* net, const char* caller, const AleTimerInputs& in) {
    if (net == nullptr) return;
    const int own_slot = std::clamp(net->self_slot, 0, kDbNetMembers);
    // The alternate mode takes precedence over a heard CMD wait, and that over the address
    // lengths.
    if (!is_normal(in)) {
        g_swt.store(aqc_slot_sum(in, own_slot) * kTw);
    } else if (in.cmd_wait_set) {
        // W = 10 in slot 2 gives 20 Tw; slot 0 does not wait.
        g_swt.store(static_cast<double>(in.cmd_wait_words) * own_slot * kTw);
    } else {
        const int lqa = lqa_flag(in);
        // Only members in slots before the own one count, as they answer first.
        const std::int64_t words = ale_call_words(caller, caller, lqa) +
                                   net_words(*net, caller, lqa, 0, std::min(own_slot, member_count(*net))) - 3;
        g_swt.store(static_cast<double>(words) * kTw);
    }
}

void ale_set_swt_group(const char* const* called, int count, const char* caller, const AleTimerInputs& in) {
    const int lqa = lqa_flag(in);
    std::int64_t words = ale_call_words(caller, caller, lqa);
    // Runs from the last called address back to the nearest own one, so only stations named after
    // this one add to the wait. For A, own, B, C it adds C and B; with no own address in the list
    // it adds all.
    for (int i = count - 1; i >= 0; --i) {
        if (db_find_own(called[i]) != nullptr) break;
        words += ale_call_words(caller, called[i], lqa);
    }
    g_swt.store(static_cast<double>(words - 3) * kTw);
}

void ale_set_swt_slot(int slot, const AleTimerInputs& in) { g_swt.store(aqc_slot_sum(in, slot) * kTw); }

void ale_set_twan_net(const NetRecord* net, const char* caller, const AleTimerInputs& in) {
    if (net == nullptr) return;
    const int n = member_count(*net);
    if (!is_normal(in)) {
        // The sum of slots before n plus the width of n reaches to the end of slot n: for five
        // members 61 + 11 = 72 Tw by default.
        g_twan.store((aqc_slot_sum(in, n) + aqc_slot_width(in, n)) * kTw);
    } else if (in.cmd_wait_set) {
        g_twan.store(static_cast<double>(in.cmd_wait_words) * (n + 1) * kTw);
    } else {
        const int lqa = lqa_flag(in);
        // Unlike the SWT, this covers the whole net, the own slot included, because the caller
        // waits for the last answer.
        const std::int64_t words = ale_call_words(caller, caller, lqa) + net_words(*net, caller, lqa, 0, n) + 6;
        g_twan.store(static_cast<double>(words) * kTw);
    }
}

void ale_set_twan_group(const char* const* called, int count, const char* caller, const AleTimerInputs& in) {
    const int lqa = lqa_flag(in);
    std::int64_t words = ale_call_words(caller, caller, lqa) + 6;
    // Every called address counts here, with no stop at an own one.
    for (int i = 0; i < count; ++i) words += ale_call_words(caller, called[i], lqa);
    g_twan.store(static_cast<double>(words) * kTw);
}

void ale_set_twan_anycall(const AleTimerInputs& in) {
    if (is_normal(in)) {
        // Comes to 406 Tw with an LQA report and 355 Tw without.
        g_twan.store((in.lqa_in_frame ? 400 : 349) * kTw + 6 * kTw);
    } else {
        // Covers the whole table, 347 + 11 = 358 Tw by default. The width of slot 31 is added
        // apart because aqc_slot_sum returns 0 for n = 32.
        g_twan.store((aqc_slot_sum(in, 31) + aqc_slot_width(in, 31)) * kTw);
    }
}

void ale_set_twan_slot(int slot, const AleTimerInputs& in) {
    g_twan.store((aqc_slot_width(in, slot) + aqc_slot_sum(in, slot)) * kTw);
}

void ale_set_twrn_net(const NetRecord* net, int lqa, const AleTimerInputs& in) {
    if (net == nullptr) return;
    const int n = member_count(*net);
    if (!is_normal(in)) {
        // Uses fixed widths, not in.slot_widths; five members give 72 Tw, as the default table
        // does for TWAN.
        g_twrn.store((11 * n + 17) * kTw);
        return;
    }
    const OwnAddressRecord* own_record = db_own(net->self_index);
    const char* own = own_record != nullptr ? own_record->name : "";
    const std::int64_t words = ale_call_words(own, own, lqa) + net_words(*net, own, lqa, 0, n);
    g_twrn.store(static_cast<double>(words) * kTw);
}

void ale_set_twrn_group(const char* const* called, int count, const char* own, int lqa, const AleTimerInputs& in) {
    // Here a heard CMD wait decides whatever the frame mode is.
    if (in.cmd_wait_set) {
        g_twrn.store(static_cast<double>(in.cmd_wait_words) * (count + 1) * kTw);
        return;
    }
    std::int64_t words = ale_call_words(own, own, lqa);
    for (int i = 0; i < count; ++i) words += ale_call_words(own, called[i], lqa);
    g_twrn.store(static_cast<double>(words) * kTw);
}

// These are 340 Tw and 193 Tw, already multiplied by kTw.
void ale_set_twrn_anycall(const AleTimerInputs& in) { g_twrn.store(is_normal(in) ? 44426.66644 : 25218.666538); }

double ale_stored_swt() { return g_swt.load(); }
double ale_stored_twan() { return g_twan.load(); }
double ale_stored_twrn() { return g_twrn.load(); }

void ale_timers_seed(unsigned seed) {
    std::lock_guard<std::mutex> lock(g_rng_lock);
    // The same seed repeats the same run of slots; the lock keeps a draw from meeting a
    // half-seeded generator.
    rng().seed(seed);
}
