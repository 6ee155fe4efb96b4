#include "platform/plat_wake.h"

#include <linux/futex.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

void plat_thread_name(const char* name) {
    char cut[16] = {};
    for (int i = 0; i < 15 && name[i]; ++i) cut[i] = name[i];
    pthread_setname_np(pthread_self(), cut);
}

static_assert(sizeof(std::atomic<std::uint32_t>) == sizeof(std::uint32_t) &&
                  std::atomic<std::uint32_t>::is_always_lock_free,
              "the count is used as a futex word");

std::int64_t plat_monotonic_ns() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<std::int64_t>(t.tv_sec) * 1000000000LL + t.tv_nsec;
}

PlatWake::PlatWake() : fd_(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

PlatWake::~PlatWake() {
    if (fd_ >= 0) close(fd_);
}

void PlatWake::signal() {
    seq_.fetch_add(1, std::memory_order_seq_cst);
    // A waiter counted itself before comparing its token, so either it sees
    // the new count and does not sleep, or it is counted here and woken.
    if (futex_waiters_.load(std::memory_order_seq_cst) > 0) {
        syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&seq_), FUTEX_WAKE_PRIVATE, INT_MAX, nullptr, nullptr, 0);
    }
    if (poll_waiters_.load(std::memory_order_seq_cst) > 0 && fd_ >= 0) {
        const std::uint64_t one = 1;
        ssize_t r;
        do {
            r = write(fd_, &one, sizeof one);
        } while (r < 0 && errno == EINTR);
    }
}

bool PlatWake::wait(PlatWakeToken token, std::int64_t deadline_ns, const int* fds, int n, short events) {
    if (n < 0) n = 0;
    if (n > kMaxFds) n = kMaxFds;
    int valid = 0;
    for (int i = 0; i < n; ++i) valid += fds[i] >= 0;
    if (valid == 0) {
        // Nothing but the signal to wait for: the futex on the count, the
        // lightest sleep there is.
        futex_waiters_.fetch_add(1, std::memory_order_seq_cst);
        bool early = true;
        if (seq_.load(std::memory_order_seq_cst) == token) {
            timespec at{};
            if (deadline_ns >= 0) {
                at.tv_sec = static_cast<time_t>(deadline_ns / 1000000000LL);
                at.tv_nsec = static_cast<long>(deadline_ns % 1000000000LL);
            }
            // An absolute deadline on the monotonic clock.
            const long r = syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&seq_), FUTEX_WAIT_BITSET_PRIVATE, token,
                                   deadline_ns >= 0 ? &at : nullptr, nullptr, FUTEX_BITSET_MATCH_ANY);
            if (r != 0 && errno == ETIMEDOUT) early = false;
        }
        futex_waiters_.fetch_sub(1, std::memory_order_seq_cst);
        return early;
    }
    poll_waiters_.fetch_add(1, std::memory_order_seq_cst);
    bool early = true;
    if (seq_.load(std::memory_order_seq_cst) == token) {
        pollfd p[kMaxFds + 1];
        int count = 0;
        if (fd_ >= 0) p[count++] = pollfd{fd_, POLLIN, 0};
        for (int i = 0; i < n; ++i) {
            if (fds[i] >= 0) p[count++] = pollfd{fds[i], events, 0};
        }
        std::int64_t left = -1;
        if (deadline_ns >= 0) {
            left = deadline_ns - plat_monotonic_ns();
            if (left < 0) left = 0;
        }
        if (fd_ < 0 && (left < 0 || left > 1000000)) left = 1000000;  // no event descriptor: look every 1 ms
        timespec rel{};
        if (left >= 0) {
            rel.tv_sec = static_cast<time_t>(left / 1000000000LL);
            rel.tv_nsec = static_cast<long>(left % 1000000000LL);
        }
        const int r = ppoll(p, static_cast<nfds_t>(count), left >= 0 ? &rel : nullptr, nullptr);
        if (r == 0) early = false;
        if (fd_ >= 0 && r > 0 && (p[0].revents & POLLIN)) {
            std::uint64_t v;
            while (read(fd_, &v, sizeof v) > 0) {}
        }
    }
    poll_waiters_.fetch_sub(1, std::memory_order_seq_cst);
    return early;
}
