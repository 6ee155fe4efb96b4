#include "chansim/tool_stop_support.h"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

int chansim_tool_stop(pid_t pid, int limit_s) {
    using Clock = std::chrono::steady_clock;
    const auto end = Clock::now() + std::chrono::seconds(limit_s);
    auto next_stop = Clock::now();
    int status = 0;
    while (Clock::now() < end) {
        if (Clock::now() >= next_stop) {
            kill(pid, SIGTERM);
            next_stop += std::chrono::seconds(1);
        }
        const pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid) return status;
        if (r < 0) {
            ADD_FAILURE() << "the tool " << pid << " is no child of this test";
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    ADD_FAILURE() << "the tool did not end within " << limit_s << " s of SIGTERM, sent each second";
    return status;
}

bool chansim_tool_read(int fd, std::string& out, const char* until, int limit_s) {
    using Clock = std::chrono::steady_clock;
    const auto end = Clock::now() + std::chrono::seconds(limit_s);
    char buf[4096];
    while (until == nullptr || out.find(until) == std::string::npos) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
        if (left <= 0) return false;
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(left)) <= 0) continue;
        const ssize_t n = read(fd, buf, sizeof buf);
        if (n <= 0) return true;
        out.append(buf, static_cast<std::size_t>(n));
    }
    return true;
}
