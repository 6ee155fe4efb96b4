// A thread's wait for work: blocks until another thread signals it, one of
// a few file descriptors becomes readable, or a deadline passes.
//
// The pattern, for a thread that looks into queues filled by others:
//
//   for (;;) {
//       const PlatWakeToken t = wake.prepare();
//       ... take and handle whatever is queued ...
//       if (nothing was queued) wake.wait(t, deadline);
//   }
//
// A signal given after prepare() makes the next wait(t) return at once, so
// work queued between the look into the queues and the wait is never slept
// through. signal() never blocks and takes no lock: it may be called from a
// sound driver's real-time callback. It costs one system call only while
// the owner waits (or is about to).
#pragma once

#include <poll.h>

#include <atomic>
#include <cstdint>

using PlatWakeToken = std::uint32_t;

// Names the calling thread (at most 15 characters show), for top -H and
// the CPU benchmark's per-thread figures.
void plat_thread_name(const char* name);

// Monotonic clock in nanoseconds, the time base of the deadlines.
std::int64_t plat_monotonic_ns();

class PlatWake {
public:
    PlatWake();
    ~PlatWake();
    PlatWake(const PlatWake&) = delete;
    PlatWake& operator=(const PlatWake&) = delete;

    // False when the kernel gave no event descriptor; a wait() on
    // descriptors then sleeps at most 1 ms, so the owner still finds its
    // work. (A wait on the signal alone sleeps on a futex.)
    bool ok() const { return fd_ >= 0; }

    PlatWakeToken prepare() const { return seq_.load(std::memory_order_seq_cst); }
    void signal();

    // Returns when signalled since `token`, when one of fds (may be null,
    // n may be 0) is ready for `events` (readable unless told) or in error,
    // or at deadline_ns on the monotonic clock (< 0: no deadline). True
    // when it returned before the deadline.
    bool wait(PlatWakeToken token, std::int64_t deadline_ns, const int* fds = nullptr, int n = 0,
              short events = POLLIN);

    // Signals given so far (tests).
    std::uint32_t signals() const { return seq_.load(std::memory_order_acquire); }

private:
    static constexpr int kMaxFds = 7;
    std::atomic<std::uint32_t> seq_{0};  // also the futex word
    std::atomic<int> futex_waiters_{0};
    std::atomic<int> poll_waiters_{0};
    int fd_ = -1;
};
