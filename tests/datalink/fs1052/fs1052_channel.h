// Two links joined by an in-memory channel, with the ticks driven by hand.
// Each transmission is handed to the other link's parser whole, followed by
// the zero bytes the modem decodes from its flush bits; then the receiving
// modem loses its sync and the parser is reset, as the bridge does on the
// modem's sync-lost event; and the sender is told that its transmission has
// finished. A seeded generator can drop
// transmissions or corrupt bytes in them.
// A pair made with `sleep_quiet_ticks` ticks each link only on the ticks it
// says it has work for (as the station's tick does) and passes over the
// ticks where neither has any; the exchange is the same, tick for tick.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "datalink/fs1052/fs1052_support.h"

struct ReceivedIndication {
    int type;
    int user_message_id;
    int data_length;
    std::vector<std::uint8_t> data;
    std::string remote;
    long tick;
};

struct LinkPair {
    CapturedLink a{"ALPHA", "BRAVO"};
    CapturedLink b{"BRAVO", "ALPHA"};
    std::vector<ReceivedIndication> ind_a, ind_b;
    long ticks = 0;
    std::size_t done_a = 0, done_b = 0;
    // Returns false to lose the transmission; may change its bytes.
    std::function<bool(char from, int index, std::vector<std::uint8_t>& bytes)> channel;
    int index_a = 0, index_b = 0;
    bool sleeping = false;
    long due_a = 0, due_b = 0;  // the tick each link next has work on
    long ticks_run = 0;         // ticks on which a link was ticked

    explicit LinkPair(Fs1052LinkSettings p = fs1052_default_parameters(), bool sleep_quiet_ticks = false)
        : sleeping(sleep_quiet_ticks) {
        // FS1052_TRACE=1 keeps the machines' trace lines in a.log and b.log.
        p.trace = std::getenv("FS1052_TRACE") ? 1 : 0;
        a.link.fs1052_set_parameters(p);
        b.link.fs1052_set_parameters(p);
        a.link.fs1052_enable();
        b.link.fs1052_enable();
        // The exchange repeats from run to run, back-offs included.
        a.link.fs1052_seed_backoff(1);
        b.link.fs1052_seed_backoff(2);
        if (sleeping) {
            // The count the links read is the ticks done; tick n runs with n - 1.
            a.link.fs1052_set_tick_hooks([this] { return count_; }, [this](long d) { due_a = d; });
            b.link.fs1052_set_tick_hooks([this] { return count_; }, [this](long d) { due_b = d; });
        }
        if (p.trace) {
            a.link.fs1052_set_log_callback([this](const char* t) { a.log += std::to_string(ticks) + " " + t; });
            b.link.fs1052_set_log_callback([this](const char* t) { b.log += std::to_string(ticks) + " " + t; });
        }
    }

    std::string timeline;  // with FS1052_TRACE: one line per transmission

    void note(char from, const std::vector<std::uint8_t>& tx, bool passed) {
        if (!std::getenv("FS1052_TRACE")) return;
        char line[160];
        const int n = static_cast<int>(tx.size());
        if (n >= 4 && (tx[3] & 3) == 1) {
            std::snprintf(line, sizeof line, "%8ld %c DATA %d bytes first seq %d%s\n", ticks, from, n, tx[4],
                          passed ? "" : " LOST");
        } else if (n >= 13) {
            std::snprintf(line, sizeof line, "%8ld %c CTRL %d bytes ls %d ack %d seq %d frames %d id %d rxnext %d%s\n",
                          ticks, from, n, tx[8] & 3, (tx[8] >> 6) & 3, n >= 48 ? tx[41] & 1 : -1, n >= 48 ? tx[43] : -1,
                          n >= 60 ? tx[44] : -1, n >= 60 ? tx[53] | (tx[54] << 8) | ((tx[55] & 0x1F) << 16) : -1,
                          passed ? "" : " LOST");
        } else {
            std::snprintf(line, sizeof line, "%8ld %c ? %d bytes\n", ticks, from, n);
        }
        timeline += line;
    }

    void deliver() {
        bool any = true;
        while (any) {
            any = false;
            while (done_a < a.sent.size()) {
                std::vector<std::uint8_t> tx = a.sent[done_a++];
                const bool pass = !channel || channel('A', index_a, tx);
                note('A', tx, pass);
                if (pass) {
                    b.feed_with_flush(tx);
                    b.link.fs1052_parser_reset();
                }
                ++index_a;
                a.link.fs1052_tx_finished();
                any = true;
            }
            while (done_b < b.sent.size()) {
                std::vector<std::uint8_t> tx = b.sent[done_b++];
                const bool pass = !channel || channel('B', index_b, tx);
                note('B', tx, pass);
                if (pass) {
                    a.feed_with_flush(tx);
                    a.link.fs1052_parser_reset();
                }
                ++index_b;
                b.link.fs1052_tx_finished();
                any = true;
            }
        }
    }

    static void collect(Fs1052Link& link, std::vector<ReceivedIndication>& out, long tick) {
        while (Fs1052Indication* ind = link.fs1052_pop_indication()) {
            out.push_back({ind->type, ind->user_message_id, ind->data_length, ind->data, ind->remote, tick});
            Fs1052Link::fs1052_free_indication(ind);
        }
    }

    ~LinkPair() {
        if (std::getenv("FS1052_TRACE")) {
            std::fprintf(stderr, "==== A\n%s\n==== B\n%s\n==== TIMELINE\n%s", a.log.c_str(), b.log.c_str(),
                         timeline.c_str());
        }
    }

    void step() {
        const long n = ticks + 1;
        if (sleeping) {
            count_ = n - 1;
            if (n >= due_a) a.link.fs1052_tick();
            if (n >= due_b) b.link.fs1052_tick();
            count_ = n;
        } else {
            a.link.fs1052_tick();
            b.link.fs1052_tick();
        }
        ++ticks_run;
        deliver();
        ticks = n;
        collect(a.link, ind_a, ticks);
        collect(b.link, ind_b, ticks);
    }

    // Sleeping: passes over the ticks before `limit` on which neither link
    // has work. Nothing happens on those ticks, so nothing is missed.
    void pass_quiet_ticks(long limit) {
        if (!sleeping) return;
        const long next = std::min({due_a, due_b, limit});
        if (next - 1 > ticks) {
            ticks = next - 1;
            count_ = ticks;
        }
    }

    // Steps until pred() holds; false when max_ticks pass first.
    bool run_until(const std::function<bool()>& pred, long max_ticks) {
        const long end = ticks + max_ticks;
        while (ticks < end) {
            if (pred()) return true;
            pass_quiet_ticks(end);
            step();
        }
        return pred();
    }
    void run(long n) {
        const long end = ticks + n;
        while (ticks < end) {
            pass_quiet_ticks(end);
            step();
        }
    }

    static int count(const std::vector<ReceivedIndication>& v, int type) {
        int n = 0;
        for (const auto& i : v) n += i.type == type;
        return n;
    }
    static const ReceivedIndication* first(const std::vector<ReceivedIndication>& v, int type) {
        for (const auto& i : v)
            if (i.type == type) return &i;
        return nullptr;
    }

private:
    long count_ = 0;
};

inline std::vector<std::uint8_t> pattern(int n, int seed) {
    std::vector<std::uint8_t> v(n);
    for (int i = 0; i < n; ++i) v[i] = static_cast<std::uint8_t>((i * 31 + seed * 17 + (i >> 8)) & 0xFF);
    return v;
}

// What a transmission starts with: a data frame, or a control frame.
inline bool starts_with_data(const std::vector<std::uint8_t>& tx) { return tx.size() >= 4 && (tx[3] & 3) == 1; }
inline bool starts_with_control(const std::vector<std::uint8_t>& tx) { return tx.size() >= 9 && (tx[3] & 3) == 3; }
// LINK STATE and ACK NAK TYPE of a transmission's leading control frame.
inline int control_link_state(const std::vector<std::uint8_t>& tx) { return tx[8] & 3; }
inline int control_ack_type(const std::vector<std::uint8_t>& tx) { return (tx[8] >> 6) & 3; }
