// A two-station test stopped outright (as a time-out stops it: SIGKILL,
// no clean-up of its own) takes its stations and its simulator with it:
// nothing is left on the air sending and receiving.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/child_process.h"

namespace {

using Clock = std::chrono::steady_clock;

// The processes whose parent is `parent`, by pid, with their names.
std::map<pid_t, std::string> children_of(pid_t parent) {
    std::map<pid_t, std::string> found;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream status(entry.path() / "status");
        std::string line, comm;
        pid_t ppid = -1;
        while (std::getline(status, line)) {
            if (line.rfind("Name:", 0) == 0) std::istringstream(line.substr(5)) >> comm;
            if (line.rfind("PPid:", 0) == 0) std::istringstream(line.substr(5)) >> ppid;
        }
        if (ppid == parent) found[static_cast<pid_t>(std::stol(name))] = comm;
    }
    return found;
}

// This test program's own path, to start one of its tests in a process of
// its own.
std::string own_program() {
    std::error_code ec;
    return std::filesystem::read_symlink("/proc/self/exe", ec).string();
}

// Makes this process the one orphans of its descendants are handed to, so
// that it can reap (and so see the end of) what a killed child leaves.
class Subreaper {
public:
    Subreaper() { ok_ = ::prctl(PR_SET_CHILD_SUBREAPER, 1) == 0; }
    ~Subreaper() { ::prctl(PR_SET_CHILD_SUBREAPER, 0); }
    bool ok() const { return ok_; }

private:
    bool ok_ = false;
};

TEST(AirKill, KilledTestLeavesNoStationOrSimulator) {
    Subreaper reaper;
    ASSERT_TRUE(reaper.ok());
    const std::string program = own_program();
    ASSERT_FALSE(program.empty());

    // A call between two stations, killed once its simulator and both
    // stations run and the call is under way.
    const pid_t parent = ::getpid();
    const pid_t test = ::fork();
    ASSERT_GE(test, 0);
    if (test == 0) {
        test_child_dies_with_parent(parent);
        const int quiet = ::open("/dev/null", O_WRONLY);
        if (quiet >= 0) {
            ::dup2(quiet, 1);
            ::dup2(quiet, 2);
        }
        ::execl(program.c_str(), program.c_str(), "--gtest_filter=AirCall.IndividualCallWithAmdLinksDeliversAndClears",
                static_cast<char*>(nullptr));
        ::_exit(127);
    }
    std::map<pid_t, std::string> started;
    const auto until = Clock::now() + std::chrono::seconds(60);
    while (Clock::now() < until) {
        started = children_of(test);
        if (started.size() >= 3) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // On the air for a while: the call's first frames go out.
    std::this_thread::sleep_for(std::chrono::seconds(2));
    started = children_of(test);
    ASSERT_EQ(::kill(test, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(test, &status, 0), test);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);

    std::map<std::string, int> names;
    for (const auto& [pid, name] : started) ++names[name];
    EXPECT_EQ(started.size(), 3u) << "the simulator and two stations";
    EXPECT_EQ(names["chansim"], 1);

    // Each is handed to this process when the test dies; each must end at
    // once, killed, not run on.
    for (const auto& [pid, name] : started) {
        int st = 0;
        pid_t got = 0;
        const auto deadline = Clock::now() + std::chrono::seconds(10);
        while ((got = ::waitpid(pid, &st, WNOHANG)) == 0 && Clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (got == 0) {
            ADD_FAILURE() << name << " (" << pid << ") still running after its test was killed";
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &st, 0);
            continue;
        }
        ASSERT_EQ(got, pid) << name;
        EXPECT_TRUE(WIFSIGNALED(st) && WTERMSIG(st) == SIGKILL) << name << " status " << st;
    }
    // And nothing else of the killed test's is left with this process.
    for (const auto& [pid, name] : children_of(parent)) {
        ADD_FAILURE() << name << " (" << pid << ") left running";
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }
}

}  // namespace
