#include "platform/plat_wake.h"

#include <pthread.h>
#include <sys/eventfd.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

void plat_thread_name(const char* name) {
    char cut[16] = {};
    for (int i = 0; i < 15 && name[i]; ++i) cut[i] = name[i];
    pthread_setname_np(pthread_self(), cut);
}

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
    if (waiters_.load(std::memory_order_seq_cst) > 0 && fd_ >= 0) {
        const std::uint64_t one = 1;
        ssize_t r;
        do {
            r = write(fd_, &one, sizeof one);
        } while (r < 0 && errno == EINTR);
    }
}

bool PlatWake::wait(PlatWakeToken token, std::int64_t deadline_ns, const int* fds, int n) {
    if (n < 0) n = 0;
    if (n > kMaxFds) n = kMaxFds;
    waiters_.fetch_add(1, std::memory_order_seq_cst);
    bool early = true;
    if (seq_.load(std::memory_order_seq_cst) == token) {
        pollfd p[kMaxFds + 1];
        int count = 0;
        if (fd_ >= 0) p[count++] = pollfd{fd_, POLLIN, 0};
        for (int i = 0; i < n; ++i) {
            if (fds[i] >= 0) p[count++] = pollfd{fds[i], POLLIN, 0};
        }
        std::int64_t left = -1;
        if (deadline_ns >= 0) {
            left = deadline_ns - plat_monotonic_ns();
            if (left < 0) left = 0;
        }
        if (fd_ < 0 && (left < 0 || left > 1000000)) left = 1000000;  // no event descriptor: poll every 1 ms
        timespec rel{};
        if (left >= 0) {
            rel.tv_sec = static_cast<time_t>(left / 1000000000LL);
            rel.tv_nsec = static_cast<long>(left % 1000000000LL);
        }
        const int r = ppoll(p, static_cast<nfds_t>(count), left >= 0 ? &rel : nullptr, nullptr);
        if (r == 0) early = false;
        if (fd_ >= 0 && r > 0 && (p[0].revents & POLLIN)) {
            std::uint64_t v;
            while (read(fd_, &v, sizeof v) > 0) {
            }
        }
    }
    waiters_.fetch_sub(1, std::memory_order_seq_cst);
    return early;
}
