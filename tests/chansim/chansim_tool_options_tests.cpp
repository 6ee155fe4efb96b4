// The tool refuses options it cannot run with a message, before it is
// ready: nothing is mixed, no radio is made.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "chansim/tool_stop_support.h"

namespace {

struct ToolRun {
    int status = -1;
    std::string output;
};

// Runs the tool on two stations' inherited pipes (descriptors 3 to 6), with
// at most max_files descriptors when above 0, and stops it once it is
// ready.
ToolRun run_tool(const std::vector<std::string>& options, int max_files = 0) {
    int pipes[2][2][2];
    for (auto& station : pipes)
        for (auto& p : station) EXPECT_EQ(pipe(p), 0);
    int out[2];
    EXPECT_EQ(pipe(out), 0);
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(out[1], 1);
        dup2(out[1], 2);
        // Station n's transmit read end at 3 + 2n, receive write end at 4 + 2n.
        const int tx0 = dup(pipes[0][0][0]), rx0 = dup(pipes[0][1][1]), tx1 = dup(pipes[1][0][0]),
                  rx1 = dup(pipes[1][1][1]);
        for (int fd = 3; fd < 64; ++fd)
            if (fd != tx0 && fd != rx0 && fd != tx1 && fd != rx1) close(fd);
        dup2(tx0, 30);
        dup2(rx0, 31);
        dup2(tx1, 32);
        dup2(rx1, 33);
        for (int fd : {tx0, rx0, tx1, rx1}) close(fd);
        for (int i = 0; i < 4; ++i) dup2(30 + i, 3 + i);
        for (int i = 0; i < 4; ++i) close(30 + i);
        if (max_files > 0) {
            const rlimit r{static_cast<rlim_t>(max_files), static_cast<rlim_t>(max_files)};
            setrlimit(RLIMIT_NOFILE, &r);
        }
        std::vector<std::string> args{CHANSIM_TOOL, "--seconds", "1", "--fd", "3,4", "--fd", "5,6"};
        args.insert(args.end(), options.begin(), options.end());
        std::vector<char*> argv;
        argv.reserve(args.size() + 1);
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(CHANSIM_TOOL, argv.data());
        _exit(127);
    }
    close(out[1]);
    for (auto& station : pipes)
        for (auto& p : station) {
            close(p[0]);
            close(p[1]);
        }
    ToolRun r;
    const bool read_all = chansim_tool_read(out[0], r.output, "chansim: ready");
    if (r.output.find("chansim: ready") != std::string::npos) {
        // Ready: it would run on; it is stopped as an operator would.
        r.status = chansim_tool_stop(pid);
        chansim_tool_read(out[0], r.output, nullptr, 10);
    } else {
        EXPECT_TRUE(read_all) << "the tool neither ended nor said it was ready\n" << r.output;
        r.status = chansim_tool_stop(pid);
    }
    close(out[0]);
    return r;
}

TEST(ChansimToolOptions, RefusesWhatItCannotRunBeforeItIsReady) {
    struct Case {
        std::vector<std::string> options;
        const char* message;
    };
    const Case cases[] = {
        {{"--ppm", "1500"}, "a clock must be within -1000 to 1000 ppm"},
        {{"--ppm", "0,-1000.5"}, "a clock must be within -1000 to 1000 ppm"},
        {{"--drift", "500"}, "a clock's drift must be 0 to 100 ppm"},
        {{"--ppm", "999", "--drift", "2"}, "a clock with its drift must stay within"},
        {{"--drift", "2,x"}, "bad drift"},
        {{"--channel", "ccir-awful"}, "unknown channel ccir-awful"},
        {{"--radio", "ft-817"}, "radio ft-817: "},
        {{"--radio", "ic-746/twenty"}, "bad radio ic-746/twenty"},
        {{"--radio", "ts-2000/20/5000"}, "radio ts-2000/20/5000: "},
        {{"--radio", "ic-746,ts-2000,ic-7000"}, "more radios than stations"},
        {{"--fading", "jakes"}, "unknown fading model jakes"},
        {{"--loss", "1-2"}, "bad path loss 1-2"},
        {{"--loss", "0-2:10"}, "bad path loss 0-2:10"},
        {{"--loss", "1-2:x"}, "bad path loss 1-2:x"},
        {{"--loss", "1-1:10"}, "a path loss must join two stations"},
        {{"--loss", "1-2:-3"}, "a path loss must be 0 to 150 dB"},
        {{"--loss", "1-3:10"}, "a path loss names station 3 of 2"},
    };
    for (const Case& t : cases) {
        const ToolRun r = run_tool(t.options);
        ASSERT_TRUE(WIFEXITED(r.status)) << t.message;
        EXPECT_EQ(WEXITSTATUS(r.status), 2) << t.message << "\n" << r.output;
        EXPECT_NE(r.output.find(std::string("chansim: ") + t.message), std::string::npos) << r.output;
        EXPECT_EQ(r.output.find("chansim: ready"), std::string::npos) << r.output;
        EXPECT_EQ(r.output.find("radio ic-746 on"), std::string::npos) << r.output;
    }
    // An unknown model is answered with the models there are.
    EXPECT_NE(run_tool({"--radio", "ft-817"}).output.find("ts-2000"), std::string::npos);
}

// Out of descriptors, the radio's pseudo-terminal cannot be made: refused,
// and the simulator never says it is ready.
TEST(ChansimToolOptions, ARadioThatCannotBeMadeIsRefused) {
    const ToolRun r = run_tool({"--radio", "ic-746"}, 8);
    ASSERT_TRUE(WIFEXITED(r.status)) << r.output;
    EXPECT_EQ(WEXITSTATUS(r.status), 2) << r.output;
    EXPECT_NE(r.output.find("chansim: cannot make station 1's radio: "), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("chansim: ready"), std::string::npos) << r.output;
    // With the descriptors it needs, the same options run.
    const ToolRun fine = run_tool({"--radio", "ic-746,none"});
    EXPECT_EQ(fine.status, 0) << fine.output;
    EXPECT_NE(fine.output.find("chansim: station 1 radio ic-746 on /dev/pts/"), std::string::npos) << fine.output;
    EXPECT_NE(fine.output.find("chansim: ready"), std::string::npos) << fine.output;
    EXPECT_EQ(fine.output.find("station 2 radio"), std::string::npos) << fine.output;
}

}  // namespace
