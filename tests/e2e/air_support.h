// Stations on the air for the end-to-end tests: the channel simulator and
// headless station processes, each station in a working directory of its
// own, set up from a command file and driven through its standard input,
// its console lines read from its standard output.
//
// The programs are the build's own: hfstation-headless and chansim in the
// build directory (the tests' working directory).
#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using AirMs = std::chrono::milliseconds;

// A fresh directory under /tmp, removed with everything in it.
class AirDir {
public:
    AirDir();
    ~AirDir();
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// A child process with its standard input and output on pipes; its output
// lines are collected as they come.
class AirProcess {
public:
    AirProcess() = default;
    AirProcess(const AirProcess&) = delete;
    AirProcess& operator=(const AirProcess&) = delete;
    ~AirProcess();

    // argv[0] is the program's path; env entries are added to the
    // environment. False (and a message) when it could not be started.
    bool start(const std::vector<std::string>& argv, const std::string& cwd, const std::vector<std::string>& env);
    void send(const std::string& line);
    // Waits for a line holding text, looking at lines after the last one
    // found by wait_for (or from the first when from_start). Returns the
    // line, or empty on timeout.
    std::string wait_for(const std::string& text, AirMs timeout, bool from_start = false);
    int count_lines(const std::string& text) const;
    std::vector<std::string> lines() const;
    // The number of lines so far, and the lines from index `from` on.
    std::size_t line_count() const;
    std::vector<std::string> lines_from(std::size_t from) const;
    // Every line so far, for a failure's message.
    std::string text() const;
    // SIGTERM, then SIGKILL after a grace period; returns the exit status
    // as waitpid gives it (-1 when not running). The exit check, when one
    // is set, sees the status of every process that ran.
    int stop(AirMs grace = AirMs(20000));
    // Waits up to `limit` for the process to end by itself; its status as
    // waitpid gives it (the exit check sees it, as after stop()), or -2
    // when it still runs.
    int wait_exit(AirMs limit);
    // A crash as the machine would see it: SIGKILL at once, no chance to
    // save or tidy up. Returns the status; the exit check is not asked, as
    // the kill is the test's own.
    int kill_now();
    // The name the exit check reports the process by.
    void set_name(const std::string& name) { name_ = name; }

private:
    void read_output();
    void release_pipes();

    std::string name_ = "process";
    pid_t pid_ = -1;
    int in_ = -1;
    int out_ = -1;
    std::thread reader_;
    mutable std::mutex lock_;
    std::condition_variable changed_;
    std::vector<std::string> lines_;
    std::size_t cursor_ = 0;
};

// The channel simulator for `stations` stations, FIFOs in dir/air.
// Given --radio, it makes each station's simulated radio on a
// pseudo-terminal and says where before it is ready; a station started
// on this channel finds its radio on serial port 1 once connected to it
// (AirStation::connect_radio).
class AirChannel {
public:
    AirChannel(const AirDir& dir, int stations, const std::vector<std::string>& options = {});
    bool ready() const { return ready_; }
    std::string tx_path(int station) const;  // station counts from 1
    std::string rx_path(int station) const;
    // The pseudo-terminal of the station's simulated radio, empty without one.
    std::string radio_path(int station) const;
    AirProcess& process() { return proc_; }

private:
    std::string dir_;
    std::vector<std::string> radio_paths_;  // [station - 1]
    AirProcess proc_;
    bool ready_ = false;
};

// A headless station in dir/<name>, its command file STATION.QRG loaded
// once it runs. `program` is one of the build's station programs.
class AirStation {
public:
    // `args` follow the program's name on its command line.
    AirStation(const AirDir& dir, const AirChannel& air, int index, const std::string& name,
               const std::vector<std::string>& command_file, const std::string& program = "hfstation-headless",
               const std::vector<std::string>& args = {});
    bool started() const { return started_; }
    AirProcess& console() { return proc_; }
    void command(const std::string& line) { proc_.send(line); }
    const std::string& dir() const { return dir_; }
    // Puts the station's simulated radio (when its channel made one) on its
    // serial port 1, for the next radio set-up to open. Until then port 1
    // leads nowhere.
    bool connect_radio();

private:
    bool map_port(const std::string& path) const;

    std::string dir_;
    std::string radio_;
    AirProcess proc_;
    bool started_ = false;
};

// Called once for each process that was started, when it has been
// stopped (by stop() or on destruction), with its name, its status as
// waitpid gives it and its output. The tests install one that fails on
// anything but a clean exit 0, so a sanitizer report or a crash in any
// station fails the test that ran it.
using AirExitCheck = std::function<void(const std::string& name, int status, const std::string& output)>;
void air_set_exit_check(AirExitCheck check);

// Path of one of the build's programs, empty when it is not there.
std::string air_program(const std::string& name);
