#include "e2e/air_support.h"
#include "support/child_process.h"
#include "support/scratch.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

extern char** environ;

AirDir::AirDir() {
    std::string templ = test_scratch_path("hfair-XXXXXX");
    if (mkdtemp(templ.data())) path_ = templ;
}

AirDir::~AirDir() {
    if (!path_.empty()) {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
}

AirProcess::~AirProcess() { stop(); }

bool AirProcess::start(const std::vector<std::string>& argv, const std::string& cwd,
                       const std::vector<std::string>& env) {
    int in[2], out[2];
    if (pipe2(in, O_CLOEXEC) != 0) return false;
    if (pipe2(out, O_CLOEXEC) != 0) {
        close(in[0]);
        close(in[1]);
        return false;
    }
    std::vector<std::string> envs;
    for (char** e = environ; *e; ++e) envs.emplace_back(*e);
    envs.insert(envs.end(), env.begin(), env.end());
    std::vector<char*> cargv, cenv;
    for (const auto& a : argv) cargv.push_back(const_cast<char*>(a.c_str()));
    cargv.push_back(nullptr);
    for (const auto& e : envs) cenv.push_back(const_cast<char*>(e.c_str()));
    cenv.push_back(nullptr);
    const pid_t parent = getpid();
    pid_ = fork();
    if (pid_ == 0) {
        test_child_dies_with_parent(parent);
        dup2(in[0], 0);
        dup2(out[1], 1);
        dup2(out[1], 2);
        if (chdir(cwd.c_str()) != 0) _exit(126);
        execve(cargv[0], cargv.data(), cenv.data());
        _exit(127);
    }
    close(in[0]);
    close(out[1]);
    if (pid_ < 0) {
        close(in[1]);
        close(out[0]);
        return false;
    }
    in_ = in[1];
    out_ = out[0];
    reader_ = std::thread([this] { read_output(); });
    return true;
}

void AirProcess::read_output() {
    std::string partial;
    char buf[4096];
    for (;;) {
        const ssize_t n = read(out_, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        std::lock_guard<std::mutex> hold(lock_);
        for (ssize_t i = 0; i < n; ++i) {
            if (buf[i] == '\n') {
                lines_.push_back(partial);
                partial.clear();
            } else if (buf[i] != '\r') {
                partial += buf[i];
            }
        }
        changed_.notify_all();
    }
    std::lock_guard<std::mutex> hold(lock_);
    if (!partial.empty()) lines_.push_back(partial);
    changed_.notify_all();
}

void AirProcess::send(const std::string& line) {
    if (in_ < 0) return;
    const std::string text = line + "\n";
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t w = write(in_, text.data() + done, text.size() - done);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return;
        done += static_cast<std::size_t>(w);
    }
}

std::string AirProcess::wait_for(const std::string& text, AirMs timeout, bool from_start) {
    std::unique_lock<std::mutex> hold(lock_);
    std::size_t i = from_start ? 0 : cursor_;
    const auto until = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        for (; i < lines_.size(); ++i) {
            if (lines_[i].find(text) != std::string::npos) {
                cursor_ = i + 1;
                return lines_[i];
            }
        }
        if (changed_.wait_until(hold, until) == std::cv_status::timeout) {
            for (; i < lines_.size(); ++i)
                if (lines_[i].find(text) != std::string::npos) {
                    cursor_ = i + 1;
                    return lines_[i];
                }
            return {};
        }
    }
}

int AirProcess::count_lines(const std::string& text) const {
    std::lock_guard<std::mutex> hold(lock_);
    int n = 0;
    for (const auto& l : lines_)
        if (l.find(text) != std::string::npos) ++n;
    return n;
}

std::vector<std::string> AirProcess::lines() const {
    std::lock_guard<std::mutex> hold(lock_);
    return lines_;
}

std::size_t AirProcess::line_count() const {
    std::lock_guard<std::mutex> hold(lock_);
    return lines_.size();
}

std::vector<std::string> AirProcess::lines_from(std::size_t from) const {
    std::lock_guard<std::mutex> hold(lock_);
    if (from >= lines_.size()) return {};
    return {lines_.begin() + static_cast<std::ptrdiff_t>(from), lines_.end()};
}

std::string AirProcess::text() const {
    std::lock_guard<std::mutex> hold(lock_);
    std::string all;
    for (const auto& l : lines_) all += l + "\n";
    return all;
}

namespace {
AirExitCheck g_exit_check;
}  // namespace

void air_set_exit_check(AirExitCheck check) { g_exit_check = std::move(check); }

// After the process has gone: its input closed, its last output read.
void AirProcess::release_pipes() {
    if (in_ >= 0) {
        close(in_);
        in_ = -1;
    }
    if (reader_.joinable()) reader_.join();
    if (out_ >= 0) {
        close(out_);
        out_ = -1;
    }
}

int AirProcess::stop(AirMs grace) {
    if (pid_ <= 0) return -1;
    if (in_ >= 0) {
        close(in_);
        in_ = -1;
    }
    kill(pid_, SIGTERM);
    int status = -1;
    const auto until = std::chrono::steady_clock::now() + grace;
    for (;;) {
        const pid_t r = waitpid(pid_, &status, WNOHANG);
        if (r == pid_) break;
        if (r < 0) {
            status = -1;
            break;
        }
        if (std::chrono::steady_clock::now() > until) {
            kill(pid_, SIGKILL);
            waitpid(pid_, &status, 0);
            break;
        }
        std::this_thread::sleep_for(AirMs(10));
    }
    pid_ = -1;
    release_pipes();
    if (g_exit_check) g_exit_check(name_, status, text());
    return status;
}

int AirProcess::wait_exit(AirMs limit) {
    if (pid_ <= 0) return -1;
    int status = -1;
    const auto until = std::chrono::steady_clock::now() + limit;
    for (;;) {
        const pid_t r = waitpid(pid_, &status, WNOHANG);
        if (r == pid_) break;
        if (r < 0) {
            status = -1;
            break;
        }
        if (std::chrono::steady_clock::now() > until) return -2;
        std::this_thread::sleep_for(AirMs(5));
    }
    pid_ = -1;
    release_pipes();
    if (g_exit_check) g_exit_check(name_, status, text());
    return status;
}

int AirProcess::kill_now() {
    if (pid_ <= 0) return -1;
    kill(pid_, SIGKILL);
    int status = -1;
    if (waitpid(pid_, &status, 0) != pid_) status = -1;
    pid_ = -1;
    release_pipes();
    return status;
}

std::string air_program(const std::string& name) {
    std::error_code ec;
    const std::filesystem::path p = std::filesystem::absolute(name, ec);
    if (ec || !std::filesystem::exists(p, ec)) return {};
    return p.string();
}

AirChannel::AirChannel(const AirDir& dir, int stations, const std::vector<std::string>& options)
    : dir_(dir.path() + "/air") {
    const std::string program = air_program("chansim");
    if (program.empty() || !std::filesystem::create_directory(dir_)) return;
    std::vector<std::string> argv{program};
    argv.insert(argv.end(), options.begin(), options.end());
    argv.push_back(dir_);
    argv.push_back(std::to_string(stations));
    proc_.set_name("chansim");
    if (!proc_.start(argv, dir_, {})) return;
    ready_ = !proc_.wait_for("chansim: ready", AirMs(10000)).empty();
    // "chansim: station N radio MODEL on PATH", printed before it is ready.
    radio_paths_.assign(static_cast<std::size_t>(stations), {});
    for (const std::string& l : proc_.lines()) {
        int n = 0;
        const std::size_t on = l.rfind(" on /");
        if (on == std::string::npos || std::sscanf(l.c_str(), "chansim: station %d radio", &n) != 1 || n < 1 ||
            n > stations)
            continue;
        radio_paths_[static_cast<std::size_t>(n - 1)] = l.substr(on + 4);
    }
}

std::string AirChannel::radio_path(int station) const {
    if (station < 1 || station > static_cast<int>(radio_paths_.size())) return {};
    return radio_paths_[static_cast<std::size_t>(station - 1)];
}

std::string AirChannel::tx_path(int station) const { return dir_ + "/station" + std::to_string(station) + ".tx"; }
std::string AirChannel::rx_path(int station) const { return dir_ + "/station" + std::to_string(station) + ".rx"; }

AirStation::AirStation(const AirDir& dir, const AirChannel& air, int index, const std::string& name,
                       const std::vector<std::string>& command_file, const std::string& program_name,
                       const std::vector<std::string>& args)
    : dir_(dir.path() + "/" + name) {
    const std::string program = air_program(program_name);
    if (program.empty() || !std::filesystem::create_directory(dir_)) return;
    {
        std::ofstream f(dir_ + "/STATION.QRG");
        for (const auto& l : command_file) f << l << "\r\n";
        if (!f) return;
    }
    radio_ = air.radio_path(index);
    // Until it is given its radio, the station's serial port 1 is nothing:
    // it must not reach for a real serial device of this machine.
    if (!radio_.empty() && !map_port(dir_ + "/no-radio-yet")) return;
    std::vector<std::string> argv{program};
    argv.insert(argv.end(), args.begin(), args.end());
    proc_.set_name("station " + name);
    started_ = proc_.start(argv, dir_,
                           {"HFSTATION_AUDIO=stream", "HFSTATION_AUDIO_TX=" + air.tx_path(index),
                            "HFSTATION_AUDIO_RX=" + air.rx_path(index)});
    if (started_) proc_.send("LOAD CONFIG STATION.QRG");
}

bool AirStation::map_port(const std::string& path) const {
    std::ofstream f(dir_ + "/serial_ports.txt", std::ios::trunc);
    f << "1 " << path << "\n";
    return static_cast<bool>(f);
}

bool AirStation::connect_radio() { return !radio_.empty() && map_port(radio_); }
